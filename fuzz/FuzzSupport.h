#pragma once

#include <spdlog/spdlog.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

// What the fuzz targets share. Each target is one source: a libFuzzer entry point, which linked with Replay.cpp
// instead of libFuzzer replays the committed inputs in the ordinary test build. Included by that one source
// only, so the start-up function below is defined once per program.
namespace fuzzsupport
{
inline std::string_view bytes(const std::uint8_t* data, std::size_t size)
{
    return { reinterpret_cast<const char*>(data), size };
}

// The readers log what they refuse; at tens of thousands of inputs a second that is all the run would do.
inline void silenceLogs() { spdlog::set_level(spdlog::level::off); }

// An anonymous in-memory file holding the bytes, for readers that take a file: nothing reaches the disk,
// and "/proc/self/fd/<n>" names it for those that want a path. Closed with the object.
class MemoryFile
{
public:
    MemoryFile(const void* data, std::size_t size)
    {
        fd = ::memfd_create("fuzz-input", MFD_CLOEXEC);
        if (fd < 0)
            std::abort();
        const auto* at = static_cast<const char*>(data);
        while (size > 0)
        {
            const auto written = ::write(fd, at, size);
            if (written <= 0)
                std::abort();
            at += written;
            size -= static_cast<std::size_t>(written);
        }
        ::lseek(fd, 0, SEEK_SET);
    }
    ~MemoryFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    int get() const { return fd; }
    // Hands the descriptor to a reader that closes it.
    int release()
    {
        const int released = fd;
        fd = -1;
        return released;
    }
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd); }

private:
    int fd = -1;
};

// A private folder for the whole run, removed at exit: for readers that must write what they read.
inline const std::filesystem::path& scratchFolder()
{
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "va-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(scratchFolder(), ec);
        });
        return std::filesystem::path(pattern);
    }();
    return folder;
}
} // namespace fuzzsupport

// Before the first input (libFuzzer and the replay program both call it).
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::silenceLogs();
    return 0;
}
