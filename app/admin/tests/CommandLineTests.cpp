// The command-line mode over a mocked core interface: its parsing, messages and results. The staging runs
// use the real staging job against the local test store, and s3rver for the upload.
#include "app/admin/AmazonS3Core.h"
#include "app/admin/CommandLine.h"
#include "app/admin/tests/support/S3rver.h"
#include "app/shell/tests/support/MockQuarrowInterface.h"
#include "qwcore/admin/PreparePayload.h"
#include "qwcore/api/tests/support/StoreClient.h"
#include "testsupport/ScopedEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <sstream>
#include <thread>

namespace
{
using namespace testsupport;
using ::testing::_;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Return;
using ::testing::StrictMock;

// Drops the line ends, and a final newline adds no empty last line, so lines.back() is the last
// line printed.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

juce::StringArray arguments(const std::vector<const char*>& list)
{
    juce::StringArray args;
    for (const auto* a : list)
        args.add(juce::String::fromUTF8(a));
    return args;
}

// Only the first "=" separates, so the password keeps its own: "a=b" in quotes arrives as a=b.
// Spaces around name and value go, an opening quote without a partner is dropped too, and of two
// values for one name the later wins.
TEST(CommandLineOptions, ArgumentsSplitAtTheFirstEqualsSignAndLoseOnePairOfQuotes)
{
    CommandLine::Options options;
    CommandLine::parseOptions(arguments({ "--commandLine", " --email = a@b.c ", "--password=\"a=b\"", "--x='single'",
                                          "--y=\"open", "--z=first", "--z=second", "--empty=" }),
                              options);
    const std::pair<const char*, const char*> expected[] = { { "--commandLine", "" }, { "--email", "a@b.c" },
                                                             { "--password", "a=b" }, { "--x", "single" },
                                                             { "--y", "open" },       { "--z", "second" },
                                                             { "--empty", "" } };
    for (const auto& [key, value] : expected)
    {
        // Presence is checked apart from the value, because --commandLine and --empty are present
        // with an empty value.
        EXPECT_TRUE(options.contains(key)) << key;
        EXPECT_EQ(options[key], value) << key;
    }
    EXPECT_FALSE(options.contains("--missing"));
}

// HOME is set to a known value for the "~" cases. The relative folder is never created here, so
// the conversion has to work on the text without needing the folder to exist.
TEST(CommandLineOptions, FoldersBecomeAbsoluteAndNormal)
{
    const ScopedEnvironment home("HOME", "/home/staff");
    const auto cwd = std::filesystem::current_path().string();
    const std::pair<const char*, std::string> cases[] = {
        { "~", "/home/staff" },
        { "~/Libraries/Glass Piano/", "/home/staff/Libraries/Glass Piano" },
        { "relative/lib//", cwd + "/relative/lib" },
        { "/a/b/../c/./d///", "/a/c/d" },
        { "/", "/" },
    };
    for (const auto& [text, absolute] : cases)
        EXPECT_EQ(CommandLine::absoluteFolder(text), juce::String(absolute)) << text;
}

TEST(CommandLineOptions, PercentagesHaveTwoDecimalsAndNoBytesIsComplete)
{
    // 2 of 3 gives 66.67, so the value is rounded and not cut off. 0 of 0 counts as complete,
    // while 0 of 7 is a real zero.
    const std::tuple<std::uint64_t, std::uint64_t, const char*> cases[] = { { 10, 20, "50.00" }, { 20, 20, "100.00" },
                                                                            { 1, 3, "33.33" },   { 2, 3, "66.67" },
                                                                            { 0, 0, "100.00" },  { 0, 7, "0.00" } };
    for (const auto& [done, total, text] : cases)
        EXPECT_EQ(CommandLine::percentage(done, total), text) << done << "/" << total;
}

// The callback threads of one test. A callback thread starts the next one (the hello callback calls login),
// and the run it wakes may start another before the first has returned from starting it: every start and the
// final join take the lock, and the join goes on until no thread is left.
class CallbackThreads
{
public:
    ~CallbackThreads()
    {
        for (;;)
        {
            // Only the swap happens under the lock. Joining while holding it would deadlock, since
            // a joined thread may itself be waiting in start(). A thread it adds before it ends
            // lands in the emptied list and is picked up by the next pass.
            std::vector<std::thread> batch;
            {
                std::lock_guard guard(lock);
                batch.swap(threads);
            }
            if (batch.empty())
                return;
            for (auto& t : batch)
                t.join();
        }
    }
    // The thread is created under the lock as well, so the destructor cannot miss one that is
    // running but not yet in the list.
    template <typename F>
    void start(F&& work)
    {
        std::lock_guard guard(lock);
        threads.emplace_back(std::forward<F>(work));
    }

private:
    std::mutex lock;
    std::vector<std::thread> threads;
};

// Runs the mode with standard output captured; the core's callbacks run on threads of their own, as the
// core's job pool would run them.
class CommandLineRun : public ::testing::Test
{
protected:
    // Expectations on the core have to be set before this call. It returns the printed lines and
    // leaves the mode's success in result; input stands in for standard input.
    std::vector<std::string> run(std::initializer_list<const char*> args, const std::string& input = "")
    {
        std::istringstream in(input);
        ::testing::internal::CaptureStdout();
        result = CommandLine::runCommandLine(arguments(args), core, in);
        return linesOf(::testing::internal::GetCapturedStdout());
    }
    // Queues the answer to exactly one greeting. The callback runs on another thread, so the run
    // has to wait for it as it would in the application.
    void helloAnswers(bool success, const std::string& message = "")
    {
        EXPECT_CALL(core, hello(_)).WillOnce([this, success, message](auto callback) {
            // Captured by value: the thread may still be running after this action has returned
            // and its parameters are gone.
            threads.start([callback, success, message] { callback(qwcore::HelloResponse(success, message)); });
        });
    }
    // Accepts only this e-mail address, the given password and true as the last argument. A login
    // with other values matches no expectation and fails the test.
    void loginAnswers(const juce::String& password, int success, const std::string& message = "")
    {
        EXPECT_CALL(core, login(juce::String("staff@example.com"), password, _, true))
            .WillOnce([this, success, message](auto, auto, auto callback, auto) {
                threads.start([callback, success, message] { callback(qwcore::SimpleResponse(success, message)); });
            });
    }
    void adminIs(bool admin)
    {
        EXPECT_CALL(core, isAdmin()).WillOnce([admin] {
            // The value is stored before the promise is destroyed, so the returned future is ready
            // at once and stays valid without it.
            std::promise<bool> answer;
            answer.set_value(admin);
            return answer.get_future();
        });
    }

    // Being strict, it fails a test on a call that was not expected; several tests rely on this to
    // show that the core was left alone. Members are destroyed in reverse order, so it has to be
    // declared before threads.
    StrictMock<MockQuarrowInterface> core;
    // Joined before the mock goes: a callback thread may still be inside a call on it.
    CallbackThreads threads;
    bool result = false;
};

// No expectation is set, so reaching the core at all would fail the test. Asking for help counts
// as success, while a missing credential is a failure reported in one line.
TEST_F(CommandLineRun, UsageAndMissingCredentialsNeedNoCore)
{
    const auto usage = run({ "--commandLine", "--help" });
    EXPECT_TRUE(result);
    // Fatal, because the checks below index up to the last of these lines.
    ASSERT_EQ(usage.size(), 11u);
    EXPECT_EQ(usage[0], "Usage :");
    EXPECT_EQ(usage[2], "");
    EXPECT_EQ(usage[3], "Arguments :");
    EXPECT_EQ(
        usage[10],
        "--upload : If app should upload to S3 server after preparing payload (A bool value of 'true' or 'false')");

    EXPECT_THAT(run({ "--commandLine" }), ElementsAre("Error: No email/username provided"));
    EXPECT_FALSE(result);
    EXPECT_THAT(run({ "--commandLine", "--email=a" }), ElementsAre("Error: No password provided"));
    EXPECT_FALSE(result);
}

// Every sign-in step succeeds, yet the run returns false because it was given no payload to
// prepare.
TEST_F(CommandLineRun, AnAdministratorWithoutAPayloadSignsInAndFails)
{
    helloAnswers(true);
    loginAnswers("pw", 1);
    adminIs(true);
    EXPECT_THAT(run({ "--commandLine", "--email=staff@example.com", "--password=pw" }),
                ElementsAre("Server responded to hello", "Logged In as : staff@example.com"));
    EXPECT_FALSE(result);
    EXPECT_FALSE(AmazonS3Core::isApiInitialised());
}

// The blocks share one mock. googlemock tries the newest matching expectation first, so those used
// up by earlier blocks do not get in the way of the ones added later.
TEST_F(CommandLineRun, SignInFailuresPrintTheCoresTextAndStop)
{
    {
        helloAnswers(false, "The store cannot be reached");
        EXPECT_THAT(run({ "--email=staff@example.com", "--password=pw" }), ElementsAre("The store cannot be reached"));
        EXPECT_FALSE(result);
    }
    {
        helloAnswers(true);
        loginAnswers("pw", 0, "Invalid credentials");
        EXPECT_THAT(run({ "--email=staff@example.com", "--password=pw" }),
                    ElementsAre("Server responded to hello", "Invalid credentials"));
        EXPECT_FALSE(result);
    }
    {
        // A login the core refuses by throwing must not leave the run waiting.
        helloAnswers(true);
        // Here the exception leaves login() itself, before a callback exists that could end the
        // wait. Its text must still be printed as the reason.
        EXPECT_CALL(core, login(_, _, _, _)).WillOnce([](auto, auto, auto, auto) {
            throw std::logic_error("Update your quarrow to the latest version");
        });
        EXPECT_THAT(run({ "--email=staff@example.com", "--password=pw" }),
                    ElementsAre("Server responded to hello", "Update your quarrow to the latest version"));
        EXPECT_FALSE(result);
    }
    {
        // A greeting or login job that throws never calls back; the application's report of the failed job
        // ends the wait instead.
        EXPECT_CALL(core, hello(_)).WillOnce([this](auto) { threads.start([] { CommandLine::jobFailed(); }); });
        // With no callback there is no message either, so nothing is printed; the failure shows
        // only in the result.
        EXPECT_THAT(run({ "--email=staff@example.com", "--password=pw" }), ElementsAre());
        EXPECT_FALSE(result);
        helloAnswers(true);
        EXPECT_CALL(core, login(_, _, _, _)).WillOnce([this](auto, auto, auto, auto) {
            threads.start([] { CommandLine::jobFailed(); });
        });
        EXPECT_THAT(run({ "--email=staff@example.com", "--password=pw" }), ElementsAre("Server responded to hello"));
        EXPECT_FALSE(result);
    }
    {
        helloAnswers(true);
        loginAnswers("pw", 1);
        // The call throws instead of returning a future. The run must stop there: no job is
        // expected, so making one would fail the strict mock.
        EXPECT_CALL(core, isAdmin()).WillOnce([]() -> std::future<bool> {
            throw std::runtime_error("Privileges request failed");
        });
        EXPECT_THAT(
            run({ "--email=staff@example.com", "--password=pw", "--preparePayload=/x" }),
            ElementsAre("Server responded to hello", "Logged In as : staff@example.com", "Privileges request failed"));
        EXPECT_FALSE(result);
    }
}

// The password is the first input line as a whole: its "=" and its space are kept and the
// following line is left out. loginAnswers() matches it exactly, so a cut password would fail the
// test. The account is no administrator, which ends the run before a job is made.
TEST_F(CommandLineRun, APasswordOfADashIsReadFromStandardInput)
{
    helloAnswers(true);
    loginAnswers("s3cret=pass word", 1);
    adminIs(false);
    const auto lines =
        run({ "--email=staff@example.com", "--password=-", "--preparePayload=/lib" }, "s3cret=pass word\nnext\n");
    EXPECT_THAT(lines, ElementsAre("Server responded to hello", "Logged In as : staff@example.com",
                                   "Must be logged to perform prepare payload"));
    // Only the part before the "=" is searched for, so a password printed in part would be caught
    // as well.
    for (const auto& line : lines)
        EXPECT_THAT(line, Not(HasSubstr("s3cret")));
}

// Calls preparePayload() directly, without signing in. The mock has no expectations, so a job made
// despite a bad option would fail the test.
TEST_F(CommandLineRun, PayloadOptionsAreCheckedInOrderBeforeAnyJobIsMade)
{
    // Id 0, a negative id, text without digits and a missing id all get the same message. The last
    // case has a valid id and flag, so only the empty folder is left to complain about.
    const std::pair<std::vector<const char*>, const char*> cases[] = {
        { { "--preparePayload=/lib", "--libraryId=4" }, "Error: Must provide a true/false value for --ignoreDeleted" },
        { { "--preparePayload=/lib", "--ignoreDeleted=true" }, "Error: Invalid library id, must be more than 0" },
        { { "--preparePayload=/lib", "--ignoreDeleted=true", "--libraryId=0" },
          "Error: Invalid library id, must be more than 0" },
        { { "--preparePayload=/lib", "--ignoreDeleted=true", "--libraryId=-3" },
          "Error: Invalid library id, must be more than 0" },
        { { "--preparePayload=/lib", "--ignoreDeleted=true", "--libraryId=abc" },
          "Error: Invalid library id, must be more than 0" },
        { { "--preparePayload=", "--ignoreDeleted=false", "--libraryId=5" },
          "Error: Invalid / No directory was passed in to --preparePayload" },
    };
    for (const auto& [args, message] : cases)
    {
        CommandLine::Options options;
        CommandLine::parseOptions(arguments(args), options);
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(CommandLine::preparePayload(options, core, true));
        EXPECT_THAT(linesOf(::testing::internal::GetCapturedStdout()), ElementsAre(message));
    }
}

// The expectation carries the conversions: " 12abc" must arrive as 12, and "Library/" as the
// current folder joined with "Library", without the trailing slash. The exception from making the
// job becomes the single line of output.
TEST_F(CommandLineRun, TheJobIsMadeWithTheLeadingDigitsAndTheAbsoluteFolderAndItsFailureIsOneLine)
{
    const auto folder = std::filesystem::current_path() / "Library";
    EXPECT_CALL(core, makePreparePayload(12u, juce::String("1.0.25"), QuarrowInterface::Path(folder.string())))
        .WillOnce([](auto, auto, auto) -> std::shared_ptr<qwcore::PreparePayload> {
            throw std::logic_error("Access denied");
        });
    CommandLine::Options options;
    CommandLine::parseOptions(arguments({ "--preparePayload=Library/", "--ignoreDeleted=true", "--libraryId= 12abc",
                                          "--versionNumber=1.0.25" }),
                              options);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(CommandLine::preparePayload(options, core, true));
    EXPECT_THAT(linesOf(::testing::internal::GetCapturedStdout()), ElementsAre("Access denied"));
}

// Staging of library 11 of the test store's demo data by its administrator, with the real staging job.
class StagingRun : public CommandLineRun, protected StoreClient
{
protected:
    // Prepares what the tests of this fixture share: a library with two files, a signed-in client
    // and a core that hands out a real job once. A second staging in the same test would therefore
    // fail.
    StagingRun()
    {
        library = root / "Glass Piano";
        writeFile(library / "Content" / "new.wav", "new sample");
        writeFile(library / "Content" / "other.wav", "other");
        // EXPECT rather than ASSERT, because googletest's fatal checks return from the function
        // and cannot be used in a constructor. The job below works through this client, so the
        // login has to come first.
        EXPECT_TRUE(client.login("admin@example.com", "admin-password").isSuccess());
        EXPECT_CALL(core, makePreparePayload(11u, juce::String("1.1.0"), _))
            .WillOnce([this](auto id, auto version, auto folder) {
                return std::make_shared<qwcore::PreparePayload>(client, id, version, folder, false);
            });
    }
    // Settings left out of values read as an empty string, which is how a test leaves one unset.
    void settingsAre(const std::map<std::string, std::string>& values)
    {
        for (const char* key : { "s3_key", "s3_secret", "s3_bucket", "s3_region" })
            ON_CALL(core, getAdminData(juce::String(key)))
                .WillByDefault(Return(juce::String(values.count(key) ? values.at(key) : "")));
        // The strict mock would reject the calls if there were only ON_CALL defaults. This
        // expectation allows any number of them and has no action of its own, so the defaults
        // above still supply the values.
        EXPECT_CALL(core, getAdminData(_)).Times(::testing::AnyNumber());
    }
    // Takes the whole upload argument, such as "--upload=true", and runs the staging without the
    // sign-in part of the mode.
    std::vector<std::string> stage(const char* upload)
    {
        CommandLine::Options options;
        CommandLine::parseOptions(arguments({ "--preparePayload", "--ignoreDeleted=true", "--libraryId=11",
                                              "--versionNumber=1.1.0", upload }),
                                  options);
        // The folder is set after parsing, so the temporary path does not pass through the
        // splitting and trimming of parseOptions().
        options.set("--preparePayload", juce::String(library.string()));
        ::testing::internal::CaptureStdout();
        result = CommandLine::preparePayload(options, core, true);
        return linesOf(::testing::internal::GetCapturedStdout());
    }

    TempFolder root;
    std::filesystem::path library;
};

// Only the exact text "true" asks for an upload; "TRUE" does not and is no error either.
// settingsAre() is not called, so even reading an S3 setting would fail the strict mock.
TEST_F(StagingRun, AnUploadValueOtherThanTrueStagesWithoutUploading)
{
    const auto lines = stage("--upload=TRUE");
    EXPECT_TRUE(result);
    EXPECT_THAT(lines, ::testing::Contains("Began creating payload"));
    EXPECT_EQ(lines.back(), "Staging complete");
    EXPECT_THAT(lines, Not(::testing::Contains("Beginning S3 Upload")));
}

// The bucket is the one setting left out. The reason is printed just before the final line, and
// the missing upload target turns the whole staging into a failure.
TEST_F(StagingRun, AnUnsetBucketFailsTheStaging)
{
    settingsAre({ { "s3_key", "S3RVER" }, { "s3_secret", "S3RVER" }, { "s3_region", s3Region } });
    const auto lines = stage("--upload=true");
    EXPECT_FALSE(result);
    // Fatal, since size() - 2 would wrap around on a shorter list.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "S3 Bucket is not set..");
    EXPECT_EQ(lines.back(), "Staging failed");
}

// Goes the whole way: the real job stages both files in the test store, then they are uploaded to
// s3rver and looked up there.
TEST_F(StagingRun, StagedFilesAreUploadedAndReported)
{
    if (!s3rverProgram())
        GTEST_SKIP() << s3rverMissing;
    const HostCertificate certificate;
    const S3rver server(certificate);
    // The store's CA and the S3 CA, both trusted for this run.
    const auto bothCas = root / "cas.pem";
    // VA_CA_FILE names a single file, but this run talks to two servers with different CAs. PEM
    // texts can simply be joined, so one file serves both.
    writeFile(bothCas, readFile(store.caFile()) + readFile(certificate.caFile()));
    environment.set("VA_CA_FILE", bothCas.string()).set("VA_S3_CONNECT_TO", server.connectTo());
    settingsAre(
        { { "s3_key", "S3RVER" }, { "s3_secret", "S3RVER" }, { "s3_bucket", s3Bucket }, { "s3_region", s3Region } });

    const auto lines = stage("--upload=true");
    EXPECT_TRUE(result);
    EXPECT_EQ(lines.back(), "Staging complete");
    const std::vector<std::string> head{ "=======================================", "Beginning S3 Upload",
                                         "=======================================", "Uploading 2 files" };
    // Looks for the four heading lines as one unbroken block; what the staging prints before them
    // does not matter.
    const auto begins = std::search(lines.begin(), lines.end(), head.begin(), head.end());
    ASSERT_NE(begins, lines.end());
    // The key consists of this leading "test-bucket/staging", the library id, the version and the
    // path below the library. Its "test-bucket" is part of the key and comes in addition to the
    // bucket name that the printed target begins with.
    const std::string prefix = "test-bucket/staging/11/1.1.0/Content/";
    for (const char* name : { "new.wav", "other.wav" })
    {
        EXPECT_TRUE(server.hasObject(prefix + name)) << name;
        const auto file = (library / "Content" / name).string();
        // The percentage is left open because it depends on which file goes first: of 15 bytes,
        // new.wav has 10 and other.wav 5, so the first line reads 66.67 or 33.33.
        EXPECT_THAT(lines, ::testing::Contains(::testing::MatchesRegex("Uploading : [0-9]+\\.[0-9][0-9]% \\(" + file
                                                                       + "\\) -> \\(" + s3Bucket + "/" + prefix + name
                                                                       + "\\)")));
    }
    // Whichever file goes last has to bring the progress to the full total.
    EXPECT_THAT(lines, ::testing::Contains(::testing::StartsWith("Uploading : 100.00% (")));
    // Access key and secret have the same text in this test, so one search covers both.
    for (const auto& line : lines)
        EXPECT_THAT(line, Not(HasSubstr("S3RVER")));
}
} // namespace
