#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// The helper's wire form: every request and reply is one typed flat dictionary, sent as one frame (a 4-byte
// length and the encoded entries). The value kinds are those of the XPC dictionaries the protocol was first
// carried in; only booleans, 64-bit integers, doubles and strings are understood, every other kind is
// recognised by name and left out of the message. See WireFormat.md beside this file for the byte layout.
namespace VACore::PrivilegedHelper
{
using json = nlohmann::json;

// The kind byte of an entry on the wire.
enum class ValueKind : std::uint8_t
{
    boolean = 0x01,
    int64 = 0x02,
    uint64 = 0x03,
    float64 = 0x04,
    string = 0x05,
    // Kinds the conversions do not handle; their payload is carried as opaque bytes.
    connection = 0x10,
    endpoint = 0x11,
    null = 0x12,
    date = 0x13,
    data = 0x14,
    uuid = 0x15,
    fileDescriptor = 0x16,
    sharedMemory = 0x17,
    array = 0x18,
    dictionary = 0x19,
    error = 0x1a,
};

// "Connection", "Endpoint", "Null", "Date", "Data", "UUID", "File Descriptor", "Shared Memory Region",
// "Array", "Dictionary", "Error"; "Unknown" for any other kind byte.
std::string kindName(std::uint8_t kind);

// A value of a kind the conversions do not handle (the kind byte may also be one this side does not know).
struct OpaqueValue
{
    std::uint8_t kind = 0;
    std::string bytes;

    bool operator==(const OpaqueValue&) const = default;
};

using DictionaryValue = std::variant<bool, std::int64_t, std::uint64_t, double, std::string, OpaqueValue>;

std::uint8_t kindOf(const DictionaryValue& value);

// Unique keys in insertion order (the order in which entries are sent and examined).
class Dictionary
{
public:
    using Entry = std::pair<std::string, DictionaryValue>;

    // Replaces the value of an existing key in place, else appends.
    void set(const std::string& key, DictionaryValue value);
    const DictionaryValue* find(std::string_view key) const;

    std::size_t size() const { return entries.size(); }
    bool empty() const { return entries.empty(); }
    auto begin() const { return entries.begin(); }
    auto end() const { return entries.end(); }

    bool operator==(const Dictionary&) const = default;

private:
    std::vector<Entry> entries;
};

// JSON object -> dictionary, one entry per top-level member: booleans, integers (unsigned ones taken as
// signed 64-bit), doubles and strings keep their kind, objects and arrays become their compact JSON text,
// null members are left out. Anything but an object adds nothing.
void MessageToXPCDictionary(const json& message, Dictionary& dictionary);

// Dictionary -> JSON object, entries in their order: a string starting with "{" or "[" is parsed as JSON
// (dropped with "Invalid JSON: {}" when it does not parse), other strings stay strings; entries of the
// other kinds are dropped with "XPC Data type not handled - {}".
json XPCDictionaryToMessage(const Dictionary& dictionary);

// Largest encoded dictionary a frame may carry (the 4-byte length not counted).
inline constexpr std::size_t maxFrameBodySize = 1024 * 1024;

// The entries without the length prefix. Throws std::invalid_argument for a key or string holding a NUL.
std::string encodeDictionary(const Dictionary& dictionary);
// Nothing (and the reason in `error`) for a body that is not a well-formed dictionary.
std::optional<Dictionary> decodeDictionary(std::string_view body, std::string* error = nullptr);

// Length prefix and body. Throws std::length_error when the body would exceed maxFrameBodySize.
std::string encodeFrame(const Dictionary& dictionary);
std::string frameBody(std::string body);

// Collects the bytes of a stream and cuts them into frame bodies. After a length over the cap it stays
// failed and yields nothing more. It holds memory only for bytes not yet returned: its buffer grows no
// further than the end of the frame being received, and is given back once a frame has been taken (a
// served connection that once sent a large frame keeps nothing of it).
class FrameReader
{
public:
    void append(const char* data, std::size_t size);
    // The next complete body, if one has arrived.
    std::optional<std::string> next();
    bool hasFrame() const;
    bool failed() const { return overLimit; }
    // Bytes received and not yet returned.
    std::size_t buffered() const { return buffer.size(); }
    // Memory held for them (what a server counts against its budget).
    std::size_t footprint() const { return buffer.capacity(); }
    // Bytes still to come before the frame being received is complete (its length first, when that has not
    // all arrived); 0 while a whole frame waits to be taken.
    std::size_t missing() const;

private:
    std::optional<std::size_t> pendingLength() const;

    std::vector<char> buffer; // its capacity is what reserve() asks for, unlike a string's
    bool overLimit = false;
};
} // namespace VACore::PrivilegedHelper
