#include "qwcore/app/App.h"
#include "qwcore/app/tests/support/CoreHarness.h"
#include "testsupport/SilentListener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace qwcore;

// A core whose two greetings wait in TLS handshakes with a store that takes the connections and never answers:
// destroying it stops both jobs within the second it waits for them, so that no pool thread is killed (a
// killed job thread ends the whole process), and each greeting reports its failure.
TEST(Shutdown, DestroyingTheCoreEndsGreetingsStalledInAHandshake)
{
    testsupport::CoreHarness harness;
    testsupport::SilentListener store;
    auto app = harness.makeApp();
    app->setApiEndpoint(Http::Endpoint("127.0.0.1", std::to_string(store.port()), true));
    testsupport::Delivered<HelloResponse> first, second;
    app->hello(first.callback());
    app->hello(second.callback());
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // both jobs are in their handshakes by now

    const auto started = std::chrono::steady_clock::now();
    app.reset();
    const auto took = std::chrono::steady_clock::now() - started;

    EXPECT_LT(took, std::chrono::milliseconds(1500));
    EXPECT_FALSE(first.get(std::chrono::seconds(5)).success);
    EXPECT_FALSE(second.get(std::chrono::seconds(5)).success);
    EXPECT_TRUE(harness.hooks->seen().empty());
    EXPECT_TRUE(harness.logShows("Core application stopping"));
}
