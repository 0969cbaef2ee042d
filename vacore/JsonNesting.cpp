#include "vacore/JsonNesting.h"

#include <string>

namespace VACore
{
std::optional<std::size_t> findJsonNestingBeyond(std::string_view text, int limit)
{
    int depth = 0;
    // The quote of the string the scan is in, 0 outside strings. The framework's reader also takes strings in
    // single quotes; to a strict reader such a quote is an error wherever its string ends.
    char quote = 0;
    bool escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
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
        switch (c)
        {
        case '"':
        case '\'': quote = c; break;
        case '[':
        case '{':
            if (++depth > limit)
                return i;
            break;
        case ']':
        case '}':
            if (depth > 0)
                --depth;
            break;
        default: break;
        }
    }
    return std::nullopt;
}

nlohmann::json parseBoundedJson(std::string_view text)
{
    if (const auto offset = findJsonNestingBeyond(text))
        throw nlohmann::json::parse_error::create(
            101, *offset + 1, "nested deeper than " + std::to_string(maxJsonNesting) + " levels", nullptr);
    try
    {
        return nlohmann::json::parse(text, nullptr, true, false);
    }
    catch (const nlohmann::json::parse_error&)
    {
        throw;
    }
    catch (const nlohmann::json::exception& e)
    {
        // A number beyond the range of double is the library's out_of_range error: still text that does not parse.
        throw nlohmann::json::parse_error::create(101, 0, e.what(), nullptr);
    }
}
} // namespace VACore
