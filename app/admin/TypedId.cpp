/*
 * Reads a number by collecting its magnitude unsigned, clamped to the limit of its sign, and
 * applying the sign last.
 */
#include "app/admin/TypedId.h"

#include <limits>

std::int64_t readTypedId(const juce::String& text)
{
    auto p = text.getCharPointer();
    while (p.isWhitespace())
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = (p.getAndAdvance() == '-');

    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    std::uint64_t magnitude = 0;
    const std::uint64_t limit =
        negative ? static_cast<std::uint64_t>(largest) + 1 : static_cast<std::uint64_t>(largest);
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        const auto digit = static_cast<std::uint64_t>(*p - '0');
        // Tests before multiplying, so nothing wraps. With the positive limit and digit 8, a
        // magnitude of 922337203685477580 still passes for digit 7 but clamps for 8.
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    if (!negative)
        return static_cast<std::int64_t>(magnitude);
    // The smallest value has no positive counterpart to negate, so it is returned directly.
    return magnitude == static_cast<std::uint64_t>(largest) + 1 ? std::numeric_limits<std::int64_t>::min()
                                                                : -static_cast<std::int64_t>(magnitude);
}
