#pragma once

#include <juce_core/juce_core.h>

// The global script object "Orvane": maths functions, a few constants and eight of the built-in value/text
// conversions of Orvane::Units. Arguments that are missing or not numbers read as 0; every maths function
// returns a double. The constants may be overwritten by a script in its own engine.
class OrvaneJS : public juce::DynamicObject
{
public:
    OrvaneJS();
    ~OrvaneJS() override;

    // The shaping curve of "vf": linear for shape 0.5, x squared at 0.25 and 2x - x squared at 0.75,
    // continuing piecewise beyond those shapes.
    static double shapeCurve(double x, double shape);
};
