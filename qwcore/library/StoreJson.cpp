/*
 * Converts members of a JSON object into fixed-width integers, flags and checked texts. The read
 * functions fetch a member with at() and hand it to a converter that chooses by the stored JSON
 * type. Failures leave as exceptions, so no default value stands in for a bad member.
 */
#include "qwcore/library/StoreJson.h"

#include "qwcore/library/StoreNames.h"

#include <cmath>
#include <stdexcept>

namespace qwcore::storejson
{
namespace
{
[[noreturn]] void notANumber(const nlohmann::json& value)
{
    throw nlohmann::json::type_error::create(302, std::string("type must be number, but is ") + value.type_name(),
                                             &value);
}

// Cut toward zero; a value no 64-bit integer can hold is refused instead of converted undefined.
std::uint64_t truncated(const nlohmann::json& value)
{
    const double d = std::trunc(value.get<double>());
    // Phrased as a negated range so that NaN, for which both comparisons are false, is refused
    // too. The upper bound is 2^64 itself, which no longer fits and is therefore excluded.
    if (!(d >= -9223372036854775808.0 && d < 18446744073709551616.0))
        throw nlohmann::json::out_of_range::create(406, "number overflow: " + value.dump(), &value);
    // Converting a negative double straight to unsigned is undefined, so it goes through the
    // signed type: -1.9 is cut to -1 and becomes 2^64 - 1, whose low 32 bits toInt32 turns back
    // into -1.
    return d < 0 ? static_cast<std::uint64_t>(static_cast<std::int64_t>(d)) : static_cast<std::uint64_t>(d);
}

std::string checked(const char* key, std::string text, bool (*isSafe)(std::string_view), const char* what)
{
    // The replace handler lets text with invalid UTF-8 be quoted; the default one would throw its
    // own error in place of this message.
    if (!isSafe(text))
        throw std::runtime_error(std::string("\"") + key + "\" is not a safe " + what + ": "
                                 + nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return text;
}
} // namespace

std::uint32_t toUInt32(const nlohmann::json& value)
{
    switch (value.type())
    {
    case nlohmann::json::value_t::boolean: return value.get<bool>() ? 1u : 0u;
    // Only the low 32 bits are kept: 4294967297 gives 1, and -1 gives 4294967295.
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return static_cast<std::uint32_t>(value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float: return static_cast<std::uint32_t>(truncated(value));
    default: notANumber(value);
    }
}

std::uint64_t toUInt64(const nlohmann::json& value)
{
    switch (value.type())
    {
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return value.get<std::uint64_t>();
    case nlohmann::json::value_t::number_float: return truncated(value);
    default: notANumber(value);
    }
}

std::uint32_t readUInt32(const nlohmann::json& object, const char* key) { return toUInt32(object.at(key)); }
std::int32_t readInt32(const nlohmann::json& object, const char* key) { return toInt32(object.at(key)); }
std::uint64_t readUInt64(const nlohmann::json& object, const char* key) { return toUInt64(object.at(key)); }
bool readFlag(const nlohmann::json& object, const char* key) { return readUInt32(object, key) != 0; }
std::string readText(const nlohmann::json& object, const char* key) { return object.at(key).get<std::string>(); }

std::string readName(const nlohmann::json& object, const char* key)
{
    return checked(key, readText(object, key), isSafeStoreName, "name");
}

std::string readRelativePath(const nlohmann::json& object, const char* key)
{
    return checked(key, readText(object, key), isSafeStoreRelativePath, "relative path");
}
} // namespace qwcore::storejson
