/*
 * Runs path expressions against small documents through the native function that scripts call, and
 * compares the selected values as one-line JSON. A path starting with "$" is walked step by step
 * on a copy of the document, while a path without it names one member and gives that member
 * itself. A missing member or index gives null, whereas a malformed path or a step into a plain
 * value gives an object with an error text.
 */
#include "orvane/foundation/JSONPath.h"

#include "orvane/foundation/JSONReader.h"
#include "orvane/foundation/ScriptEngine.h"

#include <gtest/gtest.h>

namespace
{
juce::var select(const juce::var& document, const juce::String& path)
{
    const juce::var noThis;
    const juce::var args[] = { document, path };
    return Orvane::JSONPath::JSObject::get(juce::var::NativeFunctionArgs(noThis, args, 2));
}

juce::String pathCompact(const juce::var& v) { return juce::JSON::toString(v, true); }

// Looks for an object whose single property is "error", so a null result for a missing member does
// not count as a failure.
juce::String pathErrorOf(const juce::var& result)
{
    auto* object = result.getDynamicObject();
    return object != nullptr && object->getProperties().size() == 1 ? result["error"].toString() : juce::String();
}
} // namespace

TEST(JSONPathTest, Select)
{
    const auto document =
        Orvane::parseJSON(R"({"items": [{"name": "a", "n": 1}, {"name": "b", "n": 2}], "title": "t"})");

    // A step after ".." gives a list even for one match, as "$..[1]" shows. A name applied to an
    // array is looked up in its elements, so "$.items.name" gives ["a", "b"]. A number after a dot
    // works as an index, and spaces around the steps are ignored.
    const struct
    {
        const char* path;
        const char* result;
    } cases[] = {
        { "$.items[0].name", R"("a")" },
        { "$..name", R"(["a", "b"])" },
        { "$.items[*]", R"([{"name": "a", "n": 1}, {"name": "b", "n": 2}])" },
        { "$.items.name", R"(["a", "b"])" },
        { "$['items'][1]['name']", R"("b")" },
        { "$ . items [ 1 ] . n ", "2" },
        { "$.items.1.n", "2" },
        { "$.items[5]", "null" },
        { "$.missing", "null" },
        { "$.*", R"([[{"name": "a", "n": 1}, {"name": "b", "n": 2}], "t"])" },
        { "$..[1]", R"([{"name": "b", "n": 2}])" },
        { "$..n", "[1, 2]" },
        { "items", R"([{"name": "a", "n": 1}, {"name": "b", "n": 2}])" },
        { "$", R"({"items": [{"name": "a", "n": 1}, {"name": "b", "n": 2}], "title": "t"})" },
    };

    for (const auto& c : cases)
    {
        const auto result = select(document, c.path);
        EXPECT_EQ(pathErrorOf(result), "") << c.path;
        EXPECT_EQ(pathCompact(result), c.result) << c.path;
    }
}

TEST(JSONPathTest, RecursiveDescentAddsAValueOnce)
{
    const auto document =
        Orvane::parseJSON(R"({"items": [{"name": "same"}, {"name": "same"}, {"x": {"name": "other"}}]})");
    // Three members match but two hold "same", so the list has two entries. Its length is
    // therefore no count of the matches.
    EXPECT_EQ(pathCompact(select(document, "$..name")), R"(["same", "other"])");
}

TEST(JSONPathTest, Errors)
{
    // The bare "text" makes "$.items.name" fail: a name lookup goes through the elements, and this
    // one is neither an object nor an array.
    const auto document = Orvane::parseJSON(R"({"items": [{"name": "a"}, "text"], "n": 1})");

    // The position shown starts after the character that broke the path, so "xyz" is reported as
    // "yz" and "$x" leaves nothing to show.
    const struct
    {
        const char* path;
        const char* error;
    } cases[] = {
        { "$x", "Partial path should contain '.' or '[' at this position: " },
        { "$.items[0]xyz", "Partial path should contain '.' or '[' at this position: yz" },
        { "$.items x", "'get' : Root value is an object but the path is not a valid identifier: items x" },
        { "$.items.name", "'get' : Root value should be an array or object type" },
        { "$.n.x", "'get' : Root value should be an array or object type" },
        { "$[a b]", "'get' : Root value is an object but the path is not a valid identifier: a b" },
        { "a b", "'get' : Root value is an object but the path is not a valid identifier: a b" },
    };

    for (const auto& c : cases)
        EXPECT_EQ(pathErrorOf(select(document, c.path)), c.error) << c.path;
}

TEST(JSONPathTest, RootedPathsWorkOnACopy)
{
    const auto document = Orvane::parseJSON(R"({"items": [{"name": "a"}]})");
    // Different pointers mean that changing a rooted result leaves the document alone. The plain
    // selector below returns the document's own array, so a change made through it would show in
    // the document.
    EXPECT_NE(select(document, "$.items[0]").getDynamicObject(), document["items"][0].getDynamicObject());
    EXPECT_EQ(select(document, "items").getArray(), document["items"].getArray()) << "a plain selector does not copy";
}

TEST(JSONPathTest, FromAScript)
{
    Orvane::ScriptEngine engine;
    juce::String error;
    // The descent passes through the array to both objects and collects 1 and 2, hence a length of
    // 2.
    EXPECT_EQ(engine.evaluate("JSONPath.get({a: [{b: 1}, {b: 2}]}, '$..b').length", &error).toString(), "2") << error;
}
