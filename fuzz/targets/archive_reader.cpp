// The archive reader on an archive held in memory: the declared sizes, the common root of the entry names,
// every entry walked, and a whole extraction with the reader's own checks of names, links and sizes, into a
// private folder that is emptied again after each input.
#include "fuzz/FuzzSupport.h"
#include "vacore/Zip/ContainedPath.h"
#include "vacore/Zip/ReadArchive.h"

#include <atomic>

namespace
{
using namespace VACore;

// A name the checks accept never leaves the folder it is extracted into.
void checkName(const char* name)
{
    if (name == nullptr)
        return;
    if (const auto parts = Zip::containedParts(name))
        for (const auto& part : *parts)
            if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos)
                __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A damaged entry is reported to the crash service; here nothing is sent anywhere.
    static const bool quiet = [] {
        Zip::setCrashMessageSender([](const Orvane::Sentry::Message&) {});
        return true;
    }();
    (void)quiet;
    fuzzsupport::MemoryFile file(data, size);
    const Filesystem::Path name("/fuzz/input.zip");
    Zip::ReadArchive archive(name, PrivilegedHelper::SafeFiles::Fd(file.release()));
    if (archive.getOpenResult().failed())
        return 0;

    (void)archive.getUncompressedSize();
    (void)archive.getUnzipRoot();
    (void)archive.getUnzipFolderRoot();
    archive.forEachEntry([](archive_entry* entry) {
        checkName(archive_entry_pathname(entry));
        checkName(archive_entry_hardlink(entry));
        return 0;
    });

    const auto destination = fuzzsupport::scratchFolder() / "out";
    std::atomic<long long> written{ 0 };
    (void)archive.unzip(Filesystem::Path(destination.string()), &written);
    std::error_code ec;
    std::filesystem::remove_all(destination, ec);
    return 0;
}
