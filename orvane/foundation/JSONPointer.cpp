/*
 * Resolves a pointer by splitting it into tokens and stepping from value to value until the tokens
 * run out or a step sets the error text. JSONPath.cpp uses the same index helpers. The walk makes
 * no deep copy, so an object it returns is shared with the document.
 */
#include "orvane/foundation/JSONPointer.h"

#include "orvane/foundation/ScriptEngine.h"

namespace Orvane::JSONPointer
{
juce::StringArray splitTokens(const juce::String& pointer)
{
    juce::StringArray tokens;
    tokens.addTokens(pointer, "/", "");

    // Going backwards keeps the indexes still to be visited valid after a removal.
    for (int i = tokens.size(); --i >= 0;)
        if (tokens[i].trim().isEmpty())
            tokens.remove(i);

    return tokens;
}

// The order matters: "~01" must become "~1", but replacing "~0" first would turn it into "/".
juce::String unescapeKey(const juce::String& token) { return token.replace("~1", "/").replace("~0", "~"); }

bool isIndexToken(const juce::String& token) { return token.isNotEmpty() && token.containsOnly("0123456789"); }

int indexBelow(const juce::String& token, int size)
{
    if (!isIndexToken(token))
        return -1;

    // Leading zeros are allowed; a number too large for an int is past any array.
    juce::int64 index = 0;
    for (auto p = token.getCharPointer(); !p.isEmpty();)
    {
        index = index * 10 + (p.getAndAdvance() - '0');
        // Leaving as soon as the size is reached keeps the 64-bit sum from overflowing, however
        // long the token is. For "12" and size 5, the 1 passes and 12 gives -1; size 0 refuses
        // every token.
        if (index >= size)
            return -1;
    }

    return (int)index;
}

juce::var step(const juce::var& value, const juce::String& token, juce::String& error)
{
    if (const auto* array = value.getArray())
    {
        // A token that is not a number also gives -1, so it is reported as out of bounds too.
        const auto index = indexBelow(token, array->size());
        if (index >= 0)
            return array->getReference(index);

        error = "'get' : Array index out of bounds: " + token + " versus size = " + juce::String(array->size());
        return {};
    }

    if (auto* object = value.getDynamicObject())
    {
        const auto key = unescapeKey(token);
        if (juce::Identifier::isValidIdentifier(key) && object->hasProperty(key))
            return object->getProperty(key);

        error = "'get' : Object property not found: " + token;
        return {};
    }

    // Tokens beyond a plain value have no effect: "a/b/c" on {"a":5} gives 5.
    return value;
}

// The error text must be empty on entry, or the first step counts as failed.
juce::var walk(const juce::var& document, const juce::StringArray& tokens, juce::String& error)
{
    auto current = document;

    for (const auto& token : tokens)
    {
        current = step(current, token, error);
        if (error.isNotEmpty())
            return {};
    }

    return current;
}

JSObject::JSObject() { setMethod("get", get); }

juce::var JSObject::get(const juce::var::NativeFunctionArgs& args)
{
    const auto document = ScriptEngine::getArgument(args, 0);
    const auto pointer = ScriptEngine::getArgumentAsString(args, 1);

    juce::String error;
    auto value = walk(document, splitTokens(pointer), error);

    return error.isEmpty() ? value : ScriptEngine::makeErrorResult(error);
}
} // namespace Orvane::JSONPointer
