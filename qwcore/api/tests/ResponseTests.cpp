/*
 * Checks how a store's reply text becomes a typed reply, first the shared envelope of status and
 * message, then the models built on it. Most cases write the reply as JSON, turn it into text and
 * hand it to Response, so parsing is exercised as well; a model is then constructed from that
 * Response and queried. A fault can end in one of three ways, and the tests pin which: a reply
 * marked unsuccessful, an exception whose text is compared, or a default value with a line in the
 * log. The helpers keep no state between tests.
 */
#include "qwcore/api/Responses.h"
#include "testsupport/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qwcore;
using namespace qwcore::Api;
using nlohmann::json;
using testing::HasSubstr;

namespace
{
// Dumps the body to text instead of passing the JSON on, so that Response has to parse it as it
// would a real reply. Constructing it may already throw, which the tests of mistyped members rely
// on.
Response completed(const json& body, Http::StatusCode status = 200)
{
    return Response(Http::Outcome::completed(status), body.dump());
}

// Runs f and gives back the text of the std::exception it raised. Anything thrown that is not a
// std::exception passes through and fails the test.
std::string thrownText(const std::function<void()>& f)
{
    try
    {
        f();
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    // A text that none of the expectations match, so a call that wrongly succeeds fails with a
    // readable message.
    return "(nothing thrown)";
}
} // namespace

// The outcome decides first: after a stop, a time-out or a failure the text is not believed, even
// if it says status true. For a completed transfer the envelope decides and the HTTP status does
// not, so a 500 with a readable refusal still yields the store's own message "x".
TEST(ResponseEnvelope, ReadsStatusAndMessageWhateverTheTransfer)
{
    struct Case
    {
        const char* name;
        Http::Outcome outcome;
        std::string text;
        bool success;
        std::string message;
    };
    // The largest double is about 1.8e308, so 1e400 makes the parser fail and the status true
    // beside it is lost. An object with a message but no status counts as a refusal with that
    // message, while one with neither is invalid. A plain status false is a valid refusal, hence
    // its empty message.
    const std::vector<Case> cases{
        { "refusal with 500", Http::Outcome::completed(500), R"({"status":false,"error_message":"x"})", false, "x" },
        { "refusal with 200", Http::Outcome::completed(200), R"({"status":false,"error_message":"x"})", false, "x" },
        { "accepted", Http::Outcome::completed(200), R"({"status":true})", true, "" },
        { "not JSON", Http::Outcome::completed(200), "<html>busy</html>", false, "The JSON response was invalid" },
        { "JSON with a comment", Http::Outcome::completed(200), "{\"status\":true} // no", false,
          "The JSON response was invalid" },
        { "stopped", Http::Outcome::stopped(), R"({"status":true})", false, "Are you connected to the internet?" },
        { "timed out", Http::Outcome::timeout(), R"({"status":true})", false, "Are you connected to the internet?" },
        { "failed", Http::Outcome::failure(0, "refused"), "", false, "Are you connected to the internet?" },
        { "a number beyond double", Http::Outcome::completed(200), R"({"status":true,"n":1e400})", false,
          "The JSON response was invalid" },
        // A reply that says neither whether it succeeded nor why not.
        { "null status", Http::Outcome::completed(200), R"({"status":null})", false, "The JSON response was invalid" },
        { "empty object", Http::Outcome::completed(200), "{}", false, "The JSON response was invalid" },
        { "array", Http::Outcome::completed(200), R"([{"status":true}])", false, "The JSON response was invalid" },
        { "array of true", Http::Outcome::completed(200), "[true]", false, "The JSON response was invalid" },
        { "bare true", Http::Outcome::completed(200), "true", false, "The JSON response was invalid" },
        { "no status but a message", Http::Outcome::completed(200), R"({"error_message":"busy"})", false, "busy" },
        { "refusal without a message", Http::Outcome::completed(200), R"({"status":false})", false, "" },
    };
    for (const auto& c : cases)
    {
        const Response response(c.outcome, c.text);
        EXPECT_EQ(response.isSuccess(), c.success) << c.name;
        EXPECT_EQ(response.getErrorMessage(), c.message) << c.name;
        // The envelope must keep the outcome it was given, so that a caller can still tell a stop
        // from a time-out although both carry the same message.
        EXPECT_EQ(response.getOutcome().getType(), c.outcome.getType()) << c.name;
    }
}

// A null status merely makes the reply invalid, but a value of another type raises the JSON
// library's type error. It comes from the Response constructor itself, before a model is involved.
TEST(ResponseEnvelope, MistypedStatusOrMessageRaisesTheTypeError)
{
    EXPECT_THAT(thrownText([] { completed({ { "status", "y" } }); }), HasSubstr("type must be boolean, but is string"));
    EXPECT_THAT(thrownText([] {
                    completed({ { "status", true }, { "error_message", 3 } });
                }),
                HasSubstr("type must be string, but is number"));
}

// An absent or null update means there is none to offer. Once an object is given, a member missing
// from it raises instead of leaving a half-filled update.
TEST(ReplyModels, HelloUpdateIsOptionalButCompleteWhenGiven)
{
    // Not const, because file_size is erased further down to make the incomplete update. The size
    // is a fraction on purpose: 12.9 has to be read as 12, cut off and not rounded.
    json update{ { "download_from_url", "https://x/u.zip" },
                 { "file_checksum", "abc" },
                 { "file_is_compressed", 1 },
                 { "file_name", "u.zip" },
                 { "file_name_in_archive", "App" },
                 { "file_size", 12.9 },
                 { "release_date_formatted", "1 May" },
                 { "release_notes", "n" },
                 { "version_number", "3.5.0" } };
    EXPECT_FALSE(HelloResponse(completed({ { "status", true }, { "required_update", nullptr } })).getRequiredUpdate());
    // Held by value, since the HelloResponse it comes from is a temporary that is gone at the end
    // of this statement.
    const auto offered =
        HelloResponse(completed({ { "status", true }, { "required_update", update } })).getRequiredUpdate();
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->fileSize, 12u);
    EXPECT_EQ(offered->versionNumber, "3.5.0");

    update.erase("file_size");
    EXPECT_THAT(thrownText([&] {
                    HelloResponse(completed({ { "status", true }, { "required_update", update } }));
                }),
                HasSubstr("key 'file_size' not found"));
}

// A number counts as compressed when it is not zero, so 2.5 gives true and 0 gives false; booleans
// are taken as they are.
TEST(ReplyModels, UpdateCompressionFlagIsANumberOrBoolean)
{
    const std::vector<std::pair<json, bool>> cases{
        { 1, true }, { true, true }, { 2.5, true }, { 0, false }, { false, false }
    };
    for (const auto& [value, expected] : cases)
    {
        // Calls the reader directly, without an envelope. The other members may be empty strings
        // but have to be present, as a missing one raises.
        const json update{ { "download_from_url", "" },      { "file_checksum", "" },
                           { "file_is_compressed", value },  { "file_name", "" },
                           { "file_name_in_archive", "" },   { "file_size", 1 },
                           { "release_date_formatted", "" }, { "release_notes", "" },
                           { "version_number", "" } };
        EXPECT_EQ(AppUpdate::fromJson(update).compressed, expected) << value.dump();
    }
}

// The token and the person id are filled in whatever the status says, so having a token does not
// prove that the login was accepted; callers must look at isSuccess().
TEST(ReplyModels, LoginIsReadEvenWhenRefused)
{
    const LoginResponse refused(completed({ { "status", false }, { "login_token", "t" }, { "person_id", 7 } }));
    EXPECT_FALSE(refused.isSuccess());
    EXPECT_EQ(refused.getLoginToken(), "t");
    EXPECT_EQ(refused.getPersonId(), 7u);
}

// This model cannot exist as a failed reply: its constructor raises, with the model's name put
// before the envelope's message. Without a message only the prefix remains, including its trailing
// space. In a successful reply a missing is_admin reads as false, so rights are never granted by
// omission.
TEST(ReplyModels, PrivilegesRefusalRaisesWithThePrefix)
{
    EXPECT_EQ(thrownText([] {
                  GetPrivResponse(completed({ { "status", false }, { "error_message", "no" } }));
              }),
              "GetPrivResponse: no");
    EXPECT_EQ(thrownText([] { GetPrivResponse(completed({ { "status", false } })); }), "GetPrivResponse: ");
    EXPECT_FALSE(GetPrivResponse(completed({ { "status", true } })).isAdmin());
    EXPECT_TRUE(GetPrivResponse(completed({ { "status", true }, { "is_admin", true } })).isAdmin());
    // The envelope's own message for a failed transfer takes the same route: a time-out with no
    // text still ends in an exception that names the model.
    EXPECT_THAT(thrownText([] { AdminGetLibraryResponse(Response(Http::Outcome::timeout(), "")); }),
                testing::StartsWith("AdminGetLibraryResponse: Are you connected"));
}

namespace
{
// A complete library for the reader, with just the map id and the folder left to the caller. Tests
// make a broken one by erasing a member from it, so a member the reader newly requires has to be
// added here too.
json libraryJson(std::uint64_t mapId, const std::string& folder)
{
    return { { "product_id", 1 },
             { "release_date", 0 },
             { "is_kiln", 0 },
             { "download_library_map_id", mapId },
             { "internal_version_number", 1 },
             { "order_id", 1 },
             { "order_item_id", 1 },
             { "library_id", 1 },
             { "library_version_id", 1 },
             { "is_installed", 0 },
             { "is_resettable", 1 },
             { "installation_folder", folder },
             { "sampler", 0 },
             { "orvane_settings_key", "" },
             { "display_group", "" },
             { "title_without_version_number", "T" },
             { "range_name", "" },
             { "version_number", "1" },
             { "pack_shot_url", "" },
             { "banner_url", "" },
             { "html", "" },
             { "delivery_media", 0 },
             { "bytes_uncompressed", 0 },
             { "bytes_to_download", 0 },
             { "bytes_required_on_disk", 0 },
             { "size_fallback", 0 },
             { "image_url_pack_shot_1x", "" },
             { "image_url_pack_shot_2x", "" },
             { "image_url_cinemascope_1x", "" },
             { "image_url_cinemascope_2x", "" },
             { "prerequisite_download_library_map_ids", json::array() },
             { "files", json::array() } };
}
} // namespace

// One unreadable library must not cost the user the others. Of the ids 1, 2 and 3, the second
// lacks sampler and is dropped with a single error line, and the rest keep their order.
TEST(ReplyModels, LibraryListSkipsAnUnreadableLibraryAndLogsIt)
{
    testsupport::LogCapture log("%L %v");
    auto broken = libraryJson(2, "B");
    broken.erase("sampler");
    const LibrariesResponse reply(
        completed({ { "status", true }, { "libraries", { libraryJson(1, "A"), broken, libraryJson(3, "C") } } }));
    ASSERT_EQ(reply.getLibraries().size(), 2u);
    EXPECT_EQ(reply.getLibraries()[0].download_library_map_id, 1u);
    EXPECT_EQ(reply.getLibraries()[1].download_library_map_id, 3u);
    EXPECT_THAT(log.lines(), testing::ElementsAre(HasSubstr("E Error: ")));
}

// A missing list gives an empty one and one error line carrying the envelope's message. That
// message is empty for the successful reply, so its line ends right after "Error: ".
TEST(ReplyModels, LibraryListWithoutLibrariesLogsTheStoreMessage)
{
    testsupport::LogCapture log("%L %v");
    EXPECT_TRUE(LibrariesResponse(completed({ { "status", true } })).getLibraries().empty());
    EXPECT_TRUE(
        LibrariesResponse(completed({ { "status", false }, { "error_message", "gone" } })).getLibraries().empty());
    EXPECT_THAT(log.lines(), testing::ElementsAre("E Error: ", "E Error: gone"));
}

// Entries for the same host are merged in the order they arrive: cdn first gets a=1 and b=2, then
// b=3 replaces only b. Cookies sent as a plain list are keyed by position, so "x" and "y" become
// "0" and "1".
TEST(ReplyModels, PayloadCookiesMergePerHostAndLaterValuesWin)
{
    const json cookies = json::array({ { { "hostname", "cdn" }, { "cookies", { { "a", "1" }, { "b", "2" } } } },
                                       { { "hostname", "cdn" }, { "cookies", { { "b", "3" } } } },
                                       { { "hostname", "other" }, { "cookies", { "x", "y" } } } });
    const LibraryPayloadResponse reply(
        completed({ { "status", true }, { "library", libraryJson(5, "P") }, { "cloudfront_cookies", cookies } }));
    ASSERT_TRUE(reply.isSuccess());
    EXPECT_EQ(reply.getLibrary().download_library_map_id, 5u);
    const CookieMap expected{ { "cdn", { { "a", "1" }, { "b", "3" } } }, { "other", { { "0", "x" }, { "1", "y" } } } };
    EXPECT_EQ(reply.getCloudFrontCookies(), expected);
}

// The store said status true, yet a reply without a member its model needs is turned into a failed
// one, and for the two library models the message names that member. AdminGetLibraryResponse
// raises instead, as it does for a refusal.
TEST(ReplyModels, MissingExpectedMembersMakeAnErrorReply)
{
    testsupport::LogCapture log("%L %v");
    const LibraryPayloadResponse noCookies(completed({ { "status", true }, { "library", libraryJson(5, "P") } }));
    EXPECT_FALSE(noCookies.isSuccess());
    EXPECT_THAT(noCookies.getErrorMessage(), HasSubstr("cloudfront_cookies"));

    const LibraryResponse noLibrary(completed({ { "status", true } }));
    EXPECT_FALSE(noLibrary.isSuccess());
    EXPECT_THAT(noLibrary.getErrorMessage(), HasSubstr("library"));

    EXPECT_FALSE(AdminStageManifestResponse(completed({ { "status", true }, { "stage_id", 1 } })).isSuccess());
    EXPECT_THAT(thrownText([] {
                    AdminGetLibraryResponse(completed({ { "status", true } }));
                }),
                testing::StartsWith("AdminGetLibraryResponse: "));
}

// An id of 0 sent by the store and one that could not be read look the same to the caller; only
// the log line tells them apart. The string "12" is not converted, so it counts as unreadable.
TEST(ReplyModels, KilnRequestKeepsZeroForAnUnreadableId)
{
    const std::vector<std::pair<json, bool>> cases{
        { { { "status", true }, { "download_map_id", 0 } }, false },
        { { { "status", true } }, true },
        { { { "status", true }, { "download_map_id", nullptr } }, true },
        { { { "status", true }, { "download_map_id", "12" } }, true },
    };
    for (const auto& [body, logs] : cases)
    {
        // Made anew for each case, so that a line logged for one body cannot satisfy the check for
        // the next.
        testsupport::LogCapture log("%L %v");
        EXPECT_EQ(RequestLibraryResponse(completed(body)).getDownloadMapId(), 0u) << body.dump();
        EXPECT_EQ(log.contains("E Unable to get download map id from RequestLibrary response"), logs) << body.dump();
    }
    EXPECT_EQ(RequestLibraryResponse(completed({ { "status", true }, { "download_map_id", 42 } })).getDownloadMapId(),
              42u);
}

// No diff member and a null one differ: the first makes hasDiff() false, the second makes it true
// with three empty lists.
TEST(ReplyModels, StagedManifestDiffIsOptionalAndNullMeansEmpty)
{
    const json ids{ { "status", true }, { "s3_location", "s3://b/p" }, { "stage_id", 4 }, { "library_version_id", 9 } };
    const AdminStageManifestResponse without(completed(ids));
    EXPECT_FALSE(without.hasDiff());
    EXPECT_EQ(without.getS3Location(), "s3://b/p");
    EXPECT_EQ(without.getStageId(), 4);
    EXPECT_EQ(without.getLibraryVersionId(), 9);

    auto body = ids;
    body["diff"] = nullptr;
    const AdminStageManifestResponse nullDiff(completed(body));
    EXPECT_TRUE(nullDiff.hasDiff());
    EXPECT_TRUE(nullDiff.getAdded().empty() && nullDiff.getEdited().empty() && nullDiff.getDeleted().empty());

    // The extra pair of braces makes "added" a list holding one file object; without it the three
    // pairs would form the object itself.
    body["diff"] = { { "added", { { { "path", "a.zip" }, { "size", 5 }, { "checksum", "c" } } } } };
    const AdminStageManifestResponse withDiff(completed(body));
    ASSERT_EQ(withDiff.getAdded().size(), 1u);
    EXPECT_EQ(withDiff.getAdded()[0].path, "a.zip");
    EXPECT_EQ(withDiff.getAdded()[0].size, 5u);

    body["diff"] = "text";
    // A string cannot be looked up by key, so the JSON library raises its type error and no reply
    // is built.
    EXPECT_THAT(thrownText([&] { AdminStageManifestResponse(completed(body)); }),
                HasSubstr("cannot use operator[] with a string argument with string"));
}
