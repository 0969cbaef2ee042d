#include "orvane/data/FallbackFFTEngine.h"

namespace Orvane::FreqDomain::Fallback
{
FFTEngineImpl::FFTEngineImpl(int order)
    : FFTEngineBase(order), fft(getOrder()), work(static_cast<size_t>(getSize())),
      result(static_cast<size_t>(getSize()))
{
}

void FFTEngineImpl::forward(float* out, const float* in, float*)
{
    const int n = getSize();
    const int half = n / 2;
    for (int i = 0; i < n; ++i)
        work[static_cast<size_t>(i)] = {in[i], 0.0f};
    fft.perform(work.data(), result.data(), false);
    for (int k = 0; k <= half; ++k)
        out[k] = result[static_cast<size_t>(k)].real();
    for (int k = 1; k < half; ++k)
        out[half + k] = result[static_cast<size_t>(k)].imag();
}

void FFTEngineImpl::inverse(float* in, float* out)
{
    const int n = getSize();
    const int half = n / 2;
    // The full Hermitian spectrum of a real signal; DC and Nyquist have no imaginary part.
    work[0] = {in[0], 0.0f};
    work[static_cast<size_t>(half)] = {in[half], 0.0f};
    for (int k = 1; k < half; ++k)
    {
        const std::complex<float> bin{in[k], in[half + k]};
        work[static_cast<size_t>(k)] = bin;
        work[static_cast<size_t>(n - k)] = std::conj(bin);
    }
    fft.perform(work.data(), result.data(), true); // JUCE's inverse divides by N
    for (int i = 0; i < n; ++i)
        out[i] = result[static_cast<size_t>(i)].real();
}
} // namespace Orvane::FreqDomain::Fallback
