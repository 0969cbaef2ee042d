#pragma once

#include "orvane/data/FFTEngine.h"

#include <juce_core/juce_core.h>

#include <cstddef>

namespace Orvane::FreqDomain
{
// The tail of an impulse response cut into partitions of N/2 samples, each kept as the N-point spectrum of the
// partition followed by N/2 zeros, together with the frequency-domain delay lines the convolver that uses it
// writes. It lives in memory the owner provides (getPartitionedResponseSize bytes, 16-byte aligned). Since
// the convolver writes the delay lines, one response serves one convolver at a time.
struct PartitionedResponse
{
    int fftSize;        // N
    int halfSize;       // N/2, the partition length
    int length;         // response samples, at least 1
    int partitionCount; // P
    int partitionsFinished;
    int fillPosition; // samples staged in the current partition
    float gain;

    float* stagingLeft; // N floats each
    float* stagingRight;
    float* scratch;     // N floats, for the engine
    float* spectraLeft; // P x N floats each, packed layout
    float* spectraRight;
    float* delayLeft; // P x N floats each
    float* delayRight;

    bool isFinished() const noexcept { return partitionsFinished >= partitionCount; }
    float* spectrum(int channel, int partition) const noexcept
    {
        return (channel == 0 ? spectraLeft : spectraRight) + static_cast<std::ptrdiff_t>(partition) * fftSize;
    }
    float* delaySlot(int channel, int slot) const noexcept
    {
        return (channel == 0 ? delayLeft : delayRight) + static_cast<std::ptrdiff_t>(slot) * fftSize;
    }
};

// P = floor(L / (N/2)), plus one when L is not a multiple of N.
int getPartitionCount(int fftSize, int length) noexcept;

// Bytes for a response of `length` samples (at least 1) with FFT size N: N x (P x 4 + 3) x 4 + 128.
// 0 when N is not a power of two the engines offer (32 .. 65536).
std::size_t getPartitionedResponseSize(int fftSize, int length) noexcept;

// Lays out the record in `memory`, clears both staging buffers and the first delay-line slot of each channel.
// Null, with the reason in `error`, for an unusable N or memory that is null or not 16-byte aligned.
PartitionedResponse* initPartitionedResponse(void* memory, int fftSize, int length, float gain,
                                             juce::String* error = nullptr);

// Feeds `count` response samples (times the gain); a null channel feeds zeros. Every partition that fills up
// is transformed with `engine`, which must be of size N. Samples beyond the last partition are ignored.
// False, with the reason in `error`, for a null response or an engine of another size.
bool addResponseSamples(PartitionedResponse* response, FFTEngineBase& engine, const float* left, const float* right,
                        int count, juce::String* error = nullptr);

// Zero-fills and transforms the partitions not yet finished.
bool finishPartitionedResponse(PartitionedResponse* response, FFTEngineBase& engine, juce::String* error = nullptr);
} // namespace Orvane::FreqDomain
