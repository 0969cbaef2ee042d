/*
 * Turns raw bytes into hexadecimal text and errno values into messages, keeping nothing between
 * calls.
 */
#include "platform/Text.h"

#include <system_error>

namespace platform
{
std::string hexEncode(const void* data, std::size_t size, bool upperCase)
{
    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i)
    {
        // High half first: 0x1f gives "1f". The unsigned view keeps the index between 0 and 15.
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0f]);
    }
    return text;
}

// strerror is not thread-safe; the generic category's message is.
std::string errnoText(int error) { return std::error_code(error, std::generic_category()).message(); }
} // namespace platform
