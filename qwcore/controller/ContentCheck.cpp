#include "qwcore/controller/ContentCheck.h"

#include "vacore/Zip/ReadArchive.h"

#include <nlohmann/json.hpp>

#include <fstream>

namespace qwcore
{
namespace
{
bool isReadableArchive(const juce::File& file)
{
    VACore::Zip::ReadArchive archive{VACore::Filesystem::Path(file)};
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
        if (!std::isspace(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) != 0xEF &&
            static_cast<unsigned char>(c) != 0xBB && static_cast<unsigned char>(c) != 0xBF)
            return false;
    }
    return false;
}

bool isXml(const juce::File& file)
{
    if (!startsLikeXml(file))
        return false;
    juce::XmlDocument document(file);
    return document.getDocumentElement() != nullptr;
}
} // namespace

bool isReadableContentFile(const juce::File& file)
{
    if (!file.existsAsFile() || file.getSize() == 0)
        return false;
    return isReadableArchive(file) || isJson(file) || isXml(file);
}
} // namespace qwcore
