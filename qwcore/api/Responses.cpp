/*
 * Turns the envelope of a store reply into typed models. Each constructor copies the given
 * Response first, so that success, errorMessage and body are its own, and then reads its fields
 * out of body. An unsuccessful reply either leaves the fields at their defaults or ends in
 * throwUnsuccessful, depending on the model; the login and settings models read their members
 * without looking at success. Where a missing member makes the reply useless, failForMissingMember
 * turns success off, so callers have to check isSuccess before they use the fields.
 */
#include "qwcore/api/Responses.h"

#include "qwcore/library/StoreJson.h"

#include <spdlog/spdlog.h>

#include <stdexcept>

namespace qwcore::Api
{
namespace
{
using nlohmann::json;
using namespace storejson;

// The member's value when the body is an object holding it and it is not null.
const json* present(const json& body, const char* key)
{
    if (!body.is_object())
        return nullptr;
    const auto it = body.find(key);
    return it == body.end() || it->is_null() ? nullptr : &*it;
}

// Walking a list the store sent: an array's elements, an object's values in key order, nothing for null,
// any other value once. The JSON library's own iteration does exactly this.
template <typename Visit>
void walk(const json& list, Visit visit)
{
    for (const auto& element : list)
        visit(element);
}

// Throws the failure of a request whose reply is unsuccessful, telling a refusal by the store apart.
[[noreturn]] void throwUnsuccessful(const Response& response, const std::string& text)
{
    // The status is taken from the body because success is also false after a failed transfer, an
    // unreadable reply or a call of failForMissingMember. A body with "status" false gives
    // StoreRefusal; one with "status" true that lacks a needed member gives the plain logic_error.
    const auto* status = present(response.getBody(), "status");
    if (response.getOutcome().isCompleted() && status != nullptr && *status == false)
        throw StoreRefusal(text);
    throw std::logic_error(text);
}

DiffEntry readDiffEntry(const json& json)
{
    DiffEntry entry;
    entry.checksum = readText(json, "checksum");
    entry.size = readUInt32(json, "size");
    entry.path = readText(json, "path");
    return entry;
}
} // namespace

HelloResponse::HelloResponse(const Response& response) : Response(response)
{
    if (!success)
        return;
    if (const auto* update = present(body, "required_update"))
        requiredUpdate = AppUpdate::fromJson(*update);
}

LoginResponse::LoginResponse(const Response& response) : Response(response)
{
    // After a failed transfer the body is null; present then gives nullptr and both fields keep
    // their defaults.
    if (const auto* token = present(body, "login_token"))
        loginToken = token->get<std::string>();
    if (const auto* id = present(body, "person_id"))
        personId = toUInt64(*id);
}

GetPrivResponse::GetPrivResponse(const Response& response) : Response(response)
{
    if (!success)
        throwUnsuccessful(*this, "GetPrivResponse: " + errorMessage);
    if (const auto* flag = present(body, "is_admin"))
        admin = flag->get<bool>();
}

LibrariesResponse::LibrariesResponse(const Response& response) : Response(response)
{
    // A successful reply without "libraries" stays successful with an empty list and is just
    // logged, unlike a missing "library" in the models below.
    if (success && body.contains("libraries"))
        libraries = readOwnedLibraries(body.at("libraries"));
    else
        spdlog::error("Error: {}", errorMessage);
}

LibraryResponse::LibraryResponse(const Response& response) : Response(response)
{
    if (!success)
        return;
    if (!body.contains("library"))
    {
        failForMissingMember("library");
        return;
    }
    readOwnedLibrary(body.at("library"), library);
}

LibraryPayloadResponse::LibraryPayloadResponse(const Response& response) : Response(response)
{
    if (!success)
        return;
    // Both members are checked before either is read, so a failed reply leaves the library and the
    // cookies empty. When both are missing, the error names "library".
    for (const char* key : { "library", "cloudfront_cookies" })
        if (!body.contains(key))
        {
            failForMissingMember(key);
            return;
        }
    readOwnedLibrary(body.at("library"), library);

    walk(body.at("cloudfront_cookies"), [this](const json& element) {
        const auto host = readText(element, "hostname");
        const auto cookies = element.contains("cookies") ? element.at("cookies") : json();
        // Indexing creates the host's entry even when its cookies are missing or null. A host
        // listed twice shares one jar, where a later cookie replaces an earlier one of the same
        // name.
        auto& jar = cloudFrontCookies[host];
        // An object gives its keys as cookie names, while an array gives its positions: ["a", "b"]
        // becomes "0" -> "a" and "1" -> "b". A cookie value that is not a string throws the JSON
        // library's type error.
        if (cookies.is_object())
            for (const auto& [name, value] : cookies.items())
                jar[name] = value.get<std::string>();
        else if (cookies.is_array())
            for (std::size_t i = 0; i < cookies.size(); ++i)
                jar[std::to_string(i)] = cookies.at(i).get<std::string>();
        else if (!cookies.is_null())
            jar[""] = cookies.get<std::string>();
    });
}

PartUrlResponse::PartUrlResponse(const Response& response) : Response(response)
{
    if (!success)
        return;
    // A missing or null address does not fail the reply: success stays true and getUrl returns an
    // empty string.
    if (const auto* value = present(body, "url"))
        url = value->get<std::string>();
}

AdminPartUrlResponse::AdminPartUrlResponse(const Response& response) : Response(response)
{
    if (!success)
        return;
    if (const auto* value = present(body, "checksum"))
        checksum = value->get<std::string>();
    if (const auto* value = present(body, "size"))
        size = toUInt64(*value);
    if (const auto* value = present(body, "url"))
        url = value->get<std::string>();
}

OrvaneSettingsResponse::OrvaneSettingsResponse(const Response& response) : Response(response)
{
    if (const auto* list = present(body, "settings"))
        walk(*list, [this](const json& element) {
            OrvaneSetting setting;
            setting.key = readText(element, "key");
            setting.path = readText(element, "path");
            settings.push_back(std::move(setting));
        });
}

RequestLibraryResponse::RequestLibraryResponse(const Response& response) : Response(response)
{
    if (!success)
        return;
    // A failure here leaves success untouched, so a reply can be successful while its id is 0.
    try
    {
        downloadMapId = readUInt64(body, "download_map_id");
    }
    catch (const std::exception&)
    {
        spdlog::error("Unable to get download map id from RequestLibrary response");
    }
}

AdminGetLibraryResponse::AdminGetLibraryResponse(const Response& response) : Response(response)
{
    // This comes before the test of success so that a missing library leaves by the same throw as
    // a refusal, with the text naming the missing member. Past that test, body.at("library")
    // cannot fail for want of the key.
    if (success && !body.contains("library"))
        failForMissingMember("library");
    if (!success)
        throwUnsuccessful(*this, "AdminGetLibraryResponse: " + errorMessage);
    const auto& library = body.at("library");
    nextInternalVersionNumber = readInt32(library, "next_internal_version_number");
    title = readText(library, "title");
    sampler = readInt32(library, "sampler");
}

AdminStageManifestResponse::AdminStageManifestResponse(const Response& response) : Response(response)
{
    if (!success)
        return;
    // Checked ahead of the diff, so a reply lacking one of these leaves hasDiff false and the
    // three lists empty.
    for (const char* key : { "s3_location", "stage_id", "library_version_id" })
        if (!body.contains(key))
        {
            failForMissingMember(key);
            return;
        }

    // A test with contains, not present: a null "diff" counts as a diff without changes, so
    // hasDiff is true with empty lists, while an absent one leaves it false.
    if (body.contains("diff"))
    {
        diff = true;
        auto changes = body.at("diff");
        if (changes.is_null())
            changes = json::object();
        // Without this check an array or a text would pass as an empty diff, because contains is
        // false for anything but an object. The error is of the JSON library's own type, like that
        // of other mistyped members.
        if (!changes.is_object())
            throw json::type_error::create(
                305, std::string("cannot use operator[] with a string argument with ") + changes.type_name(), &changes);
        // A list the store left out stays empty and is no error.
        const auto read = [&changes](const char* key, std::vector<DiffEntry>& into) {
            if (changes.contains(key))
                walk(changes.at(key), [&into](const json& element) { into.push_back(readDiffEntry(element)); });
        };
        read("added", added);
        read("deleted", deleted);
        read("edited", edited);
    }
    libraryVersionId = readInt32(body, "library_version_id");
    stageId = readInt32(body, "stage_id");
    s3Location = readText(body, "s3_location");
}
} // namespace qwcore::Api
