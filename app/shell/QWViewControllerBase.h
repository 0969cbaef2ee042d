#pragma once

#include "app/shell/Controller.h"

#include "qwcore/library/LibraryDownloaderStatus.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QuarrowContext;

// The base of every screen and dialogue controller of the application: a Controller bound to the application
// context, building its view from the context's SVG manager and reading its texts from the context's string
// table. Its alive flag lets work that comes back later (core results, jobs, timers) drop itself once the screen
// has gone: such work captures weakAlive() and calls isAlive() on it first.
class QWViewControllerBase : public Controller
{
public:
    // Written by the destructor on the message thread, read by jobs on the core's pools as well.
    using AliveFlag = std::atomic<bool>;

    explicit QWViewControllerBase(QuarrowContext& context);
    ~QWViewControllerBase() override;

    // Builds the view of the embedded document whose top-level id is the name; the earlier view is deleted.
    void setView(const juce::String& viewName) override;

    // Pages that show libraries redraw the one whose status changed.
    virtual void libraryStatusChanged(std::uint64_t libraryVersionId, const qwcore::LibraryDownloaderStatus& status);
    // Whether the home screen shows its search area for this page.
    virtual bool isSearchable() const { return false; }

    // The localised text of the key (the key itself when the table has none).
    juce::String getString(const juce::String& key) const;
    // The same with "{{0}}", "{{1}}", ... replaced by the arguments in order.
    juce::String getString(const juce::String& key, const juce::StringArray& arguments) const;

    // The row index at the end of a control path (the text after the last "/" read as an integer, 0 without
    // digits); -1 for an empty path or one without "/".
    static int getIndexFromPath(const juce::String& path);

    // Fills the view's "versionLabel", when it has one, with the version text, and gives it an accessible title
    // that screen readers speak as words.
    void setupVersionLabel();

    std::weak_ptr<AliveFlag> weakAlive() const { return alive; }
    // True while the screen that handed out the flag exists.
    static bool isAlive(const std::weak_ptr<AliveFlag>& flag);

protected:
    // The view's direct child of that component ID as the widget class; null when absent or of another class.
    template <typename Widget>
    Widget* findControl(const juce::String& componentID) const
    {
        auto* view = getView();
        return view != nullptr ? dynamic_cast<Widget*>(view->findChildWithID(componentID)) : nullptr;
    }

    // Registers the handler for clicks of the button at its control URL; nothing for a missing button.
    void handleClickOf(juce::Component* button, std::function<void()> handler);
    // The same for a button that shows only while it has a handler to run.
    void handleOptionalClickOf(juce::Component* button, std::function<void()> handler);

    QuarrowContext& context;

private:
    std::shared_ptr<AliveFlag> alive;
};
