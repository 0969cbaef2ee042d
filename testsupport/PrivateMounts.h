#pragma once

#include "testsupport/ChildProcess.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace testsupport
{
inline constexpr const char* privateMountsVariable = "VA_TEST_PRIVATE_MOUNTS";

// True in the copy of the test program that runs in a mount namespace of its own.
inline bool inPrivateMounts() { return std::getenv(privateMountsVariable) != nullptr; }

// Runs the current test once more in a child program of its own mount namespace (`unshare -m`), so that the
// file systems it mounts and takes away are seen by nobody else and go with it, also when it fails halfway.
// The child's result becomes this test's: its failure output is reported here, and a child that cannot
// have a namespace of its own (no privilege for it) skips the test.
inline void runInPrivateMounts(std::chrono::seconds limit = std::chrono::seconds(100))
{
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::filesystem::path unshare = "/usr/bin/unshare";
    if (!std::filesystem::exists(unshare))
        GTEST_SKIP() << "no unshare program to run the test in a mount namespace of its own";
    const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
    TempFolder scratch;
    const auto output = scratch / "output.txt";
    std::optional<int> status;
    {
        ChildProcess child(
            unshare.string(),
            { "unshare", "--mount", "--propagation", "private", self,
              std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name() },
            { std::string(privateMountsVariable) + "=1", "GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_OUTPUT" },
            output);
        status = child.wait(limit);
    }
    const auto text = readFile(output);
    if (!status)
        FAIL() << "the test in its own mount namespace did not end within " << limit.count() << " s\n" << text;
    if (*status != 0 && text.rfind("unshare:", 0) == 0)
        GTEST_SKIP() << "no mount namespace of its own: " << text;
    if (*status != 0)
        FAIL() << "the test failed in its own mount namespace (status " << *status << "):\n" << text;
    if (text.find("[  SKIPPED ]") != std::string::npos)
        GTEST_SKIP() << "skipped in its own mount namespace:\n" << text;
}

// Mounts a tmpfs with the options given ("size=1m") on the folder, made when missing. Empty on success, else
// the reason. Meant for a private mount namespace (above).
inline std::string mountTmpfs(const std::filesystem::path& folder, const std::string& options, unsigned long flags = 0)
{
    std::filesystem::create_directories(folder);
    return ::mount("tmpfs", folder.c_str(), "tmpfs", flags, options.c_str()) == 0 ? std::string()
                                                                                  : std::strerror(errno);
}

// Writes the file until its file system takes no more.
inline void fillUp(const std::filesystem::path& file)
{
    std::ofstream filler(file, std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush())
    {}
}
} // namespace testsupport

// Runs the rest of the test body only in a private mount namespace; in the test program ctest started, it
// starts that copy and takes on its result.
#define RUN_IN_PRIVATE_MOUNTS()                                                                                        \
    if (!::testsupport::inPrivateMounts())                                                                             \
    {                                                                                                                  \
        ::testsupport::runInPrivateMounts();                                                                           \
        return;                                                                                                        \
    }
