/*
 * Drives the uploader through its chain of jobs, from the token exchange to the upload, with a
 * loopback server as both services. The fixture lays out a log folder with fixed modification
 * times, and the tests check which files go out and when the recorded folder and file times move.
 * Where a test needs the job names or a sure end of the chain, a recording runner replaces the
 * normal pool. The uploader takes over the runner, so the bare pointer a test keeps is good only
 * while that uploader lives. The service addresses must be in the environment before start() is
 * called.
 */
#include "qwcore/api/logservice/LogUploader.h"
#include "qwcore/core/AppData.h"
#include "testsupport/LogCapture.h"
#include "qwcore/core/tests/support/FixedSecurity.h"
#include "qwcore/http/tests/support/LoopbackServer.h"
#include "qwcore/tasks/tests/support/UnzipTool.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using nlohmann::json;
using testsupport::headLines;
using testsupport::LoopbackServer;

// Stands for the time of the last upload. The file times lie whole seconds away from it, so a file
// system that keeps only seconds does not change their order.
constexpr std::int64_t baseTime = 1700000000000; // ms since 1970

void setModified(const fs::path& p, std::int64_t ms) { juce::File(p.string()).setLastModificationTime(juce::Time(ms)); }

// Polls every 10 ms and gives up after 30 seconds. It returns false then and fails nothing itself,
// so the caller must check the result where a timeout matters. The condition is tested before the
// clock, so one that already holds returns at once.
bool waitFor(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A pool that records the names of the jobs it is given and can tell when the chain has run out.
class RecordingRunner : public qwcore::ThreadPoolHandlerBase
{
public:
    void addJob(juce::ThreadPoolJob* job, bool deleteJobWhenFinished) override
    {
        {
            // The first job comes from the test thread and later ones from pool threads, as each
            // job queues the next, so the list needs a lock.
            std::lock_guard<std::mutex> lock(mutex);
            // Read before the job is handed on: the pool may run and delete it before addJob()
            // returns.
            names.push_back(job->getJobName().toStdString());
        }
        pool.addJob(job, deleteJobWhenFinished);
    }
    void removeAllJobs(bool interrupt, int timeout) override { pool.removeAllJobs(interrupt, timeout); }

    std::vector<std::string> jobNames() const
    {
        // Returns a copy made under the lock, so the caller can compare it while jobs are still
        // being added.
        std::lock_guard<std::mutex> lock(mutex);
        return names;
    }
    // Each job queues the next before it ends, so an empty pool means the chain is over.
    bool waitIdle()
    {
        // getNumJobs() counts running jobs as well as waiting ones, so the count cannot drop to 0
        // between two jobs of a chain.
        return waitFor([this] { return pool.getNumJobs() == 0; });
    }

private:
    mutable std::mutex mutex;
    std::vector<std::string> names;
    // Declared last and so destroyed first: its threads end while the names and the mutex that
    // addJob() uses still exist.
    juce::ThreadPool pool{ 2 };
};

// A log folder with two new log files, one older than the last upload and one file of another name.
class LogUploaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::writeFile(logs / "veltraneaudio-1.log", "first log\n");
        testsupport::writeFile(logs / "veltraneaudio-2.log", "second log\n");
        testsupport::writeFile(logs / "veltraneaudio-old.log", "already sent\n");
        testsupport::writeFile(logs / "other.txt", "not a log\n");
        setModified(logs / "veltraneaudio-1.log", baseTime + 1000);
        setModified(logs / "veltraneaudio-2.log", baseTime + 2000);
        setModified(logs / "veltraneaudio-old.log", baseTime - 1000);
        // The newest file of all, so a missing name filter would show up as a recorded time of
        // baseTime + 3000.
        setModified(logs / "other.txt", baseTime + 3000);
        // Set after the files are written, because creating them changes the folder's own time.
        setModified(logs, baseTime + 5000);
        settings.crashReportConsent = 1;
        settings.loginToken = "login-tok";
        // With this as the last upload, logs 1 and 2 are one and two seconds newer and the old log
        // is one second older.
        settings.latestFileModified = baseTime;
    }

    // The auth and log services on one loopback server.
    std::unique_ptr<LoopbackServer> startServices(const json& tokenReply, int enabledStatus, int uploadStatus)
    {
        // The upload is matched by the start of its path, as the zip's name holds the time of the
        // run.
        auto server = std::make_unique<LoopbackServer>(json::array({
            { { "method", "POST" },
              { "path", "/auth/login-tokens/exchange" },
              { "status", 200 },
              { "body", tokenReply.dump() } },
            { { "method", "GET" }, { "path", "/logs/live/logs-enabled" }, { "status", enabledStatus } },
            { { "method", "POST" },
              { "path_prefix", "/logs/live/logs/" },
              { "status", uploadStatus },
              { "body", "upload reply" } },
        }));
        // Points both services at this server, so a test calls this before it starts an uploader.
        environment.set("VA_AUTH_SERVICE_URL", server->url("/auth")).set("VA_LOG_SERVICE_ROOT", server->url("/logs"));
        return server;
    }

    std::pair<std::int64_t, std::int64_t> recordedTimes() const
    {
        // Jobs on pool threads write these two values, so they are read together under the
        // settings' lock; the folder's time comes first.
        auto guard = settings.lock();
        return { settings.logDirectoryModified, settings.latestFileModified };
    }

    testsupport::ScopedEnvironment environment{ "VA_LOG_CLIENT_ID", "4242" };
    // The order of these members matters: the log folder and the security object are built from
    // temp, and the settings from the security object.
    testsupport::TempFolder temp;
    fs::path logs = temp / "logs";
    testsupport::FixedSecurity security{ juce::File((temp / "settings").string()) };
    qwcore::AppData settings{ "1.0", security };
};

TEST(LogZipName, PersonIdAndLocalTime)
{
    // Years count from 1900 and months from 0, so a tm_mon of 2 is March and shows as 03 in the
    // name.
    std::tm local{};
    local.tm_year = 2025 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 1;
    local.tm_hour = 13;
    local.tm_min = 5;
    local.tm_sec = 9;
    // Leaves it to mktime to find out whether summer time applies, so the name shows 13:05:09 in
    // whatever time zone the test runs.
    local.tm_isdst = -1;
    EXPECT_EQ(qwcore::logZipName(42, std::mktime(&local)), "42_2025-03-01-13-05-09.zip");
}

TEST_F(LogUploaderTest, StartQueuesAChainOnlyWithConsentAndAChangedFolder)
{
    struct Case
    {
        const char* label;
        std::int32_t consent;
        std::int64_t recordedFolderTime;
        bool folderExists;
        bool starts;
    };
    // The folder's own time is baseTime + 5000 and a recorded -1 stands for no upload so far.
    // Recorded times of +5000 and +9000 start nothing while +4999 does, so the folder must be
    // strictly newer. The refusals for consent use -1, which would otherwise start a chain.
    const std::vector<Case> cases{
        { "consent never answered", -1, -1, true, false },
        { "consent refused", 0, -1, true, false },
        { "no log folder", 1, -1, false, false },
        { "folder unchanged since the last upload", 1, baseTime + 5000, true, false },
        { "folder older than the last upload", 1, baseTime + 9000, true, false },
        { "never uploaded", 1, -1, true, true },
        { "folder changed since the last upload", 1, baseTime + 4999, true, true },
    };
    // Nothing answers here, so a chain that starts ends at its first request.
    environment.set("VA_AUTH_SERVICE_URL", "http://127.0.0.1:1/auth");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        settings.crashReportConsent = c.consent;
        settings.logDirectoryModified = c.recordedFolderTime;
        auto runner = std::make_unique<RecordingRunner>();
        auto* recording = runner.get();
        qwcore::LogUploader uploader(settings, c.folderExists ? logs.string() : (temp / "missing").string(),
                                     std::move(runner));
        uploader.start(42);
        // The first job is queued before start() returns, and its failed request ends the chain,
        // so no second name can appear.
        EXPECT_EQ(recording->jobNames(), c.starts ? std::vector<std::string>{ "AuthJob" } : std::vector<std::string>{});
        // Lets a started chain run out before the uploader goes and the next case changes the
        // settings.
        recording->waitIdle();
    }
}

TEST_F(LogUploaderTest, UploadsTheNewLogFilesOnceAndRecordsBothTimes)
{
    auto server = startServices({ { "access_token", "acc-1" } }, 200, 200);
    {
        qwcore::LogUploader uploader(settings, logs.string(), std::make_unique<qwcore::ThreadPoolHandler>());
        uploader.start(42);
        uploader.start(42); // a second login in the same run
        // The times are recorded just before the zip goes: wait for the end of the chain.
        ASSERT_TRUE(waitFor([&] {
            return recordedTimes().second != baseTime && !fs::exists(uploader.getZipPath().fsPath().parent_path());
        }));
        // By now the recorded folder time equals the folder's own, so this call finds nothing new.
        uploader.start(42);
        // The file time is that of the newest log sent, +2000, and not the +3000 of other.txt.
        EXPECT_EQ(recordedTimes(), std::make_pair(baseTime + 5000, baseTime + 2000));
        EXPECT_FALSE(fs::exists(uploader.getZipPath().fsPath()));
        EXPECT_FALSE(fs::exists(uploader.getZipPath().fsPath().parent_path()));
    }

    const auto requests = server->requests();
    // Three calls to start() must give one chain of three requests: token, enabled check and
    // upload.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(headLines(requests[0]).front(), "POST /auth/login-tokens/exchange HTTP/1.1");
    EXPECT_EQ(testsupport::bodyOf(requests[0]), "user_id=42&login_token=login-tok");
    EXPECT_EQ(headLines(requests[1]).front(), "GET /logs/live/logs-enabled HTTP/1.1");
    const auto uploadLine = headLines(requests[2]).front();
    // After the person's id come a four-digit year and five two-digit groups, from month to
    // second.
    EXPECT_TRUE(std::regex_match(uploadLine, std::regex(R"(POST /logs/live/logs/42_\d{4}(-\d\d){5}\.zip HTTP/1\.1)")))
        << uploadLine;

    const auto uploaded = temp / "uploaded.zip";
    // The body is saved as a file so that the unzip tool can open what the server really received.
    testsupport::writeFile(uploaded, testsupport::bodyOf(requests[2]));
    // Neither the log sent earlier nor other.txt may be in the archive.
    EXPECT_EQ(testsupport::zipEntryNames(uploaded),
              (std::vector<std::string>{ "veltraneaudio-1.log", "veltraneaudio-2.log" }));
    EXPECT_TRUE(testsupport::zipTestsGood(uploaded));
    EXPECT_EQ(testsupport::zipEntryText(uploaded, "veltraneaudio-2.log"), "second log\n");
}

TEST_F(LogUploaderTest, ChainsThatEndEarlyLeaveTheTimesAlone)
{
    struct Case
    {
        const char* label;
        json tokenReply;
        int enabledStatus;
        bool onlyOtherFiles;
        int uploadStatus;
        std::vector<std::string> jobs;
    };
    // Each case stops the chain one or more jobs later than the one before, and the expected names
    // show where it ended.
    const std::vector<Case> cases{
        { "token is a number", { { "access_token", 5 } }, 200, false, 200, { "AuthJob" } },
        { "logs not wanted", { { "access_token", "acc" } }, 204, false, 200, { "AuthJob", "CheckEnabledJob" } },
        { "only a file of another name is new",
          { { "access_token", "acc" } },
          200,
          true,
          200,
          { "AuthJob", "CheckEnabledJob", "FileListJob" } },
        { "upload answered 201",
          { { "access_token", "acc" } },
          200,
          false,
          201,
          { "AuthJob", "CheckEnabledJob", "FileListJob", "ZipJob", "FileUploadJob" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        // With +2000 recorded neither log counts as new, since the times are +1000 and +2000,
        // which leaves only other.txt at +3000. The fixture is shared by the cases, so the value
        // is set again each time.
        settings.latestFileModified = c.onlyOtherFiles ? baseTime + 2000 : baseTime;
        const auto before = recordedTimes();
        auto server = startServices(c.tokenReply, c.enabledStatus, c.uploadStatus);
        auto runner = std::make_unique<RecordingRunner>();
        auto* recording = runner.get();
        // Declared outside the block so that the path can still be checked once the uploader is
        // gone.
        VACore::Filesystem::Path zip;
        {
            testsupport::LogCapture log("%L %v");
            qwcore::LogUploader uploader(settings, logs.string(), std::move(runner));
            uploader.start(42);
            ASSERT_TRUE(recording->waitIdle());
            EXPECT_EQ(recording->jobNames(), c.jobs);
            EXPECT_EQ(recordedTimes(), before);
            zip = uploader.getZipPath();
            if (c.uploadStatus == 201)
            {
                // The zip stays, in a folder only this user can enter, until the uploader goes.
                EXPECT_EQ(log.lines(), (std::vector<std::string>{ "E 201", "E upload reply" }));
                ASSERT_TRUE(zip.existsAsFile());
                struct stat st = {};
                ASSERT_EQ(::stat(zip.getParentDirectory().text().c_str(), &st), 0);
                EXPECT_EQ(st.st_mode & 0777, 0700u);
            }
            else
            {
                EXPECT_EQ(log.text(), "");
                // The chain ended before anything was zipped, so there is no zip path.
                EXPECT_TRUE(zip.getFullPathName().isEmpty());
            }
        }
        if (c.uploadStatus == 201)
        {
            // Destroying the uploader must remove the zip it kept and the private folder around
            // it.
            EXPECT_FALSE(fs::exists(zip.fsPath()));
            EXPECT_FALSE(fs::exists(zip.fsPath().parent_path()));
        }
    }
}
} // namespace
