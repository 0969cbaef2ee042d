// Uploads against s3rver on loopback, reached under the bucket's real host name over TLS.
#include "app/admin/AmazonS3Core.h"
#include "app/admin/tests/support/S3rver.h"
#include "qwcore/core/Md5Checksum.h"
#include "testsupport/ScopedEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace
{
using namespace testsupport;
using ::testing::ElementsAre;

// One call of the progress callback, with its strings converted to std::string so that whole
// reports can be compared by value.
struct Report
{
    // Counts over the whole run, not within one file: two files of 10 bytes report 10 of 20, then
    // 20 of 20.
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::string file;
    std::string key;
    std::string message;
    bool operator==(const Report&) const = default;
};

// googletest finds this by argument-dependent lookup, so it has to stay in Report's namespace; a
// failed comparison then prints the fields in readable form.
void PrintTo(const Report& r, std::ostream* out)
{
    *out << r.done << "/" << r.total << " " << r.file << " -> " << r.key << " [" << r.message << "]";
}

// Gives the hex digest without the quotes that surround an ETag in an HTTP header, the form in
// which storedETag() is compared.
std::string md5(const std::string& text)
{
    qwcore::Md5Checksum sum;
    sum.update(text.data(), text.size());
    return sum.getHex();
}

// The certificate and the server are shared by the whole suite, while googletest makes a new
// fixture, and so a new folder, environment and report list, for each test.
class S3rverUpload : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Without the program both pointers stay null, which SetUp() takes as the sign to skip.
        if (!s3rverProgram())
            return;
        certificate = new HostCertificate();
        server = new S3rver(*certificate);
    }
    static void TearDownTestSuite()
    {
        // The server was built from the certificate, so it goes first. Both may be null here,
        // which delete accepts.
        delete server;
        delete certificate;
        server = nullptr;
        certificate = nullptr;
    }
    void SetUp() override
    {
        if (server == nullptr)
            GTEST_SKIP() << s3rverMissing;
        // Both variables are in place before upload() builds its core: the first makes the test CA
        // trusted, the second leads the connection to the loopback server.
        environment.set("VA_CA_FILE", certificate->caFile().string()).set("VA_S3_CONNECT_TO", server->connectTo());
        // Each test writes below a prefix of its own in the shared bucket. The prefix has no trailing "/": the
        // file's path below the root begins with one (s3rver cannot address keys holding "//").
        prefix = std::string("t/") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }

    // Creates the file below the library root, parent folders included, and returns its full path,
    // which is what uploadFiles() takes. Decoding the path as UTF-8 keeps accented names intact.
    juce::String file(const std::string& relative, const std::string& content)
    {
        const auto path = folder / "lib" / relative;
        std::filesystem::create_directories(path.parent_path());
        writeFile(path, content);
        return juce::String::fromUTF8(path.c_str());
    }
    std::string root() const { return (folder / "lib").string(); }

    // Runs one upload with a core of its own. The result is empty on success, so a test writes
    // ASSERT_FALSE for a run that must work. The reports are cleared first and therefore describe
    // the latest run only.
    std::optional<AmazonS3Core::Result> upload(const std::vector<juce::String>& files, const juce::String& keyPrefix,
                                               const std::string& accessKey = "S3RVER")
    {
        reports.clear();
        AmazonS3Core core(accessKey, "S3RVER", s3Bucket, s3Region);
        return core.uploadFiles(
            root(), files, keyPrefix, [this](auto done, auto total, auto& path, auto& key, auto& message) {
                reports.push_back({ done, total, path.toStdString(), key.toStdString(), message.toStdString() });
            });
    }

    static HostCertificate* certificate;
    static S3rver* server;
    TempFolder folder;
    ScopedEnvironment environment;
    std::string prefix;
    std::vector<Report> reports;
};
HostCertificate* S3rverUpload::certificate = nullptr;
S3rver* S3rverUpload::server = nullptr;

// The second run sends the same files again. A skipped file still adds its size to the bytes done,
// so the progress reaches 20 of 20 in both runs; only the message differs.
TEST_F(S3rverUpload, UploadsOnceAndSkipsWhatIsAlreadyThere)
{
    const std::vector<juce::String> files{ file("one.bin", "0123456789"), file("sub/two.bin", "abcdefghij") };
    const auto first = prefix + "/one.bin", second = prefix + "/sub/two.bin";

    ASSERT_FALSE(upload(files, prefix));
    EXPECT_THAT(reports, ElementsAre(Report{ 10, 20, files[0].toStdString(), first, "" },
                                     Report{ 20, 20, files[1].toStdString(), second, "" }));
    EXPECT_EQ(server->objectContent(first, "0123456789"), "0123456789");
    EXPECT_EQ(server->storedETag(first), md5("0123456789"));
    EXPECT_EQ(server->storedETag(second), md5("abcdefghij"));

    const auto writtenAt = server->writtenAt(first);
    ASSERT_FALSE(upload(files, prefix));
    EXPECT_THAT(reports, ElementsAre(Report{ 10, 20, files[0].toStdString(), first,
                                             " - Skipping: File with the same hash (" + md5("0123456789")
                                                 + ") and size (10) already exists in bucket (" + first + ")" },
                                     Report{ 20, 20, files[1].toStdString(), second,
                                             " - Skipping: File with the same hash (" + md5("abcdefghij")
                                                 + ") and size (10) already exists in bucket (" + second + ")" }));
    // Equal content would not tell a skip from a second upload of the same bytes; the unchanged
    // write time does.
    EXPECT_EQ(server->writtenAt(first), writtenAt);
}

// Guards the size half of the skip rule: an equal hash alone must not be enough to leave a file
// out.
TEST_F(S3rverUpload, AnObjectWithTheSameHashButAnotherSizeIsSentAgain)
{
    const std::vector<juce::String> files{ file("a.bin", "0123456789") };
    const auto key = prefix + "/a.bin";
    ASSERT_FALSE(upload(files, prefix));
    // Once s3rver has finished storing, the stored object grows while it keeps reporting the ETag of the
    // original bytes.
    ASSERT_EQ(server->storedETag(key), md5("0123456789"));
    // The stored object grows from 10 to 19 bytes while the local file stays at 10.
    writeFile(server->objectFile(key), "0123456789 and more");
    auto eTagFile = server->objectFile(key);
    // The += extends the file name itself, so this writes the object's own name followed by
    // ".md5". The path is changed in place, which is why it was copied first.
    writeFile(eTagFile += ".md5", md5("0123456789"));

    ASSERT_FALSE(upload(files, prefix));
    ASSERT_EQ(reports.size(), 1u);
    // A skip would have left its text here; an empty message means the file was sent.
    EXPECT_EQ(reports[0].message, "");
    EXPECT_EQ(server->objectContent(key, "0123456789"), "0123456789");
}

TEST_F(S3rverUpload, KeysThatNeedEncodingAndBackslashPrefixesArriveAsGiven)
{
    // The root's text also appears further down one file's path: only the leading root is removed.
    const auto nested = root().substr(1) + "/inner.txt";
    // With a root of /tmp/q/lib the last file is /tmp/q/lib/tmp/q/lib/inner.txt, and its key must
    // keep the second tmp/q/lib. The contents 1 to 5 differ so that swapped keys would be noticed.
    const std::vector<juce::String> files{ file("a b.txt", "1"), file("c+d.txt", "2"), file("e=f.txt", "3"),
                                           file("\xc3\xa9t\xc3\xa9.txt", "4"), file(nested, "5") };
    // The backslashes become slashes in the key: the prefix ending in \a\b puts the first file at
    // /a/b/a b.txt below the test's prefix.
    ASSERT_FALSE(upload(files, juce::String(prefix) + "\\a\\b"));
    const std::vector<std::string> keys{ prefix + "/a/b/a b.txt", prefix + "/a/b/c+d.txt", prefix + "/a/b/e=f.txt",
                                         prefix + "/a/b/\xc3\xa9t\xc3\xa9.txt", prefix + "/a/b/" + nested };
    ASSERT_EQ(reports.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
    {
        EXPECT_EQ(reports[i].key, keys[i]);
        EXPECT_EQ(server->objectContent(keys[i], std::to_string(i + 1)), std::to_string(i + 1)) << keys[i];
    }
}

// The missing file stands between two good ones, which shows both sides of the stop: what was sent
// before it stays in the bucket, and what follows is never tried.
TEST_F(S3rverUpload, AMissingFileStopsTheRunAfterThreeAttempts)
{
    const std::vector<juce::String> files{ file("first", "1"), juce::String(root() + "/missing"), file("last", "3") };
    const auto result = upload(files, prefix);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->code, AmazonS3Core::fileDoesNotExist);
    EXPECT_EQ(result->message, "File does not exist");
    std::vector<std::string> messages;
    for (const auto& report : reports)
        messages.push_back(report.message);
    // The first entry is the successful file; the other three belong to the missing one, one
    // report per attempt.
    EXPECT_THAT(messages, ElementsAre("", "Upload failed, retry attempt 1", "Upload failed, retry attempt 2",
                                      "Upload failed, retry attempt 3"));
    EXPECT_TRUE(server->hasObject(prefix + "/first"));
    EXPECT_FALSE(server->hasObject(prefix + "/last"));
}

TEST_F(S3rverUpload, RunsThatCannotStartSendNothing)
{
    auto result = upload({}, prefix);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->code, AmazonS3Core::noFiles);
    EXPECT_EQ(result->message, "No files provided");
    EXPECT_TRUE(reports.empty());

    // A file outside the library folder would get a key that another file may own: the run is refused
    // before the first file is sent.
    const auto outside = folder / "lib-other.bin";
    // The name is chosen to begin with the root's own text: a plain prefix comparison would take
    // "lib-other.bin" for something inside "lib". The second spelling does begin with the root and
    // a slash, but leaves it through "..".
    writeFile(outside, "x");
    result =
        upload({ file("inside.bin", "i"), juce::String(outside.string()), juce::String(root() + "/../lib-other.bin") },
               prefix);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->code, AmazonS3Core::requestFailed);
    EXPECT_THAT(result->message.toStdString(), ::testing::HasSubstr("is not inside the library folder"));
    // inside.bin is valid and comes first in the list, so its absence shows that the paths are
    // checked before anything is sent.
    EXPECT_FALSE(server->hasObject(prefix + "/inside.bin"));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].message, result->message.toStdString());
}

// The text expected here is the message from the server's error document, not a description by
// libcurl. A refused key is retried like other failures, hence three reports for one file.
TEST_F(S3rverUpload, AnUnknownAccessKeyFailsWithTheStoresTextAfterThreeAttempts)
{
    const auto result = upload({ file("k.bin", "k") }, prefix, "NOT-A-KEY");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->code, AmazonS3Core::requestFailed);
    EXPECT_EQ(result->message, "The AWS Access Key Id you provided does not exist in our records.");
    EXPECT_EQ(reports.size(), 3u);
    EXPECT_FALSE(server->hasObject(prefix + "/k.bin"));
}

// No explicit initialisation follows the shutdown: the upload itself has to bring the API up
// again, as the last two checks confirm.
TEST_F(S3rverUpload, ShuttingTheApiDownLeavesLaterUploadsWorking)
{
    AmazonS3Core::initialiseApiOnce();
    AmazonS3Core::shutdownApi();
    EXPECT_FALSE(AmazonS3Core::isApiInitialised());
    ASSERT_FALSE(upload({ file("after.bin", "a") }, prefix));
    EXPECT_TRUE(AmazonS3Core::isApiInitialised());
    EXPECT_TRUE(server->hasObject(prefix + "/after.bin"));
}
} // namespace
