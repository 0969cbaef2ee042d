#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>

namespace qwcore
{
// An application update the store offers.
struct AppUpdate
{
    std::string downloadFromUrl;
    std::string fileChecksum;
    bool compressed = false;
    std::string fileName;
    std::string fileNameInArchive;
    std::uint64_t fileSize = 0;
    std::string releaseDateFormatted;
    std::string releaseNotes;
    std::string versionNumber;

    // Every member is required; the first missing or mistyped one throws the JSON library's error.
    static AppUpdate fromJson(const nlohmann::json& json);
};
} // namespace qwcore
