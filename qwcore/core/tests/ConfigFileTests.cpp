#include "qwcore/core/ConfigFile.h"
#include "qwcore/core/tests/support/FixedSecurity.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>

namespace fs = std::filesystem;
using qwcore::AppData;
using qwcore::ConfigFile;
using testsupport::LogCapture;
using testsupport::readFile;
using testsupport::TempFolder;
using testsupport::writeFile;

namespace
{
using testsupport::FixedSecurity;

std::optional<juce::var> at(const juce::var& root, const std::string& dotted)
{
    juce::StringArray parts;
    parts.addTokens(juce::String(dotted), ".", "");
    juce::var node = root;
    for (const auto& part : parts)
    {
        auto* object = node.getDynamicObject();
        if (object == nullptr || !object->hasProperty(part))
            return std::nullopt;
        node = object->getProperty(part);
    }
    return node;
}

const std::regex uuidPattern("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");

// One settings folder in a temporary folder, a settings object over it and an in-memory secret store;
// `open` binds a ConfigFile as the core does, so each open is one run of the application.
class ConfigFileTest : public ::testing::Test
{
protected:
    fs::path settingsFolder() const { return tmp / "Settings"; }
    fs::path confPath() const { return settingsFolder() / "qw.conf"; }

    std::unique_ptr<AppData> newData() { return std::make_unique<AppData>("2.0.1", security); }
    std::unique_ptr<ConfigFile> open(AppData& data)
    {
        return std::make_unique<ConfigFile>(data, filesystem, VACore::Filesystem::Path(confPath().string()), secrets,
                                            [this](const char* name) -> std::optional<std::string> {
                                                auto it = environment.find(name);
                                                if (it == environment.end())
                                                    return std::nullopt;
                                                return it->second;
                                            });
    }
    juce::var fileJson() const { return juce::JSON::parse(juce::String(readFile(confPath()))); }
    bool fileHas(const std::string& key) const { return at(fileJson(), key).has_value(); }
    juce::var fileValue(const std::string& key) const { return at(fileJson(), key).value_or(juce::var()); }
    // Compared without printing: a test's output never shows a secret.
    bool storeHolds(const char* account, const std::string& expected)
    {
        auto v = secrets.read(account);
        return v && *v == expected;
    }
    bool fileMentions(const std::string& text) const { return readFile(confPath()).find(text) != std::string::npos; }

    TempFolder tmp;
    FixedSecurity security{ juce::File(juce::String(settingsFolder().string())) };
    qwcore::LocalFilesystem filesystem;
    qwcore::MemorySecretStore secrets;
    std::map<std::string, std::string> environment;
};
} // namespace

TEST_F(ConfigFileTest, SettingsObjectStartsWithItsDefaults)
{
    auto data = newData();
    EXPECT_EQ(data->logDirectoryModified, -1);
    EXPECT_EQ(data->latestFileModified, -1);
    EXPECT_EQ(data->apiVersion, 11);
    EXPECT_EQ(data->coreVersion, "3.4.17");
    EXPECT_EQ(data->uiVersion, "2.0.1");
    EXPECT_TRUE(std::regex_match(data->instanceGuid, uuidPattern)) << data->instanceGuid;
    EXPECT_TRUE(std::regex_match(data->sessionGuid, uuidPattern)) << data->sessionGuid;
    EXPECT_NE(data->instanceGuid, data->sessionGuid);
    EXPECT_EQ(data->cdn, 2);
    EXPECT_FALSE(data->skipUpdates.has_value());
    EXPECT_FALSE(data->ignoreDriveFormat.has_value());
    EXPECT_EQ(data->crashReportConsent, -1);
    EXPECT_TRUE(data->crashReportGuid.isEmpty());
    EXPECT_EQ(data->logLevel, "info");
    EXPECT_EQ(data->hardwareConcurrency, std::thread::hardware_concurrency());
    EXPECT_FALSE(data->shellFlag);
    EXPECT_EQ(data->operatingSystem, "mac");
    EXPECT_EQ(data->formatVersion, 1);
    EXPECT_EQ(data->getSettingsFilePath().getFullPathName(), juce::String(confPath().string()));
    EXPECT_EQ(data->getLogFilePath().getFullPathName(), juce::String((settingsFolder() / "qw.log").string()));
}

TEST_F(ConfigFileTest, MissingFileIsCreatedAsEmptyObjectOwnerOnly)
{
    auto data = newData();
    auto config = open(*data);
    EXPECT_EQ(readFile(confPath()), "{}");
    struct stat st = {};
    ASSERT_EQ(stat(confPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ConfigFileTest, FirstSaveWritesTheAlwaysKeysWithCrLf)
{
    auto data = newData();
    auto config = open(*data);
    config->save();

    const auto text = readFile(confPath());
    EXPECT_NE(text.find("\r\n"), std::string::npos);
    EXPECT_EQ(std::regex_search(text, std::regex("[^\r]\n")), false) << "a bare line feed";
    struct stat st = {};
    ASSERT_EQ(stat(confPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_EQ(static_cast<int>(fileValue("version")), 1);
    EXPECT_EQ(static_cast<int>(fileValue("config.app.api_version")), 11);
    EXPECT_EQ(fileValue("config.app.core_version").toString(), "3.4.17");
    EXPECT_EQ(fileValue("config.app.ui_version").toString(), "2.0.1");
    EXPECT_EQ(fileValue("config.app.instance_guid").toString(), juce::String(data->instanceGuid));
    EXPECT_EQ(fileValue("config.system.operating_system").toString(), "mac");
    EXPECT_EQ(static_cast<int>(fileValue("config.system.hardware_concurrency")),
              static_cast<int>(data->hardwareConcurrency));
    EXPECT_EQ(static_cast<int>(fileValue("config.system.physical_concurrency")),
              static_cast<int>(data->hardwareConcurrency));
    EXPECT_EQ(fileValue("data.user.cdn").toString(), "cloudfront");
    EXPECT_EQ(static_cast<int>(fileValue("data.user.crash_report_consent")), -1);
    EXPECT_TRUE(std::regex_match(fileValue("data.user.crash_report_guid").toString().toStdString(), uuidPattern));
    EXPECT_EQ(fileValue("data.user.log_level").toString(), "info");
    EXPECT_EQ(static_cast<juce::int64>(fileValue("data.user.logs.log_directory_modified")), -1);
    EXPECT_EQ(static_cast<juce::int64>(fileValue("data.user.logs.latest_file_modified")), -1);
    for (const char* absent :
         { "data.app.session_guid", "data.user.email_address", "data.user.login_token", "data.user.content_path",
           "data.user.skip_updates", "data.user.ignore_drive_format", "data.user.proxy_address", "data.user.proxy_port",
           "data.user.proxy_username", "data.user.downloader", "data.user.plugin_path", "data.ui", "data.admin" })
        EXPECT_FALSE(fileHas(absent)) << absent;
}

TEST_F(ConfigFileTest, SettingsRoundTripThroughTheFile)
{
    // A proxy only comes from the file (or the system); with none there the system's would be searched.
    writeFile(confPath(), R"({"data": {"user": {"proxy_address": "proxy.local", "proxy_port": 8080}}})");
    {
        auto data = newData();
        auto config = open(*data);
        data->cdn = 1;
        data->skipUpdates = true;
        data->ignoreDriveFormat = true;
        data->crashReportConsent = 1;
        data->crashReportGuid = "crash-id";
        data->logLevel = "debug";
        data->logDirectoryModified = 1700000000123;
        data->latestFileModified = 1700000000456;
        data->setContentPath("/data/Veltrane");
        data->setPluginPath(3, false, "/plug/vst64");
        data->setPluginPath(3, true, "/plug/vst32");
        data->setPluginPath(4, false, "/plug/vst3");
        data->setUIData("window_bounds", "1 2 3 4");
        data->setAdminData("use_staging", "true");
        data->proxySettings.username = "bob";
        data->proxySettings.downloader = 3;
        config->save();
        EXPECT_EQ(fileValue("data.user.cdn").toString(), "s3");
        EXPECT_EQ(fileValue("data.user.downloader").toString(), "asio");
    }
    const auto first = readFile(confPath());

    auto data = newData();
    const auto sessionBefore = data->sessionGuid;
    auto config = open(*data);
    EXPECT_EQ(data->cdn, 2) << "every start uses CloudFront";
    EXPECT_EQ(data->skipUpdates, std::optional<bool>(true));
    EXPECT_EQ(data->ignoreDriveFormat, std::optional<bool>(true));
    EXPECT_EQ(data->crashReportConsent, 1);
    EXPECT_EQ(data->crashReportGuid, "crash-id");
    EXPECT_EQ(data->logLevel, "debug");
    EXPECT_EQ(data->logDirectoryModified, 1700000000123);
    EXPECT_EQ(data->latestFileModified, 1700000000456);
    EXPECT_EQ(data->getContentPath(), std::optional<juce::String>("/data/Veltrane"));
    EXPECT_EQ(data->getPluginPath(3, false), std::optional<juce::String>("/plug/vst64"));
    EXPECT_EQ(data->getPluginPath(3, true), std::optional<juce::String>("/plug/vst32"));
    EXPECT_EQ(data->getPluginPath(4, false), std::optional<juce::String>("/plug/vst3"));
    EXPECT_FALSE(data->getPluginPath(4, true).has_value());
    EXPECT_EQ(data->getUIData("window_bounds"), std::optional<juce::String>("1 2 3 4"));
    EXPECT_TRUE(data->useStagingServer());
    EXPECT_EQ(data->proxySettings.address, "proxy.local");
    EXPECT_EQ(data->proxySettings.port, 8080);
    EXPECT_EQ(data->proxySettings.username, "bob");
    EXPECT_EQ(data->proxySettings.downloader, 3);
    EXPECT_EQ(data->sessionGuid, sessionBefore) << "the session id is never read from the file";

    // Nothing changed but the CDN default: the next save gives the same file apart from "s3".
    config->save();
    auto expected = std::regex_replace(first, std::regex("\"s3\""), "\"cloudfront\"");
    EXPECT_EQ(readFile(confPath()), expected);
}

TEST_F(ConfigFileTest, RememberMeDecidesWhetherAccountDataIsKept)
{
    const struct
    {
        std::optional<const char*> rememberMe;
        bool kept;
    } cases[] = { { std::nullopt, false }, { "false", false }, { "TRUE", false }, { "true", true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rememberMe.value_or("(absent)"));
        auto data = newData();
        auto config = open(*data);
        if (c.rememberMe)
            data->setUIData("remember_me_enabled", *c.rememberMe);
        else
            data->eraseUIData("remember_me_enabled");
        data->emailAddress = "user@example.com";
        data->loginToken = "token-abc-123";
        config->save();

        EXPECT_EQ(fileHas("data.user.email_address"), c.kept);
        EXPECT_EQ(fileHas("data.app.session_guid"), c.kept);
        EXPECT_FALSE(fileHas("data.user.login_token"));
        EXPECT_FALSE(fileMentions("token-abc-123"));
        EXPECT_EQ(storeHolds(qwcore::SecretAccounts::loginToken, "token-abc-123"), c.kept);
        if (c.kept)
        {
            EXPECT_EQ(fileValue("data.user.email_address").toString(), "user@example.com");
        }
        EXPECT_EQ(data->emailAddress, "user@example.com") << "the object keeps its values";
        EXPECT_TRUE(data->loginToken == "token-abc-123");

        auto next = newData();
        auto reopened = open(*next);
        EXPECT_EQ(next->emailAddress.isNotEmpty(), c.kept);
        EXPECT_EQ(next->loginToken == "token-abc-123", c.kept);
        reopened.reset();
        config.reset();
        fs::remove(confPath());
    }
}

TEST_F(ConfigFileTest, SecretsGoToTheStoreAndNeverToTheFile)
{
    auto data = newData();
    auto config = open(*data);
    data->proxySettings.password = "proxy-pw-42";
    data->setAdminData("s3_secret", "s3-secret-99");
    data->setAdminData("s3_key", "AKIDEXAMPLE");
    config->save();

    EXPECT_FALSE(fileMentions("proxy-pw-42"));
    EXPECT_FALSE(fileMentions("s3-secret-99"));
    EXPECT_FALSE(fileHas("data.admin.s3_secret"));
    EXPECT_FALSE(fileHas("data.user.proxy_password"));
    EXPECT_EQ(fileValue("data.admin.s3_key").toString(), "AKIDEXAMPLE");
    EXPECT_TRUE(storeHolds(qwcore::SecretAccounts::proxyPassword, "proxy-pw-42"));
    EXPECT_TRUE(storeHolds(qwcore::SecretAccounts::s3Secret, "s3-secret-99"));

    auto next = newData();
    auto reopened = open(*next);
    EXPECT_TRUE(next->proxySettings.password == "proxy-pw-42");
    EXPECT_TRUE(next->getAdminData("s3_secret") == juce::String("s3-secret-99"));

    // Emptied secrets leave the store.
    next->proxySettings.password.clear();
    next->setAdminData("s3_secret", "");
    reopened->save();
    EXPECT_FALSE(secrets.read(qwcore::SecretAccounts::proxyPassword).has_value());
    EXPECT_FALSE(secrets.read(qwcore::SecretAccounts::s3Secret).has_value());
}

TEST_F(ConfigFileTest, SecretsOfAnOlderFileMoveIntoTheStore)
{
    writeFile(confPath(), R"({"data": {"user": {"proxy_address": "p.local", "proxy_password": "old-proxy-pw",
                                                "login_token": "old-token", "email_address": "a@b.c"},
                                       "admin": {"s3_secret": "old-s3"},
                                       "ui": {"remember_me_enabled": "true"}}})");
    auto data = newData();
    auto config = open(*data);
    EXPECT_TRUE(data->proxySettings.password == "old-proxy-pw");
    EXPECT_TRUE(data->loginToken == "old-token");
    EXPECT_TRUE(data->getAdminData("s3_secret") == juce::String("old-s3"));

    config->save();
    for (const char* secret : { "old-proxy-pw", "old-token", "old-s3" })
        EXPECT_FALSE(fileMentions(secret)) << "a secret is still in the file";
    EXPECT_TRUE(storeHolds(qwcore::SecretAccounts::proxyPassword, "old-proxy-pw"));
    EXPECT_TRUE(storeHolds(qwcore::SecretAccounts::loginToken, "old-token"));
    EXPECT_TRUE(storeHolds(qwcore::SecretAccounts::s3Secret, "old-s3"));
    EXPECT_EQ(fileValue("data.user.proxy_address").toString(), "p.local");
}

namespace
{
// A Secret Service that is not there: every call fails as libsecret does without a session bus.
class AbsentSecretService final : public qwcore::SecretStore
{
public:
    std::optional<std::string> read(const std::string&) override { throw qwcore::SecretStoreError("no bus"); }
    void write(const std::string&, const std::string&) override { throw qwcore::SecretStoreError("no bus"); }
    void remove(const std::string&) override { throw qwcore::SecretStoreError("no bus"); }
};

// A Secret Service that answers lookups but refuses to store anything (a locked keyring, say).
class RefusingSecretService final : public qwcore::SecretStore
{
public:
    std::optional<std::string> read(const std::string&) override { return std::nullopt; }
    void write(const std::string&, const std::string&) override { throw qwcore::SecretStoreError("locked"); }
    void remove(const std::string&) override {}
};
} // namespace

TEST_F(ConfigFileTest, WithoutASecretServiceTheFilesSecretsStayInIt)
{
    writeFile(confPath(), R"({"data": {"user": {"proxy_address": "p.local", "proxy_password": "file-proxy-pw"},
                                       "admin": {"s3_key": "AKID", "s3_secret": "file-s3"}}})");
    const auto countWarnings = [](const LogCapture& log) {
        const auto lines = log.lines();
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.rfind("W No Secret Service: ", 0) == 0; });
    };
    // Each start is a new process: a new store that finds no Secret Service.
    for (int start = 1; start <= 2; ++start)
    {
        SCOPED_TRACE(start);
        LogCapture log("%L %v");
        qwcore::FallbackSecretStore store(std::make_unique<AbsentSecretService>());
        auto data = newData();
        {
            ConfigFile config(*data, filesystem, VACore::Filesystem::Path(confPath().string()), store);
            EXPECT_TRUE(data->getAdminData("s3_secret") == juce::String("file-s3"));
            EXPECT_TRUE(data->proxySettings.password == "file-proxy-pw");
            config.save();
            config.save();
        }
        EXPECT_TRUE(fileValue("data.admin.s3_secret").toString() == "file-s3");
        EXPECT_TRUE(fileValue("data.user.proxy_password").toString() == "file-proxy-pw");
        EXPECT_EQ(countWarnings(log), 2) << "one line per secret, once per run:\n" << log.text();
        EXPECT_TRUE(log.hasLine("W No Secret Service: the S3 secret stays in " + confPath().string()
                                + " until one can keep it"));
        EXPECT_FALSE(log.contains("file-s3") || log.contains("file-proxy-pw")) << "a secret reached the log";
        struct stat st = {};
        ASSERT_EQ(stat(confPath().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }

    // A secret entered while there is no Secret Service lives in memory only; the file's old one goes.
    qwcore::FallbackSecretStore store(std::make_unique<AbsentSecretService>());
    auto data = newData();
    {
        ConfigFile config(*data, filesystem, VACore::Filesystem::Path(confPath().string()), store);
        data->setAdminData("s3_secret", "typed-s3");
    }
    EXPECT_FALSE(fileMentions("typed-s3"));
    EXPECT_FALSE(fileMentions("file-s3"));
    EXPECT_TRUE(fileMentions("file-proxy-pw")) << "the untouched secret is still carried over";
    EXPECT_TRUE(store.read(qwcore::SecretAccounts::s3Secret) == std::optional<std::string>("typed-s3"));
}

TEST_F(ConfigFileTest, ASecretLeavesTheFileOnlyOnceTheSecretServiceHasIt)
{
    writeFile(confPath(), R"({"data": {"admin": {"s3_secret": "file-s3"}}})");
    qwcore::FallbackSecretStore store(std::make_unique<RefusingSecretService>());
    {
        auto data = newData();
        ConfigFile config(*data, filesystem, VACore::Filesystem::Path(confPath().string()), store);
        config.save(); // the store fails only now
    }
    EXPECT_TRUE(fileValue("data.admin.s3_secret").toString() == "file-s3");

    // With a working store the next save moves it out of the file.
    auto data = newData();
    auto config = open(*data);
    config->save();
    EXPECT_FALSE(fileMentions("file-s3"));
    EXPECT_TRUE(storeHolds(qwcore::SecretAccounts::s3Secret, "file-s3"));
}

TEST_F(ConfigFileTest, StoreWinsOverAValueLeftInTheFile)
{
    secrets.write(qwcore::SecretAccounts::proxyPassword, "from-store");
    writeFile(confPath(), R"({"data": {"user": {"proxy_address": "p", "proxy_password": "from-file"}}})");
    auto data = newData();
    auto config = open(*data);
    EXPECT_TRUE(data->proxySettings.password == "from-store");
}

TEST_F(ConfigFileTest, FalseFlagsAreReadButNotWrittenBack)
{
    writeFile(confPath(), R"({"data": {"user": {"skip_updates": false, "ignore_drive_format": false}}})");
    auto data = newData();
    auto config = open(*data);
    EXPECT_EQ(data->skipUpdates, std::optional<bool>(false));
    EXPECT_EQ(data->ignoreDriveFormat, std::optional<bool>(false));
    config->save();
    EXPECT_FALSE(fileHas("data.user.skip_updates"));
    EXPECT_FALSE(fileHas("data.user.ignore_drive_format"));
}

TEST_F(ConfigFileTest, UiKeyWithADotIsSavedNestedAndNotReadBack)
{
    auto data = newData();
    auto config = open(*data);
    data->setUIData("a", "flat");
    data->setUIData("a.b", "hidden");
    data->setUIData("x.y", "nested");
    config->save();
    EXPECT_EQ(fileValue("data.ui.a").toString(), "flat");
    EXPECT_FALSE(fileHas("data.ui.a.b")) << "an intermediate text is not replaced";
    EXPECT_EQ(fileValue("data.ui.x.y").toString(), "nested");

    auto next = newData();
    auto reopened = open(*next);
    EXPECT_EQ(next->getUIData("a"), std::optional<juce::String>("flat"));
    EXPECT_FALSE(next->getUIData("x").has_value());
    EXPECT_FALSE(next->getUIData("x.y").has_value());
}

TEST_F(ConfigFileTest, NonObjectRootKeepsTheDefaults)
{
    writeFile(confPath(), "[]");
    LogCapture log("%L %v");
    auto data = newData();
    auto config = open(*data);
    EXPECT_EQ(data->logLevel, "info");
    EXPECT_EQ(data->crashReportConsent, -1);
    EXPECT_TRUE(std::regex_match(data->crashReportGuid.toStdString(), uuidPattern));
    EXPECT_EQ(log.text().find("Failed to parse"), std::string::npos);
}

TEST_F(ConfigFileTest, UnparsableFileIsKeptAsBadCopyAndDefaultsAreUsed)
{
    const std::string damaged = "{\"data\": {\"user\": {\"log_level\": \"error\"\n";
    writeFile(confPath(), damaged);
    LogCapture log("%L %v");
    auto data = newData();
    const auto instance = data->instanceGuid;
    auto config = open(*data);

    EXPECT_EQ(data->logLevel, "info");
    EXPECT_TRUE(data->crashReportGuid.isEmpty()) << "load stops before the crash-report id";
    EXPECT_TRUE(log.hasLine("E Failed to parse " + confPath().string()
                            + " - correct (or delete) it and restart the application"))
        << log.text();
    EXPECT_EQ(readFile(settingsFolder() / "qw.conf.bad"), damaged);
    struct stat st = {};
    ASSERT_EQ(stat((settingsFolder() / "qw.conf.bad").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    config.reset(); // the save at shutdown replaces the damaged file
    EXPECT_TRUE(fileJson().isObject());
    EXPECT_EQ(fileValue("config.app.instance_guid").toString(), juce::String(instance));
    EXPECT_EQ(fileValue("data.user.crash_report_guid").toString(), "");
    EXPECT_EQ(readFile(settingsFolder() / "qw.conf.bad"), damaged);
}

TEST_F(ConfigFileTest, DeeplyNestedFileTakesTheBadPathWithoutCrashing)
{
    // About 50,000 levels in 100 KB: read in a child, whose normal exit shows that nothing crashed.
    const std::string damaged = "{\"data\": " + std::string(50000, '[') + std::string(50000, ']') + "}";
    ASSERT_GE(damaged.size(), 100000u);
    writeFile(confPath(), damaged);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        LogCapture log("%L %v");
        auto data = newData();
        auto config = open(*data);
        const bool defaults = data->logLevel == "info" && data->crashReportGuid.isEmpty();
        const bool logged = log.contains("E Failed to parse " + confPath().string()
                                         + " - correct (or delete) it and restart the application");
        _exit(defaults && logged ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "the reader crashed";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "defaults and the error line expected";
    EXPECT_EQ(readFile(settingsFolder() / "qw.conf.bad"), damaged);
}

TEST_F(ConfigFileTest, AMemberWithAnEmptyNameIsSkippedAloneAndReported)
{
    writeFile(confPath(), R"({"": 1, "data": {"user": {"log_level": "warn", "": {"x": 1}, "crash_report_consent": 1},
                              "ui": {"": "y", "k": "v"}, "admin": {"a": "b", "": "z"}}})");
    LogCapture log("%L %v");
    auto data = newData();
    auto config = open(*data);
    EXPECT_EQ(data->logLevel, "warn");
    EXPECT_EQ(data->crashReportConsent, 1);
    EXPECT_EQ(data->getAllUIData(), (std::map<juce::String, juce::String>{ { "k", "v" } }));
    EXPECT_EQ(data->getAllAdminData(), (std::map<juce::String, juce::String>{ { "a", "b" } }));
    EXPECT_FALSE(fs::exists(settingsFolder() / "qw.conf.bad"));
    EXPECT_TRUE(log.hasLine("I Empty key provided for UI Data - Value: y")) << log.text();
    EXPECT_TRUE(log.hasLine("E Empty key provided for Admin Data - Value: z")) << log.text();
}

// Staff edit the file by hand: a section of the wrong type (an array above all, which the framework also calls
// an object) is ignored as a missing one is, and everything else is still read. Each file is read in a child,
// whose normal exit shows that nothing crashed.
TEST_F(ConfigFileTest, SectionsOfTheWrongTypeAreIgnoredLikeMissingOnes)
{
    struct Case
    {
        const char* what;
        std::string text;
        std::string logLevel;
    };
    const Case cases[] = {
        { "ui an empty array", R"({"data": {"ui": [], "user": {"log_level": "warn"}}})", "warn" },
        { "admin an empty array", R"({"data": {"admin": [], "user": {"log_level": "warn"}}})", "warn" },
        { "admin an array with a value", R"({"data": {"admin": [1], "user": {"log_level": "warn"}}})", "warn" },
        { "ui a text", R"({"data": {"ui": "x", "user": {"log_level": "warn"}}})", "warn" },
        { "user an array", R"({"data": {"user": ["log_level", "warn"]}})", "info" },
        { "logs an array", R"({"data": {"user": {"log_level": "warn", "logs": [5, 6]}}})", "warn" },
        { "logs a number", R"({"data": {"user": {"log_level": "warn", "logs": 5}}})", "warn" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        writeFile(confPath(), c.text);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            auto data = newData();
            auto config = open(*data);
            const bool read = data->logLevel == c.logLevel && data->getAllUIData().empty()
                              && data->getAllAdminData().empty() && data->logDirectoryModified == -1
                              && data->latestFileModified == -1 && data->crashReportGuid.isNotEmpty();
            _exit(read ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "the reader crashed";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the other settings were not read";
        EXPECT_FALSE(fs::exists(settingsFolder() / "qw.conf.bad"));
    }
}

TEST_F(ConfigFileTest, KeysOfOtherVersionsAreDropped)
{
    writeFile(confPath(), R"({"future": {"key": 1}, "data": {"user": {"unknown": "x", "log_level": "warn"}}})");
    auto data = newData();
    auto config = open(*data);
    config->save();
    EXPECT_FALSE(fileHas("future"));
    EXPECT_FALSE(fileHas("data.user.unknown"));
    EXPECT_EQ(fileValue("data.user.log_level").toString(), "warn");
}

TEST_F(ConfigFileTest, OnlyTextEntriesOfTheMapsAreRead)
{
    writeFile(confPath(),
              R"({"data": {"ui": {"k": "v", "n": 5, "o": {}}, "admin": {"b": true, "use_staging": "true"}}})");
    auto data = newData();
    auto config = open(*data);
    EXPECT_EQ(data->getAllUIData(), (std::map<juce::String, juce::String>{ { "k", "v" } }));
    EXPECT_EQ(data->getAllAdminData(), (std::map<juce::String, juce::String>{ { "use_staging", "true" } }));
}

TEST_F(ConfigFileTest, EmptyKeysAreRefused)
{
    auto data = newData();
    data->setUIData("k", "v");
    for (auto call :
         std::vector<std::function<void()>>{ [&] { data->setUIData("", "x"); }, [&] { data->setAdminData("", "x"); },
                                             [&] { data->eraseUIData(""); }, [&] { data->eraseAdminData(""); } })
    {
        try
        {
            call();
            ADD_FAILURE() << "no exception";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), "supplied key was empty");
        }
    }
    EXPECT_EQ(data->getAllUIData(), (std::map<juce::String, juce::String>{ { "k", "v" } }));
    EXPECT_TRUE(data->getAllAdminData().empty());
}

TEST_F(ConfigFileTest, PluginPathsExistOnlyForVstAndVst3)
{
    auto data = newData();
    for (qwcore::PluginType type : { 1, 2, 5 })
    {
        data->setPluginPath(type, false, "/x");
        data->setPluginPath(type, true, "/x");
        EXPECT_FALSE(data->getPluginPath(type, false).has_value()) << type;
        EXPECT_FALSE(data->getPluginPath(type, true).has_value()) << type;
    }
}

TEST_F(ConfigFileTest, SystemProxyIsUsedButNotWritten)
{
    environment["https_proxy"] = "http://user:pw@secure.proxy:3129/";
    environment["http_proxy"] = "http://plain.proxy:3128";
    LogCapture log("%L %v");
    auto data = newData();
    auto config = open(*data);
    EXPECT_EQ(data->proxySettings.address, "secure.proxy");
    EXPECT_EQ(data->proxySettings.port, 3129);
    EXPECT_TRUE(data->proxySettings.username.empty()) << "credentials of the variable are not taken";
    EXPECT_TRUE(data->proxySettings.password.empty());
    EXPECT_FALSE(config->savesProxySettings());
    EXPECT_TRUE(log.hasLine("I Proxy Settings - Using settings from system preferences")) << log.text();
    config->save();
    EXPECT_FALSE(fileHas("data.user.proxy_address"));
    EXPECT_FALSE(fileHas("data.user.proxy_port"));
}

TEST_F(ConfigFileTest, SystemProxySearchOrderAndItsConditions)
{
    const struct
    {
        const char* file;
        std::map<std::string, std::string> variables;
        std::string address;
        int port;
        int downloader;
    } cases[] = {
        // HTTPS before HTTP, lower case before upper case.
        { "{}", { { "HTTPS_PROXY", "h1:1" }, { "https_proxy", "h2:2" }, { "http_proxy", "h3:3" } }, "h2", 2, 0 },
        { "{}", { { "HTTP_PROXY", "h4:4" } }, "h4", 4, 0 },
        // An unreadable HTTPS variable falls through to HTTP.
        { "{}", { { "https_proxy", "http://:99" }, { "http_proxy", "h5:5" } }, "h5", 5, 0 },
        // A user name from the file with a system proxy forces the "juce" transport.
        { R"({"data": {"user": {"proxy_username": "bob"}}})", { { "http_proxy", "h6:6" } }, "h6", 6, 2 },
        // A proxy set in the file, or a transport of 2 or more, keeps the system's proxy out.
        { R"({"data": {"user": {"proxy_address": "mine", "proxy_port": 1}}})",
          { { "http_proxy", "h7:7" } },
          "mine",
          1,
          0 },
        { R"({"data": {"user": {"downloader": "juce"}}})", { { "http_proxy", "h8:8" } }, "", 0, 2 },
        { R"({"data": {"user": {"downloader": "curl"}}})", { { "http_proxy", "h9:9" } }, "h9", 9, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        environment = c.variables;
        writeFile(confPath(), c.file);
        auto data = newData();
        auto config = open(*data);
        EXPECT_EQ(data->proxySettings.address, c.address);
        EXPECT_EQ(data->proxySettings.port, c.port);
        EXPECT_EQ(data->proxySettings.downloader, c.downloader);
    }
}

TEST(ProxyVariableTest, HostAndPortAreTaken)
{
    const struct
    {
        const char* value;
        std::optional<std::string> host;
        std::optional<int> port;
    } cases[] = {
        { "http://proxy.example:3128", "proxy.example", 3128 },
        { "http://user:secret@proxy.example:8080/path", "proxy.example", 8080 },
        { "proxy.example", "proxy.example", std::nullopt },
        { "socks5://[::1]:1080", "::1", 1080 },
        { "http://:3128", std::nullopt, std::nullopt },
        { "proxy:99999", std::nullopt, std::nullopt },
        { "proxy:80a", std::nullopt, std::nullopt },
        { "[::1", std::nullopt, std::nullopt },
    };
    for (const auto& c : cases)
    {
        const auto parsed = qwcore::parseProxyVariable(c.value);
        ASSERT_EQ(parsed.has_value(), c.host.has_value()) << c.value;
        if (parsed)
        {
            EXPECT_EQ(parsed->host, *c.host) << c.value;
            EXPECT_EQ(parsed->port, c.port) << c.value;
        }
    }
}

TEST(CdnNamesTest, ValuesAndNames)
{
    EXPECT_EQ(qwcore::cdnName(1), "s3");
    EXPECT_EQ(qwcore::cdnName(2), "cloudfront");
    EXPECT_EQ(qwcore::cdnName(7), "cloudfront");
    EXPECT_EQ(qwcore::cdnFromName("s3", 9), 1);
    EXPECT_EQ(qwcore::cdnFromName("cloudfront", 9), 2);
    EXPECT_EQ(qwcore::cdnFromName("S3", 9), 9);
}

TEST_F(ConfigFileTest, UnwritableFileThrowsFromSaveButNotFromTheDestructor)
{
    auto data = newData();
    auto config = open(*data);
    fs::remove(confPath());
    fs::create_directories(confPath() / "in-the-way");
    try
    {
        config->save();
        ADD_FAILURE() << "no exception";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ(std::string(e.what()), "Could not write to " + confPath().string() + ": Is a directory");
    }
    EXPECT_NO_THROW(config.reset());
    for (const auto& entry : fs::directory_iterator(settingsFolder()))
        EXPECT_EQ(entry.path().filename(), "qw.conf") << "a temporary file was left behind";
}

TEST_F(ConfigFileTest, ConcurrentWritersLeaveAWholeFile)
{
    auto data = newData();
    auto config = open(*data);
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < 40; ++i)
            {
                data->setUIData("writer" + juce::String(w), juce::String(i));
                config->save();
            }
        });
    std::atomic<bool> done{ false };
    std::thread reader([&] {
        while (!done)
        {
            const auto text = readFile(confPath());
            EXPECT_TRUE(juce::JSON::parse(juce::String(text)).isObject()) << "a half-written file was seen";
        }
    });
    for (auto& t : writers)
        t.join();
    done = true;
    reader.join();

    for (int w = 0; w < 4; ++w)
        EXPECT_EQ(fileValue("data.ui.writer" + std::to_string(w)).toString(), "39");
    for (const auto& entry : fs::directory_iterator(settingsFolder()))
        EXPECT_EQ(entry.path().filename(), "qw.conf") << "a temporary file was left behind";
}

TEST_F(ConfigFileTest, DefaultPluginPathPrefersTheMachineWideFolder)
{
    testsupport::ScopedEnvironment env;
    env.set("VA_VST3_USER_DIR", "/home/u/.vst3")
        .set("VA_VST3_SYSTEM_DIR", "/usr/local/lib/vst3")
        .set("VA_AU_DIR", "/home/u/au");
    auto data = newData();
    LogCapture log("%L %v");
    EXPECT_EQ(data->getDefaultPluginPath(4), juce::File("/usr/local/lib/vst3"));
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{ "I Retrieved the following possible installation paths:", "I */home/u/.vst3",
                                         "I */usr/local/lib/vst3", "I Choosing default plugin path for plugin type",
                                         "I Using location /usr/local/lib/vst3" }));
    EXPECT_EQ(data->getDefaultPluginPath(2, true), juce::File("/home/u/au"));
    EXPECT_THROW(data->getDefaultPluginPath(9), std::out_of_range);
}
