/*
 * Checks a partitioned stereo convolver from three sides: the samples it produces, the gains it
 * applies, and the setups it refuses. A response is split into a head of 2048 taps, heard without
 * delay, and a tail held as spectra of 4096-point FFTs, which must be attached before processing
 * and whose partitions are filled from time-domain samples. Sound tests run with both engine kinds
 * and compare with a delayed copy or a plain convolution; gain tests use a one-tap response so
 * that the wet signal is the input. Processing works in place, so the tests keep a copy of the
 * input whenever they need it afterwards.
 */
#include "orvane/data/tests/ConvolverHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
using namespace Orvane::FreqDomain;
using Testing::ConvolverHarness;
using Testing::EngineKind;

constexpr int headLength = Head::length;

std::vector<float> convolverNoise(int n, unsigned seed, float scale = 1.0f)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-scale, scale);
    std::vector<float> signal(static_cast<size_t>(n));
    for (auto& s : signal)
        s = value(random);
    return signal;
}

// The slow reference: it sums every tap in double precision, so its rounding error is far below
// the tolerances used. k <= t treats the input before time 0 as silence, and the output is cut to
// the input's length, as it is for the convolver.
std::vector<double> directConvolution(const std::vector<float>& x, const std::vector<float>& h)
{
    std::vector<double> y(x.size(), 0.0);
    for (size_t t = 0; t < x.size(); ++t)
        for (size_t k = 0; k < h.size() && k <= t; ++k)
            y[t] += static_cast<double>(h[k]) * x[t - k];
    return y;
}

class StereoConvolverEngines : public ::testing::TestWithParam<EngineKind>
{};

TEST_P(StereoConvolverEngines, OneTapHeadGivesTheInputBackWithoutDelay)
{
    ConvolverHarness h(GetParam());
    ASSERT_NE(h.convolver, nullptr) << h.error;
    h.setResponse({ 1.0f }, { 1.0f });
    const auto inLeft = convolverNoise(6000, 1), inRight = convolverNoise(6000, 2);
    auto left = inLeft, right = inRight;
    ASSERT_TRUE(h.run(left, right, { 64 }));
    for (size_t i = 0; i < left.size(); ++i)
    {
        ASSERT_NEAR(left[i], inLeft[i], 1e-6) << i;
        ASSERT_NEAR(right[i], inRight[i], 1e-6) << i;
    }
}

TEST_P(StereoConvolverEngines, TailOnlyResponseComesOneHeadLengthLate)
{
    ConvolverHarness h(GetParam());
    ASSERT_NE(h.convolver, nullptr) << h.error;
    // Head disabled; the tail's first tap stands at response position 2048. The response gain scales it.
    h.setTail({ 1.0f }, { 0.0f, 1.0f }, 0.5f);
    const auto inLeft = convolverNoise(7000, 3), inRight = convolverNoise(7000, 4);
    auto left = inLeft, right = inRight;
    ASSERT_TRUE(h.run(left, right, { 64, 100, 13 }));
    for (size_t t = 0; t < left.size(); ++t)
    {
        // The left tap stands at tail position 0 and the right one at position 1, so input sample
        // 0 comes out at 2048 on the left and at 2049 on the right, each halved by the response
        // gain. Different positions also reveal swapped channels.
        const float wantLeft = t >= headLength ? 0.5f * inLeft[t - headLength] : 0.0f;
        const float wantRight = t >= headLength + 1 ? 0.5f * inRight[t - headLength - 1] : 0.0f;
        ASSERT_NEAR(left[t], wantLeft, 1e-5) << t;
        ASSERT_NEAR(right[t], wantRight, 1e-5) << t;
    }
}

TEST_P(StereoConvolverEngines, LongResponseMatchesDirectConvolution)
{
    ConvolverHarness h(GetParam());
    ASSERT_NE(h.convolver, nullptr) << h.error;
    auto decaying = [](unsigned seed) {
        auto taps = convolverNoise(10000, seed, 0.05f);
        // The decay leaves about 8 percent of the level at the last tap, e to the power -2.5, so
        // even the final partition adds something to the output. Of the 10000 taps, 2048 belong to
        // the head and 7952 to the tail.
        for (size_t k = 0; k < taps.size(); ++k)
            taps[k] *= std::exp(-static_cast<float>(k) / 4000.0f);
        return taps;
    };
    const auto irLeft = decaying(5), irRight = decaying(6);
    h.setResponse(irLeft, irRight);
    const auto inLeft = convolverNoise(16000, 7), inRight = convolverNoise(16000, 8);
    auto left = inLeft, right = inRight;
    // Call sizes that straddle the head's partitions, the tail's sub-blocks and its block boundaries.
    ASSERT_TRUE(h.run(left, right, { 1, 64, 700, 2048, 3000, 17, 128, 4500 }));

    const auto wantLeft = directConvolution(inLeft, irLeft);
    const auto wantRight = directConvolution(inRight, irRight);
    double worst = 0.0;
    for (size_t t = 0; t < left.size(); ++t)
        worst = std::max({ worst, std::abs(left[t] - wantLeft[t]), std::abs(right[t] - wantRight[t]) });
    EXPECT_LT(worst, 1e-4);
    EXPECT_TRUE(h.memoryIntact());
}

TEST_P(StereoConvolverEngines, AttachingAgainRestartsTheTailSilent)
{
    ConvolverHarness h(GetParam());
    ASSERT_NE(h.convolver, nullptr) << h.error;
    auto* response = h.setTail({ 1.0f }, { 1.0f });
    std::vector<float> left(6000, 0.0f), right(6000, 0.0f);
    left[100] = right[100] = 1.0f; // would come out at 2148
    // Only the first 1000 samples are fed, which takes the impulse at 100 in but stops well before
    // its echo is due at 2148.
    std::vector<float> first(left.begin(), left.begin() + 1000), firstRight(right.begin(), right.begin() + 1000);
    ASSERT_TRUE(h.run(first, firstRight, { 64 }));
    // Attaching the same response again must drop the stored input. Otherwise the impulse would
    // appear at index 1148 of the rest, which is 2148 minus the 1000 samples already played.
    ASSERT_TRUE(setStereoConvolverResponse(h.convolver, response));
    std::vector<float> rest(5000, 0.0f), restRight(5000, 0.0f);
    ASSERT_TRUE(h.run(rest, restRight, { 64 }));
    for (size_t i = 0; i < rest.size(); ++i)
    {
        // Exact zeros are expected: with the history cleared and silent input there is nothing
        // left to round.
        ASSERT_EQ(rest[i], 0.0f) << i;
        ASSERT_EQ(restRight[i], 0.0f) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, StereoConvolverEngines, ::testing::Values(EngineKind::fallback, EngineKind::fftw),
                         [](const auto& info) { return Testing::engineName(info.param); });

// Gains: a one-tap response makes the wet signal equal the input.
class ConvolverGains : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests below can use
        // the convolver without checking it again.
        ASSERT_NE(h.convolver, nullptr) << h.error;
        h.setResponse({ 1.0f }, { 1.0f });
    }

    bool process(std::vector<float>& left, std::vector<float>& right, float wet, float dry,
                 const std::vector<float>* dryLeft = nullptr, const std::vector<float>* dryRight = nullptr)
    {
        // The scratch buffer is made as long as the call, which is the length the tests here use
        // for it.
        scratch.resize(left.size());
        return processStereoConvolver(h.convolver, h.tailEngine(), left.data(), right.data(),
                                      static_cast<int>(left.size()), scratch.data(), wet, dry,
                                      dryLeft ? dryLeft->data() : nullptr, dryRight ? dryRight->data() : nullptr);
    }

    // Each test gets a new fixture and so a convolver that has not yet processed anything. That
    // matters because the first call treats its gains differently from later ones.
    ConvolverHarness h{ EngineKind::fallback };
    std::vector<float> scratch;
};

TEST_F(ConvolverGains, FirstCallTakesItsGainsAtOnce)
{
    const struct
    {
        float wet, dry;
    } cases[] = { { 0.25f, 0.5f }, { 1.0f, 0.0f }, { 0.0f, 0.75f }, { 2.0f, 1.0f } };
    for (const auto& c : cases)
    {
        // A new convolver for each case, as only a first call may jump to its gains. Reusing one
        // would bring in the ramp from the previous case.
        ConvolverHarness fresh(EngineKind::fallback);
        fresh.setResponse({ 1.0f }, { 1.0f });
        // Wet and dry inputs differ so that a gain applied to the wrong signal shows. The first
        // case expects a quarter of one plus half of the other from the very first sample.
        const auto in = convolverNoise(256, 9), dryIn = convolverNoise(256, 10);
        auto left = in, right = in;
        std::vector<float> work(256);
        ASSERT_TRUE(processStereoConvolver(fresh.convolver, fresh.tailEngine(), left.data(), right.data(), 256,
                                           work.data(), c.wet, c.dry, dryIn.data(), dryIn.data()));
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_NEAR(left[i], c.wet * in[i] + c.dry * dryIn[i], 1e-6)
                << "wet " << c.wet << " dry " << c.dry << " at " << i;
    }
}

TEST_F(ConvolverGains, WetFadesOutOverExactly64Samples)
{
    // The first call asks for the starting gains (wet 1, dry 0); the change after it must still ramp.
    std::vector<float> left(100, 1.0f), right(100, 1.0f);
    ASSERT_TRUE(process(left, right, 1.0f, 0.0f));
    std::vector<float> faded;
    for (int call = 0; call < 4; ++call) // calls of 40 samples, so the ramp spans two of them
    {
        std::vector<float> l(40, 1.0f), r(40, 1.0f);
        ASSERT_TRUE(process(l, r, 0.0f, 0.0f));
        // Both channels have to follow the same ramp, sample for sample.
        EXPECT_EQ(l, r);
        faded.insert(faded.end(), l.begin(), l.end());
    }
    // The gain at sample i is 1 - i/64: 1 at the first sample, 0.5 at 32, 1/64 at 63 and 0 at 64.
    // The first call covers 40 steps and the second the other 24, so the ramp position has to
    // carry over between calls.
    for (size_t i = 0; i < faded.size(); ++i)
        ASSERT_NEAR(faded[i], i < 64 ? 1.0f - static_cast<float>(i) / 64.0f : 0.0f, 1e-6) << i;
    EXPECT_GT(faded[63], 0.0f);
    EXPECT_EQ(faded[64], 0.0f);
}

TEST_F(ConvolverGains, WetZeroDryOnePassesTheDrySignalBitForBit)
{
    auto in = convolverNoise(3000, 11);
    // Negative zero and a subnormal reveal arithmetic on the dry path: adding +0 turns -0 into +0,
    // and flush-to-zero modes erase subnormals. memcmp is used because == treats both zeros as
    // equal.
    in[5] = -0.0f;
    in[6] = 1e-42f; // subnormal
    auto left = in, right = in;
    ASSERT_TRUE(process(left, right, 0.0f, 1.0f));
    EXPECT_EQ(std::memcmp(left.data(), in.data(), in.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(right.data(), in.data(), in.size() * sizeof(float)), 0);

    const auto dryLeft = convolverNoise(3000, 12), dryRight = convolverNoise(3000, 13);
    // left and right still hold the previous output here. With separate dry buffers their contents
    // must not reach the result.
    ASSERT_TRUE(process(left, right, 0.0f, 1.0f, &dryLeft, &dryRight));
    EXPECT_EQ(std::memcmp(left.data(), dryLeft.data(), in.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(right.data(), dryRight.data(), in.size() * sizeof(float)), 0);
}

// Calls that cannot be served return false and clear what they did not process.
TEST(ConvolverRefusals, ProcessingWithoutAUsableSetupGivesFalseAndSilence)
{
    ConvolverHarness h(EngineKind::fallback);
    ASSERT_NE(h.convolver, nullptr) << h.error;
    std::vector<float> scratch(512);
    auto expectSilentFailure = [&](FFTEngineBase& engine, const char* what) {
        std::vector<float> left(512, 0.5f), right(512, 0.5f);
        const char* reason = nullptr;
        // Both gains are 1, so the zeros expected below show that a refused call does not let the
        // dry signal through either. The buffers start at 0.5 to prove that they were really
        // cleared.
        EXPECT_FALSE(processStereoConvolver(h.convolver, engine, left.data(), right.data(), 512, scratch.data(), 1.0f,
                                            1.0f, nullptr, nullptr, &reason))
            << what;
        EXPECT_NE(reason, nullptr) << what;
        EXPECT_EQ(left, std::vector<float>(512, 0.0f)) << what;
        EXPECT_EQ(right, std::vector<float>(512, 0.0f)) << what;
    };

    expectSilentFailure(h.tailEngine(), "no response");
    h.setTail({ 1.0f }, { 1.0f });
    // The pool is indexed by order, so 11 gives 2048 points, while the response was prepared for
    // 4096.
    expectSilentFailure(h.pool.get(11), "engine of 2048 points");
    // Attaching null detaches the current response, and processing is refused again as it was
    // before the first one was attached.
    setStereoConvolverResponse(h.convolver, nullptr);
    expectSilentFailure(h.tailEngine(), "response detached");

    // Attached before any partition is finished.
    Testing::GuardedMemory memory(getPartitionedResponseSize(4096, 8192));
    auto* response = initPartitionedResponse(memory.get(), 4096, 8192, 1.0f);
    // Attaching succeeds even though no partition holds data yet; it is processing that refuses.
    ASSERT_TRUE(setStereoConvolverResponse(h.convolver, response));
    expectSilentFailure(h.tailEngine(), "nothing finished");
}

TEST(ConvolverRefusals, ResponseFinishedOnlyInPartStopsWhereAPartitionIsMissing)
{
    ConvolverHarness h(EngineKind::fallback);
    ASSERT_NE(h.convolver, nullptr) << h.error;
    Testing::GuardedMemory memory(getPartitionedResponseSize(4096, 8192));
    auto* response = initPartitionedResponse(memory.get(), 4096, 8192, 1.0f);
    // 2048 taps fill one partition exactly, half of the FFT size. The length of 8192 calls for
    // four, so three remain unfinished.
    const std::vector<float> taps(2048, 0.25f);
    ASSERT_TRUE(addResponseSamples(response, h.tailEngine(), taps.data(), taps.data(), 2048));
    ASSERT_EQ(response->partitionsFinished, 1);
    ASSERT_TRUE(setStereoConvolverResponse(h.convolver, response));

    std::vector<float> left(4096, 1.0f), right(4096, 1.0f), scratch(4096);
    EXPECT_FALSE(processStereoConvolver(h.convolver, h.tailEngine(), left.data(), right.data(), 4096, scratch.data(),
                                        1.0f, 1.0f));
    // The first block period needs the second partition from its first sub-blocks on; after that, silence.
    EXPECT_EQ(left.back(), 0.0f);
    EXPECT_EQ(right.back(), 0.0f);
    // Output made before the failure is kept, so the first sample is not zero. A false return
    // therefore does not mean that the whole buffer is silent.
    EXPECT_NE(left.front(), 0.0f);
}

TEST(ConvolverRefusals, OnlyAnFFTSizeOf4096AndMatchingEnginesAreAccepted)
{
    Testing::EnginePool pool(EngineKind::fallback);
    // 163840 + 52144 makes 215984 bytes. The literal formula pins the size, so a change to the
    // convolver's memory layout has to be matched here.
    EXPECT_EQ(getStereoConvolverSize(4096), 40u * 4096u + 52144u);
    for (int n : { 2048, 8192, 0, -4096, 4095 })
    {
        EXPECT_EQ(getStereoConvolverSize(n), 0u) << n;
        // The block is much larger than the same formula would ask for at 8192, so a refusal can
        // only come from the FFT size and not from lack of room.
        Testing::GuardedMemory memory(40 * 65536 + 52144);
        juce::String error;
        EXPECT_EQ(initStereoConvolver(memory.get(), n, pool.factory(), &error), nullptr) << n;
        EXPECT_TRUE(error.contains("4096")) << error;
        EXPECT_TRUE(memory.guardIntact());
    }

    // Three ways for a factory to fail: it returns null, it returns engines of one size whatever
    // was asked for, or it is an empty function. Each has to end in a null result with an error
    // text, not in an exception or a half-built convolver.
    const struct
    {
        const char* what;
        FFTEngineFactory factory;
    } badFactories[] = {
        { "no engines", [](int) -> FFTEngineBase* { return nullptr; } },
        { "every engine 4096 points", [&](int) { return &pool.get(12); } },
        { "no factory", FFTEngineFactory{} },
    };
    for (const auto& bad : badFactories)
    {
        Testing::GuardedMemory memory(getStereoConvolverSize(4096));
        juce::String error;
        EXPECT_EQ(initStereoConvolver(memory.get(), 4096, bad.factory, &error), nullptr) << bad.what;
        EXPECT_FALSE(error.isEmpty()) << bad.what;
    }

    // The 16 spare bytes keep the shifted start within the block, so the refusal is about the
    // 4-byte offset and not about space.
    Testing::GuardedMemory unaligned(getStereoConvolverSize(4096) + 16);
    EXPECT_EQ(initStereoConvolver(static_cast<char*>(unaligned.get()) + 4, 4096, pool.factory()), nullptr);

    // A response prepared for another FFT size is not attached, and an engine of another size prepares none.
    ConvolverHarness h(EngineKind::fallback);
    Testing::GuardedMemory memory(getPartitionedResponseSize(2048, 5000));
    auto* other = initPartitionedResponse(memory.get(), 2048, 5000, 1.0f);
    // The response itself is valid for 2048 points, so what fails below is the mismatch with the
    // 4096-point convolver.
    ASSERT_NE(other, nullptr);
    juce::String error;
    EXPECT_FALSE(setStereoConvolverResponse(h.convolver, other, &error));
    EXPECT_FALSE(error.isEmpty());
    // A refused response is not stored, so the convolver stays without one.
    EXPECT_EQ(h.convolver->response, nullptr);
    const std::vector<float> taps(100, 1.0f);
    EXPECT_FALSE(addResponseSamples(other, pool.get(12), taps.data(), taps.data(), 100));
    // The engine is checked before samples are taken in: the fill position has not moved.
    EXPECT_EQ(other->fillPosition, 0);
}

TEST(PartitionedResponseLayout, PartitionCountAndSize)
{
    const struct
    {
        // The count is not simply the length divided by 2048 and rounded up: 2048 gives 2 and 6144
        // gives 4, one more than needed, while 4096 and 8192 give 2 and 4. Length 0 still gets one
        // partition.
        int length, partitions;
    } cases[] = { { 1, 1 }, { 0, 1 }, { 2047, 1 }, { 2048, 2 }, { 4096, 2 }, { 6144, 4 }, { 8192, 4 }, { 8193, 5 } };
    for (const auto& c : cases)
    {
        EXPECT_EQ(getPartitionCount(4096, c.length), c.partitions) << c.length;
        // One partition comes to 4096 * 7 * 4 + 128 = 114816 bytes, and each further one adds
        // 65536.
        EXPECT_EQ(getPartitionedResponseSize(4096, c.length),
                  4096u * (static_cast<size_t>(c.partitions) * 4 + 3) * 4 + 128)
            << c.length;
    }
    // 3000 is not a power of two, and a size of 0 is how that is reported. Null memory likewise
    // gives a null response.
    EXPECT_EQ(getPartitionedResponseSize(3000, 100), 0u);
    EXPECT_EQ(initPartitionedResponse(nullptr, 4096, 100, 1.0f), nullptr);
}

TEST(PartitionedResponseLayout, FeedingInPiecesEqualsFeedingAtOnce)
{
    Testing::EnginePool pool(EngineKind::fftw);
    const auto taps = convolverNoise(6144, 14);
    Testing::GuardedMemory wholeMemory(getPartitionedResponseSize(4096, 6144));
    Testing::GuardedMemory piecesMemory(getPartitionedResponseSize(4096, 6144));
    auto* whole = initPartitionedResponse(wholeMemory.get(), 4096, 6144, 0.5f);
    auto* pieces = initPartitionedResponse(piecesMemory.get(), 4096, 6144, 0.5f);
    // A null right channel counts as silence, which is why the right spectra are expected to be
    // zero at the end.
    ASSERT_TRUE(addResponseSamples(whole, pool.get(12), taps.data(), nullptr, 6144));
    // Six pieces of 1000 and a last one of 144. The third piece runs from 2000 to 3000 and so
    // crosses the partition boundary at 2048, which tests that a piece is split correctly.
    for (int pos = 0; pos < 6144; pos += 1000)
        ASSERT_TRUE(addResponseSamples(pieces, pool.get(12), taps.data() + pos, nullptr, std::min(1000, 6144 - pos)));
    // Three partitions are full; the fourth (all zero) needs the finish.
    EXPECT_EQ(whole->partitionsFinished, 3);
    EXPECT_FALSE(whole->isFinished());
    // 6144 taps fill three partitions of 2048, but the count for that length is four. Finishing
    // completes the last one, without which isFinished stays false.
    ASSERT_TRUE(finishPartitionedResponse(whole, pool.get(12)));
    ASSERT_TRUE(finishPartitionedResponse(pieces, pool.get(12)));
    EXPECT_TRUE(whole->isFinished());
    // Four partitions of 4096 floats for each channel.
    const size_t floats = 4u * 4096u;
    // Bitwise equality is expected, not closeness, because both ways must hand identical blocks of
    // samples to the same engine.
    EXPECT_EQ(std::memcmp(whole->spectraLeft, pieces->spectraLeft, floats * sizeof(float)), 0);
    for (size_t i = 0; i < floats; ++i)
        ASSERT_EQ(whole->spectraRight[i], 0.0f) << i;
    EXPECT_TRUE(wholeMemory.guardIntact() && piecesMemory.guardIntact());
}
} // namespace
