#include "app/context/AppScreenFactory.h"
#include "app/screens/BasicInstaller.h"
#include "app/screens/LocateLibraryViewController.h"
#include "app/screens/MultiRepairViewController.h"
#include "app/screens/MultiInstallerViewController.h"
#include "app/screens/OptimiseViewController.h"
#include "app/screens/RepairViewController.h"
#include "app/screens/SingleInstallerViewController.h"
#include "app/screens/UpdateLibraryViewController.h"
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

    EXPECT_EQ(factory.makeAdminPanel(context), nullptr);
    EXPECT_EQ(factory.makeAdminPanel(context), nullptr);

    const auto lines = log.lines();
    const auto count = [&](const std::string& text) { return std::count(lines.begin(), lines.end(), text); };
    EXPECT_EQ(count("The admin panel screen is not available in this build; nothing is presented"), 1);
}

// Each install operation makes its own screen, also for the delivery-media screen reached with a medium.
TEST(AppScreenFactory, TheInstallOperationsMakeTheirScreens)
{
    ShellTesting::MockContext context;
    AppScreenFactory factory;
    qwcore::OwnedLibrary library;
    const int medium = 2;

    EXPECT_NE(dynamic_cast<BasicInstaller*>(factory.makeBasicInstaller(context, library).get()), nullptr);
    EXPECT_NE(dynamic_cast<MultiInstallerViewController*>(factory.makeMultiInstaller(context, { library }).get()), nullptr);
    EXPECT_NE(dynamic_cast<SingleInstallerViewController*>(factory.makeSingleInstaller(context, library, nullptr).get()),
              nullptr);
    EXPECT_NE(dynamic_cast<SingleInstallerViewController*>(factory.makeSingleInstaller(context, library, &medium).get()),
              nullptr);
    EXPECT_NE(dynamic_cast<UpdateLibraryViewController*>(factory.makeUpdateInstaller(context, library).get()), nullptr);
}

// The locate-and-move, repair and optimise operations make their screens.
TEST(AppScreenFactory, TheLocateRepairAndOptimiseOperationsMakeTheirScreens)
{
    ShellTesting::MockContext context;
    AppScreenFactory factory;
    qwcore::OwnedLibrary library;

    for (const int mode : { 0, 1 })
        EXPECT_NE(dynamic_cast<LocateLibraryViewController*>(factory.makeLocateLibrary(context, library, mode).get()), nullptr);
    EXPECT_NE(dynamic_cast<RepairViewController*>(factory.makeRepair(context, library, 1).get()), nullptr);
    EXPECT_NE(dynamic_cast<MultiRepairViewController*>(factory.makeMultiRepair(context, { library }).get()), nullptr);
    EXPECT_NE(factory.makeOptimise(context, library), nullptr);
}
