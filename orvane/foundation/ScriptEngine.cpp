/*
 * Runs script text in JUCE's JavaScript interpreter and prepares text and arguments for it. Text
 * passes checkScript, which bounds its length and bracket depth, then runInterpreter, which
 * supplies a large stack and turns a failed allocation into an error Result; calls of existing
 * functions carry no text and use only the second. evaluate tries a text as one expression, then
 * in brackets, then as statements followed by an expression. One engine object serves all calls,
 * so globals left by one are there for the next. The compaction functions work on text alone.
 */
#include "orvane/foundation/ScriptEngine.h"

#include "orvane/foundation/JSONPatch.h"
#include "orvane/foundation/JSONPath.h"
#include "orvane/foundation/JSONPointer.h"
#include "orvane/foundation/JSONReader.h"
#include "orvane/foundation/JSRegex.h"
#include "orvane/foundation/LargeStack.h"
#include "orvane/foundation/OrvaneJS.h"

namespace Orvane
{
namespace
{
// Walks the script text outside string literals and comments, telling the visitor each character, the
// place after it and the bracket depth before it. The visitor returns false to stop the walk.
template <typename Visitor>
void scanCode(const juce::String& text, Visitor&& visit)
{
    int depth = 0;

    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c == '"' || c == '\'')
        {
            // Runs to the matching quote or the end of the text. A backslash hides the next
            // character, so an escaped quote does not close the literal.
            for (bool escaped = false; !p.isEmpty();)
            {
                const auto s = p.getAndAdvance();
                if (escaped)
                    escaped = false;
                else if (s == '\\')
                    escaped = true;
                else if (s == c)
                    break;
            }
        }
        else if (c == '/' && *p == '/')
        {
            while (!p.isEmpty() && *p != '\n')
                ++p;
        }
        else if (c == '/' && *p == '*')
        {
            // Steps over the star first, so that a slash right after it is not taken for the end
            // of the comment.
            ++p;
            while (!p.isEmpty() && !(*p == '*' && p[1] == '/'))
                ++p;
            if (!p.isEmpty())
                p += 2;
        }
        else
        {
            // The visitor runs before the depth changes, so an opening bracket is reported with
            // the depth outside it and a closing one with the depth inside it.
            if (!visit(c, p, depth))
                return;
            // A stray closing bracket leaves the depth at 0; a negative depth would let later
            // brackets nest deeper than counted.
            if (c == '(' || c == '[' || c == '{')
                ++depth;
            else if (c == ')' || c == ']' || c == '}')
                depth = std::max(0, depth - 1);
        }
    }
}

// Refuses script text whose brackets nest deeper than the limit. The error names the place as the
// interpreter's own errors do.
juce::Result checkNesting(const juce::String& text)
{
    auto result = juce::Result::ok();
    scanCode(text, [&](juce::juce_wchar c, juce::String::CharPointerType after, int depth) {
        if (!((c == '(' || c == '[' || c == '{') && depth + 1 > ScriptEngine::maxNestingDepth))
            return true;

        // The place is worked out only on refusal, by walking the text again. The pointer after
        // lies past the bracket, so the bracket itself is counted and columns start at 1.
        int line = 1, column = 0;
        for (auto i = text.getCharPointer(); i < after; ++i)
        {
            ++column;
            if (*i == '\n')
            {
                column = 0;
                ++line;
            }
        }
        result =
            juce::Result::fail("Line " + juce::String(line) + ", column " + juce::String(column)
                               + " : Nesting deeper than " + juce::String(ScriptEngine::maxNestingDepth) + " levels");
        return false;
    });
    return result;
}

// The place just after the last ";" outside brackets, strings and comments; null when there is none.
juce::String::CharPointerType afterLastTopLevelSemicolon(const juce::String& text)
{
    // The pointer leads into the caller's text, so it is valid only while that string is alive and
    // unchanged.
    juce::String::CharPointerType found(nullptr);
    scanCode(text, [&](juce::juce_wchar c, juce::String::CharPointerType after, int depth) {
        if (c == ';' && depth == 0)
            found = after;
        return true;
    });
    return found;
}

// What the interpreter may be given: no more than the length bound, brackets no deeper than the nesting
// bound.
juce::Result checkScript(const juce::String& text)
{
    if (text.getNumBytesAsUTF8() > ScriptEngine::maxScriptBytes)
        return juce::Result::fail("Script longer than " + juce::String((juce::int64)ScriptEngine::maxScriptBytes)
                                  + " bytes");
    return checkNesting(text);
}

// The interpreter parses and runs operator chains (prefix operators, "a+a+...", "a.b.c...", "f()()...") by
// recursion, one level per operator. Within the length bound no chain can be deeper than the text is long,
// so every call into it runs on a stack sized for that.
template <typename Function>
auto runInterpreter(Function&& function, juce::Result* result) -> decltype(function())
{
    // Made before the call so that there is something to return when memory runs out. It also
    // means the function must return a type that has a default value, not void.
    decltype(function()) value{};
    try
    {
        runOnLargeStack(ScriptEngine::interpreterStackBytes, [&] { value = function(); });
    }
    catch (const std::bad_alloc&)
    {
        if (result != nullptr)
            *result = juce::Result::fail("Not enough memory to run the script");
    }
    return value;
}

// True for an empty string as well, since no character then breaks the rule.
bool isDigitsOnly(const juce::String& text) { return text.containsOnly("0123456789"); }

// White space is dropped; one blank survives between two word characters that it separated.
void compactPart(juce::String::CharPointerType start, juce::String::CharPointerType end, juce::String& out)
{
    // These three start afresh for each part, so white space at either end of a part disappears.
    // The text var  x = 1 becomes var x=1, because only the gap between r and x has a word
    // character on both sides.
    bool pendingSpace = false;
    juce::juce_wchar previous = 0;
    bool hasPrevious = false;

    for (auto p = start; p < end;)
    {
        const auto c = p.getAndAdvance();

        if (juce::CharacterFunctions::isWhitespace(c))
        {
            pendingSpace = true;
            continue;
        }

        if (pendingSpace && hasPrevious && ScriptEngine::isWordCharacter(previous) && ScriptEngine::isWordCharacter(c))
            out += ' ';

        out += c;
        previous = c;
        hasPrevious = true;
        pendingSpace = false;
    }
}

juce::String compactPartText(const juce::String& text)
{
    juce::String out;
    out.preallocateBytes(text.getNumBytesAsUTF8());
    compactPart(text.getCharPointer(), text.getCharPointer().findTerminatingNull(), out);
    return out;
}

// The run of letters and digits just before the text's end.
juce::String trailingWord(const juce::String& text)
{
    // Walks back from the end to the first other character: {formula gives formula, and text that
    // ends in a bracket gives an empty string.
    int start = text.length();
    while (start > 0 && juce::CharacterFunctions::isLetterOrDigit(text[start - 1]))
        --start;

    return text.substring(start);
}
} // namespace

ScriptEngine::ScriptEngine() : engine(std::make_unique<juce::JavascriptEngine>())
{
    // The engine keeps a counted reference to each object, so nothing here deletes them.
    engine->registerNativeObject("Orvane", new OrvaneJS());
    engine->registerNativeObject("JSONPath", new JSONPath::JSObject());
    engine->registerNativeObject("JSONPatch", new JSONPatch::JSObject());
    engine->registerNativeObject("JSONPointer", new JSONPointer::JSObject());
    engine->registerNativeObject("Regex", new JSRegex());
}

ScriptEngine::~ScriptEngine() = default;

juce::var ScriptEngine::evaluateGuarded(const juce::String& text, juce::Result& result)
{
    result = checkScript(text);
    if (result.failed())
        return juce::var::undefined();

    return runInterpreter([&] { return engine->evaluate(text, &result); }, &result);
}

juce::var ScriptEngine::evaluate(const juce::String& text, juce::String* error)
{
    auto code = text;
    // Only short texts are trimmed and tested: 42 with blanks around it becomes (42).
    if (code.length() < 32)
    {
        code = code.trim();
        if (isDigitsOnly(code))
            code = "(" + code + ")";
    }

    auto result = juce::Result::ok();
    auto value = evaluateGuarded(code, result);

    // The second attempt replaces the first one's error, so the message returned belongs to the
    // last attempt made.
    if (result.failed())
        value = evaluateGuarded("(" + code + ")", result);

    // The interpreter evaluates one expression: a statement list runs up to its last top-level ";" and
    // the rest is its value.
    if (result.failed())
    {
        // For var a = 2; a * 3 the first part runs as statements, which sets a, and a * 3 is then
        // evaluated to 6. split points into code, so code must not change before both parts are
        // copied out.
        if (const auto split = afterLastTopLevelSemicolon(code); split.getAddress() != nullptr)
        {
            const auto rest = juce::String(split).trim();
            auto statements = execute(juce::String(code.getCharPointer(), split));
            if (statements.wasOk() && rest.isEmpty())
                result = juce::Result::ok();
            else if (statements.wasOk())
                value = evaluateGuarded(rest, result);
            else
                result = statements;
        }
    }

    if (result.failed())
    {
        if (error != nullptr)
            *error = result.getErrorMessage();
        return juce::var::undefined();
    }

    if (error != nullptr)
        error->clear();
    return value;
}

juce::Result ScriptEngine::execute(const juce::String& text)
{
    auto result = checkScript(text);
    if (result.failed())
        return result;

    // The lambda returns a bool because runInterpreter keeps a variable of the function's return
    // type; the outcome itself travels through result.
    runInterpreter([&] { return (result = engine->execute(text)).wasOk(); }, &result);
    return result;
}

void ScriptEngine::registerNativeObject(const juce::Identifier& name, juce::DynamicObject* object)
{
    engine->registerNativeObject(name, object);
}

juce::var ScriptEngine::callFunction(const juce::Identifier& function, const juce::var::NativeFunctionArgs& args,
                                     juce::Result* result)
{
    // JUCE's interpreter returns undefined without an error for a name it does not find (after looking for
    // a method of that name inside every global object): a call of a name that is not a global function
    // fails instead.
    const auto* global = function.isValid() ? engine->getRootObjectProperties().getVarPointer(function) : nullptr;
    // Native functions are stored as methods and script functions as objects, so both kinds pass;
    // other values, such as numbers, fail here.
    if (global == nullptr || !(global->isMethod() || global->isObject()))
    {
        if (result != nullptr)
            *result = juce::Result::fail("Unknown function '" + function.toString() + "'");
        return juce::var::undefined();
    }

    return runInterpreter([&] { return engine->callFunction(function, args, result); }, result);
}

juce::var ScriptEngine::callFunction(const juce::String& function, const juce::var* arguments, int numArguments,
                                     juce::Result* result)
{
    // An Identifier must not be made from an empty name, so this case is answered before the
    // conversion.
    if (function.isEmpty())
    {
        if (result != nullptr)
            *result = juce::Result::fail("Unknown function ''");
        return juce::var::undefined();
    }

    // The argument record holds a reference to its this value, so noThis has to be a named
    // variable that lives until the call is over.
    const juce::var noThis;
    const juce::var::NativeFunctionArgs args(noThis, arguments, numArguments);
    return callFunction(juce::Identifier(function), args, result);
}

juce::var ScriptEngine::callFunctionObject(juce::DynamicObject* objectScope, const juce::var& functionObject,
                                           const juce::var::NativeFunctionArgs& args, juce::Result* result)
{
    return runInterpreter([&] { return engine->callFunctionObject(objectScope, functionObject, args, result); },
                          result);
}

// An empty error from the JSON reader ends the work. Otherwise the text is evaluated once as it
// stands, without evaluate's brackets or splitting, and an error returned is the script's, not the
// JSON reader's.
juce::String ScriptEngine::parseJSONOrEvaluate(const juce::String& text, juce::var& result)
{
    juce::String error;
    result = parseJSON(text, &error);

    if (error.isEmpty())
        return {};

    auto evaluation = juce::Result::ok();
    result = evaluateGuarded(text, evaluation);
    return evaluation.failed() ? evaluation.getErrorMessage() : juce::String();
}

void ScriptEngine::stop() noexcept { engine->stop(); }

const juce::NamedValueSet& ScriptEngine::getRootObjectProperties() const noexcept
{
    return engine->getRootObjectProperties();
}

juce::RelativeTime& ScriptEngine::maximumExecutionTime() noexcept { return engine->maximumExecutionTime; }

//==============================================================================
juce::String ScriptEngine::stripComments(const juce::String& text) { return compactScript(text, {}); }

juce::String ScriptEngine::compactScript(const juce::String& text, const juce::StringArray& keys)
{
    // Line comments. A "//" inside a string literal cuts the line too.
    juce::String withoutLineComments;
    {
        // The stream reads the string's own bytes without a copy, which holds because text
        // outlives it.
        juce::MemoryInputStream input(text.toRawUTF8(), text.getNumBytesAsUTF8(), false);
        while (!input.isExhausted())
        {
            const auto line = input.readNextLine();
            const auto cut = line.indexOf("//");
            withoutLineComments << (cut >= 0 ? line.substring(0, cut) : line) << " \n";
        }
    }

    // Block comments.
    juce::String withoutComments;
    auto remaining = withoutLineComments;
    while (remaining.contains("/*") && remaining.contains("*/"))
    {
        // The newline stands in for the comment, so words on either side of it do not join. Each
        // round consumes at least one closing mark, so the loop ends; a comment that is never
        // closed stays in the text.
        withoutComments << remaining.upToFirstOccurrenceOf("/*", false, false) << "\n";
        remaining = remaining.fromFirstOccurrenceOf("*/", false, false);
    }
    withoutComments << remaining;

    auto compacted = compactWhitespace(withoutComments);

    if (keys.isEmpty())
        return compacted;

    // The values of the given keys are compacted as well.
    juce::String out;
    remaining = compacted;
    while (remaining.containsChar('"'))
    {
        auto before = remaining.upToFirstOccurrenceOf("\"", false, false);
        const auto afterQuote = remaining.fromFirstOccurrenceOf("\"", false, false);
        if (!afterQuote.containsChar('"'))
            return {};

        auto content = afterQuote.upToFirstOccurrenceOf("\"", false, false);
        remaining = afterQuote.fromFirstOccurrenceOf("\"", false, false);

        before = compactPartText(before);
        // A value is compacted only when a bare key and a colon stand right before it. With the
        // key formula, {formula: "a + b"} comes out as {formula:"a+b"}; a key in quotes is not
        // matched, as only the colon then precedes the value.
        if (before.endsWithChar(':') && keys.contains(trailingWord(before.dropLastCharacters(1))))
            content = compactPartText(content);

        out << before << "\"" << content << "\"";
    }

    out << remaining;
    return out;
}

// Compacts the stretches between double-quoted literals and copies the literals unchanged. A quote
// without a partner gives an empty string, and text already compacted is dropped. Backslashes are
// not looked at, so every double quote opens or closes a literal.
juce::String ScriptEngine::compactWhitespace(const juce::String& text)
{
    juce::String out;
    out.preallocateBytes(text.getNumBytesAsUTF8());

    auto p = text.getCharPointer();
    const auto end = p.findTerminatingNull();

    while (p < end)
    {
        auto quote = p;
        while (quote < end && *quote != '"')
            ++quote;

        if (quote == end)
        {
            compactPart(p, end, out);
            break;
        }

        auto literalStart = quote + 1;
        auto closing = literalStart;
        while (closing < end && *closing != '"')
            ++closing;

        if (closing == end)
            return {};

        compactPart(p, quote, out);
        out << "\"" << juce::String(literalStart, closing) << "\"";
        p = closing + 1;
    }

    return out;
}

// Decides whether a blank between two characters may go. Characters not listed count as word
// characters, so blanks beside a dot, ! or & can survive: a && b keeps both.
bool ScriptEngine::isWordCharacter(juce::juce_wchar character) noexcept
{
    switch (character)
    {
    case 0:
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case '-':
    case '/':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}': return false;
    default: return true;
    }
}

//==============================================================================
juce::var ScriptEngine::getArgument(const juce::var::NativeFunctionArgs& args, int index)
{
    // A call may pass fewer arguments than expected. A missing one reads as a void var, which the
    // plain typed readers below turn into an empty string, 0, false or an empty array.
    if (index < 0 || index >= args.numArguments || args.arguments == nullptr)
        return {};

    return args.arguments[index];
}

juce::String ScriptEngine::getArgumentAsString(const juce::var::NativeFunctionArgs& args, int index)
{
    return getArgument(args, index).toString();
}

double ScriptEngine::getArgumentAsDouble(const juce::var::NativeFunctionArgs& args, int index)
{
    return (double)getArgument(args, index);
}

float ScriptEngine::getArgumentAsFloat(const juce::var::NativeFunctionArgs& args, int index)
{
    return (float)getArgumentAsDouble(args, index);
}

int ScriptEngine::getArgumentAsInt(const juce::var::NativeFunctionArgs& args, int index)
{
    return (int)getArgument(args, index);
}

bool ScriptEngine::getArgumentAsBool(const juce::var::NativeFunctionArgs& args, int index)
{
    return (bool)getArgument(args, index);
}

juce::Array<juce::var> ScriptEngine::getArgumentAsArray(const juce::var::NativeFunctionArgs& args, int index)
{
    const auto argument = getArgument(args, index);
    if (const auto* array = argument.getArray())
        return *array;

    return {};
}

ValueUnit ScriptEngine::getArgumentAsValueUnit(const juce::var::NativeFunctionArgs& args, int index)
{
    return varToValueUnit(getArgument(args, index));
}

juce::var ScriptEngine::makeErrorResult(const juce::String& text)
{
    // The var takes a counted reference and so owns the object; a script sees the text as the
    // property error.
    auto* object = new juce::DynamicObject();
    object->setProperty("error", text);
    return juce::var(object);
}
} // namespace Orvane
