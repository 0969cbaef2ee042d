#pragma once

#include "qwcore/library/LibraryDownloaderStatus.h"
#include "qwcore/library/OwnedLibrary.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

// What the downloads page shows, worked out from the library records alone so that the page only has to hand
// the rows to its list: which libraries appear and under which title, the row objects with their property
// changes, and whether anything is still in progress.
namespace DownloadRows
{
enum class Group
{
    none,
    installing,
    downloading,
    failed
};

// Installing before failed before downloading (running or paused); anything else is not shown.
Group groupOf(const qwcore::LibraryDownloaderStatus& status);

// The shown libraries by group, each in the order given.
struct Groups
{
    std::vector<qwcore::OwnedLibrary> installing;
    std::vector<qwcore::OwnedLibrary> downloading;
    std::vector<qwcore::OwnedLibrary> failed;

    bool empty() const { return installing.empty() && downloading.empty() && failed.empty(); }
    // Only installing and downloading count: a page of failed rows has nothing left to lose on quitting.
    bool workInProgress() const { return !installing.empty() || !downloading.empty(); }
    // Every shown library in the order given, whatever its group.
    std::vector<qwcore::OwnedLibrary> shownInOrder(const std::vector<qwcore::OwnedLibrary>& all) const;
};

Groups sortIntoGroups(const std::vector<qwcore::OwnedLibrary>& libraries);

// The localised texts the rows need.
struct Texts
{
    juce::String installingTitle;
    juce::String downloadingTitle;
    juce::String preparing;
    // The failed text with its link to the log already filled in.
    juce::String failed;
};

// Appends the property changes that bring a row's controls to the library's status.
void appendRowChanges(const qwcore::OwnedLibrary& library, const Texts& texts, juce::Array<juce::var>& changes);

juce::var makeTitleRow(const juce::String& title);
// A library row without its image target: "genre", "library_version_id", "display_group", "title", "url", "targets".
juce::var makeLibraryRow(const qwcore::OwnedLibrary& library, const Texts& texts);
// The pack-shot address: the 1x image, or the 2x one when there is no 1x.
juce::String packShotUrl(const qwcore::OwnedLibrary& library);

// Title rows and library rows in display order: installing, downloading, then the failed rows without a title.
juce::Array<juce::var> makeRows(const Groups& groups, const Texts& texts);

// The first row whose property equals the value; -1 when none.
int findRow(const juce::Array<juce::var>& rows, const juce::Identifier& property, const juce::var& value);

// The spoken description of a row's pause/resume toggle.
juce::String toggleDescription(bool running, const juce::String& libraryTitle);
// The description after the toggle changed: "Resume" becomes "Pause" when it is on again, and the reverse.
juce::String flipToggleDescription(const juce::String& description, bool running);

// Whether a status moves a shown library to another group or run state, which the page answers by rebuilding.
bool changesGroupOrRunState(const qwcore::LibraryDownloaderStatus& shown, const qwcore::LibraryDownloaderStatus& next);
} // namespace DownloadRows
