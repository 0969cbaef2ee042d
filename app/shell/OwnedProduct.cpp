/*
 * Turns a product's library records and the status reports about them into the answers screens ask
 * for, and runs a background check on whether the libraries need optimising. A report replaces the
 * status of a matching record and may queue a job; progress, sizes and state are then computed
 * from the records on demand. The job and the product share only a mutex-guarded block, in which a
 * generation number and an alive flag decide whether a late answer is kept. The records themselves
 * have no lock, so they must stay on one thread.
 */
#include "app/shell/OwnedProduct.h"

#include "app/shell/QuarrowInterface.h"

#include <algorithm>
#include <utility>

namespace
{
constexpr int phaseDownloading = 5;
constexpr int phaseInstalling = 6;
constexpr int phaseInstalled = 7;

// The fields whose change a screen shows; a report that differs elsewhere only is not stored.
bool sameShownStatus(const qwcore::LibraryDownloaderStatus& a, const qwcore::LibraryDownloaderStatus& b)
{
    return a.runState == b.runState && a.downloadPercent == b.downloadPercent && a.phase == b.phase
           && a.shortText == b.shortText && a.longText == b.longText
           && a.transferIdleOrCloudFront == b.transferIdleOrCloudFront && a.bytesTotal == b.bytesTotal;
}

juce::String pickImage(int kind, const juce::String& oneX, const juce::String& twoX)
{
    switch (kind)
    {
    case 0: return twoX.isNotEmpty() ? twoX : oneX;
    case 1: return oneX;
    case 2: return twoX;
    default: return {};
    }
}

// With version 3 installed and version 5 of the same library not installed, the record of 5 is the
// update. Once 5 is installed too it no longer counts, and a record can never be an update of
// itself.
bool isUpdateOf(const qwcore::OwnedLibrary& update, const qwcore::OwnedLibrary& installed)
{
    return update.library_id == installed.library_id && installed.is_installed && !update.is_installed
           && update.internal_version_number > installed.internal_version_number;
}

// Averages only the libraries now in the given phase: two at 20 and 60 give 40, whatever a third
// in another phase reports. With none in the phase the result is 0, which also avoids dividing by
// zero.
double meanOver(const std::vector<qwcore::OwnedLibrary>& libraries, int phase,
                double qwcore::LibraryDownloaderStatus::*percent)
{
    double sum = 0.0;
    int count = 0;
    for (const auto& library : libraries)
        if (library.status.phase == phase)
        {
            sum += library.status.*percent;
            ++count;
        }
    return count == 0 ? 0.0 : sum / count;
}
} // namespace

OwnedProduct::OwnedProduct() : checkState(std::make_shared<CheckState>()) {}

std::shared_ptr<OwnedProduct::CheckState> OwnedProduct::copyOf(const std::shared_ptr<CheckState>& state)
{
    auto copy = std::make_shared<CheckState>();
    if (state != nullptr)
    {
        // A job may be writing these fields on another thread, so they are read under the source's
        // lock. The new block starts alive and at generation 0.
        const std::lock_guard lock(state->mutex);
        copy->needsOptimising = state->needsOptimising;
        copy->checked = state->checked;
        copy->pending = state->pending;
    }
    return copy;
}

OwnedProduct::OwnedProduct(const OwnedProduct& other)
    : libraries(other.libraries),
      name(other.name),
      displayGroup(other.displayGroup),
      checkState(copyOf(other.checkState))
{
    // No job shares the new block yet, so it can be read here without its lock.
    checkStarted = checkState->checked || checkState->pending;
}

OwnedProduct& OwnedProduct::operator=(const OwnedProduct& other)
{
    if (this != &other)
        *this = OwnedProduct(other);
    return *this;
}

// Leaves the other product with a null check block, which is why the methods that use the block
// test it first.
OwnedProduct::OwnedProduct(OwnedProduct&& other) noexcept
    : libraries(std::move(other.libraries)),
      name(std::move(other.name)),
      displayGroup(std::move(other.displayGroup)),
      checkState(std::move(other.checkState)),
      checkStarted(other.checkStarted)
{}

OwnedProduct& OwnedProduct::operator=(OwnedProduct&& other) noexcept
{
    // Without this test, a self-move would mark the product's own block as dead and its queued
    // check would drop the answer.
    if (this != &other)
    {
        if (checkState != nullptr)
        {
            // The records being replaced may still have a check under way; clearing the flag makes
            // that job discard its answer.
            const std::lock_guard lock(checkState->mutex);
            checkState->alive = false;
        }
        libraries = std::move(other.libraries);
        name = std::move(other.name);
        displayGroup = std::move(other.displayGroup);
        checkState = std::move(other.checkState);
        checkStarted = other.checkStarted;
    }
    return *this;
}

OwnedProduct::~OwnedProduct()
{
    // Null after a move: the block then belongs to the new holder and must stay alive there.
    if (checkState != nullptr)
    {
        const std::lock_guard lock(checkState->mutex);
        checkState->alive = false;
    }
}

void OwnedProduct::setLibraries(std::vector<qwcore::OwnedLibrary> records)
{
    libraries = std::move(records);
    // An empty list keeps the previous name and display group.
    if (!libraries.empty())
    {
        name = libraries.front().title_without_version_number;
        displayGroup = libraries.front().display_group;
    }
}

// Compares records by position, so the same records in another order are unequal. Only the name
// and the fields tested below count: equal products may still differ in their byte counts, texts
// or check state.
bool OwnedProduct::operator==(const OwnedProduct& other) const
{
    if (libraries.size() != other.libraries.size() || name != other.name)
        return false;
    for (std::size_t i = 0; i < libraries.size(); ++i)
    {
        const auto& a = libraries[i];
        const auto& b = other.libraries[i];
        if (a.pack_shot_url != b.pack_shot_url || a.banner_url != b.banner_url || a.status.runState != b.status.runState
            || a.status.phase != b.status.phase || a.status.downloadPercent != b.status.downloadPercent)
            return false;
    }
    return true;
}

int OwnedProduct::updateLibraryStatus(const std::shared_ptr<QuarrowInterface>& core, std::uint64_t libraryVersionId,
                                      const qwcore::LibraryDownloaderStatus& status)
{
    for (auto& library : libraries)
    {
        if (library.library_version_id != libraryVersionId || sameShownStatus(library.status, status))
            continue;

        // Has to be compared before the next statement overwrites the old status.
        const bool stoppedFlagChanged = library.status.transferIdleOrCloudFront != status.transferIdleOrCloudFront;
        library.status = status;
        if (stoppedFlagChanged)
            return 3;

        // Set before the check is queued: the check works on a copy of the records as they are now.
        library.is_installed = status.phase == phaseInstalled;
        if (status.phase == phaseInstalled)
        {
            if (checkState != nullptr)
            {
                // Clearing the checked flag lets the new job past its first test, and hides the
                // old answer from canOptimise until the new one arrives.
                const std::lock_guard lock(checkState->mutex);
                checkState->needsOptimising = false;
                checkState->checked = false;
            }
            queueOptimiseCheck(core);
        }
        return 1;
    }

    // Reached when no record took the report, including reports about other products' libraries:
    // such a report is what starts the first check. The plain flag comes first so that later
    // reports take no lock.
    if (!checkStarted && !optimiseChecked() && !optimiseCheckPending())
        queueOptimiseCheck(core);
    return 0;
}

int offerLibraryStatus(std::vector<OwnedProduct>& products, const std::vector<std::size_t>& holders,
                       std::size_t& offeredUpTo, const std::shared_ptr<QuarrowInterface>& core,
                       std::uint64_t libraryVersionId, const qwcore::LibraryDownloaderStatus& status)
{
    // Stays at the list's size when no holder takes the report, so the loop at the end then
    // reaches every remaining product. For example, with holders {4}, offeredUpTo 2 and product 4
    // taking the report, products 2 and 3 are offered it and offeredUpTo becomes 4.
    std::size_t stop = products.size();
    int result = 0;
    for (const auto index : holders)
    {
        if (index >= products.size())
            continue;
        result = products[index].updateLibraryStatus(core, libraryVersionId, status);
        if (result != 0)
        {
            stop = index;
            break;
        }
    }
    // A product offered a report once has queued its first check (or had one): later offers of reports about
    // other libraries change nothing in it, so each product is visited here at most once per list.
    for (; offeredUpTo < stop; ++offeredUpTo)
        products[offeredUpTo].updateLibraryStatus(core, libraryVersionId, status);
    return result;
}

void OwnedProduct::queueOptimiseCheck(const std::shared_ptr<QuarrowInterface>& core)
{
    // Returns before anything is marked, so a later report that comes with a core can still queue
    // the first check.
    if (core == nullptr || checkState == nullptr)
        return;

    std::uint64_t generation = 0;
    {
        // The pending flag and the new generation are set in one locked step, before the job is
        // queued. If job 1 is still working when an install queues job 2, job 1 finds generation
        // 2, drops its answer and leaves the pending flag for job 2 to clear.
        const std::lock_guard lock(checkState->mutex);
        checkState->pending = true;
        generation = ++checkState->generation;
    }
    checkStarted = true;

    // The job keeps the check block, a copy of the records and the core: never the product itself.
    core->runAsync([state = checkState, records = libraries, core, generation] {
        {
            // This early test only saves work that is already out of date. The lock is released
            // before the core is asked, so a screen reading the flags does not wait for the
            // answer.
            const std::lock_guard lock(state->mutex);
            if (!state->alive || state->checked || state->generation != generation)
                return;
        }
        const bool answer = core->librariesNeedOptimising(records);
        // Tested again because the product may have gone, or a newer check been queued, while the
        // lock was free.
        const std::lock_guard lock(state->mutex);
        if (!state->alive || state->generation != generation)
            return;
        state->needsOptimising = answer;
        state->checked = true;
        state->pending = false;
    });
}

qwcore::OwnedLibrary OwnedProduct::getFirstLibrary() const
{
    return libraries.empty() ? qwcore::OwnedLibrary() : libraries.front();
}

juce::String OwnedProduct::getPackShotUrl(int kind) const
{
    if (libraries.empty())
        return {};
    const auto& first = libraries.front();
    return pickImage(kind, first.image_url_pack_shot_1x, first.image_url_pack_shot_2x);
}

juce::String OwnedProduct::getCinemascopeUrl(int kind) const
{
    if (libraries.empty())
        return {};
    const auto& first = libraries.front();
    return pickImage(kind, first.image_url_cinemascope_1x, first.image_url_cinemascope_2x);
}

juce::String OwnedProduct::getHtml(bool all) const
{
    if (!all)
        return libraries.empty() ? juce::String() : libraries.front().html;
    juce::String text;
    for (const auto& library : libraries)
        text << "<br>" << library.html;
    return text;
}

std::vector<qwcore::OwnedLibrary> OwnedProduct::getUninstalledLibraries() const
{
    std::vector<qwcore::OwnedLibrary> result;
    for (const auto& library : libraries)
        if (!library.is_installed)
            result.push_back(library);
    return result;
}

std::set<std::uint64_t> OwnedProduct::getLibraryIdsWithUpdates() const
{
    // A set, since several installed records of one library, or several newer versions, would give
    // the same id more than once.
    std::set<std::uint64_t> ids;
    for (const auto& installed : libraries)
        for (const auto& update : libraries)
            if (isUpdateOf(update, installed))
                ids.insert(installed.library_id);
    return ids;
}

bool OwnedProduct::hasUpdate() const
{
    for (const auto& installed : libraries)
        for (const auto& update : libraries)
            if (isUpdateOf(update, installed))
                return true;
    return false;
}

std::uint64_t OwnedProduct::getUpdateSize(int) const
{
    // One newer version may update several installed records; it is downloaded once.
    std::vector<std::uint64_t> counted;
    std::uint64_t bytes = 0;
    for (const auto& installed : libraries)
        for (const auto& update : libraries)
            if (isUpdateOf(update, installed)
                && std::find(counted.begin(), counted.end(), update.internal_version_number) == counted.end())
            {
                bytes += update.getBytesToDownload();
                counted.push_back(update.internal_version_number);
            }
    return bytes;
}

std::uint64_t OwnedProduct::getTotalSize(int) const
{
    std::uint64_t bytes = 0;
    for (const auto& library : libraries)
        bytes += library.getBytesToDownload();
    return bytes;
}

double OwnedProduct::getDownloadProgress() const
{
    return meanOver(libraries, phaseDownloading, &qwcore::LibraryDownloaderStatus::downloadPercent);
}

double OwnedProduct::getInstallProgress() const
{
    return meanOver(libraries, phaseInstalling, &qwcore::LibraryDownloaderStatus::installPercent);
}

bool OwnedProduct::canOptimise() const
{
    // The first record alone decides whether optimising is possible. The stored answer counts only
    // once a check has completed, so this is false while the check after an install is still
    // running.
    return !libraries.empty() && libraries.front().canBeOptimised() && optimiseChecked() && needsOptimising();
}

bool OwnedProduct::hasWarning() const
{
    return anyLibrary([](const qwcore::OwnedLibrary& library) { return library.hasWarnings(); });
}

bool OwnedProduct::containsLibraryVersion(std::uint64_t libraryVersionId) const
{
    return indexOfLibraryVersion(libraryVersionId) >= 0;
}

// Gives the position of the first match, or -1, which containsLibraryVersion relies on. The index
// holds only until setLibraries replaces the records.
int OwnedProduct::indexOfLibraryVersion(std::uint64_t libraryVersionId) const
{
    for (std::size_t i = 0; i < libraries.size(); ++i)
        if (libraries[i].library_version_id == libraryVersionId)
            return static_cast<int>(i);
    return -1;
}

template <typename Predicate>
bool OwnedProduct::anyLibrary(Predicate predicate) const
{
    // False for a product without records.
    return std::any_of(libraries.begin(), libraries.end(), predicate);
}

template <typename Predicate>
bool OwnedProduct::allLibraries(Predicate predicate) const
{
    // True for a product without records, so an empty product reports itself as both idle and
    // installed.
    return std::all_of(libraries.begin(), libraries.end(), predicate);
}

bool OwnedProduct::isIdle() const
{
    // Every library must be idle, while the run states below need just one match. A product with
    // one library in state 1 and another in state 2 is therefore both running and paused, and not
    // idle.
    return allLibraries([](const qwcore::OwnedLibrary& l) { return l.status.runState == 0; });
}

bool OwnedProduct::isRunning() const
{
    return anyLibrary([](const qwcore::OwnedLibrary& l) { return l.status.runState == 1; });
}

bool OwnedProduct::isPaused() const
{
    return anyLibrary([](const qwcore::OwnedLibrary& l) { return l.status.runState == 2; });
}

bool OwnedProduct::isWaiting() const
{
    return anyLibrary([](const qwcore::OwnedLibrary& l) { return l.status.runState == 3; });
}

bool OwnedProduct::isStopping() const
{
    return anyLibrary([](const qwcore::OwnedLibrary& l) { return l.status.runState == 4; });
}

bool OwnedProduct::isDownloading() const
{
    return anyLibrary([](const qwcore::OwnedLibrary& l) { return l.status.phase == phaseDownloading; });
}

bool OwnedProduct::isInstalling() const
{
    return anyLibrary([](const qwcore::OwnedLibrary& l) { return l.status.phase == phaseInstalling; });
}

bool OwnedProduct::isInstalled() const
{
    // Goes by the reported phase, whereas the update queries go by the record's is_installed flag.
    return allLibraries([](const qwcore::OwnedLibrary& l) { return l.status.phase == phaseInstalled; });
}

bool OwnedProduct::needsOptimising() const
{
    if (checkState == nullptr)
        return false;
    const std::lock_guard lock(checkState->mutex);
    return checkState->needsOptimising;
}

bool OwnedProduct::optimiseChecked() const
{
    if (checkState == nullptr)
        return false;
    const std::lock_guard lock(checkState->mutex);
    return checkState->checked;
}

bool OwnedProduct::optimiseCheckPending() const
{
    if (checkState == nullptr)
        return false;
    const std::lock_guard lock(checkState->mutex);
    // Stays true from queueing until the job of the current generation has stored its answer.
    return checkState->pending;
}
