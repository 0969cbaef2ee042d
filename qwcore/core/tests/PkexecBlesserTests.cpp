/*
 * Runs the privileged install step with shell scripts in place of both the helper and pkexec, so
 * no root rights or dialog are needed. PkexecBlesser receives the helper's path and a command
 * prefix, and bless returns nothing on success or a failure with a code and a description. Both
 * scripts append their arguments to one log file, which shows who was started, in what order and
 * with which arguments.
 */
#include "qwcore/core/PkexecBlesser.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>

using namespace VACore::PrivilegedHelper;
namespace fs = std::filesystem;

namespace
{
// Writes an executable shell script, replacing an earlier one at the same path, and returns the
// path so that callers can pass it straight on.
fs::path script(const fs::path& path, const std::string& body)
{
    testsupport::writeFile(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
    return path;
}
} // namespace

TEST(PkexecBlesser, RunsTheInstallStepAndReadsItsOutcome)
{
    testsupport::TempFolder tmp;
    const auto log = tmp / "calls";
    // The install step: records its arguments, then ends as the test's case says.
    const auto tool = [&](const std::string& ending) {
        return script(tmp / "libexec" / "QuarrowHelper", "echo \"tool $*\" >> '" + log.string() + "'\n" + ending);
    };
    // Stands in for pkexec: records its arguments, then ends as asked or runs the program.
    const auto launcher = [&](const std::string& ending) {
        // The ending exec "$@" replaces the launcher with the program named in its arguments, so
        // that program's exit status and error output become the launcher's own.
        return script(tmp / "fake-pkexec", "echo \"launcher $*\" >> '" + log.string() + "'\n" + ending);
    };

    struct Case
    {
        const char* name;
        std::string toolEnding;
        std::optional<std::string> launcherEnding; // nothing: run without a launcher (already root)
        // Nothing here means that bless must succeed.
        std::optional<BlessFailure> expected;
        std::vector<std::string> calls;
    };
    const std::string toolPath = (tmp / "libexec" / "QuarrowHelper").string();
    // The failure text is the last line of error output: "first" is dropped in favour of "Cannot
    // write /x: No space left on device". A silent failure gets a text made from the status.
    // Status 126 from the launcher becomes the cancelled code and 9 from the tool the blocked
    // code, while 1, 4 and 127 pass through unchanged. Death by a signal leaves no status, so the
    // code is empty.
    const std::vector<Case> cases = {
        { "root, installed", "exit 0", std::nullopt, std::nullopt, { "tool --install" } },
        { "authorised, installed",
          "exit 0",
          "exec \"$@\"",
          std::nullopt,
          { "launcher " + toolPath + " --install", "tool --install" } },
        { "dialog dismissed",
          "exit 0",
          "exit 126",
          BlessFailure{ blessCancelledCode, "The authorisation was cancelled by the user." },
          { "launcher " + toolPath + " --install" } },
        { "not authorised",
          "exit 0",
          "echo 'Error executing command as another user: Not authorized' >&2; exit 127",
          BlessFailure{ 127, "Error executing command as another user: Not authorized" },
          { "launcher " + toolPath + " --install" } },
        { "units masked",
          "echo 'The helper units are masked' >&2; exit 9",
          "exec \"$@\"",
          BlessFailure{ blessBlockedCode, "The helper units are masked" },
          { "launcher " + toolPath + " --install", "tool --install" } },
        { "step failed",
          "echo 'first' >&2; echo 'Cannot write /x: No space left on device' >&2; exit 1",
          std::nullopt,
          BlessFailure{ 1, "Cannot write /x: No space left on device" },
          { "tool --install" } },
        { "step failed silently",
          "exit 4",
          std::nullopt,
          BlessFailure{ 4, "The helper install step failed with status 4" },
          { "tool --install" } },
        { "killed",
          "kill -9 $$",
          std::nullopt,
          BlessFailure{ std::nullopt, "The helper install step ended by signal 9" },
          { "tool --install" } },
    };
    for (const auto& c : cases)
    {
        // Each case must see only its own calls. Removing a log that doesn't exist yet is no
        // error.
        fs::remove(log);
        tool(c.toolEnding);
        // An empty prefix makes the blesser run the tool directly.
        std::vector<std::string> prefix;
        if (c.launcherEnding)
            prefix.push_back(launcher(*c.launcherEnding).string());
        PkexecBlesser blesser(VACore::Filesystem::Path(toolPath), prefix);
        const auto failure = blesser.bless();
        // Stops the test on a mismatch, because the code below reads the expected failure whenever
        // there is an actual one.
        ASSERT_EQ(failure.has_value(), c.expected.has_value()) << c.name;
        if (failure)
        {
            EXPECT_EQ(failure->code, c.expected->code) << c.name;
            EXPECT_EQ(failure->description, c.expected->description) << c.name;
        }
        std::vector<std::string> calls;
        std::istringstream lines(testsupport::readFile(log));
        for (std::string line; std::getline(lines, line);)
            calls.push_back(line);
        EXPECT_EQ(calls, c.calls) << c.name;
    }
}

TEST(PkexecBlesser, AMissingLauncherIsAFailure)
{
    testsupport::TempFolder tmp;
    PkexecBlesser blesser(VACore::Filesystem::Path((tmp / "QuarrowHelper").string()),
                          { (tmp / "no-such-pkexec").string() });
    const auto failure = blesser.bless();
    ASSERT_TRUE(failure.has_value());
    // The launcher never started, so the code is the system's error number for a missing file and
    // not an exit status.
    EXPECT_EQ(failure->code, ENOENT);
    EXPECT_NE(failure->description.find("Cannot run"), std::string::npos) << failure->description;
}
