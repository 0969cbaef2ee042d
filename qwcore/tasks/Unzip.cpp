/*
 * Sends extraction manifests to a command client, either in this process or through the privileged
 * helper, and measures archives beforehand. All unzip overloads end in run, which blocks until the
 * client returns. The holder's atomic token is passed by reference into that call, so another
 * thread can use it meanwhile to ask for progress or to stop the extraction.
 */
#include "qwcore/tasks/Unzip.h"

#include "qwcore/core/CurrentUserClient.h"
#include "vacore/Zip/ReadArchive.h"

#include <spdlog/spdlog.h>

#include <system_error>

namespace qwcore
{
using VACore::PrivilegedHelper::Client;

CurrentUserClientHolder::CurrentUserClientHolder()
    : client(std::make_unique<VACore::PrivilegedHelper::CurrentUserClient>(""))
{}

// The token is loaded afresh on each call, so the answer concerns whichever extraction it names at
// that moment.
std::int64_t CurrentUserClientHolder::getBytesUnzipped() { return Client::getBytesUnzipped(*client, token.load(), -1); }

std::string CurrentUserClientHolder::getZipErrorMessage()
{
    return Client::getZipErrorMessage(*client, token.load(), -1);
}

std::string CurrentUserClientHolder::getZipFileName() { return Client::getZipFileName(*client, token.load(), -1); }

void CurrentUserClientHolder::stop() { Client::stopUnzip(*client, token.load(), -1); }
} // namespace qwcore

namespace qwcore::Tasks
{
namespace
{
UnzipResult run(const char* firstLine, Client& client, std::atomic<std::int64_t>& token,
                const std::vector<VACore::Zip::ManifestItem>& manifest, bool deleteExisting,
                const VACore::PrivilegedHelper::UnzipProgress& progress)
{
    spdlog::info(firstLine);
    // The client gets this copy, so the caller's manifest stays unchanged.
    std::vector<VACore::Zip::ManifestItem> sent;
    sent.reserve(manifest.size());
    for (const auto& item : manifest)
    {
        spdlog::info("\tUnzipping - {} to {}", item.src.getFileName().toStdString(), item.dst.text());
        sent.push_back(item);
    }
    const auto result = Client::unzip(client, sent, deleteExisting, token, progress, -1);
    // Only status 3 becomes an error; any other status counts as completed. The file is passed on
    // in both cases.
    return { result.status == 3 ? OutcomeType::error : OutcomeType::completed, result.file };
}
} // namespace

UnzipResult unzip(CurrentUserClientHolder& holder, const std::vector<VACore::Zip::ManifestItem>& manifest)
{
    return run("Preparing Unzip", *holder.client, holder.token, manifest, false, holder.onBytesUnzipped);
}

UnzipResult unzip(CurrentUserClientHolder& holder, const VACore::Filesystem::Path& archive,
                  const VACore::Filesystem::Path& destination)
{
    return unzip(holder, std::vector<VACore::Zip::ManifestItem>{ { archive, destination } });
}

UnzipResult privilegedUnzip(PrivilegedClientHolder& holder, const std::vector<VACore::Zip::ManifestItem>& manifest)
{
    // Unlike the in-process call, this asks for existing content to be deleted and passes an empty
    // progress function.
    return run("Preparing Privileged Unzip", *holder.client, holder.token, manifest, true, {});
}

UnzipResult privilegedUnzip(PrivilegedClientHolder& holder, const VACore::Filesystem::Path& archive,
                            const VACore::Filesystem::Path& destination)
{
    return privilegedUnzip(holder, std::vector<VACore::Zip::ManifestItem>{ { archive, destination } });
}

UnzipInfo::UnzipInfo(const VACore::Filesystem::Path& archive)
{
    std::error_code error;
    const auto length = std::filesystem::file_size(archive.fsPath(), error);
    // On failure file_size returns the largest unsigned value, which would turn into -1 in the
    // cast; hence the test of the error. The two sizes are found independently: a 500-byte file
    // that the reader cannot open gives 500 and 0.
    compressedSize = error ? 0 : static_cast<std::int64_t>(length);

    VACore::Zip::ReadArchive reader(archive);
    if (reader.getOpenResult().wasOk())
        uncompressedSize = reader.getUncompressedSize();
    else
        spdlog::error("Unable to open Zip: {} - {}", archive.text(),
                      reader.getOpenResult().getErrorMessage().toStdString());
}
} // namespace qwcore::Tasks
