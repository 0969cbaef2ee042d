#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <vector>

namespace qwcore::Orvane
{
// A sample container (".veltrane"): "Veltrane", version 1, a count, `count` index entries of 32 bytes, then
// one 40-byte record and one data block per entry wherever the entry's offsets say. All numbers
// little-endian.
constexpr std::int32_t veltraneVersion = 1;
constexpr std::int32_t veltraneMaxEntries = 0x400000;
constexpr std::uint64_t veltraneFixedHeaderSize = 16;
constexpr std::uint64_t veltraneEntrySize = 32;
constexpr std::uint64_t veltraneRecordSize = 40;

// One index entry as stored. Bytes 0-7 and 12-15 are not ours to interpret and are kept as they are.
struct VeltraneEntry
{
    std::array<std::uint8_t, veltraneEntrySize> bytes{};

    std::int32_t dataSize() const;
    std::uint64_t dataOffset() const;
    std::uint64_t recordOffset() const;
    void setDataOffset(std::uint64_t offset);
    void setRecordOffset(std::uint64_t offset);
};

struct VeltraneHeader
{
    std::int32_t version = 0;
    std::int32_t count = 0; // 0: the container cannot be used
    std::vector<VeltraneEntry> entries;
};

// `text` is the failing container's path (empty on success). Codes: 0 done or nothing to do, 1 no files
// (given by the optimise run), 2 unreadable or corrupt container, 4 the rewritten container could not be saved.
struct VeltraneOptimiseResult
{
    juce::String text;
    std::int32_t code = 0;
};

// Reads the fixed header and the index. A count of 0 means the container cannot be used; the reason is
// logged. The index is checked against the file: every record and data block must lie inside it.
VeltraneHeader readVeltraneHeader(const juce::File& file);

// Records back to back in index order, judged on the first four entries.
bool headerNeedsOptimising(const VeltraneHeader& header);

// Last entry's data offset plus its data size.
std::uint64_t getVeltraneSize(const VeltraneHeader& header);

// Every entry's offsets moved to the optimised layout: all records straight after the index, then all data
// blocks in index order.
void layOutVeltrane(VeltraneHeader& header);

// Streams the container `laidOut` describes into `output`: its header and index, then each record and data
// block copied from `input`, whose offsets `original` gives. False when a read or a write fails.
bool writeVeltrane(juce::InputStream& input, const VeltraneHeader& original, const VeltraneHeader& laidOut,
                   juce::OutputStream& output);

// True when the container can be read, has at least two entries and its records do not lie back to back.
bool needsOptimising(const juce::File& file);

// Rewrites one container in place into the optimised layout, through a temporary file beside it that
// replaces the original only once it is complete. The same container must not be given to two calls at once.
VeltraneOptimiseResult optimiseVeltrane(const juce::File& file);
} // namespace qwcore::Orvane
