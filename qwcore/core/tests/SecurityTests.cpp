/*
 * Checks how folders are chosen from the environment, links and a remembered path, and how
 * problems with the settings folder are reported. The tests point environment variables at
 * temporary folders before they create a Security, then compare the paths it returns. The settings
 * folder comes from the fallback file if that has text, otherwise from the music folder, and
 * following a linked music folder writes the fallback file. The remaining tests cover mapping
 * numbers to plug-in formats and the crash report that is sent when a file blocks the settings
 * path.
 */
#include "qwcore/core/Security.h"
#include "testsupport/ScopedEnvironment.h"
#include "vacore/Sentry/Sentry.h"
#include "testsupport/LoopbackReceiver.h"
#include "testsupport/TempFolder.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using qwcore::Orvane::Security;
using testsupport::readFile;
using testsupport::ScopedEnvironment;
using testsupport::TempFolder;
using testsupport::writeFile;

namespace
{
juce::File file(const fs::path& p) { return juce::File(juce::String(p.string())); }

// The event item of a crash-report envelope: a header line, then per item a header line and its payload.
nlohmann::json eventOf(const std::string& envelope)
{
    // If there is no newline, find returns npos and adding 1 wraps round to 0, which the loop
    // condition treats as nothing to read.
    size_t at = envelope.find('\n') + 1;
    while (at > 0 && at < envelope.size())
    {
        const auto lineEnd = envelope.find('\n', at);
        const auto header = nlohmann::json::parse(envelope.substr(at, lineEnd - at));
        const auto length = header.at("length").get<size_t>();
        if (header.value("type", "") == "event")
            return nlohmann::json::parse(envelope.substr(lineEnd + 1, length));
        // Skips the newline after the item header, the payload and the newline after that. With
        // the header's newline at 40 and a length of 100, the payload fills 41 to 140 and the next
        // header starts at 142.
        at = lineEnd + 1 + length + 1;
    }
    // A null value: looking up a key in it with at() throws, so a caller notices that the event is
    // missing.
    return {};
}

// A home with its music and configuration folders inside a temporary folder.
class SettingsFolderTest : public ::testing::Test
{
protected:
    // The VA_ variables are cleared so that settings from the developer's own shell can't change
    // the folders under test.
    SettingsFolderTest()
    {
        env.set("HOME", tmp.path().string())
            .set("XDG_CONFIG_HOME", (tmp / "config").string())
            .unset("VA_SETTINGS_DIR")
            .unset("VA_MUSIC_DIR")
            .unset("VA_APP_SUPPORT_DIR");
    }
    // The place where a followed link is remembered, below the configuration folder and not below
    // the music folder.
    fs::path fallbackFile() const { return tmp / "config" / "Veltrane Audio" / "SettingsFallback.txt"; }

    TempFolder tmp;
    ScopedEnvironment env;
};
} // namespace

TEST_F(SettingsFolderTest, DefaultFolderIsBelowTheMusicFolderAndWritesNoFallback)
{
    fs::create_directories(tmp / "Music" / "Veltrane Audio");
    EXPECT_EQ(Security().getSettingsFolder(), file(tmp / "Music" / "Veltrane Audio" / "Settings"));
    EXPECT_FALSE(fs::exists(fallbackFile()));
}

TEST_F(SettingsFolderTest, FallbackFileTextIsTheFolderWhateverTheMusicFolderHolds)
{
    // The default folder's parent exists here, so the result shows that the fallback text wins and
    // not that the default was unavailable.
    fs::create_directories(tmp / "Music" / "Veltrane Audio");
    writeFile(fallbackFile(), (tmp / "elsewhere").string());
    EXPECT_EQ(Security().getSettingsFolder(), file(tmp / "elsewhere"));
}

TEST_F(SettingsFolderTest, EmptyFallbackFileCountsAsMissing)
{
    // The music folder isn't created in this test, yet the default path is still returned.
    writeFile(fallbackFile(), "");
    EXPECT_EQ(Security().getSettingsFolder(), file(tmp / "Music" / "Veltrane Audio" / "Settings"));
}

TEST_F(SettingsFolderTest, LinkedMusicFolderIsFollowedAndRemembered)
{
    fs::create_directories(tmp / "volume" / "Music");
    fs::create_directory_symlink(tmp / "volume" / "Music", tmp / "Music");
    // The expected path goes through the link's target and doesn't contain the link, which is why
    // it stays usable after the link is removed.
    const auto expected = (tmp / "volume" / "Music" / "Veltrane Audio" / "Settings").string();

    EXPECT_EQ(Security().getSettingsFolder(), file(expected));
    EXPECT_EQ(readFile(fallbackFile()), expected);

    // Later starts take the remembered path even when the link is gone.
    fs::remove(tmp / "Music");
    EXPECT_EQ(Security().getSettingsFolder(), file(expected));
}

TEST_F(SettingsFolderTest, DanglingLinkLeavesTheDefaultFolder)
{
    fs::create_directory_symlink(tmp / "gone", tmp / "Music");
    EXPECT_EQ(Security().getSettingsFolder(), file(tmp / "Music" / "Veltrane Audio" / "Settings"));
    // A link that leads nowhere must not be remembered, or later starts would be stuck with a
    // useless path.
    EXPECT_FALSE(fs::exists(fallbackFile()));
}

TEST(AliasTest, OnlySymbolicLinksResolveElsewhere)
{
    TempFolder tmp;
    fs::create_directories(tmp / "real");
    fs::create_directory_symlink(tmp / "real", tmp / "link");
    fs::create_directory_symlink(tmp / "nowhere", tmp / "dangling");

    EXPECT_FALSE(qwcore::isAlias(file(tmp / "real")));
    EXPECT_EQ(qwcore::resolveAlias(file(tmp / "real")), file(tmp / "real"));
    EXPECT_TRUE(qwcore::isAlias(file(tmp / "link")));
    // The target is made canonical because the temporary folder may itself lie below a link.
    EXPECT_EQ(qwcore::resolveAlias(file(tmp / "link")), file(fs::canonical(tmp / "real")));
    EXPECT_TRUE(qwcore::isAlias(file(tmp / "dangling")));
    // An empty File is the sign that the link has no target. The link still counts as an alias, so
    // isAlias alone doesn't promise a usable folder.
    EXPECT_EQ(qwcore::resolveAlias(file(tmp / "dangling")), juce::File());
}

TEST(PluginFoldersTest, CandidatesPerFormatUserFolderFirst)
{
    ScopedEnvironment env;
    env.set("VA_VST_USER_DIR", "/u/vst")
        .set("VA_VST_SYSTEM_DIR", "/s/vst")
        .set("VA_VST3_USER_DIR", "/u/vst3")
        .set("VA_VST3_SYSTEM_DIR", "/s/vst3")
        .set("VA_AU_DIR", "/u/au")
        .set("VA_AAX_DIR", "/u/aax");
    // Created after the variables are set, so the test holds whether they are read at construction
    // or at the call.
    Security security;

    const struct
    {
        qwcore::PluginType type;
        // Paths in the expected order, each with its system folder flag. Only formats 3 and 4 have
        // a system folder as well as a user folder.
        std::vector<std::pair<const char*, bool>> folders;
    } cases[] = {
        { 1, { { "/u/aax", false } } },
        { 2, { { "/u/au", false } } },
        { 3, { { "/u/vst", false }, { "/s/vst", true } } },
        { 4, { { "/u/vst3", false }, { "/s/vst3", true } } },
    };
    for (const auto& c : cases)
    {
        const auto folders = security.getPluginFolders(c.type);
        // The loop below indexes both lists, so unequal sizes must end the test first.
        ASSERT_EQ(folders.size(), c.folders.size()) << "type " << c.type;
        for (size_t i = 0; i < folders.size(); ++i)
        {
            EXPECT_EQ(folders[i].folder.getFullPathName(), juce::String(c.folders[i].first)) << "type " << c.type;
            EXPECT_EQ(folders[i].isSystemFolder, c.folders[i].second) << "type " << c.type;
        }
    }
}

TEST(PluginFoldersTest, DefaultsAreTheLinuxPlaces)
{
    TempFolder home;
    ScopedEnvironment env;
    env.set("HOME", home.path().string());
    // An inherited override would hide the built-in default.
    for (const char* v : { "VA_VST_USER_DIR", "VA_VST_SYSTEM_DIR", "VA_VST3_USER_DIR", "VA_VST3_SYSTEM_DIR",
                           "VA_AU_DIR", "VA_AAX_DIR" })
        env.unset(v);
    Security security;
    EXPECT_EQ(security.getPluginFolders(3)[0].folder, file(home / ".vst"));
    EXPECT_EQ(security.getPluginFolders(3)[1].folder, juce::File("/usr/local/lib/vst"));
    EXPECT_EQ(security.getPluginFolders(4)[0].folder, file(home / ".vst3"));
    EXPECT_EQ(security.getPluginFolders(4)[1].folder, juce::File("/usr/local/lib/vst3"));
    EXPECT_EQ(security.getPluginFolders(2)[0].folder, file(home / ".local/share/Veltrane Audio/Plug-Ins/AU"));
    EXPECT_EQ(security.getPluginFolders(1)[0].folder, file(home / ".local/share/Veltrane Audio/Plug-Ins/AAX"));
}

TEST(PluginFoldersTest, UnknownFormatThrowsOutOfRange)
{
    // The values just outside the valid range 1 to 4, and a negative one.
    for (qwcore::PluginType type : { 0, 5, -1 })
    {
        try
        {
            Security().getPluginFolders(type);
            ADD_FAILURE() << "no exception for type " << type;
        }
        catch (const std::out_of_range& e)
        {
            // The text is compared exactly, including its two spaces.
            EXPECT_STREQ(e.what(), "map::at:  key not found");
        }
    }
}

TEST(PluginTypeTest, InstallationTargetsMapToFormats)
{
    // The larger targets aren't a fixed offset from the small ones: 32 and 64 give format 1, but
    // 33 and 65 give 3, and 34 and 66 give 4. Format 2 is reached only by target 2.
    const std::pair<int, int> known[] = { { 1, 1 },  { 32, 1 }, { 64, 1 }, { 2, 2 },  { 3, 3 },
                                          { 33, 3 }, { 65, 3 }, { 4, 4 },  { 34, 4 }, { 66, 4 } };
    for (const auto& [target, type] : known)
    {
        qwcore::LibraryFile f;
        f.installation_target = target;
        EXPECT_EQ(qwcore::getPluginType(f), type) << "target " << target;
    }
    // Neighbours of the known values, so a range check in place of the exact values would be
    // noticed.
    for (int target : { 0, 5, 31, 35, 67 })
    {
        qwcore::LibraryFile f;
        f.installation_target = target;
        try
        {
            qwcore::getPluginType(f);
            ADD_FAILURE() << "no exception for target " << target;
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), "Could not determine plugin type");
        }
    }
}

TEST(CheckSettingsDirectoryTest, MissingParentIsCreatedWithItsParents)
{
    TempFolder tmp;
    std::vector<juce::String> reports;
    qwcore::checkSettingsDirectory(file(tmp / "a" / "b" / "Settings"),
                                   [&](const juce::String& m) { reports.push_back(m); });
    EXPECT_TRUE(fs::is_directory(tmp / "a" / "b"));
    // Only the parent chain is created, and the settings folder itself is left to others.
    EXPECT_FALSE(fs::exists(tmp / "a" / "b" / "Settings"));
    EXPECT_TRUE(reports.empty());
}

TEST(CheckSettingsDirectoryTest, FileInPlaceOfTheParentIsReportedOnce)
{
    TempFolder tmp;
    writeFile(tmp / "Veltrane Audio", "x");
    std::vector<juce::String> reports;
    qwcore::checkSettingsDirectory(file(tmp / "Veltrane Audio" / "Settings"),
                                   [&](const juce::String& m) { reports.push_back(m); });
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "Settings directory exists as file");
    // The file in the way must be neither deleted nor replaced by a folder.
    EXPECT_EQ(readFile(tmp / "Veltrane Audio"), "x");
}

TEST(CheckSettingsDirectoryTest, ByDefaultTheReportIsOneCrashReportMessage)
{
    TempFolder tmp;
    writeFile(tmp / "Veltrane Audio", "x");
    testsupport::LoopbackReceiver receiver;
    auto& sentry = Orvane::Sentry::getInstance();
    Orvane::Sentry::Options options;
    // Without this the report would wait for a consent that nobody gives in a test.
    options.requireUserConsent = false;
    // The port is the one the local receiver listens on, so the report stays on this machine.
    options.dsn = "http://0123456789abcdef0123456789abcdef@127.0.0.1:" + std::to_string(receiver.port()) + "/42";
    options.databasePath = file(tmp / "reports");
    ASSERT_EQ(sentry.initialise(options, false), 0);

    qwcore::checkSettingsDirectory(file(tmp / "Veltrane Audio" / "Settings"));
    // The result is stored, not asserted at once, so that the shared Sentry instance is shut down
    // even when nothing arrived.
    const bool arrived = receiver.waitFor(1);
    sentry.shutdown();
    ASSERT_TRUE(arrived);
    const auto requests = receiver.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto event = eventOf(requests[0].body);
    EXPECT_EQ(event.at("logger"), "default");
    EXPECT_EQ(event.at("level"), "info");
    // Searches the whole event as text, so the test doesn't depend on which field carries the
    // message.
    EXPECT_NE(event.dump().find("Settings directory exists as file"), std::string::npos) << event.dump();
}
