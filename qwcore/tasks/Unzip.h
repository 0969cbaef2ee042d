#pragma once

#include "qwcore/core/Client.h"
#include "qwcore/core/PrivilegedClientHolder.h"
#include "qwcore/tasks/TaskOutcome.h"
#include "vacore/Filesystem/Path.h"
#include "vacore/Zip/ManifestItem.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qwcore
{
// An in-process command client (the current user's command table) and the token of the last extraction
// started through it, so that another thread can ask that extraction for its progress and error text.
class CurrentUserClientHolder
{
public:
    CurrentUserClientHolder();

    // Of the extraction `token` names; 0 or empty when the server does not know it.
    std::int64_t getBytesUnzipped();
    std::string getZipErrorMessage();
    std::string getZipFileName();
    void stop();

    std::function<void(std::int64_t bytesUnzipped)> onBytesUnzipped; // may stay empty
    std::atomic<std::int64_t> token{ 0 };                            // 0 until an extraction has started
    std::unique_ptr<VACore::PrivilegedHelper::Client> client;
};
} // namespace qwcore

namespace qwcore::Tasks
{
struct UnzipResult
{
    OutcomeType outcome = OutcomeType::error; // completed or error
    VACore::Filesystem::Path failedArchive;   // the archive the server named as failed, else empty
};

// Hand the items to a command server and wait until it has extracted them all or one has failed. The
// in-process server keeps what is already in place; the helper first removes what each archive's
// top-level entry replaces.
UnzipResult unzip(CurrentUserClientHolder& holder, const std::vector<VACore::Zip::ManifestItem>& manifest);
UnzipResult unzip(CurrentUserClientHolder& holder, const VACore::Filesystem::Path& archive,
                  const VACore::Filesystem::Path& destination);
UnzipResult privilegedUnzip(PrivilegedClientHolder& holder, const std::vector<VACore::Zip::ManifestItem>& manifest);
UnzipResult privilegedUnzip(PrivilegedClientHolder& holder, const VACore::Filesystem::Path& archive,
                            const VACore::Filesystem::Path& destination);

// The archive file's length and the sum of its entries' sizes; both 0 when unreadable.
struct UnzipInfo
{
    explicit UnzipInfo(const VACore::Filesystem::Path& archive);

    std::int64_t compressedSize = 0;
    std::int64_t uncompressedSize = 0;
};
} // namespace qwcore::Tasks
