/*
 * Turns flat typed dictionaries into length-prefixed byte frames and back, and converts between
 * those dictionaries and JSON messages. On the way out a message passes through
 * MessageToXPCDictionary, encodeDictionary and frameBody; on the way in, FrameReader cuts the
 * stream into bodies that decodeDictionary and then XPCDictionaryToMessage take further. Lengths
 * and numbers are big-endian throughout, and the small helpers at the top are shared by both
 * directions. The encoder throws on input it cannot represent, while the decoder reports malformed
 * bytes by returning nothing. FrameReader is the one part that keeps state between calls, and it
 * takes no lock of its own.
 */
#include "vacore/PrivilegedHelper/WireFormat.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace VACore::PrivilegedHelper
{
namespace
{
// Appends four bytes, most significant first, whatever the byte order of the host: 258 becomes 00
// 00 01 02.
void putUint32(std::string& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((v >> shift) & 0xff));
}

void putUint64(std::string& out, std::uint64_t v)
{
    for (int shift = 56; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((v >> shift) & 0xff));
}

// Folds the bytes in from the most significant down, so 00 00 01 02 gives 258. It serves both
// widths and expects at most 8 bytes; with more, the leading ones would be shifted out.
std::uint64_t readBigEndian(std::string_view bytes)
{
    std::uint64_t v = 0;
    // The loop variable is unsigned so that a byte of 0x80 or more is not sign-extended, which
    // would set all the higher bits of v.
    for (unsigned char c : bytes)
        v = (v << 8) | c;
    return v;
}

bool hasNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

std::string compactText(const json& value)
{
    // Invalid UTF-8 must not make a reply impossible to send; it is replaced, as any JSON writer would have to.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The payload of one value, without its length.
std::string payloadOf(const DictionaryValue& value)
{
    std::string out;
    // The branches must agree with valueFromPayload, which reverses them. Signed integers travel
    // as their two's complement bits (-1 is eight bytes of ff) and doubles as their bit pattern,
    // so neither loses anything to text formatting. The last branch is OpaqueValue, whose bytes
    // pass through untouched.
    std::visit(
        [&out](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>)
                out.push_back(v ? 1 : 0);
            else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t>)
                putUint64(out, static_cast<std::uint64_t>(v));
            else if constexpr (std::is_same_v<T, double>)
                putUint64(out, std::bit_cast<std::uint64_t>(v));
            else if constexpr (std::is_same_v<T, std::string>)
                out = v;
            else
                out = v.bytes;
        },
        value);
    return out;
}

// Walks through a body without copying: the views it hands out point into the body, so they last
// only as long as the caller's bytes do.
struct Cursor
{
    std::string_view rest;

    bool take(std::size_t n, std::string_view& out)
    {
        // The length is compared with what is really left before anything is consumed. A length
        // field claiming 4 GiB in a short body therefore fails here, with no memory reserved for
        // it.
        if (rest.size() < n)
            return false;
        out = rest.substr(0, n);
        rest.remove_prefix(n);
        return true;
    }
    bool takeUint32(std::uint32_t& v)
    {
        std::string_view bytes;
        if (!take(4, bytes))
            return false;
        v = static_cast<std::uint32_t>(readBigEndian(bytes));
        return true;
    }
};

// Checks the payload against the rules of its kind; `error` is written only when nothing is
// returned.
std::optional<DictionaryValue> valueFromPayload(std::uint8_t kind, std::string_view payload, std::string& error)
{
    switch (static_cast<ValueKind>(kind))
    {
    case ValueKind::boolean:
        // Only 0 and 1 are accepted, so each boolean has exactly one encoding and decoding
        // followed by encoding gives the same byte.
        if (payload.size() != 1 || static_cast<unsigned char>(payload[0]) > 1)
        {
            error = "boolean value is not one byte of 0 or 1";
            return std::nullopt;
        }
        return DictionaryValue(payload[0] == 1);
    case ValueKind::int64:
    case ValueKind::uint64:
    case ValueKind::float64:
    {
        if (payload.size() != 8)
        {
            error = "number value is not 8 bytes";
            return std::nullopt;
        }
        const auto bits = readBigEndian(payload);
        if (static_cast<ValueKind>(kind) == ValueKind::int64)
            return DictionaryValue(static_cast<std::int64_t>(bits));
        if (static_cast<ValueKind>(kind) == ValueKind::uint64)
            return DictionaryValue(bits);
        return DictionaryValue(std::bit_cast<double>(bits));
    }
    case ValueKind::string:
        if (hasNul(payload))
        {
            error = "string value holds a NUL";
            return std::nullopt;
        }
        return DictionaryValue(std::string(payload));
    // A kind without a conversion is no decoding error. The kind byte is kept beside the payload,
    // so encoding the value again reproduces the entry, and XPCDictionaryToMessage can name the
    // kind when it drops it.
    default: return DictionaryValue(OpaqueValue{ kind, std::string(payload) });
    }
}
} // namespace

std::string kindName(std::uint8_t kind)
{
    switch (static_cast<ValueKind>(kind))
    {
    case ValueKind::connection: return "Connection";
    case ValueKind::endpoint: return "Endpoint";
    case ValueKind::null: return "Null";
    case ValueKind::date: return "Date";
    case ValueKind::data: return "Data";
    case ValueKind::uuid: return "UUID";
    case ValueKind::fileDescriptor: return "File Descriptor";
    case ValueKind::sharedMemory: return "Shared Memory Region";
    case ValueKind::array: return "Array";
    case ValueKind::dictionary: return "Dictionary";
    case ValueKind::error: return "Error";
    default: return "Unknown";
    }
}

// The kind follows from which alternative the variant holds; only an OpaqueValue carries its own
// kind byte.
std::uint8_t kindOf(const DictionaryValue& value)
{
    return std::visit(
        [](const auto& v) -> std::uint8_t {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>)
                return static_cast<std::uint8_t>(ValueKind::boolean);
            else if constexpr (std::is_same_v<T, std::int64_t>)
                return static_cast<std::uint8_t>(ValueKind::int64);
            else if constexpr (std::is_same_v<T, std::uint64_t>)
                return static_cast<std::uint8_t>(ValueKind::uint64);
            else if constexpr (std::is_same_v<T, double>)
                return static_cast<std::uint8_t>(ValueKind::float64);
            else if constexpr (std::is_same_v<T, std::string>)
                return static_cast<std::uint8_t>(ValueKind::string);
            else
                return v.kind;
        },
        value);
}

void Dictionary::set(const std::string& key, DictionaryValue value)
{
    // A linear search keeps the entries in insertion order, and a replaced value stays at the
    // position where its key first appeared.
    for (auto& entry : entries)
        if (entry.first == key)
        {
            entry.second = std::move(value);
            return;
        }
    entries.emplace_back(key, std::move(value));
}

// The pointer refers into the entries vector, so a later set() that appends may leave it dangling.
const DictionaryValue* Dictionary::find(std::string_view key) const
{
    for (const auto& entry : entries)
        if (entry.first == key)
            return &entry.second;
    return nullptr;
}

void MessageToXPCDictionary(const json& message, Dictionary& dictionary)
{
    // The dictionary is not cleared first: entries it already holds stay, unless a member of the
    // message has the same key.
    if (!message.is_object())
        return;
    for (const auto& [key, value] : message.items())
    {
        switch (value.type())
        {
        case json::value_t::boolean: dictionary.set(key, value.get<bool>()); break;
        case json::value_t::number_integer: dictionary.set(key, value.get<std::int64_t>()); break;
        // The JSON parser stores non-negative integers as unsigned and negative ones as signed.
        // Both go out as int64, so 5 and -5 reach the other side with the same kind.
        case json::value_t::number_unsigned:
            dictionary.set(key, static_cast<std::int64_t>(value.get<std::uint64_t>()));
            break;
        case json::value_t::number_float: dictionary.set(key, value.get<double>()); break;
        // A NUL inside the string is not looked for here; encodeDictionary throws when it meets
        // one.
        case json::value_t::string: dictionary.set(key, value.get<std::string>()); break;
        case json::value_t::object:
        case json::value_t::array: dictionary.set(key, compactText(value)); break;
        default: break; // null (and discarded or binary values, which a message never holds) crosses as nothing
        }
    }
}

json XPCDictionaryToMessage(const Dictionary& dictionary)
{
    json message = json::object();
    for (const auto& [key, value] : dictionary)
    {
        if (const auto* b = std::get_if<bool>(&value))
            message[key] = *b;
        else if (const auto* d = std::get_if<double>(&value))
            message[key] = *d;
        else if (const auto* u = std::get_if<std::uint64_t>(&value))
            message[key] = *u;
        else if (const auto* i = std::get_if<std::int64_t>(&value))
            message[key] = *i;
        else if (const auto* s = std::get_if<std::string>(&value))
        {
            // The wire does not mark which strings were objects or arrays, so the first character
            // decides: "[1,2]" becomes an array, "[draft" fails to parse and its key is left out,
            // and " [1]" with its leading space stays a string.
            if (!s->empty() && (s->front() == '{' || s->front() == '['))
            {
                // With exceptions turned off, a failed parse comes back as a discarded value, so
                // one bad entry does not cost the rest of the message.
                auto parsed = json::parse(*s, nullptr, false);
                if (parsed.is_discarded())
                    spdlog::error("Invalid JSON: {}", *s);
                else
                    message[key] = std::move(parsed);
            }
            else
                message[key] = *s;
        }
        else
            spdlog::error("XPC Data type not handled - {}", kindName(kindOf(value)));
    }
    return message;
}

// Writes each entry as kind, key length, key, payload length, payload. Key "a" with the value true
// is 01, 00 00 00 01, 61, 00 00 00 01, 01: 11 bytes. An empty dictionary gives an empty body.
std::string encodeDictionary(const Dictionary& dictionary)
{
    std::string out;
    for (const auto& [key, value] : dictionary)
    {
        const auto payload = payloadOf(value);
        // Mirrors the checks of the decoder, so that what is sent can also be read. Opaque bytes
        // may hold NULs. The key is cut at its first NUL for the error text, or shown whole when
        // the value is at fault.
        if (hasNul(key) || (std::holds_alternative<std::string>(value) && hasNul(payload)))
            throw std::invalid_argument("a key or string holds a NUL: " + key.substr(0, key.find('\0')));
        // Must come before the casts below, which would otherwise truncate a longer size and put a
        // wrong length on the wire.
        if (key.size() > UINT32_MAX || payload.size() > UINT32_MAX)
            throw std::length_error("entry too large");
        out.push_back(static_cast<char>(kindOf(value)));
        putUint32(out, static_cast<std::uint32_t>(key.size()));
        out += key;
        putUint32(out, static_cast<std::uint32_t>(payload.size()));
        out += payload;
    }
    return out;
}

// Reads entries until the body is used up, and one bad entry rejects the whole body. The result
// owns copies of its keys and values, so `body` need not outlive the call.
std::optional<Dictionary> decodeDictionary(std::string_view body, std::string* error)
{
    auto fail = [error](const std::string& why) -> std::optional<Dictionary> {
        if (error != nullptr)
            *error = why;
        return std::nullopt;
    };

    Dictionary dictionary;
    Cursor cursor{ body };
    while (!cursor.rest.empty())
    {
        std::string_view kindByte, key, payload;
        std::uint32_t keyLength = 0, payloadLength = 0;
        // The order matters: each length has to be read before the take() that uses it, and ||
        // stops at the first field that does not fit.
        if (!cursor.take(1, kindByte) || !cursor.takeUint32(keyLength) || !cursor.take(keyLength, key)
            || !cursor.takeUint32(payloadLength) || !cursor.take(payloadLength, payload))
            return fail("truncated entry");
        if (hasNul(key))
            return fail("key holds a NUL");
        // Without this check set() would silently let the later entry replace the earlier one.
        if (dictionary.find(key) != nullptr)
            return fail("duplicate key: " + std::string(key));
        std::string why;
        auto value = valueFromPayload(static_cast<std::uint8_t>(kindByte[0]), payload, why);
        if (!value)
            return fail(why + " (key " + std::string(key) + ")");
        dictionary.set(std::string(key), std::move(*value));
    }
    return dictionary;
}

std::string frameBody(std::string body)
{
    // The cap is inclusive: a body of exactly 1048576 bytes passes. An 11-byte body yields a
    // 15-byte frame beginning 00 00 00 0b.
    if (body.size() > maxFrameBodySize)
        throw std::length_error("message of " + std::to_string(body.size()) + " bytes exceeds the frame limit");
    std::string frame;
    frame.reserve(body.size() + 4);
    putUint32(frame, static_cast<std::uint32_t>(body.size()));
    frame += body;
    return frame;
}

std::string encodeFrame(const Dictionary& dictionary) { return frameBody(encodeDictionary(dictionary)); }

void FrameReader::append(const char* data, std::size_t size)
{
    // Once the reader has failed, further bytes are dropped, so the buffer stops growing.
    if (overLimit || size == 0)
        return;
    const std::size_t needed = buffer.size() + size;
    if (needed > buffer.capacity())
    {
        // Grows geometrically, but never past the end of the frame being received: a frame of a mebibyte
        // does not leave two behind.
        std::size_t target = std::max(needed, buffer.capacity() * 2);
        // The length may be split between the buffer and the new bytes, so its four bytes are
        // pieced together before the buffer grows. With a length of 1000, 600 bytes held and 100
        // arriving, doubling would ask for 1200, but the frame ends at 1004 and that is reserved.
        // Capping the length keeps an excessive claim from enlarging the reservation.
        std::string head(buffer.data(), std::min<std::size_t>(buffer.size(), 4));
        head.append(data, std::min(size, 4 - head.size()));
        if (head.size() == 4)
            target =
                std::min(target, std::max(needed, 4 + std::min<std::size_t>(readBigEndian(head), maxFrameBodySize)));
        buffer.reserve(target);
    }
    buffer.insert(buffer.end(), data, data + size);
    // Looks only at the frame at the front. An excessive length further back is noticed in next(),
    // after the frames before it have been handed out.
    if (const auto length = pendingLength(); length && *length > maxFrameBodySize)
        overLimit = true;
}

std::optional<std::size_t> FrameReader::pendingLength() const
{
    if (buffer.size() < 4)
        return std::nullopt;
    return static_cast<std::size_t>(readBigEndian(std::string_view(buffer.data(), 4)));
}

bool FrameReader::hasFrame() const
{
    if (overLimit)
        return false;
    const auto length = pendingLength();
    // A known length implies at least 4 buffered bytes, so the subtraction cannot wrap.
    return length && buffer.size() - 4 >= *length;
}

std::size_t FrameReader::missing() const
{
    const auto length = pendingLength();
    if (!length)
        return 4 - buffer.size();
    // With a length of 10 and 6 bytes buffered, 4 + 10 - 6 = 8 bytes are still to come.
    return buffer.size() - 4 >= *length ? 0 : 4 + *length - buffer.size();
}

// A frame of length 0 yields an empty string, which differs from the nullopt that means no
// complete frame is there.
std::optional<std::string> FrameReader::next()
{
    if (!hasFrame())
        return std::nullopt;
    const auto length = *pendingLength();
    std::string body(buffer.data() + 4, length);
    // What follows (the start of the next frame, if any) moves into a buffer of its own size; the frame's
    // memory is given back.
    std::vector<char> rest(buffer.begin() + static_cast<std::ptrdiff_t>(4 + length), buffer.end());
    buffer.swap(rest);
    // The next length may already be in the leftover bytes, and append() might not be called again
    // before hasFrame() is, so the cap is checked here too.
    if (const auto following = pendingLength(); following && *following > maxFrameBodySize)
        overLimit = true;
    return body;
}
} // namespace VACore::PrivilegedHelper
