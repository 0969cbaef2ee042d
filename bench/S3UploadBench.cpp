// One file to s3rver over TLS on loopback: AmazonS3Core against the curl program signing the same PUT.
// Wall time per upload, and the peak resident memory of the uploading process (this process for
// AmazonS3Core, the curl child for curl), which should not grow with the file's size.
#include "app/admin/AmazonS3Core.h"
#include "app/admin/tests/support/S3rver.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <spawn.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

namespace
{
using namespace testsupport;

// Both benchmarks share one of these through setup(). Where s3rverProgram() finds nothing, the
// constructor returns early, certificate and server stay null, and each benchmark skips itself on
// the null server.
struct Setup
{
    Setup()
    {
        if (!s3rverProgram())
            return;
        certificate = std::make_unique<HostCertificate>();
        server = std::make_unique<S3rver>(*certificate);
        ::setenv("VA_CA_FILE", certificate->caFile().c_str(), 1);
        ::setenv("VA_S3_CONNECT_TO", server->connectTo().c_str(), 1);
    }
    // A file of `bytes` pseudo-random bytes, made once per size.
    std::string file(std::int64_t bytes)
    {
        // The size is part of the name, so the payloads of different sizes lie side by side and
        // both benchmarks upload the same bytes for a given size.
        const auto path = folder / ("payload-" + std::to_string(bytes));
        if (!std::filesystem::exists(path))
        {
            std::ofstream out(path, std::ios::binary);
            std::vector<char> block(1 << 20);
            // The xorshift below maps zero to zero, so the start value must not be zero. Being
            // fixed, it gives the same bytes on every run.
            std::uint64_t state = 88172645463325252ull;
            // Whole 1 MiB blocks are generated and the last write is cut to what is left: for
            // 1,572,864 bytes the second write takes 524,288. Working by blocks also keeps the
            // payload from raising the peak that BM_AmazonS3Core reports.
            for (std::int64_t written = 0; written < bytes; written += static_cast<std::int64_t>(block.size()))
            {
                for (auto& c : block)
                {
                    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
                    c = static_cast<char>(state);
                }
                out.write(block.data(),
                          static_cast<std::streamsize>(std::min<std::int64_t>(bytes - written, block.size())));
            }
        }
        return path.string();
    }

    // Members are destroyed in reverse order, so the server goes before the certificate it was
    // built from.
    TempFolder folder;
    std::unique_ptr<HostCertificate> certificate;
    std::unique_ptr<S3rver> server;
};

Setup& setup()
{
    // Built on the first call, so the environment variables are set before the calling benchmark
    // uploads anything.
    static Setup instance;
    return instance;
}

// Linux gives ru_maxrss in KiB: 51,200 becomes 50 MiB.
double peakMiB(const rusage& usage) { return static_cast<double>(usage.ru_maxrss) / 1024.0; }

void BM_AmazonS3Core(benchmark::State& state)
{
    auto& s = setup();
    if (!s.server)
        return state.SkipWithError(s3rverMissing);
    const auto file = s.file(state.range(0));
    int round = 0;
    for (auto _ : state)
    {
        // The round number makes each key new, as in core/67108864-0 and then core/67108864-1, so
        // no upload replaces an earlier object.
        const auto key = "core/" + std::to_string(state.range(0)) + "-" + std::to_string(round++);
        AmazonS3Core core("S3RVER", "S3RVER", s3Bucket, s3Region);
        if (const auto failed = core.uploadFile(juce::String(file), juce::String(key)))
            return state.SkipWithError(failed->message.toRawUTF8());
        // Removing the object between rounds keeps stored uploads from piling up, and the pause
        // keeps the removal out of the upload time.
        state.PauseTiming();
        std::filesystem::remove(s.server->objectFile(key));
        state.ResumeTiming();
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = peakMiB(usage);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_CurlProgram(benchmark::State& state)
{
    auto& s = setup();
    if (!s.server)
        return state.SkipWithError(s3rverMissing);
    const auto file = s.file(state.range(0));
    int round = 0;
    double childPeak = 0;
    for (auto _ : state)
    {
        const auto key = "curl/" + std::to_string(state.range(0)) + "-" + std::to_string(round++);
        // The URL keeps the S3 host name, which the signature and the certificate check use, while
        // --connect-to leads the connection to the local server. UNSIGNED-PAYLOAD leaves the
        // body's hash out of the signature. With --fail an HTTP error becomes a non-zero exit
        // code, which the check after the wait relies on.
        std::vector<std::string> args{ "curl",
                                       "--silent",
                                       "--show-error",
                                       "--fail",
                                       "--output",
                                       "/dev/null",
                                       "--aws-sigv4",
                                       std::string("aws:amz:") + s3Region + ":s3",
                                       "--user",
                                       "S3RVER:S3RVER",
                                       "--header",
                                       "x-amz-content-sha256: UNSIGNED-PAYLOAD",
                                       "--cacert",
                                       s.certificate->caFile().string(),
                                       "--connect-to",
                                       s3Host() + ":443:" + s.server->connectTo(),
                                       "--upload-file",
                                       file,
                                       "https://" + s3Host() + "/" + key };
        // These pointers lead into the strings of args, so args must stay unchanged until the
        // spawn has returned. The list has to end with a null pointer.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0)
            return state.SkipWithError("curl cannot be started");
        // The child's ru_maxrss would carry this process's peak across the spawn: its own high-water mark is
        // read from /proc while it runs instead.
        int status = 0;
        // WNOHANG makes waitpid return 0 while curl runs, and the call that sees it end also fills
        // status. If curl exits just before the read, its entry has no VmHWM line and childPeak
        // keeps its value. A line giving 10240 kB counts as 10 MiB.
        while (::waitpid(pid, &status, WNOHANG) == 0)
        {
            std::ifstream proc("/proc/" + std::to_string(pid) + "/status");
            for (std::string line; std::getline(proc, line);)
                if (line.rfind("VmHWM:", 0) == 0)
                    childPeak = std::max(childPeak, std::stod(line.substr(6)) / 1024.0);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return state.SkipWithError("curl failed");
        state.PauseTiming();
        std::filesystem::remove(s.server->objectFile(key));
        state.ResumeTiming();
    }
    state.counters["peak_rss_MiB"] = childPeak;
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The small size first: this process's peak only grows, so an unchanged figure after 1 GiB shows that
// the upload does not hold the file.
BENCHMARK(BM_AmazonS3Core)->Arg(64 << 20)->Arg(1 << 30)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// Real time is needed here: the work is done in the child, whose CPU time is not part of this
// process's own.
BENCHMARK(BM_CurlProgram)->Arg(64 << 20)->Arg(1 << 30)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
} // namespace

BENCHMARK_MAIN();
