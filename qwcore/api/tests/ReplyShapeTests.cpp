// Every reply model against every way a store can get a member wrong: each member missing, null or of the
// wrong type, and the whole reply nested far too deep. Each case must end the way the model promises (built,
// an unsuccessful reply, the JSON library's error or the model's own std::logic_error), never with a crash.
#include "qwcore/api/Responses.h"
#include "qwcore/app/tests/support/ScriptedStore.h"
#include "testsupport/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace qwcore;
using namespace qwcore::Api;
using nlohmann::json;

namespace
{
enum class Ends
{
    built,        // made, the store's success kept
    unsuccessful, // made, but as a failed reply
    jsonError,    // the JSON library's out-of-range or type error
    logicError,   // the model's own refusal (std::logic_error, not a JSON error)
};

const char* nameOf(Ends ends)
{
    switch (ends)
    {
    case Ends::built: return "built";
    case Ends::unsuccessful: return "unsuccessful";
    case Ends::jsonError: return "JSON error";
    case Ends::logicError: return "logic error";
    }
    return "?";
}

using Make = std::function<bool(const Response&)>; // builds the model, returns its success flag

template <typename Model>
Make make()
{
    return [](const Response& response) { return Model(response).isSuccess(); };
}

Ends run(const Make& build, const std::string& text)
{
    try
    {
        return build(Response(Http::Outcome::completed(200), text)) ? Ends::built : Ends::unsuccessful;
    }
    catch (const json::exception&)
    {
        return Ends::jsonError;
    }
    catch (const std::logic_error&)
    {
        return Ends::logicError;
    }
}

// One member, by its JSON pointer in the good reply, with what each fault gives.
struct Member
{
    std::string pointer;
    Ends missing;
    Ends null;
    json wrong; // a value of a type the member never has
    Ends wrongType;
};

struct Model
{
    const char* name;
    Make build;
    json good;
    std::vector<Member> members;
    Ends deep; // the whole reply nested beyond any real one
};

json library(std::uint64_t mapId) { return testsupport::libraryJson(mapId, "", "Lib"); }

// The envelope's two members, the same for every model but the two that refuse an unsuccessful reply.
std::vector<Member> envelope(Ends unsuccessful)
{
    return { { "/status", unsuccessful, unsuccessful, "true", Ends::jsonError },
             { "/error_message", Ends::built, Ends::built, 3, Ends::jsonError } };
}

std::vector<Member> with(std::vector<Member> members, Ends unsuccessful)
{
    auto all = envelope(unsuccessful);
    all.insert(all.end(), members.begin(), members.end());
    return all;
}

std::vector<Model> models()
{
    const json update{ { "download_from_url", "https://x/u.zip" },
                       { "file_checksum", "abc" },
                       { "file_is_compressed", 1 },
                       { "file_name", "u.zip" },
                       { "file_name_in_archive", "App" },
                       { "file_size", 12 },
                       { "release_date_formatted", "1 May" },
                       { "release_notes", "n" },
                       { "version_number", "3.5.0" } };
    std::vector<Member> updateMembers{ { "/required_update", Ends::built, Ends::built, "x", Ends::jsonError } };
    for (const auto& [key, value] : update.items())
        updateMembers.push_back(
            { "/required_update/" + key, Ends::jsonError, Ends::jsonError, json::array({ 1 }), Ends::jsonError });

    const auto U = Ends::unsuccessful;
    const auto B = Ends::built;
    const auto J = Ends::jsonError;
    const auto L = Ends::logicError;
    return {
        { "HelloResponse",
          make<HelloResponse>(),
          { { "status", true }, { "required_update", update } },
          with(updateMembers, U),
          U },
        { "LoginResponse",
          make<LoginResponse>(),
          { { "status", true }, { "login_token", "t" }, { "person_id", 7 } },
          with({ { "/login_token", B, B, 5, J }, { "/person_id", B, B, "7", J } }, U),
          U },
        { "GetPrivResponse",
          make<GetPrivResponse>(),
          { { "status", true }, { "is_admin", true } },
          with({ { "/is_admin", B, B, "yes", J } }, L),
          L },
        // A library the reader cannot take is logged and left out of the list.
        { "LibrariesResponse",
          make<LibrariesResponse>(),
          { { "status", true }, { "libraries", { library(1) } } },
          with({ { "/libraries", B, B, "x", B }, { "/libraries/0/sampler", B, B, "x", B } }, U),
          U },
        { "LibraryResponse",
          make<LibraryResponse>(),
          { { "status", true }, { "library", library(1) } },
          with({ { "/library", U, J, 5, J },
                 { "/library/sampler", J, J, "x", J },
                 { "/library/installation_folder", J, J, 5, J } },
               U),
          U },
        { "LibraryPayloadResponse",
          make<LibraryPayloadResponse>(),
          { { "status", true },
            { "library", library(1) },
            { "cloudfront_cookies", { { { "hostname", "cdn" }, { "cookies", { { "a", "1" } } } } } } },
          with({ { "/library", U, J, 5, J },
                 { "/library/files", J, B, 5, J }, // a null list is an empty one
                 { "/cloudfront_cookies", U, B, 5, J },
                 { "/cloudfront_cookies/0/hostname", J, J, 5, J },
                 { "/cloudfront_cookies/0/cookies", B, B, 5, J },
                 { "/cloudfront_cookies/0/cookies/a", B, J, 5, J } },
               U),
          U },
        { "PartUrlResponse",
          make<PartUrlResponse>(),
          { { "status", true }, { "url", "https://x/p" } },
          with({ { "/url", B, B, 5, J } }, U),
          U },
        { "AdminPartUrlResponse",
          make<AdminPartUrlResponse>(),
          { { "status", true }, { "checksum", "c" }, { "size", 5 }, { "url", "https://x/p" } },
          with({ { "/checksum", B, B, 5, J }, { "/size", B, B, "5", J }, { "/url", B, B, 5, J } }, U),
          U },
        { "OrvaneSettingsResponse",
          make<OrvaneSettingsResponse>(),
          { { "status", true }, { "settings", { { { "key", "k" }, { "path", "p" } } } } },
          with({ { "/settings", B, B, "x", J }, { "/settings/0/key", J, J, 5, J }, { "/settings/0/path", J, J, 5, J } },
               U),
          U },
        // Never throws: an unreadable id is logged and stays 0.
        { "RequestLibraryResponse",
          make<RequestLibraryResponse>(),
          { { "status", true }, { "download_map_id", 4 } },
          with({ { "/download_map_id", B, B, "4", B } }, U),
          U },
        { "AdminGetLibraryResponse",
          make<AdminGetLibraryResponse>(),
          { { "status", true },
            { "library", { { "next_internal_version_number", 2 }, { "title", "T" }, { "sampler", 1 } } } },
          with({ { "/library", L, J, 5, J },
                 { "/library/next_internal_version_number", J, J, "2", J },
                 { "/library/title", J, J, 5, J },
                 { "/library/sampler", J, J, "1", J } },
               L),
          L },
        { "AdminStageManifestResponse",
          make<AdminStageManifestResponse>(),
          { { "status", true },
            { "s3_location", "s3://b/p" },
            { "stage_id", 4 },
            { "library_version_id", 9 },
            { "diff", { { "added", { { { "path", "a.zip" }, { "size", 5 }, { "checksum", "c" } } } } } } },
          with({ { "/s3_location", U, J, 5, J },
                 { "/stage_id", U, J, "4", J },
                 { "/library_version_id", U, J, "9", J },
                 { "/diff", B, B, "text", J },
                 { "/diff/added", B, B, 5, J },
                 { "/diff/added/0/path", J, J, 5, J },
                 { "/diff/added/0/size", J, J, "5", J },
                 { "/diff/added/0/checksum", J, J, 5, J } },
               U),
          U },
    };
}

json without(json body, const json::json_pointer& pointer)
{
    body.at(pointer.parent_pointer()).erase(pointer.back());
    return body;
}

json replaced(json body, const json::json_pointer& pointer, const json& value)
{
    body.at(pointer) = value;
    return body;
}
} // namespace

TEST(ReplyShapes, EveryMemberMissingNullOrMistypedEndsAsTheModelPromises)
{
    const testsupport::LogCapture quiet("%v"); // the models log what they drop
    for (auto model : models())
    {
        model.good["error_message"] = ""; // present, so that it too can go missing
        ASSERT_EQ(run(model.build, model.good.dump()), Ends::built) << model.name << ": the good reply";
        for (const auto& member : model.members)
        {
            const json::json_pointer pointer(member.pointer);
            const std::pair<json, Ends> faults[] = { { without(model.good, pointer), member.missing },
                                                     { replaced(model.good, pointer, nullptr), member.null },
                                                     { replaced(model.good, pointer, member.wrong),
                                                       member.wrongType } };
            const char* kinds[] = { "missing", "null", "wrong type" };
            for (std::size_t i = 0; i < 3; ++i)
                EXPECT_STREQ(nameOf(run(model.build, faults[i].first.dump())), nameOf(faults[i].second))
                    << model.name << " " << member.pointer << " " << kinds[i];
        }
    }
}

TEST(ReplyShapes, AReplyNestedFarTooDeepIsAnInvalidReplyForEveryModel)
{
    const testsupport::LogCapture quiet("%v");
    constexpr std::size_t depth = 100000;
    for (const auto& model : models())
    {
        // Deep inside the first member the model reads, and as the whole reply.
        const auto& pointer = model.members[2].pointer;
        const auto first = pointer.substr(1, pointer.find('/', 1) - 1);
        const auto deepMember =
            R"({"status":true,")" + first + R"(":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
        const auto deepReply = std::string(depth, '[') + std::string(depth, ']');
        for (const auto& text : std::vector<std::string>{ deepMember, deepReply })
            EXPECT_STREQ(nameOf(run(model.build, text)), nameOf(model.deep)) << model.name;
    }
    const Response envelope(Http::Outcome::completed(200), std::string(depth, '{'));
    EXPECT_EQ(envelope.getErrorMessage(), "The JSON response was invalid");
    EXPECT_TRUE(envelope.getBody().is_null());
}
