/*
 * Evaluates a path over a juce::var tree by consuming the path text from the left, one step at a
 * time. evaluate keeps the current value and the remaining text: a bracket or member step hands
 * its selector to select, and a double dot goes to recursiveDescent, which gathers matches in a
 * Descent and returns them as an array. A name step after that maps over the array, while an index
 * step picks from it. Errors travel through one string that must be empty on entry, since nothing
 * in evaluate clears it.
 */
#include "orvane/foundation/JSONPath.h"

#include "orvane/foundation/JSONPointer.h"
#include "orvane/foundation/ScriptEngine.h"

namespace Orvane::JSONPath
{
namespace
{
bool isPathWhitespace(juce::juce_wchar c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The terminating null is not white space, so the loop stops there and a blank text gives an empty
// string.
juce::String skipWhitespace(const juce::String& text)
{
    auto p = text.getCharPointer();
    while (isPathWhitespace(*p))
        ++p;
    return juce::String(p);
}

// Strips one pair of single quotes; the length test leaves a lone quote mark as it is. The quotes
// leave no trace, so '0' in quotes still works as an index on an array.
juce::String unquote(const juce::String& selector)
{
    if (selector.length() >= 2 && selector.startsWithChar('\'') && selector.endsWithChar('\''))
        return selector.substring(1, selector.length() - 1);
    return selector;
}

// Applies one selector to one value. Arrays are tried first, and a selector that is neither "*"
// nor digits is passed on to their elements by recursion. A value that is neither array nor object
// is an error, so a step taken after a missing member fails here.
juce::var select(const juce::var& value, const juce::String& selector, juce::String& error)
{
    if (const auto* array = value.getArray())
    {
        if (selector == "*")
            return value;

        if (JSONPointer::isIndexToken(selector))
        {
            // With three elements, "2" gives the last one and "3" gives -1, hence void without an
            // error; JSONPointer::step reports the same case as an error.
            const auto index = JSONPointer::indexBelow(selector, array->size());
            return index >= 0 ? array->getReference(index) : juce::var();
        }

        // Results keep the order and count of the elements: "a" on [{"a":1},{"b":2}] gives 1 and a
        // void. One element that cannot take the selector, such as a number, fails the whole
        // selection.
        juce::Array<juce::var> selected;
        for (const auto& element : *array)
        {
            selected.add(select(element, selector, error));
            if (error.isNotEmpty())
                return {};
        }
        return selected;
    }

    if (auto* object = value.getDynamicObject())
    {
        if (selector == "*")
        {
            juce::Array<juce::var> values;
            for (const auto& property : object->getProperties())
                values.add(property.value);
            return values;
        }

        // A valid name that the object lacks gives void and no error; only a name that
        // juce::Identifier rejects is reported.
        if (juce::Identifier::isValidIdentifier(selector))
            return object->getProperty(selector);

        error = "'get' : Root value is an object but the path is not a valid identifier: " + selector;
        return {};
    }

    error = "'get' : Root value should be an array or object type";
    return {};
}

class Descent
{
public:
    // Keeps the first of equal values by juce::var comparison, so two members that both hold 5
    // give a single 5. Each call scans the whole list, so the cost grows with the number of
    // matches.
    void addOnce(const juce::var& value)
    {
        if (!found.contains(value))
            found.add(value);
    }

    // "..name": every value under a member of that name, or every value at all for "*".
    void searchName(const juce::var& value, const juce::String& name)
    {
        if (const auto* array = value.getArray())
        {
            for (const auto& element : *array)
                searchName(element, name);
        }
        else if (auto* object = value.getDynamicObject())
        {
            if (name == "*")
            {
                for (const auto& property : object->getProperties())
                {
                    addOnce(property.value);
                    searchName(property.value, name);
                }
                return;
            }

            // The object's own match goes in before anything deeper: for "a", {"a":{"a":1}} finds
            // {"a":1} and then 1. An invalid name simply matches nothing here, where select would
            // report an error.
            if (juce::Identifier::isValidIdentifier(name) && object->hasProperty(name))
                addOnce(object->getProperty(name));

            for (const auto& property : object->getProperties())
                searchName(property.value, name);
        }
    }

    // "..[x]": the selection x of every array under the value.
    bool searchBracket(const juce::var& value, const juce::String& selector, juce::String& error)
    {
        if (const auto* array = value.getArray())
        {
            // For "*" the selection is the array itself, so whole arrays are found along with
            // their elements.
            addOnce(select(value, selector, error));
            if (error.isNotEmpty())
                return false;

            for (const auto& element : *array)
            {
                if (selector == "*")
                {
                    addOnce(element);
                    searchName(element, "*");
                }
                if (!searchBracket(element, selector, error))
                    return false;
            }
        }
        else if (auto* object = value.getDynamicObject())
        {
            // The selector is not applied to the object itself; its members are only searched for
            // arrays further down.
            for (const auto& property : object->getProperties())
            {
                if (selector == "*")
                    addOnce(property.value);
                if (!searchBracket(property.value, selector, error))
                    return false;
            }
        }

        return true;
    }

    juce::Array<juce::var> found;
};

// After the "..": takes the token and gives the values found; rest is what follows the token.
juce::var recursiveDescent(const juce::var& current, juce::String& rest, juce::String& error)
{
    rest = skipWhitespace(rest);

    int end = 0;
    const int length = rest.length();
    // For "[0].x" the scan stops at the "]", which the bracketed case then takes in: the token is
    // "[0]" and ".x" is left for evaluate.
    while (end < length && rest[end] != '.' && rest[end] != ']')
        ++end;

    const bool bracketed = rest.startsWithChar('[');
    if (bracketed && end < length && rest[end] == ']')
        ++end;

    auto token = rest.substring(0, end).trim();
    rest = rest.substring(end);

    Descent descent;
    if (bracketed)
    {
        auto inner = token.substring(1);
        if (inner.endsWithChar(']'))
            inner = inner.dropLastCharacters(1);

        if (!descent.searchBracket(current, unquote(inner.trim()), error))
            return {};
    }
    else
    {
        descent.searchName(current, unquote(token));
    }

    return descent.found;
}
} // namespace

juce::var evaluate(const juce::var& document, const juce::String& path, juce::String& error)
{
    // This branch works without the copy, so an object it returns is the document's own.
    if (!path.startsWithChar('$'))
        return select(document, path, error);

    auto current = document.clone();
    auto rest = skipWhitespace(path.substring(1));

    while (rest.isNotEmpty())
    {
        const auto c = rest[0];
        // Dropping the step character before anything else means each round shortens the text, so
        // the loop ends.
        rest = rest.substring(1);

        if (c == '[')
        {
            rest = skipWhitespace(rest);
            const auto close = rest.indexOfChar(']');
            const auto selector = (close >= 0 ? rest.substring(0, close) : rest).trim();
            // Without a closing bracket the remaining text is the selector, so "$[0" reads like
            // "$[0]".
            rest = close >= 0 ? rest.substring(close + 1) : juce::String();
            current = select(current, unquote(selector), error);
        }
        else if (c == '.')
        {
            rest = skipWhitespace(rest);

            if (rest.startsWithChar('.'))
            {
                rest = rest.substring(1);
                current = recursiveDescent(current, rest, error);
            }
            else
            {
                // The "." or "[" that ends the name stays in the text, because the next round
                // needs it to recognise its step.
                const auto stop = rest.indexOfAnyOf(".[");
                const auto selector = (stop >= 0 ? rest.substring(0, stop) : rest).trim();
                rest = stop >= 0 ? rest.substring(stop) : juce::String();
                current = select(current, unquote(selector), error);
            }
        }
        else
        {
            error = "Partial path should contain '.' or '[' at this position: " + rest;
        }

        if (error.isNotEmpty())
            return {};

        rest = skipWhitespace(rest);
    }

    return current;
}

JSObject::JSObject() { setMethod("get", get); }

juce::var JSObject::get(const juce::var::NativeFunctionArgs& args)
{
    juce::String error;
    auto result = evaluate(ScriptEngine::getArgument(args, 0), ScriptEngine::getArgumentAsString(args, 1), error);
    return error.isEmpty() ? result : ScriptEngine::makeErrorResult(error);
}
} // namespace Orvane::JSONPath
