// The adapter's session against the test store over TLS on loopback, with its login token in a real GNOME
// Keyring on a private session bus. Skipped, with the reason, only when the keyring cannot be started here.
#include "app/context/QuarrowCore.h"
#include "platform/SecretStore.h"
#include "qwcore/api/tests/support/TestStore.h"
#include "qwcore/app/tests/support/CoreHarness.h"
#include "qwcore/core/ConfigFile.h"
#include "qwcore/core/tests/support/KeyringSession.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{
std::string thrownBy(const std::function<void()>& call)
{
    try
    {
        call();
    }
    catch (const std::logic_error& e)
    {
        return e.what();
    }
    return "(nothing thrown)";
}

// What `secret-tool lookup` prints for the application's item of that account; empty when none.
std::string keyringLookup(const std::string& account)
{
    const std::string command = std::string("secret-tool lookup service ") + qwcore::LibsecretStore::defaultServiceName
                                + " account " + account + " 2>/dev/null";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr)
            output += buffer;
        pclose(pipe);
    }
    return output;
}

std::string fileText(const std::filesystem::path& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}
} // namespace

TEST(QuarrowCoreKeyring, RememberedLoginTokenLivesOnlyInTheKeyring)
{
    testsupport::KeyringSession keyring;
    if (!keyring.failure.empty())
        GTEST_SKIP() << "Keyring unavailable: " << keyring.failure;
    if (!testsupport::keyring_detail::onPath("secret-tool"))
        GTEST_SKIP() << "secret-tool is not installed (scripts/setup installs libsecret-tools)";

    testsupport::CoreHarness harness;
    testsupport::TestStore store;
    testsupport::ScopedEnvironment trust("VA_CA_FILE", store.caFile().string());
    {
        // The application's own core: its secrets go to the system's Secret Service.
        QuarrowCore core("3.4.17");
        core.setApiEndpoint(qwcore::Http::Endpoint("localhost", std::to_string(store.port()), true));

        EXPECT_EQ(thrownBy([&] { core.isLoggedIn(); }), "Say hello first");
        EXPECT_FALSE(core.isHelloDone());
        EXPECT_FALSE(core.hasLoginToken());

        core.setRememberMeEnabled(true);
        testsupport::Delivered<qwcore::HelloResponse> greeted;
        core.hello(greeted.callback());
        ASSERT_TRUE(greeted.get().success);
        testsupport::Delivered<qwcore::SimpleResponse> signedIn;
        core.login("demo@example.com", "demo-password", signedIn.callback(), false);
        ASSERT_TRUE(signedIn.get().success);
        EXPECT_TRUE(core.isLoggedIn());
        EXPECT_TRUE(core.hasLoginToken());
        // Whatever the settings file gets, it has now.
        core.setWindowBounds({ 1, 2, 3, 4 });
    }

    const auto token = keyringLookup(qwcore::SecretAccounts::loginToken);
    ASSERT_FALSE(token.empty()) << "secret-tool finds no login token";
    const auto settings = harness.settingsText();
    EXPECT_NE(settings.find("remember_me_enabled"), std::string::npos);
    EXPECT_EQ(settings.find(token), std::string::npos) << "the login token reached qw.conf";
    ASSERT_TRUE(harness.logShows("")); // the log has reached its file
    EXPECT_EQ(fileText(harness.settingsFolder() / "qw.log").find(token), std::string::npos)
        << "the login token reached qw.log";
}
