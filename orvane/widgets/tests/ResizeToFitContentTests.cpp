/*
 * Checks how an owner is sized to the extent of its children plus padding, driven by property
 * writes and by moves of the components. A property write reaches FitPanel's handler, which calls
 * refreshContentFit for the content-fit keys. PanelWithChildren supplies such a panel with two
 * children, and the tests then compare its bounds and padding fields with worked-out sizes. Where
 * padding or a minimum width matters, it is written before the switch, because switching on is
 * what fits the owner to its content.
 */
#include "orvane/svg/SVGControl.h"
#include "orvane/svg/SVGManager.h"
#include "orvane/widgets/ResizeToFitContent.h"

#include "orvane/svg/tests/support/ControlView.h"
#include "orvane/svg/tests/support/GuiTest.h"
#include "orvane/widgets/tests/WidgetTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using Orvane::SVGManager;
using Orvane::Testing::array;

// The smallest owner: a control whose handler runs the refresh on the resize keys.
class FitPanel : public juce::Component, public Orvane::SVGControl, public Orvane::ResizeToFitContent<FitPanel>
{
public:
    explicit FitPanel(const SVGManager& manager) : SVGControl(manager), ResizeToFitContent<FitPanel>(this) {}

    // A ValueTree listener also hears changes in child trees, so the handler first checks that the
    // change is in the panel's own tree. A key that is not part of the content fit starts no
    // refresh here.
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& key) override
    {
        if (tree == SVGClass::properties && isContentFitProperty(key))
            refreshContentFit();
    }
};

// Children at (0, 0, 100, 20) and (0, 30, 80, 20) in an owner at (7, 9, 10, 10).
struct PanelWithChildren
{
    // The panel starts at 10 x 10, smaller than the children's joint extent of 100 x 50 (right
    // edge 0 + 100, bottom edge 30 + 20), so a fit always shows as a change of size.
    PanelWithChildren()
    {
        panel.setBounds(7, 9, 10, 10);
        first.setBounds(0, 0, 100, 20);
        second.setBounds(0, 30, 80, 20);
        panel.addAndMakeVisible(first);
        panel.addAndMakeVisible(second);
    }

    // The order matters: the panel is built from the manager, and the children, declared last, are
    // destroyed first and so detach from a panel that still exists.
    SVGManager manager;
    FitPanel panel{ manager };
    juce::Component first;
    juce::Component second;
};

struct Fit : ::testing::Test, PanelWithChildren
{};

TEST_F(Fit, ConstructorWritesTheSwitchOffWithoutRunningTheHandler)
{
    EXPECT_TRUE(panel.SVGClass::properties.hasProperty("resizeToFitContent"));
    EXPECT_FALSE(static_cast<bool>(panel.SVGClass::properties["resizeToFitContent"]));
    EXPECT_EQ(panel.getBounds(), juce::Rectangle<int>(7, 9, 10, 10));
}

TEST(FitRules, SizeIsTheChildrenExtentPlusPaddingAtTheOldPosition)
{
    struct Case
    {
        const char* name;
        std::initializer_list<std::pair<const char*, juce::var>> properties;
        juce::Rectangle<int> bounds;
        // The padding the owner should hold afterwards, checked apart from the bounds.
        int right, bottom;
    };
    // The sizes build on 100 x 50. With right 5, left 7, bottom 9 the pair for right is taken,
    // left is unknown and ends the reading, so bottom stays 0 and the result is 105 x 50.
    const Case cases[] = {
        { "bottom padding", { { "resizePadding", array({ "bottom", 25 }) } }, { 7, 9, 100, 75 }, 0, 25 },
        { "no padding", {}, { 7, 9, 100, 50 }, 0, 0 },
        { "minimum width", { { "resizeMinimumWidth", 150 } }, { 7, 9, 150, 50 }, 0, 0 },
        { "a minimum width given as text does not count",
          { { "resizeMinimumWidth", "150" } },
          { 7, 9, 100, 50 },
          0,
          0 },
        { "processing stops at an unknown side",
          { { "resizePadding", array({ "right", 5, "left", 7, "bottom", 9 }) } },
          { 7, 9, 105, 50 },
          5,
          0 },
        { "sides ignore case", { { "resizePadding", array({ "RIGHT", 5, "Bottom", 9 }) } }, { 7, 9, 105, 59 }, 5, 9 },
        { "an odd count is no padding",
          { { "resizePadding", array({ "bottom", 25, "right" }) } },
          { 7, 9, 100, 50 },
          0,
          0 },
        { "a number first is no padding", { { "resizePadding", array({ 25, "bottom" }) } }, { 7, 9, 100, 50 }, 0, 0 },
        { "a later pair for a side wins",
          { { "resizePadding", array({ "bottom", 5, "bottom", 9 }) } },
          { 7, 9, 100, 59 },
          0,
          9 },
        { "a fractional value counts 0", { { "resizePadding", array({ "bottom", 2.5 }) } }, { 7, 9, 100, 50 }, 0, 0 },
        { "a text other than a bound counts 0",
          { { "resizePadding", array({ "right", "depth" }) } },
          { 7, 9, 100, 50 },
          0,
          0 },
        { "a bound of the owner",
          { { "resizePadding", array({ "right", "x", "bottom", "height" }) } },
          { 7, 9, 107, 60 },
          7,
          10 },
    };

    for (const auto& c : cases)
    {
        // A new panel for each case, so that no padding, minimum width or fitted size carries
        // over.
        PanelWithChildren fit;
        for (const auto& [key, value] : c.properties)
            fit.panel.setProperty(key, value);
        fit.panel.setProperty("resizeToFitContent", true);
        EXPECT_EQ(fit.panel.getBounds(), c.bounds) << c.name;
        EXPECT_EQ(fit.panel.rightPadding, c.right) << c.name;
        // The bound "height" is read while the owner is 10 high. The field still holds 10 after
        // the fit has made the owner 60 high, so the padding does not grow with its own result.
        EXPECT_EQ(fit.panel.bottomPadding, c.bottom) << c.name;
    }
}

TEST_F(Fit, OffLeavesTheSizeAlone)
{
    panel.setProperty("resizePadding", array({ "bottom", 25 }));
    // The lowest edge is now 220, which would show in the height if the fit ran.
    second.setBounds(0, 200, 80, 20);
    EXPECT_EQ(panel.getBounds(), juce::Rectangle<int>(7, 9, 10, 10));
}

TEST_F(Fit, FollowsChildrenThatMoveOrArriveUntilSwitchedOff)
{
    panel.setProperty("resizeToFitContent", true);
    // The bottom edge moves to 100 + 20 = 120, while the width still comes from the first child.
    second.setBounds(0, 100, 80, 20);
    EXPECT_EQ(panel.getBounds(), juce::Rectangle<int>(7, 9, 100, 120));

    juce::Component late;
    late.setBounds(0, 0, 300, 5);
    panel.addAndMakeVisible(late); // followed from its next move
    late.setSize(310, 5);
    EXPECT_EQ(panel.getWidth(), 310);

    panel.setProperty("resizeToFitContent", false);
    second.setBounds(0, 400, 80, 20);
    late.setSize(50, 5);
    EXPECT_EQ(panel.getBounds(), juce::Rectangle<int>(7, 9, 310, 120));
    // The fixture's panel outlives this local child, so it is taken out before it goes.
    panel.removeChildComponent(&late);
}

TEST_F(Fit, ATextPaddingWaitsForTheOwnerToHaveBounds)
{
    // With empty bounds there is no width to read yet, so the padding has to wait.
    panel.setBounds({});
    panel.setProperty("resizePadding", array({ "right", "width" }));
    EXPECT_TRUE(panel.paddingPending);
    EXPECT_EQ(panel.rightPadding, 0);

    panel.setBounds(10, 0, 200, 40);
    EXPECT_FALSE(panel.paddingPending);
    EXPECT_EQ(panel.rightPadding, 200);

    // 100 of content plus the stored 200 gives 300. The 200 is the width from before this fit.
    panel.setProperty("resizeToFitContent", true);
    EXPECT_EQ(panel.getBounds(), juce::Rectangle<int>(10, 0, 300, 50));
}

TEST_F(Fit, ANumberPaddingSetWhileATextOneWaitsIsTakenAtOnce)
{
    panel.setBounds({});
    panel.setProperty("resizePadding", array({ "right", "width" }));
    ASSERT_TRUE(panel.paddingPending);

    panel.setProperty("resizePadding", array({ "bottom", 25 }));
    EXPECT_FALSE(panel.paddingPending);
    EXPECT_EQ(panel.bottomPadding, 25);
}

TEST(FitEdges, AnOwnerWithoutChildrenIsNeverResized)
{
    SVGManager manager;
    FitPanel panel(manager);
    panel.setBounds(1, 2, 3, 4);
    panel.setProperty("resizePadding", array({ "right", 20, "bottom", 20 }));
    panel.setProperty("resizeToFitContent", true);
    // Fitting no content would leave just the padding, 20 x 20, instead of the bounds set here.
    panel.setBounds(1, 2, 30, 40);
    EXPECT_EQ(panel.getBounds(), juce::Rectangle<int>(1, 2, 30, 40));
}

TEST(FitEdges, ContentLeftOrAboveTheOriginGivesSizeZero)
{
    SVGManager manager;
    FitPanel panel(manager);
    juce::Component child;
    // The right and bottom edges are both at -50 + 10 = -40. The size stops at 0 instead of going
    // negative, and the position is kept.
    child.setBounds(-50, -50, 10, 10);
    panel.setBounds(5, 5, 40, 40);
    panel.addAndMakeVisible(child);
    panel.setProperty("resizeToFitContent", true);
    EXPECT_EQ(panel.getBounds(), juce::Rectangle<int>(5, 5, 0, 0));
}
} // namespace
