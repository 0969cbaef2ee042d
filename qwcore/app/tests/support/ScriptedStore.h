/*
 * Builds the JSON that scripts a loopback store for tests: library records, the reply that lists
 * them, and the ordered list of answers. A test makes records with libraryJson, wraps them with
 * librariesReply and hands the result to storeScript, which puts the greeting and the login in
 * front. The functions share no state, and the order of the replies given is the order in the
 * script.
 */
#pragma once

#include "qwcore/http/tests/support/LoopbackServer.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace testsupport
{
// One library record as the store lists it, without files.
inline nlohmann::json libraryJson(std::uint64_t versionId, const std::string& group, const std::string& title,
                                  bool installed = false, int sampler = 20, bool kiln = false)
{
    // Ids and sizes are derived from versionId so that records with different ids stay
    // distinguishable: versionId 7 gives product 5007, map id 107 and 7000 bytes required on disk,
    // while library_id and library_version_id are both 7.
    return { { "product_id", 5000 + versionId },
             { "release_date", 1700000000 },
             { "is_kiln", kiln ? 1 : 0 },
             { "download_library_map_id", 100 + versionId },
             { "internal_version_number", 1 },
             { "order_id", 1 },
             { "order_item_id", 1 },
             { "library_id", versionId },
             { "library_version_id", versionId },
             { "is_installed", installed ? 1 : 0 },
             { "is_resettable", 1 },
             { "installation_folder", title },
             { "sampler", sampler },
             { "orvane_settings_key", "" },
             { "orvane_plugin_id", nullptr },
             { "display_group", group },
             { "title_without_version_number", title },
             { "range_name", "" },
             { "version_number", "1.0.0" },
             { "pack_shot_url", "" },
             { "banner_url", "" },
             { "html", "" },
             { "delivery_media", 0 },
             { "bytes_uncompressed", 1000 },
             { "bytes_to_download", 1000 },
             { "bytes_required_on_disk", 1000 * versionId },
             { "size_fallback", 1000 },
             { "image_url_pack_shot_1x", "" },
             { "image_url_pack_shot_2x", "" },
             { "image_url_cinemascope_1x", "" },
             { "image_url_cinemascope_2x", "" },
             { "prerequisite_download_library_map_ids", nlohmann::json::array() },
             { "files", nlohmann::json::array() } };
}

// A store on loopback that answers its requests in the order scripted: a greeting and a login, then the
// given replies, one each.
inline nlohmann::json storeScript(const std::vector<nlohmann::json>& replies)
{
    // The body is stored as dumped text, not as nested JSON, so a script entry carries the exact
    // characters of the reply.
    const auto reply = [](const nlohmann::json& body) {
        return nlohmann::json{ { "times", 1 }, { "status", 200 }, { "body", body.dump() } };
    };
    auto script =
        nlohmann::json::array({ reply({ { "status", true } }),
                                reply({ { "status", true }, { "login_token", "t0k3n" }, { "person_id", 7 } }) });
    // An object with a top-level "times" member is taken as a finished script entry and added
    // unchanged, which lets a test choose its own status or repeat count. Anything else becomes
    // the body of a single 200 reply.
    for (const auto& body : replies)
        script.push_back(body.is_object() && body.contains("times") ? body : reply(body));
    return script;
}

// The result has no "times" member, so storeScript wraps it as an ordinary 200 reply.
inline nlohmann::json librariesReply(const std::vector<nlohmann::json>& libraries)
{
    return { { "status", true }, { "libraries", libraries } };
}
} // namespace testsupport
