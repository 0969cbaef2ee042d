#include "qwcore/library/StoreNames.h"

namespace qwcore
{
namespace
{
std::string_view utf8(const juce::String& text)
{
    return {text.toRawUTF8(), text.getNumBytesAsUTF8()};
}
} // namespace

bool isSafeStoreName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.front() != '~'
        && name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

bool isSafeStoreRelativePath(std::string_view path)
{
    if (path.empty())
        return true;
    if (path.front() == '/' || path.front() == '~' || path.find('\0') != std::string_view::npos)
        return false;
    size_t start = 0;
    while (start <= path.size())
    {
        const auto end = std::min(path.find('/', start), path.size());
        if (path.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return true;
}

juce::File joinStoreName(const juce::File& folder, const juce::String& name)
{
    if (folder == juce::File() || !isSafeStoreName(utf8(name)))
        return {};
    return folder.getChildFile(name);
}
} // namespace qwcore
