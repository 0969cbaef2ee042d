#pragma once

#include "app/shell/QWViewControllerBase.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <optional>

class HomeNavigation;

namespace Orvane
{
class SVGButton;
class SVGFlexBox;
} // namespace Orvane

// The settings screen of the home screen's "preference" tab: a column of section buttons and a page area whose
// rows are rebuilt for each section. It keeps no settings of its own: every row reads its value from the core
// when its page is built and hands every change to the core at once.
class PreferencesController : public QWViewControllerBase
{
public:
    // The pages, numbered by their section buttons' "tag".
    enum class Page
    {
        general = 0,
        contentPath = 1,
        vst2 = 2,
        vst3 = 3,
        au = 4,
        aax = 5,
        about = 7,
        troubleshooting = 8,
        crashReporting = 9,
    };

    PreferencesController(QuarrowContext& context, HomeNavigation& owner);
    ~PreferencesController() override;

    // Shows the general page again and turns the first section button on.
    void resetView() override;

    void setupSectionButtons();
    // Builds the general page, with the administrator rows when the core says at once (within 2 ms) that the
    // account is an administrator; a later answer adds them when it comes.
    void showGeneralPage();
    void setupGeneralPage(bool isAdmin);
    void showContentPathPage();
    void showVST2Page();
    void showVST3Page();
    void showAUPage();
    void showAAXPage();
    void showTroubleShootingPage();
    void showCrashReportingPage();
    void showAboutPage();
    // Builds the page of a section tag; false, changing nothing, for a tag that names no page.
    bool showPage(int tag);

    // Writes the value into the row's toggle and calls the callback with the toggle's state whenever it changes.
    // The admin-menu toggle's own write reaches no handler of this screen.
    void setupToggleOption(juce::StringRef rowId, const juce::var& value, std::function<void(bool)> callback);
    // Calls the callback with the row's button's "clicked" state whenever it changes; the value is not used.
    void setupButtonOption(juce::StringRef rowId, const juce::var& value, std::function<void(bool)> callback);
    // Shows the path in the selector's label: white when it is an existing folder, otherwise red and marked as
    // missing.
    void updateLocationValidity(Orvane::SVGButton* selector, const juce::String& path);

    Orvane::SVGFlexBox* getPageArea() const { return pageArea; }
    Orvane::SVGFlexBox* getSectionButtons() const { return sectionButtons; }
    Page getShownPage() const { return shownPage; }
    // The row's control of that id ("toggleSwitch", "textButton", "locationSelector", "defaultButton",
    // "secondaryLabel") on the page shown; null when the row or the control is missing.
    juce::Component* findRowControl(juce::StringRef rowId, juce::StringRef controlId) const;

private:
    struct LocationPage;
    static const LocationPage& locationPage(Page page);

    void showLocationPage(const LocationPage& page);
    void locationChosen(const LocationPage& page, const juce::String& text);
    void locationDefaultClicked(const LocationPage& page);
    void adminMenuChanged(bool shown);
    void adminAnswerArrived(bool isAdmin);
    void showRows(const juce::Array<juce::var>& rows, Page page);

    HomeNavigation& owner;
    Orvane::SVGFlexBox* pageArea = nullptr;
    Orvane::SVGFlexBox* sectionButtons = nullptr;
    // The selector and DEFAULT button of each location page, refreshed whenever that page is built; they go
    // null once the page's rows are replaced.
    std::array<juce::Component::SafePointer<Orvane::SVGButton>, 6> locationSelectors;
    std::array<juce::Component::SafePointer<Orvane::SVGButton>, 6> defaultButtons;
    bool adminPanelShown = false;
    Page shownPage = Page::general;
    // An administrator answer that came while another page was shown, for the next general page.
    std::optional<bool> keptAdminAnswer;
};
