/*
 * Runs the logging setup against a temporary settings folder and compares the log file's text with
 * the lines the setup should write. The fixture builds the application data. A test calls
 * setupLoggingService while stdout points at a file, then logLines ends the process log and turns
 * the file into short "level message" strings. Ending the log is part of reading it, so a test
 * that wants more output must run the setup again. The final test needs none of this and checks a
 * plain name mapping.
 */
#include "qwcore/core/LoggingService.h"
#include "qwcore/core/tests/support/FixedSecurity.h"
#include "vacore/Log.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <regex>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::TempFolder;

namespace
{
using testsupport::FixedSecurity;

// The console copy of the log goes to a file, so test output stays readable.
class QuietStdout
{
public:
    // Descriptor 1 itself is redirected, so output that bypasses the C stream is caught too. The
    // flush comes first, because text still buffered from earlier would otherwise land in the
    // file.
    explicit QuietStdout(const fs::path& file)
    {
        fflush(stdout);
        // This duplicate is the only way back to the real stdout once dup2 has replaced descriptor
        // 1.
        saved = dup(STDOUT_FILENO);
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDOUT_FILENO);
        // Descriptor 1 now keeps the file open, so the extra descriptor can go.
        close(fd);
    }
    ~QuietStdout()
    {
        // Flushes while descriptor 1 still leads to the file. After the switch back, the buffered
        // log text would show up in the test output.
        fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }

private:
    int saved = -1;
};

// "<level letter> <message>" of every line of the log file, once the logger has drained its queue
// (which ends the process log).
std::vector<std::string> logLines(const fs::path& file)
{
    VACore::Log::shutdown();
    // Group 1 is the level letter and group 2 the message, so a line ending in "[I] Session: x"
    // becomes "I Session: x". The message is matched lazily to leave a trailing carriage return to
    // the optional \r.
    static const std::regex linePattern(
        R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{6} \[\d+\] \[([TDIWEC])\] (.*?)\r?$)");
    std::vector<std::string> out;
    std::istringstream in(testsupport::readFile(file));
    for (std::string line; std::getline(in, line);)
    {
        // Lines of another shape are kept with a prefix, so they break the comparison visibly
        // instead of vanishing.
        std::smatch m;
        if (std::regex_match(line, m, linePattern))
            out.push_back(m[1].str() + " " + m[2].str());
        else
            out.push_back("unparsed: " + line);
    }
    return out;
}

class LoggingServiceTest : public ::testing::Test
{
protected:
    ~LoggingServiceTest() override
    {
        juce::Logger::setCurrentLogger(nullptr);
        VACore::Log::shutdown();
    }
    fs::path logFile() const { return tmp / "Settings" / "qw.log"; }

    // The order of these members matters: security is built from the path in tmp, and data from
    // security.
    TempFolder tmp;
    FixedSecurity security{ juce::File(juce::String((tmp / "Settings").string())) };
    qwcore::AppData data{ "2.0.1", security };
};
} // namespace

TEST_F(LoggingServiceTest, HeaderLinesFollowTheStartInOrder)
{
    fs::create_directories(tmp / "Settings");
    // Both passes use the same log file and expect the full list exactly, so lines left over from
    // the first pass would fail the second.
    for (bool staging : { false, true })
    {
        SCOPED_TRACE(staging);
        data.setAdminData("use_staging", staging ? "true" : "false");
        std::vector<std::string> lines;
        {
            // The inner block gives stdout back before the expectation below can print a failure.
            QuietStdout quiet(tmp / "stdout.txt");
            qwcore::setupLoggingService(data);
            lines = logLines(logFile());
        }
        std::vector<std::string> expected = {
            "I Operating System: " + juce::SystemStats::getOperatingSystemName().toStdString(),
            "I Logging service started",
            "I Session: " + data.sessionGuid,
            "I Settings Folder Path: " + (tmp / "Settings").string(),
            "I Operating System: " + juce::SystemStats::getOperatingSystemName().toStdString(),
            "I Arch: " + qwcore::machineType(),
            "I Hardware Concurrency: " + std::to_string(std::thread::hardware_concurrency()),
            "I UI Version: 2.0.1",
            "I Core Version: 3.4.17",
            "I API Version: 11",
        };
        if (staging)
            expected.push_back("I Using Staging Server");
        EXPECT_EQ(lines, expected);
    }
}

TEST_F(LoggingServiceTest, StoredErrorLevelKeepsTheInfoLinesOut)
{
    // Must be set before the setup call, which is where the level takes effect.
    data.logLevel = "error";
    std::vector<std::string> lines;
    {
        QuietStdout quiet(tmp / "stdout.txt");
        qwcore::setupLoggingService(data);
        spdlog::error("only this");
        lines = logLines(logFile());
    }
    EXPECT_EQ(lines, (std::vector<std::string>{ "E only this" }));
}

TEST_F(LoggingServiceTest, FrameworkLogTextIsBridgedWhileTheBridgeIsInstalled)
{
    std::vector<std::string> lines;
    {
        QuietStdout quiet(tmp / "stdout.txt");
        qwcore::setupLoggingService(data);
        VACore::OrvaneToVALogger bridge;
        juce::Logger::setCurrentLogger(&bridge);
        juce::Logger::writeToLog("from the framework");
        // JUCE holds only a raw pointer to the logger, so it has to be cleared before the local
        // bridge is destroyed.
        juce::Logger::setCurrentLogger(nullptr);
        juce::Logger::writeToLog("after removal");
        lines = logLines(logFile());
    }
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "I [M] from the framework"), 1);
    for (const auto& line : lines)
        EXPECT_EQ(line.find("after removal"), std::string::npos);
}

TEST(MachineTypeTest, UnameMachineFieldsMapToNames)
{
    // Matching is by exact case: "X86_64" is unknown although "x86_64" is known, and Itanium is
    // accepted only through its two listed spellings.
    const std::pair<const char*, const char*> cases[] = {
        { "x86_64", "x64" }, { "arm64", "ARM" },   { "armv7l", "ARM" },  { "ia64", "Itanium" }, { "IA64", "Itanium" },
        { "i686", "x86" },   { "aarch64", "ARM" }, { "x86", "Unknown" }, { "", "Unknown" },     { "X86_64", "Unknown" },
    };
    for (const auto& [machine, name] : cases)
        EXPECT_EQ(qwcore::machineTypeName(machine), name) << machine;
}
