#include "orvane/widgets/DrawableButtonBase.h"
#include "orvane/widgets/SVGButton.h"
#include "orvane/widgets/SVGLabel.h"

#include "orvane/svg/SVGControlTree.h"
#include "orvane/svg/tests/support/GuiTest.h"
#include "orvane/widgets/tests/ButtonView.h"
#include "orvane/widgets/tests/WidgetTestSupport.h"

#include <gtest/gtest.h>

// The drawable button base, the button state layers with their shared pictures, and the SVG button.
namespace
{
using Orvane::DrawableButtonBase;
using Orvane::SVGButton;
using Orvane::Testing::array;
using Orvane::Testing::ButtonView;
using Orvane::Testing::ChangeRecorder;
using Orvane::Testing::CommandLog;
using Orvane::Testing::LogCapture;

std::unique_ptr<juce::Drawable> picture(const juce::String& name, float width = 20.0f, float height = 10.0f)
{
    auto rectangle = std::make_unique<juce::DrawableRectangle>();
    rectangle->setRectangle(juce::Parallelogram<float>({ 0.0f, 0.0f, width, height }));
    rectangle->setFill(juce::Colours::white);
    rectangle->setName(name);
    return rectangle;
}

// Which picture a plain drawable button shows (by name) and at which alpha, for the pictures given.
TEST(DrawableButtonBase, ChoosesThePictureForMouseToggleAndEnabledStateWithFallbacks)
{
    struct Case
    {
        const char* given; // names of the pictures given, among the eight
        bool on;
        juce::Button::ButtonState state;
        bool enabled;
        const char* shown;
        float alpha;
    };
    const Case cases[] = {
        { "normal", false, juce::Button::buttonOver, true, "normal", 1.0f },
        { "normal", true, juce::Button::buttonDown, true, "normal", 1.0f },
        { "normal", false, juce::Button::buttonNormal, false, "normal", 0.4f },
        { "normal over normalOn", true, juce::Button::buttonOver, true, "normalOn", 1.0f },
        { "normal over overOn", true, juce::Button::buttonDown, true, "overOn", 1.0f },
        { "normal over down", false, juce::Button::buttonDown, true, "down", 1.0f },
        { "normal over", true, juce::Button::buttonDown, true, "over", 1.0f },
        { "normal disabled", false, juce::Button::buttonNormal, false, "disabled", 1.0f },
        { "normal normalOn disabled", true, juce::Button::buttonNormal, false, "normalOn", 0.4f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.given) + " / shown " + c.shown);
        const juce::StringArray given = juce::StringArray::fromTokens(c.given, false);
        const char* names[] = { "normal", "over", "down", "disabled", "normalOn", "overOn", "downOn", "disabledOn" };
        std::unique_ptr<juce::Drawable> pictures[8];
        for (int i = 0; i < 8; ++i)
            if (given.contains(names[i]))
                pictures[i] = picture(names[i]);

        DrawableButtonBase button("b", DrawableButtonBase::fitted);
        button.setSize(40, 20);
        button.setImages(pictures[0].get(), pictures[1].get(), pictures[2].get(), pictures[3].get(), pictures[4].get(),
                         pictures[5].get(), pictures[6].get(), pictures[7].get());
        for (auto& each : pictures)
            each.reset(); // the button holds copies

        button.setToggleState(c.on, juce::dontSendNotification);
        button.setEnabled(c.enabled);
        button.setState(c.state);

        auto* shown = button.getShownImage();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->getName(), c.shown);
        EXPECT_FLOAT_EQ(shown->getAlpha(), c.alpha);
        bool self = true, children = true;
        shown->getInterceptsMouseClicks(self, children);
        EXPECT_FALSE(self || children);
    }
}

TEST(DrawableButtonBase, PlacesThePictureByItsStyle)
{
    struct Case
    {
        DrawableButtonBase::ButtonStyle style;
        juce::Rectangle<float> expected; // the picture's bounds in the button
    };
    // A 20 x 10 picture in a 100 x 100 button.
    const Case cases[] = {
        { DrawableButtonBase::raw, { 0.0f, 0.0f, 20.0f, 10.0f } },
        { DrawableButtonBase::stretched, { 0.0f, 0.0f, 100.0f, 100.0f } },
        { DrawableButtonBase::fitted, { 0.0f, 25.0f, 100.0f, 50.0f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.style));
        DrawableButtonBase button("b", c.style);
        button.setSize(100, 100);
        const auto normal = picture("normal");
        button.setImages(normal.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        auto* shown = button.getShownImage();
        const auto bounds = shown->getDrawableBounds().transformedBy(shown->getTransform());
        EXPECT_NEAR(bounds.getX(), c.expected.getX(), 0.01f);
        EXPECT_NEAR(bounds.getY(), c.expected.getY(), 0.01f);
        EXPECT_NEAR(bounds.getWidth(), c.expected.getWidth(), 0.01f);
        EXPECT_NEAR(bounds.getHeight(), c.expected.getHeight(), 0.01f);
    }
}

// The eight entries' pictures, as indexes of the first entry holding the same object (-1 for none).
std::vector<int> pictureSharing(SVGButton& button)
{
    std::vector<int> sharing;
    auto& layers = *button.stateLayers;
    for (int i = 0; i < 8; ++i)
    {
        int first = -1;
        for (int j = 0; j <= i && first < 0; ++j)
            if (layers.entry(j)->picture == layers.entry(i)->picture)
                first = j;
        sharing.push_back(layers.entry(i)->picture == nullptr ? -1 : first);
    }
    return sharing;
}

TEST(ButtonStateLayers, MissingLayersFallBackAndShareTheirSourcesPicture)
{
    // Entries: normal, over, down, disabled, normalOn, overOn, downOn, disabledOn.
    struct Case
    {
        const char* genre;
        std::vector<int> sharing;
        bool reportsMissingNormal;
    };
    const Case cases[] = {
        { "PlainButton", { 0, 0, 0, 0, 0, 0, 0, 0 }, false },
        { "ToggleButton", { 0, 0, 0, 0, 4, 4, 4, 4 }, false },
        { "OverOnlyButton", { 0, 1, 1, 0, 0, 1, 1, 0 }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.genre);
        ButtonView view;
        LogCapture log;
        auto& button = view.make(c.genre);
        EXPECT_EQ(pictureSharing(button), c.sharing);
        EXPECT_EQ(log.contains("Error: SVGButton: no valid 'normal' element found in " + juce::String(c.genre)),
                  c.reportsMissingNormal);
        if (c.reportsMissingNormal) // an empty rectangle stands in
        {
            EXPECT_NE(dynamic_cast<juce::DrawableRectangle*>(button.stateLayers->normal.picture->drawable.get()), nullptr);
        }
    }
}

// The fill of the first shape in the drawable tree.
juce::Colour firstFill(const juce::Component& drawable)
{
    if (const auto* shape = dynamic_cast<const juce::DrawableShape*>(&drawable))
        return shape->getFill().colour;
    for (const auto* child : drawable.getChildren())
        if (const auto colour = firstFill(*child); colour != juce::Colours::transparentBlack)
            return colour;
    return juce::Colours::transparentBlack;
}

TEST(ButtonStateLayers, ButtonsShareCachedPicturesOnlyForTheSameArtworkAndColour)
{
    ButtonView view;
    auto& first = view.make("PlainButton", "a");
    auto& second = view.make("PlainButton", "b");
    EXPECT_EQ(first.stateLayers->normal.picture, second.stateLayers->normal.picture);

    // A template of the same name and layer ids with other artwork gets a picture of its own.
    const std::shared_ptr<juce::XmlElement> otherArtwork = juce::parseXML(
        R"(<g id="PlainButton::class:Button"><g id="normal"><rect width="60" height="30" fill="#000000"/></g></g>)");
    SVGButton other(view.manager, otherArtwork, nullptr);
    EXPECT_NE(other.stateLayers->normal.picture, first.stateLayers->normal.picture);
    EXPECT_EQ(firstFill(*other.stateLayers->normal.picture->drawable), juce::Colours::black);
    EXPECT_EQ(firstFill(*first.stateLayers->normal.picture->drawable), juce::Colours::white);

    // Colours: "red" buttons share recoloured pictures; the uncoloured ones keep the document's white.
    auto& red = view.make("PlainButton", "r1");
    red.setProperty("buttonColour", "red");
    auto& red2 = view.make("PlainButton", "r2");
    red2.setProperty("buttonColour", "red");
    EXPECT_EQ(red.stateLayers->normal.picture, red2.stateLayers->normal.picture);
    EXPECT_NE(red.stateLayers->normal.picture, first.stateLayers->normal.picture);
    EXPECT_EQ(firstFill(*red.stateLayers->normal.picture->drawable), juce::Colours::red);
    EXPECT_EQ(firstFill(*first.stateLayers->normal.picture->drawable), juce::Colours::white);
    EXPECT_EQ(firstFill(*red.getShownImage()), juce::Colours::red);
}
} // namespace
