#pragma once

#include "testsupport/TempFolder.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport
{
// Sample containers for tests: each entry's 40-byte record and data block, and where they go.
struct ContainerEntry
{
    std::string record; // 40 bytes
    std::string data;
};

inline void putLittle(std::string& bytes, std::size_t at, std::uint64_t value, int width)
{
    for (int i = 0; i < width; ++i, value >>= 8)
        bytes[at + i] = static_cast<char>(value & 0xff);
}

inline std::uint64_t getLittle(const std::string& bytes, std::size_t at, int width)
{
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

inline std::vector<ContainerEntry> sampleEntries(int count, std::size_t dataSize = 100)
{
    std::vector<ContainerEntry> entries;
    for (int i = 0; i < count; ++i)
    {
        std::string record(40, '\0');
        for (int b = 0; b < 40; ++b)
            record[b] = static_cast<char>('A' + (i * 7 + b) % 26);
        std::string data(dataSize + i, '\0');
        for (std::size_t b = 0; b < data.size(); ++b)
            data[b] = static_cast<char>((b * 31 + i) & 0xff);
        entries.push_back({ record, data });
    }
    return entries;
}

// Not optimised: each entry's data block comes first, then its record, with a few stray bytes between,
// entries stored from the last to the first. The index keeps its own bytes 0-7 and 12-15 recognisable.
inline std::string scatteredContainer(const std::vector<ContainerEntry>& entries)
{
    const auto n = entries.size();
    std::string bytes = "Veltrane";
    bytes.append(8, '\0');
    putLittle(bytes, 8, 1, 4);
    putLittle(bytes, 12, n, 4);
    bytes.append(32 * n, '\0');
    for (std::size_t k = n; k-- > 0;)
    {
        const auto& entry = entries[k];
        const std::size_t at = 16 + 32 * k;
        for (int b = 0; b < 8; ++b)
            bytes[at + b] = static_cast<char>(0xA0 + k + b);
        putLittle(bytes, at + 8, entry.data.size(), 4);
        putLittle(bytes, at + 12, 0xC0DE0000 + k, 4);
        putLittle(bytes, at + 16, bytes.size(), 8);
        bytes += entry.data;
        bytes.append("stray");
        putLittle(bytes, at + 24, bytes.size(), 8);
        bytes += entry.record;
    }
    return bytes;
}

// Already optimised: records straight after the index, data after them, in index order.
inline std::string packedContainer(const std::vector<ContainerEntry>& entries)
{
    const auto n = entries.size();
    std::string bytes = "Veltrane";
    bytes.append(8, '\0');
    putLittle(bytes, 8, 1, 4);
    putLittle(bytes, 12, n, 4);
    bytes.append(32 * n, '\0');
    std::uint64_t dataOffset = 16 + 72 * n;
    for (std::size_t i = 0; i < n; ++i)
    {
        const std::size_t at = 16 + 32 * i;
        putLittle(bytes, at + 8, entries[i].data.size(), 4);
        putLittle(bytes, at + 16, dataOffset, 8);
        putLittle(bytes, at + 24, 16 + 32 * n + 40 * i, 8);
        dataOffset += entries[i].data.size();
    }
    for (const auto& entry : entries)
        bytes += entry.record;
    for (const auto& entry : entries)
        bytes += entry.data;
    return bytes;
}
} // namespace testsupport
