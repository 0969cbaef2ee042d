/*
 * Exercises how controls in a tree exchange property values, forward them, send commands and test
 * their hit area. A ControlView holds the controls, and registerAll turns their "listen" entries
 * into property listeners, so a test adds its controls with their properties first and registers
 * them afterwards. Changes then travel from source to follower within setProperty, which lets the
 * tests check results on the next line. Commands take another path: the tree announces a new
 * broadcaster, BroadcasterWatcher attaches its CommandListener, and the received commands are
 * compared as text.
 */
#include "orvane/foundation/ValueHelpers.h"
#include "orvane/svg/SVGControl.h"
#include "orvane/svg/SVGControlTree.h"

#include "orvane/svg/tests/support/ControlView.h"
#include "orvane/svg/tests/support/GuiTest.h"

#include <gtest/gtest.h>

namespace
{
using Orvane::SVGControl;
using Orvane::Testing::array;
using Orvane::Testing::ControlView;
using Orvane::Testing::LogCapture;
using Orvane::Testing::TestButton;

// One property listener flattened to strings, so that whole lists can be compared by value. It
// leaves out the script, which the script tests check on the listener itself.
struct Binding
{
    juce::String url, source, target;
    bool operator==(const Binding& other) const
    {
        return url == other.url && source == other.source && target == other.target;
    }
};

// Keeps the order of the control's listeners, so the expected lists must follow the order of the
// groups in "listen".
std::vector<Binding> bindingsOf(const SVGControl& control)
{
    std::vector<Binding> result;
    for (const auto* listener : control.propertyListeners)
        result.push_back(
            { listener->sourceURL, listener->sourceProperty.toString(), listener->targetProperty.toString() });
    return result;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Binding. Without it a failed comparison would print raw bytes.
void PrintTo(const Binding& binding, std::ostream* os)
{
    *os << "{" << binding.url << " " << binding.source << " -> " << binding.target << "}";
}

TEST(ListenGrammar, GroupsOfThreeOrFourMakeBindings)
{
    struct Case
    {
        const char* name;
        juce::var listen;
        std::vector<Binding> expected;
    };
    // A group is source URL, source property, target property and optionally a script name. "!"
    // repeats the previous URL in first place, or the source property in third place. Relative
    // URLs resolve against the control: for "c" at /V/c, "../y" becomes /V/y. After a group with
    // the invalid name "1 bad", reading goes on at the next group, so "/y", "c", "!" still yields
    // c -> c.
    const Case cases[] = {
        { "two groups, the second relative",
          array({ "/x", "value", "!", "../y", "v", "w" }),
          { { "/x", "value", "value" }, { "/V/y", "v", "w" } } },
        { "a leading ! repeats nothing", array({ "!", "a", "b" }), {} },
        { "! repeats the previous URL",
          array({ "/x", "a", "b", "!", "c", "d" }),
          { { "/x", "a", "b" }, { "/x", "c", "d" } } },
        { "a capital .JS is a script name",
          array({ "/x", "a", "b", "Missing.JS", "/y", "c", "d" }),
          { { "/x", "a", "b" }, { "/y", "c", "d" } } },
        { "a fourth entry without .js starts a group that is too short",
          array({ "/x", "a", "b", "/y" }),
          { { "/x", "a", "b" } } },
        { "an invalid identifier skips its group only",
          array({ "/x", "1 bad", "b", "/y", "c", "!" }),
          { { "/y", "c", "c" } } },
        { "fewer than three entries", array({ "/x", "a" }), {} },
        { "not an array", "/x", {} },
    };

    for (const auto& c : cases)
    {
        // A new view for each case keeps controls and listeners of one case out of the next.
        ControlView view;
        auto& control = view.add("c", { { "listen", c.listen } });
        view.registerAll();
        EXPECT_EQ(bindingsOf(control), c.expected) << c.name;
    }
}

// Calls the parsing step directly on a well-formed group, so the missing registration is the only
// reason for the empty result.
TEST(ListenGrammar, UnregisteredControlsBindNothing)
{
    ControlView view;
    auto& control = view.add("c", { { "listen", array({ "/x", "a", "b" }) } });
    control.updatePropertyListeners();
    EXPECT_TRUE(control.propertyListeners.isEmpty());
}

struct Bindings : ::testing::Test
{
    ControlView view;
    LogCapture log;
};

TEST_F(Bindings, FollowTheSourceFromItsInitialValueOn)
{
    auto& source = view.add("x", { { "value", 3 } });
    auto& follower = view.add("c", { { "listen", array({ "../x", "value", "shown" }) } });
    view.registerAll();
    EXPECT_EQ(follower.get("shown"), juce::var(3));

    source.setProperty("value", 4);
    EXPECT_EQ(follower.get("shown"), juce::var(4));
    EXPECT_TRUE(follower.seen.contains("shown"));

    // Only the named source property is copied. Asking the property set itself tells an absent
    // property from one that holds an empty value.
    source.setProperty("other", 5);
    EXPECT_FALSE(follower.SVGClass::properties.hasProperty("other"));
}

// An absolute URL may name a control that does not exist yet. The binding stands, but the value 1
// that the source already had is not delivered; the first change, to 2, is.
TEST_F(Bindings, ASourceRegisteredLaterGivesNoInitialValueButItsChanges)
{
    auto& follower = view.add("c", { { "listen", array({ "/V/late", "value", "shown" }) } });
    view.registerAll();
    auto& late = view.add("late", { { "value", 1 } });
    view.tree->registerControl(&late, &late);
    EXPECT_FALSE(follower.SVGClass::properties.hasProperty("shown"));

    late.setProperty("value", 2);
    EXPECT_EQ(follower.get("shown"), juce::var(2));
}

// The change to 7 goes from a to b, and b's own change leads back to a, which already holds 7. One
// entry in each seen list shows that the echo ends there.
TEST_F(Bindings, TwoControlsBoundToEachOtherExchangeOnce)
{
    auto& a = view.add("a", { { "value", 0 }, { "listen", array({ "../b", "value", "!" }) } });
    auto& b = view.add("b", { { "value", 0 }, { "listen", array({ "../a", "value", "!" }) } });
    view.registerAll();
    // Registration may already have recorded changes from the initial exchange; clearing leaves
    // only those caused by the 7.
    a.seen.clear();
    b.seen.clear();

    a.setProperty("value", 7);
    EXPECT_EQ(b.get("value"), juce::var(7));
    EXPECT_EQ(a.seen, juce::StringArray("value"));
    EXPECT_EQ(b.seen, juce::StringArray("value"));
}

TEST_F(Bindings, AScriptMapsTheValue)
{
    auto& source = view.add("x", { { "value", 2 } });
    auto& follower = view.add("c", { { "listen", array({ "../x", "value", "shown", "scripts/DoubleValue.js" }) } });
    view.registerAll();
    ASSERT_NE(follower.propertyListeners.getFirst()->script, nullptr);
    // The script also applies to the initial value, 2 to 4. Casting to int makes the comparison
    // independent of the numeric type the script returns.
    EXPECT_EQ(static_cast<int>(follower.get("shown")), 4);

    source.setProperty("value", 21);
    EXPECT_EQ(static_cast<int>(follower.get("shown")), 42);
}

TEST_F(Bindings, AMissingScriptIsLoggedAndTheValuePassesUnchanged)
{
    auto& source = view.add("x", { { "value", 2 } });
    auto& follower = view.add("c", { { "listen", array({ "../x", "value", "shown", "lib/Nowhere.Missing.JS" }) } });
    view.registerAll();
    EXPECT_TRUE(log.contains("Error: Javascript file lib/Nowhere.Missing.JS not found"))
        << log.lines.joinIntoString("\n");
    EXPECT_EQ(follower.propertyListeners.getFirst()->script, nullptr);

    source.setProperty("value", 5);
    EXPECT_EQ(follower.get("shown"), juce::var(5));
}

// The source goes first, so the follower is removed while its listener refers to a control that
// has already left the tree.
TEST_F(Bindings, GoAwayWithTheirTree)
{
    auto& source = view.add("x", { { "value", 2 } });
    auto& follower = view.add("c", { { "listen", array({ "../x", "value", "shown" }) } });
    view.registerAll();
    view.remove(source);
    view.remove(follower); // its listeners leave a registry that is still there
    EXPECT_EQ(view.tree->registry.getNumChildren(), 0);
}

TEST_F(Bindings, ForwardSetsOnePropertyOfAnotherControlOrOfTheTree)
{
    auto& target = view.add("t");
    auto& sender = view.add("s", { { "value", 9 } });
    view.registerAll();

    const struct
    {
        const char* name;
        juce::var fwd;
        // Runs after forward(), so it reads the resulting state and not the one at the time the
        // table was built.
        std::function<juce::var()> read;
        juce::var expected;
    } cases[] = {
        { "a fixed value", array({ "../t", "open", 1 }), [&] { return target.get("open"); }, 1 },
        { "! sends the own value", array({ "../t", "level", "!now" }), [&] { return target.get("level"); }, 9 },
        { "the tree itself", array({ "tree", "mode", "dark" }), [&] { return view.tree->registry["mode"]; }, "dark" },
        { "two entries do nothing", array({ "../t", "ignored" }), [&] { return target.get("ignored"); }, {} },
    };
    for (const auto& c : cases)
    {
        sender.setProperty("fwd", c.fwd);
        sender.forward();
        EXPECT_EQ(c.read(), c.expected) << c.name;
    }

    // The logged location is the resolved one: "../nobody" seen from /V/s gives /V/nobody.
    sender.setProperty("fwd", array({ "../nobody", "open", 1 }));
    sender.forward();
    EXPECT_TRUE(log.contains("Error: missing forward location: /V/nobody"));
}

TEST_F(Bindings, TriggerSetsTheOwnValue)
{
    auto& control = view.add("c", { { "value", false } });
    control.trigger();
    EXPECT_EQ(control.get("value"), juce::var(true));
}

// Records each command as "name URL value", reading the value from the broadcaster during the
// callback. Both commands of a reused broadcaster appear only because notification is synchronous;
// a delayed one would find just the last value.
struct CommandListener : juce::ChangeListener
{
    void changeListenerCallback(juce::ChangeBroadcaster* source) override
    {
        auto* broadcaster = dynamic_cast<Orvane::SVGCommandBroadcaster*>(source);
        ASSERT_NE(broadcaster, nullptr);
        received.add(broadcaster->getName() + " " + broadcaster->url + " " + broadcaster->value.toString());
    }
    juce::StringArray received;
};

// Hears the tree announce new broadcasters and attaches a command listener to each.
struct BroadcasterWatcher : juce::ChangeListener
{
    // Subscribes for its whole lifetime, so the watched tree must outlive it.
    explicit BroadcasterWatcher(Orvane::SVGControlTree& watched) : tree(watched) { tree.addChangeListener(this); }
    ~BroadcasterWatcher() override { tree.removeChangeListener(this); }

    void changeListenerCallback(juce::ChangeBroadcaster*) override
    {
        ++announcements;
        // Goes through all broadcasters, since the announcement does not say which one is new.
        // Adding a listener that is already attached has no effect in JUCE, so commands are not
        // received twice.
        for (auto* broadcaster : tree.getCommandBroadcasters())
            broadcaster->addChangeListener(&commands);
    }

    Orvane::SVGControlTree& tree;
    CommandListener commands;
    int announcements = 0;
};

// The first command creates and announces the broadcaster before notifying, otherwise the watcher
// would miss the value 1. The second finds the same broadcaster, hence one announcement for two
// commands.
TEST_F(Bindings, CommandsReuseTheirBroadcasterAndNotifySynchronously)
{
    auto& control = view.add("c", { { "cmd", "open" }, { "cmdURL", "../target" } });
    view.registerAll();
    BroadcasterWatcher watcher(*view.tree);

    control.sendCommand(1);
    control.sendCommand("two");
    EXPECT_EQ(watcher.announcements, 1);
    EXPECT_EQ(watcher.commands.received, juce::StringArray({ "open /V/target 1", "open /V/target two" }));
    EXPECT_EQ(view.tree->getCommandBroadcasters().size(), 1);
}

// The first control has a tree but no "cmd"; the second has a "cmd" but stands for the case
// without a tree.
TEST_F(Bindings, CommandsNeedACommandNameAndATree)
{
    auto& unnamed = view.add("c");
    auto& unregistered = view.add("", { { "cmd", "open" } });
    view.registerAll();
    unnamed.sendCommand(1);
    unregistered.sendCommand(1);
    EXPECT_TRUE(view.tree->getCommandBroadcasters().isEmpty());
}

TEST_F(Bindings, ASettingsKeyAsksTheApplicationAtRegistration)
{
    // Must exist before registerAll, because the request is sent during registration.
    BroadcasterWatcher watcher(*view.tree);
    view.add("toggle", { { "settings", "defaultShowInfo" } });
    view.registerAll();
    EXPECT_EQ(watcher.commands.received, juce::StringArray("getValueFromSettings /V/toggle defaultShowInfo"));
}

// hitTestHitArea answers 1 inside the area, 0 outside it and -1 when there is no area. The zone
// spans 10 to 30 on both axes, so 15 is inside and 50 outside.
TEST(HitArea, FollowsTheOutlineOfTheNamedLayer)
{
    const std::shared_ptr<juce::XmlElement> document =
        juce::parseXML(R"(<svg id="Knob::class:Button" xmlns="http://www.w3.org/2000/svg" width="100" height="100">)"
                       R"(<rect id="zone" x="10" y="10" width="20" height="20" fill="#000000"/></svg>)");
    ControlView view;
    auto& control = view.add("c");
    EXPECT_EQ(control.hitTestHitArea(15, 15, {}), -1);

    control.setProperty("hit", "zone");
    control.createHitArea(document);
    EXPECT_EQ(control.hitTestHitArea(15, 15, {}), 1);
    EXPECT_EQ(control.hitTestHitArea(50, 50, {}), 0);
    // The picture's transform moves the area once.
    EXPECT_EQ(control.hitTestHitArea(50, 50, juce::AffineTransform::translation(30, 30)), 1);
    // Moved by 30, the zone spans 40 to 60. Applying the transform twice would give 70 to 90 and
    // wrongly include 75.
    EXPECT_EQ(control.hitTestHitArea(75, 75, juce::AffineTransform::translation(30, 30)), 0);

    // An unknown layer name discards the earlier area: 15, 15 was a hit before and now gives -1.
    control.setProperty("hit", "missing");
    control.createHitArea(document);
    EXPECT_EQ(control.hitTestHitArea(15, 15, {}), -1);
}
} // namespace
