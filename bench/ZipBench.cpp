// Extraction throughput: ReadArchive::unzip against `bsdtar -xf` on the same zip of incompressible data
// (1 GiB unless VA_BENCH_ZIP_BYTES says otherwise, in 64 MiB files). The archive is made once with `zip`
// under VA_BENCH_DIR or /tmp; each iteration extracts into an emptied folder, the emptying not timed.
#include "testsupport/ArchiveTools.h"
#include "vacore/Zip/ReadArchive.h"

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// The uncompressed size of the whole archive, also used for the throughput figures. Text that is
// not a number gives 0.
std::uint64_t totalBytes()
{
    const char* v = std::getenv("VA_BENCH_ZIP_BYTES");
    return v != nullptr ? std::strtoull(v, nullptr, 10) : (std::uint64_t{ 1 } << 30);
}

fs::path benchFolder()
{
    const char* dir = std::getenv("VA_BENCH_DIR");
    return fs::path(dir != nullptr ? dir : "/tmp") / "va-zip-bench";
}

// The size is in the archive's name, as in lib-1073741824.zip, so changing it makes a new archive
// and an existing one is used as it is. The static limits the work to once per process.
const fs::path& benchZip()
{
    static const fs::path zip = [] {
        const auto folder = benchFolder();
        const auto file = folder / ("lib-" + std::to_string(totalBytes()) + ".zip");
        if (fs::exists(file))
            return file;
        const auto source = folder / "source";
        // Whatever an interrupted run left here would otherwise be packed as well.
        fs::remove_all(source);
        fs::create_directories(source / "Lib");
        constexpr std::uint64_t perFile = 64ull << 20;
        std::vector<char> block(1 << 20);
        std::uint64_t x = 88172645463325252ull;
        // written runs on across the files while inFile starts again for each: 100 MiB gives
        // sample0.bin with 64 MiB and sample1.bin with 36 MiB. The generator's state carries over
        // too, so the files do not repeat one another.
        for (std::uint64_t written = 0, index = 0; written < totalBytes(); ++index)
        {
            std::ofstream out(source / "Lib" / ("sample" + std::to_string(index) + ".bin"), std::ios::binary);
            for (std::uint64_t inFile = 0; inFile < perFile && written < totalBytes(); inFile += block.size())
            {
                for (auto& c : block)
                {
                    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
                    c = static_cast<char>(x);
                }
                // The loop condition keeps written below the total, so this subtraction cannot
                // wrap around.
                const auto n = std::min<std::uint64_t>(block.size(), totalBytes() - written);
                out.write(block.data(), static_cast<std::streamsize>(n));
                written += n;
            }
        }
        // Running zip inside the source folder stores the entries under the relative path Lib/.
        if (testsupport::runTool({ "zip", "-q", "-r", file.string(), "Lib" }, source) != 0)
            throw std::runtime_error("zip failed");
        fs::remove_all(source);
        return file;
    }();
    return zip;
}

// Both benchmarks call this with the timer paused, so each extraction creates its files anew and
// never overwrites old ones.
fs::path emptiedFolder(const std::string& name)
{
    const auto out = benchFolder() / name;
    fs::remove_all(out);
    fs::create_directories(out);
    return out;
}

void BM_ReadArchiveUnzip(benchmark::State& state)
{
    // Fetched before the loop, so making the archive is not timed.
    const auto zip = benchZip();
    for (auto _ : state)
    {
        state.PauseTiming();
        const auto out = emptiedFolder("out-readarchive");
        state.ResumeTiming();
        // The counter and the archive object are new in each iteration, so constructing the
        // archive is part of the measured time.
        std::atomic<long long> counter{ 0 };
        VACore::Zip::ReadArchive archive(VACore::Filesystem::Path(zip.string()));
        if (archive.unzip(VACore::Filesystem::Path(out.string()), &counter).failed())
            state.SkipWithError("extraction failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * totalBytes()));
    // Only the extracted files go; the archive stays for the other benchmark and later runs.
    fs::remove_all(benchFolder() / "out-readarchive");
}

void BM_BsdtarExtract(benchmark::State& state)
{
    const auto zip = benchZip();
    for (auto _ : state)
    {
        state.PauseTiming();
        const auto out = emptiedFolder("out-bsdtar");
        state.ResumeTiming();
        // No target is given to bsdtar, so it extracts into its working directory, which is the
        // emptied folder.
        if (testsupport::runTool({ "bsdtar", "-xf", zip.string() }, out) != 0)
            state.SkipWithError("bsdtar failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * totalBytes()));
    fs::remove_all(benchFolder() / "out-bsdtar");
}
} // namespace

BENCHMARK(BM_ReadArchiveUnzip)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(10);
// Real time, since the extraction runs in a child process.
BENCHMARK(BM_BsdtarExtract)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(10);
BENCHMARK_MAIN();
