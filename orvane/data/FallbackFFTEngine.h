#pragma once

#include "orvane/data/FFTEngine.h"

#include <juce_dsp/juce_dsp.h>

#include <complex>
#include <vector>

namespace Orvane::FreqDomain::Fallback
{
// The portable engine over juce::dsp::FFT. An N-point real transform runs as one N/2-point complex transform
// of the even and odd samples, split apart afterwards, on buffers of its own: JUCE's real-only calls run a
// full N-point complex transform and take their scratch space from the heap at the larger sizes.
class FFTEngineImpl final : public FFTEngineBase
{
public:
    explicit FFTEngineImpl(int order);

    void forward(float* out, const float* in, float* scratch) override;
    void inverse(float* in, float* out) override;

private:
    juce::dsp::FFT fft;                        // N/2 points
    std::vector<std::complex<float>> work;     // N/2 complex values, the transform's input
    std::vector<std::complex<float>> result;   // N/2 complex values, the transform's output
    std::vector<std::complex<float>> twiddles; // e^(-2 pi i k / N), k < N/2
};
} // namespace Orvane::FreqDomain::Fallback
