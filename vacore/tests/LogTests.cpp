/*
 * Checks the logging setup by running it against real files in a temporary folder and reading back
 * what was written. Apart from the two tests of pure text mapping, the tests share one order:
 * redirect standard output to a file, set up logging, log, shut down. Where output is then read,
 * the capture sits in an inner scope, so standard output is flushed and restored first. The file
 * and the console copy can then be split into lines and matched against one shared pattern.
 * spdlog's default logger is process-wide state, so each test that sets up logging also shuts it
 * down.
 */
#include "vacore/Log.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <regex>
#include <thread>

using VACore::Filesystem::Path;
namespace fs = std::filesystem;
using testsupport::TempFolder;

namespace
{
// Sends standard output to a file for the life of the object, so tests can read (or silence) the console sink.
class CapturedStdout
{
public:
    explicit CapturedStdout(const fs::path& file)
    {
        // Text already buffered by stdio belongs to the old target; without this flush it would
        // come out later, in the capture file.
        fflush(stdout);
        saved = dup(STDOUT_FILENO);
        int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDOUT_FILENO);
        close(fd);
    }
    ~CapturedStdout()
    {
        // Must come before the descriptor is put back, or text still buffered would go to the real
        // standard output and be missing from the file.
        fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }

private:
    // Duplicate of the original standard output, owned by this object and closed once it has been
    // restored.
    int saved = -1;
};

// A final newline adds no empty last element, so the size of the result is the number of lines
// logged.
std::vector<std::string> lines(const fs::path& p)
{
    std::vector<std::string> out;
    std::istringstream in(testsupport::readFile(p));
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Group 1 is the level letter and group 2 the message; the tests read both by these indexes.
const std::regex linePattern(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{6} \[\d+\] \[([TDIWEC])\] (.*)$)");
} // namespace

TEST(LogTest, LevelTextsSelectLevelsExactly)
{
    // Matching is case-sensitive, and unknown or empty text selects off rather than a default
    // level.
    const struct
    {
        const char* text;
        spdlog::level::level_enum level;
    } cases[] = {
        { "trace", spdlog::level::trace }, { "debug", spdlog::level::debug },
        { "info", spdlog::level::info },   { "warning", spdlog::level::warn },
        { "warn", spdlog::level::warn },   { "error", spdlog::level::err },
        { "err", spdlog::level::err },     { "critical", spdlog::level::critical },
        { "off", spdlog::level::off },     { "WARNING", spdlog::level::off },
        { "", spdlog::level::off },        { "Info", spdlog::level::off },
    };
    for (const auto& c : cases)
        EXPECT_EQ(VACore::levelFromText(c.text), c.level) << '"' << c.text << '"';
}

TEST(LogTest, OverflowFileNames)
{
    // The number goes before the extension, or at the end when there is none.
    EXPECT_EQ(VACore::Log::getOverlowLogFile(Path("/var/log/qw.log"), 1).text(), "/var/log/qw.1.log");
    EXPECT_EQ(VACore::Log::getOverlowLogFile(Path("/var/log/qw-helper.log"), 12).text(), "/var/log/qw-helper.12.log");
    EXPECT_EQ(VACore::Log::getOverlowLogFile(Path("/var/log/name"), 1).text(), "/var/log/name.1");
}

TEST(LogTest, LinesFollowThePatternInFileAndConsole)
{
    TempFolder t;
    // Neither folder exists yet, so setup has to create both for the file to be readable below.
    const Path log((t / "missing/folder/qw.log").string());
    {
        CapturedStdout capture(t / "stdout.txt");
        VACore::Log::setupLogging(log, "debug", 250);
        spdlog::debug("value {} and {:>6}", 42, juce::String("right"));
        spdlog::warn("a warning");
        spdlog::trace("not at debug level");
        VACore::Log::shutdown();
    }
    for (const auto& file : { log.fsPath(), t / "stdout.txt" })
    {
        const auto all = lines(file);
        // Setup writes the operating system line itself, then come the debug and warning lines;
        // the trace line is below the chosen level.
        ASSERT_EQ(all.size(), 3u) << file;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(all[0], m, linePattern)) << all[0];
        EXPECT_EQ(m[1], "I");
        EXPECT_EQ(m[2], "Operating System: " + juce::SystemStats::getOperatingSystemName().toStdString());
        ASSERT_TRUE(std::regex_match(all[1], m, linePattern)) << all[1];
        EXPECT_EQ(m[1], "D");
        // Two spaces: one from the format text, one from padding the five letters of "right" to
        // width six.
        EXPECT_EQ(m[2], "value 42 and  right");
        ASSERT_TRUE(std::regex_match(all[2], m, linePattern)) << all[2];
        EXPECT_EQ(m[1], "W");
    }
}

TEST(LogTest, EveryStartBeginsWithAnEmptyLogAndNoBackup)
{
    TempFolder t;
    const Path log((t / "qw.log").string());
    testsupport::writeFile(t / "qw.log", "previous run\n");
    testsupport::writeFile(t / "qw.1.log", "older run\n");
    {
        CapturedStdout capture(t / "stdout.txt");
        VACore::Log::setupLogging(log, "info", 250);
        VACore::Log::shutdown();
    }
    EXPECT_FALSE(fs::exists(t / "qw.1.log"));
    const auto all = lines(t / "qw.log");
    ASSERT_EQ(all.size(), 1u);
    EXPECT_NE(all[0].find("Operating System: "), std::string::npos);
}

TEST(LogTest, SizeLimitLeavesTheLogAndOneBackup)
{
    TempFolder t;
    const Path log((t / "qw.log").string());
    const std::string filler(1000, 'x');
    // Keep this high enough for two rotations. A line is roughly 1050 bytes, so a file holds just
    // under 1000; the second rotation drops the oldest file and with it the operating system line,
    // which number() below could not parse.
    const int count = 2500; // about 2.5 MiB with a 1 MiB limit: two rotations
    {
        CapturedStdout capture(t / "stdout.txt");
        VACore::Log::setupLogging(log, "info", 0);
        for (int i = 0; i < count; ++i)
            spdlog::info("line {} {}", i, filler);
        VACore::Log::shutdown();
    }
    std::vector<std::string> present;
    for (const auto& e : fs::directory_iterator(t.path()))
        present.push_back(e.path().filename().string());
    // Directory iteration has no defined order.
    std::sort(present.begin(), present.end());
    EXPECT_EQ(present, (std::vector<std::string>{ "qw.1.log", "qw.log", "stdout.txt" }));
    EXPECT_LE(fs::file_size(t / "qw.log"), 1048576u);
    EXPECT_LE(fs::file_size(t / "qw.1.log"), 1048576u);

    // The backup ends with the line just before the one that starts the current log, and nothing is lost
    // between them.
    const auto current = lines(t / "qw.log");
    const auto backup = lines(t / "qw.1.log");
    auto number = [](const std::string& line) {
        std::smatch m;
        std::regex_match(line, m, linePattern);
        // Skips the five characters of "line "; stoi then stops at the space before the filler.
        return std::stoi(m[2].str().substr(5));
    };
    ASSERT_FALSE(current.empty());
    ASSERT_FALSE(backup.empty());
    EXPECT_EQ(number(backup.back()) + 1, number(current.front()));
    EXPECT_EQ(number(current.back()), count - 1);
    // Equal only if no number is missing or repeated: a backup from 998 and a log ending at 2499
    // must hold 1502 lines together.
    EXPECT_EQ(backup.size() + current.size(), static_cast<size_t>(number(current.back()) - number(backup.front()) + 1));
}

TEST(LogTest, UnwritableLogFileStillLogsToStandardOutput)
{
    TempFolder t;
    // A regular file in the place of the folder makes the path unusable even for root, which
    // permission bits would not.
    testsupport::writeFile(t / "notAFolder", "x");
    const Path log((t / "notAFolder/qw.log").string());
    {
        CapturedStdout capture(t / "stdout.txt");
        VACore::Log::setupLogging(log, "info", 250);
        spdlog::error("still here");
        VACore::Log::shutdown();
    }
    const auto all = lines(t / "stdout.txt");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_TRUE(std::regex_search(all[1], std::regex(R"(\[E\] still here$)")));
}

TEST(LogTest, LoggingAfterShutdownIsHarmless)
{
    TempFolder t;
    const Path log((t / "qw.log").string());
    {
        CapturedStdout capture(t / "stdout.txt");
        VACore::Log::setupLogging(log, "info", 250);
        VACore::Log::shutdown();
        // Logged while the capture is still active, so a stray console line would end up in the
        // file checked below.
        spdlog::info("after shutdown");
        VACore::Log::flush();
    }
    EXPECT_EQ(testsupport::readFile(t / "qw.log").find("after shutdown"), std::string::npos);
    EXPECT_EQ(testsupport::readFile(t / "stdout.txt").find("after shutdown"), std::string::npos);
}

// A thread that logs while logging is set up again and shut down always finds a default logger to take its line.
TEST(LogTest, AnotherThreadLogsThroughEveryReSetup)
{
    TempFolder t;
    const Path log((t / "qw.log").string());
    CapturedStdout capture(t / "stdout.txt");
    std::atomic<bool> stop{ false };
    std::atomic<int> written{ 0 };
    std::thread other([&] {
        while (!stop)
        {
            spdlog::info("from another thread");
            ++written;
        }
    });
    for (int round = 0; round < 200; ++round)
    {
        VACore::Log::setupLogging(log, "info", 250);
        VACore::Log::shutdown();
    }
    stop = true;
    // Has to happen before the locals the thread uses by reference go away; destroying a joinable
    // std::thread would also terminate the process.
    other.join();
    // Counts calls that returned, not lines that reached a sink; it shows that the other thread
    // really ran.
    EXPECT_GT(written.load(), 0);
}
