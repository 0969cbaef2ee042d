// The settings file ("qw.conf") as it is read at start, on a file system held in memory: every setting taken
// into the settings object, the secrets moved to the secret store, then the file written back on close, which
// must be a settings file the next start can read.
#include "fuzz/FuzzSupport.h"
#include "qwcore/core/ConfigFile.h"

#include <nlohmann/json.hpp>

#include <map>

namespace
{
using namespace qwcore;
using VACore::Filesystem::Path;

class MemoryFilesystem final : public Filesystem
{
public:
    std::map<std::string, std::string> files;

    bool createDirectory(const Path&) override { return true; }
    bool exists(const Path& path) override { return files.count(path.text()) != 0; }
    std::string readText(const Path& path) override
    {
        const auto it = files.find(path.text());
        return it == files.end() ? std::string() : it->second;
    }
    std::shared_ptr<std::ifstream> openInput(const Path&, std::ios_base::openmode) override
    {
        return std::make_shared<std::ifstream>();
    }
    bool remove(const Path& path) override
    {
        files.erase(path.text());
        return true;
    }
    std::uint64_t fileSize(const Path& path) override { return readText(path).size(); }
    void writeText(const Path& path, const std::string& text) override { files[path.text()] = withCrLf(text); }
    std::shared_ptr<std::ofstream> openOutput(const Path&, std::ios_base::openmode) override
    {
        return std::make_shared<std::ofstream>();
    }
    void writePrivateText(const Path& path, const std::string& text) override { writeText(path, text); }

private:
    // As the real writer stores line breaks.
    static std::string withCrLf(const std::string& text)
    {
        std::string stored;
        for (const char c : text)
        {
            if (c == '\n')
                stored += '\r';
            stored += c;
        }
        return stored;
    }
};

// The settings folder: never created, as nothing is written to the disk.
class ScratchSecurity final : public Orvane::SecurityInterface
{
public:
    std::vector<Orvane::PluginFolder> getPluginFolders(PluginType) const override { return {}; }
    juce::File getSettingsFolder() const override
    {
        return juce::File(juce::String((fuzzsupport::scratchFolder() / "settings").string()));
    }
};

// One start and close of the program on the file. A file it cannot read is reported in the log and replaced by
// the defaults at close; nothing escapes to the caller.
void startAndClose(MemoryFilesystem& files, const Path& path, SecretStore& secrets)
{
    ScratchSecurity security;
    AppData appData("1.0.0", security);
    ConfigFile config(appData, files, path, secrets, [](const char*) { return std::optional<std::string>(); });
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Path path((fuzzsupport::scratchFolder() / "settings" / "qw.conf").string());
    MemoryFilesystem files;
    files.files[path.text()] = std::string(fuzzsupport::bytes(data, size));
    MemorySecretStore secrets;
    startAndClose(files, path, secrets);
    // What the program wrote is a whole settings file that its next start reads.
    const auto& written = files.files[path.text()];
    if (!juce::CharPointer_UTF8::isValidString(written.data(), static_cast<int>(written.size()))
        || !nlohmann::json::accept(written))
        __builtin_trap();
    return 0;
}
