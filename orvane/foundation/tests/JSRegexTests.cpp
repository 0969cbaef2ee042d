/*
 * Runs the native regex replace on texts, patterns and replacements, first directly and then from
 * a script as Regex.replace. The result is the new text, or an object with an "error" message when
 * the pattern is invalid or the input too large. Beyond the replacement rules, the tests fix how
 * text and pattern length together bound the work, and that the longest allowed text does not
 * exhaust the stack.
 */
#include "orvane/foundation/JSRegex.h"

#include "orvane/foundation/ScriptEngine.h"

#include <gtest/gtest.h>

namespace
{
juce::var replace(const juce::String& text, const juce::String& pattern, const juce::String& replacement)
{
    const juce::var noThis;
    const juce::var args[] = { text, pattern, replacement };
    return Orvane::JSRegex::replace(juce::var::NativeFunctionArgs(noThis, args, 3));
}

juce::String regexErrorOf(const juce::var& result)
{
    return result.getDynamicObject() != nullptr ? result["error"].toString() : juce::String();
}
} // namespace

TEST(JSRegexTest, Replace)
{
    // Matches are replaced throughout the text. For "b" in "abc", "$&" is the match "b", "$`" the
    // "a" before it and "$'" the "c" after it. A group that does not exist, such as "$9", gives
    // nothing, while "$x" is no reference and stays as typed. An empty match counts, so "x*" turns
    // empty text into "-".
    const struct
    {
        const char* text;
        const char* pattern;
        const char* replacement;
        const char* result;
    } cases[] = {
        { "a-b-c", "-", "+", "a+b+c" },
        { "left_right", "([a-z]+)_([a-z]+)", "$2 $1", "right left" },
        { "price", "price", "$$5", "$5" },
        { "ab", "(a)", "[$9]", "[]b" },
        { "abc", "b", "[$&|$`|$']", "a[b|a|c]c" },
        { "ab", "(a)(b)?c?", "<$2>", "<b>" },
        { "a", "a", "$x", "$x" },
        { "unchanged", "q", "r", "unchanged" },
        { "", "x*", "-", "-" },
        { "ABC", "b", "x", "ABC" },              // case-sensitive
        { "a\nb", "^b", "x", "a\nb" },           // no multiline mode
        { "caf\xc3\xa9", "caf.", "X", "X\xa9" }, // bytes: "." takes one byte of the two of "é"
    };

    for (const auto& c : cases)
    {
        const auto result = replace(juce::String::fromUTF8(c.text), juce::String::fromUTF8(c.pattern), c.replacement);
        EXPECT_EQ(regexErrorOf(result), "") << c.pattern;
        // Compared as bytes, because a match may end inside a character and leave text that is not
        // valid UTF-8.
        EXPECT_EQ(result.toString().toStdString(), std::string(c.result)) << c.pattern;
    }
}

TEST(JSRegexTest, InvalidPatternIsAnErrorResult)
{
    for (const char* pattern : { "(", "[a-", "a{2,1}", "*", "(?<x)" })
    {
        const auto result = replace("text", pattern, "x");
        EXPECT_TRUE(regexErrorOf(result).startsWith("'replace' : ")) << pattern;
        // The prefix "'replace' : " is 12 characters long, so anything longer carries a reason
        // after it.
        EXPECT_GT(regexErrorOf(result).length(), 12) << pattern;
    }
}

TEST(JSRegexTest, InputIsBounded)
{
    const auto longPattern = juce::String::repeatedString("a", (int)Orvane::JSRegex::maxPatternBytes + 1);
    EXPECT_TRUE(regexErrorOf(replace("a", longPattern, "")).contains("pattern longer than"));

    // A one-byte pattern is charged as if it had 16 bytes, so the longest text for it is maxWork /
    // 16.
    const auto maxText = (int)(Orvane::JSRegex::maxWork / 16);
    EXPECT_TRUE(regexErrorOf(replace(juce::String::repeatedString("a", maxText + 1), "a", "")).contains("too long"));

    // A longer pattern leaves room for less text.
    const auto pattern = juce::String::repeatedString("(?:a)", 20);
    // "(?:a)" repeated 20 times is 100 bytes, above the minimum of 16, so its real length divides
    // maxWork.
    const auto allowed = (int)(Orvane::JSRegex::maxWork / 100);
    EXPECT_TRUE(
        regexErrorOf(replace(juce::String::repeatedString("a", allowed + 1), pattern, "")).contains("too long"));
    // Each match removes 20 letters, so the remainder is left: 45 letters would leave 5.
    EXPECT_EQ(replace(juce::String::repeatedString("a", allowed), pattern, "").toString().length(), allowed % 20);
}

// The matcher recurses about once per byte: the longest allowed text would overflow an ordinary thread's
// stack with these patterns.
TEST(JSRegexTest, LongestAllowedTextDoesNotExhaustTheStack)
{
    // The patterns below are all shorter than 16 bytes, so they share this largest text length.
    const auto maxText = (int)(Orvane::JSRegex::maxWork / 16);
    const auto text = juce::String::repeatedString("ab", maxText / 2);

    for (const char* pattern : { "(a|b)*", "(?:(?:a|b)+)", "[ab]*c?" })
    {
        const auto result = replace(text, pattern, "x");
        EXPECT_EQ(regexErrorOf(result), "") << pattern;
        // Checking just the start leaves room for a further empty match at the end of the text,
        // which would add another "x".
        EXPECT_TRUE(result.toString().startsWith("x")) << pattern;
    }
}

TEST(JSRegexTest, FromAScript)
{
    Orvane::ScriptEngine engine;
    juce::String error;
    EXPECT_EQ(engine.evaluate("Regex.replace('a-b-c', '-', '+')", &error).toString(), "a+b+c") << error;
    EXPECT_EQ(engine.evaluate("Regex.replace()", &error).toString(), "") << error;
    EXPECT_TRUE(engine.evaluate("Regex.replace('x', '(', 'y').error", &error).toString().isNotEmpty()) << error;
    EXPECT_EQ(engine.evaluate("Regex.replace('still', 'l+', 'L')", &error).toString(), "stiL")
        << "usable after a failure";
}
