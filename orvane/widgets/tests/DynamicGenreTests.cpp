/*
 * Checks which child a dynamic genre shows, hides or deletes as its "source" changes, and how a
 * dynamic icon picks, tints and fits its picture. The genre tests register two page genres, switch
 * between them through show() and follow the children with safe pointers, which tell a deleted
 * child from a hidden one. The icon tests build their icon from the "Icons" genre and read back
 * the drawable it holds, its transform and its fill colours.
 */
#include "orvane/widgets/SVGDynamicGenre.h"
#include "orvane/widgets/SVGDynamicIcon.h"

#include "orvane/widgets/tests/ButtonView.h"

#include <gtest/gtest.h>

// The dynamic genre (a child chosen by "source", cached when switched away) and the dynamic icon.
namespace
{
using Orvane::SVGDynamicGenre;
using Orvane::SVGDynamicIcon;
using Orvane::Testing::ButtonView;
using Orvane::Testing::LogCapture;

// Both genres have the same class and size, so only the component ID or the address tells their
// children apart.
constexpr const char* pageGenres = R"(<svg xmlns="http://www.w3.org/2000/svg">
  <g id="PageA::class:Label"><rect width="50" height="20"/></g>
  <g id="PageB::class:Label"><rect width="50" height="20"/></g>
</svg>)";

struct DynamicGenre : ::testing::Test
{
    DynamicGenre()
    {
        // The genres have to be known to the manager before show() can name them.
        view.manager.registerGenres(pageGenres);
        genre.setSize(100, 40);
    }

    void show(const juce::String& source) { genre.setProperty("source", source); }

    ButtonView view;
    // Declared after view, whose manager it uses, and so destroyed before it.
    SVGDynamicGenre genre{ view.manager, nullptr, nullptr };
};

TEST_F(DynamicGenre, SwitchingBackReusesTheCachedChildAndEmptyDeletesTheShownOne)
{
    show("PageA");
    ASSERT_NE(genre.child, nullptr);
    // Becomes null when the component is deleted, so it can be asked about a child that is no
    // longer the shown one.
    const juce::Component::SafePointer<juce::Component> first(genre.child.get());
    EXPECT_EQ(first->getComponentID(), "PageA");

    show("PageB");
    const juce::Component::SafePointer<juce::Component> second(genre.child.get());
    EXPECT_FALSE(first->isVisible());
    show("PageA");
    EXPECT_EQ(genre.child.get(), first.getComponent()); // not built again
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(second->isVisible());
    EXPECT_EQ(second->getParentComponent(), &genre); // kept, hidden

    show("<empty>");
    EXPECT_EQ(genre.child, nullptr);
    EXPECT_EQ(first.getComponent(), nullptr); // deleted, not cached
    // Nothing is cached for PageA any more, so this has to build a new child.
    show("PageA");
    EXPECT_NE(genre.child, nullptr);
}

TEST_F(DynamicGenre, ATextWithAnIdPartBuildsANewChildOnEverySwitch)
{
    // The part before "::" becomes the child's component ID and the part after it names the genre.
    show("area::PageA");
    const juce::Component::SafePointer<juce::Component> first(genre.child.get());
    ASSERT_NE(first.getComponent(), nullptr);
    EXPECT_EQ(first->getComponentID(), "area");
    show("PageB");
    show("area::PageA");
    EXPECT_NE(genre.child.get(), first.getComponent());
    // Also gives the comparison above its meaning: while the first child exists, a new one cannot
    // have its address.
    EXPECT_NE(first.getComponent(), nullptr); // the old one stays cached
}

TEST_F(DynamicGenre, UnknownGenresShowNothingAndKeepThePreviousChildCached)
{
    show("PageA");
    const juce::Component::SafePointer<juce::Component> first(genre.child.get());
    show("NoSuchGenre");
    EXPECT_EQ(genre.child, nullptr);
    // Unlike "<empty>", an unknown name leaves the child shown before alive, so going back to
    // PageA finds the same one.
    EXPECT_NE(first.getComponent(), nullptr);
    show("PageA");
    EXPECT_EQ(genre.child.get(), first.getComponent());
}

TEST_F(DynamicGenre, ForwardsPropertiesButNotBoundsToItsChildControls)
{
    show("PageA");
    show("PageB");
    // PageA is hidden and cached by now, PageB is shown. Both are children of the genre, so the
    // loop below checks that the hidden one receives the value as well.
    genre.setProperty("forward", true);
    genre.setProperty("value", "shared");
    genre.setProperty("bounds", Orvane::Testing::array({ 0, 0, 10, 10 }));
    for (auto* each : genre.getChildren())
    {
        const auto& properties = dynamic_cast<Orvane::SVGControl*>(each)->properties;
        EXPECT_EQ(properties["value"].toString(), "shared");
        EXPECT_FALSE(properties.hasProperty("bounds"));
    }
}

TEST_F(DynamicGenre, FitsTheChildByScalingUnlessItHasNoArea)
{
    show("PageA");
    // 50 x 20 into 100 x 40 is a factor of 2 both ways, so the transformed bounds fill the genre
    // exactly.
    genre.child->setSize(50, 20);
    genre.setProperty("scaling", "stretched");
    const auto fitted = genre.child->getLocalBounds().toFloat().transformedBy(genre.child->getTransform());
    EXPECT_EQ(fitted, juce::Rectangle<float>(0.0f, 0.0f, 100.0f, 40.0f));

    genre.setSize(0, 40);
    // Reset after the resize, so that only the change of "scaling" below could alter the
    // transform. With a width of 0 it must leave the identity alone.
    genre.child->setTransform({});
    genre.setProperty("scaling", "centre");
    EXPECT_TRUE(genre.child->getTransform().isIdentity());
}

// The colour of every shape of the drawable tree, in tree order.
void collectFills(const juce::Component& component, juce::Array<juce::Colour>& fills)
{
    // Only shapes have a fill; groups add nothing themselves and are just walked through. A parent
    // comes before its children, which gives the tests fixed indices.
    if (const auto* shape = dynamic_cast<const juce::DrawableShape*>(&component))
        fills.add(shape->getFill().colour);
    for (const auto* child : component.getChildren())
        collectFills(*child, fills);
}

struct DynamicIcon : ::testing::Test
{
    DynamicIcon()
    {
        auto component = view.manager.createComponentForGenre("Icons", nullptr);
        // Ownership moves from the returned pointer to icon. The cast needs "Icons" to be a genre
        // of the dynamic icon class.
        icon.reset(dynamic_cast<SVGDynamicIcon*>(component.release()));
        icon->setSize(80, 40);
    }

    juce::Array<juce::Colour> fills() const
    {
        juce::Array<juce::Colour> result;
        // Empty while no picture has been set.
        if (icon->iconDrawable != nullptr)
            collectFills(*icon->iconDrawable, result);
        return result;
    }

    ButtonView view;
    std::unique_ptr<SVGDynamicIcon> icon;
};

TEST_F(DynamicIcon, AMissingLayerKeepsThePictureShownBefore)
{
    icon->setProperty("icon", "dot");
    auto* shown = icon->iconDrawable.get();
    ASSERT_NE(shown, nullptr);

    LogCapture log;
    icon->setProperty("icon", "nothing");
    // The same object, so the picture was not rebuilt either.
    EXPECT_EQ(icon->iconDrawable.get(), shown);
    EXPECT_TRUE(log.contains("Error: invalid svg layer/group name"));
}

TEST_F(DynamicIcon, IconColourReplacesWhiteKeepingAlphaOnlyWhenOpaque)
{
    struct Case
    {
        const char* colour;
        juce::Colour expectedWhitePart; // the half-transparent white square
    };
    // The square's own alpha is 0x80. The opaque ff00ff00 takes that over and gives 8000ff00,
    // while 4000ff00 brings its own alpha and replaces it.
    const Case cases[] = {
        { "ff00ff00", juce::Colour(0x8000ff00) },
        { "4000ff00", juce::Colour(0x4000ff00) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.colour);
        icon->setProperty("iconColour", c.colour);
        icon->setProperty("icon", "star");
        // Set once before there is a picture and again after: applying the colour a second time
        // must not change the result.
        icon->setProperty("iconColour", c.colour);
        const auto colours = fills();
        ASSERT_EQ(colours.size(), 2);
        // Alpha is kept in steps of 1/255, about 0.004, so the tolerance allows for rounding of
        // two steps.
        EXPECT_NEAR(colours[0].getFloatAlpha(), c.expectedWhitePart.getFloatAlpha(), 0.01f);
        EXPECT_EQ(colours[0].withAlpha(1.0f), c.expectedWhitePart.withAlpha(1.0f));
        EXPECT_EQ(colours[1], juce::Colour(0xffff0000)); // not white: untouched
    }
}

TEST_F(DynamicIcon, TheFitIsMadeWhenThePictureIsSetNotOnResize)
{
    icon->setProperty("icon", "star"); // 40 x 20 into 80 x 40: scaled by 2
    const auto before = icon->iconDrawable->getTransform();
    EXPECT_NEAR(before.mat00, 2.0f, 0.001f);

    // A new fit would give a scale of 1 here; the unchanged transform still has 2.
    icon->setSize(40, 20);
    EXPECT_EQ(icon->iconDrawable->getTransform(), before);
    // Changing "scaling" does make a new fit, now for the area of 40 x 20.
    icon->setProperty("scaling", "centre");
    EXPECT_NEAR(icon->iconDrawable->getTransform().mat00, 1.0f, 0.001f);
}
} // namespace
