/*
 * Checks how a script engine runs text, reports errors, withstands hostile sizes and shapes of
 * input, compacts script text and reads native call arguments. An engine keeps its globals from
 * one call to the next, so within a test the order of calls matters, while separate tests build
 * their own engines. evaluate gives a value and fills an optional error text, execute gives a
 * juce::Result, and parseJSONOrEvaluate returns the error text and writes the value to its second
 * argument. Inputs that might bring down the interpreter are run in a child process, so that a
 * crash becomes a failed check.
 */
#include "orvane/foundation/ScriptEngine.h"

#include "orvane/foundation/JSONPatch.h"
#include "orvane/foundation/JSONReader.h"
#include "orvane/foundation/JSONPath.h"
#include "orvane/foundation/JSONPointer.h"
#include "orvane/foundation/JSRegex.h"
#include "orvane/foundation/OrvaneJS.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

using Orvane::ScriptEngine;

TEST(ScriptEngineTest, Evaluate)
{
    ScriptEngine engine;
    // Starts with text in it, so that the check below proves that success empties the error.
    juce::String error = "stale";

    EXPECT_EQ((int)engine.evaluate("42", &error), 42);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ((int)engine.evaluate("  7 \n", &error), 7);
    EXPECT_EQ((int)engine.evaluate("1 + 2 * 3", &error), 7);
    EXPECT_EQ(engine.evaluate("'a' + 'b'", &error).toString(), "ab");

    // The braces have to be read as an object literal; taken as a statement block they would give
    // no object.
    const auto object = engine.evaluate("{a:1}", &error);
    EXPECT_TRUE(error.isEmpty()) << error;
    ASSERT_NE(object.getDynamicObject(), nullptr);
    EXPECT_EQ((int)object["a"], 1);

    // Longer texts are taken as they are.
    const auto padded = juce::String::repeatedString(" ", 40) + "5";
    EXPECT_EQ((int)engine.evaluate(padded, &error), 5);
}

TEST(ScriptEngineTest, EvaluateFailureGivesUndefinedAndClearsOnSuccess)
{
    ScriptEngine engine;
    juce::String error;

    for (const char* text : { "", "1 +", "}", "nosuchfunction()" })
    {
        // Emptied before each text, so that a message found afterwards must come from this call.
        error.clear();
        EXPECT_TRUE(engine.evaluate(text, &error).isUndefined()) << text;
        EXPECT_TRUE(error.isNotEmpty()) << text;
    }

    EXPECT_EQ((int)engine.evaluate("3", &error), 3);
    EXPECT_TRUE(error.isEmpty());
    // The error pointer is optional, also when the evaluation fails.
    EXPECT_TRUE(engine.evaluate("}", nullptr).isUndefined());
}

TEST(ScriptEngineTest, ExecuteKeepsGlobalsAndCallFunction)
{
    ScriptEngine engine;
    ASSERT_TRUE(engine.execute("var base = 10; function add(a, b) { return base + a + b; }").wasOk());
    EXPECT_EQ((int)engine.evaluate("base"), 10);

    const juce::var args[] = { 1, 2 };
    // Starts as a failure, so wasOk below shows that the call really wrote the result. The sum is
    // 10 + 1 + 2 = 13, with base read from the globals left by execute.
    auto result = juce::Result::fail("stale");
    EXPECT_EQ((int)engine.callFunction(juce::String("add"), args, 2, &result), 13);
    EXPECT_TRUE(result.wasOk());
    // The Identifier overload takes ready-made native arguments. They refer to the temporary this
    // value and to args, both of which live until the call is over.
    EXPECT_EQ((int)engine.callFunction(juce::Identifier("add"), juce::var::NativeFunctionArgs({}, args, 2), &result),
              13);

    engine.callFunction(juce::String("missing"), args, 2, &result);
    EXPECT_TRUE(result.failed());
    // An empty name, a plain variable and a name known only as a method of some object all have to
    // be reported, not quietly answered with an undefined value.
    engine.callFunction(juce::String(), args, 2, &result);
    EXPECT_TRUE(result.failed());
    engine.callFunction(juce::String("base"), args, 2, &result);
    EXPECT_TRUE(result.failed()) << "not a function";
    engine.callFunction(juce::String("get"), args, 2, &result);
    EXPECT_TRUE(result.failed()) << "a method of a global object is not a global function";

    EXPECT_TRUE(engine.execute("var = ;").failed());
}

TEST(ScriptEngineTest, LongRunningScriptIsStopped)
{
    ScriptEngine engine;
    EXPECT_DOUBLE_EQ(engine.maximumExecutionTime().inSeconds(), 15.0);
    // The accessor returns a reference, so the limit is set by assignment. With the default, the
    // endless loop below would hold up the test for 15 seconds.
    engine.maximumExecutionTime() = juce::RelativeTime::milliseconds(200);
    EXPECT_TRUE(engine.execute("while (true) {}").failed());
    EXPECT_TRUE(engine.execute("var after = 1;").wasOk()) << "the engine stays usable";
}

TEST(ScriptEngineTest, RegisterNativeObjectReplacesAName)
{
    ScriptEngine engine;
    auto* first = new juce::DynamicObject();
    first->setProperty("value", 1);
    engine.registerNativeObject("Thing", first);
    auto* second = new juce::DynamicObject();
    second->setProperty("value", 2);
    // The second registration has to win. The objects are reference counted and handed over as raw
    // pointers, so the test does not delete them.
    engine.registerNativeObject("Thing", second);
    EXPECT_EQ((int)engine.evaluate("Thing.value"), 2);
}

TEST(ScriptEngineTest, NativeObjectsInTheGlobalScope)
{
    ScriptEngine engine;
    const auto& globals = engine.getRootObjectProperties();

    auto* orvane = globals["Orvane"].getObject();
    EXPECT_NE(dynamic_cast<OrvaneJS*>(orvane), nullptr);

    auto* path = globals["JSONPath"].getObject();
    auto* patch = globals["JSONPatch"].getObject();
    auto* pointer = globals["JSONPointer"].getObject();
    auto* regex = globals["Regex"].getObject();
    // dynamic_cast gives null both for a missing global and for one of another type, so these
    // checks cover presence and type together.
    EXPECT_NE(dynamic_cast<Orvane::JSONPath::JSObject*>(path), nullptr);
    EXPECT_NE(dynamic_cast<Orvane::JSONPatch::JSObject*>(patch), nullptr);
    EXPECT_NE(dynamic_cast<Orvane::JSONPointer::JSObject*>(pointer), nullptr);
    EXPECT_NE(dynamic_cast<Orvane::JSRegex*>(regex), nullptr);

    // Both engines are alive at the same time, so different addresses really mean different
    // objects and not reused memory.
    ScriptEngine other;
    EXPECT_NE(other.getRootObjectProperties()["Regex"].getObject(), regex) << "each engine has its own";
    EXPECT_NE(other.getRootObjectProperties()["Orvane"].getObject(), orvane) << "each engine has its own";
}

TEST(ScriptEngineTest, ParseJSONOrEvaluate)
{
    ScriptEngine engine;
    juce::var result;

    EXPECT_TRUE(engine.parseJSONOrEvaluate(R"({"a": [1, 2]})", result).isEmpty());
    EXPECT_EQ((int)result["a"][1], 2);

    // Not valid JSON, so this text has to take the second route and be evaluated as a script.
    EXPECT_TRUE(engine.parseJSONOrEvaluate("2 + 3", result).isEmpty());
    EXPECT_EQ((int)result, 5);

    EXPECT_TRUE(engine.parseJSONOrEvaluate("1 +", result).isNotEmpty());
    // A failure overwrites the output; the 5 from the call before must not remain in it.
    EXPECT_TRUE(result.isUndefined());
}

TEST(ScriptEngineTest, DeepNestingIsRefusedWithoutCrashing)
{
    ScriptEngine engine;
    const auto depth = ScriptEngine::maxNestingDepth;

    juce::String error;
    // One level below the limit still has to work, so the refusal is tied to the depth and not to
    // nesting as such.
    const auto fine = juce::String::repeatedString("(", depth - 1) + "4" + juce::String::repeatedString(")", depth - 1);
    EXPECT_EQ((int)engine.evaluate(fine, &error), 4) << error;

    // The two long texts never close their brackets, yet the error has to be the one about
    // nesting. The limit must therefore act before a parser has recursed to the end of the text,
    // where the stack could already be used up.
    for (const auto& text :
         { juce::String::repeatedString("(", depth + 1) + "4" + juce::String::repeatedString(")", depth + 1),
           juce::String::repeatedString("[", 100000), juce::String::repeatedString("{a:", 100000) })
    {
        EXPECT_TRUE(engine.evaluate(text, &error).isUndefined());
        EXPECT_TRUE(error.contains("Nesting deeper than")) << error;
        EXPECT_TRUE(engine.execute(text).failed());
        juce::var result;
        EXPECT_TRUE(engine.parseJSONOrEvaluate(text, result).isNotEmpty());
    }

    // Brackets inside strings and comments do not count.
    const auto quoted = "'" + juce::String::repeatedString("(", 5000) + "'.length";
    EXPECT_EQ((int)engine.evaluate(quoted, &error), 5000) << error;
    EXPECT_TRUE(engine
                    .execute("/* " + juce::String::repeatedString("[", 5000) + " */ var x = 1; // "
                             + juce::String::repeatedString("{", 5000))
                    .wasOk());
}

namespace
{
// Runs the check in a child process: a text that crashes the interpreter ends the child by a signal.
// True when the child exited normally and the check held.
bool holdsInAChild(const std::function<bool()>& check)
{
    // fork gives the child a copy of the test's memory, so the check can use captured texts
    // directly. A failed EXPECT in the child would not reach the parent's report, which is why the
    // check answers with a bool that becomes the exit code. _exit leaves without running exit
    // handlers or flushing output buffers copied from the parent.
    const pid_t child = fork();
    if (child == 0)
        _exit(check() ? 0 : 1);
    int status = 0;
    // A failed fork gives -1 and counts as a failed check. WIFEXITED is false after a signal, so a
    // crash fails here before the exit code is looked at.
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
} // namespace

TEST(ScriptEngineTest, LongOperatorChainsGiveAResultOrAnErrorWithoutCrashing)
{
    // Repeats the link as often as the size limit allows. The division rounds down, so the text
    // never exceeds it: for "1+" with a closing "1", (1,048,576 - 1) / 2 gives 524,287 links and
    // 1,048,575 bytes.
    const auto longest = [](const juce::String& prefix, const juce::String& link, const juce::String& end) {
        const auto count = (int)(ScriptEngine::maxScriptBytes - prefix.length() - end.length()) / link.length();
        return prefix + juce::String::repeatedString(link, count) + end;
    };
    // The minus signs are separated by spaces so that two of them are not read as a decrement, and
    // their even number leaves 1 positive. The member, call and subscript chains use a value that
    // leads back to itself, so a chain of any length stays valid.
    const struct
    {
        const char* name;
        juce::String text;
        juce::var value; // void: any result or error will do
    } cases[] = {
        { "100000 sums", juce::String::repeatedString("1+", 99999) + "1", 100000 },
        { "100000 minus signs", juce::String::repeatedString("- ", 100000) + "1", 1 },
        { "100000 negations", juce::String::repeatedString("!", 100000) + "1", {} },
        { "longest sum", longest("", "1+", "1"), {} },
        { "longest minus chain", longest("", "- ", "1"), {} },
        { "longest member chain", longest("var a = {}; a.a = a; a", ".a", ""), {} },
        { "longest call chain", longest("function f() { return f; } f", "()", ""), {} },
        { "longest subscript chain", longest("var a = [0]; a[0] = a; a", "[0]", ""), {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A longer text would be refused for its size, and the operator chain would never be
        // tried.
        ASSERT_LE((size_t)c.text.getNumBytesAsUTF8(), ScriptEngine::maxScriptBytes);
        // The engine is built inside the child, so whatever a crash or a deep recursion does to it
        // stays there.
        EXPECT_TRUE(holdsInAChild([&] {
            ScriptEngine engine;
            juce::String error;
            const auto value = engine.evaluate(c.text, &error);
            return c.value.isVoid() || (error.isEmpty() && value == c.value);
        }));
        EXPECT_TRUE(holdsInAChild([&] {
            ScriptEngine engine;
            engine.execute(c.text); // only the child's normal exit matters here
            return true;
        }));
        EXPECT_TRUE(holdsInAChild([&] {
            juce::String error;
            const auto value = Orvane::parseJSONOrScript(c.text, &error);
            return c.value.isVoid() || (error.isEmpty() && value == c.value);
        }));
    }
}

TEST(ScriptEngineTest, TooLongTextsAreRefused)
{
    ScriptEngine engine;
    // One digit and 1,048,576 spaces make 1,048,577 bytes, one over the limit.
    const auto text = "1" + juce::String::repeatedString(" ", (int)ScriptEngine::maxScriptBytes);
    juce::String error;
    EXPECT_TRUE(engine.evaluate(text, &error).isUndefined());
    EXPECT_EQ(error, "Script longer than 1048576 bytes");
    EXPECT_EQ(engine.execute(text).getErrorMessage(), "Script longer than 1048576 bytes");
    // Without the spaces the same script runs, so the limit applies to the text as given, before
    // surrounding blanks are removed.
    EXPECT_EQ((int)engine.evaluate(text.trimEnd()), 1);
}

TEST(ScriptEngineTest, StatementListsRunUpToTheirLastStatement)
{
    ScriptEngine engine;
    juce::String error = "stale";
    // The earlier statements are run first and the last one is evaluated as an expression: 1 + 2 +
    // 39 = 42.
    EXPECT_EQ((int)engine.evaluate("var a = 1; var b = 2; a + b + 39", &error), 42);
    EXPECT_TRUE(error.isEmpty()) << error;
    EXPECT_EQ((int)engine.evaluate("b"), 2) << "the statements ran in the engine's global scope";

    // Semicolons inside strings, brackets and comments do not split.
    EXPECT_EQ(engine.evaluate("var s = 'x;y'; function f() { return s + ';'; }; /* ; */ f() // ;", &error).toString(),
              "x;y;");
    EXPECT_TRUE(error.isEmpty()) << error;

    // A list that ends with ";" runs and has no value.
    EXPECT_TRUE(engine.evaluate("var c = 5; var d = c * 2;", &error).isUndefined());
    EXPECT_TRUE(error.isEmpty()) << error;
    EXPECT_EQ((int)engine.evaluate("d"), 10);

    // Errors in either part are reported.
    EXPECT_TRUE(engine.evaluate("var = 1; 2", &error).isUndefined());
    EXPECT_TRUE(error.isNotEmpty());
    EXPECT_TRUE(engine.evaluate("var e = 1; e +", &error).isUndefined());
    EXPECT_TRUE(error.isNotEmpty());
}

TEST(ScriptEngineTest, CompactScript)
{
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        { "a = 1; // set a", "a=1;" },
        { "var a = b", "var a=b" },
        { "return  \"x  y\"", "return\"x  y\"" },
        { "  function f ( a , b )\n  {\n    return a + b ;\n  }\n", "function f(a,b){return a+b;}" },
        { "a /* note */ b", "a b" },
        { "a /* one\n two */ + /* three */ c", "a+c" },
        { "x = 1; /* unclosed", "x=1;/*unclosed" },
        { "u = 'http://example.com';", "u='http:" },
        { "s = \"odd", "" },
        { "a\r\nb", "a b" },
        { "", "" },
    };

    // With no keys given, compactScript has to agree with stripComments. A comment between two
    // words still leaves one space, or "a" and "b" would merge into one name; a line break counts
    // as a space as well. An unclosed double quote gives an empty text, not a partial one.
    for (const auto& c : cases)
    {
        EXPECT_EQ(ScriptEngine::compactScript(c.in, {}), c.out) << c.in;
        EXPECT_EQ(ScriptEngine::stripComments(c.in), c.out) << c.in;
    }
}

TEST(ScriptEngineTest, CompactScriptCompactsTheValuesOfKeys)
{
    const juce::String text = "{ d: \"M 0 ,  0\" , x: \"a  b\", id : \"p  q\" }";
    // Double-quoted text normally keeps its spacing, as x does here. For the listed keys it is
    // compacted too: "M 0 ,  0" becomes "M 0,0". A space before the colon does not hide the key.
    EXPECT_EQ(ScriptEngine::compactScript(text, { "d", "id" }), "{d:\"M 0,0\",x:\"a  b\",id:\"p q\"}");
    // Keys are matched by case, so "D" leaves the value of d alone.
    EXPECT_EQ(ScriptEngine::compactScript(text, { "D" }), "{d:\"M 0 ,  0\",x:\"a  b\",id:\"p  q\"}");
    EXPECT_EQ(ScriptEngine::compactScript("d: \"open", { "d" }), "");
}

TEST(ScriptEngineTest, CompactWhitespace)
{
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        { "a  +  b", "a+b" },
        { "a   b", "a b" },
        { "  lead and trail  ", "lead and trail" },
        { "x . y", "x . y" },
        { "a ! b && c", "a ! b && c" },
        { "f( \"  kept  \" ) ;", "f(\"  kept  \");" },
        { "a \"b\" c", "a\"b\"c" },
        { "a \"b", "" },
        { "\t\n", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ(ScriptEngine::compactWhitespace(c.in), c.out) << c.in;
}

TEST(ScriptEngineTest, WordCharacters)
{
    // These are the separators next to which compactWhitespace can drop a space. Adding a
    // character here changes the compacted form of scripts that contain it.
    for (auto c : juce::String("()*+,-/:;<=>[]{}"))
        EXPECT_FALSE(ScriptEngine::isWordCharacter(c)) << (char)c;
    EXPECT_FALSE(ScriptEngine::isWordCharacter(0));

    for (auto c : juce::String(".\"'!&|?%aZ09_$ "))
        EXPECT_TRUE(ScriptEngine::isWordCharacter(c)) << (char)c;
}

TEST(ScriptEngineTest, ArgumentAccessors)
{
    juce::Array<juce::var> list{ 1, "two" };
    const juce::var args[] = { "2.75", 3.5, true, list };
    // NativeFunctionArgs keeps a reference to the this value and a pointer to the arguments, so
    // both need names and have to outlive it.
    const juce::var noThis;
    const juce::var::NativeFunctionArgs a(noThis, args, 4);

    EXPECT_EQ(ScriptEngine::getArgumentAsString(a, 0), "2.75");
    EXPECT_DOUBLE_EQ(ScriptEngine::getArgumentAsDouble(a, 0), 2.75);
    EXPECT_FLOAT_EQ(ScriptEngine::getArgumentAsFloat(a, 1), 3.5f);
    // Conversion to int cuts off the fraction: 3.5 gives 3.
    EXPECT_EQ(ScriptEngine::getArgumentAsInt(a, 1), 3);
    EXPECT_TRUE(ScriptEngine::getArgumentAsBool(a, 2));
    EXPECT_EQ(ScriptEngine::getArgumentAsArray(a, 3), list);
    EXPECT_TRUE(ScriptEngine::getArgumentAsArray(a, 1).isEmpty());
    // The number 1 in the list arrives as the text "1", because both halves of the pair are read
    // as strings.
    EXPECT_EQ(ScriptEngine::getArgumentAsValueUnit(a, 3), (Orvane::ValueUnit{ "1", "two" }));
    EXPECT_EQ(ScriptEngine::getArgumentAsValueUnit(a, 0), Orvane::ValueUnit{}) << "a text is no [value, unit] pair";

    // Index 4 is the first one past the four arguments. Missing arguments give void or the empty
    // value of the requested type, so native functions can read optional arguments without
    // checking the count first.
    for (int missing : { -1, 4, 100 })
    {
        EXPECT_TRUE(ScriptEngine::getArgument(a, missing).isVoid());
        EXPECT_EQ(ScriptEngine::getArgumentAsString(a, missing), "");
        EXPECT_EQ(ScriptEngine::getArgumentAsDouble(a, missing), 0.0);
        EXPECT_EQ(ScriptEngine::getArgumentAsInt(a, missing), 0);
        EXPECT_FALSE(ScriptEngine::getArgumentAsBool(a, missing));
        EXPECT_TRUE(ScriptEngine::getArgumentAsArray(a, missing).isEmpty());
        EXPECT_EQ(ScriptEngine::getArgumentAsValueUnit(a, missing), Orvane::ValueUnit{});
    }
}
