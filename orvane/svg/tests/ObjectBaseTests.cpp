/*
 * Checks the behaviour that SVG widgets share: URLs built from component IDs, matching of property
 * names, a widget's reaction to its own property tree, and the creation of layer components. Most
 * tests build a TestButton with the fixture's manager, set a property and read the result back
 * from the juce::Component, so a change runs from the tree through the widget to the component. A
 * few steps write to the tree with the widget's listener excluded, or call applyProperty()
 * directly, to look at one half of that path alone. Auto-arranging needs two steps: the property
 * stores entries, and the tests then call applyAutoArrange() to move the widget.
 */
#include "orvane/foundation/DebugLog.h"
#include "orvane/foundation/ValueHelpers.h"
#include "orvane/svg/SVGClass.h"
#include "orvane/svg/SVGManager.h"

#include "orvane/svg/tests/support/GuiTest.h"
#include "orvane/svg/tests/support/TestWidgets.h"

#include <gtest/gtest.h>

namespace
{
using Orvane::SVGClass;
using Orvane::Testing::TestButton;

// Gives list properties their array form. A single value stays an array, so { 7 } is a list of one
// and not the number 7.
juce::var objectBaseArray(std::initializer_list<juce::var> values) { return juce::Array<juce::var>(values); }

// Deriving from SVGBaseComponent is what isSVGBaseComponent() recognises. The tests use it as the
// end point of walks up the parent chain.
struct ViewRoot : juce::Component, Orvane::SVGBaseComponent
{};

struct ObjectBase : ::testing::Test
{
    // The caller owns the button. As a local of the test body it is destroyed before the fixture,
    // and so before the manager it was built with.
    std::unique_ptr<TestButton> makeButton(const juce::String& id = {})
    {
        auto button = std::make_unique<TestButton>(manager, nullptr, nullptr);
        button->setComponentID(id);
        return button;
    }

    Orvane::SVGManager manager;
};

TEST(ControlURLs, JoinTheNonEmptyIDsFromTheTop)
{
    juce::Component window, view, unnamed, button, anonymous;
    view.setComponentID("LoginView");
    button.setComponentID("loginButton");
    window.addChildComponent(view);
    view.addChildComponent(unnamed);
    unnamed.addChildComponent(button);
    unnamed.addChildComponent(anonymous);

    // The window and the unnamed component have no ID and add no segment, so four levels give a
    // URL of two parts.
    EXPECT_EQ(SVGClass::getURL(button), "/LoginView/loginButton");
    EXPECT_EQ(SVGClass::getURL(view), "/LoginView");
    // A component without an ID has an empty URL; it does not borrow the one of LoginView above
    // it.
    EXPECT_EQ(SVGClass::getURL(anonymous), "");
    EXPECT_EQ(SVGClass::getURL(window), "");
    // The button's own URL is the base. "../x" drops loginButton and lands beside it, while "/y"
    // goes below the button: a leading "/" does not mean absolute here, unlike in resolveURL().
    EXPECT_EQ(SVGClass::resolveURLFromComponent(button, "../x"), "/LoginView/x");
    EXPECT_EQ(SVGClass::resolveURLFromComponent(button, "/y"), "/LoginView/loginButton/y");
}

TEST(ControlURLs, ResolveRelativeURLsAgainstABase)
{
    // Each row is base, URL and expected result. For "/a/b/c" and "../../d/" the two ".." take
    // away c and b, which leaves "/a" and then "/a/d".
    const std::tuple<const char*, const char*, const char*> cases[] = {
        { "/a/b", "../c", "/a/c" },
        { "/a/b", "./c", "/a/b/./c" }, // "." is not resolved
        { "/a", "../../c", "c" },      // climbing above the root loses the leading "/"
        { "", "x", "/x" },
        { "/a/", "b", "/a/b" },
        { "", "", "" },
        { "/a", "/b", "/b" },             // absolute: as it stands
        { "/a", "/b/../c", "/b/../c" },   // ... even with ".."
        { "/a/b/c", "../../d/", "/a/d" }, // trailing "/" stripped
        { "/a", "", "/a" },
        { "/a/b", "..", "/a" },
    };
    for (const auto& [base, url, expected] : cases)
        EXPECT_EQ(SVGClass::resolveURL(base, url), expected) << base << " + " << url;

    // One slash at the end of the text and one at the start of the segment merge into a single
    // separator. Only one is absorbed, so "/a" and "//b" keep a double slash, and an empty segment
    // adds nothing.
    const std::tuple<const char*, const char*, const char*> appends[] = {
        { "/a", "b", "/a/b" }, { "/a/", "/b", "/a/b" }, { "/a", "", "/a" }, { "", "b", "/b" }, { "/a", "//b", "/a//b" },
    };
    for (const auto& [url, segment, expected] : appends)
    {
        // appendURL() changes its argument in place, so each row needs a fresh string.
        juce::String text(url);
        SVGClass::appendURL(text, segment);
        EXPECT_EQ(text, expected) << url << " + " << segment;
    }
}

TEST(ControlURLs, RelativeURLToResolveIsReported)
{
    juce::StringArray logged;
    // The lambda holds a reference to the list, so the list is declared first and outlives the
    // sink.
    const Orvane::ScopedDebugLogSink sink([&](const juce::String& text) { logged.add(text); });
    // A relative URL is reported but still resolved: ".." removes "a" and the trailing "/" is
    // stripped.
    EXPECT_EQ(SVGClass::resolveEllipsesInURL("a/../b/"), "b");
    EXPECT_EQ(SVGClass::resolveEllipsesInURL("../a/b/../c/"), "../a/b/../c"); // a leading ".." ends the loop
    const auto message = "SVGClass::resolveEllipsesInURL(): argument must be absolute URL starting with '/'";
    // Exactly one message per call, and the second call gets it too although its text comes back
    // almost unchanged.
    EXPECT_EQ(logged, juce::StringArray(message, message));
}

TEST(PropertyKeys, EmptyChangedNameMatchesEveryKey)
{
    bool matched = false;
    // The empty name stands for "all properties", the form applyProperty() is given further down
    // to apply all keys at once.
    EXPECT_TRUE(SVGClass::isProperty("value", {}));
    EXPECT_TRUE(SVGClass::isProperty("value", "value"));
    EXPECT_FALSE(SVGClass::isProperty("value", "label"));
    // A hit sets the flag and a miss leaves it as it was, so one flag can collect the outcome of
    // several calls while the return value answers for the current key alone.
    EXPECT_FALSE(SVGClass::matchProperty("value", "label", matched));
    EXPECT_FALSE(matched);
    EXPECT_TRUE(SVGClass::matchProperty("label", "label", matched));
    EXPECT_FALSE(SVGClass::matchProperty("value", "label", matched));
    EXPECT_TRUE(matched) << "a later miss keeps the flag";
}

TEST_F(ObjectBase, DefaultsAndReservedKeys)
{
    const auto button = makeButton();
    EXPECT_EQ(button->get("alphaDisabled"), juce::var(0.4));
    EXPECT_EQ(button->get("enable"), juce::var(true));
    EXPECT_EQ(button->get("buffered"), juce::var(false));
    EXPECT_EQ(button->get("visible"), juce::var(true));
    EXPECT_EQ(button->get("click"), objectBaseArray({ false, false }));

    // A second listener on the widget's tree. It records names in order, which shows whether a
    // change reached others while the widget itself was passed over.
    struct Other : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier& name) override
        {
            heard.add(name.toString());
        }
        juce::StringArray heard;
    } other;
    button->SVGClass::properties.addListener(&other);

    // setProperty() drops these three keys. The destruction test below has to write them straight
    // to the tree for that reason.
    for (const char* reserved : { "absoluteURL", "tree", "control" })
        button->setProperty(reserved, "x");
    EXPECT_FALSE(button->SVGClass::properties.hasProperty("absoluteURL"));
    EXPECT_FALSE(button->SVGClass::properties.hasProperty("tree"));
    EXPECT_FALSE(button->SVGClass::properties.hasProperty("control"));

    button->setProperty("value", 1, button.get()); // the object itself is skipped, others are told
    EXPECT_TRUE(button->seen.isEmpty());
    EXPECT_EQ(other.heard, juce::StringArray("value"));

    // Loading from an object stores the values without telling the widget, so "seen" stays empty,
    // and it leaves out the reserved "tree" as setProperty() does.
    button->setPropertiesFromObject(juce::JSON::parse(R"({"label":"x","tree":"y"})"));
    EXPECT_EQ(button->get("label"), "x");
    EXPECT_TRUE(button->seen.isEmpty());
    EXPECT_FALSE(button->SVGClass::properties.hasProperty("tree"));
    // The listener is declared after the button and is destroyed first, while the tree still
    // exists, so it has to be removed by hand.
    button->SVGClass::properties.removeListener(&other);
}

TEST_F(ObjectBase, VisibleNeedsSettingsVisibilityWhenPresent)
{
    // Each row is "visible", "settingsVisibility" and the expected state. Both must be true when
    // both are present, and the strings "true" and "false" count as booleans.
    const std::tuple<juce::var, juce::var, bool> cases[] = {
        { true, {}, true },     { true, false, false },     { true, true, true },
        { false, true, false }, { "true", "false", false },
    };
    for (const auto& [visible, settings, shown] : cases)
    {
        const auto button = makeButton();
        button->setProperty("visible", visible);
        // A void entry means that the property is absent, which is a different case from false, so
        // nothing is set.
        if (!settings.isVoid())
            button->setProperty("settingsVisibility", settings);
        EXPECT_EQ(button->isVisible(), shown) << visible.toString() << " / " << settings.toString();
    }
}

TEST_F(ObjectBase, MimicDisableOnlyOnItsOwnChange)
{
    const auto button = makeButton();
    // Set before "mimicDisable", because the alpha is taken when that property changes.
    button->setProperty("alphaDisabled", 0.25);
    button->setProperty("mimicDisable", true);
    // JUCE keeps the alpha in 8 bits: 0.25 * 255 = 63.75 is rounded to 64 and reads back as about
    // 0.251, hence the tolerance of one step.
    EXPECT_NEAR(button->getAlpha(), 0.25f, 1.0f / 255);
    EXPECT_TRUE(button->isEnabled());

    // Resetting the alpha by hand makes a repeated dimming visible, since "mimicDisable" is still
    // true.
    button->setAlpha(1.0f);
    button->applyProperty(*button, {}, true);
    EXPECT_FLOAT_EQ(button->getAlpha(), 1.0f) << "applying all keys does not repeat it";

    button->setProperty("mimicDisable", false);
    EXPECT_FLOAT_EQ(button->getAlpha(), 1.0f);
}

TEST_F(ObjectBase, DisablingDimsTheObjectAndItsSVGChildrenBelowTheViewRoot)
{
    // The chain is root, outer, plain, inner, innermost. The plain component in the middle checks
    // that the walk passes through parents that are no SVG objects.
    ViewRoot root;
    auto outer = makeButton("outer");
    auto inner = makeButton("inner");
    auto innermost = makeButton("innermost");
    juce::Component plain;
    root.addChildComponent(*outer);
    outer->addChildComponent(plain);
    plain.addChildComponent(*inner);
    inner->addChildComponent(*innermost);

    outer->setProperty("enable", false);
    EXPECT_FALSE(outer->isEnabled());
    EXPECT_NEAR(outer->getAlpha(), 0.4f, 1.0f / 255);
    EXPECT_TRUE(Orvane::isDisabledByAncestor(*innermost)); // through a component that is no SVG object
    // The innermost button is dimmed although its own "enable" was not touched; only the outer one
    // is disabled.
    EXPECT_NEAR(innermost->getAlpha(), 0.4f, 1.0f / 255);

    inner->setProperty("alphaDisabled", 0.1); // the change makes the widget redo its alpha
    EXPECT_NEAR(inner->getAlpha(), 0.1f, 1.0f / 255);

    outer->setProperty("enable", true);
    EXPECT_FLOAT_EQ(innermost->getAlpha(), 1.0f);

    // The slider family applies "enable" itself.
    innermost->SVGClass::properties.setPropertyExcludingListener(innermost.get(), "enable", false, nullptr);
    // The tree now says false but the widget was not told, so this call alone could disable it.
    // With false as the last argument it leaves the component enabled.
    innermost->applyProperty(*innermost, "enable", false);
    EXPECT_TRUE(innermost->isEnabled());
    // Brings the tree back in line with the component, which was enabled all along.
    innermost->SVGClass::properties.setPropertyExcludingListener(innermost.get(), "enable", true, nullptr);

    // A view root ends the walk: a disabled object above it does not count.
    auto above = makeButton("above");
    above->addChildComponent(root);
    above->setProperty("enable", false);
    EXPECT_FALSE(Orvane::isDisabledByAncestor(*inner));
}

TEST_F(ObjectBase, SizesClicksAndBuffering)
{
    ViewRoot root;
    auto button = makeButton("b");
    juce::Component middle;
    root.addChildComponent(middle);
    middle.addChildComponent(*button);

    // Two numbers are width and height. A missing height counts as 0, and a value that is no array
    // leaves the bounds at the last 7 by 0.
    button->setProperty("size", objectBaseArray({ 30, 20 }));
    EXPECT_EQ(button->getBounds(), juce::Rectangle<int>(0, 0, 30, 20));
    button->setProperty("size", objectBaseArray({ 7 }));
    EXPECT_EQ(button->getBounds(), juce::Rectangle<int>(0, 0, 7, 0));
    button->setProperty("size", "40:40");
    EXPECT_EQ(button->getBounds(), juce::Rectangle<int>(0, 0, 7, 0));

    // "baseSize" resizes the view root found above the button, past the plain component between
    // them, and not the button.
    button->setProperty("baseSize", objectBaseArray({ 300, 200 }));
    EXPECT_EQ(root.getBounds(), juce::Rectangle<int>(0, 0, 300, 200));
    const auto lonely = makeButton();
    lonely->setProperty("baseSize", objectBaseArray({ 300, 200 })); // no view root: nothing happens
    EXPECT_EQ(lonely->getBounds(), juce::Rectangle<int>());

    // The first element is for the widget itself, the second for its children. A missing element
    // counts as false, and a value that is no array switches both off.
    const std::pair<juce::var, std::pair<bool, bool>> clicks[] = {
        { objectBaseArray({ true, false }), { true, false } },
        { objectBaseArray({ false, true }), { false, true } },
        { objectBaseArray({ true }), { true, false } },
        { "nonsense", { false, false } },
    };
    for (const auto& [value, expected] : clicks)
    {
        button->setProperty("click", value);
        // Both flags start as the opposite of what is expected, so a call that left them alone
        // would fail the check.
        bool self = !expected.first;
        bool children = !expected.second;
        button->getInterceptsMouseClicks(self, children);
        EXPECT_EQ(std::make_pair(self, children), expected) << value.toString();
    }

    button->setProperty("buffered", true);
    EXPECT_NE(button->getCachedComponentImage(), nullptr);
    button->setProperty("buffered", false);
    EXPECT_EQ(button->getCachedComponentImage(), nullptr);
}

TEST_F(ObjectBase, TargetsReachDirectChildControlsOnly)
{
    auto parent = makeButton("parent");
    auto child = makeButton("child");
    auto grandchild = makeButton("grandchild");
    juce::Component plain;
    plain.setComponentID("plain");
    parent->addChildComponent(*child);
    parent->addChildComponent(plain);
    child->addChildComponent(*grandchild);

    // The three elements are the child's ID, the property name and the value. The child is
    // notified as for a normal change, which "seen" confirms.
    parent->setProperty("targetLine", objectBaseArray({ "child", "label", "from line" }));
    EXPECT_EQ(child->get("label"), "from line");
    EXPECT_EQ(child->seen, juce::StringArray("label"));

    SVGClass::applyTargets(*parent, objectBaseArray({
                                        Orvane::makePropertyChange("child", "value", 5),
                                        Orvane::makePropertyChange("grandchild", "value", 6), // not a direct child
                                        Orvane::makePropertyChange("plain", "value", 7),      // no control
                                        Orvane::makePropertyChange("missing", "value", 8),
                                        Orvane::makePropertyChange("child", "", 9), // no property name
                                        "not an object",
                                    }));
    // Still 5, so the later entry without a property name did not overwrite it.
    EXPECT_EQ(child->get("value"), juce::var(5));
    EXPECT_TRUE(grandchild->get("value").isVoid());

    parent->setProperty("targetLine", objectBaseArray({ "child", "label" })); // too short
    EXPECT_EQ(child->get("label"), "from line");
    SVGClass::applyTargets(*parent, "no array"); // nothing to do
}

TEST_F(ObjectBase, AutoArrangeFollowsOtherComponents)
{
    juce::Component parent;
    parent.setSize(200, 100);
    auto button = makeButton("b");
    parent.addChildComponent(*button);
    auto kid = makeButton("kid");
    kid->setSize(10, 33);
    button->addChildComponent(*kid);

    button->setSize(5, 6);
    // The list is read in pairs of a dimension and its source, without regard to case. Here the
    // width comes from the parent (200) and the height from the button's own child (33).
    button->setProperty("autoArrange",
                        objectBaseArray({ "Width", "parent.width", "height", "kid.HEIGHT", "depth", "parent.width" }));
    ASSERT_EQ(button->autoArrangeEntries.size(), 2) << "a pair naming no known dimension is passed over";
    button->applyAutoArrange();
    EXPECT_EQ(button->getBounds(), juce::Rectangle<int>(0, 0, 200, 33));

    // A later set-up appends; entries apply in order, so the centring sees the width set before it.
    button->setProperty("autoArrange", objectBaseArray({ "width", "kid.width", "centreX", "PARENT.centreX" }));
    ASSERT_EQ(button->autoArrangeEntries.size(), 4);
    parent.setSize(301, 100);
    button->applyAutoArrange();
    // All four entries run in order: width 301, height 33, width 10, then the centre. The parent's
    // centre is 301 / 2 = 150 in integers, so a width of 10 puts the left edge at 145.
    EXPECT_EQ(button->getWidth(), 10);
    EXPECT_EQ(button->getBounds().getCentreX(), 150);

    // A component that goes away is replaced by the parent instead of being used after its deletion.
    kid.reset();
    button->applyAutoArrange();
    // Both entries that used the child now read the same dimension of the parent: height 100
    // instead of 33, width 301 instead of 10.
    EXPECT_EQ(button->getBounds().getHeight(), 100);
    EXPECT_EQ(button->getWidth(), 301);

    // Odd counts and non-arrays set up nothing.
    const auto other = makeButton();
    other->setProperty("autoArrange", objectBaseArray({ "width" }));
    other->setProperty("autoArrange", "width:parent.width");
    EXPECT_TRUE(other->autoArrangeEntries.isEmpty());
}

TEST_F(ObjectBase, UnresolvedParentStopsTheVisit)
{
    auto button = makeButton("b");
    // A size unlike the parent's, so that any change made too early would show.
    button->setSize(1, 1);
    button->setProperty("autoArrange", objectBaseArray({ "width", "parent.width" }));
    button->applyAutoArrange(); // no parent yet
    EXPECT_EQ(button->getWidth(), 1);

    juce::Component parent;
    parent.setSize(80, 10);
    parent.addChildComponent(*button);
    // The entry outlived the failed visit, so the property need not be set again.
    button->applyAutoArrange();
    EXPECT_EQ(button->getWidth(), 80) << "the parent is taken once it exists";
}

TEST_F(ObjectBase, DestructionDetachesThePropertyTree)
{
    juce::ValueTree registry("svgControlTree");
    juce::ValueTree kept;
    {
        const auto button = makeButton();
        // A ValueTree is a handle to shared data, so this copy keeps the tree alive after the
        // button is gone.
        kept = button->SVGClass::properties;
        registry.addChild(kept, -1, nullptr);
        kept.setProperty("tree", "registry", nullptr);
        kept.setProperty("control", "holder", nullptr);
        kept.setProperty("absoluteURL", "/b", nullptr);
    }
    // The destructor takes the tree out of its parent and clears "tree" and "control", but leaves
    // "absoluteURL" in place.
    EXPECT_EQ(registry.getNumChildren(), 0);
    EXPECT_FALSE(kept.hasProperty("tree"));
    EXPECT_FALSE(kept.hasProperty("control"));
    EXPECT_EQ(kept["absoluteURL"], "/b");
}

TEST(ComponentTree, PositionInTheViewRoot)
{
    juce::Component top;
    ViewRoot root;
    juce::Component a, b;
    top.addChildComponent(root);
    root.addChildComponent(a);
    a.addChildComponent(b);
    top.setTopLeftPosition(1000, 1000);
    root.setTopLeftPosition(100, 100);
    a.setTopLeftPosition(10, 20);
    b.setTopLeftPosition(3, 4);
    // Only offsets below the view root count: 3 + 10 and 4 + 20. The positions of the root and of
    // the window above it are left out.
    EXPECT_EQ(Orvane::getPositionInSVGBase(b), juce::Point<int>(13, 24));
    EXPECT_EQ(Orvane::getPositionInSVGBase(root), juce::Point<int>());
    EXPECT_TRUE(Orvane::isSVGBaseComponent(&root));
    EXPECT_FALSE(Orvane::isSVGBaseComponent(&a));
    EXPECT_FALSE(Orvane::isSVGBaseComponent(nullptr));

    juce::Component loose, inner;
    loose.addChildComponent(inner);
    loose.setTopLeftPosition(5, 5);
    inner.setTopLeftPosition(1, 2);
    // Without a view root the walk goes to the top and includes the topmost component's own
    // position: 1 + 5 and 2 + 5.
    EXPECT_EQ(Orvane::getPositionInSVGBase(inner), juce::Point<int>(6, 7));
}

TEST_F(ObjectBase, LayerComponentsReplaceTheDrawableWhenTheLayerPlacesAGenre)
{
    manager.registerClass<TestButton>();
    ASSERT_EQ(manager.registerGenres("<svg id=\"Face::class:Button\"/>"), 1);
    // The "face" layer names a genre in its ID and so becomes a widget; "shade" is plain artwork
    // and becomes a drawable.
    const auto document = juce::parseXML(
        "<svg width=\"100\" height=\"100\">"
        "<g id=\"face::genre:Face::label:placed\"><rect x=\"20\" y=\"30\" width=\"40\" height=\"10\"/></g>"
        "<g id=\"shade\"><rect x=\"5\" y=\"5\" width=\"10\" height=\"10\"/></g></svg>");
    juce::Component parent;
    std::unique_ptr<juce::Component> slot;

    SVGClass::createLayerComponent(parent, manager, *document, "shade", { 2, 2 }, slot);
    ASSERT_NE(dynamic_cast<juce::Drawable*>(slot.get()), nullptr);
    EXPECT_EQ(parent.getNumChildComponents(), 0) << "a plain drawable is left to the caller";

    SVGClass::createLayerComponent(parent, manager, *document, "face", { 2, 2 }, slot);
    auto* face = dynamic_cast<TestButton*>(slot.get());
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->getComponentID(), "face");
    EXPECT_EQ(face->get("label"), "placed");
    EXPECT_EQ(face->getParentComponent(), &parent);
    // The rectangle's position in the document less the given offset: 20 - 2 and 30 - 2. The size
    // is kept.
    EXPECT_EQ(face->getBounds(), juce::Rectangle<int>(18, 28, 40, 10));

    // A group template (the template of a genre inside a document) yields its layers too.
    const auto group = juce::parseXML("<g id=\"Knob::class:Button\"><g id=\"face::genre:Face\"><rect x=\"20\" y=\"30\" "
                                      "width=\"40\" height=\"10\"/></g><g id=\"other\"/></g>");
    // A separate parent and slot leave the face in the first slot for the checks that follow.
    juce::Component groupParent;
    std::unique_ptr<juce::Component> groupSlot;
    SVGClass::createLayerComponent(groupParent, manager, *group, "face", { 0, 0 }, groupSlot);
    ASSERT_NE(dynamic_cast<TestButton*>(groupSlot.get()), nullptr);
    EXPECT_EQ(groupSlot->getBounds(), juce::Rectangle<int>(20, 30, 40, 10));
    EXPECT_EQ(groupSlot->getParentComponent(), &groupParent);

    SVGClass::createLayerComponent(parent, manager, *document, "", { 0, 0 }, slot);
    EXPECT_EQ(slot.get(), face) << "an empty layer name does nothing";
    // A layer that is not found still fills the slot with a drawable, not with null. The old
    // widget is deleted here, so "face" dangles from now on.
    SVGClass::createLayerComponent(parent, manager, *document, "missing", { 0, 0 }, slot);
    EXPECT_NE(dynamic_cast<juce::Drawable*>(slot.get()), nullptr);
    EXPECT_EQ(parent.getNumChildComponents(), 0) << "the previous component went with the slot";
}
} // namespace
