// The secret store and the settings file against a real GNOME Keyring on a private session bus, in a
// temporary home. Skipped, with the reason, only when the bus or the keyring cannot be started here.
#include "qwcore/core/ConfigFile.h"
#include "qwcore/core/tests/support/FixedSecurity.h"
#include "qwcore/core/tests/support/KeyringSession.h"
#include "platform/SecretStore.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TempFolder;

namespace
{
using testsupport::FixedSecurity;
using testsupport::KeyringSession;
} // namespace

// Runs first, before this process has touched any bus: in a child, libsecret finds no session bus at all.
TEST(NoSecretServiceTest, SecretsStayInMemoryAndOutOfTheFile)
{
    TempFolder tmp;
    // The child gets its own copy of the environment and of any bus state in the libraries, so the
    // changes below do not reach the parent or the later tests.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        // The address names a socket that does not exist, so connecting to the bus fails.
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (tmp / "no-bus").string()).c_str(), 1);
        unsetenv("DISPLAY");
        // Each failed check sets its own bit, because assertions recorded in the child would not
        // reach the parent's test results. An exit code of 6, for example, means 2 and 4 together.
        int result = 0;
        try
        {
            // Used directly, the libsecret store has to throw when it has no bus. The store made
            // further down must cope with the same situation by keeping secrets in memory.
            qwcore::LibsecretStore direct;
            direct.read("probe");
            result = 1; // the store must report that it cannot work
        }
        catch (const qwcore::SecretStoreError&)
        {}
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
        // Read after the scope above has closed, so the check also covers what ConfigFile writes
        // when it is destroyed, not only the explicit save.
        const auto text = readFile(tmp / "Settings" / "qw.conf");
        if (text.find("no-service-token") != std::string::npos || text.find("no-service-pw") != std::string::npos)
            result |= 4;
        if (text.find("remember_me_enabled") == std::string::npos)
            result |= 8;
        // Leaves without running exit handlers or flushing stdio buffers copied from the parent,
        // and keeps the child from going on into the remaining tests.
        _exit(result);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A child killed by a signal, for instance after an uncaught exception, has no exit code, so
    // this must hold before the code is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no error without a bus, 2: not kept in memory, 4: secret in the file, "
                                         "8: file not written";
}

// Two starts of the core without any session bus: the S3 secret the user put in "qw.conf" is still there,
// and still read, after both.
TEST(NoSecretServiceTest, AnS3SecretInTheFileSurvivesTwoStarts)
{
    TempFolder tmp;
    const auto conf = tmp / "Settings" / "qw.conf";
    // The secret is placed in the file as plain text before the first start, as a user would do by
    // hand.
    testsupport::writeFile(conf, R"({"data": {"admin": {"s3_key": "AKID", "s3_secret": "hand-written-s3"}}})");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (tmp / "no-bus").string()).c_str(), 1);
        unsetenv("DISPLAY");
        int result = 0;
        FixedSecurity security(juce::File(juce::String((tmp / "Settings").string())));
        qwcore::LocalFilesystem files;
        for (int start = 0; start < 2; ++start)
        {
            // A new store for each start means the second cannot find the secret in the first
            // one's memory; it has to come from the file again.
            auto store = qwcore::makeSystemSecretStore();
            qwcore::AppData data("1.0", security);
            qwcore::ConfigFile config(data, files, VACore::Filesystem::Path(conf.string()), *store);
            // Sets bit 1 for the first start and bit 2 for the second, so 3 means both lost it.
            if (data.getAdminData("s3_secret") != std::optional<juce::String>("hand-written-s3"))
                result |= 1 << start;
        } // each start ends with the save of its shutdown
        // With no keyring to take the secret over, the saves must leave it in the file.
        if (readFile(conf).find("hand-written-s3") == std::string::npos)
            result |= 4;
        _exit(result);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: lost at the first start, 2: lost at the second, 4: gone from the file";
}

// Shares one KeyringSession among the tests of this suite: it starts before the first and is
// stopped after the last. What a test stores therefore stays visible to the tests after it unless
// it removes its entries.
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
        // Skipping in SetUp keeps the test body from running, so the tests can take a working
        // keyring for granted.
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
    // Writing to the same account again replaces the secret instead of adding a second entry.
    store.write("account", "second-secret");
    other.write("account", "other-secret");
    EXPECT_TRUE(store.read("account") == std::optional<std::string>("second-secret"));
    EXPECT_TRUE(other.read("account") == std::optional<std::string>("other-secret"));
    store.remove("account");
    // Removing an account that is already gone must not throw.
    store.remove("account");
    EXPECT_FALSE(store.read("account").has_value());
    EXPECT_TRUE(other.read("account").has_value());
    // The keyring outlives this test, so the last entry is cleared here.
    other.remove("account");
}

TEST_F(KeyringTest, RememberedTokenLivesInTheKeyringNotInTheFile)
{
    TempFolder tmp;
    FixedSecurity security(juce::File(juce::String((tmp / "Settings").string())));
    const auto conf = tmp / "Settings" / "qw.conf";
    auto store = qwcore::makeSystemSecretStore();
    // Reads the keyring directly, past the store given to ConfigFile, to prove that the secrets
    // really arrived there.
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
        for (const char* secret : { "keyring-token-1", "keyring-proxy-pw", "keyring-s3" })
            EXPECT_EQ(text.find(secret), std::string::npos) << "a secret reached the settings file";
        // The e-mail address is not a secret and must be in the file, which also shows that the
        // checks above did not pass on an empty file.
        EXPECT_NE(text.find("user@example.com"), std::string::npos);
        EXPECT_TRUE(keyring.read(qwcore::SecretAccounts::loginToken) == std::optional<std::string>("keyring-token-1"));
        EXPECT_TRUE(keyring.read(qwcore::SecretAccounts::proxyPassword)
                    == std::optional<std::string>("keyring-proxy-pw"));
        EXPECT_TRUE(keyring.read(qwcore::SecretAccounts::s3Secret) == std::optional<std::string>("keyring-s3"));
    }
    {
        // The next run reads the secrets back; without remember-me the token and e-mail are dropped.
        qwcore::AppData data("1.0", security);
        // The data object is new, so the values checked below can only come from what ConfigFile
        // loads while it is constructed.
        qwcore::ConfigFile config(data, files, VACore::Filesystem::Path(conf.string()), *store);
        EXPECT_TRUE(data.loginToken == "keyring-token-1");
        EXPECT_TRUE(data.proxySettings.password == "keyring-proxy-pw");
        EXPECT_TRUE(data.getAdminData("s3_secret") == juce::String("keyring-s3"));
        // These changes are not saved explicitly; the save made when config is destroyed at the
        // end of this scope has to remove all three secrets.
        data.setUIData("remember_me_enabled", "false");
        data.proxySettings.password.clear();
        data.setAdminData("s3_secret", "");
    }
    EXPECT_FALSE(keyring.read(qwcore::SecretAccounts::loginToken).has_value());
    EXPECT_FALSE(keyring.read(qwcore::SecretAccounts::proxyPassword).has_value());
    EXPECT_FALSE(keyring.read(qwcore::SecretAccounts::s3Secret).has_value());
    EXPECT_EQ(readFile(conf).find("user@example.com"), std::string::npos);
    // The cast relies on makeSystemSecretStore returning a FallbackSecretStore. The result shows
    // that the keyring was in use and not the memory fallback.
    EXPECT_FALSE(static_cast<qwcore::FallbackSecretStore&>(*store).isUsingFallback());
}
