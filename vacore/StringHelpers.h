#pragma once

#include <string>
#include <vector>

// Byte-wise std::string helpers: a multi-byte UTF-8 character is several bytes to them.
// A null character set selects the default " \t\n\r\f\v"; an empty set trims nothing.
namespace VACore
{
std::string& trimRight(std::string& text, const char* characters = nullptr);
std::string& trimLeft(std::string& text, const char* characters = nullptr);
std::string& trim(std::string& text, const char* characters = nullptr);
std::string trimmed(const std::string& text, const char* characters = nullptr);
bool startsWith(const std::string& text, const std::string& prefix);
bool endsWith(const std::string& text, const std::string& suffix);
std::vector<std::string> split(const std::string& text, char delimiter);
std::vector<std::string> splitAndTrim(const std::string& text, char delimiter);
std::string join(const std::vector<std::string>& pieces, const std::string& separator);
std::string toLower(const std::string& text);
std::string toUpper(const std::string& text);
std::string replaceAll(const std::string& text, const std::string& search, const std::string& replacement);
} // namespace VACore

namespace qwcore
{
// In place; the inserted replacement is never searched again. An empty search text changes nothing.
void replaceAll(std::string& text, const std::string& search, const std::string& replacement);
} // namespace qwcore
