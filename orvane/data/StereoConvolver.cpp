/*
 * Convolves stereo audio in place, using a per-sample head filter for each channel and a
 * partitioned tail that works in periods of N/2 samples, then mixes wet and dry under ramped
 * gains. Input goes into two windows half a window apart; at each period boundary the complete one
 * is transformed into the response's delay line. Products with older partitions are spread over
 * the sub-blocks between boundaries, leaving partition 0 and the inverse transform for the
 * boundary itself. After initialisation a response must be attached before processing succeeds.
 * All progress lives in the convolver, so calls on one convolver must not overlap.
 */
#include "orvane/data/StereoConvolver.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

namespace Orvane::FreqDomain
{
namespace
{
using FVO = juce::FloatVectorOperations;

// Rounded up to a multiple of 16 so that the buffers behind the state stay aligned; a size of 1000
// would become 1008.
constexpr std::size_t stateBytes = (sizeof(StereoConvolver) + 15) / 16 * 16;
constexpr int channelBuffers = 5;
constexpr int headAreas = 3;
// The fixed part of the promised size covers the state and six head areas. What the areas leave is
// the limit for the state.
constexpr std::size_t plannedStateBytes = 52144 - 2 * headAreas * Head::length * sizeof(float);
static_assert(stateBytes <= plannedStateBytes, "the convolver's state must fit the size it promises");

void convolverFail(juce::String* error, const char* text)
{
    if (error != nullptr)
        *error = text;
}

void resetTail(StereoConvolver& c)
{
    const int n = c.fftSize;
    c.samplesInSubBlock = 0;
    // For N = 4096 a sub-block is 128 samples, a period holds 16 of them, and lastSubBlock is 15.
    c.subBlockLength = n / 32;
    c.lastSubBlock = (n / 2) / (n / 32) - 1;
    c.newestSlot = 0;
    c.partitionsDone = 0;
    c.subBlockCounter = 0;
    c.nextSlot = 0;
    // Starting from one active partition keeps delay-line slots left from earlier use from being
    // read before they are written again.
    c.activePartitions = 1;
    c.samplesUntilBoundary = 0; // the first boundary comes before the first sample
    c.readIndex = n / 2;
    c.writeIndex = n / 2;
    c.selector = 0;
    // Clears all five buffers of the channel in one go, which relies on them lying back to back
    // with outputHalves first.
    for (auto& ch : c.channels)
        FVO::clear(ch.outputHalves, channelBuffers * n);
}

// At a block boundary: the newest input window goes into the delay line and the block's output is made
// ready for the next period. False when the response's first partition is not finished.
bool blockBoundary(StereoConvolver& c, FFTEngineBase& engine)
{
    auto& r = *c.response;
    // Refuses before any state has changed, so a later call can try the same boundary again.
    if (r.partitionsFinished < 1)
        return false;
    const int n = c.fftSize;
    const int half = n / 2;
    c.activePartitions = std::min(c.activePartitions + 1, r.partitionCount);
    // One index returns to 0 while the other has just reached N/2. Each window thus receives its
    // newer half first and its older half second, and the two windows take turns being complete.
    if (c.selector == 0)
        c.writeIndex = 0;
    else
        c.readIndex = 0;
    for (int i = 0; i < 2; ++i)
    {
        auto& ch = c.channels[static_cast<size_t>(i)];
        float* slot = r.delaySlot(i, c.newestSlot);
        // inverseOutput serves as the engine's work buffer here; its contents are replaced by the
        // inverse transform below.
        engine.forward(slot, c.selector == 0 ? ch.windowA : ch.windowB, ch.inverseOutput);
        // Partition 0 needs the window that has only now become complete, so unlike the others it
        // cannot be added ahead of time.
        multiplyAddPacked(ch.accumulator, r.spectrum(i, 0), slot, n);
        engine.inverse(ch.accumulator, ch.inverseOutput);
        // The window holds the current half before the previous one, so the alias-free half of the circular
        // result comes first; it is what the next period reads.
        FVO::copy(ch.outputHalves + c.readIndex, ch.inverseOutput, half);
        // Must be empty before the sub-blocks start adding products for the following boundary.
        FVO::clear(ch.accumulator, n);
    }
    c.selector ^= 1;
    c.nextSlot = c.newestSlot;
    // The newest slot moves downwards, so higher slots hold older windows: with four partitions it
    // goes 0, 3, 2, 1, 0. Adding the count less one avoids a negative remainder.
    c.newestSlot = (c.newestSlot + r.partitionCount - 1) % r.partitionCount;
    c.partitionsDone = 0;
    c.subBlockCounter = 0;
    c.samplesUntilBoundary = half;
    return true;
}

// One sub-block's share of the older partitions' products. False when a needed partition is not finished.
bool accumulatePartitions(StereoConvolver& c)
{
    auto& r = *c.response;
    // Partition 0 is left to the boundary. The number grows by one per period until all partitions
    // take part, since no older windows exist before that.
    const int wanted = c.activePartitions - 1;
    if (c.partitionsDone >= wanted)
        return true;
    // With 7 products wanted and lastSubBlock 15, sub-block 8 brings the total to 56 / 15 = 3 and
    // sub-block 15 to all 7. Everything is therefore ready one sub-block before the boundary.
    const int target = c.subBlockCounter >= c.lastSubBlock ? wanted : wanted * c.subBlockCounter / c.lastSubBlock;
    while (c.partitionsDone < target)
    {
        const int partition = c.partitionsDone + 1;
        // The spectrum of an unfinished partition is not set yet and must not be multiplied.
        if (partition >= r.partitionsFinished)
            return false;
        for (int i = 0; i < 2; ++i)
            multiplyAddPacked(c.channels[static_cast<size_t>(i)].accumulator, r.spectrum(i, partition),
                              r.delaySlot(i, c.nextSlot), c.fftSize);
        c.nextSlot = (c.nextSlot + 1) % r.partitionCount;
        ++c.partitionsDone;
    }
    return true;
}

void fillRamp(float* out, float start, float step, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        out[i] = start + static_cast<float>(i) * step;
}

// out = dry x d + wet x g for one chunk of both channels, ramping the gains after a change.
void applyStereoGains(StereoConvolver& c, float* const out[2], const float* const dry[2], float* const wet[2], int n,
                      float* scratch, float wetGain, float dryGain) noexcept
{
    // Order is wet, dry for the left channel, then the same for the right. Both channels share the
    // gains, so only the first two lanes are read below.
    const std::array<float, 4> requested{ wetGain, dryGain, wetGain, dryGain };
    if (c.rampRemaining < 0)
    {
        // The first call after initialisation takes its gains at once, whatever they are.
        c.targetGains = requested;
        c.currentGains = requested;
        c.gainSteps = {};
        c.rampRemaining = 0;
    }
    else if (requested != c.targetGains)
    {
        // A change during a ramp starts a new full-length ramp from the gain reached so far, which
        // avoids a jump.
        c.targetGains = requested;
        c.rampRemaining = Convolver::gainRampLength;
        for (size_t lane = 0; lane < 4; ++lane)
            c.gainSteps[lane] = (c.targetGains[lane] - c.currentGains[lane]) / Convolver::gainRampLength;
    }

    int done = 0;
    if (c.rampRemaining > 0)
    {
        const int m = std::min(n, c.rampRemaining);
        for (int i = 0; i < 2; ++i)
        {
            // The ramp is rebuilt for each use because wet and dry share the scratch buffer. It
            // needs room for the ramped part of the chunk only.
            fillRamp(scratch, c.currentGains[0], c.gainSteps[0], m);
            FVO::multiply(wet[i], scratch, m);
            fillRamp(scratch, c.currentGains[1], c.gainSteps[1], m);
            FVO::multiply(out[i], dry[i], scratch, m);
            FVO::add(out[i], wet[i], m);
        }
        c.rampRemaining -= m;
        // Taking the target itself at the end removes the rounding error the steps have gathered.
        if (c.rampRemaining == 0)
            c.currentGains = c.targetGains;
        else
            for (size_t lane = 0; lane < 4; ++lane)
                c.currentGains[lane] += static_cast<float>(m) * c.gainSteps[lane];
        done = m;
    }
    if (done == n)
        return;

    // Samples remain only when no ramp is running any more, so the current gains equal the targets
    // here.
    const float g = c.currentGains[0];
    const float d = c.currentGains[1];
    // Gains within the threshold of 0 or 1 count as exactly that, which saves the multiplication.
    const bool noWet = std::abs(g) < Convolver::gainThreshold;
    const bool scaleWet = std::abs(g - 1.0f) > Convolver::gainThreshold;
    const bool noDry = std::abs(d) < Convolver::gainThreshold;
    const bool scaleDry = std::abs(d - 1.0f) > Convolver::gainThreshold;
    const int rest = n - done;
    for (int i = 0; i < 2; ++i)
    {
        float* o = out[i] + done;
        const float* dr = dry[i] + done;
        float* w = wet[i] + done;
        if (noDry)
            FVO::clear(o, rest);
        else if (scaleDry)
            FVO::multiply(o, dr, d, rest);
        else if (o != dr)
            FVO::copy(o, dr, rest);
        if (noWet)
            continue; // nothing added, so wet 0 with dry 1 passes the dry signal bit for bit
        if (scaleWet)
            FVO::addWithMultiply(o, w, g, rest);
        else
            FVO::add(o, w, rest);
    }
}

// One chunk that does not cross a block boundary.
void processChunk(StereoConvolver& c, float* const io[2], const float* const dry[2], int n, float* scratch,
                  float wetGain, float dryGain) noexcept
{
    float* wet[2];
    for (int i = 0; i < 2; ++i)
    {
        auto& ch = c.channels[static_cast<size_t>(i)];
        const float* in = io[i];
        // The input must be stored and filtered before the gains are applied, because the mix
        // overwrites the same buffers.
        FVO::copy(ch.windowA + c.readIndex, in, n);
        FVO::copy(ch.windowB + c.writeIndex, in, n);
        float* w = ch.headOutput;
        if (c.headEnabled)
        {
            auto& head = c.heads[static_cast<size_t>(i)];
            for (int s = 0; s < n; ++s)
                w[s] = head.process(in[s]);
            // The tail read here was computed at the last boundary from the previous period's
            // input, so it comes N/2 samples late, while the head responds within the same sample.
            FVO::add(w, ch.outputHalves + c.readIndex, n);
        }
        else
        {
            FVO::copy(w, ch.outputHalves + c.readIndex, n);
        }
        wet[i] = w;
    }
    // Both channels share the indexes, so they advance only after the second channel is done.
    c.readIndex += n;
    c.writeIndex += n;
    applyStereoGains(c, io, dry, wet, n, scratch, wetGain, dryGain);
}
} // namespace

std::size_t getStereoConvolverSize(int fftSize) noexcept
{
    if (fftSize != Convolver::fftSize)
        return 0;
    // Two channels with five buffers of N floats take 40 x N bytes; for N = 4096 the total is
    // 163840 + 52144 = 215984.
    return 40 * static_cast<std::size_t>(fftSize) + 52144;
}

StereoConvolver* initStereoConvolver(void* memory, int fftSize, const FFTEngineFactory& factory, juce::String* error)
{
    if (fftSize != Convolver::fftSize)
    {
        convolverFail(error, "The convolver works with an FFT size of 4096 only.");
        return nullptr;
    }
    if (memory == nullptr || reinterpret_cast<std::uintptr_t>(memory) % 16 != 0)
    {
        convolverFail(error, "The memory for a convolver must be 16-byte aligned.");
        return nullptr;
    }
    if (!factory)
    {
        convolverFail(error, "The convolver needs an FFT engine factory.");
        return nullptr;
    }

    auto* c = new (memory) StereoConvolver{};
    c->fftSize = fftSize;
    auto* buffers = reinterpret_cast<float*>(static_cast<char*>(memory) + stateBytes);
    const std::ptrdiff_t n = fftSize;
    for (std::ptrdiff_t i = 0; i < 2; ++i)
    {
        auto& ch = c->channels[static_cast<size_t>(i)];
        float* own = buffers + i * channelBuffers * n;
        ch.outputHalves = own;
        ch.accumulator = own + n;
        ch.windowA = own + 2 * n;
        ch.windowB = own + 3 * n;
        ch.inverseOutput = own + 4 * n;
    }
    float* areas = buffers + 2 * channelBuffers * n;
    for (std::ptrdiff_t i = 0; i < 2; ++i)
    {
        auto& ch = c->channels[static_cast<size_t>(i)];
        ch.headTaps = areas + i * Head::length;
        ch.headRing = areas + (2 + i) * Head::length;
        ch.headOutput = areas + (4 + i) * Head::length;
    }
    // The ten channel buffers and six head areas form one run of floats, so a single clear covers
    // them all.
    FVO::clear(buffers, static_cast<int>(2 * channelBuffers * n + 2 * headAreas * Head::length));

    // A negative value makes the first processed chunk adopt its gains without a ramp.
    c->rampRemaining = -1;
    c->currentGains = { 1.0f, 0.0f, 1.0f, 0.0f };
    c->targetGains = c->currentGains;
    c->gainSteps = {};
    c->response = nullptr;
    c->headEnabled = false;
    // Needs the FFT size and the buffer pointers set above.
    resetTail(*c);

    for (int i = 0; i < 2; ++i)
    {
        auto& ch = c->channels[static_cast<size_t>(i)];
        if (!c->heads[static_cast<size_t>(i)].init(ch.headRing, ch.headTaps, factory, error))
        {
            // Destroys the convolver but leaves the memory itself with the caller.
            releaseStereoConvolver(c);
            return nullptr;
        }
    }
    return c;
}

void releaseStereoConvolver(StereoConvolver* convolver) noexcept
{
    if (convolver == nullptr)
        return;
    for (auto& head : convolver->heads)
        head.release();
    // The object was built in memory the caller provided, so only its destructor runs and nothing
    // is freed here.
    convolver->~StereoConvolver();
}

bool setStereoConvolverResponse(StereoConvolver* convolver, PartitionedResponse* response, juce::String* error)
{
    if (convolver == nullptr)
    {
        convolverFail(error, "No convolver.");
        return false;
    }
    if (response != nullptr && response->fftSize != convolver->fftSize)
    {
        convolverFail(error, "The impulse response was prepared for another FFT size than the convolver's.");
        return false;
    }
    // The convolver keeps just the pointer, so the response must outlive its use here. Null
    // detaches it, and processing then refuses until another is attached.
    convolver->response = response;
    // Restarts the tail only; the heads and a running gain ramp carry on unchanged.
    if (response != nullptr)
        resetTail(*convolver);
    return true;
}

bool setStereoConvolverHead(StereoConvolver* convolver, const float* left, const float* right, int count,
                            juce::String* error)
{
    if (convolver == nullptr)
    {
        convolverFail(error, "No convolver.");
        return false;
    }
    count = std::clamp(count, 0, Head::length);
    const float* given[2] = { left, right };
    for (int i = 0; i < 2; ++i)
    {
        float* taps = convolver->channels[static_cast<size_t>(i)].headTaps;
        // Clearing all taps first removes the rest of a longer earlier head and leaves a null
        // channel silent.
        FVO::clear(taps, Head::length);
        if (given[i] != nullptr)
            FVO::copy(taps, given[i], count);
        convolver->heads[static_cast<size_t>(i)].loadTaps();
    }
    convolver->headEnabled = true;
    return true;
}

bool processStereoConvolver(StereoConvolver* convolver, FFTEngineBase& engine, float* left, float* right, int count,
                            float* scratch, float wetGain, float dryGain, const float* dryLeft, const float* dryRight,
                            const char** failure) noexcept
{
    count = std::max(count, 0);
    // Silences the output from the given position on and keeps what was already produced. A null
    // buffer is skipped, as this also handles missing buffers.
    auto refuse = [&](int from, const char* reason) {
        for (float* out : { left, right })
            if (out != nullptr && count > from)
                FVO::clear(out + from, count - from);
        if (failure != nullptr)
            *failure = reason;
        return false;
    };
    if (convolver == nullptr || left == nullptr || right == nullptr)
        return refuse(0, "No convolver or no buffers.");
    auto& c = *convolver;
    if (engine.getSize() != c.fftSize)
        return refuse(0, "The FFT engine's size differs from the convolver's FFT size.");
    if (c.response == nullptr || c.response->partitionCount <= 0)
        return refuse(0, "No impulse response attached.");
    if (count > 0 && scratch == nullptr)
        return refuse(0, "No scratch buffer.");

    // Separate dry buffers are used only when both are given; otherwise the input in left and
    // right is the dry signal.
    const bool ownDry = dryLeft != nullptr && dryRight != nullptr;
    int pos = 0;
    while (pos < count)
    {
        if (c.samplesUntilBoundary == 0 && !blockBoundary(c, engine))
            return refuse(pos, "The impulse response is not finished.");
        // Chunks end at the boundary, so a call may have any length: with 100 samples to go, a
        // call for 512 runs chunks of 100 and 412.
        const int n = std::min(count - pos, c.samplesUntilBoundary);
        float* const io[2] = { left + pos, right + pos };
        const float* const dry[2] = { ownDry ? dryLeft + pos : io[0], ownDry ? dryRight + pos : io[1] };
        processChunk(c, io, dry, n, scratch, wetGain, dryGain);
        pos += n;
        c.samplesUntilBoundary -= n;
        c.samplesInSubBlock += n;
        // One chunk can complete several sub-blocks. From a fresh count, 300 samples complete two
        // of 128 and carry 44 over, even into the next call.
        while (c.samplesInSubBlock >= c.subBlockLength)
        {
            c.samplesInSubBlock -= c.subBlockLength;
            ++c.subBlockCounter;
            // The current chunk is already mixed and pos has moved past it, so only the samples
            // after it are silenced.
            if (!accumulatePartitions(c))
                return refuse(pos, "The impulse response is not finished.");
        }
    }
    return true;
}
} // namespace Orvane::FreqDomain
