/*
 * Shows a button as one of up to eight drawables, chosen by enabled, toggle, down and over state.
 * The button owns copies of all eight, but only the chosen one is a child component, tracked by
 * the raw pointer currentImage. State changes lead to buttonStateChanged, which picks the
 * drawable, swaps the child if needed and has resized fit it. A separate accessibility handler
 * reports the button's role, actions and toggle state.
 */
#include "orvane/widgets/DrawableButtonBase.h"

namespace Orvane
{
namespace
{
std::unique_ptr<juce::Drawable> copyOf(const juce::Drawable* drawable)
{
    return drawable != nullptr ? drawable->createCopy() : nullptr;
}
} // namespace

DrawableButtonBase::DrawableButtonBase(const juce::String& buttonName, ButtonStyle buttonStyle)
    : juce::Button(buttonName),
      style(buttonStyle)
{}

DrawableButtonBase::~DrawableButtonBase() = default;

void DrawableButtonBase::setImages(const juce::Drawable* normal, const juce::Drawable* over, const juce::Drawable* down,
                                   const juce::Drawable* disabled, const juce::Drawable* normalOn,
                                   const juce::Drawable* overOn, const juce::Drawable* downOn,
                                   const juce::Drawable* disabledOn)
{
    // Copies first: a caller may pass one of our own pictures.
    auto n = copyOf(normal), o = copyOf(over), d = copyOf(down), x = copyOf(disabled);
    auto nOn = copyOf(normalOn), oOn = copyOf(overOn), dOn = copyOf(downOn), xOn = copyOf(disabledOn);

    // The current picture must leave the button before its owner is overwritten below. Clearing
    // the pointer also matters for the comparison in buttonStateChanged: a new picture allocated
    // at the old address would otherwise pass for the current one and never be added.
    if (currentImage != nullptr)
        removeChildComponent(currentImage);
    currentImage = nullptr;

    normalImage = std::move(n);
    overImage = std::move(o);
    downImage = std::move(d);
    disabledImage = std::move(x);
    normalImageOn = std::move(nOn);
    overImageOn = std::move(oOn);
    downImageOn = std::move(dOn);
    disabledImageOn = std::move(xOn);

    buttonStateChanged();
}

void DrawableButtonBase::setButtonStyle(ButtonStyle newStyle)
{
    if (style == newStyle)
        return;
    style = newStyle;
    buttonStateChanged();
}

juce::Rectangle<float> DrawableButtonBase::getImageBounds() const
{
    auto bounds = getLocalBounds();
    if (style != stretched)
    {
        // The 30 % cap keeps small buttons from losing their picture to the indent: a width of 20
        // allows at most 6 a side, leaving 8.
        const int indentX = juce::jmin(edgeIndent, proportionOfWidth(0.3f));
        const int indentY = juce::jmin(edgeIndent, proportionOfHeight(0.3f));
        bounds = juce::Rectangle<int>(bounds.getX() + indentX, bounds.getY() + indentY,
                                      juce::jmax(0, bounds.getWidth() - 2 * indentX),
                                      juce::jmax(0, bounds.getHeight() - 2 * indentY));
    }
    return bounds.toFloat();
}

juce::Drawable* DrawableButtonBase::getNormalImage() const noexcept
{
    return getToggleState() && normalImageOn != nullptr ? normalImageOn.get() : normalImage.get();
}

juce::Drawable* DrawableButtonBase::getOverImage() const noexcept
{
    // When on, any "on" picture that fits wins over the off pictures: over-on, then normal-on,
    // then over, then normal.
    if (getToggleState())
    {
        if (overImageOn != nullptr)
            return overImageOn.get();
        if (normalImageOn != nullptr)
            return normalImageOn.get();
    }
    return overImage != nullptr ? overImage.get() : normalImage.get();
}

juce::Drawable* DrawableButtonBase::getDownImage() const noexcept
{
    // Only the down picture of the present toggle state counts. An on button without one goes to
    // the over chain, even if an off down picture exists.
    if (auto* image = getToggleState() ? downImageOn.get() : downImage.get())
        return image;
    return getOverImage();
}

juce::Drawable* DrawableButtonBase::getCurrentImage() const noexcept
{
    // Down is tested first because a pressed button is usually under the mouse as well.
    if (isDown())
        return getDownImage();
    if (isOver())
        return getOverImage();
    return getNormalImage();
}

void DrawableButtonBase::buttonStateChanged()
{
    repaint();

    juce::Drawable* picture = nullptr;
    float alpha = 1.0f;
    if (isEnabled())
    {
        picture = getCurrentImage();
    }
    else
    {
        const bool on = getToggleState();
        // An on button does not borrow the off state's disabled picture. Without its own it shows
        // the normal picture, on if there is one, dimmed to 0.4.
        picture = on ? disabledImageOn.get() : disabledImage.get();
        if (picture == nullptr)
        {
            picture = on && normalImageOn != nullptr ? normalImageOn.get() : normalImage.get();
            alpha = 0.4f;
        }
    }

    if (picture != currentImage)
    {
        if (currentImage != nullptr)
            removeChildComponent(currentImage);
        currentImage = picture;
        if (currentImage != nullptr)
        {
            // Clicks must fall through to the button, not stop at its picture.
            currentImage->setInterceptsMouseClicks(false, false);
            addAndMakeVisible(currentImage, -1);
            // Each picture carries its own transform, so one just added has yet to be fitted to
            // the present size.
            resized();
        }
    }

    // Set even without a swap, since the same normal picture can serve at 1.0 when enabled and at
    // 0.4 when disabled.
    if (currentImage != nullptr)
        currentImage->setAlpha(alpha);
}

void DrawableButtonBase::resized()
{
    juce::Button::resized();
    if (currentImage == nullptr)
        return;
    // Centred placement keeps proportions: a 40 by 20 picture in a 94 by 14 area is scaled by 0.7
    // to 28 by 14. Raw style ignores the area and keeps the original size.
    if (style == raw)
        currentImage->setOriginWithOriginalSize({ 0.0f, 0.0f });
    else
        currentImage->setTransformToFit(getImageBounds(), style == stretched ? juce::RectanglePlacement::stretchToFit
                                                                             : juce::RectanglePlacement::centred);
}

void DrawableButtonBase::enablementChanged()
{
    juce::Button::enablementChanged();
    // Disabling an idle button leaves its over/down state unchanged, so the base class may not
    // report it; the call makes sure the picture and alpha follow.
    buttonStateChanged();
}

void DrawableButtonBase::colourChanged() { repaint(); }

// Nothing to draw here: the picture is a child component and paints itself.
void DrawableButtonBase::paintButton(juce::Graphics&, bool, bool) {}

namespace
{
juce::AccessibilityActions buttonActions(juce::Button& button)
{
    // Actions are fixed when the handler is created, so a button made toggleable later gains the
    // toggle action only with a new handler. The lambdas hold a reference, so the button must
    // outlive them.
    auto actions = juce::AccessibilityActions().addAction(juce::AccessibilityActionType::press,
                                                          [&button] { button.triggerClick(); });
    if (button.isToggleable())
        actions = actions.addAction(juce::AccessibilityActionType::toggle, [&button] {
            button.setToggleState(!button.getToggleState(), juce::sendNotification);
        });
    return actions;
}

class ToggleValue : public juce::AccessibilityTextValueInterface
{
public:
    explicit ToggleValue(juce::Button& buttonToRead) : button(buttonToRead) {}
    bool isReadOnly() const override { return true; }
    juce::String getCurrentValueAsString() const override { return button.getToggleState() ? "On" : "Off"; }
    // Does nothing, in keeping with isReadOnly; the state is changed through the toggle action
    // instead.
    void setValueAsString(const juce::String&) override {}

private:
    juce::Button& button;
};

juce::AccessibilityHandler::Interfaces buttonInterfaces(juce::Button& button)
{
    if (button.isToggleable())
        return { std::make_unique<ToggleValue>(button) };
    return {};
}
} // namespace

// The role, too, is settled at construction: any radio group ID other than 0 makes it a radio
// button.
ButtonAccessibilityHandler::ButtonAccessibilityHandler(juce::Button& buttonToWrap)
    : juce::AccessibilityHandler(buttonToWrap,
                                 buttonToWrap.getRadioGroupId() != 0 ? juce::AccessibilityRole::radioButton
                                                                     : juce::AccessibilityRole::button,
                                 buttonActions(buttonToWrap), buttonInterfaces(buttonToWrap)),
      button(buttonToWrap)
{}

juce::AccessibleState ButtonAccessibilityHandler::getCurrentState() const
{
    auto state = juce::AccessibilityHandler::getCurrentState();
    if (button.isToggleable())
    {
        // The with... calls return a changed copy, so each result has to be assigned back.
        state = state.withCheckable();
        if (button.getToggleState())
            state = state.withChecked();
    }
    return state;
}

juce::String ButtonAccessibilityHandler::getTitle() const
{
    // An explicitly set title wins; the button's text stands in only when that is empty.
    const auto title = juce::AccessibilityHandler::getTitle();
    return title.isEmpty() ? button.getButtonText() : title;
}
} // namespace Orvane
