/*
 * These tests build SVGGeneric containers from small SVG genres and look at the children that
 * result. A manager shared by the fixture knows the classes and genres, and build turns a placing
 * id into a container, so a test changes behaviour by adding properties to that id. What is drawn
 * is checked by reading pixels from snapshots, and events are passed in by calling the mouse
 * methods directly.
 */
#include "orvane/widgets/SVGGeneric.h"
#include "orvane/widgets/SVGSliderBase.h"
#include "orvane/widgets/WidgetBuiltIns.h"

#include "orvane/svg/SVGManager.h"
#include "orvane/svg/tests/support/TestWidgets.h"
#include "orvane/widgets/tests/WidgetTestSupport.h"

#include <gtest/gtest.h>

// The generic container: which layers are drawn, built or hidden, and how it passes mouse, wheel and property
// events on.
namespace
{
using Orvane::SVGGeneric;
using Orvane::Testing::mouseEvent;

// Every layer has its own fill, so a single pixel tells which one was drawn. The badge names a
// genre that the fixture never registers, and the fader sits at x 10 to 39, y 20 to 79.
constexpr const char* tileGenres = R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100"
    id="Tile::class:Generic::highlight:true::forwardScrollToSliders:true">
  <rect id="back" width="200" height="100" fill="#101010"/>
  <g id="fader::genre:Fader"><rect x="10" y="20" width="30" height="60" fill="#202020"/></g>
  <g id="badge::genre:Missing"><rect x="60" y="20" width="10" height="10" fill="#404040"/></g>
  <g id="top"><rect x="150" width="20" height="20" fill="#303030"/></g>
  <g id="highlight"><rect width="200" height="100" fill="#ffff00"/></g>
</svg>)";

// The genre that the tile's fader layer names, built as a StandardSlider.
constexpr const char* faderGenre = R"(<svg xmlns="http://www.w3.org/2000/svg" width="30" height="60">
  <g id="Fader::class:StandardSlider"><rect width="30" height="60"/></g>
</svg>)";

// Holds the manager that builds the containers. As a fixture member it outlives the local ones
// made in a test's body.
struct Generic : ::testing::Test
{
    // Classes are registered before the genres whose ids name them, and the fader before the tile
    // that places it.
    Generic()
    {
        Orvane::registerWidgetBuiltIns(manager);
        manager.registerClass<SVGGeneric>();
        manager.registerClass<Orvane::StandardSlider>();
        manager.registerGenres(faderGenre);
        manager.registerGenres(tileGenres);
    }

    // Takes the whole placing id, genre included; an empty one stands for a plain tile. If the
    // result is not an SVGGeneric, the failure is recorded and an empty pointer returned, so
    // callers check for null before going on.
    std::unique_ptr<SVGGeneric> build(const juce::String& placingID = {})
    {
        auto placing =
            Orvane::Testing::parseElement("<g id=\"" + (placingID.isEmpty() ? "tile::genre:Tile" : placingID) + "\"/>");
        auto component = manager.createComponent(*placing);
        auto* generic = dynamic_cast<SVGGeneric*>(component.get());
        EXPECT_NE(generic, nullptr);
        if (generic == nullptr)
            return {};
        // Released only after the cast has succeeded, so on the failing path above the component
        // still has an owner that deletes it.
        component.release();
        return std::unique_ptr<SVGGeneric>(generic);
    }

    // Which colour a component shows at a point of the container.
    static juce::Colour colourAt(juce::Component& component, int x, int y)
    {
        // The snapshot includes child components, so the pixel shows whatever lies on top at that
        // point.
        const auto image = component.createComponentSnapshot(component.getLocalBounds());
        return image.getPixelAt(x, y);
    }

    Orvane::SVGManager manager;
};

TEST_F(Generic, LayersStackBackgroundGenreChildrenFrontAndAHiddenHighlight)
{
    auto tile = build("tile::genre:Tile::front:top");
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->getBounds(), juce::Rectangle<int>(0, 0, 200, 100)); // from the document's size

    // background, the built fader, the unbuildable badge as a hidden drawable, front, highlight.
    ASSERT_EQ(tile->getNumChildComponents(), 5);
    // Children are in drawing order, back to front, so index 1 is the first thing above the
    // background.
    auto* fader = dynamic_cast<Orvane::StandardSlider*>(tile->getChildComponent(1));
    ASSERT_NE(fader, nullptr);
    EXPECT_EQ(fader->getComponentID(), "fader");
    EXPECT_EQ(fader->getBounds(), juce::Rectangle<int>(10, 20, 30, 60));
    EXPECT_NE(dynamic_cast<juce::Drawable*>(tile->getChildComponent(2)), nullptr);
    EXPECT_FALSE(tile->getChildComponent(2)->isVisible());
    EXPECT_EQ(tile->getChildComponent(4), tile->highlightLayer.get());
    EXPECT_FALSE(tile->highlightLayer->isVisible());

    // The background holds neither the front layer, the genre layers nor the highlight.
    const auto background = tile->getChildComponent(0)->createComponentSnapshot({ 0, 0, 200, 100 });
    // The second point lies inside the top layer and the third inside the badge, yet both show the
    // back layer's colour. The whole tile shows 0xff303030 at the second point, so the front layer
    // is drawn apart from the background.
    EXPECT_EQ(background.getPixelAt(5, 5), juce::Colour(0xff101010));
    EXPECT_EQ(background.getPixelAt(155, 5), juce::Colour(0xff101010));
    EXPECT_EQ(background.getPixelAt(65, 25), juce::Colour(0xff101010));
    EXPECT_EQ(colourAt(*tile, 155, 5), juce::Colour(0xff303030)); // drawn by the front layer

    // The genre sets highlight to true, and the layer is shown only between enter and exit.
    tile->mouseEnter(mouseEvent(*tile, { 5, 5 }, { 5, 5 }));
    EXPECT_TRUE(tile->highlightLayer->isVisible());
    tile->mouseExit(mouseEvent(*tile, { 5, 5 }, { 5, 5 }));
    EXPECT_FALSE(tile->highlightLayer->isVisible());
}

TEST_F(Generic, IgnoredLayersAreNeitherDrawnNorBuilt)
{
    auto tile = build("tile::genre:Tile::ignore:fader");
    ASSERT_NE(tile, nullptr);
    for (auto* child : tile->getChildren())
        EXPECT_EQ(dynamic_cast<Orvane::SVGSliderBase*>(child), nullptr);
    tile->setSize(200, 100);
    // This point is inside the fader's rectangle, whose own fill is 0xff202020, so the ignored
    // layer has not been painted into the background either.
    EXPECT_EQ(colourAt(*tile->getChildComponent(0), 20, 30), juce::Colour(0xff101010));
}

TEST_F(Generic, ForwardCopiesEveryChangeButBoundsToChildControls)
{
    auto tile = build("tile::genre:Tile::forward:true");
    ASSERT_NE(tile, nullptr);
    auto* fader = dynamic_cast<Orvane::SVGControl*>(tile->getChildComponent(1));
    ASSERT_NE(fader, nullptr);
    tile->setProperty("colourRole", "accent");
    EXPECT_EQ(fader->properties["colourRole"].toString(), "accent");
    // The bounds describe the tile's own place in its parent; a copy would be wrong for the fader,
    // which has its place inside the tile.
    tile->setProperty("bounds", "1,2,3,4");
    EXPECT_FALSE(fader->properties.hasProperty("bounds"));
}

TEST_F(Generic, WheelGoesToSlidersOnlyWhileEnabled)
{
    auto tile = build();
    ASSERT_NE(tile, nullptr);
    auto* fader = dynamic_cast<Orvane::StandardSlider*>(tile->getChildComponent(1));
    ASSERT_NE(fader, nullptr);
    // A known starting value, set without notifying listeners, so that a later change can only
    // come from the wheel.
    fader->setValue(0.5, juce::dontSendNotification);
    // The braces clear every field, leaving the vertical movement set below as the only input.
    juce::MouseWheelDetails wheel{};
    wheel.deltaY = 1.0f;

    tile->setProperty("enable", false);
    // The point 5, 5 lies outside the fader, so the movement can reach the slider only by the
    // container passing it on.
    tile->mouseWheelMove(mouseEvent(*tile, { 5, 5 }, { 5, 5 }), wheel);
    EXPECT_EQ(fader->getValue(), 0.5);

    tile->setProperty("enable", true);
    tile->mouseWheelMove(mouseEvent(*tile, { 5, 5 }, { 5, 5 }), wheel);
    // Only the fact of a change is checked, so the slider's step and direction may vary without
    // breaking this test.
    EXPECT_NE(fader->getValue(), 0.5);
}

TEST_F(Generic, NoTemplateLeavesAnEmptyContainer)
{
    // Built directly with a null document, without going through build or the registered genres.
    SVGGeneric empty(manager, nullptr, nullptr);
    EXPECT_EQ(empty.getNumChildComponents(), 0);
    EXPECT_TRUE(empty.layerComponents.isEmpty());
}
} // namespace
