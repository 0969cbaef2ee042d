/*
 * Checks the optimise screen's texts, visible controls and quit guard as a run goes from the first
 * display through progress to a result. A fixture builds the screen over a mocked core, and small
 * helpers look controls up by their id in the view and read their properties. Tests drive the
 * screen directly, or play the presenter by catching the core's completion callback and calling it
 * from another thread. The guard lives in the shared context, not in the screen, so it can be
 * observed with two screens open or after a screen has been destroyed. Whatever crosses threads
 * needs the message loop to run before it can be checked.
 */
#include "app/screens/OptimiseViewController.h"

#include "app/screens/tests/gui/ScreenContext.h"
#include "orvane/widgets/PathSlider.h"
#include "orvane/widgets/SVGButton.h"
#include "orvane/widgets/SVGHtml.h"
#include "orvane/widgets/SVGLabel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using testing::NiceMock;

namespace
{
const juce::String htmlStart = "<html>\n<body>\n<p>";
const juce::String htmlEnd = "</body>\n</html>";

// Counts the changes of one control's "value".
struct ValueChanges : juce::ValueTree::Listener
{
    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier& property) override
    {
        // Other properties of the same control, such as its visibility, also notify this listener
        // and must not be counted.
        if (property.toString() == "value")
            ++count;
    }
    int count = 0;
};

// The members are declared in dependency order, so the screen is destroyed first, then the context
// it was built on, then the core.
class OptimiseScreen : public testing::Test
{
protected:
    OptimiseScreen()
    {
        // The progress bar's class before the documents' genres, as the application's window registers them.
        context = std::make_unique<ShellTesting::MockContext>(core);
        context->svgManager->registerClass<Orvane::PathSlider>();
        ShellTesting::registerShellViews(*context->svgManager);
        screen = std::make_shared<OptimiseViewController>(*context, qwcore::OwnedLibrary{});
        screen->getView()->setSize(1024, 760);
    }

    // Gives null both when the id is unknown and when the control is of another class, so a test
    // can assert on the type as well as the presence.
    template <typename Widget = Orvane::SVGClass>
    Widget* control(const char* id) const
    {
        return dynamic_cast<Widget*>(screen->getView()->findChildWithID(id));
    }
    // The id must exist in the document, because the pointer is used without a check.
    juce::var property(const char* id, const char* name) const
    {
        return control(id)->properties[juce::Identifier(name)];
    }
    juce::String subtitle() const { return property("SubTitleLabel", "value").toString(); }
    // Reads the document's "visible" property, not the component's own state; a control on which
    // that property was never set reads as false.
    bool visible(const char* id) const { return static_cast<bool>(property(id, "visible")); }

    std::shared_ptr<NiceMock<MockQuarrowInterface>> core = std::make_shared<NiceMock<MockQuarrowInterface>>();
    std::unique_ptr<ShellTesting::MockContext> context;
    std::shared_ptr<OptimiseViewController> screen;
};
} // namespace

TEST_F(OptimiseScreen, MovesFromTheFirstDisplayToTheRunningOneAndSetsTheQuitGuard)
{
    ASSERT_NE(control<Orvane::PathSlider>("OptimiseProgress"), nullptr);
    EXPECT_EQ(property("TitleLabel", "value").toString(), "Optimise files");
    EXPECT_EQ(subtitle(), htmlStart
                              + "This will optimise all samples that make up this library<br>Please ensure you "
                                "don't have the plugin open in your DAW"
                              + htmlEnd);
    EXPECT_EQ(property("ActionButton1", "label").toString(), "OPTIMISE");
    // Asks the component itself here, whereas the later checks of the same bar go through its
    // property.
    EXPECT_FALSE(control<juce::Component>("OptimiseProgress")->isVisible());
    EXPECT_EQ(property("ProgressLabel", "value").toString(), "");
    EXPECT_FALSE(context->quitGuardActive);

    int actions = 0, cancels = 0;
    screen->setActionHandler([&] { ++actions; });
    screen->setCancelHandler([&] { ++cancels; });
    EXPECT_TRUE(visible("ActionButton1"));
    ScreenTesting::click(control<juce::Component>("ActionButton1"));
    ScreenTesting::click(control<juce::Component>("CancelButton"));
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(cancels, 1);
    // An empty handler takes the action button away, so the button is shown only while there is
    // something for it to do.
    screen->setActionHandler({});
    EXPECT_FALSE(visible("ActionButton1"));

    screen->showInProgressState(false);
    EXPECT_EQ(subtitle(),
              htmlStart + "Please wait whilst we optimise your files<br>This process may take some time" + htmlEnd);
    EXPECT_TRUE(visible("OptimiseProgress"));
    EXPECT_TRUE(visible("ProgressLabel"));
    EXPECT_FALSE(visible("ActionButton1"));
    EXPECT_FALSE(visible("CancelButton"));
    EXPECT_TRUE(context->quitGuardActive);
    EXPECT_EQ(context->quitGuardText, "optimisation");

    // With true the text gains a sentence about further files; the exact comparison above shows
    // that it is absent with false.
    screen->showInProgressState(true);
    EXPECT_TRUE(subtitle().contains("All installed KILN will be optimised as part of this process."));
}

TEST_F(OptimiseScreen, ShowsEachResultCodeWithTheFileNameAndClearsTheQuitGuard)
{
    // The text for codes that have no message of their own; 7 and -1 stand for a positive and a
    // negative one.
    const juce::String generic =
        "We ran in to an error during optimisation<br>Please try again or contact support for further help";
    // The start and the end are compared separately, so a case can leave out the middle of a long
    // text, such as the link's address in the first case.
    struct Case
    {
        const char* path;
        int code;
        juce::String starts;
        juce::String ends;
    };
    // Only the last part of the path is displayed: "/Volumes/Drive/x.veltrane" with code 2 gives
    // "Unable to find", then "x.veltrane". Code 1 names no file, so its whole text fits in the
    // start.
    const Case cases[] = {
        { "/a/b/file.veltrane", 3, htmlStart + "Corrupt file found<br>file.veltrane<br>Please contact <a href=\"http",
          "\">Veltrane Audio Support</a>" + htmlEnd },
        { "/a/b/file.veltrane", 1,
          htmlStart
              + "Unable to find any files to optimise<br>Please ensure that the drive containing this library is "
                "plugged in"
              + htmlEnd,
          htmlEnd },
        { "/Volumes/Drive/x.veltrane", 2,
          htmlStart + "Unable to find<br>x.veltrane<br>Please ensure the drive containing", htmlEnd },
        { "/a/x.veltrane", 4,
          htmlStart + "Unable to save file<br>x.veltrane<br>The optimise process does not have write access", htmlEnd },
        { "/a/b/file.veltrane", 7, htmlStart + generic + htmlEnd, htmlEnd },
        { "/a/b/file.veltrane", -1, htmlStart + generic + htmlEnd, htmlEnd },
        // A name from the disk is shown as text, never as markup.
        { "/a/a<b>&.veltrane", 2, htmlStart + "Unable to find<br>a&lt;b&gt;&amp;.veltrane<br>", htmlEnd },
    };
    for (const auto& c : cases)
    {
        // Each case goes through a complete run, so the guard is raised before the result has to
        // clear it.
        screen->setupDefaultState();
        screen->showInProgressState(false);
        screen->showResult({ c.path, c.code });
        EXPECT_TRUE(subtitle().startsWith(c.starts)) << c.code << ": " << subtitle();
        EXPECT_TRUE(subtitle().endsWith(c.ends)) << c.code << ": " << subtitle();
        EXPECT_FALSE(context->quitGuardActive) << c.code;
        EXPECT_EQ(context->quitGuardText, "") << c.code;
        EXPECT_TRUE(visible("CancelButton")) << c.code;
        EXPECT_FALSE(visible("ActionButton1")) << c.code;
        EXPECT_FALSE(visible("OptimiseProgress")) << c.code;
        EXPECT_FALSE(visible("ProgressLabel")) << c.code;
        EXPECT_TRUE(screen->getView()->isVisible()) << c.code;
    }

    // Code 0 is success: the view itself is hidden instead of showing a message, and the guard is
    // still cleared.
    screen->showInProgressState(false);
    screen->showResult({ "", 0 });
    EXPECT_FALSE(screen->getView()->isVisible());
    EXPECT_FALSE(context->quitGuardActive);
}

TEST_F(OptimiseScreen, ProgressShowsTheCountsAndAnEmptyBarBeforeAnyFileIsCounted)
{
    struct Case
    {
        int done, total;
        const char* label;
        double fraction;
    };
    // Two of five gives 0.4. With a total of zero a plain division would give NaN for 0 / 0 and
    // infinity for 3 / 0, so the bar must stay at 0 while the label still shows the counts as
    // given.
    for (const auto& c : { Case{ 0, 5, "File: 0 / 5", 0.0 }, Case{ 2, 5, "File: 2 / 5", 0.4 },
                           Case{ 0, 0, "File: 0 / 0", 0.0 }, Case{ 3, 0, "File: 3 / 0", 0.0 } })
    {
        screen->updateProgress(c.done, c.total);
        // Stops the test if the label never arrives, since the bar would then still hold the value
        // of the case before.
        ASSERT_TRUE(ScreenTesting::waitFor([&] { return property("ProgressLabel", "value").toString() == c.label; }))
            << c.label;
        const double value = property("OptimiseProgress", "value");
        EXPECT_FALSE(std::isnan(value)) << c.label;
        EXPECT_DOUBLE_EQ(value, c.fraction) << c.label;
    }
}

TEST_F(OptimiseScreen, ProgressFromAWorkerThreadIsShownOnTheMessageThreadEndingWithTheLastCounts)
{
    ValueChanges changes;
    control("ProgressLabel")->properties.addListener(&changes);
    std::thread worker([this] {
        for (int i = 0; i < 50; ++i)
            screen->updateProgress(i, 50);
    });
    // Joining blocks the message thread, so updates posted meanwhile can only be shown afterwards,
    // when the loop runs.
    worker.join();
    ASSERT_TRUE(
        ScreenTesting::waitFor([&] { return property("ProgressLabel", "value").toString() == "File: 49 / 50"; }));
    // Runs the loop a little longer, so that an older update arriving late would overwrite the
    // label and be caught below.
    Orvane::Testing::runMessageLoopFor(50);
    EXPECT_GE(changes.count, 1);
    // Updates may be merged, so the number of changes is not fixed; 50 calls can cause at most 50.
    EXPECT_LE(changes.count, 50);
    EXPECT_EQ(property("ProgressLabel", "value").toString(), "File: 49 / 50");
    // The listener is a local variable and must be detached before it goes out of scope.
    control("ProgressLabel")->properties.removeListener(&changes);
}

// The presenter's round: the guard holds from the running display to the result, and a result that comes
// after the screen has gone still clears it.
TEST_F(OptimiseScreen, TheQuitGuardEndsWithTheRunEvenWhenTheScreenHasGone)
{
    // Holds the completion callback of the latest run, saved from the third argument of the mocked
    // call, so the test decides when and on which thread a run ends.
    std::function<void(qwcore::Orvane::VeltraneOptimiseResult)> done;
    EXPECT_CALL(*core, optimiseLibraries(testing::_, testing::_, testing::_))
        .Times(2)
        .WillRepeatedly(testing::SaveArg<2>(&done));
    const auto start = [this] {
        screen->setActionHandler([this] {
            screen->showInProgressState(false);
            // The callback keeps only a weak pointer to the screen, so a pending run does not keep
            // it alive. The context is passed separately, which lets the guard be cleared without
            // a screen.
            context->core->optimiseLibraries(
                {}, [](int, int) {},
                [this, weak = std::weak_ptr<OptimiseViewController>(screen)](auto result) {
                    juce::MessageManager::callAsync(
                        [this, weak, result] { OptimiseViewController::deliverResult(*context, weak, result); });
                });
        });
        ScreenTesting::click(control<juce::Component>("ActionButton1"));
    };

    start();
    EXPECT_TRUE(context->quitGuardActive);
    // The worker only posts the result to the message thread; the guard drops once the wait below
    // runs the loop.
    std::thread([&] { done({ "/a/f.veltrane", 2 }); }).join();
    ASSERT_TRUE(ScreenTesting::waitFor([&] { return !context->quitGuardActive; }));
    EXPECT_TRUE(subtitle().contains("f.veltrane"));

    start();
    EXPECT_TRUE(context->quitGuardActive);
    // The screen goes while its run is pending. From here on the helpers that read controls cannot
    // be used, so only the context is checked.
    screen.reset();
    std::thread([&] { done({ "", 0 }); }).join();
    EXPECT_TRUE(ScreenTesting::waitFor([&] { return !context->quitGuardActive; }));
    EXPECT_EQ(context->quitGuardText, "");
}

// Two optimisations at once: the first to end leaves the guard to the second; a run shown as running twice
// (its free-line text changing) still holds the guard once.
TEST_F(OptimiseScreen, TheQuitGuardLastsUntilTheLastOfSeveralRunsEnds)
{
    // Both screens share one context, and with it one guard.
    auto second = std::make_shared<OptimiseViewController>(*context, qwcore::OwnedLibrary{});
    screen->showInProgressState(false);
    screen->showInProgressState(true);
    second->showInProgressState(false);

    screen->showResult({ "", 0 });
    EXPECT_TRUE(context->quitGuardActive) << "the second run goes on";
    EXPECT_EQ(context->quitGuardText, "optimisation");

    second->showResult({ "", 0 });
    EXPECT_FALSE(context->quitGuardActive);
    EXPECT_EQ(context->quitGuardText, "");

    screen->showResult({ "", 0 }); // a result without a run lifts nothing more
    // Had the surplus result been counted, the balance would be off by one and this new run might
    // not raise the guard.
    second->showInProgressState(false);
    EXPECT_TRUE(context->quitGuardActive);
}

// After a failed run CANCEL is the only button: it sits in the middle where the pair sat, and goes back beside
// the action when the screen starts over.
TEST_F(OptimiseScreen, ALoneCancelIsCentredAndGoesBackBesideTheAction)
{
    auto* cancel = control<juce::Component>("CancelButton");
    auto* action = control<juce::Component>("ActionButton1");
    // Midway between the left edge of CANCEL and the right edge of the action: edges at 100 and
    // 300 would give 200.
    const auto pairCentre = (cancel->getX() + action->getRight()) / 2;
    const auto home = cancel->getX();
    ASSERT_LT(cancel->getBounds().getCentreX(), pairCentre) << "the document places CANCEL left of the action";

    screen->showInProgressState(false);
    screen->showResult({ "/a/b/file.veltrane", 7 });
    EXPECT_FALSE(action->isVisible());
    // One pixel of tolerance covers the rounding of whole-number halves.
    EXPECT_NEAR(cancel->getBounds().getCentreX(), pairCentre, 1);

    screen->setupDefaultState();
    screen->setActionHandler([] {});
    EXPECT_TRUE(action->isVisible());
    EXPECT_EQ(cancel->getX(), home);
}
