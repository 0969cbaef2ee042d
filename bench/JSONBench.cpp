// Orvane::parseJSON against juce::JSON::parse on the same document: an array of 10,000 records with the
// same member names (as the cell data of a list), each with texts, numbers, a bool, an array and an object.
// Each also reports its page faults per parse: a parse whose freed result lets the allocator hand the heap
// back to the system faults every page in again on the next one, which costs far more on a virtual machine.
#include "orvane/foundation/JSONReader.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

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

long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Counts the faults of the whole loop, freeing included: a freed heap is faulted in by the next parse.
void reportFaults(benchmark::State& state, long faultsBefore)
{
    state.counters["pageFaultsPerParse"] =
        state.iterations() > 0 ? (double)(minorFaults() - faultsBefore) / (double)state.iterations() : 0.0;
}

void orvaneParseJSON(benchmark::State& state)
{
    const auto& text = document();
    const auto faultsBefore = minorFaults();
    for (auto _ : state)
    {
        auto value = Orvane::parseJSON(text);
        benchmark::DoNotOptimize(value);

        // Both build the same values: freeing them is not part of the comparison.
        state.PauseTiming();
        value = juce::var();
        state.ResumeTiming();
    }
    reportFaults(state, faultsBefore);
    state.SetBytesProcessed(state.iterations() * (int64_t)text.getNumBytesAsUTF8());
}

void juceJSONParse(benchmark::State& state)
{
    const auto& text = document();
    const auto faultsBefore = minorFaults();
    for (auto _ : state)
    {
        auto value = juce::JSON::parse(text);
        benchmark::DoNotOptimize(value);

        // Both build the same values: freeing them is not part of the comparison.
        state.PauseTiming();
        value = juce::var();
        state.ResumeTiming();
    }
    reportFaults(state, faultsBefore);
    state.SetBytesProcessed(state.iterations() * (int64_t)text.getNumBytesAsUTF8());
}
} // namespace

BENCHMARK(orvaneParseJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(juceJSONParse)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
