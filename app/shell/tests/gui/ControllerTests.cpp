/*
 * Runs a Controller against hand-built component trees, so no embedded documents are needed. A
 * control's path is made of the component IDs from the view down, and setting a property on a test
 * button sends the change to the handler registered for that path. The dispatch tests install a
 * view, register handlers, then set properties and look at what ran. The presentation tests put a
 * component over the view and pump the message loop, because fades and their completions advance
 * only while it runs.
 */
#include "app/shell/Controller.h"

#include "orvane/svg/SVGManager.h"
#include "orvane/svg/tests/support/GuiTest.h"
#include "orvane/svg/tests/support/TestWidgets.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Handler dispatch by exact path and by pattern, radio-group selections, and presenting components with fades.
namespace
{
using Orvane::Testing::TestButton;

// Needs no members: the root only has to be a juce::Component and an SVGBaseComponent at once.
struct ViewRoot : juce::Component, Orvane::SVGBaseComponent
{};

// A controller whose views are small component trees made here: "LoginView" with two buttons, and "HomeView"
// with a downloads list of five rows, each with a pause button that has a child control of its own.
class TestController : public Controller
{
public:
    explicit TestController(Orvane::SVGManager& managerToUse) : Controller(managerToUse), manager(managerToUse) {}

    // Builds the whole tree before handing it over, so the controls are in place when the view is
    // installed. The view's name becomes its component ID and with it the first part of each path,
    // as in "/LoginView/cancelButton". A name other than "LoginView" gets the downloads tree.
    void setView(const juce::String& viewName) override
    {
        auto view = std::make_unique<ViewRoot>();
        view->setComponentID(viewName);
        // The origin is deliberately not (0, 0), so a test of centring can tell the view's
        // position from its size.
        view->setBounds(10, 20, 400, 300);
        if (viewName == "LoginView")
        {
            addButton(*view, "cancelButton");
            addButton(*view, "loginButton");
        }
        else
        {
            // Read from the inside out: contentView is added to the view, DownloadsView to that,
            // and downloadsList to that.
            auto* list =
                addContainer(*addContainer(*addContainer(*view, "contentView"), "DownloadsView"), "downloadsList");
            for (int row = 0; row < 5; ++row)
            {
                // The row number is the container's ID, so row 3 gives
                // ".../downloadsList/3/pauseResume", which a digit pattern can match.
                auto& pause = addButton(*addContainer(*list, juce::String(row)), "pauseResume");
                addButton(pause, "progress");
            }
        }
        // Ownership of the root passes on here; its descendants stay with the two arrays below.
        installView(std::move(view));
    }

    // Walks down from the view one ID at a time, so the path leaves out the view's own name and
    // leading slash. There is no null check: a path that names nothing, or something other than a
    // TestButton, would be dereferenced as null, so pass only paths that setView builds.
    TestButton& button(const juce::String& path)
    {
        auto* component = getView();
        for (const auto& id : juce::StringArray::fromTokens(path, "/", ""))
            component = component->findChildWithID(id);
        return *dynamic_cast<TestButton*>(component);
    }

    using Controller::getControlTree;

private:
    // A JUCE parent does not own its children, so the array keeps the button alive. Buttons of a
    // replaced view stay there until the controller is destroyed.
    TestButton& addButton(juce::Component& parent, const juce::String& id)
    {
        auto* button = new TestButton(manager, nullptr, nullptr);
        owned.add(button);
        button->setComponentID(id);
        button->setSize(20, 20);
        parent.addAndMakeVisible(button);
        return *button;
    }

    juce::Component* addContainer(juce::Component& parent, const juce::String& id)
    {
        auto* container = containers.add(new juce::Component());
        container->setComponentID(id);
        parent.addAndMakeVisible(container);
        return container;
    }

    // Held by reference for making buttons, so the manager has to outlive this controller.
    Orvane::SVGManager& manager;
    // Declared before nothing of the base: the view goes first, then these.
    juce::OwnedArray<juce::Component> containers;
    juce::OwnedArray<TestButton> owned;
};

// Log of handler runs in two parallel lists: entry i of one is the name of the handler that ran,
// entry i of the other the path it was given.
struct Calls
{
    std::vector<juce::String> paths;
    std::vector<juce::String> which;

    Controller::Handler record(const juce::String& name)
    {
        // The name is copied but the log is reached through this, so the handler must not run
        // after its Calls object is gone.
        return [this, name](const juce::String& path, const juce::var&, juce::ValueTree&) {
            which.push_back(name);
            paths.push_back(path);
        };
    }
};

// One or more digits stand for the row, so the pattern covers each row's pause button; row3 is one
// concrete path that it matches.
const juce::String rowPattern = "/HomeView/contentView/DownloadsView/downloadsList/[[:digit:]]+/pauseResume";
const juce::String row3 = "/HomeView/contentView/DownloadsView/downloadsList/3/pauseResume";

// The manager comes first because the controller refers to it and members are destroyed in reverse
// order.
struct ControllerDispatch : ::testing::Test
{
    Orvane::SVGManager manager;
    std::unique_ptr<TestController> controller = std::make_unique<TestController>(manager);
    Calls calls;
};

TEST_F(ControllerDispatch, ClickHandlerRunsOnceWhenClickedBecomesTrueOnly)
{
    controller->setView("LoginView");
    int runs = 0;
    ASSERT_TRUE(controller->handleButtonClick("/LoginView/cancelButton", false, [&] { ++runs; }));
    auto& cancel = controller->button("cancelButton");

    // A change of another property on the watched control must not count as a click.
    cancel.setProperty("value", 7);
    EXPECT_EQ(runs, 0);
    cancel.setProperty("clicked", true);
    EXPECT_EQ(runs, 1);
    // Falling back to false runs nothing, but it lets the later true count as a new click.
    cancel.setProperty("clicked", false);
    EXPECT_EQ(runs, 1);
    controller->button("loginButton").setProperty("clicked", true); // another control
    EXPECT_EQ(runs, 1);
    cancel.setProperty("clicked", true);
    EXPECT_EQ(runs, 2);
}

TEST_F(ControllerDispatch, PatternHandlerReceivesTheRowsPathAndMatchesWholePathsOnly)
{
    controller->setView("HomeView");
    ASSERT_TRUE(controller->handleButtonClick(rowPattern, true, calls.record("row")));

    // The lookup path starts below the view, while the handler is given the full path beginning
    // with "/HomeView".
    controller->button("contentView/DownloadsView/downloadsList/3/pauseResume").setProperty("clicked", true);
    ASSERT_EQ(calls.paths, std::vector<juce::String>{ row3 });

    // The control below the pause button has a path that goes on after "pauseResume".
    controller->button("contentView/DownloadsView/downloadsList/1/pauseResume/progress").setProperty("clicked", true);
    // A search for the pattern anywhere in the path would have matched the first part of the
    // longer one and made this 2.
    EXPECT_EQ(calls.paths.size(), 1u);
}

TEST_F(ControllerDispatch, WhichEntryWinsForOneChange)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<juce::String, bool>> entries; // key, isPattern; each records its key
        const char* expected;                               // nullptr: nothing runs
    };
    const std::vector<Case> cases{
        { "pattern over exact", { { row3, false }, { rowPattern, true } }, rowPattern.toRawUTF8() },
        { "greatest matching pattern",
          { { ".*/[[:digit:]]+/pauseResume", true }, { rowPattern, true } },
          rowPattern.toRawUTF8() },
        { "greatest matching pattern, other order",
          { { rowPattern, true }, { ".*/[[:digit:]]+/pauseResume", true } },
          rowPattern.toRawUTF8() },
        { "non-matching pattern leaves the exact entry",
          { { row3, false }, { ".*/4/pauseResume", true } },
          row3.toRawUTF8() },
        { "a pattern wins even when it watches another property",
          { { row3, false }, { ".*pauseResume", true } },
          nullptr },
    };
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        // A new controller for each case, so entries of the previous one cannot take part.
        auto fresh = std::make_unique<TestController>(manager);
        fresh->setView("HomeView");
        Calls seen;
        for (const auto& [key, isPattern] : testCase.entries)
        {
            // Just the ".*pauseResume" key watches "value"; the other keys watch "clicked", the
            // property that is set below.
            const juce::Identifier property = key == ".*pauseResume" ? "value" : "clicked";
            ASSERT_TRUE(fresh->handlePropertyChange(key, isPattern, property, seen.record(key)));
        }
        fresh->button("contentView/DownloadsView/downloadsList/3/pauseResume").setProperty("clicked", true);
        // The entry is chosen by path before its property is looked at. The pattern therefore
        // hides the exact entry and then ignores the change, so neither runs.
        if (testCase.expected == nullptr)
            EXPECT_TRUE(seen.which.empty());
        else
            EXPECT_EQ(seen.which, std::vector<juce::String>{ testCase.expected });
    }
}

TEST_F(ControllerDispatch, RegisteringAgainReplacesAndRemovingTakesExactKeysOnly)
{
    controller->setView("LoginView");
    auto& cancel = controller->button("cancelButton");
    controller->handleButtonClick("/LoginView/cancelButton", false, calls.record("first"));
    // The same key again: the second handler takes the place of the first, so one click logs
    // "second" alone.
    controller->handleButtonClick("/LoginView/cancelButton", false, calls.record("second"));
    cancel.setProperty("clicked", true);
    EXPECT_EQ(calls.which, std::vector<juce::String>{ "second" });

    EXPECT_FALSE(controller->removeHandler("/LoginView/neverRegistered"));
    // Removal compares keys as plain text. This string would match the registered path as a
    // pattern, but it is not a key, so nothing is removed.
    EXPECT_FALSE(controller->removeHandler("/LoginView/cancel.*"));
    EXPECT_TRUE(controller->removeHandler("/LoginView/cancelButton"));
    EXPECT_FALSE(controller->removeHandler("/LoginView/cancelButton"));
    // Back to false first, so that the true after it is a real change and would reach a handler
    // that was still registered.
    cancel.setProperty("clicked", false);
    cancel.setProperty("clicked", true);
    EXPECT_EQ(calls.which.size(), 1u);
}

TEST_F(ControllerDispatch, InvalidPatternIsRefusedAtRegistrationAndDispatchGoesOn)
{
    controller->setView("LoginView");
    controller->handleButtonClick("/LoginView/cancelButton", false, calls.record("exact"));
    // The unclosed bracket makes the expression invalid. It is refused here and not stored, which
    // the failed removal confirms, so the later dispatch never meets it.
    EXPECT_FALSE(controller->handleButtonClick("/LoginView/[unclosed", true, calls.record("broken")));
    EXPECT_FALSE(controller->removeHandler("/LoginView/[unclosed"));

    EXPECT_NO_THROW(controller->button("cancelButton").setProperty("clicked", true));
    EXPECT_EQ(calls.which, std::vector<juce::String>{ "exact" });
}

TEST_F(ControllerDispatch, HandlerMayReplaceItselfWhileItRuns)
{
    controller->setView("LoginView");
    int later = 0;
    juce::String seenPath;
    controller->handleButtonClick(
        "/LoginView/cancelButton", false,
        Controller::Handler([&](const juce::String& path, const juce::var&, juce::ValueTree&) {
            // Replaces the entry whose function is running at this moment. Dispatch has to keep
            // that function alive until it returns, or the captures used on the next line would be
            // gone.
            controller->handleButtonClick("/LoginView/cancelButton", false, [&] { ++later; });
            seenPath = path; // the replaced handler's captures are still usable here
        }));
    auto& cancel = controller->button("cancelButton");
    cancel.setProperty("clicked", true);
    EXPECT_EQ(seenPath, "/LoginView/cancelButton");
    cancel.setProperty("clicked", false);
    cancel.setProperty("clicked", true);
    // One and not two: the replacement did not also run for the click during which it was
    // registered.
    EXPECT_EQ(later, 1);
}

TEST_F(ControllerDispatch, SelectionHandlerHearsTheGroupAtItsExactPath)
{
    controller->setView("LoginView");
    // The group is fetched by its path, and the test changes its tree directly, as a selection
    // would.
    auto group = controller->getControlTree().getRadioGroup("/LoginView/modes");
    std::vector<juce::String> selected;
    controller->handleSelectionChange("/LoginView/modes", [&](const juce::String& url) { selected.push_back(url); });
    // Must stay silent; if selections were passed on regardless of the path, "wrong" would show up
    // in the list.
    controller->handleSelectionChange("/LoginView/other", [&](const juce::String&) { selected.push_back("wrong"); });

    group->groupTree.setProperty("selectedURL", "/LoginView/loginButton", nullptr);
    EXPECT_EQ(selected, std::vector<juce::String>{ "/LoginView/loginButton" });
    // A property handler at the group's path is independent of the selection handler.
    EXPECT_FALSE(controller->removeHandler("/LoginView/modes"));
    group->groupTree.setProperty("selectedURL", "/LoginView/cancelButton", nullptr);
    EXPECT_EQ(selected.size(), 2u);
}

TEST_F(ControllerDispatch, NewViewReplacesAndDeletesTheFirst)
{
    controller->setView("LoginView");
    // A SafePointer turns null when its component is deleted, so it can tell deletion from mere
    // detaching.
    const juce::Component::SafePointer<juce::Component> first(controller->getView());
    // Registered for a path that the current view does not have. Handlers are kept by path and not
    // by control, so this one takes effect once HomeView is installed.
    controller->handleButtonClick("/HomeView/contentView/DownloadsView/downloadsList/0/pauseResume", false,
                                  calls.record("home"));
    controller->setView("HomeView");
    EXPECT_EQ(first.getComponent(), nullptr);
    ASSERT_NE(controller->getView(), nullptr);
    EXPECT_EQ(controller->getView()->getComponentID(), "HomeView");
    controller->button("contentView/DownloadsView/downloadsList/0/pauseResume").setProperty("clicked", true);
    EXPECT_EQ(calls.which.size(), 1u);

    // The caller owns the view from here on, and the controller is left without one.
    auto released = controller->releaseView();
    EXPECT_EQ(controller->getView(), nullptr);
    EXPECT_EQ(released->getComponentID(), "HomeView");
}

// Presenting and removing components over the view.
struct ControllerPresentation : ::testing::Test
{
    ControllerPresentation()
    {
        controller->setView("LoginView");
        child.setBounds(0, 0, 100, 60);
        child.setComponentID("dialogue");
    }

    // Pumps the message loop in 20 ms slices instead of sleeping, since a sleeping message thread
    // would hold up the fades it waits for. The default allows 150 slices, and the condition gets
    // one more look after the last.
    static bool waitFor(const std::function<bool()>& condition, int milliseconds = 3000)
    {
        for (int waited = 0; waited < milliseconds; waited += 20)
        {
            if (condition())
                return true;
            Orvane::Testing::runMessageLoopFor(20);
        }
        return condition();
    }

    Orvane::SVGManager manager;
    std::unique_ptr<TestController> controller = std::make_unique<TestController>(manager);
    juce::Component child;
};

TEST_F(ControllerPresentation, ShowingNullReturnsFalseAndStartsNothing)
{
    // Null is refused when showing. For hiding, null means the presented component, and with none
    // presented that fails too.
    EXPECT_FALSE(controller->showComponent(nullptr, true));
    EXPECT_EQ(controller->getPresentedComponent(), nullptr);
    EXPECT_EQ(controller->getView()->getNumChildComponents(), 2); // no proxy of a fade either
    EXPECT_FALSE(controller->hideComponent(nullptr, true));
}

TEST_F(ControllerPresentation, ShowCentresOnTheViewAndFadesIn)
{
    // The 100 x 60 child ends up with its top left corner at (160, 140), which puts its centre at
    // (210, 170).
    ASSERT_TRUE(controller->showComponent(&child, true));
    auto* view = controller->getView();
    EXPECT_EQ(child.getParentComponent(), view);
    EXPECT_TRUE(child.isAlwaysOnTop());
    // The view sits at (10, 20) sized 400 x 300: its centre (210, 170) as a point of the view.
    EXPECT_EQ(child.getBounds().getCentre(), juce::Point<int>(210, 170));
    EXPECT_EQ(controller->getPresentedComponent(), &child);
    EXPECT_TRUE(controller->isAnimating(&child));
    ASSERT_TRUE(waitFor([&] { return !controller->isAnimating(&child); }));
    EXPECT_FLOAT_EQ(child.getAlpha(), 1.0f);
    EXPECT_TRUE(child.isVisible());

    juce::Component plain;
    plain.setSize(10, 10);
    // Shown without a fade, it must be opaque at once, and it takes over as the presented
    // component from the child.
    ASSERT_TRUE(controller->showComponent(&plain, false));
    EXPECT_FLOAT_EQ(plain.getAlpha(), 1.0f);
    EXPECT_FALSE(controller->isAnimating(&plain));
    EXPECT_EQ(controller->getPresentedComponent(), &plain);
    // Null hides the latest one shown, which is plain. Afterwards nothing is presented: the
    // controller does not fall back to the earlier child.
    EXPECT_TRUE(controller->hideComponent(nullptr, false));
    EXPECT_EQ(plain.getParentComponent(), nullptr);
    EXPECT_EQ(controller->getPresentedComponent(), nullptr);
}

TEST_F(ControllerPresentation, AnimatedHideKeepsTheChildUntilTheFadeEnds)
{
    controller->showComponent(&child, false);
    ASSERT_TRUE(controller->hideComponent(nullptr, true));
    // The child must stay in the view while it fades; it is removed and made invisible by the
    // completion, not by the call.
    EXPECT_EQ(child.getParentComponent(), controller->getView());
    EXPECT_TRUE(controller->isAnimating(&child));
    ASSERT_TRUE(waitFor([&] { return child.getParentComponent() == nullptr; }));
    EXPECT_EQ(controller->getPresentedComponent(), nullptr);
    EXPECT_FALSE(child.isVisible());
}

TEST_F(ControllerPresentation, SecondAnimationReplacesTheFirstCompletion)
{
    controller->showComponent(&child, false);
    std::vector<juce::String> completions;
    const auto bounds = child.getBounds();
    controller->animateComponent(
        &child, bounds, 200, true, [&](juce::Component*) { completions.push_back("first"); }, 0.0f, 0.2, 1.0);
    // Started before the message loop has run, so the first animation cannot have finished. Its
    // completion has to be dropped, neither run early nor kept for later.
    controller->animateComponent(
        &child, bounds, 200, true,
        [&](juce::Component* done) { completions.push_back(done == &child ? "second" : "?"); }, 1.0f, 0.2, 1.0);
    ASSERT_TRUE(waitFor([&] { return !completions.empty() && !controller->isAnimating(&child); }));
    // Leaves time for a late first completion to show up in the list.
    Orvane::Testing::runMessageLoopFor(100);
    EXPECT_EQ(completions, std::vector<juce::String>{ "second" });
}

TEST_F(ControllerPresentation, ComponentDeletedDuringItsFadeIsLeftAlone)
{
    auto doomed = std::make_unique<juce::Component>();
    doomed->setSize(50, 50);
    controller->showComponent(doomed.get(), false);
    // Starts as the real address, so finding null later proves that the completion was called with
    // null and not just skipped.
    juce::Component* seen = doomed.get();
    bool ran = false;
    controller->animateComponent(
        doomed.get(), doomed->getBounds(), 200, true,
        [&](juce::Component* done) {
            ran = true;
            seen = done;
        },
        0.0f, 0.2, 1.0);
    // Deleted while the animation is pending, before the loop has run at all. The completion still
    // has to come.
    doomed.reset();
    ASSERT_TRUE(waitFor([&] { return ran; }));
    EXPECT_EQ(seen, nullptr); // never the dangling pointer

    // The hide's own completion finds its component gone and touches nothing.
    auto another = std::make_unique<juce::Component>();
    another->setSize(50, 50);
    controller->showComponent(another.get(), false);
    controller->hideComponent(another.get(), true);
    another.reset();
    // Long enough for the hide's completion to come due after its component has gone.
    Orvane::Testing::runMessageLoopFor(400);
    EXPECT_EQ(controller->getView()->getNumChildComponents(), 2); // the two buttons
}

TEST_F(ControllerPresentation, DestroyingTheControllerDropsPendingCompletions)
{
    controller->showComponent(&child, false);
    bool ran = false;
    controller->animateComponent(
        &child, child.getBounds(), 200, true, [&](juce::Component*) { ran = true; }, 0.0f, 0.2, 1.0);
    // Taken out first, because destroying the controller with its view would leave nothing to
    // detach the child from.
    auto view = controller->releaseView(); // the child stays with the test
    controller.reset();
    Orvane::Testing::runMessageLoopFor(400);
    // The completion refers to a local of this test, so running it after the controller is gone
    // would be an error even while the local still exists.
    EXPECT_FALSE(ran);
    view->removeChildComponent(&child);
}
} // namespace
