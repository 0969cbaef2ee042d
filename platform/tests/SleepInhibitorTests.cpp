/*
 * Tests SleepInhibitor against a fake logind on a private bus, which PrivateBus puts in place of
 * the system bus through the environment. The fake keeps the read end of a pipe for each lock, so
 * a test can see whether the inhibitor still holds its descriptor. Bus, fake and inhibitor are
 * created in that order and go in reverse.
 */
#include "platform/SleepInhibitor.h"
#include "platform/tests/support/FakeLogind.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sstream>

using testsupport::FakeLogind;
using testsupport::PrivateBus;

TEST(SleepInhibitorTest, HoldsTheLogindLockUntilReleased)
{
    PrivateBus bus;
    FakeLogind logind(bus.getAddress());

    platform::SleepInhibitor inhibitor;
    ASSERT_TRUE(inhibitor.acquire("Veltrane Audio", "busy"));
    EXPECT_TRUE(inhibitor.isHeld());
    EXPECT_TRUE(inhibitor.acquire("Veltrane Audio", "busy")) << "already held: no second lock";

    auto calls = logind.getCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].what, "sleep:idle");
    EXPECT_EQ(calls[0].who, "Veltrane Audio");
    EXPECT_EQ(calls[0].why, "busy");
    EXPECT_EQ(calls[0].mode, "block");
    // Nothing is released yet, so this poll runs its full time; 100 ms instead of the default 2000
    // keeps the test short.
    EXPECT_FALSE(FakeLogind::released(calls[0], std::chrono::milliseconds(100)));

    inhibitor.release();
    EXPECT_FALSE(inhibitor.isHeld());
    EXPECT_TRUE(FakeLogind::released(calls[0]));

    {
        platform::SleepInhibitor scoped;
        ASSERT_TRUE(scoped.acquire("a", "b"));
    }
    // getCalls() returns a copy, so the second lock shows up only in a new one.
    calls = logind.getCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(FakeLogind::released(calls[1])) << "destruction gives the lock back";
}

TEST(SleepInhibitorTest, WithoutLogindWarnsOnceAndHoldsNothing)
{
    std::ostringstream out;
    auto previous = spdlog::default_logger();
    spdlog::set_default_logger(
        std::make_shared<spdlog::logger>("capture", std::make_shared<spdlog::sinks::ostream_sink_mt>(out)));

    {
        PrivateBus bus; // a bus on which nobody owns the logind name
        platform::SleepInhibitor inhibitor;
        EXPECT_FALSE(inhibitor.acquire("Veltrane Audio", "busy"));
        EXPECT_FALSE(inhibitor.isHeld());
    }
    // Set after the PrivateBus is gone, as its destructor would overwrite the variable.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    platform::SleepInhibitor noBus;
    EXPECT_FALSE(noBus.acquire("Veltrane Audio", "busy"));
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");

    // The sink writes to `out` by reference, so the logger is put back before `out` goes.
    spdlog::set_default_logger(previous);
    const auto text = out.str();
    EXPECT_NE(text.find("Idle sleep cannot be prevented"), std::string::npos) << text;
    // Two objects failed for two different reasons, so the warning must be limited across objects.
    // First and last match being equal means one occurrence.
    EXPECT_EQ(text.find("Idle sleep cannot be prevented"), text.rfind("Idle sleep cannot be prevented")) << text;
}
