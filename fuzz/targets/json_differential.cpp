// The program's JSON reader against the framework's: the fast stage must never change the result, so on
// every input both read, the values must be the same, kind for kind (a wrong value is a fault as much as a
// crash; escaped surrogate pairs and numbers the framework reads inexactly are the differences allowed, see
// below), and each must refuse what the other refuses. Then the nesting scan that guards the readers: a text
// it lets through never nests deeper than its limit once read, whether by the JSON library (store replies,
// crash records) or by the program's reader (the settings file).
#include "fuzz/FuzzSupport.h"
#include "orvane/foundation/JSONReader.h"
#include "vacore/JsonNesting.h"

#include <algorithm>
#include <cmath>

namespace
{
// The program's reader joins an escaped surrogate pair ("\\ud83d\\ude00") into one
// character, as UTF-8 has it, where the framework's keeps each half as a character of its own (three bytes each).
// The framework's text is compared with its halves joined.
std::string joinedSurrogates(const juce::String& text)
{
    std::string bytes = text.toStdString();
    std::string joined;
    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
        const auto at = [&bytes](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
        if (i + 5 < bytes.size() && at(i) == 0xED && (at(i + 1) & 0xF0) == 0xA0 && at(i + 3) == 0xED
            && (at(i + 4) & 0xF0) == 0xB0)
        {
            const auto high = ((at(i + 1) & 0x0Fu) << 6) | (at(i + 2) & 0x3Fu);
            const auto low = ((at(i + 4) & 0x0Fu) << 6) | (at(i + 5) & 0x3Fu);
            const auto c = 0x10000u + (high << 10) + low;
            joined += static_cast<char>(0xF0 | (c >> 18));
            joined += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            joined += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            joined += static_cast<char>(0x80 | (c & 0x3F));
            i += 5;
        }
        else
            joined += bytes[i];
    }
    return joined;
}

bool sameText(const juce::String& ours, const juce::String& theirs)
{
    return ours == theirs || ours.toStdString() == joinedSurrogates(theirs);
}

// Numbers are where the framework's reader is not exact, and the program's is (correctly rounded, as the JSON
// library reads them): the framework wraps an integer beyond 64 bits (the program's reader makes it a double)
// and builds a double digit by digit, losing the last bits, or nonsense when the exponent wraps. Doubles are the
// same within a relative 1e-12, and anything goes at the ends of the double range.
bool closeEnough(double ours, double theirs)
{
    if (ours == theirs || (ours != ours && theirs != theirs))
        return true;
    const auto extreme = [](double x) { return !std::isfinite(x) || std::abs(x) > 1e300 || std::abs(x) < 1e-300; };
    if (extreme(ours) || extreme(theirs))
        return true;
    return std::abs(ours - theirs) <= 1e-12 * std::max(std::abs(ours), std::abs(theirs));
}

bool sameValue(const juce::var& a, const juce::var& b)
{
    if (a.isVoid() || a.isUndefined() || b.isVoid() || b.isUndefined())
        return a.isVoid() == b.isVoid() && a.isUndefined() == b.isUndefined();
    if (a.isBool() || b.isBool())
        return a.isBool() && b.isBool() && static_cast<bool>(a) == static_cast<bool>(b);
    if (a.isDouble() && (b.isInt() || b.isInt64()))
        return std::abs(static_cast<double>(a)) >= 9223372036854775808.0; // an integer beyond 64 bits, see below
    if (a.isInt() || b.isInt())
        return a.isInt() && b.isInt() && static_cast<int>(a) == static_cast<int>(b);
    if (a.isInt64() || b.isInt64())
        return a.isInt64() && b.isInt64() && static_cast<juce::int64>(a) == static_cast<juce::int64>(b);
    if (a.isDouble() || b.isDouble())
        return a.isDouble() && b.isDouble() && closeEnough(static_cast<double>(a), static_cast<double>(b));
    if (a.isString() || b.isString())
        return a.isString() && b.isString() && sameText(a.toString(), b.toString());
    if (a.isArray() || b.isArray())
    {
        const auto* x = a.getArray();
        const auto* y = b.getArray();
        if (x == nullptr || y == nullptr || x->size() != y->size())
            return false;
        for (int i = 0; i < x->size(); ++i)
            if (!sameValue(x->getReference(i), y->getReference(i)))
                return false;
        return true;
    }
    if (a.isObject() || b.isObject())
    {
        auto* x = a.getDynamicObject();
        auto* y = b.getDynamicObject();
        if (x == nullptr || y == nullptr)
            return x == y && a.isObject() && b.isObject();
        const auto& px = x->getProperties();
        const auto& py = y->getProperties();
        if (px.size() != py.size())
            return false;
        for (int i = 0; i < px.size(); ++i)
            if (!sameText(px.getName(i).toString(), py.getName(i).toString())
                || !sameValue(px.getValueAt(i), py.getValueAt(i)))
                return false;
        return true;
    }
    return false; // nothing else comes out of a JSON reader
}

// The nesting of a value, counted no further than `stop`.
int depthOf(const juce::var& value, int stop)
{
    if (stop <= 0)
        return 0;
    int deepest = 0;
    if (const auto* array = value.getArray())
        for (const auto& element : *array)
            deepest = std::max(deepest, depthOf(element, stop - 1));
    else if (auto* object = value.getDynamicObject())
        for (const auto& member : object->getProperties())
            deepest = std::max(deepest, depthOf(member.value, stop - 1));
    else
        return 0;
    return deepest + 1;
}

// The nesting the JSON library meets while reading the text (without building deeper levels twice).
std::optional<int> libraryDepth(std::string_view text)
{
    int deepest = 0;
    const auto parsed = nlohmann::json::parse(
        text,
        [&deepest](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
            if (event == nlohmann::json::parse_event_t::object_start
                || event == nlohmann::json::parse_event_t::array_start)
                deepest = std::max(deepest, depth + 1);
            return true;
        },
        false, false);
    if (parsed.is_discarded())
        return std::nullopt;
    return deepest;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto text = fuzzsupport::bytes(data, size);
    // As the program's file and stream readers make text of bytes (the framework's conversion).
    const auto juceText = juce::String::createStringFromData(text.data(), static_cast<int>(text.size()));

    juce::String error;
    const auto ours = Orvane::parseJSON(juceText, &error);

    // The framework's parser is given the text the program's reader reads (up to a NUL, which text made of bytes
    // may hold), and only where it stays within it: it recurses once per level, so deep text could run out of
    // stack, and it takes the character after a minus sign as a digit unchecked, so a text ending there is read
    // past its end (the program's reader meets that too, within the text's allocation).
    const juce::String visible(juceText.getCharPointer());
    const auto brackets = std::count_if(text.begin(), text.end(), [](char c) { return c == '[' || c == '{'; });
    if (brackets <= Orvane::JSONLimits::fallbackMaxDepth && !visible.trimEnd().endsWithChar('-'))
    {
        juce::var theirs;
        const auto result = juce::JSON::parse(visible, theirs);
        if (result.wasOk() != error.isEmpty())
            __builtin_trap(); // one reader accepts what the other refuses
        if (result.wasOk() && !sameValue(ours, theirs))
            __builtin_trap(); // both read it, with different values
    }

    const bool passesScan = !VACore::findJsonNestingBeyond(text).has_value();
    if (passesScan)
    {
        if (const auto depth = libraryDepth(text); depth && *depth > VACore::maxJsonNesting)
            __builtin_trap();
        if (error.isEmpty() && depthOf(ours, VACore::maxJsonNesting + 1) > VACore::maxJsonNesting)
            __builtin_trap();
    }
    try
    {
        (void)VACore::parseBoundedJson(text);
    }
    catch (const nlohmann::json::exception&)
    {}
    return 0;
}
