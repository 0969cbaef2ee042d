#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Runs a program with an argument vector (never through a shell) and waits for it.
namespace platform
{
struct SpawnOptions
{
    enum class Stream
    {
        inherit, // this process's own stream
        discard, // /dev/null
        capture  // into SpawnResult::output (both streams into one text when both are captured)
    };
    Stream input = Stream::inherit; // capture is taken as discard
    Stream output = Stream::inherit;
    Stream error = Stream::inherit;
    std::size_t captureLimit = 1 << 20;  // further captured bytes are read and dropped
    std::filesystem::path workingFolder; // empty: this process's
};

struct SpawnResult
{
    int spawnError = 0;            // errno when the program could not be started (then nothing else is set)
    std::optional<int> exitStatus; // when it exited
    int signal = 0;                // the signal that ended it
    std::string output;

    bool exited(int status) const { return exitStatus == status; }
};

// arguments[0] is looked up in PATH unless it holds a "/". The child gets this process's environment.
SpawnResult spawnAndWait(const std::vector<std::string>& arguments, const SpawnOptions& options = {});
} // namespace platform
