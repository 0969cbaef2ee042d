#pragma once

#include "orvane/svg/SVGControl.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Orvane
{
class SVGManager;

// The base of the SVG controls that hold a list of cells built from data.
class SVGContainer : public SVGControl
{
public:
    using SVGControl::SVGControl;

    // Replaces all cells by cells built from the data.
    virtual void setCellData(const juce::var& data) = 0;
    virtual void updateLayout() = 0;
    // Read by a caching container when one of its cells is itself a container; empty and 0 by default.
    virtual juce::Rectangle<int> getUniformCellBounds() { return {}; }
    virtual int getMinimumHeight() { return 0; }

    // When the tree has the key, reads the JSON resource its text names and hands it to the container's
    // setCellData. A missing resource is reported and changes nothing.
    static void loadCellDataResource(SVGContainer& container, const SVGManager& manager, const juce::ValueTree& tree,
                                     const juce::Identifier& key);
};
} // namespace Orvane
