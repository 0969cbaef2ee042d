/*
 * Converts between manifest JSON and a list of items, accepting several input forms but producing
 * just one.
 */
#include "vacore/Zip/ManifestItem.h"

#include "vacore/JsonNesting.h"

namespace VACore::Zip
{
// The JSON library finds this and to_json by argument-dependent lookup, so both must stay in
// ManifestItem's namespace.
void from_json(const nlohmann::json& j, ManifestItem& item)
{
    item.src = VACore::Filesystem::Path(j.at("src").get<std::string>());
    item.dst = VACore::Filesystem::Path(j.at("dst").get<std::string>());
}

void to_json(nlohmann::json& j, const ManifestItem& item)
{
    j = nlohmann::json{ { "src", item.src.text() }, { "dst", item.dst.text() } };
}

namespace
{
std::vector<ManifestItem> readItems(const nlohmann::json& manifest)
{
    if (manifest.is_array())
        return manifest.get<std::vector<ManifestItem>>();
    // at() throws for a missing "items" and for any value that is not an object.
    return manifest.at("items").get<std::vector<ManifestItem>>();
}
} // namespace

std::vector<ManifestItem> readManifest(const nlohmann::json& manifest)
{
    // One level only: a text holding a text is refused by readItems.
    if (manifest.is_string())
        return readItems(parseBoundedJson(manifest.get<std::string>()));
    return readItems(manifest);
}

// An empty list still gives an object, {"items": []}, which readManifest accepts.
nlohmann::json makeManifest(const std::vector<ManifestItem>& items) { return nlohmann::json{ { "items", items } }; }
} // namespace VACore::Zip
