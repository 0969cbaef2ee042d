/*
 * Checks the button classes from the plain picture chooser up to the full SVG button with its
 * label, commands, paging and highlights. The helpers reduce drawables to names, fill colours or
 * sharing indexes that can be compared, and ButtonView builds buttons from named genres. Click
 * tests share a fixture whose recorder notes property changes in order, so they check the sequence
 * of writes as well as the final state. Some call buttonClicked directly to test the handler
 * alone; others use triggerClick, which needs the message loop to run before the result can be
 * read.
 */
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

// The name identifies the picture after the button has copied it, when comparing pointers would no
// longer work. The default size of 20 x 10 is the one the placement test calculates with.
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
    // Two cases show the order of the fallbacks. With "normal over", a toggled button held down
    // has no downOn, overOn, normalOn or down picture and shows "over" at full alpha. With "normal
    // normalOn disabled", a toggled disabled button keeps "normalOn" dimmed to 0.4 instead of
    // taking the "disabled" picture, so the toggle state stays visible.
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
        // Splitting into whole tokens keeps "over" from being found inside "overOn", which a
        // substring search would do.
        const juce::StringArray given = juce::StringArray::fromTokens(c.given, false);
        const char* names[] = { "normal", "over", "down", "disabled", "normalOn", "overOn", "downOn", "disabledOn" };
        std::unique_ptr<juce::Drawable> pictures[8];
        // Pictures not listed stay null, which is how setImages is told that they are missing.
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
        // The state is forced last, because a change of enablement makes juce::Button work out its
        // state again from the real mouse.
        button.setState(c.state);

        auto* shown = button.getShownImage();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->getName(), c.shown);
        EXPECT_FLOAT_EQ(shown->getAlpha(), c.alpha);
        bool self = true, children = true;
        // The picture lies on top of the button as a child, so it must let clicks through. Both
        // flags start as true so that the call has to clear them.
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
        // The drawable's bounds are in its own coordinates, and its transform carries the
        // placement, so the two are combined before comparing. For the fitted style the scale is
        // the smaller of 100 / 20 and 100 / 10, which is 5. That gives 100 x 50, centred with (100
        // - 50) / 2 = 25 above it.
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
        // The search includes i itself, so an entry that shares with no earlier one reports its
        // own index. If entry 2 holds the picture of entry 1, it reports 1.
        for (int j = 0; j <= i && first < 0; ++j)
            if (layers.entry(j)->picture == layers.entry(i)->picture)
                first = j;
        // Two entries without a picture compare equal as null pointers, so they are reported as -1
        // and not as sharing.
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
        // Must exist before the button is made, since a missing "normal" layer is reported while
        // the layers are being built.
        LogCapture log;
        auto& button = view.make(c.genre);
        EXPECT_EQ(pictureSharing(button), c.sharing);
        EXPECT_EQ(log.contains("Error: SVGButton: no valid 'normal' element found in " + juce::String(c.genre)),
                  c.reportsMissingNormal);
        if (c.reportsMissingNormal) // an empty rectangle stands in
        {
            EXPECT_NE(dynamic_cast<juce::DrawableRectangle*>(button.stateLayers->normal.picture->drawable.get()),
                      nullptr);
        }
    }
}

// The fill of the first shape in the drawable tree.
juce::Colour firstFill(const juce::Component& drawable)
{
    // A shape answers for itself without looking at its children.
    if (const auto* shape = dynamic_cast<const juce::DrawableShape*>(&drawable))
        return shape->getFill().colour;
    // Searches depth first. Transparent black doubles as "nothing found", so a branch whose first
    // shape has that fill is passed over in favour of the next sibling.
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
    // Compares the pointers: the buttons must hold the same picture object, not two equal ones.
    EXPECT_EQ(first.stateLayers->normal.picture, second.stateLayers->normal.picture);

    // A template of the same name and layer ids with other artwork gets a picture of its own.
    const std::shared_ptr<juce::XmlElement> otherArtwork = juce::parseXML(
        R"(<g id="PlainButton::class:Button"><g id="normal"><rect width="60" height="30" fill="#000000"/></g></g>)");
    // Built through the constructor with the same manager, so a cache keyed by names alone would
    // wrongly return the white picture of the first button.
    SVGButton other(view.manager, otherArtwork, nullptr);
    EXPECT_NE(other.stateLayers->normal.picture, first.stateLayers->normal.picture);
    EXPECT_EQ(firstFill(*other.stateLayers->normal.picture->drawable), juce::Colours::black);
    // The first button is checked again to show that the new artwork did not replace the picture
    // it already holds.
    EXPECT_EQ(firstFill(*first.stateLayers->normal.picture->drawable), juce::Colours::white);

    // Colours: "red" buttons share recoloured pictures; the uncoloured ones keep the document's white.
    auto& red = view.make("PlainButton", "r1");
    red.setProperty("buttonColour", "red");
    auto& red2 = view.make("PlainButton", "r2");
    red2.setProperty("buttonColour", "red");
    EXPECT_EQ(red.stateLayers->normal.picture, red2.stateLayers->normal.picture);
    // Recolouring has to produce a separate picture. Changing the shared one in place would turn
    // the uncoloured buttons red as well.
    EXPECT_NE(red.stateLayers->normal.picture, first.stateLayers->normal.picture);
    EXPECT_EQ(firstFill(*red.stateLayers->normal.picture->drawable), juce::Colours::red);
    EXPECT_EQ(firstFill(*first.stateLayers->normal.picture->drawable), juce::Colours::white);
    // The component on screen must be exchanged too, not just the picture held by the layer.
    EXPECT_EQ(firstFill(*red.getShownImage()), juce::Colours::red);
}
TEST(SVGButton, LabelFollowsTheStateLayersProperties)
{
    ButtonView view;
    auto& button = view.make("OkButton");
    auto* label = button.getLabel();
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->SVGClass::properties["textColour"].toString(), "argb#ff000000");

    button.setState(juce::Button::buttonOver);
    EXPECT_EQ(label->SVGClass::properties["textColour"].toString(), "argb#ffffffff");
    // 1 is the number of juce::Button::buttonOver, so the property mirrors the JUCE state
    // directly.
    EXPECT_EQ(button.SVGClass::properties["buttonState"], juce::var(1));
    button.setState(juce::Button::buttonNormal);
    EXPECT_EQ(label->SVGClass::properties["textColour"].toString(), "argb#ff000000");

    // Disabled, from the next state change on: a "disabled" layer without properties dims the label.
    auto& dim = view.make("DimButton", "dim");
    dim.setEnabled(false);
    // Disabling alone is not expected to dim the label; the state change that follows applies the
    // layer.
    dim.setState(juce::Button::buttonOver);
    EXPECT_FLOAT_EQ(dim.getLabel()->getAlpha(), 0.4f);
    dim.setEnabled(true);
    dim.setState(juce::Button::buttonNormal);
    EXPECT_FLOAT_EQ(dim.getLabel()->getAlpha(), 1.0f);
}

TEST(SVGButton, LabelTextGoesToButtonTextAndLabelUnchanged)
{
    ButtonView view;
    juce::XmlElement placing("g");
    // The id carries the genre and the label text together. Underscores stand for spaces in it, so
    // REMEMBER_ME arrives as "REMEMBER ME" in both places checked below.
    placing.setAttribute("id", "remember::genre:PlainButton::label:REMEMBER_ME");
    auto component = view.manager.createComponent(placing);
    auto* button = dynamic_cast<SVGButton*>(component.get());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->getButtonText(), "REMEMBER ME");
    EXPECT_EQ(button->getLabel()->SVGClass::properties["value"].toString(), "REMEMBER ME");

    // An empty text clears the button's own text but leaves the label's "value" as it was.
    button->setProperty("label", "");
    EXPECT_EQ(button->getButtonText(), "");
    EXPECT_EQ(button->getLabel()->SVGClass::properties["value"].toString(), "REMEMBER ME");
}

TEST(SVGButton, ZeroSizeButtonTakesItsPicturesSize)
{
    ButtonView view;
    auto& button = view.make("PlainButton");
    // The position is dropped, because only the size is taken from the picture.
    EXPECT_EQ(button.getBounds().withZeroOrigin(), juce::Rectangle<int>(0, 0, 60, 30));
}

// The members depend on their order: the view makes the button, and the recorder listens to that
// button's properties. The constructor body then runs last and registers the controls that exist
// by then, so a button made inside a test stays unregistered until it is registered itself.
struct SVGButtonClick : ::testing::Test
{
    SVGButtonClick()
    {
        button.setProperty("toggle", true);
        view.registerAll();
    }

    ButtonView view;
    SVGButton& button = view.make("PlainButton", "ok");
    ChangeRecorder recorder{ button.SVGClass::properties };
};

TEST_F(SVGButtonClick, ReportsEachClickInOrder)
{
    // Values the click will change, so that each of its writes is heard.
    button.setToggleState(true, juce::dontSendNotification);
    // A ValueTree reports only real changes, so "buttonState" is first set to a value the click
    // will not write. The button is left out of this notification so that it does not act on -1.
    button.SVGClass::properties.setPropertyExcludingListener(&button, "buttonState", -1, nullptr);
    // The recorder did hear the preparation above, so its entries are discarded before the click.
    recorder.changes.clear();

    // Calling the handler directly bypasses JUCE's own toggling. The toggle state set above is
    // therefore the one reported, as "value=1".
    button.buttonClicked(&button);
    EXPECT_EQ(recorder.of({ "clicked", "buttonState", "value", "modifiers" }),
              juce::StringArray({ "clicked=1", "buttonState=0", "value=1", "modifiers=0", "clicked=0" }));
}

TEST_F(SVGButtonClick, AMouseClickTogglesAndPulsesClicked)
{
    button.triggerClick();
    // triggerClick posts a message instead of clicking at once, so nothing has happened until the
    // loop runs.
    Orvane::Testing::runMessageLoopFor(30);
    EXPECT_TRUE(button.getToggleState());
    EXPECT_EQ(recorder.of({ "clicked", "value" }), juce::StringArray({ "clicked=1", "value=1", "clicked=0" }));
}

TEST_F(SVGButtonClick, AnUnregisteredClickLeavesClickedSet)
{
    auto& loose = view.make("PlainButton", "loose"); // made after the registration
    loose.setToggleState(true, juce::dontSendNotification);
    loose.SVGClass::properties.setPropertyExcludingListener(&loose, "buttonState", -1, nullptr);
    ChangeRecorder looseRecorder(loose.SVGClass::properties);
    // Creates the broadcaster that "cmd" names, so a command sent by mistake would be recorded.
    CommandLog commands(*view.tree, "press");
    loose.setProperty("cmd", "press");

    loose.buttonClicked(&loose);
    // Compared with a registered button, the handling stops after "value": there is no "modifiers"
    // write and no closing "clicked=0".
    EXPECT_EQ(looseRecorder.of({ "clicked", "buttonState", "value", "modifiers" }),
              juce::StringArray({ "clicked=1", "buttonState=0", "value=1" }));
    EXPECT_TRUE(commands.values.isEmpty());
}

TEST_F(SVGButtonClick, AListenerThatDeletesTheButtonEndsTheHandling)
{
    struct Deleter : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& key) override
        {
            // Reacts to the first write of the click, while buttonClicked is still running on the
            // button being deleted.
            if (key.toString() == "clicked" && static_cast<bool>(tree[key]))
                view->drop(*target);
        }
        ButtonView* view;
        SVGButton* target;
    } deleter;
    deleter.view = &view;
    deleter.target = &button;

    // A copied ValueTree refers to the same shared data. It keeps the properties alive after the
    // button is gone, so the listener can still be removed below.
    juce::ValueTree properties = button.SVGClass::properties;
    properties.addListener(&deleter);
    button.buttonClicked(&button);
    properties.removeListener(&deleter);
    // A second entry would mean that the handler went on writing after its button was deleted. The
    // fixture's button reference is dangling by now and must not be used.
    EXPECT_EQ(recorder.of({ "clicked", "buttonState", "value", "modifiers" }), juce::StringArray({ "clicked=1" }));
}

TEST_F(SVGButtonClick, ValueSetsTheToggleStateAndCommandsFollowCmdToggle)
{
    struct Case
    {
        juce::var value;
        bool on;
    };
    // Fractions are compared with a threshold between 0.3 and 0.7. A plain conversion of the var
    // to bool would make 0.3 true, as it does any number other than zero.
    const Case cases[] = { { 0.7, true }, { 0.3, false }, { 2, true }, { 0, false }, { "true", true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value.toString());
        button.setProperty("value", c.value);
        EXPECT_EQ(button.getToggleState(), c.on);
    }

    CommandLog commands(*view.tree, "press");
    button.setProperty("cmd", "press");
    button.setProperty("value", true);
    EXPECT_TRUE(commands.values.isEmpty()); // without "cmdToggle" only clicks send
    button.triggerClick();
    Orvane::Testing::runMessageLoopFor(30);
    // The button was on, so the click toggles it off and the command carries the new state.
    EXPECT_EQ(commands.values, juce::StringArray({ "false" }));

    button.setProperty("cmdToggle", true);
    button.setProperty("value", 0.9);
    button.triggerClick(); // a click sends nothing now; the change of "value" does
    Orvane::Testing::runMessageLoopFor(30);
    // The "false" of the earlier click is still in the log. Setting 0.9 switches the button on and
    // adds "true", and the click then switches it off and adds "false".
    EXPECT_EQ(commands.values, juce::StringArray({ "false", "true", "false" }));
}

TEST_F(SVGButtonClick, ClickButtonClicksOnceAndResets)
{
    // No message loop runs in this test, so the whole click has to take place inside setProperty.
    button.setProperty("clickButton", true);
    EXPECT_EQ(recorder.of({ "clicked" }), juce::StringArray({ "clicked=1", "clicked=0" }));
    // Back at false, the property can be set to true again and be noticed as a change.
    EXPECT_EQ(button.SVGClass::properties["clickButton"], juce::var(false));
}

TEST_F(SVGButtonClick, DraggingReportsHorizontalSteps)
{
    button.setProperty("drag", true);
    using Orvane::Testing::mouseEvent;
    button.mouseDown(mouseEvent(button, { 5.0f, 5.0f }, { 5.0f, 5.0f }));
    button.mouseDrag(mouseEvent(button, { 12.0f, 5.0f }, { 5.0f, 5.0f }, true));
    button.mouseDrag(mouseEvent(button, { 9.0f, 5.0f }, { 5.0f, 5.0f }, true));
    button.mouseUp(mouseEvent(button, { 9.0f, 5.0f }, { 5.0f, 5.0f }, true));
    // Each step is measured from the previous mouse position, not from the press: 12 - 5 = 7, then
    // 9 - 12 = -3, where the distance from the press would be 4. The displacement returns to 0
    // after the gesture has ended.
    EXPECT_EQ(recorder.of({ "dragDispX", "gesture" }),
              juce::StringArray({ "gesture=1", "dragDispX=7", "dragDispX=-3", "gesture=0", "dragDispX=0" }));
}

TEST(SVGButton, PageStepMovesThePageGroupSelection)
{
    struct Case
    {
        int selected;
        const char* direction;
        int count;
        bool wrap;
        int expected;
    };
    // Page 3 of 4 going up stays put without wrapping and goes to 0 with it; page 0 going down
    // stays or goes to 3 in the same way. A count of 0 or -1, or an unknown direction, leaves the
    // selection alone even when wrapping is on.
    const Case cases[] = {
        { 3, "up", 4, false, 3 }, { 3, "up", 4, true, 0 }, { 0, "down", 4, true, 3 }, { 0, "down", 4, false, 0 },
        { 1, "up", 4, false, 2 }, { 2, "up", 0, true, 2 }, { 2, "up", -1, true, 2 },  { 2, "sideways", 4, true, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.selected) + " " + c.direction + " " + juce::String(c.count)
                     + (c.wrap ? " wrap" : ""));
        ButtonView view;
        // The page count comes from this property, not from the cells, which is why four cells are
        // made even when the count is 0 or -1.
        auto& pager = view.add("pager", { { "externalCellCount", c.count }, { "pageWrap", c.wrap } });
        for (int i = 0; i < 4; ++i)
            view.add(juce::String(i), { { "radio", "../pageGroup" } }, &pager);
        auto& button = view.make("PlainButton", "next");
        // Paths are relative to the control that holds them. From /V/next, "../pager" leads to
        // /V/pager, and from a cell such as /V/pager/0, "../pageGroup" leads to
        // /V/pager/pageGroup.
        button.setProperty("pageSwitcher", array({ c.direction, "../pager" }));
        view.registerAll();
        auto group = view.tree->radioGroups["/V/pager/pageGroup"];
        ASSERT_NE(group, nullptr);
        // Sets the starting page, which the click then moves from.
        group->select("/V/pager/" + juce::String(c.selected));

        button.buttonClicked(&button);
        EXPECT_EQ(group->groupTree["selectedURL"].toString(), "/V/pager/" + juce::String(c.expected));
    }
}

TEST(SVGButton, HighlightsShowByNameOrForTheCurrentState)
{
    ButtonView view;
    auto& button = view.make("LitButton");
    ASSERT_TRUE(button.highlights.contains("normal"));
    ASSERT_TRUE(button.highlights.contains("over"));
    ASSERT_TRUE(button.highlights.contains("Glow")); // a "highlight..." layer under the rest of its id

    // An array is read as pairs of a name and a flag. The unknown name "nothing" is skipped
    // without disturbing the pair before it.
    button.setProperty("showHighlight", array({ "normal", true, "nothing", true }));
    EXPECT_TRUE(button.highlights["normal"]->isVisible());
    EXPECT_FALSE(button.highlights["over"]->isVisible());

    button.setState(juce::Button::buttonOver);
    // A plain flag applies to the overlay of the current state, which is "over" since the line
    // above.
    button.setProperty("showHighlight", true);
    EXPECT_TRUE(button.highlights["over"]->isVisible());
    button.setProperty("showHighlight", false);
    EXPECT_FALSE(button.highlights["over"]->isVisible());
    EXPECT_TRUE(button.highlights["normal"]->isVisible()); // other overlays are not touched
}
} // namespace
