#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Orvane
{
class MeterBallistics;

// One level meter painted from a ballistics record: a continuous bar or segments, a peak marker and a clip
// indicator. A click resets the clip indicator of this meter and of its linked meters. Who advances the record
// and when to repaint (polling hasChanged) is the owner's choice.
class MeterComponent : public juce::Component
{
public:
    enum ColourIds
    {
        levelColourId = 0x10000101,
        peakColourId = 0x10000102,
        clipColourId = 0x10000103,
        clipOutlineColourId = 0x10000104,
        noClipColourId = 0x10000105,
        backgroundColourId = 0x10000106,
        unlitColourId = 0x10000107,
    };

    MeterComponent();
    ~MeterComponent() override;

    void addLinkedComponent(juce::Component* component);
    // Removes every entry referring to the component; with null, every entry whose component is gone.
    void removeLinkedComponent(juce::Component* component);
    void setShape(int newShape);
    void setNumSegments(int count);
    void setMeter(MeterBallistics* newMeter);
    void resetClip();
    // Whether level, peak or clip flag changed since the last call.
    bool hasChanged();

    void paint(juce::Graphics& g) override;
    void resized() override {}
    void mouseUp(const juce::MouseEvent& e) override;

    juce::Array<juce::WeakReference<juce::Component>*> linkedComponents;
    MeterBallistics* meter = nullptr;
    int shape = 0;
    int numSegments = 0;
    int changeSignature = 0;
};
} // namespace Orvane
