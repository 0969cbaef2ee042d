// Downloads one large file from the local test store over loopback with the single-download task, once per
// transport (own client, libcurl, the framework's URL stream), each in a fresh child process, and prints
// the time and how far the process's memory grew while it downloaded (peak resident set during the
// download minus the resident set just before it). The file goes to disk through the task as in the
// application; memory should stay flat whatever the file's size.
//
//   download_task_bench [size in MiB, default 1024]
//
// The file, the store's data and the download live in a temporary folder removed at the end.

#include "qwcore/http/Http.h"
#include "qwcore/tasks/Download.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TempFolder.h"

#include <spdlog/spdlog.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifndef VA_TESTSTORE_DIR
#error "VA_TESTSTORE_DIR names tools/teststore"
#endif

namespace fs = std::filesystem;

namespace
{
// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long statusKiB(const std::string& field)
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

struct Result
{
    double seconds = -1;
    long beforeKiB = 0;
    long peakKiB = 0;
};

// In a child process: one download with the given transport setting; the result goes back through the pipe.
[[noreturn]] void downloadInChild(int pipe, std::int32_t transport, const std::string& url, const fs::path& out,
                                  std::uint64_t size)
{
    spdlog::set_level(spdlog::level::warn);
    qwcore::Http::ConnectionFactory connections(qwcore::makeHttp);
    connections.proxy.downloader = transport;
    qwcore::Tasks::Download download(connections);
    Result result;
    result.beforeKiB = statusKiB("VmRSS");
    const auto began = std::chrono::steady_clock::now();
    const auto outcome = download.download(url, juce::File(out.string()), size, "bench");
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
    result.peakKiB = statusKiB("VmHWM");
    if (outcome.isCompleted() && outcome.getHttpStatus() == 200 && fs::file_size(out) == size)
        result.seconds = took.count();
    else
        std::fprintf(stderr, "download failed: %s\n", outcome.message.c_str());
    (void)!::write(pipe, &result, sizeof result);
    _exit(0);
}

Result run(std::int32_t transport, const std::string& url, const fs::path& out, std::uint64_t size)
{
    int ends[2];
    if (::pipe(ends) != 0)
        std::exit(2);
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::close(ends[0]);
        downloadInChild(ends[1], transport, url, out, size);
    }
    ::close(ends[1]);
    Result result;
    if (::read(ends[0], &result, sizeof result) != static_cast<ssize_t>(sizeof result))
        result.seconds = -1;
    ::close(ends[0]);
    ::waitpid(child, nullptr, 0);
    return result;
}
} // namespace

int main(int argc, char** argv)
{
    const std::uint64_t mib = argc > 1 ? std::stoull(argv[1]) : 1024;
    const auto size = mib << 20;
    ::signal(SIGPIPE, SIG_IGN);
    for (const char* name : { "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY" })
        ::unsetenv(name);

    testsupport::TempFolder folder;
    const auto data = folder / "data";
    {
        fs::create_directories(data);
        std::vector<char> block(1 << 20);
        std::mt19937_64 random(42);
        for (auto& c : block)
            c = static_cast<char>(random());
        std::ofstream file(data / "payload.bin", std::ios::binary);
        for (std::uint64_t i = 0; i < mib; ++i)
        {
            block[i % block.size()] ^= 1; // no two mebibytes alike
            file.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        std::ofstream(data / "store.json")
            << R"({"accounts": [], "libraries": [], "update": {"file": "payload.bin", "version_number": "9.9.9"}})";
    }
    testsupport::ChildProcess store("/usr/bin/python3",
                                    { "python3", VA_TESTSTORE_DIR "/teststore.py", "--data", data.string(),
                                      "--port-file", (folder / "port").string() },
                                    {}, folder / "store.log");
    while (!fs::exists(folder / "port"))
    {
        if (store.wait(std::chrono::milliseconds(0)))
        {
            std::fprintf(stderr, "the test store did not start\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto url = "http://127.0.0.1:" + std::to_string(std::stoi(testsupport::readFile(folder / "port")))
                     + "/updates/payload.bin";

    std::printf("%llu MiB from the local test store over loopback, through the single-download task\n",
                static_cast<unsigned long long>(mib));
    std::printf("%-10s %9s %8s %14s %12s %15s\n", "transport", "seconds", "MiB/s", "RSS before MiB", "peak MiB",
                "growth MiB");
    bool flat = true;
    for (const auto& [transport, name] : { std::pair{ 3, "asio" }, std::pair{ 1, "libcurl" }, std::pair{ 2, "juce" } })
    {
        const auto out = folder / "download.bin";
        const auto result = run(transport, url, out, size);
        fs::remove(out);
        if (result.seconds < 0)
        {
            std::printf("%-10s failed\n", name);
            flat = false;
            continue;
        }
        const double growth = static_cast<double>(result.peakKiB - result.beforeKiB) / 1024.0;
        flat = flat && growth < 50.0;
        std::printf("%-10s %9.2f %8.0f %14.1f %12.1f %15.1f\n", name, result.seconds,
                    static_cast<double>(mib) / result.seconds, result.beforeKiB / 1024.0, result.peakKiB / 1024.0,
                    growth);
    }
    std::printf(flat ? "memory stayed flat (growth under 50 MiB on every transport)\n"
                     : "memory grew by 50 MiB or more on some transport, or a download failed\n");
    return flat ? 0 : 1;
}
