#pragma once

#include <cstddef>

namespace Orvane::FreqDomain
{
// Packed spectrum of an N-point real transform (N floats): positions 0 .. N/2 hold the real parts of bins
// 0 .. N/2 (DC .. Nyquist), positions N/2 + 1 .. N - 1 the imaginary parts of bins 1 .. N/2 - 1. Forward
// yields the true discrete Fourier transform (no scaling); inverse includes the 1/N.
//
// An engine keeps work buffers of its own, so one engine serves one thread at a time. Engines allocate only
// in their constructor; forward and inverse allocate nothing and take no lock.
class FFTEngineBase
{
public:
    static constexpr int minOrder = 5;
    static constexpr int maxOrder = 16;

    virtual ~FFTEngineBase() = default;

    // N real samples `in` -> N floats `out` in the packed layout. `in` is left as it was. `scratch` (N floats)
    // is there for engines that need it; both engines here ignore it and accept null.
    virtual void forward(float* out, const float* in, float* scratch) = 0;
    // A packed spectrum `in` -> N real samples `out`, already divided by N. Both engines here leave `in` as it
    // was; callers must not rely on that, other engines transform in place.
    virtual void inverse(float* in, float* out) = 0;

    int getSize() const noexcept { return size; }
    int getOrder() const noexcept { return order; }

    // Orders below minOrder become minOrder, above maxOrder become maxOrder.
    static int clampOrder(int order) noexcept;

protected:
    explicit FFTEngineBase(int requestedOrder) noexcept;

    const int order;
    const int size;

private:
    FFTEngineBase(const FFTEngineBase&) = delete;
    FFTEngineBase& operator=(const FFTEngineBase&) = delete;
};

// Interleaved <-> split complex buffers: destination element 2i takes real part i, 2i + 1 imaginary part i.
// A signed count of 0 or less and an unsigned count of 0 do nothing.
void interleave(float* destination, const float* realParts, const float* imagParts, int count) noexcept;
void interleave(float* destination, const float* realParts, const float* imagParts, std::size_t count) noexcept;
void deinterleave(float* realParts, float* imagParts, const float* source, int count) noexcept;
void deinterleave(float* realParts, float* imagParts, const float* source, std::size_t count) noexcept;

// Bin-wise products of two packed spectra of `size` floats (DC and Nyquist multiplied as reals).
// multiplyPacked: out = a * b (out may be a or b). multiplyAddPacked: accumulator += a * b.
void multiplyPacked(float* out, const float* a, const float* b, int size) noexcept;
void multiplyAddPacked(float* accumulator, const float* a, const float* b, int size) noexcept;
} // namespace Orvane::FreqDomain
