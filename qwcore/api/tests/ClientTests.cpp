#include "qwcore/api/Client.h"
#include "qwcore/api/RequestRunner.h"
#include "qwcore/api/StoreEndpoint.h"
#include "qwcore/api/tests/support/StandInConnection.h"
#include "testsupport/LogCapture.h"
#include "qwcore/core/tests/support/FixedSecurity.h"
#include "testsupport/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qwcore;
using namespace qwcore::Api;
using nlohmann::json;
using testsupport::StandInConnection;

namespace
{
// Turns %XX into its byte and copies the rest, leaving + as it is. A % needs two characters after
// it: in "%7b" the size is 3 and 0 + 2 < 3 holds, so the result is {, while a cut-off "%7" is
// copied unchanged.
std::string urlDecode(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '%' && i + 2 < text.size())
        {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            // Passes the two hex digits; the loop's own step passes the %.
            i += 2;
        }
        else
            out += text[i];
    return out;
}

// A client on a store endpoint whose only transport is the stand-in connection.
class ClientOnStandIn : public testing::Test
{
protected:
    // Members are built in the order of their declaration: the folder before the security object
    // that uses it, then the app data, the shared state and the factory, and the client last
    // because it is given several of them. Moving a member can hand the client something not yet
    // built.
    ClientOnStandIn()
        : security(juce::File(folder.path().string())),
          appData("2.0.1", security),
          factory([this] { return std::make_unique<StandInConnection>(shared); }),
          client(appData, factory, ownClientEndpoint("store.test", "443", true))
    {}

    // Gives the endpoints that tests switch to the same proxy setting as the first one.
    static Http::Endpoint ownClientEndpoint(const std::string& host, const std::string& port, bool tls)
    {
        Http::Endpoint endpoint(host, port, tls);
        endpoint.proxy.downloader = 3;
        return endpoint;
    }

    void answer(std::vector<StandInConnection::Answer> answers)
    {
        // Takes the lock that guards the shared state, and drops replies left over from an earlier
        // call.
        std::lock_guard guard(shared->mutex);
        shared->answers.assign(answers.begin(), answers.end());
    }

    std::vector<Http::Request> requests()
    {
        // Returns a copy made under the lock, so a test can go through it without holding the
        // lock.
        std::lock_guard guard(shared->mutex);
        return shared->requests;
    }

    // The data object of the n-th request sent, as the store reads it.
    json sentData(std::size_t n)
    {
        // at() throws when fewer requests were sent, which fails the test instead of reading past
        // the end.
        const auto body = requests().at(n).getBody();
        const auto at = body.find("&data=");
        // "&data=" is 6 characters long, so the JSON starts at at + 6. It is read to the end of
        // the body, so data must be the last field.
        return json::parse(urlDecode(body.substr(at + 6)));
    }

    static StandInConnection::Answer ok(const std::string& text = R"({"status":true})")
    {
        return { StandInConnection::Answer::reply, text, 200 };
    }
    static StandInConnection::Answer stall() { return { StandInConnection::Answer::stall, {}, 0 }; }

    testsupport::TempFolder folder;
    testsupport::FixedSecurity security;
    AppData appData;
    std::shared_ptr<StandInConnection::Shared> shared = std::make_shared<StandInConnection::Shared>();
    Http::ConnectionFactory factory;
    Client client;
};
} // namespace

TEST_F(ClientOnStandIn, HelloOfAClientThatNeverLoggedInCarriesExactlyTheCommonFields)
{
    answer({ ok() });
    EXPECT_TRUE(client.hello().isSuccess());

    const auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    const auto& request = sent[0];
    EXPECT_EQ(request.getMethod(), Http::Request::Method::Post);
    EXPECT_EQ(request.getPath(), "/api/");
    // Decoded, the data begins with {"app_api_version":11, and the escapes use lower-case hex.
    EXPECT_THAT(request.getBody(), testing::StartsWith("request=hello&data=%7b%22app_api_version%22%3a11%2c"));

    // The JSON library keeps object keys sorted, so the names come out in alphabetical order, and
    // a field too many or too few fails the check.
    const auto data = sentData(0);
    std::vector<std::string> keys;
    for (const auto& [key, value] : data.items())
        keys.push_back(key);
    EXPECT_THAT(keys,
                testing::ElementsAre("app_api_version", "app_core_version", "app_ui_version", "email_address",
                                     "instance_guid", "login_token", "os", "password", "skip_updates", "version"));
    // The credentials are sent as empty strings before the first login, not left out. The 2.0.1 is
    // the version the fixture gave to the app data.
    EXPECT_EQ(data, (json{ { "app_api_version", 11 },
                           { "app_core_version", "3.4.17" },
                           { "app_ui_version", "2.0.1" },
                           { "email_address", "" },
                           { "instance_guid", appData.instanceGuid },
                           { "login_token", "" },
                           { "os", "mac" },
                           { "password", "" },
                           { "skip_updates", false },
                           { "version", 11 } }));
    // The comparison above would also accept 11.0, as the library compares numbers by value, so
    // the type is checked by itself.
    EXPECT_TRUE(data.at("version").is_number_unsigned());
}

TEST_F(ClientOnStandIn, OperationsAddTheirFieldsWithTheirTypes)
{
    struct Case
    {
        std::function<void()> call;
        std::string method;
        json fields;
    };
    // Some flags must go out as the numbers 0 and 1 and others as true and false, and the expected
    // values keep that difference. An empty file list goes out as null, not as an empty array.
    const std::vector<Case> cases{
        { [&] { client.startLibraryDownload(7, DownloadType::full); },
          "startLibraryDownload",
          { { "download_library_map_id", 7 }, { "is_full_download", 1 } } },
        { [&] { client.startLibraryDownload(7, DownloadType::repair); },
          "startLibraryDownload",
          { { "download_library_map_id", 7 }, { "is_full_download", 0 } } },
        { [&] { client.getLibraries(); }, "getLibraries", { { "include_files", 0 }, { "include_all_kiln", 1 } } },
        { [&] { client.resetLibrary(7, false); },
          "resetLibrary",
          { { "download_library_map_id", 7 }, { "include_files", 0 }, { "reset_entire_library", 0 } } },
        { [&] { client.resetLibrary(7, true); },
          "resetLibrary",
          { { "download_library_map_id", 7 }, { "include_files", 0 }, { "reset_entire_library", 1 } } },
        { [&] { client.adminStageManifest({}, 3, "1.2", true); },
          "adminStageManifest",
          { { "files", nullptr }, { "library_id", 3 }, { "version_number", "1.2" }, { "ignore_deleted", true } } },
        { [&] {
             // The two sizes are easy to swap: 10 is the compressed size and 20 the uncompressed
             // one.
             client.adminStageManifest({ { "a/b.zip", 10, 20, "c", true } }, 3, "1.2", false);
         },
          "adminStageManifest",
          { { "files",
              { { { "path", "a/b.zip" },
                  { "checksum", "c" },
                  { "size_compressed", 10 },
                  { "size_uncompressed", 20 },
                  { "is_compressed", true } } } },
            { "library_id", 3 },
            { "version_number", "1.2" },
            { "ignore_deleted", false } } },
        { [&] { client.requestLibraryPayload(7); }, libraryPayloadMethod, { { "download_library_map_id", 7 } } },
        { [&] { client.getLibraryFilePartUrl(7, 8, 20); },
          "getLibraryFilePartUrl",
          { { "download_library_map_id", 7 }, { "part_id", 8 }, { "content_source", 20 } } },
        { [&] { client.finishLibraryInstall(7, juce::String::fromUTF8("/x/\xc3\xbc")); },
          "finishLibraryInstall",
          { { "download_library_map_id", 7 }, { "install_location", "/x/\xc3\xbc" } } },
        { [&] { client.updateLibraryDownloadPercentage(7, 42); },
          "updateLibraryDownloadPercentage",
          { { "download_library_map_id", 7 }, { "percentage", 42 } } },
        { [&] { client.requestKilnLibrary(9); }, "requestKilnLibrary", { { "product_id", 9 } } },
        { [&] { client.getPrivileges(); }, "getPrivileges", json::object() },
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        answer({ ok() });
        cases[i].call();
        // Case i reads request i, which works only as long as each call sends exactly one request.
        auto data = sentData(i);
        EXPECT_THAT(requests()[i].getBody(), testing::StartsWith("request=" + cases[i].method + "&data="));
        // Nine common fields plus the case's own, so startLibraryDownload has 9 + 2 = 11. This
        // comes before the loop because data[key] adds a null entry for a missing key, and a
        // missing "files" would then pass as the expected null.
        EXPECT_EQ(data.size(), 9 + cases[i].fields.size()) << cases[i].method;
        for (const auto& [key, value] : cases[i].fields.items())
        {
            EXPECT_EQ(data[key], value) << cases[i].method << " " << key;
            // Numbers stay numbers (never booleans), whatever their signedness after parsing.
            EXPECT_STREQ(data[key].type_name(), value.type_name()) << cases[i].method << " " << key;
        }
    }
}

TEST_F(ClientOnStandIn, LoginsReplaceTheCredentialsOfEveryLaterRequest)
{
    answer({ ok(), ok(), ok(), ok() });
    client.login("a@b.c", "pw");
    client.pauseLibraryDownload(1);
    client.loginFromToken("tok");
    client.getLibraries();

    // Requests 0 and 1 are the password login and the call after it: the login itself already
    // carries the new credentials.
    for (const std::size_t n : { 0, 1 })
    {
        EXPECT_EQ(sentData(n)["email_address"], "a@b.c");
        EXPECT_EQ(sentData(n)["password"], "pw");
        EXPECT_EQ(sentData(n)["login_token"], "");
    }
    // Logging in by token must clear the address and password, or later requests would carry both
    // kinds of credentials.
    for (const std::size_t n : { 2, 3 })
    {
        EXPECT_EQ(sentData(n)["email_address"], "");
        EXPECT_EQ(sentData(n)["password"], "");
        EXPECT_EQ(sentData(n)["login_token"], "tok");
    }
}

TEST_F(ClientOnStandIn, AStallIsRetriedOnceAndOnlyTheSecondStallIsLogged)
{
    {
        testsupport::LogCapture log("%L %v");
        answer({ stall(), ok(R"({"status":true,"is_admin":true})") });
        const auto request = client.makeRequest("getPrivileges");
        const auto reply = client.send(request, 200);
        EXPECT_TRUE(reply.isSuccess());
        EXPECT_EQ(requests().size(), 2u);
        // The retry succeeded, so the first stall must leave no timeout in the log.
        EXPECT_FALSE(log.contains("E Request Timed out: getPrivileges"));
    }
    {
        testsupport::LogCapture log("%L %v");
        // The third reply would succeed, so one attempt too many would show up as a success.
        answer({ stall(), stall(), ok() });
        const auto reply = client.send(client.makeRequest("hello"), 200);
        EXPECT_TRUE(reply.getOutcome().isTimedOut());
        EXPECT_EQ(reply.getErrorMessage(), "Are you connected to the internet?");
        // Two requests from the block above and two from this one.
        EXPECT_EQ(requests().size(), 4u); // no third attempt
        EXPECT_THAT(log.lines(), testing::Contains("E Request Timed out: hello"));
    }
}

TEST_F(ClientOnStandIn, ThePasswordGoesOnlyOverTlsOrToThisMachine)
{
    testsupport::LogCapture log("%L %v");
    answer({ ok(), ok(), ok() });
    // Neither encrypted nor on this machine, so a login with a password must be refused here.
    client.setEndpoint(ownClientEndpoint("store.example", "80", false));
    const auto refused = client.login("a@b.c", "secret-pw");
    EXPECT_FALSE(refused.isSuccess());
    // The refusal has to come before anything is sent; an error after sending would be too late
    // for the password.
    EXPECT_TRUE(requests().empty());
    EXPECT_THAT(log.text(), testing::Not(testing::HasSubstr("secret-pw")));

    client.loginFromToken("tok"); // no password in it
    // Still without TLS, but the loopback address keeps the password on this machine.
    client.setEndpoint(ownClientEndpoint("127.0.0.1", "8080", false));
    client.login("a@b.c", "secret-pw");
    // The refused login sent nothing, so the token login is request 0 and this login is request 1.
    ASSERT_EQ(requests().size(), 2u);
    EXPECT_EQ(sentData(1)["password"], "secret-pw");
}

TEST_F(ClientOnStandIn, DataThatCannotBeSerialisedIsNeverSent)
{
    answer({ ok() });
    auto request = client.makeRequest("hello");
    // The bytes ff and fe never occur in UTF-8. The JSON library stores them without complaint and
    // throws only when the data is turned into text.
    request.data["email_address"] = std::string("\xff\xfe");
    // The error reaches the caller as an exception and not as a failed reply, so callers that put
    // their own text into data must expect it.
    EXPECT_THROW(client.send(request, 0), json::type_error);
    EXPECT_TRUE(requests().empty());
}
