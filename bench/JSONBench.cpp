// Orvane::parseJSON against juce::JSON::parse on the same document: an array of 10,000 records with the
// same member names (as the cell data of a list), each with texts, numbers, a bool, an array and an object.
#include "orvane/foundation/JSONReader.h"

#include <benchmark/benchmark.h>

namespace
{
const juce::String& document()
{
    static const juce::String text = [] {
        juce::MemoryOutputStream out;
        out << "[";
        for (int i = 0; i < 10000; ++i)
        {
            out << (i > 0 ? ",\n" : "\n") << "  {\"id\": " << i << ", \"title\": \"Product " << i
                << "\", \"subtitle\": \"A sampled instrument\", \"price\": " << juce::String(i * 0.25 + 0.1)
                << ", \"installed\": " << (i % 2 == 0 ? "true" : "false")
                << ", \"tags\": [\"strings\", \"orchestral\"], \"size\": {\"width\": 240, \"height\": 180}}";
        }
        out << "\n]";
        return out.toString();
    }();
    return text;
}

void orvaneParseJSON(benchmark::State& state)
{
    const auto& text = document();
    for (auto _ : state)
    {
        auto value = Orvane::parseJSON(text);
        benchmark::DoNotOptimize(value);

        // Both build the same values: freeing them is not part of the comparison.
        state.PauseTiming();
        value = juce::var();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)text.getNumBytesAsUTF8());
}

void juceJSONParse(benchmark::State& state)
{
    const auto& text = document();
    for (auto _ : state)
    {
        auto value = juce::JSON::parse(text);
        benchmark::DoNotOptimize(value);

        // Both build the same values: freeing them is not part of the comparison.
        state.PauseTiming();
        value = juce::var();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)text.getNumBytesAsUTF8());
}
} // namespace

BENCHMARK(orvaneParseJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(juceJSONParse)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
