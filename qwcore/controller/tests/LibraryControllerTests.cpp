/*
 * Tests the content check on sound and damaged preset files, and the library controller from its
 * first status through download, repair and reset. The fixtures point the settings, data and trash
 * folders into a temporary folder. Most controller tests use HoldingStore, a store in memory that
 * blocks a run in its payload request, so that a busy task can be examined for as long as a test
 * needs. The later fixtures start a local test store and sign a client in, so that whole
 * downloads, resets and refused repairs pass through real requests. Runs happen on the
 * downloader's thread, so their effects are waited for, while refusals are checked right after the
 * call.
 */
#include "qwcore/controller/LibraryController.h"

#include "qwcore/api/tests/support/TestStore.h"
#include "qwcore/controller/ContentCheck.h"
#include "qwcore/tasks/tests/support/RecordingClient.h"
#include "qwcore/tasks/tests/support/SignedInClient.h"
#include "qwcore/tasks/tests/support/Waiting.h"
#include "testsupport/ArchiveTools.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempFolder.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>

namespace
{
using qwcore::DownloadType;
using qwcore::LibraryController;
using qwcore::OwnedLibrary;
using Task = qwcore::Tasks::DownloadAndInstallLibrary;
using testsupport::LogCapture;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A store whose payload request holds the run until the test lets it go (so that a download can be caught
// running or paused), and which notes the download types started and answers the settings request as told.
class HoldingStore : public testsupport::RecordingClient
{
public:
    // The flag is set under the lock and stays set, so a run that asks for its payload after the
    // release passes straight through.
    void release()
    {
        {
            std::lock_guard guard(mutex);
            released = true;
        }
        changed.notify_all();
    }
    // Returns false when no payload request arrives within 30 seconds, so a run that never starts
    // fails the test instead of hanging it.
    bool waitUntilHeld()
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 30s, [this] { return held; });
    }
    // Hands out a copy made under the lock, because the run's thread may be adding a type at the
    // same moment.
    std::vector<DownloadType> startedTypes() const
    {
        std::lock_guard guard(mutex);
        return types;
    }

    qwcore::Api::LibraryPayloadResponse requestLibraryPayload(std::uint64_t) override
    {
        std::unique_lock lock(mutex);
        // Announced before the wait below, which gives up the mutex; waitUntilHeld can then take
        // it and see the run standing here.
        held = true;
        changed.notify_all();
        changed.wait(lock, [this] { return released; });
        // Even a released run gets a refusal from this store, so it ends here without any files to
        // transfer.
        return qwcore::Api::LibraryPayloadResponse(reply(R"({"status": false, "error_message": "held"})"));
    }
    void startLibraryDownload(std::uint64_t, DownloadType type) override
    {
        std::lock_guard guard(mutex);
        types.push_back(type);
    }
    qwcore::Api::OrvaneSettingsResponse getOrvaneSettings(std::uint64_t) override
    {
        return qwcore::Api::OrvaneSettingsResponse(reply(settingsReply));
    }

    // The default is a successful reply that names no content folders; a test changes it before
    // the repair that will read it.
    std::string settingsReply = R"({"status": true, "settings": []})";

private:
    static qwcore::Api::Response reply(const std::string& text)
    {
        return qwcore::Api::Response(qwcore::Http::Outcome::completed(200), text);
    }

    // Guards the flags and the list of types, which the test's thread and the run's thread both
    // use; mutable so that the const reader can lock it.
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool released = false;
    std::vector<DownloadType> types;
};

// A preset saved in the framework's binary ValueTree form, with values of several kinds and a child.
std::string binaryTree(const juce::Identifier& type = "PRESET", const juce::Identifier& childType = "LAYER",
                       const juce::Identifier& property = "gain")
{
    // The three names are parameters so that the cases can place unusual ones in the type, the
    // child and a property separately, with the same values around them.
    juce::ValueTree preset(type);
    preset.setProperty("name", "Warm Pad", nullptr);
    preset.setProperty(property, 0.5, nullptr);
    preset.setProperty("voices", 8, nullptr);
    preset.setProperty("enabled", true, nullptr);
    preset.setProperty("curve", juce::Array<juce::var>{ 1, 2.5, "x" }, nullptr);
    juce::ValueTree child(childType);
    child.setProperty("sample", "C3.wav", nullptr);
    preset.appendChild(child, nullptr);
    juce::MemoryOutputStream out;
    preset.writeToStream(out);
    // Built with an explicit length because the binary form holds zero bytes, at which a plain C
    // string would end.
    return std::string(static_cast<const char*>(out.getData()), out.getDataSize());
}

// The check against trees in the binary form, sound and damaged, and against what only looks like one.
TEST(ContentCheck, TheBinaryValueTreeFormIsReadableWhenWholeAndSound)
{
    const auto tree = binaryTree();
    // Makes sure that cutting off three bytes below leaves a damaged tree and not an empty file.
    ASSERT_GT(tree.size(), 20u);
    // The zero byte is appended by itself to end the type name. What follows is JUCE's compressed
    // integer, a length of 4 and then 0x7fffffff with the lowest byte first: a count of
    // 2,147,483,647 in a file of 12 bytes.
    auto hugeCount = std::string("PRESET") + '\0' + "\x04\xff\xff\xff\x7f";
    struct Case
    {
        const char* name;
        std::string bytes;
        bool readable;
    };
    // The smallest sound tree is a type name with its zero byte, then a zero property count and a
    // zero child count. The case with an empty type name has the same two counts, so the missing
    // name alone makes it unreadable.
    const Case cases[] = {
        { "whole tree", tree, true },
        { "an empty tree", std::string("PRESET") + '\0' + '\0' + '\0', true },
        { "cut short", tree.substr(0, tree.size() - 3), false },
        { "bytes after the tree", tree + "xyz", false },
        { "text without an end", "\x01\x02 not readable", false },
        // Names the framework writes and reads though they are no identifiers.
        { "names beyond identifier characters", binaryTree("com.veltrane.preset", "Layer 1", "Gain (dB)"), true },
        { "names in other scripts", binaryTree(juce::String::fromUTF8("Pr\xc3\xa9r\xc3\xa9glage"), "LAYER", "gain"),
          true },
        { "an empty type name", std::string(1, '\0') + '\0' + '\0', false },
        { "a name that is no UTF-8", std::string("PRE\xff") + '\0' + '\0' + '\0', false },
        { "a count far beyond the file", hugeCount, false },
    };
    testsupport::TempFolder folder;
    for (const auto& c : cases)
    {
        // Adds the case's name to a failure message, as all cases share the one expectation below.
        SCOPED_TRACE(c.name);
        const auto file = folder / "p.zpreset";
        testsupport::writeFile(file, c.bytes);
        EXPECT_EQ(qwcore::isReadableContentFile(juce::File(file.string())), c.readable);
    }
}

// XML content from a library or the user: a self-referencing entity and deep nesting overflowed the parser's
// stack, an external subset of /dev/zero was read until memory ran out, an instruction followed by text kept
// the parser busy for ever. Each is a file that cannot be read, and the check ends.
TEST(ContentCheck, HostileXmlIsUnreadableAndTheCheckEnds)
{
    // Each opening tag gets its closing tag, 700,000 characters in all, so the text is well formed
    // and can be refused for its depth alone.
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    for (int i = 0; i < 100000; ++i)
        deep += "</a>";
    struct Case
    {
        const char* name;
        std::string text;
        bool readable;
    };
    // The last case is the counterpart: a declaration, an escaped ampersand and a nested element
    // are ordinary XML and must stay readable, so refusing everything would not pass.
    const Case cases[] = {
        { "a self-referencing entity", "<!DOCTYPE d [<!ENTITY a \"x&a;\">]><d>&a;</d>", false },
        { "an external subset", "<!DOCTYPE d SYSTEM \"/dev/zero\"><d>&x;</d>", false },
        { "an external entity", "<!DOCTYPE d [<!ENTITY e SYSTEM \"/dev/zero\">]><d>&e;</d>", false },
        { "100,000 nested elements", deep, false },
        { "an instruction before text", "<d><?pi?>x</d>", false },
        { "a plain preset", "<?xml version=\"1.0\"?>\n<preset name=\"Warm &amp; Soft\"><layer/></preset>", true },
    };
    testsupport::TempFolder folder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto file = folder / "p.upreset";
        testsupport::writeFile(file, c.text);
        // Reaching the next case is part of the test, since a check that did not end would keep
        // the loop here.
        EXPECT_EQ(qwcore::isReadableContentFile(juce::File(file.string())), c.readable);
    }
}

// Gives each test its own folders, settings and holding store. The members are destroyed in
// reverse order, so a controller kept in running goes first, while the store, connections and
// settings it refers to still exist.
class ControllerTest : public testing::Test
{
protected:
    testsupport::TempFolder tmp;
    testsupport::ScopedEnvironment environment;
    // Declared ahead of the settings, which are built from it, so that it is destroyed after them.
    std::unique_ptr<qwcore::Orvane::Security> security;
    std::unique_ptr<qwcore::AppData> settings;
    qwcore::Http::ConnectionFactory connections{ qwcore::makeHttp };
    HoldingStore store;

    void SetUp() override
    {
        // The variables are set before the objects below are made, so whatever those look up
        // through them already lies in the temporary folder.
        environment.set("VA_SETTINGS_DIR", (tmp / "settings").string())
            .set("VA_APP_SUPPORT_DIR", (tmp / "support").string())
            .set("XDG_DATA_HOME", (tmp / "data").string())
            .set("VA_HELPER_SOCKET", (tmp / "no-helper.sock").string());
        security = std::make_unique<qwcore::Orvane::Security>();
        settings = std::make_unique<qwcore::AppData>("1.0", *security);
    }
    // A run still held in its payload request would keep the downloader's destructor waiting for
    // its thread. This is called after a failed assertion too, so the wait ends in that case as
    // well.
    void TearDown() override { store.release(); }

    // A record with its install location already chosen. Tests that need it without a location, or
    // with a plugin id, change that themselves.
    OwnedLibrary record(bool installed = false) const
    {
        OwnedLibrary owned;
        owned.download_library_map_id = 102;
        owned.library_version_id = 9102;
        owned.title_without_version_number = "Dust Strings";
        owned.installation_folder = "Dust Strings";
        owned.bytes_to_download = 2'500'000;
        owned.is_installed = installed;
        owned.installLocation = juce::File((tmp / "drive").string());
        return owned;
    }

    std::unique_ptr<LibraryController> controllerFor(const OwnedLibrary& owned, qwcore::Api::ClientInterface& client)
    {
        return std::make_unique<LibraryController>(owned, client, connections, *settings,
                                                   juce::File((tmp / "settings").string()));
    }

    // A download held in its payload request, so the task is running; let go when the test ends.
    LibraryController* runningController()
    {
        running = controllerFor(record(), store);
        running->startDownload(DownloadType::full);
        // From here on the task is known to be busy; without this wait an operation could come
        // before the run had begun and not be refused.
        EXPECT_TRUE(store.waitUntilHeld());
        return running.get();
    }
    std::unique_ptr<LibraryController> running; // goes after TearDown has let its run go
};

// No updateStatus is called here, so the texts must come from what the constructor did.
TEST_F(ControllerTest, ANewControllerReportsItsStatusAtOnce)
{
    const auto fresh = controllerFor(record(false), store);
    // The text counts in decimal megabytes: the record's 2,500,000 bytes read as 2.5 MB.
    EXPECT_EQ(fresh->getStatus().shortText, "Ready for download (2.5 MB)");
    EXPECT_EQ(fresh->getLibraryVersionId(), 9102u);
    EXPECT_EQ(fresh->getLogPrefix(), "map 102: ");

    // For an installed library nothing has been transferred in this session, yet the status must
    // show the full size and 100 percent.
    const auto installed = controllerFor(record(true), store);
    const auto status = installed->getStatus();
    EXPECT_EQ(status.shortText, "Installed");
    EXPECT_EQ(status.downloadPercent, 100.0);
    EXPECT_EQ(status.bytesTotal, 2'500'000u);
    EXPECT_TRUE(status.isInstalled());
}

TEST_F(ControllerTest, InstallLocationIsSetOnlyBeforeTheDownloadOfALibraryNotInstalled)
{
    const auto installed = controllerFor(record(true), store);
    const auto refusedInstalled = installed->setInstallLocation(juce::File((tmp / "other").string()));
    EXPECT_EQ(refusedInstalled.status, 0);
    EXPECT_EQ(refusedInstalled.message, "You can only set install location if the library is not yet installed.");

    const auto idle = controllerFor(record(false), store);
    // An accepted change is stored in the controller's own record at once, with no download
    // started.
    const auto accepted = idle->setInstallLocation(juce::File((tmp / "other").string()));
    EXPECT_EQ(accepted.status, 1);
    EXPECT_EQ(accepted.message, "");
    EXPECT_EQ(idle->getLibrary().installLocation.getFullPathName().toStdString(), (tmp / "other").string());

    auto* const paused = runningController();
    // The run is still held in its payload request, so the pause reaches a task that is busy.
    paused->pauseDownload();
    EXPECT_EQ(paused->getStatus().runState, 0) << "the status is refreshed by the status pass, not by a pause";
    // Refused although the stored run state still reads 0, as the line above has just shown.
    const auto refusedPaused = paused->setInstallLocation(juce::File((tmp / "other").string()));
    EXPECT_EQ(refusedPaused.status, 0);
    EXPECT_EQ(refusedPaused.message, "You can only set install location before starting the download.");
    paused->updateStatus();
    EXPECT_EQ(paused->getStatus().runState, Task::paused);
    // The refused folder must leave no trace: the location is still the one the record came with.
    EXPECT_EQ(paused->getLibrary().installLocation.getFullPathName().toStdString(), (tmp / "drive").string());
}

TEST_F(ControllerTest, ADownloadNeedsALocation)
{
    const auto controller = controllerFor(record(false), store);
    // The record comes with a location, so it is cleared first; an empty file is accepted as a
    // location and only the start objects to it.
    ASSERT_EQ(controller->setInstallLocation(juce::File()).status, 1);
    try
    {
        controller->startDownload(DownloadType::full);
        FAIL() << "a download without a location started";
    }
    catch (const std::logic_error& error)
    {
        EXPECT_STREQ(error.what(), "You must set install location before starting download");
    }
    // The refusal must come before the store hears of a download.
    EXPECT_TRUE(store.startedTypes().empty());
}

TEST_F(ControllerTest, OperationsThatMustWaitForARunningDownloadAreRefused)
{
    auto* const controller = runningController();
    auto installedRecord = record(false);
    // The inner catch checks the text and throws again, so that the outer expectation can check
    // the type; without the second throw it would see no exception.
    EXPECT_THROW(
        {
            try
            {
                controller->repair(VACore::Filesystem::Path((tmp / "drive").string()), false);
            }
            catch (const std::logic_error& error)
            {
                EXPECT_STREQ(error.what(), "You can't repair the library while it's downloading");
                throw;
            }
        },
        std::logic_error);

    // The store's record has the installed flag the task has: it is not taken while the task runs.
    auto fresh = record(false);
    // The changed title serves as a marker: it would show up in the controller's record if the
    // fresh one had been taken.
    fresh.title_without_version_number = "Dust Strings 2";
    controller->updateLibrary(fresh);
    EXPECT_EQ(controller->getLibrary().title_without_version_number, "Dust Strings");
}

TEST_F(ControllerTest, ResetNeedsAnInstalledIdleLibraryAndAResetForTheFullKind)
{
    // This library is refused for not being installed, even though the kind of reset asked for is
    // not the full one.
    const auto notInstalled = controllerFor(record(false), store);
    try
    {
        notInstalled->reset(false);
        FAIL();
    }
    catch (const std::logic_error& error)
    {
        EXPECT_STREQ(error.what(), "You can only reset libraries that are already installed");
    }

    // Installed, so the first condition is met and the missing resets are the reason for the
    // refusal.
    auto noResets = record(true);
    noResets.is_resettable = false;
    const auto controller = controllerFor(noResets, store);
    try
    {
        controller->reset(true);
        FAIL();
    }
    catch (const std::logic_error& error)
    {
        EXPECT_STREQ(error.what(), "You don't have any resets remaining for this library - please contact Veltrane "
                                   "customer support for further resets.");
    }
    // A repair of it ends at the same refusal before anything is started.
    EXPECT_THROW(controller->repair(VACore::Filesystem::Path((tmp / "drive").string()), false), std::logic_error);
    // Covers the reset and the repair together: neither may have asked the store to start a
    // download.
    EXPECT_TRUE(store.startedTypes().empty());
}

TEST_F(ControllerTest, RepairStartsTheRepairKindAtTheRepairFolder)
{
    struct Case
    {
        bool fullRepair;
        DownloadType type;
    };
    // Both kinds are run so that a flag passed on the wrong way round would fail in one of them.
    for (const auto& c : { Case{ true, DownloadType::fullRepair }, Case{ false, DownloadType::repair } })
    {
        HoldingStore holding;
        // Let go in advance: this test is about the start of the run, so its payload request need
        // not be held.
        holding.release();
        auto owned = record(false);
        auto controller = controllerFor(owned, holding);
        // The flag is printed as a number, which gives the folders "repair-1" and "repair-0", so
        // one case cannot pass on the location left by the other.
        const auto folder = tmp / ("repair-" + std::to_string(c.fullRepair));
        controller->repair(VACore::Filesystem::Path(folder.string()), c.fullRepair);
        // The start is reported from the downloader's thread, after repair has returned, so it is
        // waited for.
        ASSERT_TRUE(testsupport::eventually([&] { return !holding.startedTypes().empty(); }));
        EXPECT_EQ(holding.startedTypes().front(), c.type);
        // The repair folder has replaced the "drive" folder that the record came with.
        EXPECT_EQ(controller->getLibrary().installLocation.getFullPathName().toStdString(), folder.string());
        // Destroys the controller through its unique_ptr; it does not reset the library. The
        // downloader's thread is joined here, while the store it calls is still alive.
        controller.reset();
    }
}

TEST_F(ControllerTest, RepairTrashesOnlyFoldersInWhichNoContentFileCanBeRead)
{
    const auto folder = tmp / "drive" / "Dust Strings";
    // Readable in each of the forms a user's presets come in.
    testsupport::writeFile(folder / "Presets" / "Json" / "a.zpreset", R"({"name": "mine"})");
    testsupport::writeFile(folder / "Presets" / "Xml" / "b.upreset", "<?xml version=\"1.0\"?><preset name=\"x\"/>");
    fs::create_directories(folder / "Presets" / "Zip");
    testsupport::makeZip(folder / "Presets" / "Zip" / "c.zmulti", { { "inner.txt", "archived" } });
    testsupport::writeFile(folder / "Presets" / "Tree" / "f.zpreset", binaryTree());
    // One good file is enough for its folder and the folders above it.
    testsupport::writeFile(folder / "Presets" / "Mixed" / "bad.zpreset", "\x01\x02 not readable");
    testsupport::writeFile(folder / "Presets" / "Mixed" / "Deep" / "good.zpreset", "[1, 2]");
    // Both files in this folder are unreadable, JSON that breaks off and bytes in no known form,
    // so nothing in it speaks for keeping it.
    testsupport::writeFile(folder / "Presets" / "Broken" / "d.zpreset", "{\"cut off");
    testsupport::writeFile(folder / "Presets" / "Broken" / "e.zmulti", std::string(64, '\x07'));
    // The samples are not looked at.
    testsupport::writeFile(folder / "Samples" / "s.zbin", "\x01\x02");

    store.release();
    // Both folders are named as content, so the untouched samples below are not explained by a
    // missing key.
    store.settingsReply =
        R"({"status": true, "settings": [{"key": "samples", "path": "Samples"}, {"key": "presets", "path": "Presets"}]})";
    auto owned = record(false);
    // With a plugin id the repair asks the store for the content settings; the repair test above
    // leaves the id unset and gets by without them.
    owned.orvane_plugin_id = 5;
    const auto controller = controllerFor(owned, store);
    // In place before the repair, so that the message about the trashed folder is caught.
    LogCapture log;
    controller->repair(VACore::Filesystem::Path(folder.string()), false);

    // Checked without waiting, because the folders are dealt with inside the repair call and not
    // by the run it starts.
    EXPECT_FALSE(fs::exists(folder / "Presets" / "Broken"));
    EXPECT_TRUE(log.contains("All files in " + (folder / "Presets" / "Broken").string()
                             + " cannot be parsed, moving to trash."));
    // The folder keeps its name and its files in the trash, which lies under the data folder set
    // through XDG_DATA_HOME.
    EXPECT_TRUE(fs::exists(tmp / "data" / "Trash" / "files" / "Broken" / "d.zpreset"));
    // Mixed/bad.zpreset is on the list although it cannot be read: the readable file in the folder
    // Deep below it keeps the whole of Mixed in place.
    for (const auto* kept : { "Json/a.zpreset", "Xml/b.upreset", "Zip/c.zmulti", "Tree/f.zpreset", "Mixed/bad.zpreset",
                              "Mixed/Deep/good.zpreset" })
        EXPECT_TRUE(fs::exists(folder / "Presets" / kept)) << kept;
    EXPECT_TRUE(fs::exists(folder / "Samples" / "s.zbin"));
    std::vector<std::string> keys;
    for (const auto& key : controller->getLibrary().contentKeys)
        keys.push_back(key.toStdString());
    // Compared in any order, since only the set of keys matters.
    EXPECT_THAT(keys, testing::UnorderedElementsAre("samples", "presets"));
}

TEST_F(ControllerTest, RepairWithoutContentKeysMovesNothing)
{
    const auto folder = tmp / "drive" / "Dust Strings";
    // The same kind of file that sends its folder to the trash in the test above, so its survival
    // shows that the check was not carried out.
    testsupport::writeFile(folder / "Presets" / "Broken" / "d.zpreset", "{\"cut off");
    // The store turns the settings request down, so the repair cannot learn which folders hold
    // content and has to end there.
    store.settingsReply = R"({"status": false, "error_message": "later"})";
    auto owned = record(false);
    owned.orvane_plugin_id = 5;
    const auto controller = controllerFor(owned, store);
    try
    {
        controller->repair(VACore::Filesystem::Path(folder.string()), true);
        FAIL();
    }
    catch (const std::logic_error& error)
    {
        EXPECT_STREQ(error.what(), "Unable to repair - Could not obtain content keys - Please try again later");
    }
    EXPECT_TRUE(fs::exists(folder / "Presets" / "Broken" / "d.zpreset"));
    // The held store needs no release for this: no run was started that could be waiting in it.
    EXPECT_TRUE(store.startedTypes().empty());
}

// The local test store with its demo libraries and an account signed in.
class StoreControllerTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        // The base comes first because it sets the folder variables and makes the settings; the
        // lines below add to that environment.
        ControllerTest::SetUp();
        // Set before the client is made, since the client's connections go to the test store,
        // whose certificate this file belongs to. The two VST3 folders point into the temporary
        // folder as well.
        environment.set("VA_CA_FILE", testStore.caFile().string())
            .set("VA_VST3_USER_DIR", (tmp / "home" / ".vst3").string())
            .set("VA_VST3_SYSTEM_DIR", (tmp / "system" / "vst3").string());
        client = std::make_unique<testsupport::SignedInClient>(tmp / "client", testStore.port(), "demo@example.com",
                                                               "demo-password");
    }

    // Asks the store for the record instead of making one up, so its ids and sizes match what the
    // store will serve. An unknown id throws, which ends the test with a clear message instead of
    // an empty record.
    OwnedLibrary owned(std::uint64_t mapId)
    {
        const auto reply = client->client.getLibraries();
        for (auto candidate : reply.getLibraries())
            if (candidate.download_library_map_id == mapId)
                return candidate;
        throw std::runtime_error("the demo account does not own that library");
    }

    // Declared before the client, so the store is still running when the client is destroyed.
    testsupport::TestStore testStore;
    std::unique_ptr<testsupport::SignedInClient> client;
};

TEST_F(StoreControllerTest, ADownloadEndsInstalledAndTheNextStatusIsTheFixedOne)
{
    // Uses the client's own connection factory, not the fixture's, so the file transfers go
    // through the same connections as the requests.
    LibraryController controller(owned(102), client->client, client->connectionFactory, *settings);
    ASSERT_EQ(controller.setInstallLocation(juce::File((tmp / "drive").string())).status, 1);
    controller.startDownload(DownloadType::full);
    // The run's last status refresh comes from the downloader's own thread.
    ASSERT_TRUE(testsupport::eventually([&] { return controller.getLibrary().is_installed; }, 60s));
    // The flag and the text belong to one refresh, so no further updateStatus is needed before
    // this read.
    EXPECT_EQ(controller.getStatus().shortText, "Installed");
    // With the library now marked as installed, this refresh must give the full figures: 100
    // percent, and as many bytes downloaded as the record says there are to download.
    controller.updateStatus();
    EXPECT_EQ(controller.getStatus().installPercent, 100.0);
    EXPECT_EQ(controller.getStatus().bytesDownloaded, controller.getLibrary().getBytesToDownload());
}

TEST_F(StoreControllerTest, AResetWithoutResetsLeftWorksForTheLatestVersionOnly)
{
    auto record = owned(102);
    // Both flags are changed in the local copy alone; the store is not told.
    record.is_installed = true;
    record.is_resettable = false;
    LibraryController controller(record, client->client, client->connectionFactory, *settings);
    // An installed library refuses a new location, so the one in the record stays and can be
    // compared after the reset.
    ASSERT_EQ(controller.setInstallLocation(juce::File((tmp / "elsewhere").string())).status, 0);

    // The full reset is refused for want of resets, while the other kind on the next line goes
    // through with the same record.
    EXPECT_THROW(controller.reset(true), std::logic_error);
    controller.reset(false);
    const auto after = controller.getLibrary();
    // The record the store sends back has taken the place of the local one, and with it the flag
    // set above is gone.
    EXPECT_FALSE(after.is_installed);
    EXPECT_EQ(controller.getStatus().phase, Task::none);
    EXPECT_EQ(after.installLocation, record.installLocation) << "the location chosen here survives the reset";
    const auto requests = testStore.apiRequests();
    ASSERT_FALSE(requests.empty());
    // The reset is the last thing the store was asked for, so nothing was started after it.
    EXPECT_EQ(requests.back().value("method", ""), "resetLibrary");
}
// A store whose settings reply names content folders outside the library: one library's folder climbs out of
// the repair folder, the other's is an absolute path. The folders there hold files no check can read.
class UnsafeSettingsStoreTest : public ControllerTest
{
protected:
    // The paths are worked out before the store is made, because its data names one of them. That
    // is also why the store is held by a pointer here and not as a plain member.
    void SetUp() override
    {
        ControllerTest::SetUp();
        // The place that "../Outside" reaches from the repair folder "drive/Lib" used in the test
        // below.
        outside = tmp / "drive" / "Outside";
        absolute = tmp / "elsewhere";
        testStore = std::make_unique<testsupport::TestStore>(
            [this](const fs::path& data) {
                // Gives the libraries' one file entry, whose source is "content/Lib", something to
                // serve, so the store's data is complete and the settings are what sets these
                // libraries apart.
                testsupport::writeFile(data / "content" / "Lib" / "Samples" / "s.wav", std::string(1000, '\x11'));
                nlohmann::json store = { { "accounts",
                                           { { { "email", "demo@example.com" },
                                               { "password", "demo-password" },
                                               { "person_id", 501 },
                                               { "admin", false },
                                               { "resets_left", 3 },
                                               { "owns", { 301, 302 } } } } },
                                         { "orvane_settings",
                                           { { { "key", "climbing" }, { "path", "../Outside" } },
                                             { { "key", "absolute" }, { "path", absolute.string() } } } },
                                         { "logs_enabled", false } };
                // Both libraries are alike except for their ids, title and settings key, and the
                // key leads each to one of the two paths above. push_back turns the entry, which
                // does not exist at first, into an array.
                for (const auto& [mapId, key] : { std::pair{ 301, "climbing" }, std::pair{ 302, "absolute" } })
                    store["libraries"].push_back({ { "download_library_map_id", mapId },
                                                   { "library_id", mapId },
                                                   { "product_id", mapId },
                                                   { "title_without_version_number", key },
                                                   { "installation_folder", "Lib" },
                                                   { "sampler", 20 },
                                                   { "orvane_settings_key", key },
                                                   { "orvane_plugin_id", 7 },
                                                   { "files",
                                                     { { { "file_id", mapId },
                                                         { "title", "Samples" },
                                                         { "source", "content/Lib" },
                                                         { "archive", true } } } } });
                testsupport::writeFile(data / "store.json", store.dump());
            },
            true);
        // The certificate file belongs to the store just made, so the variable can be set no
        // earlier, and it must be set before the client below connects.
        environment.set("VA_CA_FILE", testStore->caFile().string());
        client = std::make_unique<testsupport::SignedInClient>(tmp / "client", testStore->port(), "demo@example.com",
                                                               "demo-password");
    }

    OwnedLibrary owned(std::uint64_t mapId)
    {
        const auto reply = client->client.getLibraries();
        for (auto candidate : reply.getLibraries())
            if (candidate.download_library_map_id == mapId)
                return candidate;
        throw std::runtime_error("the account does not own that library");
    }

    fs::path outside, absolute;
    std::unique_ptr<testsupport::TestStore> testStore;
    std::unique_ptr<testsupport::SignedInClient> client;
};

TEST_F(UnsafeSettingsStoreTest, AContentFolderOutsideTheLibraryRefusesTheRepairAndTouchesNothing)
{
    const auto folder = tmp / "drive" / "Lib";
    // Unreadable as well, so the check would have a reason to move it if it came this far.
    testsupport::writeFile(folder / "Presets" / "mine.zpreset", "{\"cut off");
    // Neither folder holds a readable file, so a check that went there would find nothing to keep
    // it from the trash.
    for (const auto& place : { outside, absolute })
        testsupport::writeFile(place / "Keep" / "user.zpreset", "\x01\x02 not a preset the check can read");

    for (const std::uint64_t mapId : { 301u, 302u })
    {
        SCOPED_TRACE(mapId);
        auto record = owned(mapId);
        // Without a plugin id the repair might not ask for the settings, and the test would prove
        // nothing.
        ASSERT_GT(record.orvane_plugin_id, 0u);
        LibraryController controller(record, client->client, client->connectionFactory, *settings);
        try
        {
            controller.repair(VACore::Filesystem::Path(folder.string()), false);
            ADD_FAILURE() << "the repair went ahead";
        }
        catch (const std::logic_error& error)
        {
            // Checked by part of the message, as the rest of it may differ between the two
            // libraries.
            EXPECT_THAT(error.what(), testing::HasSubstr("which is not inside the library folder"));
        }
        // The refusal comes before any key is stored, so the record does not list content that was
        // turned down.
        EXPECT_TRUE(controller.getLibrary().contentKeys.isEmpty());
    }
    for (const auto& place : { outside, absolute })
        EXPECT_TRUE(fs::exists(place / "Keep" / "user.zpreset")) << place;
    EXPECT_TRUE(fs::exists(folder / "Presets" / "mine.zpreset"));
    // The trash folder itself must not exist, which rules out moves of files not listed above too.
    EXPECT_FALSE(fs::exists(tmp / "data" / "Trash"));
    std::vector<std::string> methods;
    for (const auto& request : testStore->apiRequests())
        methods.push_back(request.value("method", ""));
    // One settings request for each library shows that both repairs got as far as the reply and
    // were refused for what it said.
    EXPECT_EQ(std::count(methods.begin(), methods.end(), "getOrvaneSettings"), 2);
    EXPECT_THAT(methods, testing::Not(testing::Contains("startLibraryDownload")));
    EXPECT_THAT(methods, testing::Not(testing::Contains("resetLibrary")));
}
} // namespace
