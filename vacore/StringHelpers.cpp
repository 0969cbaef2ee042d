/*
 * Implements small text helpers, where the trim functions and qwcore::replaceAll edit the caller's
 * string and the others return new values.
 */
#include "vacore/StringHelpers.h"

#include <locale>
#include <sstream>

namespace VACore
{
namespace
{
const char* orDefault(const char* characters) { return characters != nullptr ? characters : " \t\n\r\f\v"; }

// Applies convert to each byte with the character rules of the current global locale, so changing
// that locale can change the results of toLower() and toUpper().
template <typename Convert>
std::string convertEach(const std::string& text, Convert convert)
{
    const auto& facet = std::use_facet<std::ctype<char>>(std::locale());
    std::string out(text);
    for (auto& c : out)
        c = convert(facet, c);
    return out;
}
} // namespace

std::string& trimRight(std::string& text, const char* characters)
{
    // When nothing is to be kept, npos + 1 wraps to 0 and the whole text is erased. For "ab  " the
    // last kept index is 1, so erasing starts at 2.
    text.erase(text.find_last_not_of(orDefault(characters)) + 1);
    return text;
}

std::string& trimLeft(std::string& text, const char* characters)
{
    const auto first = text.find_first_not_of(orDefault(characters));
    text.erase(0, first == std::string::npos ? text.size() : first);
    return text;
}

std::string& trim(std::string& text, const char* characters)
{
    // The right end goes first, so that trimLeft has fewer characters to shift.
    return trimLeft(trimRight(text, characters), characters);
}

std::string trimmed(const std::string& text, const char* characters)
{
    std::string copy(text);
    return trim(copy, characters);
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    // The size test must come first: with a longer suffix the unsigned subtraction would wrap and
    // compare() would throw. An empty suffix matches any text.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Empty pieces are kept, except after a final delimiter: "a,,b," gives "a", "" and "b". An empty
// text gives no pieces.
std::vector<std::string> split(const std::string& text, char delimiter)
{
    std::vector<std::string> pieces;
    std::istringstream in(text);
    std::string piece;
    while (std::getline(in, piece, delimiter))
        pieces.push_back(piece);
    return pieces;
}

std::vector<std::string> splitAndTrim(const std::string& text, char delimiter)
{
    std::vector<std::string> pieces;
    // trim() changes the piece itself, so the trimmed text is what gets moved: " a, ,b " gives "a"
    // and "b".
    for (auto& piece : split(text, delimiter))
        if (!trim(piece).empty())
            pieces.push_back(std::move(piece));
    return pieces;
}

std::string join(const std::vector<std::string>& pieces, const std::string& separator)
{
    std::string out;
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        if (i > 0)
            out += separator;
        out += pieces[i];
    }
    return out;
}

std::string toLower(const std::string& text)
{
    return convertEach(text, [](const std::ctype<char>& f, char c) { return f.tolower(c); });
}

std::string toUpper(const std::string& text)
{
    return convertEach(text, [](const std::ctype<char>& f, char c) { return f.toupper(c); });
}

std::string replaceAll(const std::string& text, const std::string& search, const std::string& replacement)
{
    std::string copy(text);
    qwcore::replaceAll(copy, search, replacement);
    return copy;
}
} // namespace VACore

namespace qwcore
{
void replaceAll(std::string& text, const std::string& search, const std::string& replacement)
{
    // An empty text is found at every position, so the loop would never end.
    if (search.empty())
        return;
    // Searching resumes behind the inserted text, so a replacement containing the search text is
    // no problem: "a" to "aa" turns "aba" into "aabaa".
    for (auto pos = text.find(search); pos != std::string::npos; pos = text.find(search, pos + replacement.size()))
        text.replace(pos, search.size(), replacement);
}
} // namespace qwcore
