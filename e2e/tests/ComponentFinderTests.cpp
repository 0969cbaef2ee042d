/*
 * Looks components up in real JUCE windows by id path, wildcard, component ID and test-id, and
 * also finds windows and counts matching descendants. A Window puts a visible top-level window on
 * the display and owns the components added to it; a test builds a small tree through add and
 * compares the pointers it gets back with the references it kept. A search without a root and
 * findWindow both go over the open windows of the whole process, so a test's windows must be gone
 * before the next test starts, which scoping them to the test body ensures.
 */
#include "e2e/ComponentFinder.h"
#include "orvane/svg/tests/support/GuiTest.h"

#include <gtest/gtest.h>

#include <deque>

namespace quillfen::e2e
{
namespace
{
// A window on the display, with components added by parent, component ID and test-id.
struct Window
{
    explicit Window(const juce::String& componentID = "window") : window(componentID, true)
    {
        window.setComponentID(componentID);
        window.setBounds(0, 0, 300, 200);
        window.setVisible(true);
        // Lets pending window messages be handled before a test searches, since the lookups skip
        // components that are not showing.
        Orvane::Testing::runMessageLoopFor(10);
    }

    juce::Component& add(juce::Component& parent, const juce::String& componentID, const juce::String& testId = {})
    {
        // A deque leaves its elements in place when it grows at the end, so references returned
        // earlier stay valid. A vector would have to move components, which JUCE does not allow.
        auto& component = components.emplace_back();
        component.setComponentID(componentID);
        // Left unset when empty, so such a component can be reached through its component ID
        // alone.
        if (testId.isNotEmpty())
            setTestId(component, testId);
        component.setBounds(0, 0, 10, 10);
        parent.addAndMakeVisible(component);
        return component;
    }

    std::deque<juce::Component> components; // declared first, so they outlive the window
    juce::TopLevelWindow window;
};

// The login screen's ids as the control tree gives them.
struct LoginWindow : Window
{
    LoginWindow()
        : view(add(window, "LoginView", "/LoginView")),
          button(add(view, "createAccountButton", "/LoginView/createAccountButton")),
          label(add(button, "label", "/LoginView/createAccountButton/label"))
    {}
    // These three are initialised in the order they are declared, and the later ones are added to
    // the one before, so reordering them would use a parent that is not there yet.
    juce::Component& view;
    juce::Component& button;
    juce::Component& label;
};

// Empty parts of a path are dropped: doubled and trailing slashes change nothing, and a path with
// no parts left finds nothing. Wildcards work inside a part and letter case counts, so createAcc*
// finds the button and CreateAcc* does not.
TEST(ComponentFinderTest, IdPaths)
{
    LoginWindow login;
    const struct
    {
        const char* path;
        juce::Component* expected;
    } cases[] = {
        { "/LoginView/createAccountButton", &login.button },
        { "//LoginView//createAccountButton/", &login.button },
        { "LoginView/createAccountButton/label", &login.label },
        { "/LoginView/label", &login.label }, // each part at any depth below the previous
        { "createAcc*", &login.button },
        { "CreateAcc*", nullptr },
        { "/LoginView/createAccountButton/label/more", nullptr },
        { "/LoginView/createAccountButton/LoginView", nullptr }, // only below the previous match
        { "/LoginView/createAccount?utton", &login.button },
        { "", nullptr },
        { "///", nullptr },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(findComponent(c.path, &login.window, 0, false), c.expected) << c.path;
        // With this the one open window, a search over all windows must agree with the search
        // below it.
        EXPECT_EQ(findComponent(c.path, nullptr, 0, false), c.expected) << c.path << " below every window";
    }
}

TEST(ComponentFinderTest, FoundByTestIdAndByComponentId)
{
    Window w;
    auto& component = w.add(w.window, "componentName", "testName");
    auto& componentIdOnly = w.add(w.window, "other");
    // Either id is enough, with or without a wildcard, even though the component has two different
    // ones.
    for (const char* id : { "testName", "componentName", "test*", "compo*" })
        EXPECT_EQ(findComponent(id, &w.window, 0, false), &component) << id;
    EXPECT_EQ(findComponent("other", &w.window, 0, false), &componentIdOnly);
    EXPECT_EQ(findComponent("missing", &w.window, 0, false), nullptr);
    EXPECT_TRUE(matchesTestId(component, "test*"));
    EXPECT_EQ(getTestId(component), "testName");
    // The test-id does not fall back to the component ID.
    EXPECT_EQ(getTestId(componentIdOnly), "");
}

TEST(ComponentFinderTest, ComponentsThatAreNotShowingAreNeverFound)
{
    Window w;
    auto& hiddenParent = w.add(w.window, "parent");
    // This one stays visible itself throughout; its parent or its window is what hides it.
    auto& underHidden = w.add(hiddenParent, "underHidden");
    auto& hidden = w.add(w.window, "hidden");
    hiddenParent.setVisible(false);
    hidden.setVisible(false);
    // Both values must give the same result: allowHidden does not lift the condition that a
    // component is showing.
    for (const bool allowHidden : { false, true })
    {
        EXPECT_EQ(findComponent("underHidden", &w.window, 0, allowHidden), nullptr) << allowHidden;
        EXPECT_EQ(findComponent("hidden", &w.window, 0, allowHidden), nullptr) << allowHidden;
        // The matcher refuses the component by itself, so the condition does not depend on how the
        // tree is walked.
        EXPECT_FALSE(createComponentMatcher("underHidden", allowHidden)(underHidden));
    }
    hiddenParent.setVisible(true);
    EXPECT_EQ(findComponent("underHidden", &w.window, 0, false), &underHidden);

    // A window that is not on the screen shows nothing either.
    w.window.setVisible(false);
    EXPECT_EQ(findComponent("underHidden", &w.window, 0, true), nullptr);
}

TEST(ComponentFinderTest, SkipCountsAcceptedChildrenBeforeGoingDeeper)
{
    Window w;
    auto& root = w.add(w.window, "root");
    auto& first = w.add(root, "item");
    auto& inFirst = w.add(first, "item");
    auto& plain = w.add(root, "plain");
    auto& inPlain = w.add(plain, "item");
    auto& second = w.add(root, "item");
    auto& inSecond = w.add(second, "item");
    // Matches among the direct children come first, in child order: first at skip 0 and second at
    // 1. Then the search goes into the children in the same order, giving inFirst at 2, inPlain at
    // 3 and inSecond at 4. Skip 5 runs past the last match.
    juce::Component* const expected[] = { &first, &second, &inFirst, &inPlain, &inSecond, nullptr };
    for (int skip = 0; skip < 6; ++skip)
        EXPECT_EQ(findComponent("item", &root, skip, false), expected[skip]) << "skip " << skip;
    // Later parts always take their first match.
    EXPECT_EQ(findComponent("plain/item", &root, 0, false), &inPlain);
}

TEST(ComponentFinderTest, WithoutARootSkipCountsWithinEachWindow)
{
    Window one("one");
    Window two("two");
    auto& onlyInOne = one.add(one.window, "item");
    two.add(two.window, "item");
    auto& secondInTwo = two.add(two.window, "item");
    EXPECT_EQ(findComponent("item", nullptr, 1, false), &secondInTwo);
    // There are three items in all, so a count carried from window to window would still find one
    // at skip 2. Counting starts afresh in each window, where there are at most two.
    EXPECT_EQ(findComponent("item", nullptr, 2, false), nullptr);
    // Windows themselves are never matched.
    EXPECT_EQ(findComponent("one", nullptr, 0, false), nullptr);
    juce::ignoreUnused(onlyInOne);
}

TEST(ComponentFinderTest, FindWindow)
{
    // Fails if an earlier test left a window open, which would also upset the lookups below.
    EXPECT_EQ(juce::TopLevelWindow::getNumTopLevelWindows(), 0);
    EXPECT_EQ(findWindow(""), nullptr);
    EXPECT_EQ(findWindow("main"), nullptr);
    {
        Window main("main");
        Window helper("helper");
        setWindowId(helper.window, "tools");
        // An empty id stands for the first window in JUCE's own list.
        EXPECT_EQ(findWindow(""), juce::TopLevelWindow::getTopLevelWindow(0));
        EXPECT_EQ(findWindow("main"), &main.window);
        EXPECT_EQ(findWindow("tools"), &helper.window);
        // The window id set above comes in addition: the window still answers to the name it was
        // built with.
        EXPECT_EQ(findWindow("help*"), &helper.window);
        EXPECT_EQ(findWindow("nothing"), nullptr);
        // No visibility condition for windows.
        main.window.setVisible(false);
        EXPECT_EQ(findWindow("main"), &main.window);
    }
    EXPECT_EQ(findWindow(""), nullptr);
}

TEST(ComponentFinderTest, CountMatchingDescendants)
{
    Window w;
    auto& root = w.add(w.window, "match");
    auto& child = w.add(root, "child");
    w.add(child, "match");
    EXPECT_EQ(countMatchingDescendants(root, "match"), 1); // the grandchild; the root itself never counts
    // Here root is a descendant too, so it counts along with the grandchild.
    EXPECT_EQ(countMatchingDescendants(w.window, "match"), 2);
    EXPECT_EQ(countMatchingDescendants(w.window, "/match"), 0); // one pattern, not a path
    child.setVisible(false);
    // Hiding child takes the grandchild below it out of the count and leaves root.
    EXPECT_EQ(countMatchingDescendants(w.window, "match"), 1);
}
} // namespace
} // namespace quillfen::e2e
