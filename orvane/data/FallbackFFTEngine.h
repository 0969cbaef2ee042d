#pragma once

#include "orvane/data/FFTEngine.h"

#include <juce_dsp/juce_dsp.h>

#include <complex>
#include <vector>

namespace Orvane::FreqDomain::Fallback
{
// The portable engine over juce::dsp::FFT. It runs JUCE's complex transform on buffers of its own instead of
// JUCE's real-only calls, which take their scratch space from the heap at the larger sizes.
class FFTEngineImpl final : public FFTEngineBase
{
public:
    explicit FFTEngineImpl(int order);

    void forward(float* out, const float* in, float* scratch) override;
    void inverse(float* in, float* out) override;

private:
    juce::dsp::FFT fft;
    std::vector<std::complex<float>> work;     // N complex values, the transform's input
    std::vector<std::complex<float>> result;   // N complex values, the transform's output
};
} // namespace Orvane::FreqDomain::Fallback
