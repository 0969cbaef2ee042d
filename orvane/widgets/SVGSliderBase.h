#pragma once

#include "orvane/svg/SVGControl.h"
#include "orvane/svg/SVGNames.h"
#include "orvane/widgets/LabelClickTarget.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

namespace Orvane
{
class SVGButton;
class SVGLabel;

// The base of every slider-like widget: a juce::Slider whose value is kept in step with the "value" property
// (mirrored by "inverted"), which reports drags as "gesture", mouse modifiers as "modifiers" and hovering as
// "isOver", snaps to a coarse "step" while dragging or wheeling without shift, takes the wheel only after six
// wheel events (so a slider in a scrolling view does not steal the scroll), and owns an optional value pop-up
// built from the "valuePopup" layer. It draws nothing of its own; drawing and showing the pop-up belong to the
// subclasses.
class SVGSliderBase : public juce::Slider, public SVGControl, public juce::Slider::Listener, public LabelClickTarget
{
public:
    // Property names the slider family shares.
    struct Keys
    {
        static inline const juce::Identifier reversed{ SVGNames::PathSlider::reversed };
        static inline const juce::Identifier popupPos{ SVGNames::Slider::popupPos };
        static inline const juce::Identifier label{ SVGNames::Button::label }; // the pop-up button's text
    };

    SVGSliderBase(const SVGManager& manager, const std::shared_ptr<juce::XmlElement>& templateDocument,
                  const juce::XmlElement* placingElement);
    ~SVGSliderBase() override;

    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void enablementChanged() override;

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& name) override;
    void sliderValueChanged(juce::Slider* slider) override;
    void sliderDragEnded(juce::Slider* slider) override;
    void sliderDragStarted(juce::Slider* slider) override;

    // Shows and places the pop-up; the subclasses know where.
    virtual void showValuePopup() {}
    void hideValuePopup();

    // The value as the pop-up shows it: a whole percentage, or the plain number when "convert" names a
    // conversion (which the pop-up's label applies).
    juce::String getValuePopupText(bool mirrored);
    float getMirroredValue(bool mirrored);
    // Shows the pop-up and opens its label's editor; the subclass's timer takes the edited value over.
    void editValueInPopup();
    void applyCoarseStep();
    void restoreFineInterval();
    void enableOnClick();

    // A label forwarding its clicks here drives the slider as if the mouse were on it.
    void labelMouseEvent(MouseAction action, const juce::MouseEvent& event) override;

    // The property tree (the component has a member of the same name).
    juce::ValueTree& props() { return SVGClass::properties; }
    const juce::ValueTree& props() const { return SVGClass::properties; }

    std::shared_ptr<juce::XmlElement> popupDocument;
    std::unique_ptr<SVGButton> popupButton;
    bool popupAttached = false;
    bool popupShownByValueChange = false;
    bool popupEditPending = false;
    int hoverTicks = 0;
    juce::int64 lastWheelTime = 0;
    int wheelEventCount = 0;
    double fineInterval = 0.0;

protected:
    // The start of a subclass's constructor: false (and logged) without a template, which leaves nothing to build;
    // otherwise the slider is set to show no text box.
    bool beginTemplate(const std::shared_ptr<juce::XmlElement>& templateDocument);
    // The start of the widgets that take their whole template's size (the LED slider, the cross-fader): after
    // beginTemplate, the template ids' values come back over the base's construction defaults and the widget takes
    // the size of the template drawing, whose offset this returns. Nothing when there is no template or it is
    // neither a document nor a group.
    std::optional<juce::Point<int>> beginWholeTemplate(const std::shared_ptr<juce::XmlElement>& templateDocument,
                                                       const juce::XmlElement* placingElement,
                                                       const juce::String& keyword);
    // One tick of a subclass's pop-up timer: five ticks of hovering (the mouse on the slider, or "isOver" set) show
    // the pop-up and an edited pop-up value is taken over. The pop-up goes again unless a value change showed it
    // this tick, a button is down on the slider, or the mouse is on the slider (or, with `isOverKeepsPopup`,
    // "isOver" is set). With `echoTakenValue` the pop-up's "label" is set to the value taken over, so the pop-up
    // reads it even where showing the pop-up does nothing (a disabled slider).
    void tickValuePopup(bool isOverKeepsPopup, bool echoTakenValue = false);
    // The colour keys of a track: "replaceColour" on the active track, the mask, thumb and background colours on
    // their drawables (each may be null). True when the change was one of them.
    bool applyTrackColourKeys(const juce::Identifier& name, juce::Drawable* activeTrack, juce::Drawable* maskedTrack,
                              juce::Drawable* thumb, juce::Drawable* background);
    // The active track while "isOver" is set and the slider is enabled (when there is one), else the masked track.
    void drawTrackFill(juce::Graphics& g, juce::Drawable* activeTrack, juce::Drawable& maskedTrack) const;
    // The two colours of a colour key, when it holds exactly two.
    static bool colourPair(const juce::var& value, juce::Colour& first, juce::Colour& second);
    // Whether a mouse button is down on this slider.
    bool isMouseButtonDownOnSlider() const;
    // Whether the pop-up's label (if any) has its editor open.
    bool isPopupBeingEdited() const;
    // The pop-up's label, or null.
    SVGLabel* getPopupLabel() const;
    // Takes an edited pop-up value over (the subclasses' timers); true when there was one to take.
    bool takeOverPopupEdit();

private:
    void sendToPartner();

    JUCE_DECLARE_NON_COPYABLE(SVGSliderBase)
};

// The plain slider, drawn by the look and feel.
class StandardSlider : public SVGSliderBase
{
public:
    static constexpr const char* classKeyword = "StandardSlider";

    StandardSlider(const SVGManager& manager, const std::shared_ptr<juce::XmlElement>& templateDocument,
                   const juce::XmlElement* placingElement);

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& name) override;
};
} // namespace Orvane
