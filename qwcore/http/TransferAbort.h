#pragma once

#include <curl/curl.h>

#include <atomic>
#include <memory>

namespace qwcore::Http
{
// Stops the requests one thread makes, from another thread. A worker that may have to be abandoned (a staff
// screen closing while its job talks to the store or to S3) opens a scope with a flag it shares with its
// owner; the owner sets the flag, and every libcurl transfer that thread runs ends at its next progress
// report (within about a second, at once when it is waiting for data). Transfers of other threads are not
// touched. Without a scope nothing is ever aborted.
class TransferAbortScope
{
public:
    using Flag = std::atomic<bool>;

    explicit TransferAbortScope(std::shared_ptr<const Flag> flag);
    ~TransferAbortScope();
    TransferAbortScope(const TransferAbortScope&) = delete;
    TransferAbortScope& operator=(const TransferAbortScope&) = delete;

    // True when the calling thread's current scope has been told to stop.
    static bool abortRequested();
    // The calling thread's current flag (none without a scope), for a watcher on another thread that must end
    // a wait the transfer itself cannot interrupt.
    static std::shared_ptr<const Flag> currentFlag();

private:
    std::shared_ptr<const Flag> previous;
};

// A libcurl transfer-information callback (CURLOPT_XFERINFOFUNCTION) that only ends the transfer when the
// thread's scope says so; its data pointer is not used.
int abortOnRequest(void* unused, curl_off_t downloadTotal, curl_off_t downloadNow, curl_off_t uploadTotal,
                   curl_off_t uploadNow);
} // namespace qwcore::Http
