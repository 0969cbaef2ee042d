/*
 * Reads, judges and rewrites container files so that their records, and then their data blocks,
 * lie one after another in index order. readVeltraneHeader validates the index,
 * headerNeedsOptimising looks for gaps between records, and layOutVeltrane computes new offsets in
 * a copy of the header. streamContainer then writes that new index and fetches each block from its
 * old offset, so the original and the laid-out header must list the same entries in the same
 * order. optimiseVeltrane runs these steps into a temporary file and replaces the container only
 * once that file is completely on disk.
 */
#include "qwcore/optimise/Veltrane.h"

#include "platform/FileDescriptor.h"

#include <spdlog/spdlog.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace qwcore::Orvane
{
namespace
{
// Starts at the highest byte and shifts it up as lower ones follow, so the result does not depend
// on the machine's byte order: 34 12 with width 2 gives 0x1234.
std::uint64_t readLittle(const std::uint8_t* bytes, int width)
{
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

// The inverse of readLittle: 0x1234 with width 4 becomes 34 12 00 00. Bits beyond the width are
// dropped.
void writeLittle(std::uint8_t* bytes, std::uint64_t value, int width)
{
    for (int i = 0; i < width; ++i, value >>= 8)
        bytes[i] = static_cast<std::uint8_t>(value & 0xff);
}

// A short read counts as a failure. The size must fit an int; the largest request made here is the
// 1 MiB copy chunk.
bool readExactly(juce::InputStream& input, void* buffer, std::uint64_t size)
{
    return input.read(buffer, static_cast<int>(size)) == static_cast<int>(size);
}

std::string pathText(const juce::File& file) { return file.getFullPathName().toStdString(); }

// The index must describe blocks that exist: a record or data block past the end of the file would make the
// rewrite read nothing there and write defaults in its place.
bool entryFits(const VeltraneEntry& entry, std::uint64_t fileSize)
{
    if (entry.dataSize() < 0 || fileSize < veltraneRecordSize)
        return false;
    const auto dataSize = static_cast<std::uint64_t>(entry.dataSize());
    // Written as subtractions because offset plus size could wrap around for a huge offset. The
    // checks to the left keep the differences from going below zero. With a file of 1000 bytes and
    // a data size of 300, data offsets up to 700 pass.
    return entry.recordOffset() <= fileSize - veltraneRecordSize && dataSize <= fileSize
           && entry.dataOffset() <= fileSize - dataSize;
}

// A buffered file writer that notices every failed or short write, including those of the last flush and
// of the write-back (fsync), which juce::FileOutputStream lets pass: a full disk must never let a truncated
// container replace the original.
class CheckedFileOutput : public juce::OutputStream
{
public:
    explicit CheckedFileOutput(const juce::File& file)
        : fd(::open(file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644))
    {
        // write never inserts more than fits this capacity, so the buffer does not reallocate
        // while a container is written.
        buffer.reserve(1 << 20);
    }

    bool openedOk() const { return static_cast<bool>(fd); }
    bool failed() const { return failure; }

    bool write(const void* data, size_t size) override
    {
        if (failure || !fd)
            return false;
        const auto* bytes = static_cast<const char*>(data);
        // With 600000 bytes waiting and 600000 more arriving, the sum exceeds 1048576, so the
        // waiting bytes go out first and the order in the file is kept.
        if (buffer.size() + size > buffer.capacity() && !writeBuffer())
            return false;
        // A block as large as the buffer skips it. The buffer is empty by now, because the step
        // above has flushed whatever it held.
        if (size >= buffer.capacity())
            return writeAll(bytes, size);
        buffer.insert(buffer.end(), bytes, bytes + size);
        position += static_cast<juce::int64>(size);
        return true;
    }
    void flush() override { writeBuffer(); }
    bool setPosition(juce::int64) override { return false; }
    juce::int64 getPosition() override { return position; }

    // Writes what is buffered, waits until it is on the disk and closes the file.
    bool finish()
    {
        // Each step runs only if the one before succeeded. This must be called explicitly, as no
        // other place reports a failed fsync or close.
        if (!writeBuffer() || ::fsync(fd.get()) != 0 || !fd.close())
            failure = true;
        return !failure;
    }

private:
    bool writeBuffer()
    {
        // Passes false because write already advanced the position when these bytes were buffered;
        // counting them again would double it.
        const bool ok = writeAll(buffer.data(), buffer.size(), false);
        buffer.clear();
        return ok;
    }
    bool writeAll(const char* bytes, size_t size, bool counts = true)
    {
        if (counts)
            position += static_cast<juce::int64>(size);
        while (size > 0 && !failure)
        {
            const auto written = ::write(fd.get(), bytes, size);
            if (written < 0 && errno == EINTR)
                continue;
            // A write that accepts nothing counts as a failure too, or the loop would never end.
            // The flag is never reset, so every later write is refused.
            if (written <= 0)
                failure = true;
            else
            {
                bytes += written;
                size -= static_cast<size_t>(written);
            }
        }
        return !failure;
    }

    platform::FileDescriptor fd;
    std::vector<char> buffer;
    juce::int64 position = 0;
    bool failure = false;
};

// Read and write failures are kept apart because optimiseVeltrane reports them with different
// codes, 2 and 4.
enum class CopyOutcome
{
    done,
    readFailed,
    writeFailed
};

// Copies in pieces of the buffer's size: 2.5 MiB through a 1 MiB buffer takes three rounds of 1, 1
// and 0.5 MiB. The buffer must not be empty, or the remaining size would never shrink. A size of 0
// only moves the input position.
CopyOutcome copyBlock(juce::InputStream& input, std::uint64_t offset, std::uint64_t size, juce::OutputStream& output,
                      std::vector<char>& buffer)
{
    if (!input.setPosition(static_cast<juce::int64>(offset)))
        return CopyOutcome::readFailed;
    while (size > 0)
    {
        const auto chunk = std::min<std::uint64_t>(size, buffer.size());
        if (!readExactly(input, buffer.data(), chunk))
            return CopyOutcome::readFailed;
        if (!output.write(buffer.data(), chunk))
            return CopyOutcome::writeFailed;
        size -= chunk;
    }
    return CopyOutcome::done;
}

CopyOutcome streamContainer(juce::InputStream& input, const VeltraneHeader& original, const VeltraneHeader& laidOut,
                            juce::OutputStream& output)
{
    std::uint8_t fixed[veltraneFixedHeaderSize];
    std::memcpy(fixed, "Veltrane", 8);
    writeLittle(fixed + 8, static_cast<std::uint32_t>(laidOut.version), 4);
    writeLittle(fixed + 12, static_cast<std::uint32_t>(laidOut.count), 4);
    if (!output.write(fixed, sizeof fixed))
        return CopyOutcome::writeFailed;
    for (const auto& entry : laidOut.entries)
        if (!output.write(entry.bytes.data(), entry.bytes.size()))
            return CopyOutcome::writeFailed;

    // The laid-out offsets are consecutive, so writing records then data blocks in index order puts each one
    // where its entry says.
    std::vector<char> buffer(1 << 20);
    for (const auto& entry : original.entries)
        if (const auto outcome = copyBlock(input, entry.recordOffset(), veltraneRecordSize, output, buffer);
            outcome != CopyOutcome::done)
            return outcome;
    for (const auto& entry : original.entries)
        if (const auto outcome =
                copyBlock(input, entry.dataOffset(), static_cast<std::uint64_t>(entry.dataSize()), output, buffer);
            outcome != CopyOutcome::done)
            return outcome;
    return CopyOutcome::done;
}
} // namespace

// Within an entry the data size sits at byte 8, the data offset at 16 and the record offset at 24,
// all little-endian. The setters touch just their own 8 bytes, so everything else in an entry is
// carried over unchanged.
std::int32_t VeltraneEntry::dataSize() const { return static_cast<std::int32_t>(readLittle(bytes.data() + 8, 4)); }
std::uint64_t VeltraneEntry::dataOffset() const { return readLittle(bytes.data() + 16, 8); }
std::uint64_t VeltraneEntry::recordOffset() const { return readLittle(bytes.data() + 24, 8); }
void VeltraneEntry::setDataOffset(std::uint64_t offset) { writeLittle(bytes.data() + 16, offset, 8); }
void VeltraneEntry::setRecordOffset(std::uint64_t offset) { writeLittle(bytes.data() + 24, offset, 8); }

VeltraneHeader readVeltraneHeader(const juce::File& file)
{
    VeltraneHeader header;
    const auto path = pathText(file);
    juce::FileInputStream input(file);
    // A negative length is raised to 0 before the conversion, which would otherwise turn it into a
    // huge unsigned size that passes the later checks.
    const auto fileSize = static_cast<std::uint64_t>(std::max<juce::int64>(0, input.getTotalLength()));
    if (input.failedToOpen() || fileSize == 0)
    {
        spdlog::error("Optimise - Unable to read: {}", path);
        return header;
    }

    char magic[8];
    if (!readExactly(input, magic, sizeof magic))
    {
        spdlog::error("Optimise - Unable to read: {}", path);
        return header;
    }
    if (std::memcmp(magic, "Veltrane", sizeof magic) != 0)
    {
        spdlog::error("Optimise - Corrupt veltrane: {} - Header doesn't match", path);
        return header;
    }

    std::uint8_t number[4];
    if (!readExactly(input, number, 4) || static_cast<std::int32_t>(readLittle(number, 4)) != veltraneVersion)
    {
        spdlog::error("Optimise - Corrupt veltrane: {} - Unrecognised format version", path);
        return header;
    }
    const std::int32_t version = veltraneVersion;

    const bool countRead = readExactly(input, number, 4);
    // Read as signed, so a stored value of 0x80000000 or more turns negative and fails the lower
    // bound.
    const auto count = static_cast<std::int32_t>(readLittle(number, 4));
    if (!countRead || count < 1 || count > veltraneMaxEntries)
    {
        spdlog::error("Optimise - Corrupt veltrane: {}  - Invalid number of files found", path);
        return header;
    }

    // Checked before anything is allocated, so a forged count cannot ask for more memory than the file holds.
    const auto entries = static_cast<std::uint64_t>(count);
    if (fileSize < veltraneFixedHeaderSize + entries * (veltraneEntrySize + veltraneRecordSize))
    {
        spdlog::error("Optimise - Corrupt veltrane: {} - Index doesn't fit the file", path);
        return header;
    }
    try
    {
        header.entries.resize(entries);
    }
    catch (const std::bad_alloc&)
    {
        spdlog::error("Optimise - Unable to read: {}", path);
        header.entries.clear();
        return header;
    }
    for (auto& entry : header.entries)
        if (!readExactly(input, entry.bytes.data(), entry.bytes.size()) || !entryFits(entry, fileSize))
        {
            spdlog::error("Optimise - Corrupt veltrane: {} - Index doesn't fit the file", path);
            header.entries.clear();
            return header;
        }
    // Set last, after every entry has passed. On any earlier return the count keeps its initial
    // value, and optimiseVeltrane takes a count of 0 as unreadable.
    header.version = version;
    header.count = count;
    return header;
}

// Compares the first four entries at most, that is up to three gaps. A record lying before its
// predecessor makes the unsigned difference wrap to a huge number, which also counts as out of
// place. With fewer than two entries there is no gap, so the answer is false.
bool headerNeedsOptimising(const VeltraneHeader& header)
{
    const auto checked = std::min<std::size_t>(header.entries.size(), 4);
    for (std::size_t i = 1; i < checked; ++i)
        if (header.entries[i].recordOffset() - header.entries[i - 1].recordOffset() != veltraneRecordSize)
            return true;
    return false;
}

// The end of the last entry's data. This equals the file size when data blocks lie in index order,
// as they do after layOutVeltrane.
std::uint64_t getVeltraneSize(const VeltraneHeader& header)
{
    if (header.entries.empty())
        return 0;
    const auto& last = header.entries.back();
    return last.dataOffset() + static_cast<std::uint64_t>(last.dataSize());
}

// Places the index, then all records, then all data blocks, without gaps. If the data area starts
// at D and the sizes are 100, 50 and 70, the data offsets become D, D + 100 and D + 150. Sizes
// must not be negative, which readVeltraneHeader has checked.
void layOutVeltrane(VeltraneHeader& header)
{
    const auto n = static_cast<std::uint64_t>(header.entries.size());
    const auto recordsStart = veltraneFixedHeaderSize + veltraneEntrySize * n;
    auto dataOffset = recordsStart + veltraneRecordSize * n;
    for (std::uint64_t i = 0; i < n; ++i)
    {
        auto& entry = header.entries[i];
        entry.setRecordOffset(recordsStart + veltraneRecordSize * i);
        entry.setDataOffset(dataOffset);
        dataOffset += static_cast<std::uint64_t>(entry.dataSize());
    }
}

bool writeVeltrane(juce::InputStream& input, const VeltraneHeader& original, const VeltraneHeader& laidOut,
                   juce::OutputStream& output)
{
    return streamContainer(input, original, laidOut, output) == CopyOutcome::done;
}

bool needsOptimising(const juce::File& file)
{
    const auto header = readVeltraneHeader(file);
    // An unreadable file ends up here as well and answers false, so it is logged but not put
    // forward for optimising.
    if (header.count < 2 || header.entries.size() != static_cast<std::size_t>(header.count))
        return false;
    return headerNeedsOptimising(header);
}

VeltraneOptimiseResult optimiseVeltrane(const juce::File& file)
{
    const auto path = pathText(file);
    spdlog::info("Optimise - Optimising: {}", path);
    const auto original = readVeltraneHeader(file);
    // Code 2 stands for a container that could not be read or was rejected, 4 for one that could
    // not be written. The default result, also used when there is nothing to do, means success.
    if (original.count == 0)
        return { file.getFullPathName(), 2 };
    if (original.count < 2 || original.entries.size() != static_cast<std::size_t>(original.count)
        || !headerNeedsOptimising(original))
        return {};

    // A copy, because the old offsets are still needed to find the blocks in the input.
    auto laidOut = original;
    layOutVeltrane(laidOut);

    juce::FileInputStream input(file);
    if (input.failedToOpen())
    {
        spdlog::error("Optimise - Unable to read: {}", path);
        return { file.getFullPathName(), 2 };
    }
    // A hidden name, so that a leftover from a crash is never listed as a container of its own.
    juce::TemporaryFile temporary(file, juce::TemporaryFile::useHiddenFile);
    // Starts as a write failure, so a temporary file that cannot be opened is reported with code 4
    // without a branch of its own.
    auto outcome = CopyOutcome::writeFailed;
    try
    {
        CheckedFileOutput output(temporary.getFile());
        if (output.openedOk())
        {
            outcome = streamContainer(input, original, laidOut, output);
            if (outcome == CopyOutcome::done && !output.finish())
                outcome = CopyOutcome::writeFailed;
        }
    }
    catch (const std::bad_alloc&)
    {
        outcome = CopyOutcome::writeFailed;
    }
    if (outcome == CopyOutcome::readFailed)
    {
        spdlog::error("Optimise - Unable to read: {}", path);
        return { file.getFullPathName(), 2 };
    }
    // The order of the two tests matters: the container is replaced only after a complete copy. On
    // the failing paths it stays as it was, and the temporary file is deleted by its destructor.
    if (outcome != CopyOutcome::done || !temporary.overwriteTargetFileWithTemporary())
    {
        spdlog::error("Optimise - Unable to save file - {}", path);
        return { file.getFullPathName(), 4 };
    }
    return {};
}
} // namespace qwcore::Orvane
