#pragma once

#include "orvane/data/FFTEngine.h"
#include "orvane/data/HeadConvolver.h"
#include "orvane/data/PartitionedResponse.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>

namespace Orvane::FreqDomain
{
// A stereo convolver for long impulse responses that adds no latency: the first 2048 taps of each channel run
// in the head (see HeadConvolver), the rest runs as a uniformly partitioned tail with partitions of N/2 =
// 2048 samples whose inherent N/2 latency equals the head's length. The tail spreads its partition products
// over 16 sub-blocks of each block period. Wet and dry gains ramp over 64 samples when they change.
//
// The state and the tail buffers live in memory the owner provides (getStereoConvolverSize bytes, 16-byte
// aligned); the head's partition buffers are allocated by initStereoConvolver. Nothing is allocated and no
// lock is taken while processing. One thread processes a convolver; preparing, attaching and releasing
// happen while it does not run.
namespace Convolver
{
constexpr int fftSize = 4096; // the only tail FFT size the memory plan holds for
constexpr int gainRampLength = 64;
constexpr float gainThreshold = 1e-9f;
} // namespace Convolver

struct StereoConvolver
{
    struct Channel
    {
        float* outputHalves; // N: the tail output, two halves of N/2
        float* accumulator;  // N: spectrum accumulator
        float* windowA;      // N each, contiguous: the current N/2 inputs followed by the previous N/2
        float* windowB;
        float* inverseOutput; // N
        float* headTaps;      // 2048 each
        float* headRing;
        float* headOutput;
    };

    int fftSize;
    // Tail schedule.
    int samplesInSubBlock;
    int subBlockLength; // N/32
    int lastSubBlock;   // 15
    int newestSlot;
    int partitionsDone;
    int subBlockCounter;
    int nextSlot;
    int activePartitions;
    int samplesUntilBoundary;
    int readIndex;
    int writeIndex;
    int selector; // which input window the next boundary transforms
    // Gains: lane 0 wet, lane 1 dry, lanes 2 and 3 carried along.
    int rampRemaining; // -1 until the first processing call takes its gains
    std::array<float, 4> currentGains;
    std::array<float, 4> gainSteps;
    std::array<float, 4> targetGains;

    PartitionedResponse* response; // not owned
    std::array<Channel, 2> channels;
    std::array<HeadConvolver, 2> heads;
    bool headEnabled;
};

// Bytes of memory a convolver needs: 40 x N + 52144; 0 for any N other than 4096.
std::size_t getStereoConvolverSize(int fftSize) noexcept;

// Lays out `memory` and prepares both heads with engines from `factory` (orders 9 to 12). The head starts
// disabled, the gains at wet 1, dry 0, with no response attached. Null, with the reason in `error`, for an FFT
// size other than 4096, memory that is null or not 16-byte aligned, a factory without the needed engines, or
// head buffers that cannot be allocated.
StereoConvolver* initStereoConvolver(void* memory, int fftSize, const FFTEngineFactory& factory,
                                     juce::String* error = nullptr);

// Releases both heads' engine caches and partition buffers; the memory is the owner's again afterwards.
void releaseStereoConvolver(StereoConvolver* convolver) noexcept;

// Attaches a prepared tail (or detaches with null). Attaching, also the same response again, restarts the
// tail silent. False, with the reason in `error`, when the response's FFT size is not the convolver's.
bool setStereoConvolverResponse(StereoConvolver* convolver, PartitionedResponse* response,
                                juce::String* error = nullptr);

// Writes the head taps of each channel (`count` of them, at most 2048, the rest zero; a null channel gets
// zeros), recomputes the head's partition spectra and enables the head.
bool setStereoConvolverHead(StereoConvolver* convolver, const float* left, const float* right, int count,
                            juce::String* error = nullptr);

// Convolves `count` samples of `left` and `right` in place and mixes them with the dry signal (`dryLeft` and
// `dryRight`, or the inputs themselves when those are null) under the wet and dry gains. `engine` is of size
// N; `scratch` holds at least `count` floats. False, with the outputs of the remaining samples cleared and a
// static reason in `failure`, when no usable response is attached, the response is not finished, or the
// engine is of another size.
bool processStereoConvolver(StereoConvolver* convolver, FFTEngineBase& engine, float* left, float* right, int count,
                            float* scratch, float wetGain, float dryGain, const float* dryLeft = nullptr,
                            const float* dryRight = nullptr, const char** failure = nullptr) noexcept;
} // namespace Orvane::FreqDomain
