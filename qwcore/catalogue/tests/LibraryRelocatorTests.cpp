/*
 * Runs the relocator against a mocked store and a real properties file in a temporary folder. The
 * fixture points the settings folder there through the environment, each test writes the file it
 * starts from, and the store's answer is given as JSON text. The tests then compare the saved
 * file, the log lines or the exception's message. The last test goes through a table of moves with
 * real folders on disk, because there the relocator has to find the content.
 */
#include "qwcore/catalogue/LibraryRelocator.h"
#include "qwcore/library/PropertiesMap.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using qwcore::Api::OrvaneSettingsResponse;
using qwcore::Api::Response;
using ::testing::Return;
using ::testing::StrictMock;
using testsupport::LogCapture;
using testsupport::readFile;
using testsupport::ScopedEnvironment;
using testsupport::TempFolder;
using testsupport::writeFile;

namespace
{
// The store as the relocator sees it; only the in-house settings request is answered.
class StoreStub : public qwcore::Api::ClientInterface
{
public:
    // The one request that is mocked. Under StrictMock a call without a matching expectation fails
    // the test, which is how a test can show that the store was not asked.
    MOCK_METHOD(qwcore::Api::OrvaneSettingsResponse, getOrvaneSettings, (std::uint64_t), (override));

    qwcore::Api::AdminGetLibraryResponse adminGetLibrary(std::uint64_t) override
    {
        return unused<qwcore::Api::AdminGetLibraryResponse>();
    }
    qwcore::Api::AdminPartUrlResponse adminGetLibraryFilePartUrl(std::uint64_t) override
    {
        return unused<qwcore::Api::AdminPartUrlResponse>();
    }
    qwcore::Api::AdminStageManifestResponse adminStageManifest(const std::vector<qwcore::ManifestFile>&, std::uint64_t,
                                                               const juce::String&, bool) override
    {
        return unused<qwcore::Api::AdminStageManifestResponse>();
    }
    qwcore::Api::LibraryPayloadResponse requestLibraryPayload(std::uint64_t) override
    {
        return unused<qwcore::Api::LibraryPayloadResponse>();
    }
    void finishLibraryInstall(std::uint64_t, const juce::String&) override { unused<void>(); }
    qwcore::Api::LibraryResponse getLibrary(std::uint64_t) override { return unused<qwcore::Api::LibraryResponse>(); }
    qwcore::Api::PartUrlResponse getLibraryFilePartUrl(std::uint64_t, std::uint64_t, std::int32_t) override
    {
        return unused<qwcore::Api::PartUrlResponse>();
    }
    qwcore::Api::HelloResponse hello() override { return unused<qwcore::Api::HelloResponse>(); }
    qwcore::Api::GetPrivResponse getPrivileges() override { return unused<qwcore::Api::GetPrivResponse>(); }
    qwcore::Api::LoginResponse login(const juce::String&, const juce::String&) override
    {
        return unused<qwcore::Api::LoginResponse>();
    }
    qwcore::Api::LoginResponse loginFromToken(const juce::String&) override
    {
        return unused<qwcore::Api::LoginResponse>();
    }
    void pauseLibraryDownload(std::uint64_t) override { unused<void>(); }
    qwcore::Api::LibrariesResponse getLibraries() override { return unused<qwcore::Api::LibrariesResponse>(); }
    qwcore::Api::LibrariesResponse resetLibrary(std::uint64_t, bool) override
    {
        return unused<qwcore::Api::LibrariesResponse>();
    }
    void resumeLibraryDownload(std::uint64_t) override { unused<void>(); }
    void startLibraryDownload(std::uint64_t, qwcore::DownloadType) override { unused<void>(); }
    void startLibraryInstall(std::uint64_t) override { unused<void>(); }
    void updateLibraryDownloadPercentage(std::uint64_t, std::uint64_t) override { unused<void>(); }
    qwcore::Api::RequestLibraryResponse requestKilnLibrary(std::uint64_t) override
    {
        return unused<qwcore::Api::RequestLibraryResponse>();
    }

private:
    // Fits every return type, void included, since it never returns. It throws std::logic_error,
    // which is not a std::runtime_error, so a stray request cannot pass for one of the relocator's
    // own failures.
    template <typename T>
    T unused()
    {
        throw std::logic_error("the relocator asked the store for something else");
    }
};

// The HTTP status is 200 in each reply, so a refusal by the store is expressed in the body, with
// "status" false and an error message.
OrvaneSettingsResponse reply(const std::string& body)
{
    return OrvaneSettingsResponse(Response(qwcore::Http::Outcome::completed(200), body));
}

// The id 11 is the one that the expectations on getOrvaneSettings name. No install location and no
// files are set, so the relocator knows no old folder unless a test adds them.
qwcore::OwnedLibrary library(const juce::String& settingsKey)
{
    qwcore::OwnedLibrary l;
    l.download_library_map_id = 11;
    l.orvane_settings_key = settingsKey;
    return l;
}

// The order of the members matters: tmp comes first because the paths and the environment values
// are made from it, and the store precedes the relocator that refers to it. Destruction runs the
// other way round, so the folder outlives everything that uses it.
class RelocatorTest : public ::testing::Test
{
protected:
    TempFolder tmp;
    fs::path properties = tmp / "settings" / "Veltrane.properties";
    ScopedEnvironment environment{ "VA_SETTINGS_DIR", (tmp / "settings").string() };
    ScopedEnvironment support{ "VA_APP_SUPPORT_DIR", (tmp / "support").string() };
    StrictMock<StoreStub> store;
    qwcore::LibraryRelocator relocator{ store, "map 11:" };
};
} // namespace

TEST_F(RelocatorTest, RewritesTheRegistrationsWithItsLogLines)
{
    // The starting state holds three sample folders, a registered key with an empty list, and a
    // second library that has to come through untouched.
    writeFile(properties, R"({"glass": {"samples": ["/old/Glass/Samples", "/old/x/Samples", "/old/Other"],
                                        "patches": []},
                              "dust": {"samples": ["/elsewhere/Samples"]}})");
    EXPECT_CALL(store, getOrvaneSettings(11u))
        .WillOnce(Return(reply(R"({"status": true, "settings": [{"key": "patches", "path": "Content/Patches"},
                                                                  {"key": "presets", "path": "Presets"}]})")));
    // The pattern "%v" keeps the bare message, without time or level, so the lines can be compared
    // exactly.
    LogCapture log("%v");
    relocator.relocate(library("glass"), VACore::Filesystem::Path("/new/Glass"));

    // The three old sample folders end as one under the new folder, and the empty "patches" list
    // receives the store's default. The default for "presets" is not added, because the library
    // was registered without that key. The text is compared whole, which also fixes the sorted
    // keys and the CRLF line ends.
    EXPECT_EQ(readFile(properties), "{\r\n"
                                    "    \"dust\": {\r\n"
                                    "        \"samples\": [\r\n"
                                    "            \"/elsewhere/Samples\"\r\n"
                                    "        ]\r\n"
                                    "    },\r\n"
                                    "    \"glass\": {\r\n"
                                    "        \"patches\": [\r\n"
                                    "            \"/new/Glass/Content/Patches\"\r\n"
                                    "        ],\r\n"
                                    "        \"samples\": [\r\n"
                                    "            \"/new/Glass/Samples\"\r\n"
                                    "        ]\r\n"
                                    "    }\r\n"
                                    "}");
    // The line order shows the sequence of steps: the paths are logged after the old settings are
    // removed and before the file is saved.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "map 11: registering settings with key glass in " + properties.string(),
                               "map 11: loading existing settings",
                               "map 11: removing settings for glass",
                               "map 11: adding path glass.patches = /new/Glass/Content/Patches",
                               "map 11: adding path glass.samples = /new/Glass/Samples",
                               "map 11: saving settings",
                               "map 11: saved settings",
                           }));
}

TEST_F(RelocatorTest, AnAbsentKeyGetsTheDefaultsAndTheFolderIsCreated)
{
    EXPECT_CALL(store, getOrvaneSettings(11u))
        .WillOnce(Return(reply(R"({"status": true, "settings": [{"key": "samples", "path": "Samples"},
                                                                  {"key": "presets", "path": "Presets"}]})")));
    // Neither the settings folder nor "/new/Glass" exists here. The first is created by the save;
    // the second is not looked for, because contentMustExist is left at false.
    relocator.relocate(library("glass"), VACore::Filesystem::Path("/new/Glass"));
    auto map = qwcore::PropertiesMap(readFile(properties));
    EXPECT_EQ(map.getPaths("glass", "samples"), (std::vector<std::string>{ "/new/Glass/Samples" }));
    EXPECT_EQ(map.getPaths("glass", "presets"), (std::vector<std::string>{ "/new/Glass/Presets" }));
}

TEST_F(RelocatorTest, LeavesTheFileAloneWithoutAKeyWithoutFoldersOrWhenTheStoreRefuses)
{
    const std::string before = R"({"glass": {"samples": ["/old/Samples"]}})";
    writeFile(properties, before);

    relocator.relocate(library(""), VACore::Filesystem::Path("/new")); // the strict stub takes no request

    // The two answers serve the next two calls in turn: an empty folder list, which ends quietly,
    // and then a refusal, which throws.
    EXPECT_CALL(store, getOrvaneSettings(11u))
        .WillOnce(Return(reply(R"({"status": true, "settings": []})")))
        .WillOnce(Return(reply(R"({"status": false, "error_message": "Library not found"})")));
    relocator.relocate(library("glass"), VACore::Filesystem::Path("/new"));
    // Caught by hand because the message has to be compared as well, which EXPECT_THROW does not
    // do.
    try
    {
        relocator.relocate(library("glass"), VACore::Filesystem::Path("/new"));
        ADD_FAILURE() << "no exception";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "LibraryRelocate: Library not found");
    }
    // The starting text is on one line, unlike the layout of a saved file, so even a save with the
    // same content would show up here.
    EXPECT_EQ(readFile(properties), before);
}

TEST_F(RelocatorTest, AFailedWriteIsAnError)
{
    writeFile(tmp / "blocked", "a file where the settings folder should be");
    // Replaces the fixture's settings folder for this test. Its parent "blocked" is a regular
    // file, so the folder cannot be created and the write has to fail.
    ScopedEnvironment blocked("VA_SETTINGS_DIR", (tmp / "blocked" / "settings").string());
    EXPECT_CALL(store, getOrvaneSettings(11u))
        .WillOnce(Return(reply(R"({"status": true, "settings": [{"key": "samples", "path": "Samples"}]})")));
    EXPECT_THROW(relocator.relocate(library("glass"), VACore::Filesystem::Path("/new")), std::runtime_error);
}

// A library moved by hand whose content is registered two folders deep ("Glass Piano/Samples" inside its folder,
// as the store's files register it), then located at its new folder through the real properties file.
TEST_F(RelocatorTest, LocatingKeepsEachRegistrationsPlaceInsideTheLibrarysFolder)
{
    // The library's own folder. Its samples are registered one "Glass Piano" deeper, at
    // "Library/Glass Piano/Glass Piano/Samples" below the temporary folder.
    const auto old = tmp / "Library" / "Glass Piano";
    const auto moved = tmp / "Moved" / "Glass Piano";
    struct Case
    {
        const char* name;
        bool locationKnown;  // located in the session that installed it, or after a restart
        fs::path contentAt;  // where the samples now are
        fs::path picked;     // the folder chosen
        fs::path registered; // what the file then holds, empty when the relocation is refused
    };
    // The first two rows expect the same result with and without a known location, and the third
    // expects it when the folder above is picked. In the fourth the content lies one level higher
    // than it was registered, and the registration follows it there.
    const Case cases[] = {
        { "same session", true, moved / "Glass Piano" / "Samples", moved, moved / "Glass Piano" / "Samples" },
        { "after a restart", false, moved / "Glass Piano" / "Samples", moved, moved / "Glass Piano" / "Samples" },
        { "its parent picked", true, moved / "Glass Piano" / "Samples", moved.parent_path(),
          moved / "Glass Piano" / "Samples" },
        // The move command takes the innermost folder of the library's name along, without its parent.
        { "inner folder moved", true, moved / "Samples", moved, moved / "Samples" },
        { "nothing there", true, tmp / "Elsewhere" / "Samples", moved, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Both places are emptied for each row, since samples left by an earlier row would let
        // "nothing there" succeed.
        fs::remove_all(tmp / "Moved");
        fs::remove_all(tmp / "Elsewhere");
        fs::create_directories(c.contentAt);
        // The picked folder exists in each row, so in the last one it is only the samples that are
        // missing.
        fs::create_directories(moved);
        // A braced list with a single string becomes a JSON array, so each key holds a list of one
        // path, which is the shape the properties file uses.
        const std::string before = nlohmann::json{
            { "glass", { { "samples", { (old / "Glass Piano" / "Samples").string() } } } },
            { "dust", { { "samples", { "/elsewhere/Samples" } } } }
        }.dump();
        writeFile(properties, before);
        // Set once per row for exactly one call. Google Mock tries the newest matching expectation
        // first, so the used-up ones of earlier rows do not get in the way.
        EXPECT_CALL(store, getOrvaneSettings(11u))
            .WillOnce(Return(reply(R"({"status": true, "settings": [{"key": "samples", "path": "Samples"}]})")));

        auto record = library("glass");
        record.installation_folder = "Glass Piano";
        // The location is the folder above the library's, with the folder name held in
        // installation_folder. Without it the relocator has to derive the old folder from the
        // registration, by cutting "/Glass Piano/Samples" off its end.
        if (c.locationKnown)
            record.installLocation = juce::File(old.parent_path().string());
        qwcore::LibraryFile samples;
        samples.orvane_registration_key = "samples";
        samples.orvane_registration_path = "Glass Piano/Samples";
        record.files.push_back(samples);

        // A row without an expected registration stands for a refusal. The message must come
        // without the "LibraryRelocate: " prefix, and the file must stay identical to the
        // character.
        if (c.registered.empty())
        {
            try
            {
                relocator.relocate(record, VACore::Filesystem::Path(c.picked.string()), true);
                ADD_FAILURE() << "no exception";
            }
            catch (const std::runtime_error& e)
            {
                EXPECT_EQ(std::string(e.what()), "The library's samples folder was not found in " + moved.string()
                                                     + ". Please choose the folder the library was moved to.");
            }
            EXPECT_EQ(readFile(properties), before);
            continue;
        }
        relocator.relocate(record, VACore::Filesystem::Path(c.picked.string()), true);
        // Read back through PropertiesMap, so only the paths matter here and not the layout of the
        // text. The other library's entry is checked too, since the whole file is rewritten.
        auto map = qwcore::PropertiesMap(readFile(properties));
        EXPECT_EQ(map.getPaths("glass", "samples"), (std::vector<std::string>{ c.registered.string() }));
        EXPECT_EQ(map.getPaths("dust", "samples"), (std::vector<std::string>{ "/elsewhere/Samples" }));
    }
}
