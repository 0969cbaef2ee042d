// The S3 client's requests as a server sees them: their signatures, addresses and bodies, checked against a
// scripted loopback server that stands for S3 under the bucket's real host name.
#include "app/admin/AmazonS3Core.h"
#include "app/admin/tests/support/S3rver.h"
#include "app/admin/tests/support/SigV4.h"
#include "qwcore/http/tests/support/LoopbackServer.h"
#include "testsupport/ScopedEnvironment.h"

#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace
{
using namespace testsupport;
using ::testing::HasSubstr;

// The refused-upload test spells this value out again inside its scripted reply, so a change here
// must be made there too, or the masking has nothing to find.
constexpr const char* accessKey = "AKIDTESTKEY";
constexpr const char* secretKey = "test/secret+key";

// Holds the signing helper itself, without the client, to known signatures; if this fails, the
// signature checks on uploads below prove little.
TEST(SigV4Check, ReproducesAwsPublishedExamples)
{
    struct Example
    {
        sigv4::Request request;
        // Lower-case names in sorted order. The PUT example sends x-amz-content-sha256 last but
        // lists it third, so headers must be picked by name, not by position.
        std::string signedHeaders;
        std::string payloadHash;
        std::string expected;
    };
    const std::string emptyHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    const std::string putHash = "44ce7dd67c959e0d3524ffac1771dfbba87d2b6b4b4e99e42034a8b803f8b072";
    // Paths are written as they go on the wire: encoding them again would turn %24 into %2524 and
    // change the signature.
    const Example examples[] = {
        { { "GET",
            "/test.txt",
            "",
            { { "Host", "examplebucket.s3.amazonaws.com" },
              { "Range", "bytes=0-9" },
              { "x-amz-content-sha256", emptyHash },
              { "x-amz-date", "20130524T000000Z" } } },
          "host;range;x-amz-content-sha256;x-amz-date",
          emptyHash,
          "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41" },
        { { "PUT",
            "/test%24file.text",
            "",
            { { "Date", "Fri, 24 May 2013 00:00:00 GMT" },
              { "Host", "examplebucket.s3.amazonaws.com" },
              { "x-amz-date", "20130524T000000Z" },
              { "x-amz-storage-class", "REDUCED_REDUNDANCY" },
              { "x-amz-content-sha256", putHash } } },
          "date;host;x-amz-content-sha256;x-amz-date;x-amz-storage-class",
          putHash,
          "98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd" },
    };
    for (const auto& example : examples)
        EXPECT_EQ(sigv4::signature(example.request, example.signedHeaders, example.payloadHash, "20130524T000000Z",
                                   "us-east-1", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"),
                  example.expected)
            << example.request.method << " " << example.request.path;
}

// The path that is sent and the path that is signed must be encoded alike, or S3 computes another
// signature and refuses the request.
TEST(S3Client, KeysArePercentEncodedOncePerSegment)
{
    // Letters, digits and - . _ ~ pass through and slashes stay as separators; the other bytes
    // become upper-case hex, so é in UTF-8 gives %C3%A9. A key is raw text: its literal %41
    // becomes %2541 and is not taken for an A. Empty segments belong to the key and are kept.
    const std::pair<std::string, std::string> cases[] = {
        { "plain/Key-1.0_x~y.wav", "plain/Key-1.0_x~y.wav" },
        { "a b/c+d=e", "a%20b/c%2Bd%3De" },
        { "\xc3\xa9t\xc3\xa9/%41", "%C3%A9t%C3%A9/%2541" },
        { "/leading//double", "/leading//double" },
    };
    for (const auto& [key, encoded] : cases)
        EXPECT_EQ(S3Client::encodeKey(key), encoded) << key;
}

TEST(S3Client, ErrorMessageComesFromTheErrorDocument)
{
    EXPECT_EQ(S3Client::errorMessage("<?xml version=\"1.0\"?><Error><Code>AccessDenied</Code>"
                                     "<Message>Access &amp; &lt;denied&gt;</Message></Error>"),
              "Access & <denied>");
    EXPECT_EQ(S3Client::errorMessage("<html>Bad gateway</html>"), "");
}

// A TLS server under the bucket's host name, its certificate's CA trusted through VA_CA_FILE.
class ScriptedS3 : public ::testing::Test
{
protected:
    void start(const nlohmann::json& replies)
    {
        server = std::make_unique<LoopbackServer>(replies, certificate.certificate(), certificate.key());
        // The port is known only once the server exists. Just the connection is redirected:
        // requests keep the bucket's host name, so the certificate check and the Host header work
        // as they would against S3.
        environment.set("VA_CA_FILE", certificate.caFile().string())
            .set("VA_S3_CONNECT_TO", "127.0.0.1:" + std::to_string(server->port()));
    }
    std::string file(const std::string& relative, const std::string& content)
    {
        const auto path = folder / relative;
        std::filesystem::create_directories(path.parent_path());
        writeFile(path, content);
        return path.string();
    }
    // A reply is chosen by method and serves repeatedly unless a test adds "times": one HEAD and
    // one PUT reply answer both files of the encoding test.
    static nlohmann::json reply(const std::string& method, int status, const std::string& body = "")
    {
        return {
            { "method", method }, { "status", status }, { "reason", status == 200 ? "OK" : "Error" }, { "body", body }
        };
    }

    HostCertificate certificate;
    TempFolder folder;
    ScopedEnvironment environment;
    // Null until start() runs. Declared last, it is destroyed first, while the certificate, folder
    // and environment still exist.
    std::unique_ptr<LoopbackServer> server;
};

TEST_F(ScriptedS3, RequestsCarryValidSignaturesForKeysThatNeedEncoding)
{
    start({ reply("HEAD", 404), reply("PUT", 200) });
    const std::vector<juce::String> files{ juce::String::fromUTF8(file("lib/a b/c+d=e.wav", "first").c_str()),
                                           juce::String::fromUTF8(
                                               file("lib/\xc3\xa9t\xc3\xa9.txt", "second").c_str()) };
    AmazonS3Core core(accessKey, secretKey, s3Bucket, s3Region);
    // A key is the prefix plus the path below the folder: lib/a b/c+d=e.wav becomes staging/7/a
    // b/c+d=e.wav, with lib itself left out.
    const auto result = core.uploadFiles((folder / "lib").string(), files, "staging/7", {});
    ASSERT_FALSE(result) << result->message;

    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 4u); // HEAD and PUT per file
    const std::string targets[] = { "/staging/7/a%20b/c%2Bd%3De.wav", "/staging/7/%C3%A9t%C3%A9.txt" };
    // Even requests are HEADs and odd ones PUTs, two per file: i = 3 is the PUT of targets[1].
    for (std::size_t i = 0; i < requests.size(); ++i)
    {
        const auto& raw = requests[i];
        SCOPED_TRACE(raw.substr(0, raw.find("\r\n\r\n")));
        EXPECT_EQ(sigv4::check(raw, secretKey, s3Region), "");
        // The same check must fail under another secret; otherwise the empty answer above would
        // say nothing.
        EXPECT_NE(sigv4::check(raw, "another secret", s3Region), "");
        EXPECT_THAT(raw, HasSubstr(std::string(i % 2 == 0 ? "HEAD " : "PUT ") + targets[i / 2] + " HTTP/1.1\r\n"));
        EXPECT_THAT(raw, HasSubstr("\r\nHost: " + s3Host() + "\r\n"));
        // This marker takes the place of a body hash, so the signature does not cover the file's
        // content.
        EXPECT_THAT(raw, HasSubstr("\r\nx-amz-content-sha256: UNSIGNED-PAYLOAD\r\n"));
        EXPECT_THAT(raw, HasSubstr("SignedHeaders=host;x-amz-content-sha256;x-amz-date,"));
        EXPECT_THAT(raw, HasSubstr("Credential=" + std::string(accessKey) + "/"));
    }
    EXPECT_EQ(requests[1].substr(requests[1].find("\r\n\r\n") + 4), "first");
    EXPECT_EQ(requests[3].substr(requests[3].find("\r\n\r\n") + 4), "second");
}

TEST_F(ScriptedS3, AFailedAttemptFollowedBySuccessGoesOnToTheNextFile)
{
    auto failing = reply(
        "PUT", 500, "<Error><Code>InternalError</Code><Message>We encountered an internal error.</Message></Error>");
    // The first PUT uses this reply up and later ones fall through to the 200, so it must stand
    // before that reply in the list.
    failing["times"] = 1;
    start({ reply("HEAD", 404), failing, reply("PUT", 200) });
    const std::vector<juce::String> files{ file("lib/one", "1"), file("lib/two", "22") };
    std::vector<std::string> reports;
    AmazonS3Core core(accessKey, secretKey, s3Bucket, s3Region);
    const auto result = core.uploadFiles((folder / "lib/").string(), files, "p/",
                                         [&](auto done, auto total, auto&, auto& key, auto& message) {
                                             reports.push_back(std::to_string(done) + "/" + std::to_string(total) + " "
                                                               + key.toStdString() + " " + message.toStdString());
                                         });
    EXPECT_FALSE(result);
    // Progress counts bytes: 1 for "1" and 2 for "22", so 3 in all. The failed attempt already
    // reports 1/3 and its repeat adds nothing; an empty message marks success.
    EXPECT_THAT(reports,
                ::testing::ElementsAre("1/3 p/one Upload failed, retry attempt 1", "1/3 p/one ", "3/3 p/two "));
}

TEST_F(ScriptedS3, ARefusedRequestFailsWithTheServersTextAfterThreeAttempts)
{
    // The server names the access key in its text; the result must not repeat it.
    start({ reply("HEAD", 403),
            reply("PUT", 403,
                  "<Error><Code>SignatureDoesNotMatch</Code><Message>The request signature we calculated "
                  "does not match the signature you provided for AKIDTESTKEY.</Message></Error>") });
    std::vector<std::string> messages;
    AmazonS3Core core(accessKey, secretKey, s3Bucket, s3Region);
    const auto result =
        core.uploadFiles(folder.path().string(), { file("x.bin", "data") }, "",
                         [&](auto, auto, auto&, auto&, auto& message) { messages.push_back(message.toStdString()); });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->code, AmazonS3Core::requestFailed);
    EXPECT_EQ(result->message,
              "The request signature we calculated does not match the signature you provided for ***.");
    EXPECT_THAT(messages, ::testing::ElementsAre("Upload failed, retry attempt 1", "Upload failed, retry attempt 2",
                                                 "Upload failed, retry attempt 3"));
    // Three attempts of one HEAD and one PUT each: a 403 on the HEAD does not keep the PUT from
    // being sent.
    EXPECT_EQ(server->requests().size(), 6u);
}

TEST_F(ScriptedS3, ACertificateFromAnUntrustedAuthorityIsRefused)
{
    start({ reply("HEAD", 404), reply("PUT", 200) });
    const HostCertificate stranger;
    // Replaces the authority that start() set, so the server's certificate no longer leads to a
    // trusted one; this has to happen before the client is built.
    environment.set("VA_CA_FILE", stranger.caFile().string());
    AmazonS3Core core(accessKey, secretKey, s3Bucket, s3Region);
    const auto result = core.uploadFile(file("x.bin", "data"), "x.bin");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->code, AmazonS3Core::requestFailed);
    EXPECT_EQ(result->message, curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION));
    // The TLS handshake fails before HTTP begins, so neither a signed header nor file data has
    // reached the server.
    EXPECT_TRUE(server->requests().empty());
}
} // namespace
