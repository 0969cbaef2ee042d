/*
 * Checks that a radio group keeps one of its members selected. Controls join a group through a
 * "radio" URL, and registerAll() brings them into the control tree. After that a selection can
 * come from a member's "value", from the group's "selectedURL" or from the group's "value", and
 * the tests read the outcome from the members. Later tests cover what is left when members are
 * removed.
 */
#include "orvane/svg/SVGControlTree.h"

#include "orvane/svg/tests/support/ControlView.h"
#include "orvane/svg/tests/support/GuiTest.h"

#include <gtest/gtest.h>

namespace
{
using Orvane::Testing::ControlView;
using Orvane::Testing::LogCapture;
using Orvane::Testing::TestButton;

// Kept apart from the gtest fixture so that a table-driven test can build a fresh view for each
// row.
struct GroupView
{
    // Three members of "/V/group"; radioIndex values when given.
    void addMembers(std::initializer_list<int> radioIndices = {})
    {
        for (int i = 0; i < 3; ++i)
        {
            // Resolved against the member's own URL: "/V/m0" and "../group" give "/V/group", so
            // all three share one group.
            auto& member = view.add("m" + juce::String(i), { { "radio", "../group" } });
            // Indices are used only when there is one for each member; a list of another length is
            // ignored.
            if (radioIndices.size() == 3)
                member.setProperty("radioIndex", *(radioIndices.begin() + i));
            members.push_back(&member);
        }
    }

    // One digit per member in the order they were added, so "010" means that m1 is selected.
    juce::String selection() const
    {
        juce::String selected;
        for (const auto* member : members)
            selected << (static_cast<bool>(member->get("value")) ? "1" : "0");
        return selected;
    }

    // The returned tree is a handle to shared data, so a property set on this temporary reaches
    // the group itself.
    juce::ValueTree groupTree() { return view.tree->getRadioGroup("/V/group")->groupTree; }

    ControlView view;
    std::vector<TestButton*> members;
};

struct RadioGroup : ::testing::Test, GroupView
{};

TEST_F(RadioGroup, SelectsTheFirstMemberWhenNoneIsSelected)
{
    addMembers();
    view.registerAll();
    EXPECT_EQ(selection(), "100");
    EXPECT_EQ(groupTree()["selectedURL"], juce::var("/V/m0"));
    EXPECT_EQ(groupTree().getParent(), view.tree->registry);
    EXPECT_EQ(groupTree()["absoluteURL"], juce::var("/V/group"));
}

TEST_F(RadioGroup, SelectingAMemberDeselectsTheOthers)
{
    addMembers();
    view.registerAll();
    members[2]->setProperty("value", true);
    EXPECT_EQ(selection(), "001");
    EXPECT_EQ(groupTree()["selectedURL"], juce::var("/V/m2"));

    // Writing the URL on the group moves the selection without touching a member.
    groupTree().setProperty("selectedURL", "/V/m1", nullptr);
    EXPECT_EQ(selection(), "010");
}

TEST_F(RadioGroup, ClickingTheSelectedMemberOffSelectsItAgain)
{
    addMembers();
    view.registerAll();
    members[1]->setProperty("value", true);
    // The group does not accept an empty selection and sets the value back to true.
    members[1]->setProperty("value", false);
    EXPECT_EQ(selection(), "010");
}

TEST_F(RadioGroup, TheGroupValueSelectsByRadioIndexThenByPosition)
{
    // With indices 5, 2, 0 the value 2 matches m1 and gives "010", whereas position 2 would be m2.
    // Position counts only when no indices are given.
    const struct
    {
        const char* name;
        std::initializer_list<int> radioIndices;
        int value;
        const char* expected;
    } cases[] = {
        { "radioIndex 2 is the second member", { 5, 2, 0 }, 2, "010" },
        { "without radioIndex, position 2", {}, 2, "001" },
        { "out of range changes nothing", {}, 7, "100" },
        { "negative changes nothing", {}, -1, "100" },
    };
    for (const auto& c : cases)
    {
        GroupView fixture;
        fixture.addMembers(c.radioIndices);
        fixture.view.registerAll();
        fixture.groupTree().setProperty("value", c.value, nullptr);
        EXPECT_EQ(fixture.selection(), c.expected) << c.name;
    }
}

TEST_F(RadioGroup, AValueSetBeforeRegistrationSelectsThatPosition)
{
    addMembers();
    // This runs before registerAll(), so the group must be available from its URL alone and hold
    // the value until its members arrive.
    groupTree().setProperty("value", 1, nullptr);
    view.registerAll();
    EXPECT_EQ(selection(), "010");
}

TEST_F(RadioGroup, IndexOfURLPrefersRadioIndex)
{
    addMembers({ 5, 2, 0 });
    view.registerAll();
    auto group = view.tree->getRadioGroup("/V/group");
    // The result is the member's radioIndex 5, not its position 0. An unknown URL gives -1, and
    // selecting one returns false.
    EXPECT_EQ(group->getIndexOfURL("/V/m0"), 5);
    EXPECT_EQ(group->getIndexOfURL("/V/nobody"), -1);
    EXPECT_FALSE(group->select("/V/nobody"));
    EXPECT_FALSE(group->select(""));
}

TEST_F(RadioGroup, AOneMemberGroupKeepsItsMemberSelected)
{
    auto& only = view.add("solo", { { "radio", "../alone" } });
    view.registerAll();
    only.setProperty("value", false);
    EXPECT_EQ(only.get("value"), juce::var(true));
}

TEST_F(RadioGroup, ABareGroupNameIsWarnedAboutAndResolvedBelowTheMember)
{
    LogCapture log;
    view.add("solo", { { "radio", "bare" } });
    view.registerAll();
    EXPECT_TRUE(log.contains("Warning: radio group URL starts with neither '/' for an absolute URL nor '../' as a URL "
                             "relative to the containing component: bare"));
    EXPECT_TRUE(view.tree->radioGroups.contains("/V/solo/bare"));
    EXPECT_TRUE(log.contains("Radio group registered: /V/solo/bare"));
}

TEST_F(RadioGroup, RemovingTheSelectedMemberSelectsAnother)
{
    addMembers();
    view.registerAll();
    members[2]->setProperty("value", true);
    view.remove(*members[2]);
    // The removed control must not be read again, so its pointer goes before selection() runs. Two
    // digits remain, with m0 selected.
    members.pop_back();
    EXPECT_EQ(selection(), "10");
}

TEST_F(RadioGroup, TheLastMemberTakesTheGroupAlong)
{
    addMembers();
    view.registerAll();
    for (auto* member : members)
        view.remove(*member);
    members.clear();
    EXPECT_FALSE(view.tree->radioGroups.contains("/V/group"));
    EXPECT_EQ(view.tree->registry.getNumChildren(), 0);
}

TEST_F(RadioGroup, ADeclaredGroupKeepsItsSelectedURL)
{
    addMembers();
    // "mradio" declares the group without making this control one of its three members.
    view.add("declarer", { { "mradio", "../group" } });
    view.registerAll();
    auto group = view.tree->getRadioGroup("/V/group");
    EXPECT_TRUE(group->declared);
    members[1]->setProperty("value", true);
    members[1]->setProperty("value", false); // re-selects the member under "selectedURL"
    EXPECT_EQ(selection(), "010");
}
} // namespace
