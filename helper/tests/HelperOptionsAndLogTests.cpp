/*
 * Checks three functions of the helper in process, without starting it: reading a command line,
 * choosing the log file's name and vetting the folder for the log. A refusal comes back as text:
 * the parser gives an empty result and fills the caller's string, while the folder check returns
 * its reason, an empty one meaning that the folder may be used. The folder cases are real
 * directories, links and modes in a temporary folder, and their order matters, since a later check
 * looks at a folder that the loop had created.
 */
#include "helper/HelperLog.h"
#include "helper/PrivilegedHelperCore.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;
using testsupport::TempFolder;

TEST(HelperOptionsTest, SocketAndAllowedExecutables)
{
    std::string error;
    const char* full[] = {
        "QuarrowHelper", "--allow-exe", "/opt/a", "--socket", "/run/x.sock", "--allow-exe", "/opt/b"
    };
    const auto options = VACore::parseHelperOptions(7, full, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->socketPath, fs::path("/run/x.sock"));
    EXPECT_EQ(options->allowedExecutables, (std::vector<fs::path>{ "/opt/a", "/opt/b" }));

    const char* none[] = { "QuarrowHelper" };
    const auto defaults = VACore::parseHelperOptions(1, none, error);
    ASSERT_TRUE(defaults);
    EXPECT_FALSE(defaults->socketPath);
    EXPECT_TRUE(defaults->allowedExecutables.empty());

    // In turn: an option without its value, an empty value, an unknown option and a bare argument.
    const std::vector<std::vector<const char*>> bad = {
        { "QuarrowHelper", "--socket" },
        { "QuarrowHelper", "--allow-exe", "" },
        { "QuarrowHelper", "--verbose" },
        { "QuarrowHelper", "/run/x.sock" },
    };
    for (const auto& argv : bad)
    {
        // Emptied each round, so that the message checked below comes from this command line and
        // not from the one before.
        error.clear();
        EXPECT_FALSE(VACore::parseHelperOptions(static_cast<int>(argv.size()), argv.data(), error)) << argv.back();
        EXPECT_FALSE(error.empty());
    }
}

TEST(HelperLogTest, FileNameFollowsTheServiceName)
{
    TempFolder tmp;
    ::setenv("VA_SYSTEM_LOG_DIR", (tmp / "logs").c_str(), 1);
    EXPECT_EQ(VACore::HelperLog::logFileFor(true), tmp / "logs/qw-helper.log");
    EXPECT_EQ(VACore::HelperLog::logFileFor(false), tmp / "logs/va-helper.log");
    ::unsetenv("VA_SYSTEM_LOG_DIR");
}

TEST(HelperLogTest, OnlyAFolderNobodyElseCanChangeHoldsTheLog)
{
    TempFolder tmp;
    fs::create_directories(tmp / "real");
    fs::create_symlink(tmp / "real", tmp / "link");
    // The umask may take group write away from a new folder, so the mode is set by a separate
    // chmod.
    fs::create_directories(tmp / "shared");
    ::chmod((tmp / "shared").c_str(), 0775);
    testsupport::writeFile(tmp / "file", "x");
    fs::create_directories(tmp / "open/logs");
    ::chmod((tmp / "open").c_str(), 0777);
    // The sticky bit keeps users from renaming or removing entries they do not own, so this
    // world-writable parent is accepted while the plain 0777 one above is refused.
    fs::create_directories(tmp / "sticky/logs");
    ::chmod((tmp / "sticky").c_str(), 01777);

    struct Case
    {
        fs::path folder;
        std::string reason; // empty: safe
    };
    const Case cases[] = {
        { tmp / "missing/Logs/Veltrane Audio", "" },
        { tmp / "real", "" },
        { tmp / "sticky/logs", "" },
        { tmp / "link", "is a symbolic link" },
        { tmp / "shared", "is writable by group or others" },
        { tmp / "file", "is not a folder" },
        { tmp / "open/logs", (tmp / "open").string() + " is writable by group or others" },
        { "relative/logs", "not an absolute path" },
    };
    for (const auto& c : cases)
    {
        const auto reason = VACore::HelperLog::prepareLogFolder(c.folder);
        if (c.reason.empty())
            EXPECT_EQ(reason, "") << c.folder;
        else
            EXPECT_NE(reason.find(c.reason), std::string::npos) << c.folder << ": " << reason;
    }

    struct stat st = {};
    ASSERT_EQ(::stat((tmp / "missing/Logs/Veltrane Audio").c_str(), &st), 0);
    // 022 picks the write bits of group and others: 0755 gives 0, 0775 would give 020.
    EXPECT_EQ(st.st_mode & 022, 0u) << "created writable by its owner only";

    // Giving a folder to another uid takes root, so other users skip this case.
    if (::geteuid() == 0)
    {
        fs::create_directories(tmp / "foreign");
        ASSERT_EQ(::chown((tmp / "foreign").c_str(), 65534, 65534), 0);
        EXPECT_EQ(VACore::HelperLog::prepareLogFolder(tmp / "foreign"),
                  (tmp / "foreign").string() + " is owned by uid 65534");
    }
}
