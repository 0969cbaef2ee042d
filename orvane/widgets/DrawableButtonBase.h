#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Orvane
{
// A button drawn entirely by one child: the one of its eight state pictures (normal, over, down and disabled,
// each off and on) that suits the mouse and toggle state. It paints nothing itself, not even its text. The
// pictures are private copies, so a caller may delete what it passed at once.
class DrawableButtonBase : public juce::Button
{
public:
    enum ButtonStyle
    {
        fitted = 0,    // scaled to fit, proportions kept, centred
        raw = 1,       // own size and position, origin at the top left
        stretched = 2, // fills the image bounds
    };

    DrawableButtonBase(const juce::String& buttonName, ButtonStyle buttonStyle);
    ~DrawableButtonBase() override;

    // Copies of the eight pictures (any may be null) in the order normal, over, down, disabled, normalOn,
    // overOn, downOn, disabledOn; the earlier ones are deleted.
    void setImages(const juce::Drawable* normal, const juce::Drawable* over, const juce::Drawable* down,
                   const juce::Drawable* disabled, const juce::Drawable* normalOn, const juce::Drawable* overOn,
                   const juce::Drawable* downOn, const juce::Drawable* disabledOn);
    void setButtonStyle(ButtonStyle newStyle);
    ButtonStyle getStyle() const noexcept { return style; }

    virtual juce::Rectangle<float> getImageBounds() const;

    juce::Drawable* getCurrentImage() const noexcept;
    juce::Drawable* getNormalImage() const noexcept;
    juce::Drawable* getOverImage() const noexcept;
    juce::Drawable* getDownImage() const noexcept;
    // The picture that is a child now, or null.
    juce::Drawable* getShownImage() const noexcept { return currentImage; }

    void enablementChanged() override;
    void resized() override;
    void colourChanged() override;
    void paintButton(juce::Graphics&, bool, bool) override;
    void buttonStateChanged() override;

protected:
    ButtonStyle style;
    std::unique_ptr<juce::Drawable> normalImage, overImage, downImage, disabledImage;
    std::unique_ptr<juce::Drawable> normalImageOn, overImageOn, downImageOn, disabledImageOn;
    juce::Drawable* currentImage = nullptr;
    int edgeIndent = 0;
};

// The handler juce::Button makes for itself (it keeps that private): a button, or radio button in a radio
// group, pressed through accessibility, toggled and valued "On"/"Off" when it toggles, titled by its text.
class ButtonAccessibilityHandler : public juce::AccessibilityHandler
{
public:
    explicit ButtonAccessibilityHandler(juce::Button& buttonToWrap);

    juce::AccessibleState getCurrentState() const override;
    juce::String getTitle() const override;
    juce::String getHelp() const override { return button.getTooltip(); }

private:
    juce::Button& button;
};
} // namespace Orvane
