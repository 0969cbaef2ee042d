#pragma once

#include <cstdint>

namespace qwcore
{
// What a library download does: everything, only what is missing or damaged, or everything checked anew.
enum class DownloadType : std::int32_t
{
    full = 0,
    repair = 1,
    fullRepair = 2
};
} // namespace qwcore
