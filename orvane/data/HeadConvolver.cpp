/*
 * Convolves a stream with 2048 taps, one sample in and one out per process() call. The input goes
 * into a ring written backwards; DirectFir computes the first 128 taps from it at every sample,
 * and each FftPartition covers taps S to 2S - 1, turning S inputs at a time into a block by
 * overlap-add. Those taps need inputs at least S samples old, so a block computed after S inputs
 * is just in time. init() must succeed before process(), and loadTaps() has to follow a change of
 * the taps, since the partitions work from stored spectra.
 */
#include "orvane/data/HeadConvolver.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace Orvane::FreqDomain
{
namespace
{
bool allocate(juce::HeapBlock<float>& block, int count)
{
    // The zeros matter: blockOutput and overlap must start as silence, since the first S outputs
    // are read before any block has been computed.
    block.calloc(static_cast<size_t>(count));
    return block != nullptr;
}
} // namespace

namespace
{
// Eight running sums, so that the products need not wait for each other.
float dot(const float* a, const float* b, int count) noexcept
{
    float lanes[8] = {};
    int k = 0;
    for (; k + 8 <= count; k += 8)
        for (int j = 0; j < 8; ++j)
            lanes[j] += a[k + j] * b[k + j];
    float sum = ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
    for (; k < count; ++k)
        sum += a[k] * b[k];
    return sum;
}
} // namespace

float DirectFir::next() noexcept
{
    // Starts at 2048, so the first call lands on 2047, the slot process() has just written. From
    // then on the two indices step down together, which needs exactly one call per written sample.
    readPosition = readPosition == 0 ? ringLength - 1 : readPosition - 1;
    // taps[k] meets ring[readPosition + k], wrapping at the ring's end.
    const int first = std::min(Head::directTaps, ringLength - readPosition);
    // At readPosition 2000, first is 48: taps 0 to 47 meet ring[2000..2047] and taps 48 to 127
    // meet ring[0..79].
    const float sum = dot(taps, ring + readPosition, first) + dot(taps + first, ring, Head::directTaps - first);
    return sum * scale;
}

bool FftPartition::init(int partitionSize, const float* ringToRead, const float* tapsToUse,
                        std::shared_ptr<PartitionEngine> sharedEngine)
{
    size = partitionSize;
    ring = ringToRead;
    taps = tapsToUse;
    engine = std::move(sharedEngine);
    // Starting S samples before the ring's end, the first block is computed exactly when these taps begin
    // to apply, so the partition adds no latency.
    readPosition = ringLength - size;
    outputIndex = 0;
    return allocate(tapsSpectrum, 4 * size) && allocate(blockOutput, 2 * size) && allocate(overlap, size);
}

void FftPartition::release() noexcept
{
    tapsSpectrum.free();
    blockOutput.free();
    overlap.free();
    engine.reset();
}

void FftPartition::loadTaps() noexcept
{
    // Taps at the even positions of a 4S buffer; the block's input is spread the same way.
    float* work = engine->work;
    // With both factors spread, the products land on even positions, the last at 2 * (2S - 2) = 4S
    // - 4, so nothing wraps round within 4S points.
    juce::FloatVectorOperations::clear(work, 4 * size);
    for (int i = 0; i < size; ++i)
        work[2 * i] = taps[i];
    engine->engine->forward(tapsSpectrum, work, engine->scratch);
}

float FftPartition::next() noexcept
{
    // Read before computeBlock() can overwrite the buffer.
    const float value = blockOutput[outputIndex];
    if (++outputIndex == size)
    {
        outputIndex = 0;
        computeBlock();
    }
    return value;
}

void FftPartition::computeBlock() noexcept
{
    float* work = engine->work;
    float* spectrum = engine->spectrum;
    juce::FloatVectorOperations::clear(work, 4 * size);
    // Oldest first: the ring is written backwards, so the oldest of these S inputs sits highest.
    for (int i = 0; i < size; ++i)
        work[2 * i] = ring[readPosition + size - 1 - i] * scale;
    engine->engine->forward(spectrum, work, engine->scratch);
    multiplyPacked(spectrum, spectrum, tapsSpectrum, 4 * size);
    engine->engine->inverse(spectrum, work);
    for (int i = 0; i < 2 * size; ++i)
        blockOutput[i] = work[2 * i];
    // The first S values are completed by the previous block's tail; the second S are this block's
    // tail, kept for the next one. next() reads only the first half.
    juce::FloatVectorOperations::add(blockOutput, overlap, size);
    juce::FloatVectorOperations::copy(overlap, blockOutput + size, size);
    // For S = 128 this runs 1920, 1792, down to 0, then back to 1920. S divides 2048, so a block
    // never straddles the ring's end.
    readPosition -= size;
    if (readPosition < 0)
        readPosition += ringLength;
}

std::shared_ptr<PartitionEngine> HeadConvolver::engineFor(int size, juce::String* error)
{
    if (auto found = engines.find(size); found != engines.end())
        return found->second;
    // Size 128 gives 7 + 2 = 9, and 2^9 = 512 = 4 * 128 points.
    const int order = juce::roundToInt(std::log2(size)) + 2;
    auto created = std::make_shared<PartitionEngine>();
    created->size = size;
    created->engine = factory(order);
    if (created->engine == nullptr || created->engine->getSize() != 4 * size)
    {
        if (error != nullptr)
            *error = "The FFT engine factory gave no engine of " + juce::String(4 * size) + " points.";
        return nullptr;
    }
    if (!allocate(created->work, 4 * size) || !allocate(created->spectrum, 4 * size)
        || !allocate(created->scratch, 4 * size))
    {
        if (error != nullptr)
            *error = "Out of memory for the convolver's head.";
        return nullptr;
    }
    engines.emplace(size, created);
    return created;
}

bool HeadConvolver::init(float* ringToUse, const float* taps, const FFTEngineFactory& engineFactory,
                         juce::String* error)
{
    ring = ringToUse;
    juce::FloatVectorOperations::clear(ring, Head::ringLength);
    writeIndex = Head::ringLength - 1;
    direct = DirectFir{};
    direct.ring = ring;
    direct.taps = taps;
    factory = engineFactory;
    try
    {
        for (size_t i = 0; i < partitions.size(); ++i)
        {
            const int size = Head::partitionSizes[i];
            auto engine = engineFor(size, error);
            if (engine == nullptr)
                return false;
            // Offset and length are both S, so the partitions cover taps 128-255, 256-511,
            // 512-1023 and 1024-2047 without a gap after the direct filter's 0-127.
            if (!partitions[i].init(size, ring, taps + size, std::move(engine)))
            {
                if (error != nullptr)
                    *error = "Out of memory for the convolver's head.";
                return false;
            }
        }
    }
    catch (const std::bad_alloc&)
    {
        if (error != nullptr)
            *error = "Out of memory for the convolver's head.";
        return false;
    }
    loadTaps();
    return true;
}

void HeadConvolver::release() noexcept
{
    for (auto& partition : partitions)
        partition.release();
    engines.clear();
    factory = nullptr;
}

// Blocks already computed and the overlap still carry the old taps, while DirectFir reads new ones
// at once. This uses the same work buffers as process(), so the two must not run at the same time.
void HeadConvolver::loadTaps() noexcept
{
    for (auto& partition : partitions)
        partition.loadTaps();
}

float HeadConvolver::process(float input) noexcept
{
    // Stored before the calls below: the direct filter's tap 0 needs this very sample, and so does
    // a partition whose block fills up now.
    ring[writeIndex] = input;
    writeIndex = writeIndex == 0 ? Head::ringLength - 1 : writeIndex - 1;
    const float fir = direct.next();
    const float p128 = partitions[0].next();
    const float p256 = partitions[1].next();
    const float p512 = partitions[2].next();
    const float p1024 = partitions[3].next();
    return fir + (p128 + (p256 + (p512 + p1024)));
}
} // namespace Orvane::FreqDomain
