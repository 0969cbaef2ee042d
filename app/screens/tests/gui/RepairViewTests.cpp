/*
 * Drives the single and the multiple repair screens against a mocked core, so what is checked is
 * the screens' own behaviour: which folder they accept, what they ask of the core and how they
 * report the result. A test builds a screen from library records, sets the folder through the
 * selector's property, clicks the action button and runs the message loop until a handler or an
 * alert answers. The fixture gathers completions and cancels through handlers that capture it.
 * Where timing matters, a promise holds the mocked repair open, so the test decides when the call
 * ends.
 */
#include "app/screens/MultiRepairViewController.h"
#include "app/screens/RepairViewController.h"

#include "app/screens/tests/gui/ScreenContext.h"
#include "app/shell/tests/support/ProductRecords.h"
#include "orvane/widgets/SVGButton.h"
#include "orvane/widgets/SVGLabel.h"
#include "qwcore/http/TransferAbort.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>

using testing::_;
using testing::NiceMock;
using testing::Return;

namespace
{
namespace fs = std::filesystem;
using Path = QuarrowInterface::Path;

// Compares the whole path and is case-sensitive, so a path ending in "lib" does not match one
// ending in "Lib".
MATCHER_P(RepairPathIs, text, "") { return arg.getFullPathName() == juce::String(text); }
// The cast lets tests pass plain int literals without comparing signed with unsigned.
MATCHER_P(LibraryIs, versionId, "") { return arg.library_version_id == static_cast<std::uint64_t>(versionId); }

qwcore::OwnedLibrary repairViewLibrary(std::uint64_t versionId, const char* title, const char* folder)
{
    // The record is marked as installed. Its installation_folder is the name that the screens look
    // for under the default content path and compare a choice with.
    auto record = testsupport::makeLibrary({ .versionId = versionId, .installed = true, .title = title });
    record.installation_folder = folder;
    return record;
}

// The texts of a presented alert, and its OKAY.
struct AlertView
{
    // Keeps a plain pointer and owns nothing, so it may be used only while the screen still shows
    // the dialogue.
    explicit AlertView(QWViewControllerBase* dialogue) : dialogue(dialogue) {}
    juce::String text(const char* id) const
    {
        // An id that is not in the view gives an empty text, so the test fails on the comparison
        // and not on a null pointer.
        auto* control = dynamic_cast<Orvane::SVGClass*>(dialogue->getView()->findChildWithID(id));
        return control != nullptr ? control->properties["value"].toString() : juce::String();
    }
    void okay() const { ScreenTesting::click(dialogue->getView()->findChildWithID("ActionButton")); }
    QWViewControllerBase* dialogue;
};

class RepairScreens : public testing::Test
{
protected:
    RepairScreens()
    {
        // Set before a screen is made, because a screen takes its start folder from this path. As
        // a default action and not an expectation, it outlasts the clearing of expectations
        // between the rounds of a loop.
        ON_CALL(*core, getDefaultContentPath()).WillByDefault(Return(Path(content.path().string())));
        context = ScreenTesting::makeContext(core);
    }

    template <typename Widget = Orvane::SVGClass>
    static Widget* control(const QWViewControllerBase& screen, const char* id)
    {
        // Null if the id is missing or the widget has another type. The helpers below use the
        // result unchecked, so they need an id that the screen really has.
        return dynamic_cast<Widget*>(screen.getView()->findChildWithID(id));
    }
    static juce::var property(const QWViewControllerBase& screen, const char* id, const char* name)
    {
        return control(screen, id)->properties[juce::Identifier(name)];
    }
    static juce::String selectorText(const QWViewControllerBase& screen)
    {
        // The text shown on the button belongs to its inner label; the qualified name reads the
        // properties held by the label's SVGClass base.
        return control<Orvane::SVGButton>(screen, "locationSelector")
            ->getLabel()
            ->Orvane::SVGClass::properties["value"]
            .toString();
    }
    static void choose(const QWViewControllerBase& screen, const juce::String& folder)
    {
        // Sets the property directly in place of a native file dialogue, which a test could not
        // operate.
        control(screen, "locationSelector")->setProperty("selectedFilePath", folder);
    }
    static void pressAction(const QWViewControllerBase& screen)
    {
        ScreenTesting::click(control<juce::Component>(screen, "downloadButton"));
    }

    testsupport::TempFolder content;
    std::shared_ptr<NiceMock<MockQuarrowInterface>> core = std::make_shared<NiceMock<MockQuarrowInterface>>();
    std::unique_ptr<ShellTesting::MockContext> context;
    // One entry for each call of the completion handler: the outer size counts the calls, the
    // inner list holds the libraries reported.
    std::vector<std::vector<qwcore::OwnedLibrary>> completions;
    int cancels = 0;
};
} // namespace

TEST_F(RepairScreens, OffersTheLibraryFolderUnderTheDefaultLocationAndFollowsTheChoice)
{
    {
        // Made while "Lib" does not exist yet, and closed at the end of the block. The second
        // screen is built after the folder is there, so the two show both outcomes of the start-up
        // lookup.
        RepairViewController screen(*context, repairViewLibrary(1, "Strings", "Lib"), false);
        EXPECT_EQ(property(screen, "titleLabel", "value").toString(), "Strings");
        EXPECT_EQ(property(screen, "subtitleLabel", "value").toString(),
                  juce::CharPointer_UTF8(
                      "If the plugin has stopped working, select the location of the \xe2\x80\x9cLib\xe2\x80\x9d "
                      "folder below and click REPAIR."));
        EXPECT_EQ(property(screen, "downloadButton", "label").toString(), "REPAIR");
        // Nothing at the default place: no start folder, and the action waits for one.
        EXPECT_EQ(selectorText(screen), "Click here to select location");
        EXPECT_FALSE(control<juce::Component>(screen, "downloadButton")->isEnabled());
    }

    fs::create_directory(content / "Lib");
    RepairViewController screen(*context, repairViewLibrary(1, "Strings", "Lib"), false);
    const juce::String found = (content / "Lib").string();
    EXPECT_EQ(property(screen, "locationSelector", "selectedFilePath").toString(), found);
    EXPECT_EQ(property(screen, "locationSelector", "initialPath").toString(), found);
    EXPECT_EQ(selectorText(screen), "Lib");
    EXPECT_EQ(property(screen, "locationLabel", "value").toString(), "Files will be repaired in: " + found);
    EXPECT_TRUE(control<juce::Component>(screen, "downloadButton")->isEnabled());

    // An empty path takes the choice back: the prompt returns and the action is off, as on a
    // screen that found no folder.
    choose(screen, "");
    EXPECT_EQ(selectorText(screen), "Click here to select location");
    EXPECT_FALSE(control<juce::Component>(screen, "downloadButton")->isEnabled());
}

TEST_F(RepairScreens, RepairsOnlyAFolderNamedExactlyLikeTheLibrarysAndReportsTheCoresRefusal)
{
    const auto lib = repairViewLibrary(7, "Strings", "Lib");
    const juce::String folder = (content / "Lib").string();
    // Neither folder is created in this test, so the name alone decides: "lib" is refused and
    // "Lib" goes to the core, though both are absent from the disk.
    const juce::String wrongCase = (content / "lib").string();

    struct Case
    {
        juce::String chosen;
        bool full;
        bool throws;
    };
    // The first row must end in an alert without a core call. The next two differ only in the flag
    // that has to reach the core unchanged, and the last makes the core refuse.
    for (const auto& c : { Case{ wrongCase, false, false }, Case{ folder, false, false }, Case{ folder, true, false },
                           Case{ folder, false, true } })
    {
        SCOPED_TRACE(c.chosen + (c.full ? " full" : " quick") + (c.throws ? " throwing" : ""));
        // Checks the previous row's expectation and removes it, so that its call count cannot mix
        // with this row's.
        testing::Mock::VerifyAndClearExpectations(core.get());
        completions.clear();
        cancels = 0;
        RepairViewController screen(*context, lib, c.full);
        screen.setCompletionHandler([this](const auto& libraries) { completions.push_back(libraries); });
        screen.setCancelHandler([this] { ++cancels; });
        choose(screen, c.chosen);

        const bool valid = c.chosen == folder;
        // The reference is kept so that the throwing row can add its action to this same
        // expectation. With the count at 0, a call for the wrong folder fails the test.
        auto& call =
            EXPECT_CALL(*core, repairLibrary(LibraryIs(7), RepairPathIs(c.chosen), c.full)).Times(valid ? 1 : 0);
        if (c.throws)
            call.WillOnce(testing::Throw(std::runtime_error("You can't repair the library while it's downloading")));
        pressAction(screen);
        // A valid choice reaches the core off the message thread: its result comes back a moment later.
        if (valid)
        {
            // Waits for either outcome, so an unexpected alert ends the wait at once and the
            // checks below can tell which one came.
            ASSERT_TRUE(
                ScreenTesting::waitFor([&] { return !completions.empty() || screen.getChildDialogue() != nullptr; }));
        }

        if (!valid)
        {
            // No wait is needed here: the name is checked during the press itself, before any work
            // leaves the message thread.
            ASSERT_NE(screen.getChildDialogue(), nullptr);
            AlertView alert(screen.getChildDialogue());
            EXPECT_EQ(alert.text("TitleLabel"), "You have not chosen a valid path to repair this library.");
            alert.okay();
            // Gives a late handler call time to arrive. OKAY on this alert leaves the screen open
            // for another choice, while after a failed repair it also calls the cancel handler.
            Orvane::Testing::runMessageLoopFor(50);
            EXPECT_EQ(cancels, 0);
            EXPECT_TRUE(completions.empty());
        }
        else if (c.throws)
        {
            ASSERT_NE(screen.getChildDialogue(), nullptr);
            AlertView alert(screen.getChildDialogue());
            EXPECT_EQ(alert.text("TitleLabel"), "Repair Failed");
            EXPECT_TRUE(alert.text("SubTitleLabel").contains("You can't repair the library while it's downloading"))
                << alert.text("SubTitleLabel");
            EXPECT_TRUE(completions.empty());
            alert.okay();
            EXPECT_TRUE(ScreenTesting::waitFor([&] { return cancels == 1; }));
        }
        else
        {
            EXPECT_EQ(screen.getChildDialogue(), nullptr);
            ASSERT_EQ(completions.size(), 1u);
            ASSERT_EQ(completions[0].size(), 1u);
            EXPECT_EQ(completions[0][0].library_version_id, 7u);
        }
    }
}

// The single repair's core call (which talks to the store) runs off the message thread: while it runs the
// window goes on, the action button reads PLEASE WAIT, the cancel button and the folder chooser are off and a
// second press does nothing. Closing the screen then stops the call's store requests (its transfer-abort
// scope) and waits for it.
TEST_F(RepairScreens, TheRepairRunsOffTheMessageThreadAndAClosedScreenStopsIt)
{
    // No folder is chosen in this test, so the screen must find this one by itself or the action
    // button would stay off.
    fs::create_directory(content / "Lib");
    const auto messageThread = std::this_thread::get_id();
    for (const bool closeEarly : { false, true })
    {
        SCOPED_TRACE(closeEarly ? "closed during the call" : "the call ends");
        testing::Mock::VerifyAndClearExpectations(core.get());
        completions.clear();
        // These are declared before the screen because the mocked call uses them from another
        // thread. Locals end in reverse order, so the screen, which waits for that call, goes
        // first.
        std::promise<void> release;
        auto released = release.get_future().share();
        std::atomic<int> calls{ 0 };
        std::atomic<bool> stopSeen{ false };
        std::atomic<bool> onMessageThread{ false };
        EXPECT_CALL(*core, repairLibrary(LibraryIs(1), _, false)).WillOnce([&](const auto&, const auto&, bool) {
            onMessageThread = std::this_thread::get_id() == messageThread;
            ++calls;
            // A store request that stalls until it is released or its thread is told to stop.
            while (released.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
                if (qwcore::Http::TransferAbortScope::abortRequested())
                {
                    // Set before the throw, so the flag already holds once the screen's destructor
                    // has finished waiting.
                    stopSeen = true;
                    throw std::runtime_error("stopped");
                }
        });
        auto screen = std::make_unique<RepairViewController>(*context, repairViewLibrary(1, "Strings", "Lib"), false);
        screen->setCompletionHandler([this](const auto& libraries) { completions.push_back(libraries); });
        pressAction(*screen);
        // From here the call is known to be running and cannot end by itself, so the busy state
        // below is stable while it is checked.
        ASSERT_TRUE(ScreenTesting::waitFor([&] { return calls == 1; }));
        EXPECT_FALSE(onMessageThread);
        EXPECT_EQ(property(*screen, "downloadButton", "label").toString(), "PLEASE WAIT");
        EXPECT_FALSE(static_cast<bool>(property(*screen, "cancelButton", "visible")));
        EXPECT_FALSE(control<juce::Component>(*screen, "locationSelector")->isEnabled());
        // The short run of the loop gives a wrongly started second call time to show up in the
        // count.
        pressAction(*screen);
        Orvane::Testing::runMessageLoopFor(50);
        EXPECT_EQ(calls, 1);

        if (closeEarly)
        {
            // The promise is still unset, so only the stop request can end the call. Releasing it
            // first would let the call return normally and prove nothing. As the destructor waits,
            // stopSeen can be read straight afterwards.
            screen.reset();
            EXPECT_TRUE(stopSeen);
            release.set_value();
            Orvane::Testing::runMessageLoopFor(50);
            EXPECT_TRUE(completions.empty());
            continue;
        }
        release.set_value();
        ASSERT_TRUE(ScreenTesting::waitFor([&] { return completions.size() == 1; }));
        EXPECT_FALSE(stopSeen);
        EXPECT_EQ(screen->getChildDialogue(), nullptr);
    }
}

// Three libraries with three different folder names, of which only the first one's exists. The
// multiple repair takes its start folder and its name check from the first library.
class MultiRepair : public RepairScreens
{
protected:
    MultiRepair()
    {
        fs::create_directory(content / "KilnFolder");
        libraries = { repairViewLibrary(1, "Kiln One", "KilnFolder"), repairViewLibrary(2, "Kiln Two", "Other"),
                      repairViewLibrary(3, "Kiln Three", "Third") };
    }
    std::unique_ptr<MultiRepairViewController> open()
    {
        auto screen = std::make_unique<MultiRepairViewController>(*context, libraries);
        screen->setCompletionHandler([this](const auto& list) { completions.push_back(list); });
        screen->setCancelHandler([this] { ++cancels; });
        return screen;
    }
    std::vector<qwcore::OwnedLibrary> libraries;
    // Built from a member of the base class, which is complete by then. It needs only the path, so
    // it may be set before the constructor body creates the folder.
    const juce::String folder = juce::String((content / "KilnFolder").string());
};

TEST_F(MultiRepair, RepairsEveryLibraryInTheFolderLogsOneThatFailsAndReportsTheWholeList)
{
    // With this pattern a captured line is the bare message, so it can be compared as a whole.
    testsupport::LogCapture log("%v");
    auto screen = open();
    EXPECT_EQ(property(*screen, "titleLabel", "value").toString(), "REPAIR ALL KILN");
    EXPECT_EQ(property(*screen, "locationSelector", "selectedFilePath").toString(), folder);

    // The calls must come in list order, 1, 2, 3. All of them get the chosen folder, although the
    // records of the second and third library name others.
    testing::InSequence order;
    EXPECT_CALL(*core, repairLibrary(LibraryIs(1), RepairPathIs(folder), false));
    // Library 3 is still expected after this throw: one failure must not end the run.
    EXPECT_CALL(*core, repairLibrary(LibraryIs(2), RepairPathIs(folder), false))
        .WillOnce(testing::Throw(std::runtime_error("No controller found for that library.")));
    EXPECT_CALL(*core, repairLibrary(LibraryIs(3), RepairPathIs(folder), false));
    pressAction(*screen);
    // Checked with no wait in between, so the screen has to switch to its busy state within the
    // press.
    EXPECT_FALSE(static_cast<bool>(property(*screen, "cancelButton", "visible")));
    EXPECT_EQ(property(*screen, "downloadButton", "label").toString(), "PLEASE WAIT");
    EXPECT_FALSE(control<juce::Component>(*screen, "locationSelector")->isEnabled());

    ASSERT_TRUE(ScreenTesting::waitFor([&] { return completions.size() == 1; }));
    // The failed library is in the list too: completion says that the run is over, not that each
    // repair started.
    ASSERT_EQ(completions[0].size(), 3u);
    EXPECT_EQ(completions[0][1].library_version_id, 2u);
    const auto lines = log.lines();
    // The two counts work together: the exact line appears once, and no other line holds the
    // phrase, so libraries 1 and 3 were not logged as failed.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Product failed to start repair: Kiln Two"), 1)
        << testing::PrintToString(lines);
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(),
                      [](const std::string& line) { return line.find("failed to start repair") != std::string::npos; }),
        1);
}

TEST_F(MultiRepair, RefusesAFolderNotNamedLikeTheFirstLibrarys)
{
    auto screen = open();
    EXPECT_CALL(*core, repairLibrary(_, _, _)).Times(0);
    // Differs from the first library's folder only in the case of its letters.
    choose(*screen, juce::String((content / "kilnfolder").string()));
    pressAction(*screen);
    ASSERT_NE(screen->getChildDialogue(), nullptr);
    EXPECT_EQ(AlertView(screen->getChildDialogue()).text("TitleLabel"),
              "You have not chosen a valid path to repair this library.");
    // The cancel button is still there, so the refused press did not put the screen into its busy
    // state.
    EXPECT_TRUE(static_cast<bool>(property(*screen, "cancelButton", "visible")));
}

TEST_F(MultiRepair, ASecondPressDuringTheRunChangesNothing)
{
    auto screen = open();
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<int> calls{ 0 };
    // Only library 1 is held back, which keeps the run open for the extra presses; 2 and 3 then
    // pass at once.
    EXPECT_CALL(*core, repairLibrary(_, _, false)).Times(3).WillRepeatedly([&](const auto& lib, const auto&, bool) {
        ++calls;
        if (lib.library_version_id == 1)
            released.wait();
    });
    pressAction(*screen);
    ASSERT_TRUE(ScreenTesting::waitFor([&] { return calls == 1; }));
    pressAction(*screen);
    // Calls the handler directly, so the screen itself must ignore the press even when the
    // button's state does not block it.
    screen->didPressActionButton();
    release.set_value();
    ASSERT_TRUE(ScreenTesting::waitFor([&] { return completions.size() == 1; }));
    Orvane::Testing::runMessageLoopFor(50);
    // One run makes three calls. A second run, started at once or queued until the first was over,
    // would raise this count and add a completion.
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(completions.size(), 1u);
}

TEST_F(MultiRepair, ClosingTheScreenMidRunEndsAfterTheCurrentLibraryWithoutCompletion)
{
    auto screen = open();
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<int> calls{ 0 };
    EXPECT_CALL(*core, repairLibrary(LibraryIs(1), _, false)).WillOnce([&](const auto&, const auto&, bool) {
        ++calls;
        released.wait();
    });
    EXPECT_CALL(*core, repairLibrary(LibraryIs(2), _, _)).Times(0);
    EXPECT_CALL(*core, repairLibrary(LibraryIs(3), _, _)).Times(0);
    pressAction(*screen);
    ASSERT_TRUE(ScreenTesting::waitFor([&] { return calls == 1; }));
    // The release must come from another thread, because reset() blocks this one until library 1
    // is done. The delay lets the close begin first; otherwise library 2 could start before the
    // screen is told to end.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        release.set_value();
    });
    screen.reset(); // waits for the first library
    releaser.join();
    // Time for a completion already posted to the message loop to arrive, so that the empty list
    // means something.
    Orvane::Testing::runMessageLoopFor(100);
    EXPECT_TRUE(completions.empty());
}
