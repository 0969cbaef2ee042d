/*
 * Checks the messages of the automation channel as text, without sockets or windows: reading a
 * Command and its arguments, writing a Response or Event as JSON and as log text, and turning key
 * names and modifier words into JUCE key presses. Most tests walk a table of cases and print the
 * input that failed. Written JSON is usually parsed again so that the checks look at values; the
 * raw text is compared where order or line breaks matter.
 */
#include "e2e/Command.h"
#include "e2e/KeyPresses.h"
#include "e2e/Response.h"

#include <gtest/gtest.h>

namespace quillfen::e2e
{
namespace
{
// The arguments are pasted in as they are, so a test can pass an object, an array, null or broken
// text. Type and uuid are well formed, which leaves the arguments to decide whether the command is
// valid.
Command commandWithArgs(const juce::String& argsJson)
{
    return Command::fromJson(R"({"type": "t", "uuid": "0123456789abcdef0123456789abcdef", "args": )" + argsJson + "}");
}

TEST(CommandTest, ValidityFromJson)
{
    // A valid command is a JSON object with both a type and a uuid; args may be left out, as the
    // first two rows show. Text that cannot be parsed gives an invalid command, so callers have
    // isValid as their one check.
    const struct
    {
        const char* json;
        bool valid;
    } cases[] = {
        { R"({"type": "quit", "uuid": "5d1c9a3e-2b7f-4c10-9e8a-0f6b2d4c8a11"})", true },
        { R"({"type": "quit", "uuid": "5d1c9a3e2b7f4c109e8a0f6b2d4c8a11"})", true },
        { R"({"type": "quit"})", false },                     // no uuid
        { R"({"type": "quit", "uuid": "xyz-ghij"})", false }, // no hexadecimal digit
        { R"({"uuid": "5d1c9a3e2b7f4c109e8a0f6b2d4c8a11"})", false },
        { R"(["quit", "5d1c9a3e2b7f4c109e8a0f6b2d4c8a11"])", false },
        { "null", false },
        { "", false },
        { "{not json", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Command::fromJson(c.json).isValid(), c.valid) << c.json;
}

TEST(CommandTest, DashedAndUndashedUuidsAreEqualAndAnswersUseTheDashedLowerCaseForm)
{
    const auto dashed = Command::fromJson(R"({"type": "quit", "uuid": "5D1C9A3E-2B7F-4C10-9E8A-0F6B2D4C8A11"})");
    const auto undashed = Command::fromJson(R"({"type": "quit", "uuid": "5d1c9a3e2b7f4c109e8a0f6b2d4c8a11"})");
    // Compared as uuid values, so neither dashes nor letter case make a difference.
    EXPECT_EQ(dashed.uuid, undashed.uuid);
    const auto answer = juce::JSON::parse(Response().withUuid(undashed.uuid).toJson());
    // The undashed command is the one answered, so the dashes must come from the writing side and
    // not from the text received.
    EXPECT_EQ(answer["uuid"].toString(), "5d1c9a3e-2b7f-4c10-9e8a-0f6b2d4c8a11");
}

TEST(CommandTest, NestingDeeperThanAnyCommandIsRefusedWithoutParsing)
{
    // A megabyte of brackets would otherwise recurse the parser into the stack's end.
    const auto deep = R"({"type": "quit", "uuid": "5d1c9a3e2b7f4c109e8a0f6b2d4c8a11", "args": )"
                      + juce::String::repeatedString("[", 1 << 20) + "}";
    EXPECT_FALSE(Command::fromJson(deep).isValid());
    // Brackets inside texts are not nesting.
    const auto inText = commandWithArgs(R"({"text": ")" + juce::String::repeatedString("[{", 2000) + R"("})");
    EXPECT_TRUE(inText.isValid());
    // 2000 repeats of a two-character text, so nothing was cut on the way.
    EXPECT_EQ(inText.getArg("text").length(), 4000);
    // The framework's reader takes texts in single quotes too: a double quote inside one hides no nesting, and
    // brackets inside one are no nesting either.
    const auto hidden = commandWithArgs("['\"', " + juce::String::repeatedString("[", 1 << 20)
                                        + juce::String::repeatedString("]", 1 << 20) + ", '\"']");
    // To a scan that knows double quotes alone, the one inside the first '"' would open a text
    // reaching to the last element. All the brackets between would then pass as text and the
    // parser would meet the full depth.
    EXPECT_FALSE(hidden.isValid());
    const auto singleQuoted =
        commandWithArgs(R"({"text": 'a "quoted" )" + juce::String::repeatedString("[", 2000) + "'}");
    // The opposite case: after the closed pair around quoted, a scan for double quotes alone would
    // take the 2000 brackets for nesting and refuse a harmless command.
    ASSERT_TRUE(singleQuoted.isValid());
    EXPECT_EQ(singleQuoted.getArg("text"), R"(a "quoted" )" + juce::String::repeatedString("[", 2000));
}

TEST(CommandTest, ArgumentsAsText)
{
    // As text, true becomes 1, while null and a missing name both become empty. Names are
    // case-sensitive, so Skip does not find skip.
    const auto command = commandWithArgs(
        R"({"skip": 2, "value": 0, "ratio": 0.5, "allow-hidden": true, "name": "abc", "empty": "", "none": null})");
    const struct
    {
        const char* name;
        const char* text;
    } cases[] = {
        { "skip", "2" },   { "Skip", "" },  { "value", "0" }, { "ratio", "0.5" }, { "allow-hidden", "1" },
        { "name", "abc" }, { "empty", "" }, { "none", "" },   { "missing", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(command.getArg(c.name), c.text) << c.name;
    // The value keeps its JSON type, which tells apart what the text form merges: true and 1 read
    // the same through getArg.
    EXPECT_TRUE(command.getArgValue("allow-hidden").isBool());
    EXPECT_TRUE(command.getArgValue("Skip").isVoid());
    // Arguments in an array have no names, and an index is not taken for one.
    EXPECT_EQ(commandWithArgs("[1, 2]").getArg("0"), "");
}

TEST(CommandTest, RequiredArguments)
{
    // Names are checked in the order given and the first one missing is reported: with no
    // arguments at all, component-id is named and selected is not. An empty text counts as
    // missing, but the number 0 does not.
    const struct
    {
        const char* args;
        juce::StringArray required;
        const char* failure; // nullptr: passes
    } cases[] = {
        { R"({"component-id": ""})", { "component-id" }, "Missing component-id" },
        { R"({"value": 0})", { "value" }, nullptr },
        { R"({})", { "component-id", "selected" }, "Missing component-id" },
        { R"({"component-id": "x"})", { "component-id", "selected" }, "Missing selected" },
        { "null", { "component-id" }, "Missing component-id" },
        { R"({"a": "x"})", {}, nullptr },
    };
    for (const auto& c : cases)
    {
        const auto failure = commandWithArgs(c.args).checkRequiredArgs(c.required);
        if (c.failure == nullptr)
        {
            EXPECT_FALSE(failure.has_value()) << c.args;
            continue;
        }
        // Must stop here on failure, because the lines below dereference the optional.
        ASSERT_TRUE(failure.has_value()) << c.args;
        EXPECT_EQ(failure->result.getErrorMessage(), c.failure);
        // What comes back is a whole Response holding the error message and no data.
        EXPECT_TRUE(failure->data.empty());
    }
}

TEST(CommandTest, LogText)
{
    const auto command = commandWithArgs(R"({"component-id": "/a"})");
    EXPECT_EQ(command.toString(), "Type: t\r\nArgs: " + juce::JSON::toString(command.args) + "\r\n");
    // The comparison above uses the same JSON writer on both sides; this one pins down what the
    // text really contains.
    EXPECT_TRUE(command.toString().contains("\"component-id\": \"/a\""));
}

TEST(ResponseTest, JsonForm)
{
    const juce::Uuid uuid("5d1c9a3e2b7f4c109e8a0f6b2d4c8a11");

    const auto success = juce::JSON::parse(Response().withUuid(uuid).toJson());
    // Type, uuid and success, and nothing else: error and data are left out when there is nothing
    // to put in them, not written as null or empty.
    EXPECT_EQ(success.getDynamicObject()->getProperties().size(), 3);
    EXPECT_EQ(success["type"].toString(), "response");
    EXPECT_TRUE(static_cast<bool>(success["success"]));
    EXPECT_FALSE(success.hasProperty("error"));
    EXPECT_FALSE(success.hasProperty("data"));

    const auto failure = juce::JSON::parse(Response::failure("Unhandled message").toJson());
    EXPECT_FALSE(static_cast<bool>(failure["success"]));
    // A missing property would convert to false as well, so the check above does not prove that
    // success was written.
    EXPECT_TRUE(failure["success"].isBool());
    EXPECT_EQ(failure["error"].toString(), "Unhandled message");
    // A response that was given no uuid still writes the property, in the null form.
    EXPECT_EQ(failure["uuid"].toString(), "00000000-0000-0000-0000-000000000000");

    // The key text is set twice and the later value replaces the earlier one. It is also added
    // first, though key order puts it last, after count and items.
    const auto withData = Response()
                              .withData("text", "old")
                              .withData("count", 3)
                              .withData("items", juce::Array<juce::var>{ "a", "b" })
                              .withData("text", "new");
    // The text is kept beside the parsed form because the order of members is checked by their
    // positions in it.
    const auto json = withData.toJson();
    const auto parsed = juce::JSON::parse(json);
    EXPECT_EQ(static_cast<int>(parsed["data"]["count"]), 3);
    EXPECT_TRUE(parsed["data"]["count"].isInt());
    EXPECT_EQ(parsed["data"]["items"].size(), 2);
    EXPECT_EQ(parsed["data"]["text"].toString(), "new");
    // Members in their fixed order, data in key order, written over several lines.
    EXPECT_LT(json.indexOf("\"type\""), json.indexOf("\"uuid\""));
    EXPECT_LT(json.indexOf("\"uuid\""), json.indexOf("\"success\""));
    EXPECT_LT(json.indexOf("\"count\""), json.indexOf("\"items\""));
    EXPECT_LT(json.indexOf("\"items\""), json.indexOf("\"text\""));
    EXPECT_TRUE(json.containsChar('\n'));
}

TEST(ResponseTest, LogText)
{
    // The error line ends without a line break, while the data lines of a success each end with
    // one.
    EXPECT_EQ(Response::failure("No matching component").toString(), "Success: false\r\nError: No matching component");
    // Added as b, then a, but logged in key order.
    EXPECT_EQ(Response().withData("b", 2).withData("a", "x").toString(), "Success: true\r\na: x\r\nb: 2\r\n");
}

TEST(EventTest, JsonForm)
{
    const auto bare = juce::JSON::parse(Event("ready").toJson());
    EXPECT_EQ(bare["type"].toString(), "event");
    EXPECT_EQ(bare["name"].toString(), "ready");
    EXPECT_FALSE(bare.hasProperty("data"));
    auto event = Event("moved").withData("y", 2.25);
    // Unlike withData, which is chained above, this changes the event in place.
    event.setData("x", 1);
    const auto parsed = juce::JSON::parse(event.toJson());
    // 2.25 has an exact binary form, so comparing for equality holds after the trip through text.
    EXPECT_EQ(static_cast<double>(parsed["data"]["y"]), 2.25);
    EXPECT_EQ(static_cast<int>(parsed["data"]["x"]), 1);
}

TEST(KeyPressTest, KeyNames)
{
    // A name is matched whole and with its letter case. Text that matches no name gives the code
    // of its first character, so Page-down, with its capital, comes out as P. An empty name gives
    // 0.
    const struct
    {
        const char* name;
        int code;
    } cases[] = {
        { "page-down", juce::KeyPress::pageDownKey },
        { "Page-down", 'P' },
        { "space", juce::KeyPress::spaceKey },
        { "escape", juce::KeyPress::escapeKey },
        { "F1", juce::KeyPress::F1Key },
        { "F35", juce::KeyPress::F35Key },
        { "num-pad-0", juce::KeyPress::numberPad0 },
        { "num-pad-9", juce::KeyPress::numberPad9 },
        { "num-pad-decimal-point", juce::KeyPress::numberPadDecimalPoint },
        { "rewind", juce::KeyPress::rewindKey },
        { "a", 97 },
        { "A", 65 },
        { "é", 0xe9 },
        { "", 0 },
    };
    // The é takes two bytes in UTF-8; decoding it first makes it one character, whose code is
    // 0xe9.
    for (const auto& c : cases)
        EXPECT_EQ(keyCodeFromName(juce::String::fromUTF8(c.name)), c.code) << c.name;
}

TEST(KeyPressTest, Modifiers)
{
    using M = juce::ModifierKeys;
    // The words are found in any order and with any of the separators shown, but in lower case
    // only: Shift sets nothing. The expected flags use JUCE's constants because command is the
    // same flag as ctrl on some platforms and a separate one on others.
    const struct
    {
        const char* text;
        int flags;
    } cases[] = {
        { "Shift", M::noModifiers },
        { "shift", M::shiftModifier },
        { "control+alt", M::ctrlModifier | M::altModifier },
        { "command", M::commandModifier },
        { "command shift", M::commandModifier | M::shiftModifier },
        { "shift-command", M::commandModifier | M::shiftModifier },
        { "", M::noModifiers },
    };
    for (const auto& c : cases)
        EXPECT_EQ(modifiersFromText(c.text).getRawFlags(), c.flags) << c.text;

    const auto press = keyPressFromArgs("page-up", "alt");
    EXPECT_EQ(press, juce::KeyPress(juce::KeyPress::pageUpKey, M::altModifier, 0));
}
} // namespace
} // namespace quillfen::e2e
