/*
 * Checks the reading, judging and rewriting of single containers against real files. Containers
 * are built as byte strings, damaged where a case calls for it, written to a temporary folder and
 * passed to optimiseVeltrane; the file is then read back and compared byte for byte. Besides the
 * new layout, the tests hold the rewrite to its promise on failure: the result code tells an
 * unusable container (2) from a failed save (4), and in both cases the container keeps its old
 * bytes.
 */
#include "qwcore/optimise/Veltrane.h"

#include "qwcore/optimise/tests/support/Containers.h"
#include "qwcore/tasks/tests/support/SmallTmpfs.h"
#include "testsupport/AsNobody.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

using namespace qwcore::Orvane;
using testsupport::getLittle;
using testsupport::putLittle;
using testsupport::readFile;
using testsupport::writeFile;

namespace
{
juce::File fileOf(const std::filesystem::path& path) { return juce::File(juce::String(path.string())); }

std::vector<std::string> namesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // The directory iterator gives no fixed order, so the names are sorted before lists are
    // compared.
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace

TEST(Veltrane, ScatteredContainerIsRewrittenIntoTheOptimisedLayout)
{
    testsupport::TempFolder folder;
    const auto path = folder / "a.veltrane";
    const auto entries = testsupport::sampleEntries(3);
    const auto before = testsupport::scatteredContainer(entries);
    writeFile(path, before);
    ASSERT_TRUE(needsOptimising(fileOf(path)));

    testsupport::LogCapture log;
    const auto result = optimiseVeltrane(fileOf(path));
    EXPECT_EQ(result.code, 0);
    EXPECT_TRUE(result.text.isEmpty());
    EXPECT_TRUE(log.hasLine("[info] Optimise - Optimising: " + path.string()));

    const auto after = readFile(path);
    const std::size_t n = 3;
    // Header, index and records take 16 + 32 + 40 bytes per entry beyond the first 16, so with
    // three entries the records start at 112, 152 and 192 and the data at 232. The data blocks are
    // 100, 101 and 102 bytes long, which puts them at 232, 332 and 433 and ends the file at 535.
    std::uint64_t dataOffset = 16 + 72 * n;
    ASSERT_EQ(after.substr(0, 16), before.substr(0, 16));
    for (std::size_t i = 0; i < n; ++i)
    {
        const std::size_t at = 16 + 32 * i;
        SCOPED_TRACE(i);
        EXPECT_EQ(after.substr(at, 16), before.substr(at, 16)) << "bytes 0-15 of the entry are kept";
        EXPECT_EQ(getLittle(after, at + 24, 8), 16 + 32 * n + 40 * i);
        EXPECT_EQ(getLittle(after, at + 16, 8), dataOffset);
        EXPECT_EQ(after.substr(16 + 32 * n + 40 * i, 40), entries[i].record);
        EXPECT_EQ(after.substr(dataOffset, entries[i].data.size()), entries[i].data);
        dataOffset += entries[i].data.size();
    }
    // The scattered input is 550 bytes long; the 15 bytes lost are the five stray ones after each
    // data block.
    EXPECT_EQ(after.size(), dataOffset) << "nothing the index does not name is carried over";
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{ "a.veltrane" }) << "no temporary file left";

    // A second run must find nothing to do, otherwise every optimise run would rewrite the same
    // containers again.
    EXPECT_FALSE(needsOptimising(fileOf(path)));
    EXPECT_EQ(optimiseVeltrane(fileOf(path)).code, 0);
    EXPECT_TRUE(readFile(path) == after) << "the optimised container changed";
}

TEST(Veltrane, ContainersThatNeedNoRewriteAreLeftAlone)
{
    const auto five = testsupport::sampleEntries(5);
    // Back to back for the first four entries; the fifth record lies elsewhere, which the test ignores.
    auto firstFourPacked = testsupport::packedContainer(five);
    const std::size_t fifth = 16 + 32 * 4;
    // The offset is set before the record is appended, since the current size is where the record
    // will land. Here that is 886 instead of the packed 336, still inside the file once the 40
    // bytes are added, so the index stays valid and the judgement rests on the layout alone.
    putLittle(firstFourPacked, fifth + 24, firstFourPacked.size(), 8);
    firstFourPacked += five[4].record;

    // One entry is left alone even when scattered, because a single record has no neighbour to be
    // apart from.
    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        { "one entry", testsupport::scatteredContainer(testsupport::sampleEntries(1)) },
        { "already optimised", testsupport::packedContainer(five) },
        { "first four back to back", firstFourPacked },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        testsupport::TempFolder folder;
        const auto path = folder / "c.veltrane";
        writeFile(path, c.bytes);
        EXPECT_FALSE(needsOptimising(fileOf(path)));
        const auto result = optimiseVeltrane(fileOf(path));
        EXPECT_EQ(result.code, 0);
        EXPECT_TRUE(result.text.isEmpty());
        EXPECT_TRUE(readFile(path) == c.bytes) << "the container changed";
    }
}

TEST(Veltrane, CorruptContainersGiveCodeTwoAndStayByteIdentical)
{
    const auto good = testsupport::scatteredContainer(testsupport::sampleEntries(3));
    // Each case damages its own copy of the good container, so one change at a time is tested.
    const auto changed = [&](const std::function<void(std::string&)>& change) {
        auto bytes = good;
        change(bytes);
        return bytes;
    };
    const std::size_t first = 16; // the first index entry
    // The values sit on the edges of the checks. 0x400001 is one above the entry limit, while
    // 0x400000 is allowed as a count but needs a 128 MiB index. A record at size - 39 overshoots
    // the end by one byte. The wrapping data offset is 2^64 - 6: adding the 100 data bytes in 64
    // bits gives 94, which would pass a plain comparison of offset plus size with the file size.
    const struct
    {
        const char* name;
        std::string bytes;
        const char* logged;
    } cases[] = {
        { "empty", "", "Unable to read" },
        { "shorter than the magic", "Velt", "Unable to read" },
        { "wrong magic", changed([](std::string& b) { b[0] = 'W'; }), "Header doesn't match" },
        { "version 2", changed([](std::string& b) { putLittle(b, 8, 2, 4); }), "Unrecognised format version" },
        { "no version", "Veltrane\x01", "Unrecognised format version" },
        { "count 0", changed([](std::string& b) { putLittle(b, 12, 0, 4); }), " - Invalid number of files found" },
        { "count -1", changed([](std::string& b) { putLittle(b, 12, 0xffffffff, 4); }),
          " - Invalid number of files found" },
        { "count above the limit", changed([](std::string& b) { putLittle(b, 12, 0x400001, 4); }),
          " - Invalid number of files found" },
        { "count larger than the file holds", changed([](std::string& b) { putLittle(b, 12, 0x400000, 4); }),
          "Index doesn't fit" },
        { "index overwritten with garbage", good.substr(0, 16 + 32 * 2 + 10) + std::string(300, 'x'),
          "Index doesn't fit" },
        { "negative data size", changed([&](std::string& b) { putLittle(b, first + 8, 0x80000000, 4); }),
          "Index doesn't fit" },
        { "data past the end", changed([&](std::string& b) { putLittle(b, first + 16, b.size() - 10, 8); }),
          "Index doesn't fit" },
        { "data offset wrapping round",
          changed([&](std::string& b) { putLittle(b, first + 16, ~std::uint64_t(0) - 5, 8); }), "Index doesn't fit" },
        { "record past the end", changed([&](std::string& b) { putLittle(b, first + 24, b.size() - 39, 8); }),
          "Index doesn't fit" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        testsupport::TempFolder folder;
        const auto path = folder / "bad.veltrane";
        writeFile(path, c.bytes);
        testsupport::LogCapture log;
        const auto result = optimiseVeltrane(fileOf(path));
        EXPECT_EQ(result.code, 2);
        EXPECT_EQ(result.text.toStdString(), path.string());
        EXPECT_TRUE(log.contains(c.logged)) << log.text();
        EXPECT_TRUE(log.contains("[error] Optimise - ")) << log.text();
        EXPECT_TRUE(readFile(path) == c.bytes) << "the container changed";
        // False here means unusable, not optimised: callers that need to tell the two apart have
        // to look at the code from optimiseVeltrane.
        EXPECT_FALSE(needsOptimising(fileOf(path)));
        EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{ "bad.veltrane" });
    }

    EXPECT_EQ(optimiseVeltrane(juce::File("/nonexistent-folder-of-tests/x.veltrane")).code, 2);
}

TEST(Veltrane, ASaveThatFailsLeavesTheOriginalInPlace)
{
    testsupport::TempFolder folder;
    const auto path = folder / "a.veltrane";
    const auto bytes = testsupport::scatteredContainer(testsupport::sampleEntries(3));
    writeFile(path, bytes);
    ::chmod(folder.path().c_str(), 0555); // no temporary file can be made beside it
    // Root ignores the folder's permission bits, so the call runs as an unprivileged user. Code 4
    // rather than 2 shows that the container was read and judged before the save failed. The
    // permissions are restored afterwards so that the folder can be cleaned up.
    const int code = testsupport::runAsNobody([&] { return optimiseVeltrane(fileOf(path)).code; });
    ::chmod(folder.path().c_str(), 0755);
    EXPECT_EQ(code, 4);
    EXPECT_TRUE(readFile(path) == bytes) << "the original changed";
}

TEST(Veltrane, AFullDiskMidwayLeavesTheOriginalInPlace)
{
    REQUIRE_ROOT("mounts a file system of its own");
    testsupport::TempFolder folder;
    // Declared after the folder and so destroyed before it, as the mount point lies inside that
    // folder.
    testsupport::SmallTmpfs disk(folder / "disk");
    ASSERT_TRUE(disk.isMounted());
    // About 600 KiB: the rewrite does not fit beside it in 1 MiB.
    const auto path = folder / "disk" / "big.veltrane";
    const auto bytes = testsupport::scatteredContainer(testsupport::sampleEntries(6, 100 * 1024));
    writeFile(path, bytes);
    // Makes sure the container itself was stored whole; a truncated one would fail as corrupt with
    // code 2 and never reach the save.
    ASSERT_EQ(std::filesystem::file_size(path), bytes.size());

    testsupport::LogCapture log;
    const auto result = optimiseVeltrane(fileOf(path));
    EXPECT_EQ(result.code, 4);
    EXPECT_EQ(result.text.toStdString(), path.string());
    EXPECT_TRUE(log.hasLine("[error] Optimise - Unable to save file - " + path.string()));
    EXPECT_TRUE(readFile(path) == bytes) << "the original changed";
    // The partly written temporary file must be gone too, or it would go on filling the disk.
    EXPECT_EQ(namesIn(folder / "disk"), std::vector<std::string>{ "big.veltrane" });
}
