#pragma once

#include "orvane/data/FFTEngine.h"

#include <juce_core/juce_core.h>

#include <array>
#include <functional>
#include <map>
#include <memory>

namespace Orvane::FreqDomain
{
// Gives a non-owned engine for an FFT order; whoever supplies it keeps the engines alive.
using FFTEngineFactory = std::function<FFTEngineBase*(int order)>;

// The head of a long impulse response: its first 2048 taps run without latency, as a direct 128-tap filter
// plus FFT partitions of 128, 256, 512 and 1024 samples over a shared ring of the input.
namespace Head
{
constexpr int length = 2048;
constexpr int ringLength = 2048;
constexpr int directTaps = 128;
constexpr std::array<int, 4> partitionSizes{ 128, 256, 512, 1024 };
} // namespace Head

// The engine and work buffers (4S floats each) shared by the partitions of size S within one channel.
struct PartitionEngine
{
    int size = 0;
    FFTEngineBase* engine = nullptr; // 4S real points
    juce::HeapBlock<float> work;
    juce::HeapBlock<float> spectrum;
    juce::HeapBlock<float> scratch;
};

struct DirectFir
{
    int readPosition = Head::ringLength;
    const float* ring = nullptr;
    int ringLength = Head::ringLength;
    const float* taps = nullptr;
    float scale = 1.0f;

    float next() noexcept;
};

class FftPartition
{
public:
    // False when a buffer cannot be allocated.
    bool init(int size, const float* ring, const float* taps, std::shared_ptr<PartitionEngine> engine);
    void release() noexcept;
    // Recomputes the taps' spectrum from the taps.
    void loadTaps() noexcept;
    // This sample's output; every S samples the next block is computed from the newest S inputs.
    float next() noexcept;

private:
    void computeBlock() noexcept;

    int readPosition = 0;
    const float* ring = nullptr;
    int ringLength = Head::ringLength;
    const float* taps = nullptr;
    float scale = 1.0f;
    int size = 0;
    std::shared_ptr<PartitionEngine> engine;
    juce::HeapBlock<float> tapsSpectrum; // 4S
    juce::HeapBlock<float> blockOutput;  // 2S
    juce::HeapBlock<float> overlap;      // S
    int outputIndex = 0;
};

class HeadConvolver
{
public:
    // `ring` (2048 floats) is cleared; `taps` (2048 floats) are read again by loadTaps. False, with the
    // reason in `error`, when the factory gives no engine of the needed size or a buffer cannot be allocated.
    bool init(float* ring, const float* taps, const FFTEngineFactory& factory, juce::String* error);
    void release() noexcept;
    void loadTaps() noexcept;
    float process(float input) noexcept;

private:
    std::shared_ptr<PartitionEngine> engineFor(int size, juce::String* error);

    float* ring = nullptr;
    int writeIndex = Head::ringLength - 1;
    DirectFir direct;
    std::array<FftPartition, Head::partitionSizes.size()> partitions;
    FFTEngineFactory factory;
    std::map<int, std::shared_ptr<PartitionEngine>> engines;
};
} // namespace Orvane::FreqDomain
