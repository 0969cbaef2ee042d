/*
 * Takes one library from the store request to the installed files, on the thread that calls start.
 * The steps are requesting a library without a map id, fetching its file list and cookies,
 * assessing the folder, downloading and installing; each is entered only while no stop is asked
 * for and nothing has failed. finishPhase then settles the last phase and, if the first install
 * does not complete, downloads and installs once more. Other threads pause, resume or stop the run
 * through runState, which is kept apart from phase, the record of how far the run has got. A full
 * repair also checks the installed files and fetches the damaged ones again.
 */
#include "qwcore/tasks/DownloadAndInstallLibrary.h"

#include "qwcore/core/Md5Checksum.h"
#include "qwcore/core/SleepPreventer.h"
#include "qwcore/core/InstallLocation.h"
#include "qwcore/tasks/DownloadFiles.h"
#include "qwcore/tasks/InstallFiles.h"
#include "vacore/Filesystem/CheckedJoin.h"
#include "vacore/Log.h"
#include "vacore/Sentry/Sentry.h"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace qwcore::Tasks
{
// The wait that the shorter constructor passes on; the longer one takes a replacement, so that
// retries need not really sleep.
void sleepFor(std::chrono::seconds duration) { std::this_thread::sleep_for(duration); }

void DownloadStateReporter::startLibraryDownload(DownloadType type) { client.startLibraryDownload(mapId, type); }
void DownloadStateReporter::pauseLibraryDownload() { client.pauseLibraryDownload(mapId); }
void DownloadStateReporter::resumeLibraryDownload() { client.resumeLibraryDownload(mapId); }
void DownloadStateReporter::startLibraryInstall() { client.startLibraryInstall(mapId); }
void DownloadStateReporter::finishLibraryInstall(const juce::String& installLocation)
{
    client.finishLibraryInstall(mapId, installLocation);
}

namespace
{
// The retry rule of both store requests of a run; `log` writes with the requester's own prefix.
template <typename Reply, typename Send, typename Log>
OutcomeType requestWithRetries(std::optional<Reply>& reply, const RetryWait& wait, Send&& send, Log&& log)
{
    // Only a timeout is tried again; a success or another error returns at once. The wait comes
    // before the second and later attempts, so none follows the last one.
    for (int attempt = 1; attempt <= libraryRequestAttempts; ++attempt)
    {
        if (attempt > 1)
        {
            log("requesting library timed out, sleeping " + std::to_string(libraryRequestRetryPause.count())
                + " seconds");
            wait(libraryRequestRetryPause);
        }
        log("requesting library attempt " + std::to_string(attempt));
        // Replaces the reply of the attempt before, so the requester's reply member ends up
        // holding the last answer. Callers take data from it only after a completed outcome.
        reply.emplace(send());
        if (reply->isSuccess())
        {
            log("requesting library succeeded");
            return OutcomeType::completed;
        }
        if (!reply->getOutcome().isTimedOut())
        {
            log("requesting library failed");
            log(reply->getErrorMessage());
            return OutcomeType::error;
        }
    }
    log("requesting library timed out after " + std::to_string(libraryRequestAttempts) + " attempts");
    return OutcomeType::timeout;
}

std::string twoDigits(std::int64_t value)
{
    // Pads a single digit: 7 gives "07", while 12 and 123 stay as they are.
    auto text = std::to_string(value);
    return text.size() == 1 ? "0" + text : text;
}
} // namespace

OutcomeType KilnLibraryRequester::run(std::uint64_t productId)
{
    return requestWithRetries(
        reply, wait, [&] { return client.requestKilnLibrary(productId); },
        [productId](const std::string& message) { spdlog::info("product_id {}: {}", productId, message); });
}

OutcomeType LibraryPayloadRequester::run(std::uint64_t downloadMapId)
{
    return requestWithRetries(
        reply, wait, [&] { return client.requestLibraryPayload(downloadMapId); },
        [downloadMapId](const std::string& message) { spdlog::info("map {}: {}", downloadMapId, message); });
}

// Gives an empty string when the speed is below 1 megabit per second or nothing remains. For
// example, 10.9 is floored to 10, which is 1.25 megabytes per second; 9200000000 bytes with none
// done are 9200 megabytes, so 7360 seconds, shown as "02 Hours 02 Mins".
juce::String estimateDownloadTime(std::uint64_t bytesTotal, std::uint64_t bytesDone, double megabitsPerSecond)
{
    const double rate = std::floor(megabitsPerSecond) * 0.125;
    // The second test also turns away negative speeds, which floor would make into a negative rate
    // that is not 0.
    if (rate == 0.0 || megabitsPerSecond < 1.0)
        return {};
    const double remaining =
        static_cast<double>(bytesTotal) * 0.001 * 0.001 - static_cast<double>(bytesDone) * 0.001 * 0.001;
    if (remaining == 0.0)
        return {};
    const double seconds = remaining / rate;
    // If more bytes are done than the total, the remaining time is negative and ends here as well.
    if (seconds < 60.0)
        return "Est Download Time: Less than a minute";

    const auto days = static_cast<std::int64_t>(seconds / 60 / 60 / 24);
    const double rest = seconds - static_cast<double>(days) * 86400.0;
    const auto hours = static_cast<std::int64_t>(rest / 60 / 60) % 24;
    const auto minutes = static_cast<std::int64_t>((rest - static_cast<double>(hours) * 3600.0) / 60) % 60;

    std::string text = "Est Download Time: ";
    if (days > 0)
        text += std::to_string(days) + (days == 1 ? " Day " : " Days ");
    // Hours are shown as soon as there are days, even when they are 0: 86700 seconds give "1 Day
    // 00 Hours 05 Mins".
    if (days > 0 || hours > 0)
        text += twoDigits(hours) + (hours == 1 ? " Hour " : " Hours ");
    text += twoDigits(minutes) + " Mins ";
    return juce::String(text);
}

// The library, the cookies and the download type are written by the run's thread alone and have no
// lock. The calls from other threads keep to the atomics, the sleep lock and the members that do
// the work.
class DownloadAndInstallLibrary::Impl
{
public:
    Impl(Api::ClientInterface& storeClient, const Http::ConnectionFactory& connections, AppData& appSettings,
         RetryWait wait)
        : client(storeClient),
          reporter(storeClient),
          transfer(storeClient, connections, cdnOf(appSettings)),
          settings(appSettings),
          installer(appSettings),
          retryWait(std::move(wait))
    {
        transfer.setDownloadPartsOnly(settings.downloadPartsOnly());
    }

    void start(const OwnedLibrary& given, DownloadType type);
    void pause();
    void resume();
    void stop();

    Api::ClientInterface& client;
    DownloadStateReporter reporter;
    DownloadFiles transfer;
    AppData& settings;
    InstallFiles installer;
    // The run's own copy of what start was given; the map id and the file list in it are replaced
    // from the store's replies.
    OwnedLibrary library;
    Download::CookieMap cookies;
    DownloadType downloadType = DownloadType::full;
    // What is asked of the run at the moment. The steps look at it between their pieces of work,
    // and start sets it back to idle at the end.
    std::atomic<RunState> runState{ idle };
    // The last step reached. It keeps its value after the run, so the result can still be read
    // when runState is idle again.
    std::atomic<Phase> phase{ none };
    SleepPreventer sleepPreventer;
    std::mutex sleepMutex; // the run's thread and pause/resume take and give back the one lock
    RetryWait retryWait;
    std::mutex damagedMutex;
    std::set<std::uint32_t> damagedFiles; // ids of the installed files a full repair found damaged

private:
    static std::int32_t cdnOf(AppData& settings)
    {
        // The lock is held just for the read and is given up on return.
        const auto lock = settings.lock();
        return settings.cdn;
    }

    void log(const std::string& message) const { spdlog::info("map {}: {}", library.download_library_map_id, message); }
    void preventSleep()
    {
        std::lock_guard guard(sleepMutex);
        sleepPreventer.preventSleep();
    }
    void allowSleep()
    {
        std::lock_guard guard(sleepMutex);
        sleepPreventer.allowSleep();
    }
    bool isStopping() const { return runState == DownloadAndInstallLibrary::stopping; }

    void run();
    bool requestUnownedLibrary();
    bool fetchLibraryPayload();
    bool assessLocation();
    void queueFiles();
    void addDamagedVeltranes();
    OutcomeType installFiles();
    void finishPhase(bool failedSoFar);
};

void DownloadAndInstallLibrary::Impl::start(const OwnedLibrary& given, DownloadType type)
{
    library = given;
    downloadType = type;
    // Begins afresh: a stop asked for before this point is forgotten, here and in the installer.
    runState = running;
    phase = starting;
    installer.clearStop();

    try
    {
        run();
    }
    catch (const std::exception& error)
    {
        // Nothing may leave the run's thread: a fault shows as a failed run, which the customer can retry.
        spdlog::error("map {}: {}", library.download_library_map_id, error.what());
        phase = failed;
    }
    // Idle has to be set before the sleep lock is given back. A resume that comes later then fails
    // its exchange and gives back its own lock; in the opposite order it could succeed in between
    // and keep the computer awake with no run left.
    runState = idle;
    allowSleep();
}

void DownloadAndInstallLibrary::Impl::run()
{
    reporter.setMapId(library.download_library_map_id);
    reporter.startLibraryDownload(downloadType);
    // A pause or stop may arrive during the report above. In that case the lock is not taken,
    // because the pause has already done its allowSleep and would not do it again.
    if (!isStopping() && runState != paused)
        preventSleep();

    if (cdnOf(settings) == 1)
        ::Orvane::Sentry::getInstance().sendMessage({ "S3-Configured", "User has download CDN set to S3", 1, {} });

    bool failedSoFar = false;
    // A map id of 0 means there is nothing yet to fetch a payload for. A kiln library is requested
    // even when it has an id.
    if (!isStopping() && (library.download_library_map_id == 0 || library.is_kiln))
        failedSoFar = !requestUnownedLibrary();
    if (!isStopping() && !failedSoFar)
        failedSoFar = !fetchLibraryPayload();
    if (!isStopping() && !failedSoFar)
        failedSoFar = !assessLocation();
    if (!isStopping() && !failedSoFar)
    {
        phase = downloading;
        queueFiles();
        const auto outcome = transfer.start(library.download_library_map_id, library.getInstallPath());
        // Only an error fails the run at this point. After another incomplete outcome the install
        // is still tried, and its result decides whether the files are fetched again.
        failedSoFar = outcome == OutcomeType::error;
    }
    finishPhase(failedSoFar);
}

void DownloadAndInstallLibrary::Impl::finishPhase(bool failedSoFar)
{
    // With only the parts wanted, a run without failure ends as installed and the installer is not
    // called.
    if (settings.downloadPartsOnly() && !failedSoFar)
        phase = installed;
    else if (isStopping())
    {
        // A stop without a failure leaves the phase at the step that was reached.
        if (failedSoFar)
            phase = failed;
    }
    else if (failedSoFar)
        phase = failed;
    else if (installFiles() == OutcomeType::completed)
        phase = installed;
    else
    {
        // One more round and no further. The outcome of this second transfer is not looked at,
        // because the installer's result settles the phase.
        log("redownloading failed files");
        phase = downloading;
        queueFiles();
        transfer.start(library.download_library_map_id, library.getInstallPath());
        // A second refusal is a failure the customer must see and can retry, not a run that merely stopped.
        phase = installFiles() == OutcomeType::completed ? installed : failed;
    }
}

bool DownloadAndInstallLibrary::Impl::requestUnownedLibrary()
{
    phase = requestingLibrary;
    log("requesting unowned library");
    KilnLibraryRequester requester(client, retryWait);
    if (requester.run(library.product_id) == OutcomeType::completed)
    {
        library.download_library_map_id = requester.reply->getDownloadMapId();
        return true;
    }
    // When the request fails, a kiln library that already has a map id goes on with that one. With
    // an id of 0 the payload could not be asked for, so the run fails.
    if (library.is_kiln && library.download_library_map_id != 0)
        return true;
    phase = failed;
    return false;
}

bool DownloadAndInstallLibrary::Impl::fetchLibraryPayload()
{
    phase = fetchingPayload;
    LibraryPayloadRequester requester(client, retryWait);
    if (requester.run(library.download_library_map_id) != OutcomeType::completed)
    {
        phase = failed;
        return false;
    }
    // The list from the store takes the place of the one given to start, so the later steps work
    // on these files. The cookies are kept until queueFiles hands them to the transfer.
    library.files = requester.reply->getLibrary().files;
    cookies = requester.reply->getCloudFrontCookies();
    return true;
}

bool DownloadAndInstallLibrary::Impl::assessLocation()
{
    phase = assessingLocation;
    // Copied out under the settings lock, so that the lock is not held during the assessment. An
    // unset value counts as false.
    std::optional<bool> ignoreDriveFormat;
    {
        const auto lock = settings.lock();
        ignoreDriveFormat = settings.ignoreDriveFormat;
    }
    AssessInstallLocationRequest request;
    const auto result = assessInstallLocation(request, library.installation_folder, library.getInstallPath(),
                                              library.getBytesRequiredOnDisk(), library.sampler, library.is_kiln,
                                              ignoreDriveFormat.value_or(false));
    // Codes 0 and 1 let the run go on; from 2 upwards the location is refused. The phase is not
    // changed here, since finishPhase turns the false result into failed.
    if (result.code >= 2)
    {
        log("install location refused: " + result.message);
        return false;
    }
    return true;
}

void DownloadAndInstallLibrary::Impl::queueFiles()
{
    log("download manifest follows");
    const auto installPath = VACore::Filesystem::Path(library.getInstallPath());
    const bool partsOnly = settings.downloadPartsOnly();
    // Each file is taken by value because the parts-only branch gives it another temporary name,
    // that of its first part, before it is queued.
    for (auto file : library.getFiles(downloadType != DownloadType::full))
    {
        log(file.temporary_filename);
        if (partsOnly && !file.parts.empty())
            file.temporary_filename = file.parts.front().temporary_filename;
        transfer.add(makeFile(file, installPath));
    }
    {
        // Emptied for each round, so the set holds only what the check of this round finds;
        // installFiles reads it afterwards.
        std::lock_guard guard(damagedMutex);
        damagedFiles.clear();
    }
    if (downloadType == DownloadType::fullRepair)
        addDamagedVeltranes();
    transfer.setCookies(cookies);
}

void DownloadAndInstallLibrary::Impl::addDamagedVeltranes()
{
    // Asks for the files with false, as a full download does, so that the check is not limited to
    // the selection a repair queues.
    const auto files = library.getFiles(false);
    if (files.empty())
        return;
    const auto installPath = library.getInstallPath();

    // Every job counts itself done on every way out, so the wait below always ends.
    std::mutex doneMutex;
    std::condition_variable allDone;
    std::size_t done = 0;
    const auto countDone = [&] {
        std::lock_guard guard(doneMutex);
        if (++done == files.size())
            allDone.notify_all();
    };

    // Declared after the mutex, the condition and the counter, so it is destroyed before them. Its
    // jobs hold references to these and to the file list, which is also why the function must not
    // return before the wait at its end.
    juce::ThreadPool pool(4);
    for (const auto& file : files)
    {
        pool.addJob([this, &file, &installPath, &countDone] {
            try
            {
                // After a stop the jobs still queued run through without reading their files, so
                // the wait ends soon.
                if (!isStopping())
                {
                    // Store-given names: a name that would leave the library folder throws and is logged below.
                    const auto path = VACore::Filesystem::joinName(
                                          VACore::Filesystem::joinRelativePath(VACore::Filesystem::Path(installPath),
                                                                               file.installation_path.toStdString()),
                                          file.filename)
                                          .getFile();
                    // A file that is missing is neither queued nor marked as damaged here.
                    if (path.existsAsFile())
                    {
                        Md5Checksum digest;
                        // The size is compared first and the digest is computed only if it
                        // matches: with 5000 bytes expected, a file of 4096 is found damaged
                        // without being read.
                        const bool sound = static_cast<std::uint64_t>(path.getSize()) == file.bytes_uncompressed
                                           && digest.updateFromFile(path).getHex() == file.checksum;
                        if (!sound)
                        {
                            log("Found corrupt sample file - " + path.getFullPathName().toStdString() + " - "
                                + file.temporary_filename);
                            // Up to four jobs can get here at the same time, and damagedMutex is
                            // taken only afterwards, for the set. The transfer's add therefore has
                            // to cope with concurrent calls.
                            transfer.add(makeFile(file, VACore::Filesystem::Path(installPath)));
                            std::lock_guard guard(damagedMutex);
                            damagedFiles.insert(file.file_id);
                        }
                    }
                }
            }
            catch (const std::exception& error)
            {
                // A file whose check throws is logged and left out, while the other jobs go on.
                spdlog::error("map {}: {}", library.download_library_map_id, error.what());
            }
            countDone();
        });
    }
    std::unique_lock lock(doneMutex);
    allDone.wait(lock, [&] { return done == files.size(); });
}

OutcomeType DownloadAndInstallLibrary::Impl::installFiles()
{
    phase = installing;
    reporter.startLibraryInstall();
    OutcomeType outcome = OutcomeType::none;
    if (downloadType == DownloadType::fullRepair)
    {
        // The installer of a repair takes only the plug-ins; the damaged files fetched anew must be put in
        // place as well, or the repair would end "installed" with the damage still there.
        auto toInstall = library;
        std::lock_guard guard(damagedMutex);
        // Of an install-relevant file, a sound sample and a damaged sample, only the sound sample
        // is dropped. The erasing works on a copy, so the run's own list stays whole for another
        // round.
        std::erase_if(toInstall.files, [this](const LibraryFile& file) {
            return !file.isInstallRelevant() && !damagedFiles.contains(file.file_id);
        });
        // Passed on as a full install, because with the repair type the installer would leave out
        // the damaged files kept above.
        outcome = installer.install(toInstall, DownloadType::full);
    }
    else
        outcome = installer.install(library, downloadType);
    // The store hears of a finished install only after a completed one; any other outcome goes
    // back to finishPhase.
    if (outcome == OutcomeType::completed)
    {
        reporter.finishLibraryInstall(library.installLocation.getFullPathName());
        log("installed");
    }
    return outcome;
}

// Pause and resume act on a run only: a pause of an idle task would leave it looking busy for good, and a
// resume of one would take the idle-sleep lock with no run to give it back.
void DownloadAndInstallLibrary::Impl::pause()
{
    // The change from running to paused is one atomic step, so a stop that arrives at the same
    // moment is not overwritten by the pause.
    auto expected = running;
    if (!runState.compare_exchange_strong(expected, paused))
        return;
    transfer.pause();
    reporter.pauseLibraryDownload();
    allowSleep();
}

void DownloadAndInstallLibrary::Impl::resume()
{
    if (runState != paused)
        return;
    // The sleep lock is taken before the state becomes running. If it were taken afterwards, the
    // run could end in between and the lock would be left with nobody to give it back.
    preventSleep();
    transfer.resume();
    reporter.resumeLibraryDownload();
    auto expected = paused;
    if (!runState.compare_exchange_strong(expected, running))
        allowSleep(); // the run ended or was stopped meanwhile
}

void DownloadAndInstallLibrary::Impl::stop()
{
    // The state is set first, so that the run enters no further step once the transfer or the
    // installer returns. Both are told to stop, whichever is at work, and the store gets the same
    // report as for a pause.
    runState = stopping;
    transfer.stop();
    installer.stop();
    reporter.pauseLibraryDownload();
}

DownloadAndInstallLibrary::DownloadAndInstallLibrary(Api::ClientInterface& client,
                                                     const Http::ConnectionFactory& connections, AppData& settings)
    : DownloadAndInstallLibrary(client, connections, settings, sleepFor)
{}

DownloadAndInstallLibrary::DownloadAndInstallLibrary(Api::ClientInterface& client,
                                                     const Http::ConnectionFactory& connections, AppData& settings,
                                                     RetryWait retryWait)
    : impl(std::make_unique<Impl>(client, connections, settings, std::move(retryWait)))
{}

// Stands here because unique_ptr can delete Impl only where the type is complete.
DownloadAndInstallLibrary::~DownloadAndInstallLibrary() = default;

void DownloadAndInstallLibrary::start(const OwnedLibrary& library, DownloadType type) { impl->start(library, type); }
void DownloadAndInstallLibrary::pause() { impl->pause(); }
void DownloadAndInstallLibrary::resume() { impl->resume(); }
void DownloadAndInstallLibrary::stop() { impl->stop(); }

DownloadAndInstallLibrary::RunState DownloadAndInstallLibrary::getRunState() const { return impl->runState; }
DownloadAndInstallLibrary::Phase DownloadAndInstallLibrary::getPhase() const { return impl->phase; }

bool DownloadAndInstallLibrary::isPreventingSleep() const
{
    // The run, pause and resume change the sleep lock from different threads, so reading it takes
    // the same mutex.
    std::lock_guard guard(impl->sleepMutex);
    return impl->sleepPreventer.isPreventing();
}

DownloadProgress DownloadAndInstallLibrary::getDownloadProgress() { return impl->transfer.getProgress(); }
InstallProgress DownloadAndInstallLibrary::getInstallProgress() { return impl->installer.getInstallProgress(); }
bool DownloadAndInstallLibrary::isTransferIdleOrCloudFront() const
{
    return impl->transfer.isTransferIdleOrCloudFront();
}
} // namespace qwcore::Tasks
