#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

// The store's JSON members as the library records read them. Each reader takes the object and the key,
// uses checked member access (a missing key is the JSON library's out-of-range error 403, a value that is
// not an object its type error 304) and throws the JSON library's type error 302 for a value of the wrong
// type, so that the caller drops the whole record.
namespace qwcore::storejson
{
// Integers give their low 32 bits, floating-point numbers are cut toward zero, true and false give 1 and 0.
std::uint32_t toUInt32(const nlohmann::json& value);
inline std::int32_t toInt32(const nlohmann::json& value) { return static_cast<std::int32_t>(toUInt32(value)); }
// Integers as they are, floating-point numbers cut toward zero; booleans are refused.
std::uint64_t toUInt64(const nlohmann::json& value);

std::uint32_t readUInt32(const nlohmann::json& object, const char* key);
std::int32_t readInt32(const nlohmann::json& object, const char* key);
std::uint64_t readUInt64(const nlohmann::json& object, const char* key);
// A 32-bit number that is not 0, so booleans and numbers both work.
bool readFlag(const nlohmann::json& object, const char* key);
std::string readText(const nlohmann::json& object, const char* key);
// Texts that reach the file system: refused (std::runtime_error naming the key) unless they are a safe
// name or a safe relative path.
std::string readName(const nlohmann::json& object, const char* key);
std::string readRelativePath(const nlohmann::json& object, const char* key);
} // namespace qwcore::storejson
