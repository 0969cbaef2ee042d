#include "orvane/data/FFTWEngine.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>

namespace Orvane::FreqDomain::FFTW
{
namespace
{
// FFTW's planner is not thread-safe; executing a plan is.
std::mutex& plannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

fftwf_complex* asFftw(std::complex<float>* p) { return reinterpret_cast<fftwf_complex*>(p); }
} // namespace

FFTEngineImpl::FFTEngineImpl(int order) : FFTEngineBase(order), inverseScale(std::ldexp(1.0f, -getOrder()))
{
    const int n = getSize();
    std::lock_guard lock(plannerMutex());
    real = fftwf_alloc_real(static_cast<size_t>(n));
    bins = reinterpret_cast<std::complex<float>*>(fftwf_alloc_complex(static_cast<size_t>(n / 2 + 1)));
    if (real != nullptr && bins != nullptr)
    {
        forwardPlan = fftwf_plan_dft_r2c_1d(n, real, asFftw(bins), FFTW_ESTIMATE);
        inversePlan = fftwf_plan_dft_c2r_1d(n, asFftw(bins), real, FFTW_ESTIMATE);
    }
    if (forwardPlan == nullptr || inversePlan == nullptr)
    {
        if (forwardPlan != nullptr)
            fftwf_destroy_plan(static_cast<fftwf_plan>(forwardPlan));
        fftwf_free(real);
        fftwf_free(bins);
        throw std::bad_alloc();
    }
}

FFTEngineImpl::~FFTEngineImpl()
{
    std::lock_guard lock(plannerMutex());
    fftwf_destroy_plan(static_cast<fftwf_plan>(forwardPlan));
    fftwf_destroy_plan(static_cast<fftwf_plan>(inversePlan));
    fftwf_free(real);
    fftwf_free(bins);
}

void FFTEngineImpl::forward(float* out, const float* in, float*)
{
    const int n = getSize();
    const int half = n / 2;
    std::copy(in, in + n, real);
    fftwf_execute(static_cast<fftwf_plan>(forwardPlan));
    for (int k = 0; k <= half; ++k)
        out[k] = bins[k].real();
    for (int k = 1; k < half; ++k)
        out[half + k] = bins[k].imag();
}

void FFTEngineImpl::inverse(float* in, float* out)
{
    const int n = getSize();
    const int half = n / 2;
    bins[0] = { in[0], 0.0f };
    bins[half] = { in[half], 0.0f };
    for (int k = 1; k < half; ++k)
        bins[k] = { in[k], in[half + k] };
    fftwf_execute(static_cast<fftwf_plan>(inversePlan)); // c2r overwrites bins, which are ours
    for (int i = 0; i < n; ++i)
        out[i] = real[i] * inverseScale;
}
} // namespace Orvane::FreqDomain::FFTW
