#include "vacore/JsonNesting.h"

#include <string>

namespace VACore
{
std::optional<std::size_t> findJsonNestingBeyond(std::string_view text, int limit)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c)
        {
        case '"': inString = true; break;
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
    return nlohmann::json::parse(text, nullptr, true, false);
}
} // namespace VACore
