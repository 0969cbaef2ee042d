#pragma once

#include "orvane/foundation/ValueUnit.h"

#include <juce_core/juce_core.h>

namespace Orvane
{
// The in-house script engine: JUCE's interpreter with the library's native objects registered in its
// global scope. juce::JavascriptEngine is final, so the engine owns one and forwards to it.
//
// JUCE 7's interpreter gives the script booleans true and false as the integers 1 and 0: read them with a
// bool conversion.
class ScriptEngine
{
public:
    ScriptEngine();
    ~ScriptEngine();

    // The value of the text as an expression: short texts are trimmed and a bare number is wrapped in
    // parentheses; a failed first attempt is retried wrapped in parentheses (so "{a:1}" is an object).
    // When both fail, a statement list runs up to its last top-level ";" and the rest gives the value
    // ("var a = 1; a + 41" is 42).
    // Failure gives undefined and the error text; success clears it. The error pointer may be null.
    juce::var evaluate(const juce::String& text, juce::String* error = nullptr);

    // Runs the text as a program; its global declarations stay for later calls.
    juce::Result execute(const juce::String& text);

    // A name already used is replaced.
    void registerNativeObject(const juce::Identifier& name, juce::DynamicObject* object);

    // A script error is reported only through the result: check it before using the value.
    juce::var callFunction(const juce::Identifier& function, const juce::var::NativeFunctionArgs& args,
                           juce::Result* result = nullptr);
    juce::var callFunction(const juce::String& function, const juce::var* arguments, int numArguments,
                           juce::Result* result = nullptr);
    juce::var callFunctionObject(juce::DynamicObject* objectScope, const juce::var& functionObject,
                                 const juce::var::NativeFunctionArgs& args, juce::Result* result = nullptr);

    // JSON first (Orvane::parseJSON), else the framework's plain evaluation of the text. Returns the error
    // text, empty on success.
    juce::String parseJSONOrEvaluate(const juce::String& text, juce::var& result);

    // Stops a running script from another thread.
    void stop() noexcept;
    const juce::NamedValueSet& getRootObjectProperties() const noexcept;
    // Each evaluate, execute or call may run this long (15 seconds unless changed).
    juce::RelativeTime& maximumExecutionTime() noexcept;

    // Script text helpers.
    static juce::String stripComments(const juce::String& text);
    // Removes comments and needless white space; double-quoted literals are kept as they are, except the
    // values of the given keys (key:"...") whose white space is compacted too. An unterminated
    // double-quoted literal makes the result empty.
    static juce::String compactScript(const juce::String& text, const juce::StringArray& keys);
    static juce::String compactWhitespace(const juce::String& text);
    static bool isWordCharacter(juce::juce_wchar character) noexcept;

    // Typed access to the arguments of native functions; an index outside the arguments reads as void.
    static juce::var getArgument(const juce::var::NativeFunctionArgs& args, int index);
    static juce::String getArgumentAsString(const juce::var::NativeFunctionArgs& args, int index);
    static double getArgumentAsDouble(const juce::var::NativeFunctionArgs& args, int index);
    static float getArgumentAsFloat(const juce::var::NativeFunctionArgs& args, int index);
    static int getArgumentAsInt(const juce::var::NativeFunctionArgs& args, int index);
    static bool getArgumentAsBool(const juce::var::NativeFunctionArgs& args, int index);
    static juce::Array<juce::var> getArgumentAsArray(const juce::var::NativeFunctionArgs& args, int index);
    // The texts of elements 0 and 1 of an array argument [value, unit], each empty when missing.
    static ValueUnit getArgumentAsValueUnit(const juce::var::NativeFunctionArgs& args, int index);

    // How native objects report a failure to the script: an object whose only property "error" holds the text.
    static juce::var makeErrorResult(const juce::String& text);

    // The interpreter parses and runs nested brackets by recursion: texts nested deeper are refused
    // before they reach it, so they cannot exhaust the stack.
    static constexpr int maxNestingDepth = 512;
    // Longer texts are refused; the stack every interpreter call runs on is sized for the deepest operator
    // chain a text of this length can hold.
    static constexpr std::size_t maxScriptBytes = std::size_t(1) << 20;
    static constexpr std::size_t interpreterStackBytes = std::size_t(512) << 20;

private:
    juce::var evaluateGuarded(const juce::String& text, juce::Result& result);

    std::unique_ptr<juce::JavascriptEngine> engine;

    JUCE_DECLARE_NON_COPYABLE(ScriptEngine)
};
} // namespace Orvane
