#pragma once

#include "app/admin/AdminWorker.h"
#include "app/screens/QWInstallerBase.h"

#include "qwcore/admin/HdFolderBuilder.h"
#include "vacore/Filesystem/Path.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace Orvane
{
class SVGButton;
class SVGCodeEditor;
class SVGLabel;
} // namespace Orvane
namespace juce
{
class Component;
}

// The staff screen that prepares a customer's install drive: the part files of a master drive copied, or the
// files on the customer's drive renamed, for one download map id, by the core's hard-drive folder builder on
// a thread of the screen's own. The builder's lines and progress come back to the screen's output and bar.
// Its cancel button stops a running build, and otherwise asks the presenter to hide the screen.
class HDDBuilderViewController : public QWInstallerBase
{
public:
    HDDBuilderViewController(QuarrowContext& context, std::optional<std::uint64_t> mapId);
    // Stops a running build and waits for it: nothing it reports reaches the screen afterwards.
    ~HDDBuilderViewController() override;

    // Writes the id in decimal into the map id field.
    void setMapId(std::uint64_t mapId);

    void setupSourceSelector();
    void setupDestinationSelector();
    void setupCopyButton();
    void setupActionButton();
    void setupCancelButton();

    // Starts a build with the typed map id, the chosen folders and the mode of the toggle.
    void didPressActionButton();

    bool isBuilding() const { return running->load(); }
    juce::String getOutputText() const;

private:
    using Mode = qwcore::HdFolderBuilder::CopyOrRename;

    juce::Component* findInBuilderView(const juce::String& componentID) const;
    void showChosenFolder(Orvane::SVGButton* selector, const juce::String& path);
    void folderChosen(Orvane::SVGButton* selector, VACore::Filesystem::Path& folder, const juce::String& path);
    void modeChanged();
    void applyStartRule();
    void cancelPressed();
    void replaceOutput(const juce::String& text);
    void appendOutput(const juce::String& line);
    void showProgress(std::size_t done, std::size_t total);

    std::optional<std::uint64_t> mapId;
    VACore::Filesystem::Path sourceFolder;
    VACore::Filesystem::Path destinationFolder;
    Mode mode = Mode::copy;
    // Shared with the build thread, which clears it when the build has returned.
    std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<qwcore::HdFolderBuilder> builder;

    juce::Component* builderView = nullptr;
    Orvane::SVGLabel* mapIdField = nullptr;
    Orvane::SVGButton* sourceSelector = nullptr;
    Orvane::SVGButton* destinationSelector = nullptr;
    Orvane::SVGButton* copyToggle = nullptr;
    Orvane::SVGButton* actionButton = nullptr;
    Orvane::SVGCodeEditor* output = nullptr;
    juce::Component* progressBar = nullptr;

    // Last: destroyed first, so the build has ended before anything it could reach goes.
    AdminWorker worker;
};
