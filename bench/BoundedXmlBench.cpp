// Orvane::BoundedXml on documents full of different attribute names, which the framework's parser keeps in its
// global pool of names (one sorted array, so each new name moves the rest). Each iteration uses names no earlier
// one used, as a run over many files would meet them: the pool's garbage is collected only every 30 s.
//   docsWithNames/N: a document of N different names in elements of at most the attributes allowed per element,
//                    parsed with the bound on names lifted to N (N at the default bound is the worst accepted)
//   refusedMillion:  the checks alone refusing a document with 1,000,000 different names on one element
#include "orvane/foundation/BoundedXml.h"

#include <benchmark/benchmark.h>

namespace
{
juce::String documentWithNames(int names, int perElement, int round)
{
    juce::MemoryOutputStream out;
    out << "<preset>";
    for (int i = 0; i < names; ++i)
    {
        if (i % perElement == 0)
            out << (i > 0 ? "/>" : "") << "<p";
        out << " r" << round << "n" << i << "=\"1\"";
    }
    out << "/></preset>";
    return out.toString();
}

void docsWithNames(benchmark::State& state)
{
    const auto names = static_cast<int>(state.range(0));
    Orvane::BoundedXml::Limits limits;
    limits.maxNames = static_cast<std::size_t>(names) + 2;
    int round = 0;
    std::int64_t bytes = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        const auto text = documentWithNames(names, limits.maxAttributes, round++);
        bytes += static_cast<std::int64_t>(text.getNumBytesAsUTF8());
        state.ResumeTiming();
        auto document = Orvane::BoundedXml::parse(text, limits);
        if (document == nullptr)
            state.SkipWithError("refused");
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(bytes);
}

void refusedMillion(benchmark::State& state)
{
    const auto text = documentWithNames(1000000, 1000000, 0);
    for (auto _ : state)
    {
        auto document = Orvane::BoundedXml::parse(text);
        if (document != nullptr)
            state.SkipWithError("accepted");
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.getNumBytesAsUTF8()));
}
} // namespace

BENCHMARK(docsWithNames)->Arg(4096)->Arg(8192)->Arg(16384)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(refusedMillion)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
