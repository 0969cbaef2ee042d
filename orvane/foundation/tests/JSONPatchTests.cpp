/*
 * Applies JSON patch operations to small documents through the same native function that scripts
 * call, and compares the outcome as one-line JSON. An outcome is a patched copy, a bool for a lone
 * "test", an object holding just an error text, or the document passed in when a "test" within a
 * list fails. Operations run in order, each on the result of the one before, and an error ends the
 * run. Many checks guard the rule that the caller's document is not changed.
 */
#include "orvane/foundation/JSONPatch.h"

#include "orvane/foundation/JSONReader.h"
#include "orvane/foundation/ScriptEngine.h"

#include <gtest/gtest.h>

namespace
{
// Calls the function the way the script engine does. NativeFunctionArgs only refers to the this
// value and the argument array, so both are locals that live until the call returns.
juce::var patch(const juce::var& document, const juce::var& operations)
{
    const juce::var noThis;
    const juce::var args[] = { document, operations };
    return Orvane::JSONPatch::JSObject::get(juce::var::NativeFunctionArgs(noThis, args, 2));
}

// The text keeps the order of the properties, so expected results have to list members in the
// order they were added.
juce::String compact(const juce::var& v) { return juce::JSON::toString(v, true); }

// Gives an empty string for anything but an object with one property called "error". A patched
// document with a single member of another name also gives an empty string, because the lookup
// finds nothing.
juce::String errorOf(const juce::var& result)
{
    auto* object = result.getDynamicObject();
    return object != nullptr && object->getProperties().size() == 1 ? result["error"].toString() : juce::String();
}

// Doubles as the expected text for an unchanged document, so its spacing must match what compact()
// writes.
const char* const documentText = R"({"list": [1, 2], "o": {"k": 1}})";
} // namespace

TEST(JSONPatchTest, Operations)
{
    // An index equal to the size is refused, so "/list/2" fails on two items and appending needs
    // "-". A copy needs an existing target member and otherwise reports an error under 'replace'.
    // A move removes first: k leaves o, then its 1 is appended to give [1, 2, 1]. Unknown or
    // absent operations, and removing a member that is not there, leave the content as it was.
    const struct
    {
        const char* operations;
        const char* result;
        // Empty means success; when it is set, the result column is not compared.
        const char* error;
    } cases[] = {
        { R"({"op": "add", "path": "/list/-", "value": 3})", R"({"list": [1, 2, 3], "o": {"k": 1}})", "" },
        { R"({"op": "add", "path": "/list/0", "value": 0})", R"({"list": [0, 1, 2], "o": {"k": 1}})", "" },
        { R"({"op": "add", "path": "/list/2", "value": 3})", "",
          "'add' : Array index out of bounds: 2 versus size = 2" },
        { R"({"op": "add", "path": "/o/n", "value": {"x": null}})",
          R"({"list": [1, 2], "o": {"k": 1, "n": {"x": null}}})", "" },
        { R"({"op": "add", "path": "/o/k", "value": 9})", R"({"list": [1, 2], "o": {"k": 9}})", "" },
        { R"({"op": "add", "path": "", "value": 9})", "", "'add' : final node was an empty token" },
        { R"({"op": "add", "path": "/nope/x", "value": 9})", "", "'get' : Object property not found: nope" },
        { R"({"op": "remove", "path": "/list/0"})", R"({"list": [2], "o": {"k": 1}})", "" },
        { R"({"op": "remove", "path": "/o/missing"})", documentText, "" },
        { R"({"op": "remove", "path": "/list/-"})", "", "'remove' : Array index out of bounds: - versus size = 2" },
        { R"({"op": "replace", "path": "/o/k", "value": 5})", R"({"list": [1, 2], "o": {"k": 5}})", "" },
        { R"({"op": "replace", "path": "/o/none", "value": 5})", "", "'replace' : Object property not found: none" },
        { R"({"op": "copy", "from": "/list", "path": "/o/k"})", R"({"list": [1, 2], "o": {"k": [1, 2]}})", "" },
        { R"({"op": "copy", "from": "/o/k", "path": "/o/new"})", "", "'replace' : Object property not found: new" },
        { R"({"op": "move", "from": "/o/k", "path": "/list/-"})", R"({"list": [1, 2, 1], "o": {}})", "" },
        { R"({"op": "move", "from": "/list/5", "path": "/o/x"})", "",
          "'remove' : Array index out of bounds: 5 versus size = 2" },
        { R"({"op": "frobnicate", "path": "/o/k"})", documentText, "" },
        { R"({"path": "/o/k"})", documentText, "" },
        { R"({"op": "add", "path": "/list/1/deeper", "value": 0})", documentText, "" }, // a number is no parent
        { R"([{"op": "add", "path": "/o/a", "value": 1}, {"op": "remove", "path": "/list/1"}])",
          R"({"list": [1], "o": {"k": 1, "a": 1}})", "" },
        { "[]", documentText, "" },
    };

    for (const auto& c : cases)
    {
        // Parsed afresh for each case, so one case cannot affect the next.
        const auto document = Orvane::parseJSON(documentText);
        const auto result = patch(document, Orvane::parseJSON(c.operations));
        EXPECT_EQ(errorOf(result), c.error) << c.operations;
        if (*c.error == 0)
        {
            EXPECT_EQ(compact(result), c.result) << c.operations;
        }
        EXPECT_EQ(compact(document), documentText) << "the document passed in never changes: " << c.operations;
    }
}

TEST(JSONPatchTest, Test)
{
    const auto document = Orvane::parseJSON(documentText);

    // A lone "test" answers with a bool instead of a document.
    EXPECT_TRUE(patch(document, Orvane::parseJSON(R"({"op": "test", "path": "/o/k", "value": 1})")).isBool());
    EXPECT_TRUE((bool)patch(document, Orvane::parseJSON(R"({"op": "test", "path": "/o/k", "value": 1})")));
    EXPECT_TRUE((bool)patch(document, Orvane::parseJSON(R"({"op": "test", "path": "/o/k", "value": "1"})")))
        << "loose equality";
    EXPECT_FALSE((bool)patch(document, Orvane::parseJSON(R"({"op": "test", "path": "/o/k", "value": 2})")));

    // A failing test in the middle returns the document passed in, not the first operation's result.
    const auto failed = patch(document, Orvane::parseJSON(R"([{"op": "add", "path": "/o/x", "value": 1},
                                                              {"op": "test", "path": "/o/k", "value": 2},
                                                              {"op": "add", "path": "/o/y", "value": 1}])"));
    // Compares the object pointers, which shows that the original itself comes back and not an
    // equal copy; the x added before the failing test is gone with the working copy.
    EXPECT_EQ(failed.getDynamicObject(), document.getDynamicObject());

    // The test looks at /o/x, which exists only through the operation before it, and when it
    // passes the later add still runs.
    const auto passed = patch(document, Orvane::parseJSON(R"([{"op": "add", "path": "/o/x", "value": 1},
                                                              {"op": "test", "path": "/o/x", "value": 1},
                                                              {"op": "add", "path": "/o/y", "value": 2}])"));
    EXPECT_EQ(compact(passed), R"({"list": [1, 2], "o": {"k": 1, "x": 1, "y": 2}})");
}

TEST(JSONPatchTest, FailureStopsTheOperationsAfterIt)
{
    const auto document = Orvane::parseJSON(documentText);
    // If the test still ran after the failed replace, it would fail too, since k is 1 and not 2,
    // and its outcome would hide the error.
    const auto result = patch(document, Orvane::parseJSON(R"([{"op": "replace", "path": "/o/none", "value": 1},
                                                              {"op": "test", "path": "/o/k", "value": 2}])"));
    EXPECT_EQ(errorOf(result), "'replace' : Object property not found: none");
}

// A copy into the member's own child must not make the value contain itself.
TEST(JSONPatchTest, CopyIntoItselfMakesNoCycle)
{
    const auto document = Orvane::parseJSON(R"({"o": {"k": 1}})");
    // The target lies inside the source, so the value has to be cloned before it is put in place.
    // A shared object would hold itself, and writing it out as JSON would never end.
    const auto result = patch(document, Orvane::parseJSON(R"({"op": "copy", "from": "/o", "path": "/o/k"})"));
    EXPECT_EQ(compact(result), R"({"o": {"k": {"k": 1}}})");
    EXPECT_NE(result["o"].getDynamicObject(), result["o"]["k"].getDynamicObject());

    // The add comes first because a copy needs its target to exist.
    const auto copied = patch(document, Orvane::parseJSON(R"([{"op": "add", "path": "/p", "value": 0},
                                                              {"op": "copy", "from": "/o", "path": "/p"}])"));
    EXPECT_NE(copied["o"].getDynamicObject(), copied["p"].getDynamicObject()) << "the two places share nothing";
}

TEST(JSONPatchTest, FromAScript)
{
    Orvane::ScriptEngine engine;
    juce::String error;
    ASSERT_TRUE(engine
                    .execute("var doc = {list: [1]};"
                             "var out = JSONPatch.get(doc, [{op: 'add', path: '/list/-', value: 2}]);")
                    .wasOk());
    EXPECT_EQ((int)engine.evaluate("out.list.length", &error), 2) << error;
    // The script's own object keeps its single item, so the working copy is made for script
    // callers as well.
    EXPECT_EQ((int)engine.evaluate("doc.list.length", &error), 1) << error;
    // A single operation may be passed as a plain object instead of a list.
    EXPECT_EQ(engine.evaluate("JSONPatch.get(doc, {op: 'replace', path: '/x', value: 1}).error", &error).toString(),
              "'replace' : Object property not found: x");
}
