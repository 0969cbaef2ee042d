#pragma once

#include "orvane/svg/SVGControl.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace Orvane
{
// A bitmap from a file path or an embedded resource ("imageFileName"). With "mipmap" on it keeps reduced copies
// of a large image (each 3/4 of the one before, down to 1024 px on the larger side) and draws the copy nearest
// above the size it is shown at, so that a large image is not downscaled on every paint.
class SVGImageView : public juce::ImageComponent, public SVGControl
{
public:
    static constexpr const char* classKeyword = "ImageView";

    SVGImageView(const SVGManager& manager, const std::shared_ptr<juce::XmlElement>& templateDocument,
                 const juce::XmlElement* placingElement);
    ~SVGImageView() override;

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& name) override;
    void paint(juce::Graphics& g) override;

    // Pictures are decoded by the damage-proof decoder; one from a file is decoded at the size the view is
    // shown at (on the display's scale) and shared through the screens' decoded-picture cache.
    void loadImage(const juce::String& text);
    juce::Rectangle<int> decodingSize() const;
    void rebuildMipmaps();
    // The entry drawn for a target size in physical pixels.
    juce::Image chooseImage(int targetWidth, int targetHeight) const;
    // The scale of the display the component is on (1 when none is found or it reports 0); tests replace it.
    std::function<double(const juce::Component&)> displayScale;

    bool imageLoaded = false;
    bool useMipmaps = false;
    juce::Array<juce::Image> mipmaps;
};
} // namespace Orvane
