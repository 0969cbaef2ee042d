// The stereo convolver as an audio callback would run it (48 kHz, 64-sample blocks, a 2 s impulse response),
// per FFT engine: mean and worst time per call against the 1333 us a block lasts. And a 4096-point forward
// transform per engine against FFTW's own plan of the same size.

#include "orvane/data/tests/ConvolverHarness.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <random>
#include <vector>

namespace
{
using namespace Orvane::FreqDomain;
using Testing::EngineKind;

constexpr int sampleRate = 48000;
constexpr int blockSize = 64;

std::vector<float> decayingNoise(int n, unsigned seed, float decaySamples)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-0.1f, 0.1f);
    std::vector<float> signal(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        signal[static_cast<size_t>(i)] = value(random) * std::exp(-static_cast<float>(i) / decaySamples);
    return signal;
}

void convolverBlocks(benchmark::State& state, EngineKind kind)
{
    juce::ScopedNoDenormals noDenormals;
    Testing::ConvolverHarness h(kind);
    h.setResponse(decayingNoise(2 * sampleRate, 1, 20000.0f), decayingNoise(2 * sampleRate, 2, 20000.0f));
    const auto source = decayingNoise(sampleRate, 3, 1e9f);
    std::vector<float> left(blockSize), right(blockSize), scratch(blockSize);
    size_t offset = 0;
    std::vector<double> times;
    times.reserve(static_cast<size_t>(state.max_iterations));
    for (auto _ : state)
    {
        std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(offset), blockSize, left.begin());
        std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(offset), blockSize, right.begin());
        offset = (offset + blockSize) % (source.size() - blockSize);
        const auto start = std::chrono::steady_clock::now();
        const bool ok = processStereoConvolver(h.convolver, h.tailEngine(), left.data(), right.data(), blockSize,
                                               scratch.data(), 0.7f, 0.3f);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(left.data());
        state.SetIterationTime(seconds);
        times.push_back(seconds);
    }
    // Every 32nd call crosses a tail block boundary and every head partition's block together; on a busy
    // machine the single worst call also carries whatever preempted it, so the upper percentiles are shown too.
    const double mean = std::accumulate(times.begin(), times.end(), 0.0) / static_cast<double>(times.size());
    std::sort(times.begin(), times.end());
    auto percentile = [&](double p) { return times[static_cast<size_t>(p * static_cast<double>(times.size() - 1))]; };
    state.counters["mean_us"] = mean * 1e6;
    state.counters["p99_us"] = percentile(0.99) * 1e6;
    state.counters["p99.9_us"] = percentile(0.999) * 1e6;
    state.counters["worst_us"] = times.back() * 1e6;
    state.counters["block_us"] = 1e6 * blockSize / sampleRate;
}

void engineForward4096(benchmark::State& state, EngineKind kind)
{
    auto engine = Testing::makeEngine(kind, 12);
    const auto input = decayingNoise(4096, 4, 1e9f);
    std::vector<float> out(4096), scratch(4096);
    for (auto _ : state)
    {
        engine->forward(out.data(), input.data(), scratch.data());
        benchmark::DoNotOptimize(out.data());
    }
}

// FFTW's plan alone, on its own buffers, giving its native half-complex output: what the engine's packing
// and copying add to.
void fftwPlanForward4096(benchmark::State& state, unsigned flags)
{
    float* in = fftwf_alloc_real(4096);
    fftwf_complex* out = fftwf_alloc_complex(2049);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(4096, in, out, flags);
    const auto input = decayingNoise(4096, 4, 1e9f);
    std::copy(input.begin(), input.end(), in);
    for (auto _ : state)
    {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}

BENCHMARK_CAPTURE(convolverBlocks, Fallback, EngineKind::fallback)
    ->UseManualTime()
    ->Iterations(7500)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(convolverBlocks, FFTW, EngineKind::fftw)
    ->UseManualTime()
    ->Iterations(7500)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(engineForward4096, Fallback, EngineKind::fallback)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(engineForward4096, FFTW, EngineKind::fftw)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(fftwPlanForward4096, Estimate, FFTW_ESTIMATE)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(fftwPlanForward4096, Measure, FFTW_MEASURE)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
