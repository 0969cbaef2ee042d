#pragma once

#include "orvane/data/FFTEngine.h"

#include <complex>

namespace Orvane::FreqDomain::FFTW
{
// The second engine, over FFTW's single-precision real transforms (r2c and c2r), repacked into the shared
// packed layout. The plans are made in the constructor on buffers the engine owns; FFTW_ESTIMATE, since
// measuring costs up to seconds per size and gains little at the sizes the convolver uses.
class FFTEngineImpl final : public FFTEngineBase
{
public:
    explicit FFTEngineImpl(int order);
    ~FFTEngineImpl() override;

    void forward(float* out, const float* in, float* scratch) override;
    void inverse(float* in, float* out) override;

private:
    float* real = nullptr;               // N floats
    std::complex<float>* bins = nullptr; // N/2 + 1 complex values
    void* forwardPlan = nullptr;
    void* inversePlan = nullptr;
    float inverseScale;
};
} // namespace Orvane::FreqDomain::FFTW
