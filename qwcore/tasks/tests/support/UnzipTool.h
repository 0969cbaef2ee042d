#pragma once

#include "testsupport/ChildProcess.h"
#include "testsupport/TempFolder.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport
{
// The real unzip, run on an archive: what a user's tool makes of the files the zip writer leaves.
struct UnzipResult
{
    int status = -1;
    std::string output; // standard output and error together
};

// Runs "unzip <arguments>".
inline UnzipResult runUnzip(const std::vector<std::string>& arguments)
{
    TempFolder scratch;
    std::vector<std::string> argv{ "unzip" };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildProcess child("/usr/bin/unzip", argv, {}, scratch / "out");
    const auto status = child.wait(std::chrono::seconds(30));
    return { status.value_or(-1), readFile(scratch / "out") };
}

// The entry names ("unzip -Z1"), sorted; empty for an archive without entries or one unzip cannot read.
inline std::vector<std::string> zipEntryNames(const std::filesystem::path& zip)
{
    const auto listed = runUnzip({ "-Z1", zip.string() });
    std::vector<std::string> names;
    if (listed.status != 0)
        return names;
    std::istringstream in(listed.output);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            names.push_back(line);
    std::sort(names.begin(), names.end());
    return names;
}

// One entry's content ("unzip -p"); empty when unzip fails.
inline std::string zipEntryText(const std::filesystem::path& zip, const std::string& name)
{
    const auto extracted = runUnzip({ "-p", zip.string(), name });
    return extracted.status == 0 ? extracted.output : std::string();
}

// "unzip -t": every entry's data checks against its CRC.
inline bool zipTestsGood(const std::filesystem::path& zip) { return runUnzip({ "-t", zip.string() }).status == 0; }
} // namespace testsupport
