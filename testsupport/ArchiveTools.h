#pragma once

#include "platform/Spawn.h"

#include <cerrno>
#include <cstddef>

#include <filesystem>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport
{
// Runs a program with an argument vector (no shell) in a working folder; its output goes to /dev/null.
// Returns the exit status, or -1 when it did not exit normally.
inline int runTool(const std::vector<std::string>& args, const std::filesystem::path& workingFolder = {})
{
    platform::SpawnOptions options;
    options.output = platform::SpawnOptions::Stream::discard;
    options.error = platform::SpawnOptions::Stream::discard;
    options.workingFolder = workingFolder;
    const auto result = platform::spawnAndWait(args, options);
    if (result.spawnError == ENOENT)
        return 127;
    if (result.spawnError != 0)
        throw std::runtime_error("cannot run " + (args.empty() ? std::string() : args.front()));
    return result.exitStatus.value_or(-1);
}

// Runs a python3 script with its arguments (sys.argv[1:]); throws when it fails, so fixtures never go
// silently missing.
inline void runPython(const std::string& script, std::initializer_list<std::string> args)
{
    std::vector<std::string> all{ "python3", "-c", script };
    all.insert(all.end(), args.begin(), args.end());
    if (runTool(all) != 0)
        throw std::runtime_error("fixture script failed: " + script.substr(0, 60));
}

// Writes a zip holding one file, "data.bin", of that many bytes (more than an argument of makeZip may carry).
inline void makeZipOfSize(const std::filesystem::path& zipFile, std::size_t bytes)
{
    runPython(R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("data.bin", b"d" * int(sys.argv[2]))
)PY",
              { zipFile.string(), std::to_string(bytes) });
}

// Writes a zip whose entries are given as name/content pairs, in order, with python's zipfile.
// A name ending in "/" is a folder entry. A content starting with "->" makes a symbolic link entry
// pointing at the rest of the text.
inline void makeZip(const std::filesystem::path& zipFile,
                    const std::vector<std::pair<std::string, std::string>>& entries, bool stored = false)
{
    static const char* script = R"PY(
import sys, zipfile, stat
out, method = sys.argv[1], (zipfile.ZIP_STORED if sys.argv[2] == "stored" else zipfile.ZIP_DEFLATED)
pairs = sys.argv[3:]
with zipfile.ZipFile(out, "w", method) as z:
    for name, content in zip(pairs[0::2], pairs[1::2]):
        info = zipfile.ZipInfo(name, date_time=(2020, 1, 2, 3, 4, 6))
        info.compress_type = method
        info.create_system = 3
        if name.endswith("/"):
            info.external_attr = (stat.S_IFDIR | 0o755) << 16
            z.writestr(info, b"")
        elif content.startswith("->"):
            info.external_attr = (stat.S_IFLNK | 0o777) << 16
            z.writestr(info, content[2:].encode())
        else:
            info.external_attr = (stat.S_IFREG | 0o644) << 16
            z.writestr(info, content.encode())
)PY";
    std::vector<std::string> all{ "python3", "-c", script, zipFile.string(), stored ? "stored" : "deflated" };
    for (const auto& [name, content] : entries)
    {
        all.push_back(name);
        all.push_back(content);
    }
    if (runTool(all) != 0)
        throw std::runtime_error("could not write " + zipFile.string());
}
} // namespace testsupport
