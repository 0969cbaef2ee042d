/*
 * Assembles a working convolver whose memory blocks carry guard bands, so that a caller can check
 * the output and the memory use together. The constructor prepares the convolver with engines from
 * the pool; setResponse or setTail must then supply a tail, because processing fails without an
 * attached response. After run has driven signals through in blocks, memoryIntact tells whether a
 * guard band was changed. The convolver only borrows the engines and the blocks, which the harness
 * owns.
 */
#pragma once

// A stereo convolver with its memory, engines and response, for tests and benchmarks.

#include "orvane/data/StereoConvolver.h"
#include "orvane/data/tests/EnginePool.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace Orvane::FreqDomain::Testing
{
// Owner-provided memory, 64-byte aligned, followed by a guard band that nothing may write.
class GuardedMemory
{
public:
    explicit GuardedMemory(std::size_t bytes) : size(bytes)
    {
        // aligned_alloc wants a size that is a multiple of the alignment, so the sum is rounded up
        // to 64. For the convolver's 215984 bytes plus 256 guard bytes, 216240 becomes 216256.
        const std::size_t total = (bytes + guardBytes + 63) / 64 * 64;
        block.reset(static_cast<unsigned char*>(std::aligned_alloc(64, total)));
        std::memset(block.get(), 0x5a, total);
    }

    void* get() const { return block.get(); }

    bool guardIntact() const
    {
        // The band starts at the first byte after the requested size, not at the rounded end, so
        // even a one-byte overrun lands in it.
        return std::all_of(block.get() + size, block.get() + size + guardBytes,
                           [](unsigned char b) { return b == 0x5a; });
    }

private:
    static constexpr std::size_t guardBytes = 256;
    struct Free
    {
        void operator()(unsigned char* p) const { std::free(p); }
    };
    std::size_t size;
    std::unique_ptr<unsigned char, Free> block;
};

class ConvolverHarness
{
public:
    static constexpr int fftSize = Convolver::fftSize;

    explicit ConvolverHarness(EngineKind kind) : pool(kind), memory(getStereoConvolverSize(fftSize))
    {
        convolver = initStereoConvolver(memory.get(), fftSize, pool.factory(), &error);
    }

    ~ConvolverHarness() { releaseStereoConvolver(convolver); }

    FFTEngineBase& tailEngine() { return pool.get(12); }

    // Prepares and attaches a tail of the given taps; a channel without taps is silent.
    PartitionedResponse* setTail(const std::vector<float>& left, const std::vector<float>& right, float gain = 1.0f)
    {
        // At least one tap, so that two empty channels still give a valid, silent response. With
        // 5000 left and 3000 right taps the length is 5000 and the right channel gets 2000 zeros.
        const int length = static_cast<int>(std::max({ left.size(), right.size(), std::size_t{ 1 } }));
        // This frees the block of the previous response, to which the convolver stays attached
        // until the end of this method, so nothing may be processed in between.
        responseMemory = std::make_unique<GuardedMemory>(getPartitionedResponseSize(fftSize, length));
        auto* response = initPartitionedResponse(responseMemory->get(), fftSize, length, gain);
        auto padded = [length](std::vector<float> taps) {
            taps.resize(static_cast<size_t>(length), 0.0f);
            return taps;
        };
        const auto l = padded(left);
        const auto r = padded(right);
        addResponseSamples(response, tailEngine(), l.data(), r.data(), length);
        finishPartitionedResponse(response, tailEngine());
        setStereoConvolverResponse(convolver, response);
        return response;
    }

    // A whole impulse response: its first 2048 taps go to the head, the rest to the tail.
    void setResponse(const std::vector<float>& left, const std::vector<float>& right)
    {
        setStereoConvolverHead(convolver, left.data(), right.data(),
                               static_cast<int>(std::min(left.size(), right.size())));
        // Of 5000 taps 2952 are left for the tail; a channel of 2048 or fewer leaves none, which
        // setTail turns into silence.
        auto rest = [](const std::vector<float>& taps) {
            return taps.size() > Head::length ? std::vector<float>(taps.begin() + Head::length, taps.end())
                                              : std::vector<float>{};
        };
        setTail(rest(left), rest(right));
    }

    // Processes the signals in place in calls of the given sizes (repeated); true when every call was.
    bool run(std::vector<float>& left, std::vector<float>& right, const std::vector<int>& calls, float wet = 1.0f,
             float dry = 0.0f)
    {
        bool all = true;
        const int total = static_cast<int>(left.size());
        scratch.resize(static_cast<size_t>(total));
        size_t call = 0;
        for (int pos = 0; pos < total; ++call)
        {
            // The sizes are used in rotation and the last call is cut to fit: 1000 samples with
            // sizes 300 and 128 run as 300, 128, 300, 128, 144. The list must not be empty and
            // needs a positive size for the loop to advance.
            const int n = std::min(calls[call % calls.size()], total - pos);
            // The call stands before the && so that later blocks are still processed after one has
            // failed.
            all = processStereoConvolver(convolver, tailEngine(), left.data() + pos, right.data() + pos, n,
                                         scratch.data(), wet, dry)
                  && all;
            pos += n;
        }
        return all;
    }

    bool memoryIntact() const { return memory.guardIntact() && (!responseMemory || responseMemory->guardIntact()); }

    // Members are destroyed in reverse order after the destructor has released the convolver, so
    // the engines and memory outlast its use of them.
    EnginePool pool;
    GuardedMemory memory;
    StereoConvolver* convolver = nullptr;
    juce::String error;
    std::unique_ptr<GuardedMemory> responseMemory;
    std::vector<float> scratch;
};
} // namespace Orvane::FreqDomain::Testing
