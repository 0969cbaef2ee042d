/*
 * Checks that the built-in genres reach new managers, then tests the logo by its geometry and its
 * painted pixels. A value turns the blades, the blades are flattened to line segments, and each
 * can be cut where it meets its neighbour before it becomes a path again. Angles and crossings are
 * tested on those segments directly, without painting; colour and outline are tested on snapshots.
 */
#include "orvane/instrument/AutoArrangerLayout.h"
#include "orvane/instrument/InstrumentBuiltIns.h"
#include "orvane/instrument/ZedovadiLogoAnim.h"

#include "orvane/instrument/tests/support/InstrumentTestSupport.h"
#include "orvane/svg/SVGManager.h"
#include "orvane/svg/tests/support/GuiTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// The animated logo, and the registration of the instrument built-ins.
namespace
{
using Orvane::ZedovadiLogoAnim;
using Orvane::Testing::countVisiblePixels;
using Orvane::Testing::snapshotOf;

TEST(InstrumentBuiltIns, EveryManagerMadeAfterInstallingBuildsTheLogoAndTheArrangerByKeyword)
{
    // Has to come before the manager is constructed, since managers take up the installed
    // built-ins when they are made.
    Orvane::installInstrumentBuiltIns();
    Orvane::SVGManager manager;
    EXPECT_TRUE(manager.getGenreNames().contains("ZedovadiLogoAnim"));
    EXPECT_TRUE(manager.getGenreNames().contains("AutoArrangerLayout"));

    const auto logo = manager.createComponentForGenre("ZedovadiLogoAnim", nullptr);
    EXPECT_NE(dynamic_cast<ZedovadiLogoAnim*>(logo.get()), nullptr);

    // Placed by an element, the genre takes the element's properties.
    const auto placing = juce::parseXML("<g id=\"arranger::genre:AutoArrangerLayout::size:400:200::lineColour:red\"/>");
    const auto arranger = manager.createComponent(*placing);
    auto* layout = dynamic_cast<Orvane::AutoArrangerLayout*>(arranger.get());
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->getComponentID(), "arranger");
    EXPECT_EQ(layout->getBounds(), juce::Rectangle<int>(0, 0, 400, 200));
    EXPECT_EQ(layout->lineColour, juce::Colours::red);

    // The installed genres belong to the built-ins, so a reset brings them back instead of
    // dropping them.
    manager.resetBuiltIns();
    EXPECT_TRUE(manager.hasGenre("ZedovadiLogoAnim"));
}

struct Logo : ::testing::Test
{
    // The properties are appended to the placing ID and so start with "::", as in
    // "logo::value:0.5".
    std::unique_ptr<ZedovadiLogoAnim> make(const juce::String& properties = {}, int width = 100, int height = 100)
    {
        const auto placing = juce::parseXML("<g id=\"logo" + properties + "\"/>");
        auto logo = std::make_unique<ZedovadiLogoAnim>(manager, nullptr, placing.get());
        logo->setBounds(0, 0, width, height);
        logo->setVisible(true);
        return logo;
    }

    // Direction of the blade's first segment, in degrees clockwise on screen.
    static double firstSegmentAngle(const ZedovadiLogoAnim& logo)
    {
        const auto segments = ZedovadiLogoAnim::flattenToSegments(logo.createBladePath(50.0f, 50.0f, 40.0f));
        const auto first = segments.segments.getFirst();
        // Screen y grows downwards, so a positive atan2 angle is a clockwise turn.
        return juce::radiansToDegrees(std::atan2(static_cast<double>(first.getEndY() - first.getStartY()),
                                                 static_cast<double>(first.getEndX() - first.getStartX())));
    }

    Orvane::SVGManager manager;
};

TEST_F(Logo, DrawsNothingVisibleUntilItHasALineColour)
{
    auto logo = make("::value:0.5");
    // A value alone paints nothing, so the pixels counted further down come from the colour.
    EXPECT_EQ(countVisiblePixels(snapshotOf(*logo)), 0);

    logo->setProperty("lineColour", "red");
    logo->repaint();
    const auto image = snapshotOf(*logo);
    EXPECT_GT(countVisiblePixels(image), 200);
    EXPECT_EQ(image.getPixelAt(50, 5).getRed(), 255); // the circle's top
    EXPECT_EQ(logo->lineColour, juce::Colours::red);
}

TEST_F(Logo, ValueTurnsTheBladesAboutTheirOuterEndsWithoutLimit)
{
    struct Case
    {
        const char* properties;
        float opening;
        double turn; // degrees, relative to the unturned blade
    };
    // The opening is 38 degrees times the value, and the blade turns by the opening less 9
    // degrees. Value 2 gives 76 and 67, and -0.5 gives -19 and -28.
    const Case cases[] = {
        { "", 0.0f, -9.0 }, // no "value": closed, turned back 9 degrees
        { "::value:1", 38.0f, 29.0 },
        { "::value:2", 76.0f, 67.0 }, // not clamped
        { "::value:-0.5", -19.0f, -28.0 },
    };

    auto unturned = make();
    // An opening of exactly 9 degrees cancels the 9 degrees of turning back, which leaves the
    // blade unturned as the reference.
    unturned->setProperty("value", 9.0 / 38.0);
    const double reference = firstSegmentAngle(*unturned);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.properties);
        const auto logo = make(c.properties);
        EXPECT_FLOAT_EQ(logo->opening, c.opening);
        // Two atan2 angles can differ by a full circle for the same direction; remainder folds the
        // difference into -180 to 180.
        const double turn = std::remainder(firstSegmentAngle(*logo) - reference, 360.0);
        EXPECT_NEAR(turn, c.turn, 0.01);

        // Whatever the turn, a blade starts at its outer end on the circle.
        const auto blade = logo->createBladePath(50.0f, 50.0f, 40.0f);
        const auto start = ZedovadiLogoAnim::flattenToSegments(blade).segments.getFirst().getStart();
        EXPECT_NEAR(start.x, 50.0f, 1e-4f);
        // The centre is at y 50 and the radius is 40, so the top of the circle is at y 10.
        EXPECT_NEAR(start.y, 10.0f, 1e-4f);
    }
}

TEST_F(Logo, OnlyAValueChangeAsksForARepaint)
{
    auto logo = make("::lineColour:red");
    auto& counter = Orvane::Testing::RepaintCounter::attachTo(*logo);

    logo->setProperty("lineThickness", 6.0);
    logo->setProperty("lineColour", "blue");
    EXPECT_EQ(counter.repaints, 0);
    EXPECT_FLOAT_EQ(logo->lineThickness, 6.0f); // taken, shown at the next repaint
    EXPECT_EQ(logo->lineColour, juce::Colours::blue);

    logo->setProperty("value", 0.25);
    // The exact number of repaints is left open; only their absence would be wrong.
    EXPECT_GE(counter.repaints, 1);
}

TEST_F(Logo, AWideLogoDrawsAnEllipseWhileTheBladesKeepTheWidthsRadius)
{
    auto logo = make("::lineColour:red::value:0.5", 300, 100);
    // The centre is at (150, 50). The last area checked below spans x 25 to 95, at least 55 pixels
    // left of it, where a radius of 50 could not reach.
    const auto image = snapshotOf(*logo);
    // The outline is squeezed into the height: it passes just inside the top and bottom edges mid-way.
    EXPECT_GT(countVisiblePixels(image, { 145, 2, 10, 5 }), 0);
    EXPECT_GT(countVisiblePixels(image, { 145, 93, 10, 5 }), 0);
    // Blades of the height's radius would stay within about 50 pixels of the centre; the width's reach further.
    EXPECT_GT(countVisiblePixels(image, { 25, 35, 70, 30 }), 0);
}

TEST(LogoSegments, ABladeEndsAtTheFirstCrossingWithItsNeighbourOrIsKeptWhole)
{
    using Lines = std::vector<juce::Line<float>>;
    // count has to match the number of segments, so it is set only after all lines are in.
    const auto segmentList = [](const Lines& lines) {
        ZedovadiLogoAnim::SegmentList list;
        for (const auto& line : lines)
            list.segments.add(line);
        list.count = list.segments.size();
        return list;
    };
    struct Case
    {
        const char* name;
        Lines neighbour;
        bool crosses;
        Lines expected;
    };
    // Three segments of 10 along the x axis, so a crossing at x 15 falls in the second and one at
    // x 25 in the third.
    const Lines blade{ { 0.0f, 0.0f, 10.0f, 0.0f }, { 10.0f, 0.0f, 20.0f, 0.0f }, { 20.0f, 0.0f, 30.0f, 0.0f } };
    // In "second segment" the cut at 15 keeps the first segment, shortens the second and drops the
    // third. In "first segment" the neighbour's first line meets the blade at 25, but its second
    // line meets the blade's first segment at 5, and so 5 wins.
    const Case cases[] = {
        { "misses", { { 0.0f, 5.0f, 30.0f, 5.0f } }, false, blade },
        { "second segment",
          { { 15.0f, -5.0f, 15.0f, 5.0f }, { 25.0f, -5.0f, 25.0f, 5.0f } },
          true,
          { { 0.0f, 0.0f, 10.0f, 0.0f }, { 10.0f, 0.0f, 15.0f, 0.0f } } },
        // The first of A's segments decides, whichever of B's segments it meets.
        { "first segment",
          { { 25.0f, -5.0f, 25.0f, 5.0f }, { 5.0f, -5.0f, 5.0f, 5.0f } },
          true,
          { { 0.0f, 0.0f, 5.0f, 0.0f } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto a = segmentList(blade);
        // Shortens the list in place and returns whether there was a crossing; without one the
        // list must stay as it was.
        EXPECT_EQ(ZedovadiLogoAnim::clipAtFirstCrossing(a, segmentList(c.neighbour)), c.crosses);
        ASSERT_EQ(a.count, static_cast<int>(c.expected.size()));
        ASSERT_EQ(a.segments.size(), a.count);
        for (int i = 0; i < a.count; ++i)
            EXPECT_EQ(a.segments[i], c.expected[static_cast<size_t>(i)]) << i;

        const auto path = ZedovadiLogoAnim::pathFromSegments(a);
        // The path has to end at the cut, for example at x 15, and not at the blade's old end at x
        // 30.
        EXPECT_EQ(path.getCurrentPosition(), c.expected.back().getEnd());
    }
    // An empty list gives an empty path, whose bounds are a zero rectangle.
    EXPECT_EQ(ZedovadiLogoAnim::pathFromSegments({}).getBounds(), juce::Rectangle<float>());
}
} // namespace
