#include "qwcore/controller/ContentCheck.h"

#include "orvane/foundation/BoundedXml.h"
#include "vacore/Zip/ReadArchive.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <fstream>

namespace qwcore
{
namespace
{
bool isReadableArchive(const juce::File& file)
{
    VACore::Zip::ReadArchive archive{ VACore::Filesystem::Path(file) };
    if (archive.getOpenResult().failed())
        return false;
    int entries = 0;
    const auto status = archive.forEachEntry([&entries](archive_entry*) {
        ++entries;
        return 0;
    });
    return status == 0 && entries > 0;
}

// Parsed from the stream, so a large file is never held whole.
bool isJson(const juce::File& file)
{
    std::ifstream in(file.getFullPathName().toStdString(), std::ios::binary);
    return in && nlohmann::json::accept(in);
}

bool startsLikeXml(const juce::File& file)
{
    std::ifstream in(file.getFullPathName().toStdString(), std::ios::binary);
    char c = 0;
    while (in.get(c))
    {
        if (c == '<')
            return true;
        if (!std::isspace(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) != 0xEF
            && static_cast<unsigned char>(c) != 0xBB && static_cast<unsigned char>(c) != 0xBF)
            return false;
    }
    return false;
}

bool isXml(const juce::File& file)
{
    if (!startsLikeXml(file))
        return false;
    // Library content or the user's own files: read within bounds, without declarations or external files.
    return Orvane::BoundedXml::parseFile(file) != nullptr;
}

// The framework's binary ValueTree form (`juce::ValueTree::writeToStream`): a type name, a count of
// properties each with a name and a length-prefixed value, a count of children each a tree of its own.
// Checked by hand: the framework's reader takes any text as a type name and walks a damaged count of
// billions, so it tells nothing and may not end.
class ValueTreeScan
{
public:
    ValueTreeScan(const void* data, std::size_t size) : at(static_cast<const unsigned char*>(data)), end(at + size) {}

    // One whole tree and nothing after it.
    bool isWholeTree() { return readTree(0) && at == end; }

private:
    static constexpr int maxDepth = 256;

    std::size_t left() const { return static_cast<std::size_t>(end - at); }

    bool readCount(int& value)
    {
        if (at == end)
            return false;
        const auto sizeByte = *at++;
        const auto bytes = static_cast<std::size_t>(sizeByte & 0x7f);
        if (bytes > 4 || bytes > left())
            return false;
        std::uint32_t number = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            number |= static_cast<std::uint32_t>(at[i]) << (8 * i);
        at += bytes;
        // A negative or impossible count: every entry takes at least one byte.
        value = static_cast<int>(number);
        return (sizeByte & 0x80) == 0 && number <= 0x7fffffff && static_cast<std::size_t>(value) <= left();
    }

    bool readName()
    {
        const auto* nul = static_cast<const unsigned char*>(std::memchr(at, 0, left()));
        if (nul == nullptr || nul == at)
            return false;
        const auto* text = reinterpret_cast<const char*>(at);
        const auto length = static_cast<int>(nul - at);
        at = nul + 1;
        // Any text the framework writes: names are not held to identifier characters ("Gain (dB)").
        return juce::CharPointer_UTF8::isValidString(text, length);
    }

    bool readValue()
    {
        int length = 0;
        if (!readCount(length))
            return false;
        if (length > 0 && (*at < 1 || *at > 9)) // the framework's value kinds, integer to undefined
            return false;
        at += length;
        return true;
    }

    bool readTree(int depth)
    {
        int properties = 0, children = 0;
        if (depth > maxDepth || !readName() || !readCount(properties))
            return false;
        for (int i = 0; i < properties; ++i)
            if (!readName() || !readValue())
                return false;
        if (!readCount(children))
            return false;
        for (int i = 0; i < children; ++i)
            if (!readTree(depth + 1))
                return false;
        return true;
    }

    const unsigned char* at;
    const unsigned char* end;
};

bool isBinaryValueTree(const juce::File& file)
{
    constexpr juce::int64 largest = 64 * 1024 * 1024; // presets are small; a sample file is not read whole
    if (file.getSize() > largest)
        return false;
    juce::MemoryBlock data;
    if (!file.loadFileAsData(data))
        return false;
    return ValueTreeScan(data.getData(), data.getSize()).isWholeTree();
}
} // namespace

bool isReadableContentFile(const juce::File& file)
{
    if (!file.existsAsFile() || file.getSize() == 0)
        return false;
    return isReadableArchive(file) || isJson(file) || isXml(file) || isBinaryValueTree(file);
}
} // namespace qwcore
