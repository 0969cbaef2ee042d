/*
 * Tests the control tree through direct calls, without a window or mouse input. Controls are added
 * to a ControlView, and registerAll() then gives those with an ID a URL, puts their property trees
 * into the registry and notes pop-ups and radio groups. Calls such as showInfo() and
 * findRegistered() start from that URL, so they come after registration. The remaining tests cover
 * the tables the tree keeps by name: command broadcasters, meters, preset texts and info texts,
 * which differ in what a second entry under the same name does.
 */
#include "orvane/svg/SVGControlTree.h"

#include "orvane/svg/tests/support/ControlView.h"
#include "orvane/svg/tests/support/GuiTest.h"

#include <gtest/gtest.h>

namespace
{
using Orvane::SVGControl;
using Orvane::SVGControlTree;
using Orvane::Testing::array;
using Orvane::Testing::ControlView;
using Orvane::Testing::LogCapture;
using Orvane::Testing::TestButton;

TEST(URLHash, HashesTheUTF8BytesAsSignedValues)
{
    // Only the third URL can tell signed from unsigned bytes: C3 and A9 are -61 and -87 when
    // signed. The ASCII URLs hash the same either way.
    const std::pair<juce::String, juce::uint32> cases[] = {
        { "/a", 3648250004u },
        { "/", 4009773565u },
        { juce::String::fromUTF8("/\xc3\xa9"), 1455973449u },
    };
    for (const auto& [url, expected] : cases)
        EXPECT_EQ(SVGControlTree::hashURL(url), expected) << url;
}

TEST(Registration, NamesTheComponentAndWritesTheKeys)
{
    ControlView view;
    LogCapture log;
    juce::Component group; // no ID: left out of the URL
    view.view.addAndMakeVisible(group);
    auto& control = view.add("b", {}, &group);
    view.registerAll();

    EXPECT_EQ(control.getName(), "/V/b");
    EXPECT_EQ(control.getProperties()["test-id"], juce::var("/V/b"));
    EXPECT_EQ(control.get("absoluteURL"), juce::var("/V/b"));
    // The hash is an unsigned 32-bit number, and values such as 3648250004 do not fit an int, so
    // it has to be stored as int64 to stay positive.
    EXPECT_TRUE(control.get("URLHash").isInt64());
    EXPECT_EQ(static_cast<juce::int64>(control.get("URLHash")),
              static_cast<juce::int64>(SVGControlTree::hashURL("/V/b")));
    EXPECT_EQ(control.getControlTree(), view.tree);
    // The registry takes in the control's own property tree rather than a copy, so later writes by
    // the control show up in the registry.
    EXPECT_EQ(control.SVGClass::properties.getParent(), view.tree->registry);
    EXPECT_TRUE(control.seen.contains("tree"));
    EXPECT_FALSE(control.seen.contains("absoluteURL")); // written without telling the control
    EXPECT_TRUE(log.contains("Control registered: /V/b"));

    const auto* holder = dynamic_cast<SVGControl::Holder*>(control.get("control").getObject());
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->control.get(), &control);
    EXPECT_EQ(holder->component.getComponent(), &control);
}

TEST(Registration, AnEmptyOwnIDRegistersNothing)
{
    ControlView view;
    auto& control = view.add("");
    // A name set beforehand shows that registration left the component alone; with an ID it would
    // have been replaced by the URL.
    control.setName("kept");
    view.registerAll();
    EXPECT_EQ(control.getName(), "kept");
    EXPECT_FALSE(control.SVGClass::properties.hasProperty("absoluteURL"));
    EXPECT_EQ(view.tree->registry.getNumChildren(), 0);
}

TEST(Registration, TheHolderLetsGoOfADeletedControl)
{
    ControlView view;
    auto& control = view.add("b");
    view.registerAll();
    // This reference keeps the holder alive after its control and the control's properties are
    // gone, so that its two pointers can still be read.
    const SVGControl::Holder::Ptr holder(dynamic_cast<SVGControl::Holder*>(control.get("control").getObject()));
    view.remove(control);
    EXPECT_EQ(holder->control.get(), nullptr);
    EXPECT_EQ(holder->component.getComponent(), nullptr);
    EXPECT_EQ(view.tree->registry.getNumChildren(), 0);
}

TEST(Registration, RegisteredTreesAreFoundByURLAsAWalkOfTheRegistryFindsThem)
{
    ControlView view;
    auto& control = view.add("b");
    view.registerAll();
    auto& tree = *view.tree;
    auto& registry = tree.registry;
    // The plain linear search that findRegistered() must agree with. It returns the first child in
    // registry order, or an invalid tree when none matches.
    const auto walk = [&](const juce::String& url) { return registry.getChildWithProperty("absoluteURL", url); };
    EXPECT_EQ(tree.findRegistered("/V/b"), control.SVGClass::properties);

    // Two trees under one URL: the first in the registry's order answers, whatever order they came in.
    juce::ValueTree first("x"), second("x");
    second.setProperty("absoluteURL", "/dup", nullptr);
    registry.appendChild(second, nullptr);
    first.setProperty("absoluteURL", "/dup", nullptr);
    // Index 0 puts this tree ahead of the one that joined earlier. Comparing ValueTrees compares
    // identity, so two trees with the same type and URL are still told apart.
    registry.addChild(first, 0, nullptr);
    EXPECT_EQ(tree.findRegistered("/dup"), first);
    registry.removeChild(first, nullptr);
    EXPECT_EQ(tree.findRegistered("/dup"), second);

    // A URL changed in place, a tree that leaves, a URL written after the tree joined, one never seen.
    second.setProperty("absoluteURL", "/moved", nullptr);
    juce::ValueTree late("x");
    registry.appendChild(late, nullptr);
    late.setProperty("absoluteURL", "/late", nullptr);
    view.remove(control);
    // For "/dup", "/V/b" and "/never" both sides give an invalid tree, and those compare equal.
    // The two checks after the loop make sure that the other URLs are really found.
    for (const auto* url : { "/dup", "/moved", "/late", "/V/b", "/never" })
        EXPECT_EQ(tree.findRegistered(url), walk(url)) << url;
    EXPECT_EQ(tree.findRegistered("/moved"), second);
    EXPECT_EQ(tree.findRegistered("/late"), late);
}

TEST(Registration, PopupsStartHiddenAndDeclaredGroupsAreNoted)
{
    ControlView view;
    auto& popup = view.add("midi", { { "midiPopup", true } });
    // Seen from /V/m, "../group" is /V/group. No control has that URL here; declaring the group is
    // enough to have it noted.
    view.add("m", { { "mradio", "../group" } });
    view.registerAll();
    EXPECT_FALSE(popup.isVisible());
    EXPECT_EQ(popup.get("visible"), juce::var(false));
    EXPECT_EQ(view.tree->midiPopup.get(), &popup);
    EXPECT_EQ(view.tree->declaredRadioGroups, juce::StringArray("/V/group"));
    EXPECT_FALSE(view.tree->isMidiPopupVisible());
}

TEST(CommandBroadcasters, AddingReplacesAndAnnounces)
{
    ControlView view;
    int announcements = 0;
    struct Counter : juce::ChangeListener
    {
        explicit Counter(int& n) : count(n) {}
        void changeListenerCallback(juce::ChangeBroadcaster*) override { ++count; }
        int& count;
    } counter(announcements);
    view.tree->addChangeListener(&counter);

    view.tree->addCommandBroadcaster("open", "/a");
    view.tree->addCommandBroadcaster("open", "/b");
    // No message loop runs between the calls and this check, so the tree has to announce
    // synchronously. JUCE's sendChangeMessage() would deliver later and merge both into one.
    EXPECT_EQ(announcements, 2);
    EXPECT_EQ(view.tree->getCommandBroadcasters().size(), 1);
    EXPECT_EQ(view.tree->getCommandBroadcaster("open")->url, "/b");

    view.tree->removeCommandBroadcaster("open");
    EXPECT_EQ(view.tree->getCommandBroadcaster("open"), nullptr);
    // The counter is destroyed before the view, so it must leave the tree's listeners first.
    view.tree->removeChangeListener(&counter);
}

TEST(Meters, AnExistingEntryStays)
{
    ControlView view;
    auto first = std::make_shared<SVGControlTree::MeterSource>();
    view.tree->addMeter("out", first);
    // Unlike a command broadcaster, a second meter under a taken name is ignored; the old one has
    // to be removed before another can take its place.
    view.tree->addMeter("out", std::make_shared<SVGControlTree::MeterSource>());
    EXPECT_EQ(view.tree->getMeter("out"), first);
    EXPECT_EQ(view.tree->getMeter("never"), nullptr);
    view.tree->removeMeter("out");
    EXPECT_EQ(view.tree->getMeter("out"), nullptr);
}

TEST(PresetInfoTexts, ShortAlsoFillsAnEmptyShortTight)
{
    ControlView view;
    // Keys are stored in upper case. This first call fills both "SHORT" and the still empty "SHORT
    // TIGHT"; the second finds the latter taken and changes "SHORT" alone.
    view.tree->setPresetInfoText("Short", "first");
    view.tree->setPresetInfoText("Short", "second");
    EXPECT_EQ(view.tree->presetInfoTexts["SHORT"], "second");
    EXPECT_EQ(view.tree->presetInfoTexts["SHORT TIGHT"], "first");
    view.tree->setPresetInfoText("short", "lower");
    EXPECT_EQ(view.tree->presetInfoTexts["SHORT TIGHT"], "first");
}

struct InfoPanel : ::testing::Test
{
    InfoPanel()
    {
        view.registerAll();
        view.tree->setInfoText("tip", "unused");
    }

    // Sets the property that the text may refer to before showing it, since the tree reads the
    // hovered control's properties while building the panel text. The key "tip" reaches the
    // control's "Tip" because case does not matter.
    juce::String show(const juce::String& infoText, const juce::String& label)
    {
        hovered.setProperty("label", label);
        view.tree->setInfoText("tip", infoText);
        view.tree->showInfo("/V/knob");
        return panel.get("value").toString();
    }

    ControlView view;
    TestButton& panel = view.add("panel", { { "infoPanel", true } });
    TestButton& hovered = view.add("knob", { { "info", "Tip" } });
};

TEST_F(InfoPanel, ShowsTheTitleInBoldAndTheBodyWithPropertyTexts)
{
    // The text splits at the comma and the body is not trimmed, hence two spaces after the first
    // dash. "!$name!$" gives way to the control's property, or to nothing if it has none:
    // "x!$nothing!$y" becomes "xy". An unclosed "!$" goes together with the next character, so
    // "ab!$cd" becomes "abd". Escaping follows upper-casing, or "&lt;" would turn into "&LT;".
    // Inserted values are escaped too but not searched for markers again.
    const struct
    {
        const char* text;
        const char* label;
        const char* expected;
    } cases[] = {
        { "Title, hi !$label!$", "TEXT", "<body><b>TITLE</b> -  hi TEXT</body>" },
        { "Only a title", "", "<body><b>ONLY A TITLE</b></body>" },
        { "T,ab!$cd", "", "<body><b>T</b> - abd</body>" },
        { "T,x!$nothing!$y", "", "<body><b>T</b> - xy</body>" },
        { "T,!$label!$ and !$label!$", "twice", "<body><b>T</b> - twice and twice</body>" },
        { "A<b>,1 < 2 & !$label!$", "<b>bold</b>",
          "<body><b>A&lt;B&gt;</b> - 1 &lt; 2 &amp; &lt;b&gt;bold&lt;/b&gt;</body>" },
        { "T,!$label!$", "!$label!$", "<body><b>T</b> - !$label!$</body>" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(show(c.text, c.label), c.expected) << c.text;
}

TEST_F(InfoPanel, FallsBackToTheDefaultTextAndPrefersOverrides)
{
    const juce::String fallback(
        "<body>This is an information panel. As you rollover widgets with your mouse, information "
        "related to their usage will show up here.</body>");
    // No control is registered under this URL, so there is no info key to look up.
    view.tree->showInfo("/V/nobody");
    EXPECT_EQ(panel.get("value").toString(), fallback);
    view.tree->removeInfoTexts({ "TIP" });
    view.tree->showInfo("/V/knob");
    EXPECT_EQ(panel.get("value").toString(), fallback);

    view.tree->setInfoText("tip", "Plain");
    // The override wins over the ordinary text under the same key, and is formatted the same way,
    // with its title in upper case.
    view.tree->setInfoTextOverride("TIP", "Override");
    view.tree->showInfo("/V/knob");
    EXPECT_EQ(panel.get("value").toString(), "<body><b>OVERRIDE</b></body>");
}
} // namespace
