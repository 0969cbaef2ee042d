// The manifest of a library folder: PreparePayload::prepareManifest (one hashing thread per hardware thread)
// against a serial `md5sum` over the same files, with the files' pages in the page cache (warm) and dropped
// from it before each run (cold). The library (1 GiB in 200 files under "Content" unless
// VA_BENCH_MANIFEST_BYTES says otherwise) is written once to VA_BENCH_DIR or /tmp.
#include "platform/Spawn.h"
#include "qwcore/admin/PreparePayload.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Used both to divide up the library's size and to check the length of the finished manifest.
constexpr int fileCount = 200;

// Read from the environment at each call, for the file sizes as well as the throughput. Text that
// is not a number gives 0, and so a library of empty files.
std::uint64_t libraryBytes()
{
    const char* v = std::getenv("VA_BENCH_MANIFEST_BYTES");
    return v != nullptr ? std::strtoull(v, nullptr, 10) : (std::uint64_t{ 1 } << 30);
}

// prepareManifest asks the store nothing; every store call here is a fault of the benchmark.
struct NoStore : qwcore::Api::ClientInterface
{
    // Being noreturn, it lets the overrides below have a result type without returning anything.
    [[noreturn]] static void unused() { throw std::logic_error("the benchmark asks the store nothing"); }
    qwcore::Api::AdminGetLibraryResponse adminGetLibrary(std::uint64_t) override { unused(); }
    qwcore::Api::AdminPartUrlResponse adminGetLibraryFilePartUrl(std::uint64_t) override { unused(); }
    qwcore::Api::AdminStageManifestResponse adminStageManifest(const std::vector<qwcore::ManifestFile>&, std::uint64_t,
                                                               const juce::String&, bool) override
    {
        unused();
    }
    qwcore::Api::LibraryPayloadResponse requestLibraryPayload(std::uint64_t) override { unused(); }
    void finishLibraryInstall(std::uint64_t, const juce::String&) override { unused(); }
    qwcore::Api::LibraryResponse getLibrary(std::uint64_t) override { unused(); }
    qwcore::Api::PartUrlResponse getLibraryFilePartUrl(std::uint64_t, std::uint64_t, std::int32_t) override
    {
        unused();
    }
    qwcore::Api::OrvaneSettingsResponse getOrvaneSettings(std::uint64_t) override { unused(); }
    qwcore::Api::HelloResponse hello() override { unused(); }
    qwcore::Api::GetPrivResponse getPrivileges() override { unused(); }
    qwcore::Api::LoginResponse login(const juce::String&, const juce::String&) override { unused(); }
    qwcore::Api::LoginResponse loginFromToken(const juce::String&) override { unused(); }
    void pauseLibraryDownload(std::uint64_t) override { unused(); }
    qwcore::Api::LibrariesResponse getLibraries() override { unused(); }
    qwcore::Api::LibrariesResponse resetLibrary(std::uint64_t, bool) override { unused(); }
    void resumeLibraryDownload(std::uint64_t) override { unused(); }
    void startLibraryDownload(std::uint64_t, qwcore::DownloadType) override { unused(); }
    void startLibraryInstall(std::uint64_t) override { unused(); }
    void updateLibraryDownloadPercentage(std::uint64_t, std::uint64_t) override { unused(); }
    qwcore::Api::RequestLibraryResponse requestKilnLibrary(std::uint64_t) override { unused(); }
};

// The same files in two forms: the root folder for prepareManifest, and the full paths for md5sum
// and for dropping the pages.
struct Library
{
    std::filesystem::path folder;
    std::vector<std::string> files;
};

// Built on the first call and kept for the program's run. Both benchmark functions call it ahead
// of their loops, so neither the writing nor the sync is timed.
const Library& library()
{
    static const Library lib = [] {
        const char* dir = std::getenv("VA_BENCH_DIR");
        Library result;
        result.folder = std::filesystem::path(dir != nullptr ? dir : "/tmp") / "va-manifest-bench";
        // The remainder is dropped: 1 GiB / 200 gives 5368709 bytes a file, 24 bytes less than 1
        // GiB in total.
        const auto each = libraryBytes() / fileCount;
        std::vector<char> block(1 << 20);
        // Must not be 0, or every byte would be 0. x is never reset between files, so files
        // written in the same run differ from each other.
        std::uint64_t x = 88172645463325252ull;
        for (int i = 0; i < fileCount; ++i)
        {
            const auto path = result.folder / "Content" / ("sample-" + std::to_string(i) + ".wav");
            // Added before the size check, so that reused files are listed too.
            result.files.push_back(path.string());
            std::error_code ec;
            // A file of the right size is kept, whatever it contains; a missing one sets ec and is
            // written. Kept files do not advance x, so a file's bytes depend on which files before
            // it were written. Both sides hash the same files, so the comparison is unaffected.
            if (std::filesystem::file_size(path, ec) == each && !ec)
                continue;
            std::filesystem::create_directories(path.parent_path());
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            for (std::uint64_t written = 0; written < each; written += block.size())
            {
                for (auto& c : block)
                {
                    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
                    c = static_cast<char>(x);
                }
                // The last block is cut to size: 5368709 bytes are five blocks of 1048576 and one
                // of 125829.
                out.write(block.data(),
                          static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), each - written)));
            }
        }
        ::sync(); // written back, so the cold runs can drop every page
        return result;
    }();
    return lib;
}

// An offset and length of 0 cover the whole file. The advice drops only pages already written to
// disk, which is why library() ends with a sync. It concerns the file's pages, not the descriptor,
// which can be closed at once. A file that cannot be opened is passed over and keeps its pages.
void dropFromCache()
{
    for (const auto& file : library().files)
    {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0)
        {
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
    }
}

// The store, the folder and the payload object are set up once, outside the timing; each pass then
// builds the whole manifest again.
void prepareManifest(benchmark::State& state, bool cold)
{
    NoStore store;
    const VACore::Filesystem::Path folder(library().folder.string());
    qwcore::PreparePayload payload(store, 1, "1.0", folder, false);
    for (auto _ : state)
    {
        // A pass reads the files back into the cache, so the pages must be dropped before every
        // pass and not just once. The clock is stopped meanwhile, as opening 200 files would
        // otherwise count.
        if (cold)
        {
            state.PauseTiming();
            dropFromCache();
            state.ResumeTiming();
        }
        // A new list for each pass, so that the count checked below comes from this pass alone.
        std::vector<qwcore::ManifestFile> files;
        if (!payload.prepareManifest(folder, files) || files.size() != fileCount)
            state.SkipWithError("the manifest build failed");
    }
    // The hardware's thread count as the standard library reports it, which may be 0 if unknown;
    // it is not counted from the threads that actually ran.
    state.counters["threads"] = std::thread::hardware_concurrency();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * libraryBytes()));
}

// One md5sum process gets all the paths and hashes them one after another, so its start is paid
// once a pass and not once a file.
void serialMd5sum(benchmark::State& state, bool cold)
{
    // The first argument is the program's name; the paths follow in the order library() lists
    // them.
    std::vector<std::string> arguments{ "md5sum" };
    arguments.insert(arguments.end(), library().files.begin(), library().files.end());
    platform::SpawnOptions quiet;
    // md5sum prints a line for each file; discarding them keeps 200 lines a pass out of the
    // benchmark's report.
    quiet.output = platform::SpawnOptions::Stream::discard;
    for (auto _ : state)
    {
        if (cold)
        {
            state.PauseTiming();
            dropFromCache();
            state.ResumeTiming();
        }
        // md5sum exits with another status when it cannot read a file, so a pass that hashed only
        // part of the library is reported as an error.
        if (!platform::spawnAndWait(arguments, quiet).exited(0))
            state.SkipWithError("md5sum failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * libraryBytes()));
}

void BM_PrepareManifestWarm(benchmark::State& state) { prepareManifest(state, false); }
void BM_Md5sumSerialWarm(benchmark::State& state) { serialMd5sum(state, false); }
void BM_PrepareManifestCold(benchmark::State& state) { prepareManifest(state, true); }
void BM_Md5sumSerialCold(benchmark::State& state) { serialMd5sum(state, true); }
} // namespace

// Wall time for all four: the hashing runs on other threads or in another process, so the calling
// thread's CPU time would leave most of it out.
BENCHMARK(BM_PrepareManifestWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_Md5sumSerialWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_PrepareManifestCold)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_Md5sumSerialCold)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK_MAIN();
