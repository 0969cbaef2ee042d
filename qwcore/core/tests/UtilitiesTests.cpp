/*
 * Exercises the helpers that format sizes and speeds, escape URLs, and read, write, copy and
 * remove files, by comparing their results with fixed expected values. The first three tests are
 * pure calls. The others each work in a TempFolder of their own, prepare files through testsupport
 * and check the disk afterwards, so no test depends on what another left behind.
 */
#include "qwcore/core/Utilities.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using testsupport::TempFolder;
using VACore::Filesystem::Path;

TEST(UtilitiesTest, FormatBytesPicksDecimalUnits)
{
    // The unit follows from the byte count before rounding, so 999999 stays in KB and prints as
    // "1000 KB" instead of moving up to "1.0 MB". Decimals grow with the unit: none for KB, one
    // for MB, two for GB, three for TB.
    const struct
    {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        { 0, "0 bytes" },
        { 999, "999 bytes" },
        { 1000, "1 KB" },
        { 1499, "1 KB" },
        { 1500, "2 KB" },
        { 999999, "1000 KB" },
        { 1000000, "1.0 MB" },
        { 1550000, "1.6 MB" },
        { 999999999, "1000.0 MB" },
        { 1500000000, "1.50 GB" },
        { 2000000000000, "2.000 TB" },
        { 1234567890123, "1.235 TB" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(qwcore::formatBytes(c.bytes), c.text) << c.bytes;
}

TEST(UtilitiesTest, MegabitsPerSecondUsesWholeBytesPerMillisecond)
{
    // The division to bytes per millisecond drops the remainder: 999 / 1000 gives 0, and 1999 /
    // 1000 gives 1 byte, which is 8000 bits a second or 0.008 megabits.
    EXPECT_DOUBLE_EQ(qwcore::toMegabitsPerSecond(999, 1000), 0.0);
    EXPECT_DOUBLE_EQ(qwcore::toMegabitsPerSecond(1999, 1000), 0.008);
    EXPECT_DOUBLE_EQ(qwcore::toMegabitsPerSecond(125000, 1000), 1.0);
    // A duration of zero has to give 0.0, not a division by zero.
    EXPECT_DOUBLE_EQ(qwcore::toMegabitsPerSecond(125000, 0), 0.0);
}

TEST(UtilitiesTest, UrlEncodeEscapesEveryReservedByte)
{
    EXPECT_EQ(qwcore::urlEncode("a b&c=d"), "a%20b%26c%3dd");
    EXPECT_EQ(qwcore::urlEncode("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(qwcore::urlEncode("{\"k\":1}/+"), "%7b%22k%22%3a1%7d%2f%2b");
    EXPECT_EQ(qwcore::urlEncode("é"), "%c3%a9");
    // The length is passed because a plain literal would end at its leading zero byte.
    EXPECT_EQ(qwcore::urlEncode(std::string("\0\xff", 2)), "%00%ff");
}

TEST(UtilitiesTest, InputStreamOnlyForReadableFiles)
{
    TempFolder t;
    testsupport::writeFile(t / "f.txt", "hello");
    auto stream = qwcore::createInputStream(juce::File((t / "f.txt").string()));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->readEntireStreamAsString(), "hello");
    EXPECT_EQ(qwcore::createInputStream(juce::File((t / "missing").string())), nullptr);
    // An existing folder is refused just like a missing file.
    EXPECT_EQ(qwcore::createInputStream(juce::File(t.path().string())), nullptr);
}

TEST(UtilitiesTest, WriteTextFileCreatesParentsAndWritesCrLf)
{
    TempFolder t;
    const juce::File f((t / "a/b/c.txt").string());
    EXPECT_TRUE(qwcore::writeTextFile(f, "one\ntwo\n"));
    EXPECT_EQ(testsupport::readFile(t / "a/b/c.txt"), "one\r\ntwo\r\n");
    EXPECT_TRUE(qwcore::writeTextFile(f, "short"));
    // The second text is shorter than the first, so leftover bytes would show if the file were not
    // replaced as a whole.
    EXPECT_EQ(testsupport::readFile(t / "a/b/c.txt"), "short");

    // A regular file stands where the parent folder is needed, so the folder cannot be created.
    testsupport::writeFile(t / "blocker", "file, not a folder");
    EXPECT_FALSE(qwcore::writeTextFile(juce::File((t / "blocker/x.txt").string()), "x"));
}

TEST(UtilitiesTest, RemoveFileOrFolder)
{
    TempFolder t;
    // Nothing to remove counts as success.
    EXPECT_TRUE(qwcore::removeFileOrFolder(Path((t / "missing").string())));
    testsupport::writeFile(t / "file.txt", "x");
    EXPECT_TRUE(qwcore::removeFileOrFolder(Path((t / "file.txt").string())));
    EXPECT_FALSE(fs::exists(t / "file.txt"));
    testsupport::writeFile(t / "dir/sub/x.txt", "x");
    EXPECT_TRUE(qwcore::removeFileOrFolder(Path((t / "dir").string())));
    EXPECT_FALSE(fs::exists(t / "dir"));
}

TEST(UtilitiesTest, CopyFolder)
{
    TempFolder t;
    testsupport::writeFile(t / "src/sub/x.txt", "x");
    testsupport::writeFile(t / "src/y.txt", "y");
    qwcore::copyFolder(Path((t / "src").string()), Path((t / "dst").string()));
    EXPECT_EQ(testsupport::readFile(t / "dst/sub/x.txt"), "x");
    EXPECT_EQ(testsupport::readFile(t / "dst/y.txt"), "y");
    EXPECT_TRUE(fs::exists(t / "src/y.txt"));

    const auto file = Path((t / "src/y.txt").string());
    try
    {
        qwcore::copyFolder(file, Path((t / "other").string()));
        // FAIL returns from the test instead of throwing, so the handler below does not catch it.
        FAIL() << "no exception";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ(std::string(e.what()), file.text() + " is not a directory");
    }
    EXPECT_THROW(qwcore::copyFolder(Path((t / "missing").string()), Path((t / "other").string())), std::runtime_error);
}
