/*
 * Pins down what parseJSON and its variants for streams, files and possible scripts return, both
 * as values and as error texts. Parsing has a fast stage and falls back to the framework parser,
 * so many expectations are taken from juce::JSON itself. An integer beyond 64 bits reveals which
 * of the two read a document: the fast stage makes it a double, the framework wraps it round. The
 * error string is an optional output that a successful call empties, which is why several tests
 * fill it with "stale" first.
 */
#include "orvane/foundation/JSONReader.h"

#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
// One-line output makes member names, their order and their values comparable as text. It does not
// show whether an integer is held in 32 or 64 bits, so the number tests ask the var for its type.
juce::String readerToJSON(const juce::var& v) { return juce::JSON::toString(v, true); }

// A depth of 2 around "1" gives "[[1]]".
juce::String nested(int depth, const juce::String& inner)
{
    return juce::String::repeatedString("[", depth) + inner + juce::String::repeatedString("]", depth);
}

// Unwraps in a loop, so a depth of over a thousand levels costs no call stack here. It stops at
// the first value that is not a one-element array, so an empty array is returned as it is.
juce::var innermost(juce::var v)
{
    while (v.isArray() && v.size() == 1)
        v = v[0];
    return v;
}
} // namespace

TEST(JSONReaderTest, EmptyTextIsVoidWithoutError)
{
    for (const char* text : { "", "   ", " \n\t\r " })
    {
        // The old text must be gone afterwards: blank input counts as success with a void result,
        // not as an error.
        juce::String error = "stale";
        const auto v = Orvane::parseJSON(text, &error);
        EXPECT_TRUE(v.isVoid()) << text;
        EXPECT_TRUE(error.isEmpty()) << text;
    }
}

TEST(JSONReaderTest, TopLevelScalarIsRefusedWithTheFrameworkText)
{
    // All of these are valid JSON by the standard, yet a document must be an object or an array.
    // The "1:1" is line and column of the first character.
    for (const char* text : { "42", "\"text\"", "true", "false", "null" })
    {
        juce::String error;
        const auto v = Orvane::parseJSON(text, &error);
        EXPECT_TRUE(v.isVoid()) << text;
        EXPECT_EQ(error, "1:1: error: Expected '{' or '['") << text;
    }
}

TEST(JSONReaderTest, RepeatedMemberKeepsTheLaterValueAtItsFirstPlace)
{
    juce::String error;
    const auto v = Orvane::parseJSON(R"({"a": 1, "b": 0, "a": 2})", &error);
    ASSERT_TRUE(error.isEmpty()) << error;
    // The property set keeps insertion order, so the index shows the place: "a" stays at 0
    // although its value 2 was read after "b".
    const auto& props = v.getDynamicObject()->getProperties();
    ASSERT_EQ(props.size(), 2);
    EXPECT_EQ(props.getName(0).toString(), "a");
    EXPECT_EQ((int)props.getValueAt(0), 2);
    EXPECT_EQ(props.getName(1).toString(), "b");
}

TEST(JSONReaderTest, NamesWithTheSameHashStaySeparate)
{
    // Both names hash to 2112 (65 * 31 + 97 and 66 * 31 + 66). Asserting it first keeps the test
    // meaningful: with different hashes the rest would pass without trying a collision.
    ASSERT_EQ(juce::String("Aa").hashCode(), juce::String("BB").hashCode());
    // The second object has the names in swapped order, so a name recognised by its hash or by its
    // place alone would come out wrong in one of the two.
    const auto v = Orvane::parseJSON(R"([{"Aa": 1, "BB": 2}, {"BB": 3, "Aa": 4}])");
    for (int i = 0; i < 2; ++i)
    {
        const auto& props = v[i].getDynamicObject()->getProperties();
        ASSERT_EQ(props.size(), 2);
        EXPECT_EQ(props.getName(0).toString(), i == 0 ? "Aa" : "BB");
        EXPECT_EQ(props.getName(1).toString(), i == 0 ? "BB" : "Aa");
    }
    EXPECT_EQ((int)v[0]["Aa"], 1);
    EXPECT_EQ((int)v[0]["BB"], 2);
    EXPECT_EQ((int)v[1]["BB"], 3);
    EXPECT_EQ((int)v[1]["Aa"], 4);
}

TEST(JSONReaderTest, NumberTypes)
{
    enum Kind
    {
        Int,
        Int64,
        Double
    };
    // The width follows the magnitude: -2147483648 would fit an int but is expected as Int64,
    // because 2147483648 without its sign does not. A fraction or an exponent makes a double even
    // for a whole value, as in "1.0" and "1e2", and "-0" is the plain integer 0.
    const struct
    {
        const char* text;
        Kind kind;
        juce::int64 integer;
        double real;
    } cases[] = {
        { "0", Int, 0, 0 },
        { "-0", Int, 0, 0 },
        { "2147483647", Int, 2147483647, 0 },
        { "-2147483647", Int, -2147483647, 0 },
        { "-2147483648", Int64, -2147483648LL, 0 },
        { "2147483648", Int64, 2147483648LL, 0 },
        { "5000000000", Int64, 5000000000LL, 0 },
        { "9223372036854775807", Int64, std::numeric_limits<juce::int64>::max(), 0 },
        { "-9223372036854775808", Int64, std::numeric_limits<juce::int64>::min(), 0 },
        // The framework parser would wrap these round; the fast stage makes them doubles.
        { "9223372036854775808", Double, 0, 9223372036854775808.0 },
        { "12345678901234567890", Double, 0, 12345678901234567890.0 },
        { "-99999999999999999999", Double, 0, -99999999999999999999.0 },
        { "1.0", Double, 0, 1.0 },
        { "1e2", Double, 0, 100.0 },
        { "-2.5E-3", Double, 0, -0.0025 },
    };

    for (const auto& c : cases)
    {
        juce::String error;
        // The brackets are needed because a number at the top level is refused.
        const auto v = Orvane::parseJSON("[" + juce::String(c.text) + "]", &error);
        ASSERT_TRUE(error.isEmpty()) << c.text << ": " << error;
        ASSERT_EQ(v.size(), 1) << c.text;
        const auto& n = v[0];
        switch (c.kind)
        {
        case Int:
            // isInt and isInt64 exclude each other, so the type check also fails when the value is
            // right but stored in the wrong width.
            EXPECT_TRUE(n.isInt()) << c.text;
            EXPECT_EQ((juce::int64)n, c.integer) << c.text;
            break;
        case Int64:
            EXPECT_TRUE(n.isInt64()) << c.text;
            EXPECT_EQ((juce::int64)n, c.integer) << c.text;
            break;
        case Double:
            EXPECT_TRUE(n.isDouble()) << c.text;
            EXPECT_DOUBLE_EQ((double)n, c.real) << c.text;
            break;
        }
    }
}

TEST(JSONReaderTest, ValuesOfEveryKind)
{
    juce::String error;
    const auto v = Orvane::parseJSON(
        juce::String::fromUTF8(
            R"({"s": "caf\u00e9 \"q\" \ud83d\ude00", "t": true, "f": false, "n": null, "a": [], "o": {}, "big": 1e300, "raw": "ü"})"),
        &error);
    ASSERT_TRUE(error.isEmpty()) << error;
    EXPECT_EQ(v["s"].toString(), juce::String::fromUTF8("caf\xc3\xa9 \"q\" \xf0\x9f\x98\x80"));
    EXPECT_TRUE(v["t"].isBool());
    EXPECT_TRUE((bool)v["t"]);
    EXPECT_TRUE(v["f"].isBool());
    EXPECT_FALSE((bool)v["f"]);
    // A null member is present but reads as void, the same as a missing one, so hasProperty is
    // what tells them apart.
    EXPECT_TRUE(v.getDynamicObject()->hasProperty("n"));
    EXPECT_TRUE(v["n"].isVoid());
    EXPECT_TRUE(v["a"].isArray());
    EXPECT_EQ(v["a"].size(), 0);
    EXPECT_NE(v["o"].getDynamicObject(), nullptr);
    EXPECT_EQ(v["raw"].toString(), juce::String::fromUTF8("\xc3\xbc"));
    EXPECT_TRUE(v["big"].isDouble());
}

TEST(JSONReaderTest, NonAsciiTextMatchesTheFrameworkParser)
{
    const auto text =
        juce::String::fromUTF8("{\"name\": \"Caf\xc3\xa9 \xe2\x82\xac\", \"l\xc3\xa4nge\": [\"\xc3\xa0\", \"b\"], "
                               "\"big\": 12345678901234567890}");
    juce::String error;
    const auto fast = Orvane::parseJSON(text, &error);
    ASSERT_TRUE(error.isEmpty()) << error;
    // Without this check the comparison below could be the framework parser against itself. "big"
    // is left out of that comparison because the two parsers differ on it by design.
    ASSERT_TRUE(fast["big"].isDouble()) << "the fast stage read it";

    juce::var framework;
    ASSERT_TRUE(juce::JSON::parse(text, framework).wasOk());
    EXPECT_EQ(fast["name"].toString(), framework["name"].toString());
    // The non-ASCII name has to be built with fromUTF8, as a plain char literal is taken as ASCII
    // by juce::String.
    EXPECT_EQ(readerToJSON(fast[juce::Identifier(juce::String::fromUTF8("l\xc3\xa4nge"))]),
              readerToJSON(framework[juce::Identifier(juce::String::fromUTF8("l\xc3\xa4nge"))]));
}

// Documents the fast stage does not take: the caller gets exactly what the framework parser gives.
TEST(JSONReaderTest, RefusedByTheFastStageMeansTheFrameworkDecides)
{
    const char* documents[] = {
        R"({"": 1})",      // empty member name
        R"(["a\u0000b"])", // NUL inside a string
        R"([01, 2])",      // leading zero
        R"(['single'])",   // single-quoted string
        R"([1] trailing)", // text after the top-level value
        R"([1,])",         // trailing comma
        R"([1e400])",      // beyond the largest double
        R"({"a": tru})",   // broken literal
        R"({"a" 1})",      // missing colon
        R"([1, 2)",        // unclosed array
        "[\"tab\there\"]", // control character in a string
        "[\xff]",          // invalid UTF-8
    };

    for (const char* text : documents)
    {
        // Some of these documents are accepted by the framework; its message is then empty and
        // "stale" must have been cleared.
        juce::String error = "stale";
        const auto ours = Orvane::parseJSON(text, &error);

        juce::var theirs;
        const auto result = juce::JSON::parse(text, theirs);
        EXPECT_EQ(error, result.getErrorMessage()) << text;
        // On failure our result must be void, whatever the framework left in its output variable.
        EXPECT_EQ(readerToJSON(ours), result.wasOk() ? readerToJSON(theirs) : readerToJSON(juce::var())) << text;
    }
}

TEST(JSONReaderTest, NestingDepthDecidesWhichParserReadsIt)
{
    // 9223372036854775808 is a double from the fast stage and a wrapped 64-bit integer from the framework.
    const juce::String marker = "9223372036854775808";

    const auto at1024 = Orvane::parseJSON(nested(1024, marker));
    EXPECT_TRUE(innermost(at1024).isDouble());

    juce::String error;
    // One level more than the fast stage takes. The switch stays hidden from the caller: no error
    // is set and a value still comes back.
    const auto at1025 = Orvane::parseJSON(nested(1025, marker), &error);
    EXPECT_TRUE(error.isEmpty()) << error;
    EXPECT_TRUE(innermost(at1025).isInt64()) << "handed to the framework parser";
}

TEST(JSONReaderTest, DeepNestingIsRefusedWithoutCrashing)
{
    // This is the limit for the fallback, above the fast stage's 1024, so depths between the two
    // are still read.
    const auto limit = Orvane::JSONLimits::fallbackMaxDepth;
    // The cases meet the limit from both sides: exactly at it is accepted, one level more is
    // refused. Objects count as levels like arrays, and the runs of 100000 must end in an error
    // whether or not the brackets are closed.
    const struct
    {
        juce::String text;
        bool accepted;
    } cases[] = {
        { nested(limit, "1"), true },
        { nested(limit + 1, "1"), false },
        { juce::String::repeatedString("[", 100000), false },
        { juce::String::repeatedString("{\"a\":", 100000), false },
        { nested(100000, "1"), false },
        // Brackets inside strings do not count, nor does what follows the top-level value.
        { "[\"" + juce::String::repeatedString("[", 5000) + "\"]", true },
        { "[1] " + juce::String::repeatedString("[", 5000), true },
    };

    for (const auto& c : cases)
    {
        juce::String error;
        const auto v = Orvane::parseJSON(c.text, &error);
        // Error text and void result must agree: an accepted document has neither, a refused one
        // has both. The text is cut to 40 characters to keep a failure message readable.
        EXPECT_EQ(error.isEmpty(), c.accepted) << c.text.substring(0, 40) << ": " << error;
        EXPECT_EQ(v.isVoid(), !c.accepted) << c.text.substring(0, 40);
    }

    juce::String error;
    Orvane::parseJSON(nested(limit + 1, "1"), &error);
    EXPECT_EQ(error, "1:2049: error: Nesting deeper than 2048 levels");
}

TEST(JSONReaderTest, ManyRecordsWithTheSameNames)
{
    juce::MemoryOutputStream out;
    out << "[";
    for (int i = 0; i < 10000; ++i)
        out << (i > 0 ? "," : "") << "{\"id\": " << i << ", \"name\": \"n" << i << "\", \"tags\": [\"x\"]}";
    out << "]";
    const auto text = out.toString();

    juce::String error;
    const auto v = Orvane::parseJSON(text, &error);
    ASSERT_TRUE(error.isEmpty()) << error;
    ASSERT_EQ(v.size(), 10000);
    // Samples the first two records, one in the middle and the last, so that a name or text
    // carried over from an earlier record would show.
    for (int i : { 0, 1, 5000, 9999 })
    {
        EXPECT_EQ((int)v[i]["id"], i);
        EXPECT_EQ(v[i]["name"].toString(), "n" + juce::String(i));
        const auto& props = v[i].getDynamicObject()->getProperties();
        ASSERT_EQ(props.size(), 3);
        // The members must stand in the order of the text in every sampled record, with "id" at 0
        // and "tags" at 2.
        EXPECT_EQ(props.getName(0), juce::Identifier("id"));
        EXPECT_EQ(props.getName(2), juce::Identifier("tags"));
    }
}

// The caches of names and short texts outlive a document on its thread: a later document with other names
// at the same places, names of the same hash, more names than the cache keeps, or other texts must read as
// if it came first.
TEST(JSONReaderTest, DocumentsReadOneAfterAnotherKeepTheirOwnNamesAndTexts)
{
    // Names and texts are numbered, so each of the 5000 pairs differs and none can be served from
    // an earlier one.
    juce::MemoryOutputStream manyNames;
    manyNames << "{";
    for (int i = 0; i < 5000; ++i)
        manyNames << (i > 0 ? "," : "") << "\"name" << i << "\": \"text" << i << "\"";
    manyNames << "}";

    // Where no result is given, the framework parser's is expected.
    const struct
    {
        juce::String text, result;
    } documents[] = {
        { R"([{"Aa": "one", "k": 1}, {"Aa": "one", "k": 2}])", {} },
        { R"([{"BB": "two", "k": 3}])", {} },
        { manyNames.toString(), {} },
        { R"({"Aa": "one", "name4999": "text1"})", {} },
        // Read by the on-demand walk, which takes the integer beyond 64 bits as a double.
        { R"([{"id": 12345678901234567890123, "BB": "three"}])", R"([{"id": 1.234567890123457e22, "BB": "three"}])" },
        { R"([{"Aa": "two", "BB": "one"}])", {} },
    };

    // In the second round even the first document meets whatever the later ones left behind,
    // including the 5000 names.
    for (int round = 0; round < 2; ++round)
    {
        for (const auto& document : documents)
        {
            juce::String error;
            const auto ours = Orvane::parseJSON(document.text, &error);
            ASSERT_TRUE(error.isEmpty()) << error;
            // The long integer needs a written-out result, since the framework would wrap it and
            // give a different number.
            const auto expected =
                document.result.isEmpty() ? readerToJSON(juce::JSON::parse(document.text)) : document.result;
            EXPECT_EQ(readerToJSON(ours), expected) << document.text.substring(0, 60);
        }
    }
}

TEST(JSONReaderTest, FromStreamReadsFromTheCurrentPosition)
{
    const juce::String text = "garbage{\"a\": [1, 2]}";
    // With false the stream reads straight from the String's bytes, so text must outlive it.
    juce::MemoryInputStream stream(text.toRawUTF8(), text.getNumBytesAsUTF8(), false);
    // "garbage" is 7 bytes long, so reading starts at the brace. Starting from 0 instead would
    // give a parse error.
    stream.setPosition(7);

    juce::String error;
    const auto v = Orvane::parseJSONFromStream(stream, &error);
    EXPECT_TRUE(error.isEmpty()) << error;
    EXPECT_EQ(readerToJSON(v), R"({"a": [1, 2]})");
}

TEST(JSONReaderTest, FromFile)
{
    testsupport::TempFolder folder;
    testsupport::writeFile(folder / "cells.json", R"([{"title": "one"}])");

    juce::String error = "stale";
    const auto v = Orvane::parseJSONFromFile(juce::File((folder / "cells.json").string()), &error);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(v[0]["title"].toString(), "one");

    // A folder cannot be read as a file and is reported just like a path that does not exist.
    for (const auto& missing : { folder.path(), folder / "missing.json" })
    {
        error.clear();
        const auto none = Orvane::parseJSONFromFile(juce::File(missing.string()), &error);
        EXPECT_TRUE(none.isVoid());
        EXPECT_EQ(error, "Unable to load JSON file");
    }
}

TEST(JSONReaderTest, JSONOrScript)
{
    juce::String error = "stale";
    EXPECT_EQ(readerToJSON(Orvane::parseJSONOrScript(R"({"a": 1})", &error)), R"({"a": 1})");
    EXPECT_TRUE(error.isEmpty());

    // A bare sum is no JSON document, so the script engine evaluates it. The message of the failed
    // JSON attempt must not reach the caller once the script succeeds.
    const auto sum = Orvane::parseJSONOrScript("1 + 2", &error);
    EXPECT_EQ((int)sum, 3);
    EXPECT_TRUE(error.isEmpty()) << error;

    // The unquoted name and the sum make this invalid JSON but a valid script object.
    const auto object = Orvane::parseJSONOrScript("{a: 1 + 1}", &error);
    EXPECT_EQ((int)object["a"], 2);
    EXPECT_TRUE(error.isEmpty()) << error;

    // When both attempts fail the result is undefined, where parseJSON gives void. The error joins
    // both messages with " / ", the JSON one first.
    const auto neither = Orvane::parseJSONOrScript("{", &error);
    EXPECT_TRUE(neither.isUndefined());
    ASSERT_TRUE(error.contains(" / ")) << error;
    juce::var ignored;
    EXPECT_TRUE(error.startsWith(juce::JSON::parse("{", ignored).getErrorMessage())) << error;

    // Text this deep must be turned down by both the JSON reader and the script engine, not just
    // by the first.
    const auto deep = Orvane::parseJSONOrScript(juce::String::repeatedString("[", 100000), &error);
    EXPECT_TRUE(deep.isUndefined());
    EXPECT_TRUE(error.contains(" / ")) << error;
}

// Each entry point must cope with a failure, or with its internal retry as a script, when there is
// nowhere to put the message.
TEST(JSONReaderTest, ErrorPointerIsOptional)
{
    EXPECT_EQ((int)Orvane::parseJSON("[7]")[0], 7);
    EXPECT_TRUE(Orvane::parseJSON("nope").isVoid());
    EXPECT_TRUE(Orvane::parseJSONFromFile(juce::File("/nonexistent/x.json")).isVoid());
    EXPECT_EQ((int)Orvane::parseJSONOrScript("2 * 4"), 8);
}
