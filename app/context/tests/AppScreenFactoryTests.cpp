/*
 * Checks that AppScreenFactory answers each make call used here with a screen and, for most of
 * them, that the screen has the expected concrete class. Each test builds its own mock context and
 * factory, and the returned screen lives just for the one check. A dynamic_cast gives null both
 * for a missing screen and for a screen of another class, so a single comparison covers both
 * failures. Where the result is compared with nullptr directly, the class is left open.
 */
#include "app/context/AppScreenFactory.h"
#include "app/admin/AdminViewController.h"
#include "app/admin/HDDBuilderViewController.h"
#include "app/admin/PreparePayloadController.h"
#include "app/screens/BasicInstaller.h"
#include "app/screens/LocateLibraryViewController.h"
#include "app/screens/MultiRepairViewController.h"
#include "app/screens/MultiInstallerViewController.h"
#include "app/screens/OptimiseViewController.h"
#include "app/screens/RepairViewController.h"
#include "app/screens/SingleInstallerViewController.h"
#include "app/screens/UpdateLibraryViewController.h"
#include "app/shell/tests/support/TestContext.h"

#include <gtest/gtest.h>

// The admin panel and the two builders it and the deep links present.
TEST(AppScreenFactory, TheAdminOperationsMakeTheirScreens)
{
    ShellTesting::MockContext context;
    AppScreenFactory factory;

    EXPECT_NE(dynamic_cast<AdminViewController*>(factory.makeAdminPanel(context).get()), nullptr);
    EXPECT_NE(factory.makeHddBuilder(context, std::nullopt), nullptr);
    // The id is larger than 4294967295, the highest 32-bit value, so it has to travel through the
    // optional as 64 bits; the call above covers the empty optional.
    EXPECT_NE(factory.makeHddBuilder(context, std::uint64_t{ 5000000000 }), nullptr);
    EXPECT_NE(dynamic_cast<PreparePayloadController*>(factory.makePreparePayload(context, 42, "1.0.0").get()), nullptr);
}

// Each install operation makes its own screen, also for the delivery-media screen reached with a medium.
TEST(AppScreenFactory, TheInstallOperationsMakeTheirScreens)
{
    ShellTesting::MockContext context;
    AppScreenFactory factory;
    // A default library is enough, because the screens have to be constructible before any of its
    // fields are filled in.
    qwcore::OwnedLibrary library;
    const int medium = 2;

    EXPECT_NE(dynamic_cast<BasicInstaller*>(factory.makeBasicInstaller(context, library).get()), nullptr);
    EXPECT_NE(dynamic_cast<MultiInstallerViewController*>(factory.makeMultiInstaller(context, { library }).get()),
              nullptr);
    EXPECT_NE(
        dynamic_cast<SingleInstallerViewController*>(factory.makeSingleInstaller(context, library, nullptr).get()),
        nullptr);
    // The medium is passed by pointer: null above means none was chosen, and here it points to a
    // local that outlives the call. Both must lead to the same class.
    EXPECT_NE(
        dynamic_cast<SingleInstallerViewController*>(factory.makeSingleInstaller(context, library, &medium).get()),
        nullptr);
    EXPECT_NE(dynamic_cast<UpdateLibraryViewController*>(factory.makeUpdateInstaller(context, library).get()), nullptr);
}

// The locate-and-move, repair and optimise operations make their screens.
TEST(AppScreenFactory, TheLocateRepairAndOptimiseOperationsMakeTheirScreens)
{
    ShellTesting::MockContext context;
    AppScreenFactory factory;
    qwcore::OwnedLibrary library;

    // Both modes share one screen class, so a mode must not select a different one.
    for (const int mode : { 0, 1 })
        EXPECT_NE(dynamic_cast<LocateLibraryViewController*>(factory.makeLocateLibrary(context, library, mode).get()),
                  nullptr);
    EXPECT_NE(dynamic_cast<RepairViewController*>(factory.makeRepair(context, library, 1).get()), nullptr);
    EXPECT_NE(dynamic_cast<MultiRepairViewController*>(factory.makeMultiRepair(context, { library }).get()), nullptr);
    EXPECT_NE(factory.makeOptimise(context, library), nullptr);
}
