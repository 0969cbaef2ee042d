#include "orvane/foundation/JSONReader.h"

#include "orvane/foundation/ScriptEngine.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Orvane
{
namespace
{
namespace od = simdjson::ondemand;

constexpr size_t paddingBytes = std::max<size_t>(64, simdjson::SIMDJSON_PADDING);

// Member names repeat in arrays of records: making a juce::Identifier means a lookup in the global string
// pool, so each thread keeps the identifiers it has made, keyed by the name's juce::String hash code.
class IdentifierCache
{
public:
    // `position` is the member's index in its object. Records of one kind list their names in the same order,
    // so the name last seen at that index is tried first: one comparison instead of hashing the name.
    // The reference stays valid until the next call.
    const juce::Identifier& get(std::string_view name, size_t position)
    {
        if (position >= recent.size())
            return get(name);

        auto& last = recent[position];
        if (last.name == name)
            return last.id;

        const auto& id = get(name);
        last.name.assign(name.data(), name.size());
        last.id = id;
        return last.id;
    }

    // The reference stays valid until the next call.
    const juce::Identifier& get(std::string_view name)
    {
        // Documents with ever new names must not grow the cache for the life of the thread.
        if (cache.size() >= maxCachedNames)
            cache.clear();

        auto& cached = cache.getReference(hashOf(name)); // a null identifier when the hash is new

        if (cached.isNull())
        {
            cached = makeIdentifier(name);
            return cached;
        }

        if (sameText(cached, name))
            return cached;

        uncached = makeIdentifier(name); // a different name with the same hash (such as "Aa" and "BB")
        return uncached;
    }

private:
    static juce::Identifier makeIdentifier(std::string_view name)
    {
        return juce::Identifier(juce::String::fromUTF8(name.data(), (int)name.size()));
    }

    // Same value as juce::String::hashCode of the name, without making a String for plain ASCII names.
    static int hashOf(std::string_view name)
    {
        uint32_t hash = 0;

        for (auto c : name)
        {
            if ((unsigned char)c >= 0x80)
                return juce::String::fromUTF8(name.data(), (int)name.size()).hashCode();

            hash = 31u * hash + (uint32_t)(unsigned char)c;
        }

        return (int)hash;
    }

    static bool sameText(const juce::Identifier& id, std::string_view name)
    {
        const auto* text = id.getCharPointer().getAddress();
        return std::strlen(text) == name.size() && std::memcmp(text, name.data(), name.size()) == 0;
    }

    struct Recent
    {
        std::string name;
        juce::Identifier id;
    };

    static constexpr int maxCachedNames = 4096;

    juce::HashMap<int, juce::Identifier> cache{ 101 };
    juce::Identifier uncached;
    std::array<Recent, 32> recent;
};

// Short texts that repeat (the same tag or label in every record) share one framework string: its text
// is immutable and counted by reference, so one allocation serves every copy, within a document and across
// the documents a thread reads.
class StringCache
{
public:
    juce::String get(std::string_view text)
    {
        if (text.size() > maxCachedLength)
            return juce::String::fromUTF8(text.data(), (int)text.size());

        auto& slot = slots[std::hash<std::string_view>{}(text) % slotCount];
        if (slot.length != text.size() || std::memcmp(slot.text.toRawUTF8(), text.data(), text.size()) != 0)
        {
            slot.text = juce::String::fromUTF8(text.data(), (int)text.size());
            slot.length = text.size();
        }
        return slot.text;
    }

    // Makes the table anew, keeping its strings: the new one is placed after the values of the document just
    // read (see ThreadParser).
    void moveTable() { slots = std::vector<Slot>(slots); }

private:
    static constexpr size_t maxCachedLength = 32;
    static constexpr size_t slotCount = 256;

    struct Slot
    {
        juce::String text;
        size_t length = 0;
    };
    std::vector<Slot> slots = std::vector<Slot>(slotCount);
};

// Any problem of the fast stage ends it; the fallback parser then decides.
struct FastStageFailed
{};

void check(simdjson::error_code code)
{
    if (code != simdjson::SUCCESS)
        throw FastStageFailed{};
}

std::string_view trimTrailingWhitespace(std::string_view token)
{
    while (!token.empty()
           && (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' || token.back() == '\r'))
        token.remove_suffix(1);

    return token;
}

// An optional minus sign and 1 to 19 digits without a leading zero (a lone "0" allowed).
bool hasIntegerForm(std::string_view token)
{
    if (!token.empty() && token.front() == '-')
        token.remove_prefix(1);

    if (token.empty() || token.size() > 19)
        return false;

    if (token.size() > 1 && token.front() == '0')
        return false;

    return std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The on-demand walk reads each number's own text, so it takes integers beyond the 64-bit range (as
// doubles), which the document parser refuses: such documents are walked this way.
class OnDemandStage
{
public:
    OnDemandStage(IdentifierCache& identifiersToUse, StringCache& stringsToUse)
        : identifiers(identifiersToUse),
          strings(stringsToUse)
    {}

    void walkDocument(od::document& document, juce::var& target)
    {
        od::json_type type;
        check(document.type().get(type));

        if (type == od::json_type::object)
        {
            od::object object;
            check(document.get_object().get(object));
            walkObject(object, target, 1);
        }
        else if (type == od::json_type::array)
        {
            od::array array;
            check(document.get_array().get(array));
            walkArray(array, target, 1);
        }
        else
        {
            throw FastStageFailed{}; // a top-level scalar is left to the framework parser
        }
    }

private:
    void walkObject(od::object& object, juce::var& target, int depth)
    {
        if (depth > JSONLimits::fastStageMaxDepth)
            throw FastStageFailed{};

        auto* dynamicObject = new juce::DynamicObject();
        target = juce::var(dynamicObject);
        auto& properties = dynamicObject->getProperties();

        for (auto fieldResult : object)
        {
            od::field field;
            check(std::move(fieldResult).get(field));

            std::string_view name;
            check(field.unescaped_key().get(name));

            // The framework parser refuses empty names and names with a NUL in them.
            if (name.empty() || name.find('\0') != std::string_view::npos)
                throw FastStageFailed{};

            const auto& id = identifiers.get(name);

            // A repeated name keeps its first position and takes the later value, as set() does.
            juce::var member;
            walkValue(field.value(), member, depth);
            properties.set(id, std::move(member));
        }
    }

    void walkArray(od::array& array, juce::var& target, int depth)
    {
        if (depth > JSONLimits::fastStageMaxDepth)
            throw FastStageFailed{};

        size_t count = 0;
        check(array.count_elements().get(count));

        if (count > (size_t)std::numeric_limits<int>::max())
            throw FastStageFailed{};

        target = juce::var(juce::Array<juce::var>());
        auto* elements = target.getArray();
        elements->resize((int)count);

        int index = 0;
        for (auto elementResult : array)
        {
            od::value element;
            check(std::move(elementResult).get(element));

            if (index >= (int)count)
                throw FastStageFailed{};

            walkValue(element, elements->getReference(index++), depth);
        }

        if (index != (int)count)
            throw FastStageFailed{};
    }

    void walkValue(od::value value, juce::var& target, int depth)
    {
        od::json_type type;
        check(value.type().get(type));

        switch (type)
        {
        case od::json_type::object:
        {
            od::object object;
            check(value.get_object().get(object));
            walkObject(object, target, depth + 1);
            return;
        }
        case od::json_type::array:
        {
            od::array array;
            check(value.get_array().get(array));
            walkArray(array, target, depth + 1);
            return;
        }
        case od::json_type::string:
        {
            std::string_view text;
            check(value.get_string().get(text));

            // The framework parser takes "\u0000" for the end of the text and refuses the document.
            if (text.find('\0') != std::string_view::npos)
                throw FastStageFailed{};

            target = strings.get(text);
            return;
        }
        case od::json_type::number: walkNumber(value, target); return;
        case od::json_type::boolean:
        {
            bool flag = false;
            check(value.get_bool().get(flag));
            target = flag;
            return;
        }
        case od::json_type::null:
        {
            bool isNull = false;
            check(value.is_null().get(isNull));
            if (!isNull)
                throw FastStageFailed{};
            target = juce::var();
            return;
        }
        }

        throw FastStageFailed{};
    }

    static void walkNumber(od::value& value, juce::var& target)
    {
        const auto token = trimTrailingWhitespace(value.raw_json_token());

        if (hasIntegerForm(token))
        {
            int64_t integer = 0;
            const auto [end, code] = std::from_chars(token.data(), token.data() + token.size(), integer);

            if (code == std::errc() && end == token.data() + token.size())
            {
                const auto magnitudeBelow2to31 = integer > -2147483648LL && integer < 2147483648LL;
                target = magnitudeBelow2to31 ? juce::var((int)integer) : juce::var((juce::int64)integer);
                return;
            }
            // beyond the 64-bit range: a double, as any other number
        }

        double number = 0.0;
        check(value.get_double().get(number)); // also refuses a magnitude beyond the largest finite double
        target = number;
    }

    IdentifierCache& identifiers;
    StringCache& strings;
};

// Walks the parsed document and builds the values. The parser has already checked the whole text, so the
// walk only refuses what the framework parser would treat differently.
class FastStage
{
public:
    FastStage(IdentifierCache& identifiersToUse, StringCache& stringsToUse)
        : identifiers(identifiersToUse),
          strings(stringsToUse)
    {}

    void walkDocument(simdjson::dom::element root, juce::var& target)
    {
        // A top-level scalar is left to the framework parser.
        if (!(root.is_object() || root.is_array()))
            throw FastStageFailed{};

        walkValue(root, target);
    }

private:
    void walkObject(simdjson::dom::object object, juce::var& target)
    {
        auto* dynamicObject = new juce::DynamicObject();
        target = juce::var(dynamicObject);
        auto& properties = dynamicObject->getProperties();

        size_t position = 0;
        for (const auto field : object)
        {
            const std::string_view name = field.key;

            // The framework parser refuses empty names and names with a NUL in them.
            if (name.empty() || name.find('\0') != std::string_view::npos)
                throw FastStageFailed{};

            // A repeated name keeps its first position and takes the later value, as set() does.
            juce::var member;
            walkValue(field.value, member);
            properties.set(identifiers.get(name, position++), std::move(member));
        }
    }

    void walkArray(simdjson::dom::array array, juce::var& target)
    {
        const auto count = array.size();
        if (count > (size_t)std::numeric_limits<int>::max())
            throw FastStageFailed{};

        target = juce::var(juce::Array<juce::var>());
        auto* elements = target.getArray();
        elements->resize((int)count);

        int index = 0;
        for (const auto element : array)
            walkValue(element, elements->getReference(index++));
    }

    void walkValue(simdjson::dom::element value, juce::var& target)
    {
        using Type = simdjson::dom::element_type;

        switch (value.type())
        {
        case Type::OBJECT: walkObject(value.get_object().value_unsafe(), target); return;
        case Type::ARRAY: walkArray(value.get_array().value_unsafe(), target); return;
        case Type::STRING:
        {
            const auto text = value.get_string().value_unsafe();

            // The framework parser takes "\u0000" for the end of the text and refuses the document.
            if (text.find('\0') != std::string_view::npos)
                throw FastStageFailed{};

            target = strings.get(text);
            return;
        }
        case Type::INT64:
        {
            const auto integer = value.get_int64().value_unsafe();
            const auto magnitudeBelow2to31 = integer > -2147483648LL && integer < 2147483648LL;
            target = magnitudeBelow2to31 ? juce::var((int)integer) : juce::var((juce::int64)integer);
            return;
        }
        case Type::UINT64:
            // Beyond the signed 64-bit range: a double, as any other number.
            target = (double)value.get_uint64().value_unsafe();
            return;
        case Type::DOUBLE: target = value.get_double().value_unsafe(); return;
        case Type::BOOL: target = value.get_bool().value_unsafe(); return;
        case Type::NULL_VALUE: target = juce::var(); return;
        }

        throw FastStageFailed{};
    }

    IdentifierCache& identifiers;
    StringCache& strings;
};

// The parsers, the padded copy of the text and the caches are kept per thread: making them anew for every
// document cost more than the parse itself (fresh pages to fault in and clear). What a very large document
// needed is given back afterwards rather than kept for the life of the thread.
//
// Keeping state matters beyond its own cost. A parse's values are the newest blocks on the heap; when the
// caller frees them all, glibc finds the top of the heap free and returns it to the system, and the next parse
// faults every page in again (on a virtual machine that cost more than the parse). So after each document the
// string cache's table, a lasting block of a few kilobytes (beyond the sizes glibc keeps in its per-size lists),
// is made anew: it then follows that document's values, and the heap's top stays in use when they are freed.
struct ThreadParser
{
    static constexpr size_t keptCapacity = size_t(16) << 20;

    std::unique_ptr<simdjson::dom::parser> parser;
    std::unique_ptr<od::parser> onDemandParser;
    IdentifierCache identifiers;
    StringCache strings;
    juce::HeapBlock<char> buffer;
    size_t bufferSize = 0;

    char* paddedCopy(const char* utf8, size_t length)
    {
        if (bufferSize < length + paddingBytes)
        {
            bufferSize = length + paddingBytes;
            buffer.malloc(bufferSize);
        }
        std::memcpy(buffer.get(), utf8, length);
        std::memset(buffer.get() + length, 0, paddingBytes);
        return buffer.get();
    }

    simdjson::dom::parser& parserFor(size_t length)
    {
        if (parser == nullptr)
            parser = std::make_unique<simdjson::dom::parser>();
        // The document parser counts the document itself as one level.
        constexpr size_t depth = JSONLimits::fastStageMaxDepth + 1;
        if (parser->capacity() < length || parser->max_depth() != depth)
            check(parser->allocate(std::max(length, parser->capacity()), depth));
        return *parser;
    }

    od::parser& onDemandParserFor(size_t length)
    {
        if (onDemandParser == nullptr)
            onDemandParser = std::make_unique<od::parser>();
        if (onDemandParser->capacity() < length || onDemandParser->max_depth() != JSONLimits::fastStageMaxDepth)
            check(
                onDemandParser->allocate(std::max(length, onDemandParser->capacity()), JSONLimits::fastStageMaxDepth));
        return *onDemandParser;
    }

    void afterDocument()
    {
        strings.moveTable();
        if (bufferSize > keptCapacity)
        {
            buffer.free();
            bufferSize = 0;
        }
        if (parser != nullptr && parser->capacity() > keptCapacity)
            parser.reset();
        if (onDemandParser != nullptr && onDemandParser->capacity() > keptCapacity)
            onDemandParser.reset();
    }
};

bool runFastStage(const char* utf8, size_t length, juce::var& result)
{
    thread_local ThreadParser state;

    struct AfterDocument
    {
        ThreadParser& state;
        ~AfterDocument() { state.afterDocument(); }
    } afterDocument{ state };

    try
    {
        auto* padded = state.paddedCopy(utf8, length);
        simdjson::dom::element root;
        const auto parsed = state.parserFor(length).parse(padded, length, false).get(root);

        juce::var walked;
        if (parsed == simdjson::NUMBER_ERROR)
        {
            od::document document;
            check(state.onDemandParserFor(length).iterate(padded, length, length + paddingBytes).get(document));
            OnDemandStage(state.identifiers, state.strings).walkDocument(document, walked);
        }
        else
        {
            check(parsed);
            FastStage(state.identifiers, state.strings).walkDocument(root, walked);
        }
        result = std::move(walked);
        return true;
    }
    catch (...)
    {
        return false;
    }
}

// The nesting the fallback parser would recurse into, measured up to the end of the top-level value (the
// framework parser ignores what follows it). Strings in either quote style are skipped.
juce::Result checkFallbackDepth(const char* utf8, size_t length)
{
    int depth = 0;
    char quote = 0;
    bool escaped = false;

    for (size_t i = 0; i < length; ++i)
    {
        const char c = utf8[i];

        if (quote != 0)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == quote)
                quote = 0;
            continue;
        }

        if (c == '"' || c == '\'')
        {
            if (depth > 0)
                quote = c;
        }
        else if (c == '{' || c == '[')
        {
            if (++depth > JSONLimits::fallbackMaxDepth)
            {
                // Line and column as the framework parser counts them (characters, from 1).
                int line = 1, column = 1;
                for (size_t j = 0; j < i; ++j)
                {
                    if ((utf8[j] & 0xC0) == 0x80)
                        continue;
                    ++column;
                    if (utf8[j] == '\n')
                    {
                        column = 1;
                        ++line;
                    }
                }

                return juce::Result::fail(juce::String(line) + ":" + juce::String(column)
                                          + ": error: Nesting deeper than " + juce::String(JSONLimits::fallbackMaxDepth)
                                          + " levels");
            }
        }
        else if (c == '}' || c == ']')
        {
            if (--depth <= 0)
                break;
        }
    }

    return juce::Result::ok();
}

juce::var runFallback(const juce::String& text, juce::String& error)
{
    const auto depthCheck = checkFallbackDepth(text.toRawUTF8(), text.getNumBytesAsUTF8());
    if (depthCheck.failed())
    {
        error = depthCheck.getErrorMessage();
        return {};
    }

    juce::var result;
    const auto parsed = juce::JSON::parse(text, result);
    if (parsed.failed())
    {
        error = parsed.getErrorMessage();
        return {};
    }

    error.clear();
    return result;
}
} // namespace

juce::var parseJSON(juce::StringRef text, juce::String* error)
{
    juce::var result;
    juce::String workingError;

    const auto* utf8 = text.text.getAddress();
    const auto length = std::strlen(utf8);

    const bool fastStageTakesIt = length < (size_t(1) << 31);
    if (!(fastStageTakesIt && runFastStage(utf8, length, result)))
        result = runFallback(juce::String(text), workingError);

    if (error != nullptr)
        *error = workingError;

    return result;
}

juce::var parseJSONFromStream(juce::InputStream& stream, juce::String* error)
{
    return parseJSON(stream.readEntireStreamAsString(), error);
}

juce::var parseJSONFromFile(const juce::File& file, juce::String* error)
{
    if (!file.existsAsFile())
    {
        if (error != nullptr)
            *error = "Unable to load JSON file";
        return {};
    }

    return parseJSON(file.loadFileAsString(), error);
}

juce::var parseJSONOrScript(juce::StringRef text, juce::String* error)
{
    juce::String jsonError;
    auto result = parseJSON(text, &jsonError);

    if (jsonError.isEmpty())
    {
        if (error != nullptr)
            error->clear();
        return result;
    }

    ScriptEngine engine;
    juce::String scriptError;
    result = engine.evaluate(juce::String(text), &scriptError);

    if (error != nullptr)
        *error = scriptError.isEmpty() ? juce::String() : jsonError + " / " + scriptError;

    return result;
}
} // namespace Orvane
