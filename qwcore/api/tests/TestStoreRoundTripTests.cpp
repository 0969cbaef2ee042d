/*
 * Drives the real client against a running test store and checks both sides: the typed replies
 * that come back and the requests the store recorded. File contents are then fetched over libcurl
 * from the addresses in those replies and compared by MD5 with the checksums the store announced.
 * Order matters within a test, because the login made last decides what the following calls may
 * do, and some calls change what the store later answers.
 */
#include "qwcore/api/tests/support/StoreClient.h"
#include "qwcore/core/Md5Checksum.h"
#include "qwcore/http/CURLConnector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qwcore;
using namespace qwcore::Api;
using testing::HasSubstr;

namespace
{
// The demo data set of the test store (testsupport::StoreClient).
class TestStoreRoundTrip : public testing::Test, protected testsupport::StoreClient
{
protected:
    // A copy of the newest recorded request. At least one must have been made, since back() on an
    // empty list is undefined, and it has to be read before the next client call adds another.
    nlohmann::json lastRequest() const { return store.apiRequests().back(); }

    // GET through the libcurl connector, with the given cookie header.
    std::pair<std::int64_t, std::string> fetch(const std::string& url, const std::string& cookie = {})
    {
        // With no cookie given the header is left out altogether, which lets a test show that an
        // address is refused without it.
        Http::HeaderMap headers;
        if (!cookie.empty())
            headers["Cookie"] = cookie;
        Http::CURLConnector<TestStoreRoundTrip> connector(this, url, {}, headers);
        connector.get();
        return { connector.getResponseCode(), connector.getResponseText() };
    }
};

// The digest as hex text, the form in which the store gives its checksums, so the two can be
// compared as strings.
std::string md5(const std::string& bytes)
{
    Md5Checksum digest;
    digest.update(bytes.data(), bytes.size());
    return digest.getHex();
}
} // namespace

TEST_F(TestStoreRoundTrip, HelloAndLogins)
{
    EXPECT_TRUE(client.hello().isSuccess());
    EXPECT_EQ(lastRequest()["method"], "hello");

    const auto refused = client.login("demo@example.com", "wrong");
    EXPECT_FALSE(refused.isSuccess());
    EXPECT_THAT(refused.getErrorMessage(), HasSubstr("Invalid"));

    const auto accepted = client.login("demo@example.com", "demo-password");
    ASSERT_TRUE(accepted.isSuccess()) << accepted.getErrorMessage();
    EXPECT_EQ(accepted.getPersonId(), 501u);
    EXPECT_FALSE(accepted.getLoginToken().empty());

    // Needs the token from the accepted login above. The request still carries a password member,
    // but an empty one.
    const auto byToken = client.loginFromToken(juce::String(accepted.getLoginToken()));
    EXPECT_TRUE(byToken.isSuccess());
    EXPECT_EQ(lastRequest()["data"]["password"], "");
    EXPECT_FALSE(client.getPrivileges().isAdmin());

    // Logging in again replaces the demo user on the same client, so the same privileges call now
    // answers differently.
    client.login("admin@example.com", "admin-password");
    EXPECT_TRUE(client.getPrivileges().isAdmin());
    EXPECT_TRUE(refusing->requests.empty());
}

TEST_F(TestStoreRoundTrip, LibrariesPayloadAndContentDelivery)
{
    ASSERT_TRUE(client.login("demo@example.com", "demo-password").isSuccess());
    const auto list = client.getLibraries();
    ASSERT_TRUE(list.isSuccess());
    ASSERT_EQ(list.getLibraries().size(), 6u);
    EXPECT_EQ(list.getLibraries()[0].title_without_version_number, "Glass Piano");
    // The list leaves out the files; they come with a request for a single library, as the next
    // call shows.
    EXPECT_TRUE(list.getLibraries()[0].files.empty());

    const auto library = client.getLibrary(101);
    ASSERT_TRUE(library.isSuccess()) << library.getErrorMessage();
    EXPECT_EQ(library.getLibrary().files.size(), 3u);
    EXPECT_FALSE(client.getLibrary(103).isSuccess()); // not owned

    const auto payload = client.requestLibraryPayload(101);
    ASSERT_TRUE(payload.isSuccess()) << payload.getErrorMessage();
    const auto& file = payload.getLibrary().files.at(0);
    // Guards the access to the second part just below.
    ASSERT_GE(file.parts.size(), 2u);
    const auto& part = file.parts.at(1);
    const auto& jar = payload.getCloudFrontCookies().at("localhost");
    std::string cookie;
    // Joins the host's cookies into one header value, such as "a=1; b=2". The separator goes
    // before each pair but the first, so none is left at the end.
    for (const auto& [name, value] : jar)
        cookie += (cookie.empty() ? "" : "; ") + name + "=" + value;

    // The address the part download builds from the host and the key.
    const auto address = "https://" + file.cloudfront_hostname + "/" + part.amazon_key;
    // The same address is refused without the cookies and served with them, so it is the cookies
    // that open it.
    EXPECT_EQ(fetch(address).first, 403);
    const auto [status, bytes] = fetch(address, cookie);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(bytes.size(), part.bytes);
    EXPECT_EQ(md5(bytes), part.checksum);

    // This address has to work without a cookie and deliver the same part, hence the same checksum
    // as above. The fetch is not recorded as an API request, so lastRequest() still finds the call
    // that asked for the address.
    const auto partUrl = client.getLibraryFilePartUrl(101, part.part_id, 20);
    ASSERT_TRUE(partUrl.isSuccess()) << partUrl.getErrorMessage();
    const auto [signedStatus, signedBytes] = fetch(partUrl.getUrl());
    EXPECT_EQ(signedStatus, 200);
    EXPECT_EQ(md5(signedBytes), part.checksum);
    EXPECT_EQ(lastRequest()["data"]["content_source"], 20);
}

TEST_F(TestStoreRoundTrip, SettingsResetsKilnAndReports)
{
    ASSERT_TRUE(client.login("admin@example.com", "admin-password").isSuccess());
    const auto settings = client.getOrvaneSettings(101);
    ASSERT_EQ(settings.getSettings().size(), 1u);
    EXPECT_EQ(settings.getSettings()[0].key, "glass-piano");

    // The order counts: the first reset succeeds, and the one after it is refused with the store's
    // message.
    EXPECT_TRUE(client.resetLibrary(101, true).isSuccess());
    const auto noneLeft = client.resetLibrary(101, false);
    EXPECT_FALSE(noneLeft.isSuccess());
    EXPECT_EQ(noneLeft.getErrorMessage(), "No resets left");

    // Back to the demo user, who does not own library 103 until the request on the next line.
    client.login("demo@example.com", "demo-password");
    EXPECT_EQ(client.requestKilnLibrary(1003).getDownloadMapId(), 103u);
    EXPECT_TRUE(client.getLibrary(103).isSuccess()); // owned now

    // The replies of these reports are ignored; whether they arrived is read from the store's
    // record below.
    client.startLibraryDownload(101, DownloadType::full);
    client.updateLibraryDownloadPercentage(101, 37);
    client.pauseLibraryDownload(101);
    client.resumeLibraryDownload(101);
    client.startLibraryInstall(101);
    client.finishLibraryInstall(101, "/music/Glass Piano");

    std::vector<std::string> methods;
    nlohmann::json percentage, finish;
    for (const auto& entry : store.apiRequests())
    {
        methods.push_back(entry["method"]);
        if (entry["method"] == "updateLibraryDownloadPercentage")
            percentage = entry["data"];
        if (entry["method"] == "finishLibraryInstall")
            finish = entry["data"];
    }
    // The record also holds the logins and other calls made before, so extra entries are allowed.
    // The order of the reports is not checked.
    EXPECT_THAT(methods, testing::IsSupersetOf({ "startLibraryDownload", "updateLibraryDownloadPercentage",
                                                 "pauseLibraryDownload", "resumeLibraryDownload", "startLibraryInstall",
                                                 "finishLibraryInstall" }));
    // Had the report never arrived, percentage would still be null, and looking up a key in it
    // gives another null: the comparison fails without an exception.
    EXPECT_EQ(percentage["percentage"], 37);
    EXPECT_EQ(finish["install_location"], "/music/Glass Piano");
}

TEST_F(TestStoreRoundTrip, AdminOperations)
{
    client.login("demo@example.com", "demo-password");
    // A user without admin rights gets an exception and not a failed reply, because the reply
    // model raises on a refusal.
    EXPECT_THROW(client.adminGetLibrary(11), std::logic_error);

    ASSERT_TRUE(client.login("admin@example.com", "admin-password").isSuccess());
    const auto details = client.adminGetLibrary(11);
    EXPECT_EQ(details.getTitle(), "Glass Piano");
    EXPECT_EQ(details.getNextInternalVersionNumber(), 2);

    const auto payload = client.requestLibraryPayload(101);
    const auto& part = payload.getLibrary().files.at(0).parts.at(0);
    const auto adminUrl = client.adminGetLibraryFilePartUrl(part.part_id);
    EXPECT_EQ(adminUrl.getChecksum(), part.checksum);
    EXPECT_EQ(adminUrl.getSize(), part.bytes);
    EXPECT_EQ(md5(fetch(adminUrl.getUrl()).second), part.checksum);

    // One name the store already has, with different details, and one it does not know. They come
    // back as one edited and one added file, and the two stored files the manifest no longer names
    // count as deleted.
    const auto staged = client.adminStageManifest(
        { { "Glass Piano.zip", 1, 2, "changed", true }, { "New.zip", 3, 4, "n", true } }, 11, "1.1.0", false);
    ASSERT_TRUE(staged.isSuccess()) << staged.getErrorMessage();
    ASSERT_TRUE(staged.hasDiff());
    ASSERT_EQ(staged.getAdded().size(), 1u);
    EXPECT_EQ(staged.getAdded()[0].path, "New.zip");
    ASSERT_EQ(staged.getEdited().size(), 1u);
    EXPECT_EQ(staged.getDeleted().size(), 2u);
    EXPECT_THAT(staged.getS3Location(), HasSubstr("1.1.0"));
}
