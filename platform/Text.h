#pragma once

#include <cstddef>
#include <string>

namespace platform
{
// Two hexadecimal digits per byte, lower case unless asked otherwise.
std::string hexEncode(const void* data, std::size_t size, bool upperCase = false);

// The system's text for an errno value.
std::string errnoText(int error);
} // namespace platform
