/*
 * Runs PreparePayload against a mocked store and real files in a temporary folder. The fixture
 * writes a small library, and payload() builds a job and fetches the library details, whose next
 * version number decides how stage() behaves. stage() then sends the manifest through the mock,
 * and the tests check what it leaves behind: log lines, upload scripts and, for a library that
 * already has a version, a delta folder beside the library. The refusal tests also check that the
 * upload callback was not run.
 */
#include "qwcore/admin/PreparePayload.h"

#include "platform/Spawn.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <mutex>

using namespace qwcore;
using testing::_;
using testing::HasSubstr;
using testing::Return;
using testsupport::readFile;
using testsupport::writeFile;
using json = nlohmann::json;

namespace
{
// Implements the whole interface because PreparePayload takes a client, though the tests here set
// expectations only on adminGetLibrary and adminStageManifest. The fixture wraps it in StrictMock,
// so a call to another operation fails the test.
class MockClient : public Api::ClientInterface
{
public:
    MOCK_METHOD(Api::AdminGetLibraryResponse, adminGetLibrary, (std::uint64_t), (override));
    MOCK_METHOD(Api::AdminPartUrlResponse, adminGetLibraryFilePartUrl, (std::uint64_t), (override));
    MOCK_METHOD(Api::AdminStageManifestResponse, adminStageManifest,
                (const std::vector<ManifestFile>&, std::uint64_t, const juce::String&, bool), (override));
    MOCK_METHOD(Api::LibraryPayloadResponse, requestLibraryPayload, (std::uint64_t), (override));
    MOCK_METHOD(void, finishLibraryInstall, (std::uint64_t, const juce::String&), (override));
    MOCK_METHOD(Api::LibraryResponse, getLibrary, (std::uint64_t), (override));
    MOCK_METHOD(Api::PartUrlResponse, getLibraryFilePartUrl, (std::uint64_t, std::uint64_t, std::int32_t), (override));
    MOCK_METHOD(Api::OrvaneSettingsResponse, getOrvaneSettings, (std::uint64_t), (override));
    MOCK_METHOD(Api::HelloResponse, hello, (), (override));
    MOCK_METHOD(Api::GetPrivResponse, getPrivileges, (), (override));
    MOCK_METHOD(Api::LoginResponse, login, (const juce::String&, const juce::String&), (override));
    MOCK_METHOD(Api::LoginResponse, loginFromToken, (const juce::String&), (override));
    MOCK_METHOD(void, pauseLibraryDownload, (std::uint64_t), (override));
    MOCK_METHOD(Api::LibrariesResponse, getLibraries, (), (override));
    MOCK_METHOD(Api::LibrariesResponse, resetLibrary, (std::uint64_t, bool), (override));
    MOCK_METHOD(void, resumeLibraryDownload, (std::uint64_t), (override));
    MOCK_METHOD(void, startLibraryDownload, (std::uint64_t, DownloadType), (override));
    MOCK_METHOD(void, startLibraryInstall, (std::uint64_t), (override));
    MOCK_METHOD(void, updateLibraryDownloadPercentage, (std::uint64_t, std::uint64_t), (override));
    MOCK_METHOD(Api::RequestLibraryResponse, requestKilnLibrary, (std::uint64_t), (override));
};

// The HTTP outcome is a completed 200 in each reply, so a refusal by the store is expressed only
// through the body, as with "status": false.
Api::Response reply(const json& body) { return Api::Response(Http::Outcome::completed(200), body.dump()); }

// Only the version number varies: 1 stands for a library without a version, and 5 is used for one
// that already has some.
Api::AdminGetLibraryResponse libraryRecord(int nextVersion)
{
    return Api::AdminGetLibraryResponse(reply(
        { { "status", true },
          { "library",
            { { "next_internal_version_number", nextVersion }, { "title", "Glass Piano" }, { "sampler", 20 } } } }));
}

// The checksum and size are fillers; the tests look only at the path.
json entry(const std::string& path) { return { { "path", path }, { "checksum", "c" }, { "size", 1 } }; }

// A staging reply; `diff` null means a reply without a diff.
Api::AdminStageManifestResponse stagedReply(const json& diff, const std::string& location = "bucket/staging/11/1.1")
{
    // The default location has to agree with the one written out in syncLine(), or the script
    // comparisons fail.
    json body{ { "status", true }, { "s3_location", location }, { "stage_id", 3 }, { "library_version_id", 9 } };
    // A null diff leaves the key out altogether instead of sending "diff": null.
    if (!diff.is_null())
        body["diff"] = diff;
    return Api::AdminStageManifestResponse(reply(body));
}

json diffOf(std::vector<std::string> added, std::vector<std::string> edited = {}, std::vector<std::string> deleted = {})
{
    // The three lists are made as explicit arrays, because a default json value is null and an
    // empty list would then be sent as null instead of [].
    json diff{ { "added", json::array() }, { "edited", json::array() }, { "deleted", json::array() } };
    for (const auto& p : added)
        diff["added"].push_back(entry(p));
    for (const auto& p : edited)
        diff["edited"].push_back(entry(p));
    for (const auto& p : deleted)
        diff["deleted"].push_back(entry(p));
    return diff;
}

// Lists each entry below the folder with its last write time, so comparing two listings shows
// files that were added, removed or written again in between. Directory iteration has no fixed
// order, hence the sort.
std::vector<std::string> listing(const std::filesystem::path& folder)
{
    std::vector<std::string> all;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder))
        all.push_back(std::filesystem::relative(item.path(), folder).string() + " "
                      + std::to_string(std::filesystem::last_write_time(item.path()).time_since_epoch().count()));
    std::sort(all.begin(), all.end());
    return all;
}

// Expected at the end of the sync command when the store's reply had no diff, so that the scripts
// lying in the library folder are not uploaded with it. With a diff the tests expect nothing
// there.
const std::string exclusions = "--exclude \"upload.command\" --exclude \"upload.bat\"";

// Members are built in declaration order: root comes before lib, whose path is made from it, and
// client comes before job, so the job is destroyed before the client it calls.
class Staging : public testing::Test
{
protected:
    Staging() : Staging("Lib") {}
    explicit Staging(const std::string& name) : lib(root / name)
    {
        // Two files, so that a diff can name a.wav and leave b.wav out, which shows whether only
        // the named file is copied.
        writeFile(lib / "Content" / "a.wav", "new sample");
        writeFile(lib / "Content" / "b.wav", "kept sample");
    }

    // A payload job whose next internal version is `nextVersion`, details fetched.
    PreparePayload& payload(int nextVersion, bool ignoreDeleted = false)
    {
        // Replaces the job of an earlier call, so a reference returned before is no longer valid.
        // The path is taken from lib now; a test that wants another folder must change lib first.
        job =
            std::make_unique<PreparePayload>(client, 11, "1.1", VACore::Filesystem::Path(lib.string()), ignoreDeleted);
        job->logCallback = [this](const juce::String& line) {
            // The lock orders appends should lines arrive from several threads. logged() and the
            // tests read without it, so they must wait until the job's call has returned.
            const std::lock_guard lock(mutex);
            lines.push_back(line.toStdString());
        };
        // Exactly one fetch is allowed per job; staging that asked for the details again would
        // fail the test.
        EXPECT_CALL(client, adminGetLibrary(11u)).WillOnce(Return(libraryRecord(nextVersion)));
        EXPECT_TRUE(job->fetchLibraryDetails());
        return *job;
    }
    // Matches a whole line, not a part of one, and therefore pins the exact wording.
    bool logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
    // The delta folder is a sibling of the library and not inside it: <root>/Lib gives
    // <root>/Lib-delta.
    std::string delta() const { return lib.string() + "-delta"; }
    // The blank after the profile name stays even when excluded is empty, so the expected line
    // then ends in a blank. The tests compare it exactly.
    std::string syncLine(const std::string& folder, const std::string& excluded) const
    {
        return "aws s3 sync \"" + folder + "\" \"s3://bucket/staging/11/1.1\" --profile quarrow-stager " + excluded;
    }

    testsupport::TempFolder root;
    std::filesystem::path lib;
    // Strict, so that a store call without an expectation is a failure. This is how the tests
    // prove that a refused or stopped staging never reached the store.
    testing::StrictMock<MockClient> client;
    std::unique_ptr<PreparePayload> job;
    std::mutex mutex;
    std::vector<std::string> lines;
    // Counts runs of recordUpload, which returns true so that the upload step itself never makes
    // staging fail.
    int uploads = 0;
    PreparePayload::UploadCallback recordUpload = [this](const juce::String&, const std::vector<ManifestFile>&) {
        ++uploads;
        return true;
    };
};
} // namespace

TEST_F(Staging, FetchingDetailsChecksTheFolderAndReportsTheStoreRefusal)
{
    PreparePayload missing(client, 11, "1.1", VACore::Filesystem::Path((root / "nowhere").string()), false);
    missing.logCallback = [this](const juce::String& line) { lines.push_back(line.toStdString()); };
    EXPECT_FALSE(missing.fetchLibraryDetails()); // the strict mock refuses any store call
    EXPECT_TRUE(logged((root / "nowhere").string() + " is not a directory"));

    PreparePayload refused(client, 11, "1.1", VACore::Filesystem::Path(lib.string()), false);
    // The copied callback still appends to the fixture's lines, so both jobs log to the same place
    // and lines.back() below is the refused job's message.
    refused.logCallback = missing.logCallback;
    EXPECT_CALL(client, adminGetLibrary(11u)).WillOnce([] {
        return Api::AdminGetLibraryResponse(reply({ { "status", false }, { "error_message", "Library not found" } }));
    });
    EXPECT_FALSE(refused.fetchLibraryDetails());
    EXPECT_EQ(lines.back(), "Library not found");

    // payload() adds a newer expectation for the same call. gmock tries the newest first, so the
    // used-up one above does not catch this fetch.
    auto& found = payload(5);
    EXPECT_EQ(found.libraryTitle(), "Glass Piano");
    EXPECT_EQ(found.nextInternalVersionNumber(), 5);
}

TEST_F(Staging, AFirstVersionSyncsTheLibraryFolder)
{
    // Next internal version 1: the caller's ignore-deleted flag is replaced by "no version yet".
    const struct
    {
        const char* name;
        json diff;
        std::string excluded;
    } cases[] = {
        { "reply without a diff", nullptr, exclusions },
        { "reply with a diff", diffOf({ "Content/a.wav", "Content/b.wav" }), "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Passes true for ignore-deleted, while the expectation below wants false to reach the
        // store.
        auto& job = payload(1, true);
        std::vector<ManifestFile> sent;
        EXPECT_CALL(client, adminStageManifest(_, 11u, juce::String("1.1"), false))
            .WillOnce([&](const std::vector<ManifestFile>& files, auto, auto, auto) {
                // Copied because the manifest is passed by reference and is needed after the call
                // has ended.
                sent = files;
                return stagedReply(c.diff);
            });
        juce::String location;
        std::vector<ManifestFile> uploaded;
        ASSERT_TRUE(job.stage([&](const juce::String& where, const std::vector<ManifestFile>& files) {
            location = where;
            uploaded = files;
            return true;
        }));
        // Holds for both cases: on a first version even a reply with a diff leads to no delta
        // folder, and the scripts go into the library itself.
        EXPECT_FALSE(std::filesystem::exists(delta()));
        // The AWS client splits files above the multipart threshold into parts; raising it to 1TB
        // before the sync keeps smaller files in one piece. The shell script ends without a line
        // break after the sync command.
        EXPECT_EQ(readFile(lib / "upload.command"), "#!/bin/sh\n"
                                                    "echo Updating multipart threshold... \n"
                                                    "aws configure set default.s3.multipart_threshold 1TB\n"
                                                    "echo Uploading files to S3... \n"
                                                        + syncLine(lib.string(), c.excluded));
        // The batch file runs the same two commands, but ends with PAUSE, which keeps the console
        // window open so that the result can be read.
        EXPECT_EQ(readFile(lib / "upload.bat"), "@ECHO OFF\n"
                                                "echo Updating multipart threshold... \n"
                                                "aws configure set default.s3.multipart_threshold 1TB\n"
                                                "echo Uploading files to S3...\n"
                                                    + syncLine(lib.string(), c.excluded) + "\nPAUSE\n");
        EXPECT_EQ(location, "bucket/staging/11/1.1");
        // An assertion that ends the test, because the next lines index into the vector.
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].path, "Content/a.wav");
        EXPECT_EQ(sent[1].path, "Content/b.wav");
        EXPECT_EQ(uploaded.size(), sent.size());
        EXPECT_TRUE(logged("Manifest built with 2 files"));
        EXPECT_TRUE(logged("Mac users, run " + lib.string() + "/upload.command to upload the files."));
        // The next case must start from the two samples alone and must not pass by reading this
        // case's scripts. The log is cleared for the same reason.
        std::filesystem::remove(lib / "upload.command");
        std::filesystem::remove(lib / "upload.bat");
        lines.clear();
    }
}

TEST_F(Staging, ALibraryWithAVersionGetsADeltaFolderOnce)
{
    auto& job = payload(5);
    // The job was built with ignore-deleted false, yet true is expected here. Together with the
    // first-version test this pins that the flag sent follows whether the library already has a
    // version.
    EXPECT_CALL(client, adminStageManifest(_, 11u, juce::String("1.1"), true))
        .WillOnce(Return(stagedReply(diffOf({ "Content/a.wav" }, {}, { "Content/old.wav" }))));
    ASSERT_TRUE(job.stage(recordUpload));
    EXPECT_EQ(uploads, 1);

    const std::filesystem::path deltaFolder = delta();
    // The copy keeps its path relative to the library, and b.wav stays out because the diff does
    // not name it.
    EXPECT_EQ(readFile(deltaFolder / "Content" / "a.wav"), "new sample");
    EXPECT_FALSE(std::filesystem::exists(deltaFolder / "Content" / "b.wav"));
    EXPECT_EQ(readFile(deltaFolder / "delta.log"), "Copied " + (lib / "Content" / "a.wav").string() + "\n");
    // A deleted file has nothing to copy; its path is only listed for the user to check.
    EXPECT_EQ(readFile(deltaFolder / "deleted-files.txt"), "Content/old.wav\n");
    // The sync source is now the delta folder, and the command carries no exclusions.
    EXPECT_THAT(readFile(deltaFolder / "upload.command"), testing::EndsWith(syncLine(delta(), "")));
    EXPECT_FALSE(std::filesystem::exists(lib / "upload.command"));
    for (const auto& line : {
             std::string("Creating delta folder"),
             "Delta folder created at " + delta(),
             std::string("1 file copied"),
             std::string("1 file added, 0 files edited, 1 file deleted."),
             "Check " + delta() + "/deleted-files.txt to ensure no files were deleted by accident.",
             "Windows users, run " + delta() + "/upload.bat to upload the files.",
             "Mac users, run " + delta() + "/upload.command to upload the files.",
         })
        EXPECT_TRUE(logged(line)) << line;

    // A second staging touches nothing and asks the store nothing.
    const auto before = listing(root.path());
    // Cleared so that the comparison below proves the refusal is the only line logged, which means
    // that not even the manifest was begun.
    lines.clear();
    // The single adminStageManifest expectation is already used up, so a second request to the
    // store would fail here.
    EXPECT_FALSE(job.stage(recordUpload));
    EXPECT_EQ(lines, std::vector<std::string>{ "Please remove (or rename) the existing delta folder " + delta() });
    EXPECT_EQ(listing(root.path()), before);
    EXPECT_EQ(uploads, 1);
}

TEST_F(Staging, AVersionedLibraryWithoutADiffSyncsTheLibraryFolder)
{
    // Hidden files belong to the manifest: with a.wav and b.wav this one makes the 3 files added
    // in the summary below.
    writeFile(lib / ".hidden", "counted");
    auto& job = payload(5);
    EXPECT_CALL(client, adminStageManifest(_, _, _, _)).WillOnce(Return(stagedReply(nullptr)));
    // An empty upload callback is accepted, and staging still succeeds once the scripts are
    // written.
    ASSERT_TRUE(job.stage({}));
    EXPECT_FALSE(std::filesystem::exists(delta()));
    EXPECT_THAT(readFile(lib / "upload.command"), testing::EndsWith(syncLine(lib.string(), exclusions)));
    EXPECT_TRUE(logged("3 files added, 0 files edited, 0 files deleted."));
    EXPECT_FALSE(logged("Creating delta folder"));
}

TEST_F(Staging, ManifestPathsAreWholeAndRelative)
{
    auto& job = payload(1);
    writeFile(root / "Bibliothèque é" / "Content" / "façade.wav", "x");
    // A trailing slash on the folder must not shift the relative paths, for instance by cutting
    // off a first letter.
    for (const auto& folder : { lib.string(), lib.string() + "/" })
    {
        std::vector<ManifestFile> files;
        // Called directly, without stage(). No manifest expectation is set yet, so the strict mock
        // also shows that building a manifest does not contact the store.
        ASSERT_TRUE(job.prepareManifest(VACore::Filesystem::Path(folder), files));
        ASSERT_EQ(files.size(), 2u) << folder;
        EXPECT_EQ(files[0].path, "Content/a.wav") << folder;
    }
    std::vector<ManifestFile> accented;
    ASSERT_TRUE(job.prepareManifest(VACore::Filesystem::Path((root / "Bibliothèque é").string()), accented));
    ASSERT_EQ(accented.size(), 1u);
    // JUCE takes a plain char pointer as ASCII, so the accented text has to be decoded explicitly
    // as UTF-8.
    EXPECT_EQ(accented[0].path, juce::String::fromUTF8("Content/façade.wav"));

    // An empty manifest is still sent: the store decides.
    std::filesystem::remove_all(lib / "Content");
    EXPECT_CALL(client, adminStageManifest(testing::IsEmpty(), _, _, _)).WillOnce(Return(stagedReply(nullptr)));
    EXPECT_TRUE(job.stage({}));
}

TEST_F(Staging, UnsafeStorePathsWriteNothing)
{
    // Covers a climb out of the folder, an absolute path, a climb hidden behind a real segment
    // (a/.. is the folder, the next .. is above it), an empty path, a doubled slash and an
    // embedded NUL. The explicit length 3 is needed because the literal would otherwise end at the
    // NUL.
    for (const std::string& path :
         std::vector<std::string>{ "../x", "/etc/passwd", "a/../../b", "", "Content//a.wav", std::string("a\0b", 3) })
    {
        SCOPED_TRACE(testing::PrintToString(path));
        auto& job = payload(5);
        const auto before = listing(root.path());
        // Each list is tried on its own, the deleted one included, although its paths are only
        // written to a text file. The same job is staged three times, which works only because a
        // refusal leaves no delta folder to block the next attempt.
        for (const auto& diff : { diffOf({ path }), diffOf({}, { path }), diffOf({}, {}, { path }) })
        {
            EXPECT_CALL(client, adminStageManifest(_, _, _, _)).WillOnce(Return(stagedReply(diff)));
            EXPECT_FALSE(job.stage(recordUpload));
            EXPECT_EQ(listing(root.path()), before);
            EXPECT_THAT(lines.back(), HasSubstr("Refusing the store's path"));
        }
    }
    // Checked after 6 paths in 3 lists, that is 18 refused stagings.
    EXPECT_EQ(uploads, 0);
}

TEST_F(Staging, AFailedCopyStopsBeforeTheUpload)
{
    auto& job = payload(5);
    // The diff names missing.wav, which the library does not hold, so the second copy fails after
    // the first has succeeded.
    EXPECT_CALL(client, adminStageManifest(_, _, _, _))
        .WillOnce(Return(stagedReply(diffOf({ "Content/a.wav", "Content/missing.wav" }))));
    EXPECT_FALSE(job.stage(recordUpload));
    EXPECT_EQ(uploads, 0);
    const auto missing = (lib / "Content" / "missing.wav").string();
    EXPECT_TRUE(logged("Error copying " + missing));
    // Unlike after a stop, the delta folder remains, and its log shows which copy failed. Without
    // a script in it, the incomplete folder offers nothing to run.
    EXPECT_EQ(readFile(std::filesystem::path(delta()) / "delta.log"),
              "Copied " + (lib / "Content" / "a.wav").string() + "\nError copying " + missing + "\n");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(delta()) / "upload.command"));
}

TEST_F(Staging, ScriptsAreOnlyWrittenForTextsTheyCanQuote)
{
    // Between double quotes a shell still acts on a dollar, a back quote and a closing quote, a
    // batch file expands percent signs, and a line break ends the command. A blank is refused in
    // the location only; the next test accepts one in the folder name.
    const struct
    {
        const char* name;
        std::string location;
        std::string folderName;
    } cases[] = {
        { "location with a command", "bucket/$(reboot)", "Lib" }, { "location with a quote", "bucket\" x", "Lib" },
        { "location with a blank", "bucket/a b", "Lib" },         { "folder with a dollar", "bucket/ok", "Lib$HOME" },
        { "folder with a back quote", "bucket/ok", "Lib`id`" },   { "folder with a percent", "bucket/ok", "Lib%PATH%" },
        { "folder with a line break", "bucket/ok", "Lib\nx" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Must come before payload(), which reads lib when it builds the job.
        lib = root / c.folderName;
        writeFile(lib / "Content" / "a.wav", "x");
        auto& job = payload(1);
        EXPECT_CALL(client, adminStageManifest(_, _, _, _)).WillOnce(Return(stagedReply(nullptr, c.location)));
        EXPECT_FALSE(job.stage(recordUpload));
        EXPECT_FALSE(std::filesystem::exists(lib / "upload.command"));
        EXPECT_FALSE(std::filesystem::exists(lib / "upload.bat"));
        EXPECT_THAT(lines.back(), HasSubstr("No upload scripts written"));
    }
    EXPECT_EQ(uploads, 0);
}

TEST_F(Staging, TheShellScriptPassesFolderAndLocationAsSingleArguments)
{
    lib = root / "My Lib é";
    writeFile(lib / "Content" / "a.wav", "x");
    auto& job = payload(1);
    EXPECT_CALL(client, adminStageManifest(_, _, _, _)).WillOnce(Return(stagedReply(nullptr)));
    ASSERT_TRUE(job.stage({}));

    const auto script = (lib / "upload.command").string();
    // With -n the shell only parses the script, so a quoting mistake shows up before anything is
    // run.
    EXPECT_TRUE(platform::spawnAndWait({ "sh", "-n", script }).exited(0));

    // A recording stand-in for the storage client, first on PATH.
    const auto record = root / "aws-arguments";
    // Writes each argument followed by a bar and ends each call with a line break. A folder name
    // split at its blank would therefore show as two fields.
    writeFile(root / "bin" / "aws",
              "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\" >> \"$AWS_RECORD\"; done\necho >> \"$AWS_RECORD\"\n");
    // The script must be executable for the shell to find it through PATH.
    std::filesystem::permissions(root / "bin" / "aws", std::filesystem::perms::owner_all);
    // The rest of PATH is kept, since sh itself still has to be found.
    testsupport::ScopedEnvironment path("PATH", (root / "bin").string() + ":" + std::getenv("PATH"));
    testsupport::ScopedEnvironment recording("AWS_RECORD", record.string());
    platform::SpawnOptions quiet;
    quiet.output = platform::SpawnOptions::Stream::discard;
    EXPECT_TRUE(platform::spawnAndWait({ "sh", script }, quiet).exited(0));
    // Two lines for the two aws calls. The folder, blank and accent included, fills exactly one
    // field, and the quotes around the exclusions are gone.
    EXPECT_EQ(readFile(record), "configure|set|default.s3.multipart_threshold|1TB|\n"
                                "s3|sync|"
                                    + lib.string()
                                    + "|s3://bucket/staging/11/1.1|--profile|quarrow-stager|"
                                      "--exclude|upload.command|--exclude|upload.bat|\n");
}

TEST_F(Staging, AStopEndsTheStagingAsStoppedAndRemovesAHalfMadeDelta)
{
    struct Case
    {
        const char* stopAt; // the start of the log line on which the stop comes
        bool stagedFirst;
    };
    // The first stop comes before the store is asked, so no manifest call is expected. The second
    // comes while files are being copied, when the delta folder already exists.
    const Case cases[] = {
        { "Building manifest", false },
        { "Copying ", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stopAt);
        auto& job = payload(5);
        lines.clear();
        // Asks for the stop from inside the log callback, which places it at a known step without
        // timing. The callback is owned by the job it refers to, and holds its own copy of the
        // prefix.
        job.logCallback = [this, &job, stopAt = std::string(c.stopAt)](const juce::String& line) {
            if (line.startsWith(juce::String(stopAt)))
                job.requestStop();
            // Taken only after requestStop(), because std::mutex is not recursive and a line
            // logged from there would come back into this callback.
            const std::lock_guard lock(mutex);
            lines.push_back(line.toStdString());
        };
        if (c.stagedFirst)
            EXPECT_CALL(client, adminStageManifest(_, 11u, juce::String("1.1"), true))
                .WillOnce(Return(stagedReply(diffOf({ "Content/a.wav", "Content/b.wav" }))));
        EXPECT_FALSE(job.stage(recordUpload));
        EXPECT_EQ(lines.back(), "Staging stopped");
        // A stop must be told apart from a failure, so the failure message may not appear.
        EXPECT_FALSE(logged("Failed to prepare manifest"));
        EXPECT_FALSE(std::filesystem::exists(delta())) << "no half-made delta folder is left";
        EXPECT_FALSE(std::filesystem::exists(lib / "upload.command"));
        EXPECT_EQ(uploads, 0);
        // Checks this case's expectations while its trace is still active, and clears them before
        // the next job sets its own.
        testing::Mock::VerifyAndClearExpectations(&client);
    }
}
