#pragma once

#include "qwcore/core/Client.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace qwcore
{
// One privileged client and the token of the one extraction it runs, kept together for the download and
// install task: the task extracts through `client` and may stop the extraction from another thread with
// `token`.
class PrivilegedClientHolder
{
public:
    // A client of its own from createPrivilegedClient.
    PrivilegedClientHolder();
    explicit PrivilegedClientHolder(std::unique_ptr<VACore::PrivilegedHelper::Client> client);

    // Of the extraction `token` names; 0 or empty when the helper does not know it. They wait without limit.
    std::int64_t getBytesUnzipped();
    std::string getZipErrorMessage();
    std::string getZipFileName();

    std::atomic<std::int64_t> token{ 0 }; // 0 until an extraction has started
    std::unique_ptr<VACore::PrivilegedHelper::Client> client;
};
} // namespace qwcore
