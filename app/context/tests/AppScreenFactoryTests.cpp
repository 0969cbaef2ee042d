#include "app/context/AppScreenFactory.h"
#include "app/shell/tests/support/TestContext.h"
#include "testsupport/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>

// A screen this build lacks: nothing to present, and one log line per screen however often it is asked for.
TEST(AppScreenFactory, AMissingScreenPresentsNothingAndIsLoggedOnce)
{
    ShellTesting::MockContext context;
    testsupport::LogCapture log("%v");
    AppScreenFactory factory;
    qwcore::OwnedLibrary library;

    EXPECT_EQ(factory.makeRepair(context, library, 0), nullptr);
    EXPECT_EQ(factory.makeRepair(context, library, 1), nullptr);
    EXPECT_EQ(factory.makeMultiRepair(context, {}), nullptr);

    const auto lines = log.lines();
    const auto count = [&](const std::string& text) { return std::count(lines.begin(), lines.end(), text); };
    EXPECT_EQ(count("The repair screen is not available in this build; nothing is presented"), 1);
    EXPECT_EQ(count("The multiple repair screen is not available in this build; nothing is presented"), 1);
}
