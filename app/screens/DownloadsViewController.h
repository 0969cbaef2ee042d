#pragma once

#include "app/shell/QWViewControllerBase.h"

#include "qwcore/library/OwnedLibrary.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace Orvane
{
class SVGCachedFlexBox;
class SVGLabel;
} // namespace Orvane

// The "downloads" tab: every library being installed or downloaded, and those whose last download failed, in
// one list under titles, following the status reports the navigation screen forwards. While anything is
// installing or downloading it holds the context's quit guard.
class DownloadsViewController : public QWViewControllerBase, private juce::MouseListener
{
public:
    // Where the rows' toggles live once the page sits in the home view's content area.
    static constexpr const char* pauseResumePattern =
        "/HomeView/contentView/DownloadsView/downloadsList/[[:digit:]]+/pauseResume";

    explicit DownloadsViewController(QuarrowContext& context);
    ~DownloadsViewController() override;

    void resetView() override;
    void libraryStatusChanged(std::uint64_t libraryVersionId, const qwcore::LibraryDownloaderStatus& status) override;

    void refreshDownloads();
    int getRowIndexForUrl(const juce::String& url) const;
    int getRowIndexForLibraryVersionId(std::uint64_t libraryVersionId) const;

    // Opens the folder of the log a failed row links to; any other link is ignored. True when it was the log.
    bool openFailedRowLink(const juce::String& link);

    // How often the list was handed new rows.
    int getRebuildCount() const { return rebuildCount; }
    const juce::Array<juce::var>& getRows() const { return rows; }
    Orvane::SVGCachedFlexBox* getDownloadsList() const { return downloadsList; }

private:
    void setupDownloadsList();
    void setupEmptyLabel();
    void setupDownloadPauseResumeButton();
    void pauseResumeChanged(const juce::String& path, const juce::var& value);
    void prepareBuiltCells();
    // The built cell of that row; null while the list has not built it.
    juce::Component* cellForRow(int row) const;
    juce::String logPath() const;
    juce::String failedText() const;
    void mouseUp(const juce::MouseEvent& event) override;

    Orvane::SVGCachedFlexBox* downloadsList = nullptr;
    Orvane::SVGLabel* emptyLabel = nullptr;
    juce::Array<juce::var> rows;
    std::vector<qwcore::OwnedLibrary> libraries;
    juce::Array<juce::Component::SafePointer<juce::Component>> linkListeners;
    int rebuildCount = 0;
};
