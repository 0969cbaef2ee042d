// SHA-1 of 1 GiB (VA_BENCH_SHA1_BYTES to change it): Orvane::sha1Hex over the bytes in memory against `sha1sum`
// on the same bytes as a file (written once under VA_BENCH_DIR or /tmp; sha1sum reads it warm from the cache).
#include "orvane/data/SHA1.h"
#include "testsupport/ArchiveTools.h"

#include <benchmark/benchmark.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// Text that is not a number gives 0, and 3000000000 is cut to 2147483647. The variable is read
// again on each call, so it must not change during a run.
std::uint64_t totalBytes()
{
    const char* v = std::getenv("VA_BENCH_SHA1_BYTES");
    const std::uint64_t bytes = v != nullptr ? std::strtoull(v, nullptr, 10) : (std::uint64_t{ 1 } << 30);
    return std::min<std::uint64_t>(bytes, INT_MAX); // the digest counts bytes in an int
}

// The static makes the check and any writing happen once per process. A file left by an earlier
// run is used again if its size fits; otherwise it is written anew.
const fs::path& benchFile()
{
    static const fs::path path = [] {
        const char* dir = std::getenv("VA_BENCH_DIR");
        auto p = fs::path(dir != nullptr ? dir : "/tmp") / "va-sha1-bench.bin";
        // With an error code file_size does not throw; on failure it returns the largest value,
        // which totalBytes() cannot equal, so the file is rewritten.
        std::error_code ec;
        if (!fs::exists(p) || fs::file_size(p, ec) != totalBytes())
        {
            std::ofstream out(p, std::ios::binary | std::ios::trunc);
            std::vector<char> block(1 << 20);
            std::uint64_t x = 88172645463325252ull;
            // The last write is cut to the remainder: for 1,500,000 bytes the second block
            // contributes 451,424.
            for (std::uint64_t written = 0; written < totalBytes(); written += block.size())
            {
                for (auto& c : block)
                {
                    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
                    c = static_cast<char>(x);
                }
                out.write(block.data(),
                          static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), totalBytes() - written)));
            }
        }
        return p;
    }();
    return path;
}

// The file is loaded before the loop, so only the hashing is timed.
void BM_Sha1HexInMemory(benchmark::State& state)
{
    juce::MemoryBlock bytes;
    juce::File(benchFile().string()).loadFileAsData(bytes);
    for (auto _ : state)
        benchmark::DoNotOptimize(Orvane::sha1Hex(bytes, -1));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * totalBytes()));
}

// Each iteration also pays for starting the process and reading the file, unlike the in-memory
// case.
void BM_Sha1sumCommand(benchmark::State& state)
{
    const auto file = benchFile().string();
    for (auto _ : state)
        if (testsupport::runTool({ "sha1sum", file }) != 0)
            state.SkipWithError("sha1sum failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * totalBytes()));
}
} // namespace

BENCHMARK(BM_Sha1HexInMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);
// Real time, because the hashing runs in a child process whose CPU time would not be counted here.
BENCHMARK(BM_Sha1sumCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);
BENCHMARK_MAIN();
