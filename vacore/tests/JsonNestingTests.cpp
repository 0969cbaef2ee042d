#include "vacore/JsonNesting.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
std::string nested(int levels, const std::string& inside = "1")
{
    return std::string(static_cast<std::size_t>(levels), '[') + inside
           + std::string(static_cast<std::size_t>(levels), ']');
}
} // namespace

TEST(JsonNesting, OnlyBracketsOutsideStringsCount)
{
    struct Case
    {
        const char* what;
        std::string text;
        std::optional<std::size_t> beyond;
    };
    const Case cases[] = {
        { "at the limit", nested(64), std::nullopt },
        { "one level more", nested(65), 64 },
        { "objects and arrays mixed",
          std::string(40, '[') + nested(10, R"({"a":{"b":{"c":[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]}}})")
              + std::string(40, ']'),
          76 },
        { "brackets inside a string", R"({"a":")" + std::string(1000, '[') + R"("})", std::nullopt },
        { "an escaped quote does not end the string", R"(["\"[[[[)" + std::string(100, '{') + R"("])", std::nullopt },
        { "an escaped backslash does end it", "[\"\\\\\"" + nested(64) + "]", 68 },
        { "siblings do not add up", "[" + nested(63) + "," + nested(63) + "]", std::nullopt },
        { "unbalanced closers are ignored", "]]]]" + nested(64), std::nullopt },
        // The framework's reader takes strings in single quotes as well.
        { "a double quote in a single-quoted string hides nothing", "['\"', " + nested(64) + ", '\"']", 69 },
        { "brackets inside a single-quoted string", "['" + std::string(1000, '[') + "']", std::nullopt },
        { "a single quote in a double-quoted string opens nothing", "[\"it's\"," + nested(64) + "]", 71 },
        { "an escaped single quote does not end the string", "['\\'" + std::string(100, '[') + "']", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(VACore::findJsonNestingBeyond(c.text), c.beyond) << c.what;
}

TEST(JsonNesting, ADeepTextIsAParseErrorAndAShallowOneParses)
{
    EXPECT_EQ(VACore::parseBoundedJson(nested(64)).dump().size(), 129u);
    EXPECT_THROW(VACore::parseBoundedJson(nested(100000)), nlohmann::json::parse_error);
    // Strict as before: a comment is refused.
    EXPECT_THROW(VACore::parseBoundedJson("{} // no"), nlohmann::json::parse_error);
}

// The library reports a number beyond the range of double as out of range, not as a parse error: callers that
// handle unreadable text by the parse error alone would miss it.
TEST(JsonNesting, EveryFailureOfTheParseIsTheParseError)
{
    for (const char* text : { "[1e400]", R"({"n": -1e400})", "1e999999", "[1.8e308]" })
        EXPECT_THROW(VACore::parseBoundedJson(text), nlohmann::json::parse_error) << text;
    EXPECT_EQ(VACore::parseBoundedJson("[1.7e308, 18446744073709551616]").size(), 2u);
}
