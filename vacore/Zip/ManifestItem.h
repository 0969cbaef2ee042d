#pragma once

#include "vacore/Filesystem/Path.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace VACore::Zip
{
// One archive and the folder to extract it into: {"src": archive path, "dst": destination folder}.
struct ManifestItem
{
    VACore::Filesystem::Path src;
    VACore::Filesystem::Path dst;
};

// Checked access: a missing member or one of the wrong type throws the JSON library's exception.
void from_json(const nlohmann::json& j, ManifestItem& item);
void to_json(nlohmann::json& j, const ManifestItem& item);

// The manifest's items in order. Accepts the object {"items": [...]}, a bare array of items, or a text
// holding either of them (senders differ in the form they use); throws the JSON library's exception for
// anything else.
std::vector<ManifestItem> readManifest(const nlohmann::json& manifest);

// The form senders send: {"items": [...]}.
nlohmann::json makeManifest(const std::vector<ManifestItem>& items);
} // namespace VACore::Zip
