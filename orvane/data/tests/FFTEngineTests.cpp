/*
 * Checks the two FFT engines against the mathematical definition, against signals with known
 * spectra, and against each other. The parameterised tests run once per engine kind and go through
 * the common base interface, so both must agree on size limits, packed layout and scaling. Fixed
 * seeds make the random signals the same on each run. The last test covers the conversions between
 * split and interleaved complex data, which need no engine.
 */
#include "orvane/data/tests/EnginePool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace
{
using namespace Orvane::FreqDomain;
using Testing::EngineKind;

std::vector<float> randomSignal(int n, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> signal(static_cast<size_t>(n));
    for (auto& s : signal)
        s = value(random);
    return signal;
}

// Returns the largest absolute difference at one index, not a sum, so a bound on it holds for
// single samples whatever the length. The second vector must be at least as long as the first.
float maxDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    float worst = 0.0f;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

class FFTEngine : public ::testing::TestWithParam<EngineKind>
{};

// Orders are limited to 5 through 16: a request for 3 gives 32 points and one for 20 gives 65536.
// getOrder must report the limited order, since 1 << order is compared with the same size.
TEST_P(FFTEngine, SizeFollowsTheClampedOrder)
{
    const struct
    {
        int order;
        int size;
    } cases[] = { { 3, 32 }, { 5, 32 }, { 12, 4096 }, { 16, 65536 }, { 20, 65536 } };
    for (const auto& c : cases)
    {
        auto engine = Testing::makeEngine(GetParam(), c.order);
        EXPECT_EQ(engine->getSize(), c.size) << "order " << c.order;
        EXPECT_EQ(1 << engine->getOrder(), c.size) << "order " << c.order;
    }
}

// The real parts of bins 0 to n/2 come first, then the imaginary parts of bins 1 to n/2 - 1. For n
// = 32 the reals fill slots 0 to 16, and the imaginary parts of bins 1 and 15 sit in slots 17 and
// 31. Bins 0 and n/2 of a real signal have no imaginary part, so n floats hold everything.
TEST_P(FFTEngine, ForwardIsTheTrueTransformInThePackedLayout)
{
    // The reference sum costs on the order of n squared steps, so only the sizes 32 and 64 are
    // compared with it.
    for (int order : { 5, 6 })
    {
        auto engine = Testing::makeEngine(GetParam(), order);
        const int n = engine->getSize();
        const auto input = randomSignal(n, 7u + static_cast<unsigned>(order));
        std::vector<float> packed(static_cast<size_t>(n));
        engine->forward(packed.data(), input.data(), nullptr);

        for (int k = 0; k <= n / 2; ++k)
        {
            std::complex<double> bin;
            // The negative exponent and the absence of a 1/n factor fix the sign and scale that
            // forward must have. Summing in double keeps the reference's own rounding far below
            // the tolerance.
            for (int t = 0; t < n; ++t)
                bin += static_cast<double>(input[static_cast<size_t>(t)]) * std::polar(1.0, -2.0 * M_PI * k * t / n);
            EXPECT_NEAR(packed[static_cast<size_t>(k)], bin.real(), 1e-4) << "re " << k << " of " << n;
            if (k > 0 && k < n / 2)
            {
                EXPECT_NEAR(packed[static_cast<size_t>(n / 2 + k)], bin.imag(), 1e-4) << "im " << k << " of " << n;
            }
        }
    }
}

// An impulse at sample 0 has the value 1 in every bin, which in the packed layout means 513 ones
// followed by 511 zeros for n = 1024. Getting the impulse back at height 1 shows that inverse
// applies the 1/n factor that forward leaves out.
TEST_P(FFTEngine, ImpulseAndConstant)
{
    auto engine = Testing::makeEngine(GetParam(), 10);
    const int n = engine->getSize();
    std::vector<float> impulse(static_cast<size_t>(n), 0.0f);
    impulse[0] = 1.0f;
    std::vector<float> spectrum(static_cast<size_t>(n)), back(static_cast<size_t>(n));

    engine->forward(spectrum.data(), impulse.data(), nullptr);
    for (int k = 0; k < n; ++k)
        EXPECT_NEAR(spectrum[static_cast<size_t>(k)], k <= n / 2 ? 1.0f : 0.0f, 1e-6) << k;
    engine->inverse(spectrum.data(), back.data());
    EXPECT_LT(maxDifference(back, impulse), 1e-6f);

    // All energy of a constant falls into bin 0, whose value is the plain sum: 0.375 times 1024 is
    // 384.
    const float c = 0.375f;
    const std::vector<float> constant(static_cast<size_t>(n), c);
    engine->forward(spectrum.data(), constant.data(), nullptr);
    EXPECT_NEAR(spectrum[0], c * static_cast<float>(n), 1e-3);
    for (int k = 1; k < n; ++k)
        EXPECT_NEAR(spectrum[static_cast<size_t>(k)], 0.0f, 1e-3) << k;
}

TEST_P(FFTEngine, RoundTripsEverySizeAndLeavesItsInputs)
{
    for (int order = FFTEngineBase::minOrder; order <= FFTEngineBase::maxOrder; ++order)
    {
        auto engine = Testing::makeEngine(GetParam(), order);
        const int n = engine->getSize();
        const auto input = randomSignal(n, static_cast<unsigned>(order));
        // The engine works on a copy, so the original can show both that forward left its input
        // alone and that the round trip restored it.
        auto inputCopy = input;
        std::vector<float> spectrum(static_cast<size_t>(n)), back(static_cast<size_t>(n));
        engine->forward(spectrum.data(), inputCopy.data(), nullptr);
        EXPECT_EQ(inputCopy, input) << "forward changed its input, N = " << n;
        const auto spectrumCopy = spectrum;
        engine->inverse(spectrum.data(), back.data());
        EXPECT_EQ(spectrum, spectrumCopy) << "inverse changed its input, N = " << n;
        EXPECT_LT(maxDifference(back, input), 1e-5f) << "N = " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, FFTEngine, ::testing::Values(EngineKind::fallback, EngineKind::fftw),
                         [](const auto& info) { return Testing::engineName(info.param); });

// The tolerance follows the size: for order 12 it is 1e-5 times 64 times 12, about 0.0077.
TEST(FFTEngines, AgreeOnEverySize)
{
    for (int order = FFTEngineBase::minOrder; order <= FFTEngineBase::maxOrder; ++order)
    {
        auto fallback = Testing::makeEngine(EngineKind::fallback, order);
        auto fftw = Testing::makeEngine(EngineKind::fftw, order);
        const int n = fallback->getSize();
        const auto input = randomSignal(n, 100u + static_cast<unsigned>(order));
        std::vector<float> a(static_cast<size_t>(n)), b(static_cast<size_t>(n));
        fallback->forward(a.data(), input.data(), nullptr);
        fftw->forward(b.data(), input.data(), nullptr);
        // Bins of a random signal grow like sqrt(N); rounding grows with it.
        EXPECT_LT(maxDifference(a, b), 1e-5f * std::sqrt(static_cast<float>(n)) * static_cast<float>(order))
            << "N = " << n;
    }
}

// Compares the overloads taking a signed count with those taking size_t; a negative count must act
// like zero. The filler values -9 and 5 differ from every generated sample, which end in .5 or
// .25, so an untouched slot cannot pass for a written one.
TEST(ComplexConversions, InterleaveAndDeinterleaveEveryCount)
{
    for (int count : { -3, 0, 1, 3, 4, 7, 8, 13 })
    {
        const int n = std::max(count, 0);
        // 34 floats hold 17 pairs, one more than the inputs have, so the check loop also sees the
        // slots past the last possible pair.
        std::vector<float> re(16), im(16), joined(34, -9.0f);
        for (int i = 0; i < 16; ++i)
        {
            re[static_cast<size_t>(i)] = static_cast<float>(i) + 0.5f;
            im[static_cast<size_t>(i)] = -static_cast<float>(i) - 0.25f;
        }
        auto signedJoined = joined;
        interleave(signedJoined.data(), re.data(), im.data(), count);
        interleave(joined.data(), re.data(), im.data(), static_cast<size_t>(n));
        EXPECT_EQ(signedJoined, joined) << count;
        for (int i = 0; i < 17; ++i)
        {
            const bool written = i < n;
            EXPECT_EQ(joined[static_cast<size_t>(2 * i)], written ? re[static_cast<size_t>(i)] : -9.0f) << count;
            EXPECT_EQ(joined[static_cast<size_t>(2 * i + 1)], written ? im[static_cast<size_t>(i)] : -9.0f) << count;
        }

        std::vector<float> re2(16, 5.0f), im2(16, 5.0f), re3(16, 5.0f), im3(16, 5.0f);
        deinterleave(re2.data(), im2.data(), joined.data(), count);
        deinterleave(re3.data(), im3.data(), joined.data(), static_cast<size_t>(n));
        EXPECT_EQ(re2, re3) << count;
        EXPECT_EQ(im2, im3) << count;
        for (int i = 0; i < 16; ++i)
        {
            EXPECT_EQ(re3[static_cast<size_t>(i)], i < n ? re[static_cast<size_t>(i)] : 5.0f) << count;
            EXPECT_EQ(im3[static_cast<size_t>(i)], i < n ? im[static_cast<size_t>(i)] : 5.0f) << count;
        }
    }
}
} // namespace
