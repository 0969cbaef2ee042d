/*
 * Checks SHA-1 digests of text and memory blocks, using the system's sha1sum program as an
 * independent reference along with fixed digests. The hex functions take a byte count: -1 means
 * everything, and a larger count than there are bytes is cut down to the size. Nothing to digest
 * gives an empty string there, whereas the lower-level digest call hashes an empty message like
 * any other.
 */
#include "orvane/data/SHA1.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>

namespace
{
using namespace Orvane;

juce::MemoryBlock randomBytes(size_t size, unsigned seed)
{
    juce::MemoryBlock block(size);
    std::mt19937 random(seed);
    auto* bytes = static_cast<std::uint8_t*>(block.getData());
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(random());
    return block;
}

// The digest that coreutils' sha1sum gives for the bytes.
juce::String sha1sum(const juce::MemoryBlock& bytes)
{
    // The temporary file is deleted when this object goes out of scope. Failures come back as text
    // in place of a digest, and the caller's check for 40 characters catches them and prints the
    // reason.
    juce::TemporaryFile file;
    if (!file.getFile().replaceWithData(bytes.getData(), bytes.getSize()))
        return "cannot write " + file.getFile().getFullPathName();
    juce::ChildProcess process;
    if (!process.start(juce::StringArray{ "sha1sum", file.getFile().getFullPathName() }))
        return "sha1sum did not start";
    const auto output = process.readAllProcessOutput();
    // sha1sum prints the digest, a space and then the file name, so the digest ends at the first
    // space.
    return output.upToFirstOccurrenceOf(" ", false, false);
}

TEST(SHA1, MatchesSha1sumAroundTheBlockBoundariesAndForOneMebibyte)
{
    // SHA-1 pads with at least 9 bytes to a multiple of 64. 55 + 9 fills one block exactly, while
    // 56 needs a second; 119 + 9 fills two, and 120 needs a third.
    for (const size_t size : { 1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 1024u * 1024u })
    {
        const auto bytes = randomBytes(size, static_cast<unsigned>(size));
        const auto expected = sha1sum(bytes);
        ASSERT_EQ(expected.length(), 40) << expected;
        EXPECT_EQ(sha1Hex(bytes, -1), expected) << size << " bytes";
        EXPECT_EQ(sha1Hex(bytes, static_cast<int>(size)), expected) << size << " bytes";
    }
}

TEST(SHA1, TextIsDigestedAsItsUtf8Bytes)
{
    const struct
    {
        const char* text;
        const char* digest;
    } cases[] = {
        { "abc", "a9993e364706816aba3e25717850c26c9cd0d89d" },
        { "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(sha1Hex(juce::String(c.text), -1), c.digest) << c.text;

    const auto accented = juce::String::fromUTF8("caf\xc3\xa9");
    // Four characters but five bytes, since the accented letter takes two in UTF-8. Hashing
    // characters or Latin-1 would give another digest.
    ASSERT_EQ(accented.length(), 4);
    const juce::MemoryBlock utf8("caf\xc3\xa9", 5);
    EXPECT_EQ(sha1Hex(accented, -1), sha1sum(utf8));
}

TEST(SHA1, NothingToDigestGivesTheEmptyTextButDigestGivesTheEmptyMessagesDigest)
{
    EXPECT_EQ(sha1Hex(juce::String(), -1), "");
    EXPECT_EQ(sha1Hex(juce::String("abc"), 0), "");
    EXPECT_EQ(sha1Hex(juce::MemoryBlock(), -1), "");

    std::uint8_t digest[20];
    sha1Digest("", 0, digest);
    char hex[41];
    // The last place is filled beforehand so that the string comparison fails unless sha1ToHex
    // writes the terminator itself.
    hex[40] = 'x';
    sha1ToHex(digest, hex);
    EXPECT_STREQ(hex, "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(SHA1, CountSelectsAPrefixAndIsLimitedToTheBlock)
{
    const auto abc = sha1Hex(juce::String("abc"), -1);
    EXPECT_EQ(sha1Hex(juce::String("abcdef"), 3), abc);

    const juce::MemoryBlock block("abc", 3);
    // A count of 4 for three bytes is cut to 3, so the digest is that of "abc".
    EXPECT_EQ(sha1Hex(block, 4), abc) << "one byte past the end";
    EXPECT_EQ(sha1Hex(block, INT_MAX), abc);
}

TEST(SHA1, BlockIsLeftAsItWas)
{
    const auto bytes = randomBytes(200, 7);
    const auto copy = bytes;
    sha1Hex(bytes, -1);
    // 77 bytes is one full block and a partial one, so the prefix path is run as well as the whole
    // block.
    sha1Hex(bytes, 77);
    EXPECT_EQ(bytes, copy);
}

TEST(SHA1, BlockTooLargeForTheCountIsRefusedWhole)
{
    // Zeroed pages are not touched until read, so this costs no real memory.
    juce::MemoryBlock huge(static_cast<size_t>(INT_MAX) + 1, true);
    // The size is one more than an int can hold, so -1 cannot be turned into a count. The result
    // is empty rather than the digest of some part.
    EXPECT_EQ(sha1Hex(huge, -1), "");
    EXPECT_EQ(sha1Hex(huge, 64), sha1Hex(juce::MemoryBlock(64, true), -1)) << "a count that fits still works";
}
} // namespace
