/*
 * Looks up slash-separated paths in parsed JSON by calling the native get function with a
 * hand-built argument list, and again through a script engine. A lookup answers with the value it
 * found or with an object whose "error" property holds the message, and a small helper tells the
 * two apart. Error texts are compared whole, so a change of wording fails here.
 */
#include "orvane/foundation/JSONPointer.h"

#include "orvane/foundation/JSONReader.h"
#include "orvane/foundation/ScriptEngine.h"

#include <gtest/gtest.h>

namespace
{
juce::var get(const juce::var& document, const juce::String& pointer)
{
    // NativeFunctionArgs refers to these locals instead of copying them, so both must live until
    // the call returns.
    const juce::var noThis;
    const juce::var args[] = { document, pointer };
    return Orvane::JSONPointer::JSObject::get(juce::var::NativeFunctionArgs(noThis, args, 2));
}

// A found object with no "error" member also gives an empty string, as a missing property reads as
// void.
juce::String pointerErrorOf(const juce::var& result)
{
    return result.getDynamicObject() != nullptr ? result["error"].toString() : juce::String();
}
} // namespace

TEST(JSONPointerTest, Get)
{
    const auto document = Orvane::parseJSON(R"({"items": [{"name": "a"}, {"name": "b"}], "n": 5, "a-b": "dash"})");

    // Blank steps are skipped: "//items//0/ /name" walks items, 0, name. An index is read as a
    // number, so "01" means 1, while one too large for the array is reported with its digits as
    // written.
    const struct
    {
        const char* pointer;
        const char* value;
        const char* error;
    } cases[] = {
        { "/items/1/name", "b", "" },
        { "items/0/name", "a", "" },
        { "//items//0/ /name", "a", "" },
        { "/items/01/name", "b", "" },
        { "/a-b", "dash", "" },
        { "/n/whatever/else", "5", "" }, // a step into a value that is neither object nor array stays on it
        { "/items/2", "", "'get' : Array index out of bounds: 2 versus size = 2" },
        { "/items/-", "", "'get' : Array index out of bounds: - versus size = 2" },
        { "/items/99999999999999999999", "",
          "'get' : Array index out of bounds: 99999999999999999999 versus size = 2" },
        { "/missing", "", "'get' : Object property not found: missing" },
        { "/items/0/missing", "", "'get' : Object property not found: missing" },
        { "/a b", "", "'get' : Object property not found: a b" },
    };

    for (const auto& c : cases)
    {
        const auto result = get(document, c.pointer);
        EXPECT_EQ(pointerErrorOf(result), c.error) << c.pointer;
        if (*c.error == 0)
        {
            EXPECT_EQ(result.toString(), c.value) << c.pointer;
        }
    }
}

TEST(JSONPointerTest, EmptyPointerIsTheDocumentItself)
{
    const auto document = Orvane::parseJSON(R"({"a": 1})");
    for (const char* pointer : { "", "/", "//", " / " })
        EXPECT_EQ(get(document, pointer).getDynamicObject(), document.getDynamicObject()) << pointer;
}

TEST(JSONPointerTest, EscapedKeys)
{
    auto* object = new juce::DynamicObject();
    object->setProperty("a/b", 1); // not a valid identifier: never found
    object->setProperty("t~x", 2);
    object->setProperty("ok", 3);
    const juce::var document(object);

    // The first step already fails, so the "0" after it plays no part, and the message shows the
    // key still escaped.
    EXPECT_EQ(pointerErrorOf(get(document, "/a~1b/0")), "'get' : Object property not found: a~1b");
    EXPECT_EQ(pointerErrorOf(get(document, "/t~0x")), "'get' : Object property not found: t~0x");
    EXPECT_EQ((int)get(document, "/ok"), 3);

    // "~01" must become "~1" and not "/", so the "~" that comes from "~0" may not be unescaped a
    // second time.
    EXPECT_EQ(Orvane::JSONPointer::unescapeKey("a~1b~0c~01"), "a/b~c~1");
}

TEST(JSONPointerTest, FromAScript)
{
    Orvane::ScriptEngine engine;
    juce::String error;
    EXPECT_EQ(engine.evaluate("JSONPointer.get({list: [10, 20]}, '/list/1')", &error).toString(), "20") << error;
    EXPECT_EQ(engine.evaluate("JSONPointer.get({list: [10, 20]}, '/list/2').error", &error).toString(),
              "'get' : Array index out of bounds: 2 versus size = 2")
        << error;
    EXPECT_EQ(engine.evaluate("JSONPointer.get()", &error).toString(), "") << "no document, no pointer: void";
}
