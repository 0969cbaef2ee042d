// The secret store and the settings file against a real GNOME Keyring on a private session bus, in a
// temporary home. Skipped, with the reason, only when the bus or the keyring cannot be started here.
#include "qwcore/core/ConfigFile.h"
#include "qwcore/core/tests/support/FixedSecurity.h"
#include "platform/SecretStore.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempFolder.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TempFolder;

namespace
{
using Clock = std::chrono::steady_clock;

bool onPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((fs::path(dir) / program).c_str(), X_OK) == 0)
            return true;
    return false;
}

pid_t spawn(const std::vector<std::string>& args, int stdinFd = -1)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

void stop(pid_t& pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 50 && waitpid(pid, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (waitpid(pid, nullptr, WNOHANG) == 0)
    {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    pid = -1;
}

bool exited(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == pid; }

bool canConnect(const fs::path& socketPath)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// True once a process owns the Secret Service name on the bus.
bool secretServiceOwned(const std::string& busAddress)
{
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        busAddress.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                          | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (connection == nullptr)
    {
        g_clear_error(&error);
        return false;
    }
    bool owned = false;
    GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", "org.freedesktop.secrets"),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    if (reply != nullptr)
    {
        gboolean value = FALSE;
        g_variant_get(reply, "(b)", &value);
        owned = value;
        g_variant_unref(reply);
    }
    g_clear_error(&error);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    return owned;
}

// A session bus and an unlocked GNOME Keyring, private to this test process.
class KeyringSession
{
public:
    KeyringSession()
    {
        if (!onPath("dbus-daemon") || !onPath("gnome-keyring-daemon"))
        {
            failure = "dbus-daemon or gnome-keyring-daemon is not installed (scripts/setup installs them)";
            return;
        }
        const auto run = home.path() / "run";
        fs::create_directories(run);
        fs::permissions(run, fs::perms::owner_all);
        const auto busSocket = run / "bus";
        busAddress = "unix:path=" + busSocket.string();
        env.set("HOME", home.path().string())
            .set("XDG_RUNTIME_DIR", run.string())
            .set("XDG_DATA_HOME", (home / "share").string())
            .set("XDG_CONFIG_HOME", (home / "config").string())
            .set("XDG_CACHE_HOME", (home / "cache").string())
            .set("DBUS_SESSION_BUS_ADDRESS", busAddress)
            .unset("DISPLAY")
            .unset("WAYLAND_DISPLAY")
            .unset("GNOME_KEYRING_CONTROL");

        bus = spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + busAddress});
        if (bus < 0 || !waitFor([&] { return canConnect(busSocket); }, bus))
        {
            failure = "the private session bus (dbus-daemon) did not start";
            return;
        }

        int input[2];
        if (pipe2(input, O_CLOEXEC) != 0)
        {
            failure = "no pipe for the keyring password";
            return;
        }
        keyring = spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, input[0]);
        close(input[0]);
        const std::string password = "keyring-test-password";
        const bool sent = write(input[1], password.data(), password.size()) == static_cast<ssize_t>(password.size());
        close(input[1]);
        if (keyring < 0 || !sent || !waitFor([&] { return secretServiceOwned(busAddress); }, keyring))
            failure = "gnome-keyring-daemon did not provide the Secret Service on the private bus";
    }

    ~KeyringSession()
    {
        stop(keyring);
        stop(bus);
    }

    // Empty when the keyring runs; otherwise why it does not.
    std::string failure;

private:
    template <typename Condition>
    bool waitFor(Condition condition, pid_t process)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline)
        {
            if (condition())
                return true;
            if (exited(process))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    TempFolder home;
    testsupport::ScopedEnvironment env;
    std::string busAddress;
    pid_t bus = -1;
    pid_t keyring = -1;
};

using testsupport::FixedSecurity;
} // namespace

// Runs first, before this process has touched any bus: in a child, libsecret finds no session bus at all.
TEST(NoSecretServiceTest, SecretsStayInMemoryAndOutOfTheFile)
{
    TempFolder tmp;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (tmp / "no-bus").string()).c_str(), 1);
        unsetenv("DISPLAY");
        int result = 0;
        try
        {
            qwcore::LibsecretStore direct;
            direct.read("probe");
            result = 1; // the store must report that it cannot work
        }
        catch (const qwcore::SecretStoreError&)
        {
        }
        auto store = qwcore::makeSystemSecretStore();
        FixedSecurity security(juce::File(juce::String((tmp / "Settings").string())));
        {
            qwcore::AppData data("1.0", security);
            qwcore::LocalFilesystem files;
            qwcore::ConfigFile config(data, files, VACore::Filesystem::Path((tmp / "Settings" / "qw.conf").string()),
                                      *store);
            data.setUIData("remember_me_enabled", "true");
            data.loginToken = "no-service-token";
            data.proxySettings.password = "no-service-pw";
            config.save();
            if (store->read(qwcore::SecretAccounts::loginToken) != std::optional<std::string>("no-service-token"))
                result |= 2;
        }
        const auto text = readFile(tmp / "Settings" / "qw.conf");
        if (text.find("no-service-token") != std::string::npos || text.find("no-service-pw") != std::string::npos)
            result |= 4;
        if (text.find("remember_me_enabled") == std::string::npos)
            result |= 8;
        _exit(result);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no error without a bus, 2: not kept in memory, 4: secret in the file, "
                                         "8: file not written";
}

class KeyringTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { session = new KeyringSession(); }
    static void TearDownTestSuite()
    {
        delete session;
        session = nullptr;
    }
    void SetUp() override
    {
        if (!session->failure.empty())
            GTEST_SKIP() << "Keyring unavailable: " << session->failure;
    }

    static KeyringSession* session;
};
KeyringSession* KeyringTest::session = nullptr;

TEST_F(KeyringTest, LibsecretStoreKeepsOneSecretPerAccountAndService)
{
    qwcore::LibsecretStore store("com.veltraneaudio.test");
    qwcore::LibsecretStore other("com.veltraneaudio.other");
    EXPECT_FALSE(store.read("account").has_value());
    store.write("account", "first-secret");
    store.write("account", "second-secret");
    other.write("account", "other-secret");
    EXPECT_TRUE(store.read("account") == std::optional<std::string>("second-secret"));
    EXPECT_TRUE(other.read("account") == std::optional<std::string>("other-secret"));
    store.remove("account");
    store.remove("account");
    EXPECT_FALSE(store.read("account").has_value());
    EXPECT_TRUE(other.read("account").has_value());
    other.remove("account");
}

TEST_F(KeyringTest, RememberedTokenLivesInTheKeyringNotInTheFile)
{
    TempFolder tmp;
    FixedSecurity security(juce::File(juce::String((tmp / "Settings").string())));
    const auto conf = tmp / "Settings" / "qw.conf";
    auto store = qwcore::makeSystemSecretStore();
    qwcore::LibsecretStore keyring;
    qwcore::LocalFilesystem files;
    {
        qwcore::AppData data("1.0", security);
        qwcore::ConfigFile config(data, files, VACore::Filesystem::Path(conf.string()), *store);
        data.setUIData("remember_me_enabled", "true");
        data.emailAddress = "user@example.com";
        data.loginToken = "keyring-token-1";
        data.proxySettings.password = "keyring-proxy-pw";
        data.setAdminData("s3_secret", "keyring-s3");
        config.save();

        const auto text = readFile(conf);
        for (const char* secret : {"keyring-token-1", "keyring-proxy-pw", "keyring-s3"})
            EXPECT_EQ(text.find(secret), std::string::npos) << "a secret reached the settings file";
        EXPECT_NE(text.find("user@example.com"), std::string::npos);
        EXPECT_TRUE(keyring.read(qwcore::SecretAccounts::loginToken) == std::optional<std::string>("keyring-token-1"));
        EXPECT_TRUE(keyring.read(qwcore::SecretAccounts::proxyPassword)
                    == std::optional<std::string>("keyring-proxy-pw"));
        EXPECT_TRUE(keyring.read(qwcore::SecretAccounts::s3Secret) == std::optional<std::string>("keyring-s3"));
    }
    {
        // The next run reads the secrets back; without remember-me the token and e-mail are dropped.
        qwcore::AppData data("1.0", security);
        qwcore::ConfigFile config(data, files, VACore::Filesystem::Path(conf.string()), *store);
        EXPECT_TRUE(data.loginToken == "keyring-token-1");
        EXPECT_TRUE(data.proxySettings.password == "keyring-proxy-pw");
        EXPECT_TRUE(data.getAdminData("s3_secret") == juce::String("keyring-s3"));
        data.setUIData("remember_me_enabled", "false");
        data.proxySettings.password.clear();
        data.setAdminData("s3_secret", "");
    }
    EXPECT_FALSE(keyring.read(qwcore::SecretAccounts::loginToken).has_value());
    EXPECT_FALSE(keyring.read(qwcore::SecretAccounts::proxyPassword).has_value());
    EXPECT_FALSE(keyring.read(qwcore::SecretAccounts::s3Secret).has_value());
    EXPECT_EQ(readFile(conf).find("user@example.com"), std::string::npos);
    EXPECT_FALSE(static_cast<qwcore::FallbackSecretStore&>(*store).isUsingFallback());
}
