/*
 * Narrows the general checks for names and relative paths by refusing a leading "~", which
 * juce::File would expand to a home directory.
 */
#include "qwcore/library/StoreNames.h"

#include "vacore/Filesystem/CheckedJoin.h"

namespace qwcore
{
namespace
{
// The view points into the string's own buffer, so `text` must outlive it.
std::string_view utf8(const juce::String& text) { return { text.toRawUTF8(), text.getNumBytesAsUTF8() }; }
} // namespace

bool isSafeStoreName(std::string_view name) { return VACore::Filesystem::isSafeName(name) && name.front() != '~'; }

bool isSafeStoreRelativePath(std::string_view path)
{
    return VACore::Filesystem::isSafeRelativePath(path) && (path.empty() || path.front() != '~');
}

juce::File joinStoreName(const juce::File& folder, const juce::String& name)
{
    if (folder == juce::File() || !isSafeStoreName(utf8(name)))
        return {};
    return VACore::Filesystem::joinName(VACore::Filesystem::Path(folder), utf8(name)).getFile();
}
} // namespace qwcore
