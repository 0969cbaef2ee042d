/*
 * Turns a stereo impulse response into frequency-domain partitions inside one block of memory the
 * caller provides. The caller asks for the size, has the record laid out in a block of that size,
 * feeds samples in pieces of whatever length, and lets a last call pad the rest with zeros.
 * Samples collect in the staging buffers; each full half block is transformed and counted in
 * partitionsFinished, which tells a reader how many spectra are valid.
 */
#include "orvane/data/PartitionedResponse.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>

namespace Orvane::FreqDomain
{
namespace
{
// Room for the record ahead of the float buffers. As a multiple of 16 it passes the block's
// alignment on to them.
constexpr std::size_t headerBytes = 128;
static_assert(sizeof(PartitionedResponse) <= headerBytes);

// The range check comes first, so the bit test sees only positive sizes: 4096 & 4095 is 0, but
// 4100 & 4099 is 4096.
bool isEngineSize(int fftSize) noexcept
{
    return fftSize >= (1 << FFTEngineBase::minOrder) && fftSize <= (1 << FFTEngineBase::maxOrder)
           && (fftSize & (fftSize - 1)) == 0;
}

void fail(juce::String* error, const char* text)
{
    if (error != nullptr)
        *error = text;
}

void finishPartition(PartitionedResponse& r, FFTEngineBase& engine, bool silent)
{
    const int n = r.fftSize;
    const int p = r.partitionsFinished;
    if (silent)
    {
        juce::FloatVectorOperations::clear(r.spectrum(0, p), n);
        juce::FloatVectorOperations::clear(r.spectrum(1, p), n);
    }
    else
    {
        // The zeros after the N/2 samples leave half of each N-point circular product free of
        // wrapped samples, and that half is what the convolver keeps.
        juce::FloatVectorOperations::clear(r.stagingLeft + r.halfSize, r.halfSize);
        juce::FloatVectorOperations::clear(r.stagingRight + r.halfSize, r.halfSize);
        engine.forward(r.spectrum(0, p), r.stagingLeft, r.scratch);
        engine.forward(r.spectrum(1, p), r.stagingRight, r.scratch);
    }
    // Delay-line slots are cleared from the last one backwards.
    const int slot = r.partitionCount - 1 - p;
    // With four partitions, finishing 0, 1, 2 and 3 clears slots 3, 2, 1 and 0, which spreads the
    // clearing over the feeding calls.
    juce::FloatVectorOperations::clear(r.delaySlot(0, slot), n);
    juce::FloatVectorOperations::clear(r.delaySlot(1, slot), n);
    r.fillPosition = 0;
    ++r.partitionsFinished;
}
} // namespace

int getPartitionCount(int fftSize, int length) noexcept
{
    // For N = 4096, 5000 samples give 2 + 1 = 3 partitions and 4096 give 2 + 0. 2048 give 1 + 1,
    // the second holding only zeros.
    const int half = fftSize / 2;
    length = std::max(length, 1);
    return length / half + (length % fftSize != 0 ? 1 : 0);
}

std::size_t getPartitionedResponseSize(int fftSize, int length) noexcept
{
    if (!isEngineSize(fftSize))
        return 0;
    const auto partitions = static_cast<std::size_t>(getPartitionCount(fftSize, length));
    return static_cast<std::size_t>(fftSize) * (partitions * 4 + 3) * sizeof(float) + headerBytes;
}

PartitionedResponse* initPartitionedResponse(void* memory, int fftSize, int length, float gain, juce::String* error)
{
    if (!isEngineSize(fftSize))
    {
        fail(error, "The FFT size of an impulse response must be a power of two from 32 to 65536.");
        return nullptr;
    }
    if (memory == nullptr || reinterpret_cast<std::uintptr_t>(memory) % 16 != 0)
    {
        fail(error, "The memory for an impulse response must be 16-byte aligned.");
        return nullptr;
    }
    length = std::max(length, 1);
    auto* r = new (memory) PartitionedResponse{};
    r->fftSize = fftSize;
    r->halfSize = fftSize / 2;
    r->length = length;
    r->partitionCount = getPartitionCount(fftSize, length);
    r->gain = gain;

    const std::ptrdiff_t n = fftSize;
    const std::ptrdiff_t band = n * r->partitionCount;
    // N is at least 32 floats, or 128 bytes, so every buffer placed below starts on a 16-byte
    // boundary too.
    auto* base = reinterpret_cast<float*>(static_cast<char*>(memory) + headerBytes);
    r->stagingLeft = base;
    r->stagingRight = base + n;
    r->scratch = base + 2 * n;
    r->spectraLeft = base + 3 * n;
    r->spectraRight = r->spectraLeft + band;
    r->delayLeft = r->spectraRight + band;
    r->delayRight = r->delayLeft + band;

    juce::FloatVectorOperations::clear(r->stagingLeft, fftSize);
    juce::FloatVectorOperations::clear(r->stagingRight, fftSize);
    // The other slots and all spectra stay unset until finishPartition reaches them.
    juce::FloatVectorOperations::clear(r->delaySlot(0, 0), fftSize);
    juce::FloatVectorOperations::clear(r->delaySlot(1, 0), fftSize);
    return r;
}

bool addResponseSamples(PartitionedResponse* response, FFTEngineBase& engine, const float* left, const float* right,
                        int count, juce::String* error)
{
    if (response == nullptr)
    {
        fail(error, "No impulse response.");
        return false;
    }
    if (engine.getSize() != response->fftSize)
    {
        fail(error, "The FFT engine's size differs from the impulse response's FFT size.");
        return false;
    }
    auto& r = *response;
    while (count > 0 && !r.isFinished())
    {
        const int h = std::min(r.halfSize - r.fillPosition, count);
        const bool silent = left == nullptr && right == nullptr;
        // A whole silent partition has an all-zero spectrum, so it skips staging and both
        // transforms. One that already holds samples must take the normal path.
        if (silent && r.fillPosition == 0 && h == r.halfSize)
        {
            finishPartition(r, engine, true);
            count -= h;
            continue;
        }
        float* stage[2] = { r.stagingLeft + r.fillPosition, r.stagingRight + r.fillPosition };
        const float* given[2] = { left, right };
        for (int c = 0; c < 2; ++c)
        {
            // The staging buffers are reused for each partition, so a missing channel has to be
            // cleared or it would repeat older samples.
            if (given[c] != nullptr)
                juce::FloatVectorOperations::copyWithMultiply(stage[c], given[c], r.gain, h);
            else
                juce::FloatVectorOperations::clear(stage[c], h);
        }
        // A null pointer must stay null, since that is what marks the channel as missing on the
        // next pass.
        if (left != nullptr)
            left += h;
        if (right != nullptr)
            right += h;
        count -= h;
        r.fillPosition += h;
        if (r.fillPosition == r.halfSize)
            finishPartition(r, engine, false);
    }
    return true;
}

bool finishPartitionedResponse(PartitionedResponse* response, FFTEngineBase& engine, juce::String* error)
{
    // The count is only an upper bound; the loop stops once the last partition is finished. On a
    // finished response this changes nothing and returns true.
    return addResponseSamples(response, engine, nullptr, nullptr, std::numeric_limits<int>::max(), error);
}
} // namespace Orvane::FreqDomain
