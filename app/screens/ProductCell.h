#pragma once

#include "orvane/widgets/SVGGeneric.h"

#include <memory>

namespace Orvane
{
class RotaryDial;
class SVGButton;

// The tile of one product in the product grid: pack shot with the name over it, download size, a progress dial
// over a dark tint while work runs, and an action button. The grid drives it only through properties of its
// value tree; a click anywhere but on the action button pulses "clicked" so the grid opens the product page.
class ProductCell : public SVGGeneric
{
public:
    static constexpr const char* classKeyword = "ProductCell";

    ProductCell(const SVGManager& manager, const std::shared_ptr<juce::XmlElement>& templateDocument,
                const juce::XmlElement* placingElement);
    ~ProductCell() override;

    void mouseUp(const juce::MouseEvent& event) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;

    RotaryDial* progressDial = nullptr;
    SVGButton* actionButton = nullptr;
    // Drawn from the document's "tint" layer and shown inside the pack shot; null when the document has none.
    std::unique_ptr<juce::Component> tint;
};
} // namespace Orvane
