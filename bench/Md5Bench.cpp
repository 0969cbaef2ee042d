// MD5 of a large file: Md5Checksum::updateFromFile against the `openssl md5` command on the same file.
// The file (1 GiB unless VA_BENCH_MD5_BYTES says otherwise) is written once to VA_BENCH_DIR or /tmp and
// read warm by both, so the comparison is of digest throughput, not of the disk.
#include "qwcore/core/Md5Checksum.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
// A value that is not a number parses as 0, which makes the file empty.
std::uint64_t fileBytes()
{
    const char* v = std::getenv("VA_BENCH_MD5_BYTES");
    return v != nullptr ? std::strtoull(v, nullptr, 10) : (std::uint64_t{ 1 } << 30);
}

// The file is prepared on the first call only; both benchmarks make that call before their loops,
// so the writing is not timed.
const std::filesystem::path& benchFile()
{
    static const std::filesystem::path path = [] {
        const char* dir = std::getenv("VA_BENCH_DIR");
        auto p = std::filesystem::path(dir != nullptr ? dir : "/tmp") / "va-md5-bench.bin";
        std::error_code ec;
        // A file of the right size is reused without a look at its contents. A failed size query
        // returns the largest value, so the file is written afresh.
        if (!std::filesystem::exists(p) || std::filesystem::file_size(p, ec) != fileBytes())
        {
            std::ofstream out(p, std::ios::binary | std::ios::trunc);
            std::vector<char> block(1 << 20);
            // The start must not be 0, from which xorshift yields only zeros. x runs on from block
            // to block, so the blocks differ.
            std::uint64_t x = 88172645463325252ull;
            for (std::uint64_t written = 0; written < fileBytes(); written += block.size())
            {
                for (auto& c : block)
                {
                    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
                    c = static_cast<char>(x);
                }
                // The last write is cut to what remains: 1.5 MiB is written as 1048576 and then
                // 524288 bytes.
                out.write(block.data(),
                          static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), fileBytes() - written)));
            }
        }
        return p;
    }();
    return path;
}

void BM_Md5Checksum(benchmark::State& state)
{
    const juce::File file(benchFile().string());
    for (auto _ : state)
    {
        // A new object for each pass, so that no digest continues from the one before.
        qwcore::Md5Checksum md5;
        benchmark::DoNotOptimize(md5.updateFromFile(file).getHex());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileBytes()));
}

void BM_OpensslMd5Command(benchmark::State& state)
{
    const std::string command = "openssl md5 -r '" + benchFile().string() + "'";
    for (auto _ : state)
    {
        // Each pass also pays for starting the shell and openssl; pclose waits until they have
        // ended.
        FILE* pipe = popen(command.c_str(), "r");
        char line[128] = {};
        benchmark::DoNotOptimize(fgets(line, sizeof line, pipe));
        pclose(pipe);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileBytes()));
}
} // namespace

// Wall time, because the command's work is done in another process and this thread's CPU time
// would hardly show it.
BENCHMARK(BM_Md5Checksum)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);
BENCHMARK(BM_OpensslMd5Command)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);
BENCHMARK_MAIN();
