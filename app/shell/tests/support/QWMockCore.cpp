/*
 * Implements the core interface with canned answers, so the application's screens can run without
 * a store or an account. The constructor builds the product list, starts a thread and then applies
 * command-line options to the simple flags that many getters return. The thread wakes about once a
 * second, advances a shared progress figure and reports it for each record to the one registered
 * listener. Callbacks of other methods run before the call returns. The destructor stops and joins
 * the thread, since it works on this object's members.
 */
#include "app/shell/tests/support/QWMockCore.h"

#include "qwcore/api/Response.h"
#include "qwcore/api/Responses.h"
#include "qwcore/selfupdate/SelfUpdate.h"

#include <nlohmann/json.hpp>

#include <chrono>

const QWMockCore::Settings QWMockCore::settings{
    "mock.customer@example.invalid",
    "not-a-real-pass!", // 16 characters, like the store's generated test passwords
    "previous.customer@example.invalid",
    "https://127.0.0.1:9/", // loopback, where nothing listens: tests never look beyond this machine
};

namespace
{
using Path = QuarrowInterface::Path;

Path desktopFolder() { return Path(juce::File::getSpecialLocation(juce::File::userDesktopDirectory)); }

juce::File temporaryFolder() { return juce::File::getSpecialLocation(juce::File::tempDirectory); }

// The greeting of a store that demands version 3.0.7, built from the store's own reply text the way the
// real core builds it.
qwcore::HelloResponse updateRequiredGreeting()
{
    // Each inner list starts with a string, so the JSON library reads the nested braces as objects
    // with named members.
    const nlohmann::json reply = {
        { "status", true },
        { "error_message", "" },
        { "required_update",
          { { "download_from_url", "https://127.0.0.1:9/updates/veltraneaudio-mac-3.0.7.zip" },
            { "file_checksum", "0123456789abcdef0123456789abcdef" },
            { "file_is_compressed", true },
            { "file_name", "veltraneaudio-mac-3.0.7.zip" },
            { "file_name_in_archive", "Veltrane Audio.app" },
            { "file_size", 3859875 },
            { "release_date", "2018-04-19" },
            { "release_date_formatted", "19 April 2018" },
            { "release_notes", "Faster downloads.\nClearer library status.\nFixes for folder selection." },
            { "version_number", "3.0.7" } } },
    };
    // The JSON is turned back into text and wrapped as a completed reply with status 200, so the
    // greeting goes through the response classes instead of being filled in by hand.
    const qwcore::Api::Response response(qwcore::Http::Outcome::completed(200), reply.dump());
    return qwcore::HelloResponse::fromApi(qwcore::Api::HelloResponse(response));
}

// Takes the records by value so that callers can move a list in. Records handed over together
// become versions within one product.
OwnedProduct productOf(std::vector<qwcore::OwnedLibrary> records)
{
    OwnedProduct product;
    product.setLibraries(std::move(records));
    return product;
}

// The record every "--firstItem" product starts from.
qwcore::OwnedLibrary firstItemRecord(std::uint64_t internalVersion, bool installed)
{
    // Status, map ID and delivery medium are left for the caller to set. Passing true for
    // installed sets the flag alone and does not touch the status.
    qwcore::OwnedLibrary record;
    record.library_id = 210;
    record.sampler = 20;
    record.title_without_version_number = "Orvane Grand";
    record.display_group = "Orvane Grand";
    record.image_url_pack_shot_1x = "https://127.0.0.1:9/images/orvane-grand-1x.png";
    record.image_url_pack_shot_2x = "https://127.0.0.1:9/images/orvane-grand-2x.png";
    record.image_url_cinemascope_1x = "https://127.0.0.1:9/images/orvane-grand-wide-1x.png";
    record.image_url_cinemascope_2x = "https://127.0.0.1:9/images/orvane-grand-wide-2x.png";
    record.internal_version_number = internalVersion;
    record.is_installed = installed;
    return record;
}
} // namespace

// With no arguments there is no first item and no option applies, but the canned products and the
// progress thread are still there.
QWMockCore::QWMockCore() : QWMockCore(juce::StringArray()) {}

QWMockCore::QWMockCore(const juce::StringArray& arguments)
    : contentPath(desktopFolder()),
      pluginPaths{ desktopFolder(), desktopFolder(), desktopFolder(), desktopFolder() },
      cannedAssessment(std::make_shared<qwcore::Tasks::AssessInstallLocationResponse>(2, "Assessment failed..", "")),
      cannedInstallLocationReply(std::make_shared<qwcore::SetInstallLocationResponse>(
          qwcore::SetInstallLocationResponse{ "Something went wrong", 0 })),
      cannedHello(std::make_shared<qwcore::HelloResponse>(false, "bad things have happened"))
{
    const int firstItem = arguments.indexOf("--firstItem");
    // An option at the very end has no value behind it. StringArray then returns an empty string
    // for the index past the end, which matches no kind, so nothing is added.
    if (firstItem >= 0)
        addFirstItem(arguments[firstItem + 1]);
    // The product list has to be complete before the thread starts, because the thread walks it
    // without a lock. Adding the first item earlier puts it at the front of the list.
    addCannedProducts();
    startProgressThread();
    // The options below count only together with "--mockMode", while "--firstItem" works without
    // it. They change fields the running progress thread does not read.
    if (arguments.contains("--mockMode"))
        applyOptions(arguments);
}

QWMockCore::~QWMockCore()
{
    {
        // The flag is set under the mutex the thread waits with. Otherwise the change could fall
        // between the thread's check and its sleep, and the notification would be lost until the
        // timeout.
        const std::lock_guard lock(sleepMutex);
        stopRequested = true;
    }
    wake.notify_all();
    // Destroying a thread object that is still joinable would terminate the program. The join also
    // waits for a listener call in progress, so a listener must not destroy this object.
    if (progressThread.joinable())
        progressThread.join();
}

void QWMockCore::addFirstItem(const juce::String& kind)
{
    std::vector<qwcore::OwnedLibrary> records;
    if (kind == "orvaneNeedsUpdate")
    {
        // An installed version 10 next to an offered version 15 makes a product with an update
        // waiting.
        auto installed = firstItemRecord(10, true);
        installed.status.setInstalled(0);
        auto offered = firstItemRecord(15, false);
        offered.status.phase = 7;
        records = { installed, offered };
    }
    else if (kind == "orvaneInstalled")
    {
        // Here the installed version 15 is the newer one and the other record is version 9, so
        // there is nothing newer to offer. The two records have different map IDs.
        auto installed = firstItemRecord(15, true);
        installed.download_library_map_id = 86;
        installed.status.phase = 7;
        auto older = firstItemRecord(9, false);
        older.download_library_map_id = 56;
        older.status.phase = 7;
        records = { installed, older };
    }
    else if (kind == "orvaneNotinstalled" || kind == "orvaneNotinstalledHDD" || kind == "orvaneNoImage")
    {
        // Three kinds share this record. One changes the delivery medium, one empties the six
        // image fields, and the plain kind leaves it as it is.
        auto record = firstItemRecord(15, false);
        if (kind == "orvaneNotinstalledHDD")
            record.delivery_media = 2;
        if (kind == "orvaneNoImage")
        {
            record.image_url_pack_shot_1x = {};
            record.image_url_pack_shot_2x = {};
            record.image_url_cinemascope_1x = {};
            record.image_url_cinemascope_2x = {};
            record.pack_shot_url = {};
            record.banner_url = {};
        }
        records = { record };
    }
    // An unknown kind leaves the list empty, and no product is added for it.
    if (!records.empty())
        products.push_back(productOf(std::move(records)));
}

void QWMockCore::addCannedProducts()
{
    const juce::String firstPackShot = "https://127.0.0.1:9/images/mock-pack-shot-a.png";
    const juce::String secondPackShot = "https://127.0.0.1:9/images/mock-pack-shot-b.png";

    // One template whose fields carry over from each product to the next unless changed.
    qwcore::OwnedLibrary record;
    record.sampler = 20;

    record.download_library_map_id = 10;
    record.title_without_version_number = "Mock Downloading Strings";
    record.display_group = "Mock Downloading Strings";
    record.image_url_pack_shot_1x = firstPackShot;
    record.status.runState = 1;
    record.status.phase = 5;
    products.push_back(productOf({ record }));

    // The pack shot image is not set again, so this product shows the same one as the product
    // before.
    record.download_library_map_id = 4;
    record.title_without_version_number = "Mock Installing Brass";
    record.display_group = "Mock Installing Brass";
    record.status.runState = 1;
    record.status.phase = 6;
    products.push_back(productOf({ record }));

    record.download_library_map_id = 3;
    record.title_without_version_number = "Mock Idle Winds";
    record.display_group = "Mock Idle Winds";
    // Only the run state changes here in the status: the phase stays at 6 from the installing
    // product.
    record.status.runState = 0;
    record.status.phase = 6;
    products.push_back(productOf({ record }));

    record.download_library_map_id = 5;
    record.title_without_version_number = "Test Lib";
    record.display_group = "Test Lib 1";
    record.image_url_pack_shot_1x = secondPackShot;
    // Sixteen identical products make the list long. With the three before and the one after,
    // there are 20 canned products, or 21 with a first item.
    for (int i = 0; i < 16; ++i)
        products.push_back(productOf({ record }));

    // The map ID of 5 and the idle status carry over from the repeated product.
    record.title_without_version_number = "Mock Last Percussion";
    record.display_group = "Mock Last Percussion";
    record.image_url_pack_shot_1x = firstPackShot;
    products.push_back(productOf({ record }));
}

void QWMockCore::applyOptions(const juce::StringArray& arguments)
{
    // Call this only after has() has confirmed the option. For a missing option indexOf gives -1,
    // and the result would be the first argument. For "--mockAdminPanel", "true" at positions 2
    // and 3 it returns "true".
    const auto valueOf = [&arguments](const char* option) { return arguments[arguments.indexOf(option) + 1]; };
    const auto has = [&arguments](const char* option) { return arguments.contains(option); };

    if (has("--mockIsGreeted"))
        greeted = true;
    if (has("--mockIsAdmin"))
        admin = true;
    // Moves the content path and all four plug-in paths from the desktop to the current working
    // directory.
    if (has("--mockIncludeWizard"))
    {
        const Path workingFolder(juce::File::getCurrentWorkingDirectory());
        contentPath = workingFolder;
        for (auto& path : pluginPaths)
            path = workingFolder;
    }
    if (has("--mockNoContent"))
        libraryData = false;
    // Any value other than "true" switches the panel off, including a missing one.
    if (has("--mockAdminPanel"))
        adminPanel = valueOf("--mockAdminPanel") == "true";
    if (has("--mockSkipUpdates"))
        skipUpdates = valueOf("--mockSkipUpdates") == "true";
    // Handled after "--mockIsGreeted", so a value of "false" withdraws a greeting given there. The
    // value "update" replaces the reply alone and leaves the greeted and update-required flags as
    // they are. Any other value keeps the reply set by the constructor.
    if (has("--helloResponse"))
    {
        const auto value = valueOf("--helloResponse");
        if (value == "true")
        {
            cannedHello = std::make_shared<qwcore::HelloResponse>(true, "Hello success, All good!");
            greeted = true;
        }
        else if (value == "false")
        {
            cannedHello = std::make_shared<qwcore::HelloResponse>(false, "Hello failed, Something went wrong");
            greeted = false;
        }
        else if (value == "update")
        {
            cannedHello = std::make_shared<qwcore::HelloResponse>(updateRequiredGreeting());
        }
    }
    if (has("--mockIsLoggedIn"))
        loggedIn = true;
    // Independent of the greeting's reply: this sets what isUpdateRequired returns, not what hello
    // delivers.
    if (has("--requiresUpdate"))
        updateRequired = true;
    if (has("--mockPreviousEmail"))
        emailAddress = settings.previousEmail;
}

void QWMockCore::startProgressThread()
{
    // The thread captures this object by pointer, so the object has to stay at its address until
    // the destructor has joined the thread.
    progressThread = std::thread([this] { runProgress(); });
}

void QWMockCore::runProgress()
{
    for (;;)
    {
        // Adds 0.4 per pass unless paused, so 25 passes, or about 25 seconds, bring the figure
        // from 0 to about 10. Pausing stops the growth but not the reports below.
        if (!paused)
            progress.fetch_add(0.4);
        {
            std::unique_lock lock(sleepMutex);
            // Returns true only when a stop was requested, which ends the thread. A timeout gives
            // false and lets the pass continue, and a spurious wake-up goes back to waiting. The
            // mutex is released during the wait.
            if (wake.wait_for(lock, std::chrono::seconds(1), [this] { return stopRequested.load(); }))
                return;
        }
        // Held while the listener runs, so once a replacement has been set, the old listener is no
        // longer called. A listener must therefore not register or clear a callback from inside
        // its own call.
        const std::lock_guard lock(listenerMutex);
        if (!statusListener)
            continue;
        for (const auto& product : products)
        {
            for (const auto& record : product.getLibraries())
            {
                // A copy is changed, so the stored records keep their original status and can be
                // read elsewhere meanwhile.
                auto status = record.status;
                status.downloadPercent = progress;
                // The call comes from the progress thread. A listener that touches components has
                // to pass the update on to the message thread first.
                statusListener(record.library_version_id, status);
            }
        }
    }
}

void QWMockCore::setApiEndpoint(const qwcore::Http::Endpoint&) {}

qwcore::OwnedLibrary QWMockCore::getOwnedLibrary(std::uint64_t) { return {}; }

std::vector<qwcore::OwnedLibrary> QWMockCore::getOwnedLibraries()
{
    // Flattens the products into one list, keeping the order of products and of the records within
    // each.
    std::vector<qwcore::OwnedLibrary> records;
    for (const auto& product : products)
        records.insert(records.end(), product.getLibraries().begin(), product.getLibraries().end());
    return records;
}

std::vector<OwnedProduct> QWMockCore::getOwnedProducts() { return products; }

juce::String QWMockCore::getEmailAddress() { return emailAddress; }

QWMockCore::Path QWMockCore::getDefaultContentPath()
{
    return Path(juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("Veltrane"));
}

std::optional<QWMockCore::Path> QWMockCore::getContentPath() { return contentPath; }

QWMockCore::Path QWMockCore::getSettingsFolder() { return {}; }

void QWMockCore::setContentPath(const Path& path) { contentPath = path; }

QWMockCore::Path QWMockCore::getDefaultPluginPath(qwcore::PluginType type, bool is32Bit)
{
    const auto plugins = temporaryFolder().getChildFile("Plugins");
    const char* format = nullptr;
    // Maps the types 1 to 4 to a folder name. Type 3 with the 32-bit flag gives "Plugins/VST2/32"
    // in the temporary folder. Any other type gives the "Plugins" folder itself, without a bitness
    // folder.
    switch (static_cast<int>(type))
    {
    case 1: format = "AAX"; break;
    case 2: format = "AU"; break;
    case 3: format = "VST2"; break;
    case 4: format = "VST3"; break;
    default: return Path(plugins);
    }
    return Path(plugins.getChildFile(format).getChildFile(is32Bit ? "32" : "64"));
}

// Paths are stored for types 3 and 4 only, in two slots each with 32-bit first: type 4 without the
// flag uses slot 3. The pointer refers to a member and is null for other types.
std::optional<QWMockCore::Path>* QWMockCore::pluginPathSlot(qwcore::PluginType type, bool is32Bit)
{
    switch (static_cast<int>(type))
    {
    case 3: return &pluginPaths[is32Bit ? 0 : 1];
    case 4: return &pluginPaths[is32Bit ? 2 : 3];
    default: return nullptr;
    }
}

void QWMockCore::setPluginPath(qwcore::PluginType type, bool is32Bit, const Path& path)
{
    // A type without a slot is ignored, so setting its path has no effect on later reads.
    if (auto* slot = pluginPathSlot(type, is32Bit))
        *slot = path;
}

std::optional<QWMockCore::Path> QWMockCore::getPluginPath(qwcore::PluginType type, bool is32Bit)
{
    if (auto* slot = pluginPathSlot(type, is32Bit))
        return *slot;
    // For a type without a slot the optional is filled with an empty path. Callers that test only
    // whether a value is present will find one.
    return Path();
}

bool QWMockCore::supports32BitPlugins() { return false; }
bool QWMockCore::isRememberMeEnabled() { return rememberMe; }
void QWMockCore::setRememberMeEnabled(bool enabled) { rememberMe = enabled; }
juce::Rectangle<int> QWMockCore::getWindowBounds() { return { 0, 0, 1024, 768 }; }
void QWMockCore::setWindowBounds(juce::Rectangle<int>) {}
bool QWMockCore::isAdminPanelShown() { return adminPanel; }
void QWMockCore::setAdminPanelShown(bool shown) { adminPanel = shown; }
bool QWMockCore::getSkipUpdates() { return skipUpdates; }
void QWMockCore::setSkipUpdates(bool skip) { skipUpdates = skip; }
void QWMockCore::setAdminData(const juce::String&, const juce::String&) {}
juce::String QWMockCore::getAdminData(const juce::String&) { return {}; }
bool QWMockCore::isHelloDone() { return greeted; }
bool QWMockCore::hasLibraryData() { return libraryData; }
bool QWMockCore::isUpdateRequired() { return updateRequired; }
bool QWMockCore::librariesNeedOptimising(const std::vector<qwcore::OwnedLibrary>&) { return false; }

// Finishes before returning and reports a result with an empty list and 0. The progress callback
// is never called.
void QWMockCore::optimiseLibraries(const std::vector<qwcore::OwnedLibrary>&, std::function<void(int, int)>,
                                   std::function<void(qwcore::Orvane::VeltraneOptimiseResult)> done)
{
    if (done)
        done(qwcore::Orvane::VeltraneOptimiseResult{ {}, 0 });
}

bool QWMockCore::isCloudFrontCdn() { return cloudFront; }
// Index 1 selects this delivery network, and any other index deselects it.
void QWMockCore::setCdn(int index) { cloudFront = index == 1; }
int QWMockCore::getCrashReportConsent() { return crashReportConsent; }
void QWMockCore::setCrashReportConsent(bool consent) { crashReportConsent = consent ? 1 : 0; }

// Makes a new identifier on each call, so two reads differ even without regenerating it.
juce::String QWMockCore::getCrashReportGuid() { return juce::Uuid().toString(); }

void QWMockCore::regenerateCrashReportGuid() {}

// Delivers the reply prepared by the constructor or the options, before the call returns. It does
// not set the greeted flag, so isHelloDone keeps its earlier answer.
void QWMockCore::hello(std::function<void(qwcore::HelloResponse)> callback)
{
    if (callback)
        callback(*cannedHello);
}

std::future<bool> QWMockCore::isAdmin()
{
    // The promise is fulfilled before the future is handed out, so get() returns at once. The
    // shared state survives the local promise.
    std::promise<bool> answer;
    answer.set_value(admin);
    return answer.get_future();
}

// True even while nobody is logged in, and logging out does not change it.
bool QWMockCore::hasLoginToken() { return true; }
bool QWMockCore::isLoggedIn() { return loggedIn; }

qwcore::Tasks::AssessInstallLocationResponse QWMockCore::assessInstallLocation(const qwcore::OwnedLibrary&, const Path&)
{
    return *cannedAssessment;
}

qwcore::Tasks::AssessInstallLocationResponse QWMockCore::assessInstallLocations(const std::vector<std::uint64_t>&,
                                                                                const Path&)
{
    return *cannedAssessment;
}

// Succeeds without checking a token. The flag is set before the callback, so a callback that asks
// isLoggedIn sees true.
void QWMockCore::loginFromToken(std::function<void(qwcore::SimpleResponse)> callback, bool)
{
    loggedIn = true;
    if (callback)
        callback(qwcore::SimpleResponse(true, "Login success"));
}

void QWMockCore::login(const juce::String& email, const juce::String& password,
                       std::function<void(qwcore::SimpleResponse)> callback, bool)
{
    // The credentials are compared only while logged out: in a session that is already open, any
    // pair reports success. A rejected attempt leaves the flag false.
    if (!loggedIn && (email != settings.accountEmail || password != settings.accountPassword))
    {
        if (callback)
            callback(qwcore::SimpleResponse(false, "Incorrect username or password!"));
        return;
    }
    loggedIn = true;
    if (callback)
        callback(qwcore::SimpleResponse(true, "Login success"));
}

void QWMockCore::logout() { loggedIn = false; }

std::shared_ptr<qwcore::HdFolderBuilder> QWMockCore::makeHdFolderBuilder(std::uint64_t mapId, const Path& source,
                                                                         const Path& destination,
                                                                         qwcore::HdFolderBuilder::CopyOrRename mode)
{
    return std::make_shared<qwcore::HdFolderBuilder>(mapId, source, destination, mode);
}

std::shared_ptr<qwcore::PreparePayload> QWMockCore::makePreparePayload(std::uint64_t, const juce::String&, const Path&)
{
    // Returns a null pointer, so a caller has to test the result before using it.
    return {};
}

std::shared_ptr<qwcore::SelfUpdate> QWMockCore::makeSelfUpdate(const qwcore::AppUpdate& update)
{
    // The update object gets a mock core of its own, with its own progress thread and default
    // settings. Changes to this object's flags do not reach it.
    return std::make_shared<qwcore::SelfUpdate>(update, Path(temporaryFolder().getChildFile("test.zip")),
                                                std::make_shared<QWMockCore>());
}

// The ID is ignored: one flag pauses the shared progress figure for all records, and resuming any
// download releases it.
void QWMockCore::pauseDownload(std::uint64_t) { paused = true; }

void QWMockCore::refreshLibraries(std::function<void()> callback)
{
    if (callback)
        callback();
}

void QWMockCore::relocateLibrary(const qwcore::OwnedLibrary&, const Path&) {}
void QWMockCore::repairLibrary(const qwcore::OwnedLibrary&, const Path&, bool) {}
void QWMockCore::resetLibrary(const qwcore::OwnedLibrary&, bool) {}
void QWMockCore::resumeDownload(std::uint64_t) { paused = false; }

void QWMockCore::setInstallLocation(const qwcore::OwnedLibrary&, const Path&,
                                    std::function<void(qwcore::SetInstallLocationResponse)> callback)
{
    // The reply is the same for any library and path, and the content path stays unchanged.
    if (callback)
        callback(*cannedInstallLocationReply);
}

void QWMockCore::setLibraryStatusUpdateCallback(std::uint64_t, StatusCallback callback)
{
    // There is one listener for all libraries, whatever ID is passed, so a later registration
    // replaces the earlier one. An empty callback turns the reports off. The lock makes the call
    // wait until a report pass in progress has ended.
    const std::lock_guard lock(listenerMutex);
    statusListener = std::move(callback);
}

void QWMockCore::startDownload(const qwcore::OwnedLibrary&, qwcore::DownloadType)
{
    // The exchange lets the first download alone reset the figure to 0. A second download started
    // at 12 continues from there for all records.
    if (!downloadStarted.exchange(true))
        progress = 0.0;
}

// The job is discarded and never runs, so work handed over here has no effect with this core.
void QWMockCore::runAsync(std::function<void()>) {}

std::string QWMockCore::getStaticContentUrl() { return settings.staticContentUrl; }

void QWMockCore::install(const VACore::Filesystem::Path&) {}
