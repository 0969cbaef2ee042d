/*
 * Applies a JSON patch, either one operation or an array of them, to a copy of a document. Each
 * operation splits its path into a parent and a last token, and setAt then edits the parent in
 * place. Vars share their arrays and objects by reference, so that edit shows up in the working
 * copy, and cloning first keeps it out of the caller's document. Failures travel in the error
 * string, which nothing here clears: it must be empty on entry. JSObject offers the same function
 * to scripts.
 */
#include "orvane/foundation/JSONPatch.h"

#include "orvane/foundation/JSONPointer.h"
#include "orvane/foundation/ScriptEngine.h"

namespace Orvane::JSONPatch
{
namespace
{
// The place an operation acts on: the container, sharing its data with the working document, and
// the still escaped name or index inside it.
struct Target
{
    juce::var parent;
    juce::String lastToken;
};

// Walks all but the last token of the member's path.
bool resolve(const juce::var& document, const juce::var& operation, const juce::Identifier& member, Target& target,
             juce::String& error)
{
    auto tokens = JSONPointer::splitTokens(operation[member].toString());

    // For "/a/b/2" the walk covers a and b, and "2" stays as lastToken. The last token is not
    // looked up here because "add" may name a place that does not exist yet.
    if (!tokens.isEmpty())
    {
        target.lastToken = tokens[tokens.size() - 1];
        tokens.remove(tokens.size() - 1);
    }

    target.parent = JSONPointer::walk(document, tokens, error);
    return error.isEmpty();
}

enum class SetKind
{
    add,
    remove,
    replace
};

juce::String labelOf(SetKind kind)
{
    switch (kind)
    {
    case SetKind::add: return "'add'";
    case SetKind::remove: return "'remove'";
    case SetKind::replace: return "'replace'";
    }
    return {};
}

// Sets, inserts or removes at the target; a removal hands back the removed value.
bool setAt(const Target& target, SetKind kind, const juce::var& value, juce::var* removed, juce::String& error)
{
    const auto& token = target.lastToken;

    if (token.isEmpty())
    {
        error = labelOf(kind) + " : final node was an empty token";
        return false;
    }

    if (auto* array = target.parent.getArray())
    {
        const auto index = JSONPointer::indexBelow(token, array->size());

        if (index >= 0)
        {
            // For [a, b, c] and index 1, replace gives [a, x, c], add gives [a, x, b, c] and
            // remove gives [a, c].
            switch (kind)
            {
            case SetKind::replace: array->set(index, value); break;
            case SetKind::remove:
                // Copied out first, since the reference is no longer valid once the element is
                // removed.
                if (removed != nullptr)
                    *removed = array->getReference(index);
                array->remove(index);
                break;
            case SetKind::add: array->insert(index, value); break;
            }
            return true;
        }

        // "-" stands for the place after the last element, so it can only be added to; replace and
        // remove fall through to the bounds error.
        if (kind == SetKind::add && token == "-")
        {
            array->add(value);
            return true;
        }

        error =
            labelOf(kind) + " : Array index out of bounds: " + token + " versus size = " + juce::String(array->size());
        return false;
    }

    if (auto* object = target.parent.getDynamicObject())
    {
        const auto key = JSONPointer::unescapeKey(token);

        // A key that the framework does not accept as an identifier ends in the "not found" error
        // below, even for "add".
        if (juce::Identifier::isValidIdentifier(key))
        {
            const juce::Identifier id(key);

            switch (kind)
            {
            // Overwrites a property that already exists, whereas "replace" below insists on one.
            case SetKind::add: object->setProperty(id, value); return true;
            case SetKind::remove:
                if (removed != nullptr)
                    *removed = object->getProperty(id);
                object->removeProperty(id);
                return true;
            case SetKind::replace:
                if (object->hasProperty(id))
                {
                    object->setProperty(id, value);
                    return true;
                }
                break;
            }
        }

        error = labelOf(kind) + " : Object property not found: " + token;
        return false;
    }

    return true; // any other parent: nothing to change
}

// The value at the member's path; a path that is not found reads as the whole document.
juce::var readLoosely(const juce::var& document, const juce::var& operation, const juce::Identifier& member)
{
    juce::String ignored;
    auto value = JSONPointer::walk(document, JSONPointer::splitTokens(operation[member].toString()), ignored);
    return ignored.isEmpty() ? value : document;
}

// One operation on a copy of the document: the changed copy, or a bool for "test".
juce::var applyOperation(const juce::var& document, const juce::var& operation, juce::String& error)
{
    static const juce::Identifier opId("op"), pathId("path"), fromId("from"), valueId("value");

    const auto op = operation[opId].toString();
    // A second clone per operation, so an operation that fails halfway leaves its input as it was.
    auto working = document.clone();
    Target target;

    if (op == "add" || op == "remove" || op == "replace")
    {
        const auto kind = op == "add" ? SetKind::add : op == "remove" ? SetKind::remove : SetKind::replace;
        if (resolve(working, operation, pathId, target, error))
            setAt(target, kind, operation[valueId], nullptr, error);
    }
    else if (op == "copy")
    {
        // A copy of the value, so that the two places do not share one object (copying a member into
        // itself would otherwise make a cycle).
        const auto value = readLoosely(working, operation, fromId).clone();
        if (resolve(working, operation, pathId, target, error))
            setAt(target, SetKind::replace, value, nullptr, error);
    }
    else if (op == "move")
    {
        juce::var moved;
        // The order matters: the value is taken out before the destination is resolved, so indices
        // count in the shortened array. Moving /0 to /1 in [a, b, c] first leaves [b, c], then
        // gives [b, a, c]. If the destination fails, the error makes apply drop this copy, so the
        // removed value is not lost to the caller.
        if (resolve(working, operation, fromId, target, error) && setAt(target, SetKind::remove, {}, &moved, error)
            && resolve(working, operation, pathId, target, error))
            setAt(target, SetKind::add, moved, nullptr, error);
    }
    else if (op == "test")
    {
        return readLoosely(working, operation, pathId).equals(operation[valueId]);
    }

    // An unknown op also ends here, as an unchanged copy without an error.
    return working;
}
} // namespace

juce::var apply(const juce::var& document, const juce::var& patch, juce::String& error)
{
    if (const auto* operations = patch.getArray())
    {
        auto working = document.clone();

        for (const auto& operation : *operations)
        {
            auto result = applyOperation(working, operation, error);
            if (error.isNotEmpty())
                return {};

            // A passed test leaves the working copy alone. A failed one gives back the document as
            // it was passed in, undoing the earlier operations of the patch, and sets no error.
            if (result.isBool())
            {
                if (!(bool)result)
                    return document;
            }
            else
            {
                working = result;
            }
        }

        return working;
    }

    // A patch that is not an array counts as a single operation; a lone "test" then returns its
    // true or false instead of a document.
    auto result = applyOperation(document, patch, error);
    return error.isEmpty() ? result : juce::var();
}

JSObject::JSObject() { setMethod("get", get); }

// Script form, called as get(document, patch). An error becomes an error result, so the script
// does not just receive an undefined value.
juce::var JSObject::get(const juce::var::NativeFunctionArgs& args)
{
    juce::String error;
    auto result = apply(ScriptEngine::getArgument(args, 0), ScriptEngine::getArgument(args, 1), error);
    return error.isEmpty() ? result : ScriptEngine::makeErrorResult(error);
}
} // namespace Orvane::JSONPatch
