/*
 * Drives a StandardSlider through its properties, through Slider calls and through hand-made mouse
 * events, and checks that the property tree and the slider agree. Values go both ways: a property
 * write moves the slider, and a slider change is written back. ChangeRecorder is attached after
 * the set-up, so that it lists just the changes a step causes. The mouse helpers take explicit
 * times and positions, which lets the wheel and drag tests run without waiting or a real pointer.
 */
#include "orvane/widgets/SVGSliderBase.h"

#include "orvane/svg/SVGControlTree.h"
#include "orvane/svg/tests/support/ControlView.h"
#include "orvane/svg/tests/support/GuiTest.h"
#include "orvane/widgets/tests/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

// The slider base: value echo, inversion, range set-up, the wheel rule, the coarse step and the gesture.
namespace
{
using Orvane::StandardSlider;
using Orvane::Testing::ChangeRecorder;
using Orvane::Testing::LogCapture;

// Counts the wheel events that reach it (the slider passes the ones it does not take to its parent).
struct WheelCatcher : juce::Component
{
    // The base method is not called, so an event stops here after being counted.
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheels; }
    int wheels = 0;
};

// The component is both the receiver and the origin of the event. The same time serves as event
// time and mouse-down time, and it counts as a single click.
juce::MouseEvent event(juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods,
                       juce::Time time, juce::Point<float> downPosition = {}, bool dragged = false)
{
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component,
                            time, downPosition, time, 1, dragged);
}

juce::MouseWheelDetails wheel(float deltaY)
{
    // The empty braces zero the other fields, so the movement is purely vertical and no flag is
    // set.
    juce::MouseWheelDetails details{};
    details.deltaY = deltaY;
    return details;
}

std::shared_ptr<juce::XmlElement> document(const juce::String& text)
{
    return std::shared_ptr<juce::XmlElement>(juce::XmlDocument::parse(text).release());
}

// A slider inside a parent that counts the wheel events passed on to it. The slider is declared
// last, so it is destroyed first, while its parent and manager still exist.
struct SliderInView
{
    SliderInView()
    {
        parent.setSize(300, 100);
        parent.addAndMakeVisible(slider);
        slider.setBounds(0, 0, 200, 20);
    }

    Orvane::SVGManager manager;
    WheelCatcher parent;
    StandardSlider slider{ manager, nullptr, nullptr };
};

TEST(SliderBase, StartsAtTheSmallestValueAboveZeroSoThatZeroIsAChange)
{
    Orvane::SVGManager manager;
    StandardSlider slider(manager, nullptr, nullptr);
    // This is 2 to the power -52, about 2.2e-16. A ValueTree does not report a write of the value
    // it already holds, so starting at exactly 0 would make the first write of 0 go unnoticed.
    EXPECT_EQ(static_cast<double>(slider.props()["value"]), std::ldexp(1.0, -52));
    EXPECT_TRUE(static_cast<bool>(slider.props()["midi"]));
    EXPECT_EQ(slider.getMinimum(), 0.0);
    EXPECT_EQ(slider.getMaximum(), 1.0);

    ChangeRecorder changes(slider.props());
    slider.setProperty("value", 0.0);
    EXPECT_EQ(changes.of({ "value" }), juce::StringArray("value=0.0"));
    EXPECT_EQ(slider.getValue(), 0.0);
}

TEST(SliderBase, InvertedMirrorsTheValueBothWays)
{
    Orvane::SVGManager manager;
    StandardSlider slider(manager, nullptr, nullptr);
    slider.setProperty("inverted", true);
    slider.setProperty("value", 0.25);
    // Mirrored in the range 0 to 1: 1 - 0.25 = 0.75. The other way, 0.6 on the slider becomes 0.4
    // in the property.
    EXPECT_DOUBLE_EQ(slider.getValue(), 0.75);

    // Synchronous, so that the property has been written before it is read.
    slider.setValue(0.6, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ(static_cast<double>(slider.props()["value"]), 0.4);
}

TEST(SliderBase, RangeFromTheTemplateLosesToTheDefaultsButThePlacingIdWins)
{
    Orvane::SVGManager manager;
    manager.registerClass<StandardSlider>();
    ASSERT_EQ(manager.registerGenres(
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"Fader::class:StandardSlider::min:10::max:20\">"
                  "<rect width=\"10\" height=\"10\"/></svg>"),
              1);

    // Made from the template alone, with no placing element, so the template's 10 to 20 gives way
    // to the default 0 to 1.
    auto plain = manager.createComponentForGenre("Fader", nullptr);
    auto* fromTemplate = dynamic_cast<StandardSlider*>(plain.get());
    ASSERT_NE(fromTemplate, nullptr);
    EXPECT_EQ(fromTemplate->getMinimum(), 0.0);
    EXPECT_EQ(fromTemplate->getMaximum(), 1.0);

    const auto placing = Orvane::Testing::parseElement("<g id=\"f::genre:Fader::min:10::max:20\"/>");
    auto placed = manager.createComponent(*placing);
    auto* fromPlacing = dynamic_cast<StandardSlider*>(placed.get());
    ASSERT_NE(fromPlacing, nullptr);
    EXPECT_EQ(fromPlacing->getMinimum(), 10.0);
    EXPECT_EQ(fromPlacing->getMaximum(), 20.0);

    // A maximum not above the minimum leaves the range alone.
    fromPlacing->setProperty("min", 20.0);
    EXPECT_EQ(fromPlacing->getMinimum(), 10.0);
    EXPECT_EQ(fromPlacing->getMaximum(), 20.0);
}

TEST(SliderBase, WheelEventsScrollTheParentUntilTheSliderEngages)
{
    // A run of events and its outcome: how many the parent should get and whether the slider's
    // value should change.
    struct Case
    {
        const char* name;
        bool enabled;
        int gapMs;
        int events;
        int toParent;
        bool moved;
    };
    // With 20 ms gaps the enabled slider passes on six events and takes the seventh. The disabled
    // one needs one event more, passing on seven and taking the eighth. With gaps of 400 ms it
    // does not engage, and the parent gets all ten.
    const Case cases[] = {
        { "seven quick events", true, 20, 7, 6, true },
        { "disabled, quick burst", false, 20, 8, 7, true }, // the first event after a pause restarts the count
        { "disabled, 400 ms apart", false, 400, 10, 10, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SliderInView view;
        auto& slider = view.slider;
        // The middle of the range leaves room to move either way, so a move cannot be lost at an
        // end.
        slider.setProperty("value", 0.5);
        slider.setProperty("enable", c.enabled);
        auto time = juce::Time::getCurrentTime();
        for (int i = 0; i < c.events; ++i)
        {
            // The gap is made by advancing the event time, not by sleeping.
            time = time + juce::RelativeTime::milliseconds(c.gapMs);
            slider.mouseWheelMove(event(slider, { 10.0f, 10.0f }, {}, time), wheel(0.5f));
        }
        EXPECT_EQ(view.parent.wheels, c.toParent);
        EXPECT_EQ(slider.getValue() != 0.5, c.moved);
        // Engaging also switches a disabled slider on; without it the property stays as it was
        // set.
        EXPECT_EQ(static_cast<bool>(slider.props()["enable"]), c.enabled || c.moved);
        if (c.moved)
        {
            EXPECT_DOUBLE_EQ(static_cast<double>(slider.props()["value"]), slider.getValue());
        }
    }
}

TEST(SliderBase, VerticalSliderAtItsMinimumDropsUpwardWheelMovement)
{
    SliderInView view;
    auto& slider = view.slider;
    slider.setProperty("style", "vlin");
    slider.setProperty("value", 0.0);
    auto time = juce::Time::getCurrentTime();
    for (int i = 0; i < 8; ++i)
        slider.mouseWheelMove(event(slider, {}, {}, time + juce::RelativeTime::milliseconds(10 * (i + 1))),
                              wheel(0.5f));
    // The events are dropped, not passed on: neither the parent nor the slider's own count sees
    // them, although eight quick ones would otherwise be enough to engage it.
    EXPECT_EQ(view.parent.wheels, 0);
    EXPECT_EQ(slider.wheelEventCount, 0);

    // "reversed" turns the direction round: the same movement now counts.
    slider.setProperty("reversed", true);
    // One event is too few to engage the slider, so now it goes to the parent.
    slider.mouseWheelMove(event(slider, {}, {}, time + juce::RelativeTime::seconds(1)), wheel(0.5f));
    EXPECT_EQ(view.parent.wheels, 1);
}

TEST(SliderBase, DraggingSnapsToTheStepUnlessShiftIsHeld)
{
    for (const bool shift : { false, true })
    {
        SCOPED_TRACE(shift ? "shift" : "no shift");
        SliderInView view;
        auto& slider = view.slider;
        // Text box, style and velocity mode are fixed before the positions are worked out, since
        // the track's place and the way a drag maps to a value depend on them.
        slider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
        slider.setSliderStyle(juce::Slider::LinearHorizontal);
        slider.setVelocityBasedMode(false);
        slider.setProperty("step", 0.25);
        slider.setProperty("value", 0.0);
        ChangeRecorder changes(slider.props());

        const auto start = static_cast<float>(slider.getPositionOfValue(0.0));
        // 0.6 lies between two steps: 0.6 / 0.25 = 2.4, which rounds to 2 steps and a value of
        // 0.5.
        const auto target = static_cast<float>(slider.getPositionOfValue(0.6));
        juce::ModifierKeys mods(juce::ModifierKeys::leftButtonModifier
                                | (shift ? juce::ModifierKeys::shiftModifier : 0));
        const auto now = juce::Time::getCurrentTime();
        // The three events share one down position, as in a real drag.
        slider.mouseDown(event(slider, { start, 10.0f }, mods, now, { start, 10.0f }));
        slider.mouseDrag(event(slider, { target, 10.0f }, mods, now, { start, 10.0f }, true));
        slider.mouseUp(event(slider, { target, 10.0f }, mods, now, { start, 10.0f }, true));

        // Shift also swaps to velocity dragging, so only the missing snap is certain.
        if (shift)
            EXPECT_NE(std::fmod(slider.getValue(), 0.25), 0.0) << slider.getValue();
        else
            EXPECT_DOUBLE_EQ(slider.getValue(), 0.5);
        // After the release the interval is the fine one again, so the coarse step does not
        // outlast the drag.
        EXPECT_EQ(slider.getInterval(), slider.fineInterval);
        // One pair for the whole drag, in this order, with or without shift.
        EXPECT_EQ(changes.of({ "gesture" }), juce::StringArray({ "gesture=1", "gesture=0" }));
        EXPECT_EQ(static_cast<int>(slider.props()["modifiers"]), 0);
    }
}

TEST(SliderBase, DestroyedMidDragLeavesGestureFalse)
{
    Orvane::SVGManager manager;
    juce::ValueTree tree;
    {
        StandardSlider slider(manager, nullptr, nullptr);
        // A ValueTree is a counted handle to shared data, so this copy can still be read after the
        // slider is gone.
        tree = slider.props();
        // Called with no matching end, so that the destructor at the closing brace has to finish
        // the gesture.
        slider.sliderDragStarted(&slider);
        EXPECT_TRUE(static_cast<bool>(tree["gesture"]));
    }
    EXPECT_FALSE(static_cast<bool>(tree["gesture"]));
}

TEST(SliderBase, DeepEnableSwitchesTheComponentButAnAllPropertiesPassDoesNot)
{
    Orvane::SVGManager manager;
    StandardSlider slider(manager, nullptr, nullptr);
    // The slider is left out of this notification, so it has not acted on the value when the next
    // line calls its handler with an empty key, which stands for all properties.
    slider.props().setPropertyExcludingListener(&slider, "deepEnable", false, nullptr);
    slider.valueTreePropertyChanged(slider.props(), {});
    EXPECT_TRUE(slider.isEnabled());

    // The property already holds false. Writing true first makes the following false a real change
    // that the slider is told of.
    slider.setProperty("deepEnable", true);
    slider.setProperty("deepEnable", false);
    EXPECT_FALSE(slider.isEnabled());
    EXPECT_FLOAT_EQ(slider.getAlpha(), 0.4f);
}

TEST(SliderBase, ResetWithoutDefaultReturnsToTheMinimumOnDoubleClick)
{
    Orvane::SVGManager manager;
    StandardSlider slider(manager, nullptr, nullptr);
    slider.setProperty("reset", true);
    // Away from the minimum, so that the return to 0 is visible.
    slider.setProperty("value", 0.7);
    slider.mouseDoubleClick(event(slider, {}, juce::ModifierKeys::leftButtonModifier, juce::Time::getCurrentTime()));
    EXPECT_EQ(slider.getValue(), 0.0);
}

TEST(SliderBase, ValuePopupIsBuiltFromItsLayerUnlessPopupsAreHidden)
{
    // The placeholder sits at the end of the id, where further properties go. Both sliders get the
    // same pop-up layer, so the property alone decides whether the button is built.
    const juce::String text = "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"S::class:StandardSlider%1\">"
                              "<rect width=\"100\" height=\"20\"/>"
                              "<g id=\"valuePopup\"><rect width=\"30\" height=\"12\"/></g></svg>";
    Orvane::SVGManager manager;
    StandardSlider withPopup(manager, document(text.replace("%1", "")), nullptr);
    EXPECT_NE(withPopup.popupButton, nullptr);

    StandardSlider hidden(manager, document(text.replace("%1", "::hidePopups:true")), nullptr);
    EXPECT_EQ(hidden.popupButton, nullptr);
    // There is no pop-up button here, yet a double click with shift still marks the edit as
    // pending.
    hidden.mouseDoubleClick(event(hidden, {}, juce::ModifierKeys::shiftModifier, juce::Time::getCurrentTime()));
    EXPECT_TRUE(hidden.popupEditPending);
}

TEST(SliderBase, AltDoubleClickGivesThePartnerThisSlidersValueAsAGesture)
{
    Orvane::Testing::ControlView view;
    auto& partner = view.add("p");
    StandardSlider slider(view.manager, nullptr, nullptr);
    slider.setComponentID("s");
    view.view.addAndMakeVisible(slider);
    slider.setProperty("partner", "/V/p");
    view.registerAll();
    slider.setProperty("value", 0.3);

    // Listens to the partner's tree, not the slider's. The value must arrive between the start and
    // the end of the gesture, so the order of the list matters.
    ChangeRecorder changes(partner.Orvane::SVGClass::properties);
    slider.mouseDoubleClick(event(slider, {}, juce::ModifierKeys::altModifier, juce::Time::getCurrentTime()));
    EXPECT_EQ(changes.of({ "gesture", "value" }), juce::StringArray({ "gesture=1", "value=0.3", "gesture=0" }));
}
} // namespace
