#pragma once

#include "orvane/svg/ReferenceCountedDrawablePointer.h"
#include "orvane/svg/SVGControl.h"
#include "orvane/widgets/AccessibilityWrapper.h"
#include "orvane/widgets/DrawableButtonBase.h"
#include "orvane/widgets/ResizeToFitContent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace Orvane
{
class SVGLabel;

template <>
struct BaseAccessibilityHandler<DrawableButtonBase>
{
    static std::unique_ptr<juce::AccessibilityHandler> create(DrawableButtonBase& button)
    {
        return std::make_unique<ButtonAccessibilityHandler>(button);
    }
};

// The push and toggle button of the SVG framework. Its template's groups "normal", "over", "down", "disabled"
// (and the same with "On") are the state pictures, shared between the buttons of one template through the
// manager's drawable cache; "label" becomes a label child whose properties follow the state layer's id; groups
// named "highlight..." are overlays. Driven by properties ("label", "value", "toggle", "cmd", colours, ...);
// each click is reported as "clicked" true, "buttonState", "value", "modifiers" 0, "clicked" false.
class SVGButton : public AccessibilityWrapper<DrawableButtonBase, SVGButton>,
                  public SVGControl,
                  public ResizeToFitContent<SVGButton>,
                  public juce::Button::Listener
{
public:
    static constexpr const char* classKeyword = "Button";

    // One state of the template: its layer, its shared picture and the properties written in its id.
    struct StateLayer
    {
        std::shared_ptr<juce::XmlElement> layerDocument;
        ReferenceCountedDrawablePointer::Ptr picture;
        juce::String layerID;
        juce::ValueTree properties;
    };

    // The eight state layers of one button's template and their pictures.
    class StateLayers
    {
    public:
        StateLayers(const SVGManager& managerToUse, std::shared_ptr<juce::XmlElement> document);
        ~StateLayers();
        StateLayers(const StateLayers&) = delete;
        StateLayers& operator=(const StateLayers&) = delete;

        // Extracts the eight layers (missing ones copied from their fallbacks) and the properties of their ids.
        void load();
        // Takes each state's picture from the drawable cache, parsing it on a miss.
        void buildPictures();
        // Hands copies of the pictures to the button.
        void showPictures(DrawableButtonBase& button);
        StateLayer& getCurrentLayer(const juce::Button& button);
        // The label takes the properties of the current state's layer id (dimmed when disabled without any).
        void applyLabelState(const juce::Button& button, SVGLabel& label);
        void recolourPictures(juce::Colour colour);
        void replaceColourInPictures(juce::Colour original, juce::Colour replacement);

        // The eight entries in the order normal, over, down, disabled, normalOn, overOn, downOn, disabledOn.
        StateLayer* entry(int index) { return entries[static_cast<size_t>(index)]; }

        const SVGManager* manager;
        std::shared_ptr<juce::XmlElement> templateDocument;
        juce::String name;
        juce::String colourText;
        StateLayer normal, over, down, disabled, normalOn, overOn, downOn, disabledOn;

    private:
        void buildPicture(StateLayer& layer, const ReferenceCountedDrawablePointer::Ptr& fallback);
        juce::Array<StateLayer*> colourTargets();

        std::array<StateLayer*, 8> entries{
            &normal, &over, &down, &disabled, &normalOn, &overOn, &downOn, &disabledOn
        };
    };

    SVGButton(const SVGManager& manager, const std::shared_ptr<juce::XmlElement>& templateDocument,
              const juce::XmlElement* placingElement);
    // Takes the pictures and the state properties of an existing button.
    SVGButton(const SVGButton* prototype, const SVGManager& manager,
              const std::shared_ptr<juce::XmlElement>& templateDocument);
    ~SVGButton() override;

    SVGLabel* getLabel() const;
    SVGLabel* getSecondaryLabel() const;

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void buttonClicked(juce::Button*) override;

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    bool hitTest(int x, int y) override;
    void enablementChanged() override;
    bool keyPressed(const juce::KeyPress& key) override;
    void focusGained(FocusChangeType cause) override;
    void focusLost(FocusChangeType cause) override;
    void resized() override;
    void buttonStateChanged() override;

    std::unique_ptr<juce::Component> label;
    std::unique_ptr<juce::Component> secondaryLabel;
    std::unique_ptr<StateLayers> stateLayers;
    std::unique_ptr<juce::Drawable> highlight;
    juce::HashMap<juce::String, std::shared_ptr<juce::Drawable>> highlights{ 101 };
    int lastDragDistanceX = 0;

protected:
    // The transform that fits the reference picture ("scaleFromNormal": the normal one) into the image bounds.
    juce::AffineTransform getPictureTransform() const;

private:
    void construct(const SVGButton* prototype, const std::shared_ptr<juce::XmlElement>& templateDocument,
                   const juce::XmlElement* placingElement);
    void buildHighlights(const juce::XmlElement& document);
    void showHighlight(const juce::var& value);
    void applyColourProperties(const juce::Identifier& key);
    void applyButtonColour();
    void stepPageSwitcher();
    void fitToShownPicture();
    void showLabels();
    bool isRegistered() const;

    juce::ValueTree& tree() { return SVGClass::properties; }
    const juce::ValueTree& tree() const { return SVGClass::properties; }
};
} // namespace Orvane
