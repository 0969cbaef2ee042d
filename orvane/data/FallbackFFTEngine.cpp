#include "orvane/data/FallbackFFTEngine.h"

#include <cmath>

namespace Orvane::FreqDomain::Fallback
{
FFTEngineImpl::FFTEngineImpl(int order)
    : FFTEngineBase(order),
      fft(getOrder() - 1),
      work(static_cast<size_t>(getSize() / 2)),
      result(static_cast<size_t>(getSize() / 2)),
      twiddles(static_cast<size_t>(getSize() / 2))
{
    const int n = getSize();
    for (int k = 0; k < n / 2; ++k)
    {
        const double angle = -2.0 * M_PI * k / n;
        twiddles[static_cast<size_t>(k)] = { static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)) };
    }
}

// With z[m] = x[2m] + i x[2m+1] and Z its N/2-point transform, the even samples' transform is
// E[k] = (Z[k] + conj Z[N/2-k]) / 2, the odd samples' O[k] = (Z[k] - conj Z[N/2-k]) / 2i, and
// X[k] = E[k] + W^k O[k]. Complex products are written out: std::complex's operator* guards infinities
// at the cost of a library call per product.
void FFTEngineImpl::forward(float* out, const float* in, float*)
{
    const int half = getSize() / 2;
    for (int m = 0; m < half; ++m)
        work[static_cast<size_t>(m)] = { in[2 * m], in[2 * m + 1] };
    fft.perform(work.data(), result.data(), false);

    const auto z0 = result[0];
    out[0] = z0.real() + z0.imag();
    out[half] = z0.real() - z0.imag();
    for (int k = 1; k < half; ++k)
    {
        const auto zk = result[static_cast<size_t>(k)];
        const auto zm = result[static_cast<size_t>(half - k)];
        const float eRe = 0.5f * (zk.real() + zm.real());
        const float eIm = 0.5f * (zk.imag() - zm.imag());
        const float oRe = 0.5f * (zk.imag() + zm.imag());
        const float oIm = -0.5f * (zk.real() - zm.real());
        const auto w = twiddles[static_cast<size_t>(k)];
        out[k] = eRe + (w.real() * oRe - w.imag() * oIm);
        out[half + k] = eIm + (w.real() * oIm + w.imag() * oRe);
    }
}

// The way back: E[k] = (X[k] + conj X[N/2-k]) / 2, O[k] = (X[k] - conj X[N/2-k]) conj(W^k) / 2,
// Z[k] = E[k] + i O[k]; JUCE's inverse includes the 1/(N/2) that gives z back exactly.
void FFTEngineImpl::inverse(float* in, float* out)
{
    const int half = getSize() / 2;
    for (int k = 0; k < half; ++k)
    {
        const float xRe = in[k];
        const float xIm = k == 0 ? 0.0f : in[half + k];
        const int mirror = half - k;
        const float mRe = in[mirror];
        const float mIm = mirror == half ? 0.0f : -in[half + mirror]; // conj X[N/2-k]
        const float eRe = 0.5f * (xRe + mRe);
        const float eIm = 0.5f * (xIm + mIm);
        const float dRe = 0.5f * (xRe - mRe);
        const float dIm = 0.5f * (xIm - mIm);
        const auto w = twiddles[static_cast<size_t>(k)];
        const float oRe = dRe * w.real() + dIm * w.imag();
        const float oIm = dIm * w.real() - dRe * w.imag();
        work[static_cast<size_t>(k)] = { eRe - oIm, eIm + oRe };
    }
    fft.perform(work.data(), result.data(), true);
    for (int m = 0; m < half; ++m)
    {
        out[2 * m] = result[static_cast<size_t>(m)].real();
        out[2 * m + 1] = result[static_cast<size_t>(m)].imag();
    }
}
} // namespace Orvane::FreqDomain::Fallback
