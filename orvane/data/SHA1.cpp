/*
 * Computes SHA-1 digests and writes them as hex text. The text form turns into a byte block, the
 * block form settles the byte count, and sha1Digest cuts the bytes into 64-byte blocks, pads the
 * last one and passes each to sha1ProcessBlock. Only the five state words carry over from one
 * block to the next, so blocks must be processed in order.
 */
#include "orvane/data/SHA1.h"

#include <cstring>
#include <limits>

namespace Orvane
{
namespace
{
// n must lie between 1 and 31, because shifting a 32-bit value by 32 is undefined; the code here
// uses 1, 5 and 30.
constexpr std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Working byte by byte gives the same word on every host and needs no alignment: 61 62 63 80
// becomes 0x61626380.
std::uint32_t loadBigEndian(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

void processBytes(std::uint32_t* state, const std::uint8_t* block)
{
    // Only the first 16 words are set here; the rounds write the other 64 before reading them.
    std::uint32_t schedule[80];
    for (int i = 0; i < 16; ++i)
        schedule[i] = loadBigEndian(block + 4 * i);
    sha1ProcessBlock(state, schedule);
}
} // namespace

// One round: the five working words rotate by renaming, not by moving values around.
#define ORVANE_SHA1_ROUND(a, b, c, d, e, f, k, next)                                                                   \
    e += rotl(a, 5) + (f) + (k) + (next);                                                                              \
    b = rotl(b, 30);

// Each round shifts the roles of the five names by one place, so after five rounds every name has
// its first role again and the groups can follow one another without moving values. The macro
// relies on variables a to e and w where it is used.
#define ORVANE_SHA1_FIVE_ROUNDS(F, k, i)                                                                               \
    ORVANE_SHA1_ROUND(a, b, c, d, e, F(b, c, d), k, word(w, i))                                                        \
    ORVANE_SHA1_ROUND(e, a, b, c, d, F(a, b, c), k, word(w, i + 1))                                                    \
    ORVANE_SHA1_ROUND(d, e, a, b, c, F(e, a, b), k, word(w, i + 2))                                                    \
    ORVANE_SHA1_ROUND(c, d, e, a, b, F(d, e, a), k, word(w, i + 3))                                                    \
    ORVANE_SHA1_ROUND(b, c, d, e, a, F(c, d, e), k, word(w, i + 4))

namespace
{
// Takes the bits of y where x is 1 and those of z where it is 0: x = 1100, y = 1010, z = 0110
// gives 1010.
constexpr std::uint32_t choose(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return z ^ (x & (y ^ z)); }
constexpr std::uint32_t parity(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }
// A bit is set when at least two inputs have it: 1100, 1010 and 0110 give 1110.
constexpr std::uint32_t majority(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (z & (x | y)); }

// The schedule word of round i, filled in as the rounds reach it: expanding the whole schedule first in
// one loop lets the compiler vectorise it into loads that wait on the stores just made.
inline std::uint32_t word(std::uint32_t* w, int i)
{
    // Rounds must run in ascending order, since each word builds on earlier ones: word 16 needs
    // words 13, 8, 2 and 0.
    if (i >= 16)
        w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    return w[i];
}
} // namespace

void sha1ProcessBlock(std::uint32_t* state, std::uint32_t* w)
{
    // The rounds work on copies, because the old state is still needed for the additions at the
    // end.
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    ORVANE_SHA1_FIVE_ROUNDS(choose, 0x5a827999u, 0)
    ORVANE_SHA1_FIVE_ROUNDS(choose, 0x5a827999u, 5)
    ORVANE_SHA1_FIVE_ROUNDS(choose, 0x5a827999u, 10)
    ORVANE_SHA1_FIVE_ROUNDS(choose, 0x5a827999u, 15)
    ORVANE_SHA1_FIVE_ROUNDS(parity, 0x6ed9eba1u, 20)
    ORVANE_SHA1_FIVE_ROUNDS(parity, 0x6ed9eba1u, 25)
    ORVANE_SHA1_FIVE_ROUNDS(parity, 0x6ed9eba1u, 30)
    ORVANE_SHA1_FIVE_ROUNDS(parity, 0x6ed9eba1u, 35)
    ORVANE_SHA1_FIVE_ROUNDS(majority, 0x8f1bbcdcu, 40)
    ORVANE_SHA1_FIVE_ROUNDS(majority, 0x8f1bbcdcu, 45)
    ORVANE_SHA1_FIVE_ROUNDS(majority, 0x8f1bbcdcu, 50)
    ORVANE_SHA1_FIVE_ROUNDS(majority, 0x8f1bbcdcu, 55)
    ORVANE_SHA1_FIVE_ROUNDS(parity, 0xca62c1d6u, 60)
    ORVANE_SHA1_FIVE_ROUNDS(parity, 0xca62c1d6u, 65)
    ORVANE_SHA1_FIVE_ROUNDS(parity, 0xca62c1d6u, 70)
    ORVANE_SHA1_FIVE_ROUNDS(parity, 0xca62c1d6u, 75)

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

#undef ORVANE_SHA1_FIVE_ROUNDS
#undef ORVANE_SHA1_ROUND

void sha1Digest(const void* data, int numBytes, std::uint8_t* digest)
{
    std::uint32_t state[5] = { 0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u, 0xc3d2e1f0u };
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // A negative count becomes 0, which still yields the digest of an empty message.
    const std::size_t length = numBytes > 0 ? static_cast<std::size_t>(numBytes) : 0;

    std::size_t done = 0;
    for (; length - done >= 64; done += 64)
        processBytes(state, bytes + done);

    std::uint8_t last[64] = {};
    const std::size_t rest = length - done;
    // With nothing left over the copy is skipped, so a null data pointer is fine for an empty
    // message.
    if (rest > 0)
        std::memcpy(last, bytes + done, rest);
    last[rest] = 0x80;
    // The marker byte and the 8-byte length must both fit behind the data. 55 leftover bytes just
    // fit; with 56 the length has to move to a further block of zeros.
    if (rest >= 56)
    {
        processBytes(state, last);
        std::memset(last, 0, sizeof last);
    }
    // Widened to 64 bits before multiplying, so the bit count cannot overflow. For three bytes it
    // is 24, which lands in the last byte of the block.
    const std::uint64_t bits = static_cast<std::uint64_t>(length) * 8;
    for (int i = 0; i < 8; ++i)
        last[63 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
    processBytes(state, last);

    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            digest[4 * i + j] = static_cast<std::uint8_t>(state[i] >> (24 - 8 * j));
}

void sha1ToHex(const std::uint8_t* digest, char* hexText)
{
    static constexpr char digits[] = "0123456789abcdef";
    for (int i = 0; i < 20; ++i)
    {
        hexText[2 * i] = digits[digest[i] >> 4];
        hexText[2 * i + 1] = digits[digest[i] & 15];
    }
    hexText[40] = 0;
}

juce::String sha1Hex(const juce::MemoryBlock& data, int numBytes)
{
    const std::size_t size = data.getSize();
    if (numBytes < 0)
    {
        if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
            return {};
        numBytes = static_cast<int>(size);
    }
    else if (static_cast<std::size_t>(numBytes) > size)
    {
        numBytes = static_cast<int>(size);
    }
    // Differs from sha1Digest, which does produce a digest for zero bytes; callers see empty text
    // for empty input.
    if (numBytes == 0)
        return {};

    std::uint8_t digest[20] = {};
    sha1Digest(data.getData(), numBytes, digest);
    char hex[41];
    sha1ToHex(digest, hex);
    return juce::String(hex, 40);
}

juce::String sha1Hex(const juce::String& text, int numBytes)
{
    // The count refers to UTF-8 bytes, not characters, so a limit may fall inside a multi-byte
    // character.
    const juce::MemoryBlock bytes(text.toRawUTF8(), text.getNumBytesAsUTF8());
    return sha1Hex(bytes, numBytes);
}
} // namespace Orvane
