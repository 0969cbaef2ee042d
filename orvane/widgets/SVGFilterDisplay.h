#pragma once

#include "orvane/widgets/SVGSliderBase.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace Orvane
{
// A slider drawn as a low-pass or high-pass response curve that slides sideways with the value.
class SVGFilterDisplay : public SVGSliderBase
{
public:
    static constexpr const char* classKeyword = "FilterDisplay";

    SVGFilterDisplay(const SVGManager& manager, const std::shared_ptr<juce::XmlElement>& templateDocument,
                     const juce::XmlElement* placingElement);

    void paint(juce::Graphics& g) override;
    void resized() override;
    void valueChanged() override;
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& name) override;

    void updateCurve();
    // The horizontal shift of the curve for the current value.
    float curveShift();

    juce::Colour curveColour{ 0x00000000 };
    juce::Path curvePath;
    bool inverted = false;
};

// A slider drawn as a cosine wave whose number of cycles follows the value, fading in and out at both ends.
class SVGWaveformDial : public SVGSliderBase
{
public:
    static constexpr const char* classKeyword = "WaveformDial";

    SVGWaveformDial(const SVGManager& manager, const std::shared_ptr<juce::XmlElement>& templateDocument,
                    const juce::XmlElement* placingElement);

    void paint(juce::Graphics& g) override;
    void valueChanged() override;
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& name) override;

    void updateSegmentColours();
    void updateWaveform();

    float minCycles = 2.0f;
    float maxCycles = 24.0f;
    juce::Colour waveColour{ 0x00000000 };
    juce::AudioBuffer<float> samples;
    juce::Array<juce::Colour> segmentColours;
    bool inverted = false;
};
} // namespace Orvane
