#pragma once

#include "orvane/svg/SVGControl.h"
#include "orvane/widgets/ResizeToFitContent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace Orvane
{
// A placeholder area whose content is the component of the genre named by "source". Children shown before are
// kept hidden and reused when their component ID is the genre text asked for again; "<empty>" or an empty
// text deletes the shown child. The child keeps its size and is fitted by a transform ("scaling": "fill",
// "centre", "raw", "stretched"); with "forward" the genre's property changes are passed on to its child
// controls.
class SVGDynamicGenre : public juce::Component, public SVGControl, public ResizeToFitContent<SVGDynamicGenre>
{
public:
    static constexpr const char* classKeyword = "DynamicGenre";

    struct CachedChild
    {
        juce::String key;
        std::unique_ptr<juce::Component> component;
    };

    SVGDynamicGenre(const SVGManager& manager, const std::shared_ptr<juce::XmlElement>& templateDocument,
                    const juce::XmlElement* placingElement);
    ~SVGDynamicGenre() override;

    void setSource(const juce::String& genre);
    void setScaling(const juce::String& text);

    void resized() override;
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;

    std::unique_ptr<juce::Component> child;
    std::vector<CachedChild> cachedChildren;
    int placement = juce::RectanglePlacement::centred;
    bool forwardProperties = false;
};

// The "scaling" texts of the dynamic genre and icon as juce::RectanglePlacement flags; other texts leave the
// placement as it is.
int placementForScaling(const juce::String& text, int current);
} // namespace Orvane
