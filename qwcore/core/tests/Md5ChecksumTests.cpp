/*
 * Checks MD5 digests of memory and of files against published values and against the openssl
 * command, which must be installed for the file test. Data goes in through update or
 * updateFromFile, and getHex ends the calculation. A missing file and an unreadable one are told
 * apart by readFailed together with the digest text.
 */
#include "qwcore/core/Md5Checksum.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

using testsupport::TempFolder;

TEST(Md5ChecksumTest, KnownDigests)
{
    const struct
    {
        std::string data, hex;
    } cases[] = {
        { "", "d41d8cd98f00b204e9800998ecf8427e" },
        { "abc", "900150983cd24fb0d6963f7d28e17f72" },
        { "The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6" },
    };
    for (const auto& c : cases)
    {
        qwcore::Md5Checksum md5;
        md5.update(c.data.data(), c.data.size());
        EXPECT_EQ(md5.getHex(), c.hex) << c.data;
    }
}

// Splitting "abc" into "a" and "bc" must not change the digest. The first getHex finishes it, so
// data fed afterwards is ignored and a second call returns the same text.
TEST(Md5ChecksumTest, IncrementalFeedsAndFinishedDigestIsFixed)
{
    qwcore::Md5Checksum md5;
    md5.update("a", 1);
    md5.update("bc", 2);
    EXPECT_EQ(md5.getHex(), "900150983cd24fb0d6963f7d28e17f72");
    md5.update("more", 4);
    EXPECT_EQ(md5.getHex(), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5ChecksumTest, FilesOfEverySize)
{
    TempFolder t;
    // Sizes around the read size, and one of several reads, compared with openssl's own digest.
    for (size_t size : { size_t{ 0 }, size_t{ 1 }, size_t{ 511 }, size_t{ 512 }, size_t{ 513 }, size_t{ (1 << 20) + 7 },
                         size_t{ 3 << 20 } })
    {
        std::string data(size, '\0');
        // Fills the file with a repeatable pattern that varies along its length, so a block
        // skipped or read twice changes the digest. For i = 1 the shifted product is 324027, whose
        // low byte is 187.
        for (size_t i = 0; i < size; ++i)
            data[i] = static_cast<char>((i * 2654435761u) >> 13);
        const auto file = t / ("f" + std::to_string(size));
        testsupport::writeFile(file, data);

        qwcore::Md5Checksum expected;
        expected.update(data.data(), data.size());
        qwcore::Md5Checksum fromFile;
        fromFile.updateFromFile(juce::File(file.string()));
        EXPECT_FALSE(fromFile.readFailed());
        EXPECT_EQ(fromFile.getHex(), expected.getHex()) << size;

        // With -r openssl prints the digest before the file name, so the first 32 characters of
        // the line are the hex digits compared below.
        const auto cmd = "openssl md5 -r '" + file.string() + "'";
        FILE* pipe = popen(cmd.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char buf[64] = {};
        // A null result means the command printed nothing, and then there is no digest to compare.
        ASSERT_NE(fgets(buf, sizeof buf, pipe), nullptr);
        pclose(pipe);
        EXPECT_EQ(fromFile.getHex(), std::string(buf, 32)) << size;
    }
}

TEST(Md5ChecksumTest, MissingFileIsTheDigestOfNoData)
{
    TempFolder t;
    qwcore::Md5Checksum md5;
    md5.updateFromFile(juce::File((t / "missing").string()));
    EXPECT_EQ(md5.getHex(), "d41d8cd98f00b204e9800998ecf8427e");
    // A file that isn't there counts as empty, not as a read error.
    EXPECT_FALSE(md5.readFailed());
}

TEST(Md5ChecksumTest, ReadErrorGivesNoDigest)
{
    // A folder opens but every read fails: that must not pass for the digest of an empty file.
    TempFolder t;
    qwcore::Md5Checksum md5;
    md5.updateFromFile(juce::File(t.path().string()));
    EXPECT_TRUE(md5.readFailed());
    // An empty string can't be mistaken for a digest, which has 32 characters.
    EXPECT_EQ(md5.getHex(), "");
}
