#pragma once

#include "vacore/Filesystem/Path.h"
#include "vacore/PrivilegedHelper/Server.h"
#include "vacore/Zip/ManifestItem.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace VACore::PrivilegedHelper
{
// What Client::unzip ends with: the task's last status (2 completed, 3 failed; 3 for every failure the
// client detects itself) and the archive that failed when the helper named one.
struct UnzipResult
{
    int status = 3;
    VACore::Filesystem::Path file;
};

// Bytes written so far by an extraction.
using UnzipProgress = std::function<void(std::int64_t bytesUnzipped)>;

// Waits out the pause between two status polls; empty: the calling thread sleeps.
using PollWait = std::function<void(std::chrono::milliseconds)>;

// The application's one way to the command table: the privileged helper for folders the user may not
// write, or the same table run in process for folders the user may write.
//
// The static functions below are the typed requests, one per command; they work the same through every
// client. A missing reply (time-out, no helper, broken connection) counts as a failure of the call and is
// never retried. timeoutMilliseconds < 0 waits without limit.
class Client
{
public:
    virtual ~Client() = default;

    // Sends one request and returns its reply, or nothing when no usable reply was obtained.
    virtual std::optional<json> sendMessage(const json& request, int timeoutMilliseconds) = 0;

    // Nothing, and nothing sent, when the request has no "request" member. A reply that refuses the request
    // because polkit did not authorise its sender is logged ("Privileged helper: Request not authorised - ").
    static std::optional<json> request(Client& client, const json& request, int timeoutMilliseconds);

    // Whether the helper refused the request because polkit did not authorise the user (the authentication
    // dialog was dismissed, the user is not allowed, or no polkit authority could be asked): a failure of
    // that request with its own text, not a missing or outdated helper.
    static bool isAuthorisationRefusal(const json& reply);
    // The text to tell the user why a request failed: the reply's "value" for a failed reply (for a refused
    // authorisation, "Not authorised to ...: ..."), "No reply from the privileged helper" without a reply,
    // empty for a reply whose "result" is true.
    static std::string failureText(const std::optional<json>& reply);

    // The helper's version; `version` is written only on success. A reply of an older protocol (one with
    // "status", or an empty one) asks that helper to shut down and counts as failure.
    static bool getVersion(Client& client, std::string& version, int timeoutMilliseconds);
    // True when the helper confirmed; it ends itself right after answering.
    static bool shutdown(Client& client, int timeoutMilliseconds);

    // The reply's "result"; false without a reply.
    static bool copyFile(Client& client, const VACore::Filesystem::Path& source,
                         const VACore::Filesystem::Path& destination, int timeoutMilliseconds);
    static bool createDirectories(Client& client, const VACore::Filesystem::Path& folder, int timeoutMilliseconds);
    static bool rename(Client& client, const VACore::Filesystem::Path& source,
                       const VACore::Filesystem::Path& destination, int timeoutMilliseconds);
    static bool setExecute(Client& client, const VACore::Filesystem::Path& path, int timeoutMilliseconds);
    static bool setWritable(Client& client, const VACore::Filesystem::Path& path, int timeoutMilliseconds);

    // Waits for the reply, but nobody reads it.
    static void stopUnzip(Client& client, std::int64_t token, int timeoutMilliseconds);
    // True when the helper answered at all; what it answered is not read.
    static bool initCrashReports(Client& client, const VACore::Filesystem::Path& handler,
                                 const VACore::Filesystem::Path& reportFolder, const std::string& proxyAddress,
                                 int consent, int timeoutMilliseconds);

    // The reply's "result"; false without a reply.
    static bool removeAll(Client& client, const VACore::Filesystem::Path& path, int timeoutMilliseconds);
    static bool installUpdate(Client& client, const VACore::Filesystem::Path& application, int timeoutMilliseconds);

    // The reply's "value" when "result" is true, else 0 or the empty text.
    static std::int64_t getBytesUnzipped(Client& client, std::int64_t token, int timeoutMilliseconds);
    static std::string getZipErrorMessage(Client& client, std::int64_t token, int timeoutMilliseconds);
    static std::string getZipFileName(Client& client, std::int64_t token, int timeoutMilliseconds);

    // Starts an extraction of the items (the manifest {"items": [...]}, in the order given) and polls its
    // status every 500 ms, without an overall limit, until the status is final. The task's token is stored
    // in `token` as soon as it is known, so that another thread can stop the task with it; `progress` (may
    // be empty) gets 0 first, then the bytes written after every poll. The time-out applies to "zipStart"
    // only. The helper's error text of a failed extraction is not returned: ask getZipErrorMessage.
    static UnzipResult unzip(Client& client, const std::vector<VACore::Zip::ManifestItem>& items, bool deleteExisting,
                             std::atomic<std::int64_t>& token, const UnzipProgress& progress, int timeoutMilliseconds,
                             const PollWait& pollWait = {});
};
} // namespace VACore::PrivilegedHelper
