/*
 * Checks the path of a message between JSON and the bytes of a frame, in both directions.
 * MessageToXPCDictionary turns a message into typed values, encodeFrame adds a length and the
 * entries, FrameReader cuts an incoming stream back into bodies, and decodeDictionary and
 * XPCDictionaryToMessage lead back to JSON. Some expected bytes are put together by hand, so that
 * an error made alike in encoder and decoder still shows. The later tests fix the limits on frame
 * size, on the memory a reader holds and on nesting.
 */
#include "vacore/PrivilegedHelper/WireFormat.h"
#include "testsupport/LogCapture.h"

#include <gtest/gtest.h>

#include <limits>

using namespace VACore::PrivilegedHelper;
using testsupport::LogCapture;

namespace
{
// Puts the highest byte first; each cast keeps the low eight bits, so 1000 becomes 00 00 03 E8.
// The braces build the string from exactly four characters, so zero bytes are kept and do not end
// it.
std::string wireBigEndian32(std::uint32_t v)
{
    return { static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v) };
}

// One raw entry as a peer would write it.
std::string rawEntry(std::uint8_t kind, const std::string& key, const std::string& value)
{
    // An entry is one kind byte, the key length, the key, the value length and the value. Both
    // lengths are taken from the arguments, so a wrong length has to be built by hand, as one
    // malformed case does.
    return std::string(1, static_cast<char>(kind)) + wireBigEndian32(static_cast<std::uint32_t>(key.size())) + key
           + wireBigEndian32(static_cast<std::uint32_t>(value.size())) + value;
}

// A failed decode is recorded and gives an empty dictionary, so the calling test goes on instead
// of reading an empty optional.
Dictionary decoded(const std::string& body)
{
    std::string error;
    auto d = decodeDictionary(body, &error);
    EXPECT_TRUE(d.has_value()) << error;
    return d.value_or(Dictionary{});
}
} // namespace

TEST(WireFormatTest, EncodingKeepsScalarKindsAndSendsNestedValuesAsCompactText)
{
    const json message = { { "request", "zipStart" },
                           { "result", true },
                           { "value", 5 },
                           { "big", std::numeric_limits<std::uint64_t>::max() },
                           { "ratio", 0.25 },
                           { "zipManifest",
                             { { "items", json::array({ { { "src", "/a b/ü.zip" }, { "dst", "/c" } } }) } } },
                           { "list", json::array({ 1, "x" }) },
                           { "nothing", nullptr } };
    Dictionary d;
    MessageToXPCDictionary(message, d);

    // Eight members go in and seven come out. A receiver cannot tell a null member from one that
    // was not sent.
    EXPECT_EQ(d.size(), 7u) << "the null member crosses as nothing";
    EXPECT_EQ(d.find("nothing"), nullptr);
    EXPECT_EQ(*d.find("request"), DictionaryValue(std::string("zipStart")));
    EXPECT_EQ(*d.find("result"), DictionaryValue(true));
    EXPECT_EQ(*d.find("value"), DictionaryValue(std::int64_t{ 5 }));
    // The largest unsigned value has all 64 bits set, and the same bits read as a signed number
    // are -1.
    EXPECT_EQ(*d.find("big"), DictionaryValue(std::int64_t{ -1 })) << "unsigned values are taken as signed 64-bit";
    EXPECT_EQ(*d.find("ratio"), DictionaryValue(0.25));
    EXPECT_EQ(*d.find("zipManifest"), DictionaryValue(std::string(R"({"items":[{"dst":"/c","src":"/a b/ü.zip"}]})")))
        << "compact text, no spaces, non-ASCII as UTF-8";
    EXPECT_EQ(*d.find("list"), DictionaryValue(std::string(R"([1,"x"])")));

    Dictionary none;
    // The elements of a top-level array have no names to serve as keys, so nothing is written and
    // nothing is thrown.
    MessageToXPCDictionary(json::array({ 1, 2 }), none);
    EXPECT_TRUE(none.empty());
}

TEST(WireFormatTest, DecodingRestoresTypesAndParsesTextsThatLookLikeJson)
{
    Dictionary d;
    d.set("request", std::string("zipStart"));
    d.set("flag", false);
    d.set("count", std::int64_t{ -42 });
    d.set("size", std::uint64_t{ 18446744073709551615ull });
    d.set("ratio", 1.5);
    d.set("zipManifest", std::string(R"({"items": []})"));
    d.set("list", std::string("[1,2]"));
    d.set("empty", std::string());
    // This text has a brace, but not at its start, so it is not taken for JSON and comes back
    // unchanged.
    d.set("plain", std::string("x{y"));

    const json message = XPCDictionaryToMessage(d);
    EXPECT_EQ(message, (json{ { "request", "zipStart" },
                              { "flag", false },
                              { "count", -42 },
                              { "size", 18446744073709551615ull },
                              { "ratio", 1.5 },
                              { "zipManifest", { { "items", json::array() } } },
                              { "list", { 1, 2 } },
                              { "empty", "" },
                              { "plain", "x{y" } }));
    // JSON numbers of different types compare equal when their values match, so the comparison
    // above would not notice a changed type; these checks do.
    EXPECT_TRUE(message["size"].is_number_unsigned());
    EXPECT_TRUE(message["count"].is_number_integer());
    EXPECT_TRUE(message["ratio"].is_number_float());
}

TEST(WireFormatTest, DecodingDropsWhatItCannotHandleWithAnErrorLine)
{
    struct Case
    {
        std::uint8_t kind;
        std::string value;
        std::string expectedLine;
    };
    // The first six rows are kinds with no JSON counterpart. The last two begin like JSON but do
    // not parse, and text after a complete object is enough to refuse the whole.
    const Case cases[] = {
        { 0x13, std::string(8, '\0'), "[error] XPC Data type not handled - Date" },
        { 0x14, "abc", "[error] XPC Data type not handled - Data" },
        { 0x16, "", "[error] XPC Data type not handled - File Descriptor" },
        { 0x17, "", "[error] XPC Data type not handled - Shared Memory Region" },
        { 0x1a, "", "[error] XPC Data type not handled - Error" },
        { 0x7f, "zz", "[error] XPC Data type not handled - Unknown" },
        { 0x05, "[abc", "[error] Invalid JSON: [abc" },
        { 0x05, "{\"a\":1} trailing", "[error] Invalid JSON: {\"a\":1} trailing" },
    };
    for (const auto& c : cases)
    {
        LogCapture log;
        // A good entry goes before the bad one, to show that only the bad member is lost and the
        // rest of the message still arrives.
        const auto d = decoded(rawEntry(0x05, "request", "version") + rawEntry(c.kind, "other", c.value));
        EXPECT_EQ(XPCDictionaryToMessage(d), (json{ { "request", "version" } })) << c.expectedLine;
        EXPECT_TRUE(log.contains(c.expectedLine)) << c.expectedLine;
    }
}

TEST(WireFormatTest, EncodedDictionaryRoundTripsThroughFrames)
{
    Dictionary d;
    d.set("request", std::string("copyFile"));
    d.set("srcFile", std::string("/Volumes/Drive/Library \"x\"/ä"));
    d.set("result", true);
    d.set("value", std::int64_t{ std::numeric_limits<std::int64_t>::min() });
    d.set("u", std::uint64_t{ 7 });
    d.set("ratio", -0.0);
    d.set("", std::string("empty key"));
    // A kind that has no JSON form still has to survive encoding and decoding unchanged; it is
    // dropped only on the way to a message.
    d.set("when", OpaqueValue{ static_cast<std::uint8_t>(ValueKind::date), std::string(8, '\1') });

    FrameReader reader;
    const auto frame = encodeFrame(d) + encodeFrame(Dictionary{});
    // Delivered byte by byte: frames come out only when complete.
    std::vector<std::string> bodies;
    for (char c : frame)
    {
        reader.append(&c, 1);
        // Whatever is complete is taken out after every byte, so a frame handed out too early
        // would give a wrong body or a wrong count.
        while (auto body = reader.next())
            bodies.push_back(*body);
    }
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(decoded(bodies[0]), d);
    EXPECT_TRUE(decoded(bodies[1]).empty());
    EXPECT_EQ(reader.buffered(), 0u);
    EXPECT_FALSE(reader.failed());

    // The layout another program has to write.
    EXPECT_EQ(encodeFrame([] {
                  Dictionary one;
                  one.set("result", true);
                  return one;
              }()),
              wireBigEndian32(16) + rawEntry(0x01, "result", std::string(1, '\1')));
}

TEST(WireFormatTest, MalformedBodiesAreRejected)
{
    const std::string good = rawEntry(0x05, "request", "version");
    struct Case
    {
        std::string name;
        std::string body;
    };
    // Texts with a zero byte inside are built with an explicit length, since a plain literal would
    // end at that byte.
    const Case cases[] = {
        { "truncated entry", good.substr(0, good.size() - 1) },
        { "key length beyond the body", std::string(1, '\5') + wireBigEndian32(1000) + "request" },
        { "duplicate key", good + good },
        { "NUL in key", rawEntry(0x05, std::string("req\0uest", 8), "version") },
        { "NUL in string", rawEntry(0x05, "srcFile", std::string("/a\0/../etc", 10)) },
        { "boolean of two bytes", rawEntry(0x01, "b", "\1\1") },
        { "boolean other than 0 or 1", rawEntry(0x01, "b", "\2") },
        { "integer of 4 bytes", rawEntry(0x02, "zipToken", "\0\0\0\1") },
        { "double of 9 bytes", rawEntry(0x04, "d", std::string(9, '\0')) },
    };
    for (const auto& c : cases)
    {
        std::string error;
        EXPECT_FALSE(decodeDictionary(c.body, &error).has_value()) << c.name;
        // The reason has to be filled in on every refusal, because callers such as decoded() above
        // print it.
        EXPECT_FALSE(error.empty()) << c.name;
    }

    // The rule on zero bytes holds for the sender too: encoding throws and does not produce a body
    // that the decoder would refuse.
    Dictionary withNul;
    withNul.set("srcFile", std::string("/a\0b", 4));
    EXPECT_THROW(encodeDictionary(withNul), std::invalid_argument);
}

TEST(WireFormatTest, FramesOverOneMebibyteAreRefused)
{
    // Exactly at the limit is accepted.
    Dictionary atLimit;
    // One entry with a one-letter key needs 1 + 4 + 1 + 4 = 10 bytes besides its value, so this
    // value fills the body to exactly the limit.
    atLimit.set("s", std::string(maxFrameBodySize - 10, 'a'));
    const auto frame = encodeFrame(atLimit);
    EXPECT_EQ(frame.size(), maxFrameBodySize + 4);
    FrameReader reader;
    reader.append(frame.data(), frame.size());
    ASSERT_TRUE(reader.next().has_value());

    Dictionary over;
    // One byte more than above makes the body one byte too long, so the limit itself is the last
    // size allowed.
    over.set("s", std::string(maxFrameBodySize - 9, 'a'));
    EXPECT_THROW(encodeFrame(over), std::length_error);

    // A length over the limit fails the reader as soon as the length has arrived, before any body byte.
    FrameReader overReader;
    const auto header = wireBigEndian32(maxFrameBodySize + 1);
    overReader.append(header.data(), header.size());
    EXPECT_TRUE(overReader.failed());
    EXPECT_FALSE(overReader.next().has_value());

    // A good frame followed by an oversized one: the good one is still handed out, then the reader fails.
    FrameReader mixed;
    // The bad length arrives in the same append as the good frame, so the failure must not discard
    // what was complete before it.
    const auto both = encodeFrame(Dictionary{}) + wireBigEndian32(0xffffffff);
    mixed.append(both.data(), both.size());
    EXPECT_TRUE(mixed.next().has_value());
    EXPECT_TRUE(mixed.failed());
}

// A server counts what its readers hold: a reader grows no further than the frame being received, and
// holds nothing of a frame once it has handed it out.
TEST(WireFormatTest, AReaderHoldsMemoryOnlyForWhatIsStillToBeHandedOut)
{
    Dictionary big;
    big.set("s", std::string(maxFrameBodySize - 10, 'a'));
    const auto frame = encodeFrame(big);
    const auto small = encodeFrame(Dictionary{});
    // Three of the four length bytes of a second frame follow the first, so the reader ends up
    // holding a frame start whose size it cannot know yet.
    const auto stream = frame + small.substr(0, 3);

    FrameReader reader;
    // With nothing received, the reader asks for the four length bytes, as the size of the body is
    // known only after them.
    EXPECT_EQ(reader.missing(), 4u);
    std::size_t largest = 0;
    for (std::size_t at = 0; at < stream.size(); at += 65536) // as a socket delivers it
    {
        reader.append(stream.data() + at, std::min<std::size_t>(65536, stream.size() - at));
        largest = std::max(largest, reader.footprint());
        if (at == 0)
        {
            // The length has arrived with the first piece, so the count now covers the rest of the
            // whole frame, its four length bytes included.
            EXPECT_EQ(reader.missing(), frame.size() - 65536);
        }
    }
    // The allowance is one frame plus one piece as delivered; a buffer that grew by doubling could
    // go beyond it.
    EXPECT_LE(largest, frame.size() + 65536) << "never twice the frame";
    EXPECT_EQ(reader.missing(), 0u);
    ASSERT_TRUE(reader.next().has_value());
    EXPECT_EQ(reader.buffered(), 3u) << "the start of the next frame stays";
    EXPECT_LT(reader.footprint(), 64u) << "the frame's memory is given back";
    // Three length bytes are held, so one is missing before the size of the next frame is known.
    EXPECT_EQ(reader.missing(), 1u);
    reader.append(small.data() + 3, small.size() - 3);
    ASSERT_TRUE(reader.next().has_value());
    EXPECT_LT(reader.footprint(), 64u);
}

TEST(WireFormatTest, DeeplyNestedJsonTextDoesNotExhaustTheStack)
{
    // The largest nesting a frame can carry, as one text member.
    const std::size_t depth = maxFrameBodySize / 2 - 64;
    Dictionary d;
    d.set("request", std::string("zipStart"));
    d.set("zipManifest", std::string(depth, '[') + std::string(depth, ']'));
    const auto body = encodeDictionary(d);
    ASSERT_LE(body.size(), maxFrameBodySize);

    // Building, checking and destroying the value all have to manage this depth; one call per
    // level could use up the stack.
    const json message = XPCDictionaryToMessage(decoded(body));
    EXPECT_TRUE(message["zipManifest"].is_array());
}
