/*
 * Turns library records into the row objects and property changes that the downloads page draws,
 * without touching any component. sortIntoGroups classifies each library through groupOf, makeRows
 * lays the groups out as title and library rows, and makeLibraryRow fills a row through
 * appendRowChanges. The page also calls appendRowChanges on its own to update one row in place,
 * and uses findRow to get from an id or address back to a row number. Nothing is kept between
 * calls.
 */
#include "app/screens/DownloadRows.h"

#include "orvane/foundation/ValueHelpers.h"

namespace DownloadRows
{
namespace
{
// DownloadsViewController.cpp has its own copies of the phase values, so a change here must be
// made there too.
constexpr std::int32_t runRunning = 1;
constexpr std::int32_t runPaused = 2;
constexpr std::int32_t phaseDownloading = 5;
constexpr std::int32_t phaseInstalling = 6;
constexpr std::int32_t phaseFailed = 8;

// The page later parses this markup to look for a link, so the body needs a single root element
// around it.
juce::String html(const juce::String& body) { return "<html><body>" + body + "</body></html>"; }

void change(juce::Array<juce::var>& changes, const juce::String& control, const juce::String& property,
            const juce::var& value)
{
    changes.add(Orvane::makePropertyChangeObject(control, property, value));
}
} // namespace

Group groupOf(const qwcore::LibraryDownloaderStatus& status)
{
    // The phase is tested before the run state, so a paused installation still counts as
    // installing and a failed library is never taken for a download.
    if (status.phase == phaseInstalling)
        return Group::installing;
    if (status.phase == phaseFailed)
        return Group::failed;
    if (status.runState == runRunning || status.runState == runPaused)
        return Group::downloading;
    return Group::none;
}

Groups sortIntoGroups(const std::vector<qwcore::OwnedLibrary>& libraries)
{
    Groups groups;
    for (const auto& library : libraries)
    {
        switch (groupOf(library.status))
        {
        case Group::installing: groups.installing.push_back(library); break;
        case Group::downloading: groups.downloading.push_back(library); break;
        case Group::failed: groups.failed.push_back(library); break;
        case Group::none: break;
        }
    }
    return groups;
}

std::vector<qwcore::OwnedLibrary> Groups::shownInOrder(const std::vector<qwcore::OwnedLibrary>& all) const
{
    // Filters the given list afresh instead of using the group vectors, so it must get the same
    // list that was sorted.
    std::vector<qwcore::OwnedLibrary> shown;
    for (const auto& library : all)
        if (groupOf(library.status) != Group::none)
            shown.push_back(library);
    return shown;
}

void appendRowChanges(const qwcore::OwnedLibrary& library, const Texts& texts, juce::Array<juce::var>& changes)
{
    const auto& status = library.status;
    const bool paused = status.runState == runPaused;
    // Percent to the bar's fraction: 42 becomes 0.42.
    const double downloadFraction = status.downloadPercent * 0.01;
    const auto info = html(juce::String(paused ? status.shortText : status.longText));

    // These changes are defaults for every status. The branches below append further values for
    // some of the same properties, so the list has to be applied in order.
    change(changes, "productName", "value", library.title_without_version_number);
    change(changes, "versionNumber", "value", library.version_number);
    change(changes, "downloadInfo", "value", info);
    change(changes, "downloadProgress", "value", downloadFraction);
    change(changes, "close", "visible", false);
    change(changes, "pauseResume", "value", true);

    // A paused installation skips this branch and ends at the bottom of the method, keeping the
    // download fraction and showing the toggle off.
    if (status.phase == phaseInstalling && !paused)
    {
        change(changes, "pauseResume", "value", true);
        change(changes, "downloadInfo", "value", info);
        change(changes, "downloadProgress", "value", status.installPercent * 0.01);
        return;
    }
    if (status.phase == phaseFailed)
    {
        change(changes, "pauseResume", "visible", false);
        change(changes, "downloadInfo", "value", html(texts.failed));
        change(changes, "downloadProgress", "value", 0.0);
        return;
    }
    if (status.phase == phaseDownloading && !paused)
    {
        const auto text = downloadFraction == 0.0 ? texts.preparing : juce::String(status.longText);
        change(changes, "pauseResume", "visible", true);
        change(changes, "pauseResume", "value", true);
        change(changes, "downloadInfo", "value", html(text));
        change(changes, "downloadProgress", "value", downloadFraction);
        change(changes, "timeEstimate", "value", juce::String(status.estimateText));
        return;
    }
    // What is left is either paused, with the toggle off, or not paused and in some other phase,
    // where the toggle is hidden.
    if (paused)
        change(changes, "pauseResume", "value", false);
    else
        change(changes, "pauseResume", "visible", false);
}

juce::var makeTitleRow(const juce::String& title)
{
    auto* row = new juce::DynamicObject();
    row->setProperty("genre", "DownloadsTitleRow");
    row->setProperty("targets", juce::Array<juce::var>{ Orvane::makePropertyChangeObject("label", "value", title) });
    return juce::var(row);
}

juce::String packShotUrl(const qwcore::OwnedLibrary& library)
{
    return library.image_url_pack_shot_1x.isNotEmpty() ? library.image_url_pack_shot_1x
                                                       : library.image_url_pack_shot_2x;
}

juce::var makeLibraryRow(const qwcore::OwnedLibrary& library, const Texts& texts)
{
    auto* row = new juce::DynamicObject();
    row->setProperty("genre", "DownloadRow");
    // Stored as a signed 64-bit value because juce::var has no unsigned one;
    // getRowIndexForLibraryVersionId casts the same way before comparing.
    row->setProperty("library_version_id", static_cast<juce::int64>(library.library_version_id));
    row->setProperty("display_group", library.display_group);
    // Libraries of one product share the display group; the title tells them apart, also to a screen reader.
    row->setProperty("title", library.title_without_version_number);
    juce::Array<juce::var> targets;
    appendRowChanges(library, texts, targets);
    row->setProperty("url", packShotUrl(library));
    row->setProperty("targets", targets);
    return juce::var(row);
}

juce::Array<juce::var> makeRows(const Groups& groups, const Texts& texts)
{
    juce::Array<juce::var> rows;
    const auto addGroup = [&](const std::vector<qwcore::OwnedLibrary>& group, const juce::String* title) {
        if (group.empty())
            return;
        if (title != nullptr)
            rows.add(makeTitleRow(*title));
        for (const auto& library : group)
            rows.add(makeLibraryRow(library, texts));
    };
    addGroup(groups.installing, &texts.installingTitle);
    addGroup(groups.downloading, &texts.downloadingTitle);
    addGroup(groups.failed, nullptr);
    return rows;
}

int findRow(const juce::Array<juce::var>& rows, const juce::Identifier& property, const juce::var& value)
{
    // The index counts title rows as well: with two libraries installing and one downloading, the
    // downloading library is row 4, after title 0, rows 1 and 2 and title 3. Rows lacking the
    // property are passed over, so title rows do not match an id.
    for (int i = 0; i < rows.size(); ++i)
        if (auto* object = rows.getReference(i).getDynamicObject();
            object != nullptr && object->hasProperty(property) && object->getProperty(property) == value)
            return i;
    return -1;
}

juce::String toggleDescription(bool running, const juce::String& libraryTitle)
{
    return juce::String(running ? "Pause" : "Resume") + " download - " + libraryTitle;
}

juce::String flipToggleDescription(const juce::String& description, bool running)
{
    return running ? description.replace("Resume", "Pause") : description.replace("Pause", "Resume");
}

bool changesGroupOrRunState(const qwcore::LibraryDownloaderStatus& shown, const qwcore::LibraryDownloaderStatus& next)
{
    // Any phase change counts, even one that leaves the library in the same group.
    return shown.phase != next.phase || shown.runState != next.runState;
}
} // namespace DownloadRows
