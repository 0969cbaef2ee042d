#include "orvane/data/FFTEngine.h"

#include <algorithm>
#include <cstdint>

namespace Orvane::FreqDomain
{
int FFTEngineBase::clampOrder(int order) noexcept { return std::clamp(order, minOrder, maxOrder); }

FFTEngineBase::FFTEngineBase(int requestedOrder) noexcept
    : order(clampOrder(requestedOrder)),
      size(1 << clampOrder(requestedOrder))
{}

namespace
{
bool overlaps(const float* a, std::size_t aCount, const float* b, std::size_t bCount) noexcept
{
    const auto a0 = reinterpret_cast<std::uintptr_t>(a);
    const auto b0 = reinterpret_cast<std::uintptr_t>(b);
    return a0 < b0 + bCount * sizeof(float) && b0 < a0 + aCount * sizeof(float);
}

// Separate loops over restrict-qualified pointers so that the compiler may run several elements per step;
// overlapping buffers take the plain element-by-element order instead.
void interleaveDisjoint(float* __restrict d, const float* __restrict re, const float* __restrict im,
                        std::size_t n) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
    {
        d[2 * i] = re[i];
        d[2 * i + 1] = im[i];
    }
}

void deinterleaveDisjoint(float* __restrict re, float* __restrict im, const float* __restrict s, std::size_t n) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
    {
        re[i] = s[2 * i];
        im[i] = s[2 * i + 1];
    }
}
} // namespace

void interleave(float* destination, const float* realParts, const float* imagParts, std::size_t count) noexcept
{
    if (count == 0)
        return;
    if (!overlaps(destination, 2 * count, realParts, count) && !overlaps(destination, 2 * count, imagParts, count))
    {
        interleaveDisjoint(destination, realParts, imagParts, count);
        return;
    }
    for (std::size_t i = 0; i < count; ++i)
    {
        const float re = realParts[i];
        const float im = imagParts[i];
        destination[2 * i] = re;
        destination[2 * i + 1] = im;
    }
}

void interleave(float* destination, const float* realParts, const float* imagParts, int count) noexcept
{
    if (count > 0)
        interleave(destination, realParts, imagParts, static_cast<std::size_t>(count));
}

void deinterleave(float* realParts, float* imagParts, const float* source, std::size_t count) noexcept
{
    if (count == 0)
        return;
    if (!overlaps(realParts, count, source, 2 * count) && !overlaps(imagParts, count, source, 2 * count)
        && !overlaps(realParts, count, imagParts, count))
    {
        deinterleaveDisjoint(realParts, imagParts, source, count);
        return;
    }
    for (std::size_t i = 0; i < count; ++i)
    {
        const float re = source[2 * i];
        const float im = source[2 * i + 1];
        realParts[i] = re;
        imagParts[i] = im;
    }
}

void deinterleave(float* realParts, float* imagParts, const float* source, int count) noexcept
{
    if (count > 0)
        deinterleave(realParts, imagParts, source, static_cast<std::size_t>(count));
}

void multiplyPacked(float* out, const float* a, const float* b, int size) noexcept
{
    const int half = size / 2;
    out[0] = a[0] * b[0];
    out[half] = a[half] * b[half];
    float* outRe = out + 1;
    float* outIm = out + half + 1;
    const float* aRe = a + 1;
    const float* aIm = a + half + 1;
    const float* bRe = b + 1;
    const float* bIm = b + half + 1;
    for (int k = 0; k < half - 1; ++k)
    {
        const float re = aRe[k] * bRe[k] - aIm[k] * bIm[k];
        const float im = aRe[k] * bIm[k] + aIm[k] * bRe[k];
        outRe[k] = re;
        outIm[k] = im;
    }
}

void multiplyAddPacked(float* __restrict accumulator, const float* __restrict a, const float* __restrict b,
                       int size) noexcept
{
    const int half = size / 2;
    accumulator[0] += a[0] * b[0];
    accumulator[half] += a[half] * b[half];
    float* __restrict accRe = accumulator + 1;
    float* __restrict accIm = accumulator + half + 1;
    const float* __restrict aRe = a + 1;
    const float* __restrict aIm = a + half + 1;
    const float* __restrict bRe = b + 1;
    const float* __restrict bIm = b + half + 1;
    for (int k = 0; k < half - 1; ++k)
    {
        accRe[k] += aRe[k] * bRe[k] - aIm[k] * bIm[k];
        accIm[k] += aRe[k] * bIm[k] + aIm[k] * bRe[k];
    }
}
} // namespace Orvane::FreqDomain
