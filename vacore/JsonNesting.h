#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string_view>

// JSON that comes from outside the program (store replies, files on disk) is refused when it nests deeper than
// anything the program ever reads: parsing is iterative, but copying, comparing and writing a parsed value
// recurse once per level, so a few hundred kilobytes of brackets would otherwise exhaust the stack later.
namespace VACore
{
constexpr int maxJsonNesting = 64;

// The byte offset of the first "[" or "{" that opens a level deeper than `limit`, outside strings; nothing when
// the text stays within it. Only brackets and strings (in double or, as the framework's reader takes them,
// single quotes) are looked at, so this works on text any JSON reader takes, valid or not.
std::optional<std::size_t> findJsonNestingBeyond(std::string_view text, int limit = maxJsonNesting);

// nlohmann::json::parse (strict: no comments) that also refuses text nesting deeper than maxJsonNesting,
// with the JSON library's parse error, before any value is built. Every failure of the parse is that parse
// error, also a number beyond the range of double (which the library reports as out of range).
nlohmann::json parseBoundedJson(std::string_view text);
} // namespace VACore
