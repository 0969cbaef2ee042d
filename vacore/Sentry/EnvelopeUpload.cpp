/*
 * Performs one blocking HTTP POST of an envelope and reduces its outcome to sent, rejected or
 * retry. Each call uses its own curl handle, so calls share only the one-time library
 * initialisation. Transport errors, including an abort, end in retry, and otherwise the HTTP
 * status decides.
 */
#include "vacore/Sentry/EnvelopeUpload.h"

#include <spdlog/spdlog.h>

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace VACore::CrashReports
{
namespace
{
// Claims the whole block as consumed, since a smaller count would make curl fail the transfer.
// Without a callback curl would print the response to stdout.
size_t discardBody(char*, size_t size, size_t count, void*) { return size * count; }

// A non-zero result makes curl_easy_perform fail, which postEnvelope reports as retry.
int abortCheck(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0;
}
} // namespace

UploadResult postEnvelope(const Dsn& dsn, const std::string& proxy, const std::string& body, std::atomic<bool>& abort)
{
    static std::once_flag globalInit;
    std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl)
        return UploadResult::retry;
    curl_slist* rawHeaders = nullptr;
    rawHeaders = curl_slist_append(rawHeaders, "Content-Type: application/x-sentry-envelope");
    rawHeaders = curl_slist_append(rawHeaders, dsn.authHeader().c_str());
    // An empty value removes the header, so curl does not wait for a "100 Continue" before a
    // larger body.
    rawHeaders = curl_slist_append(rawHeaders, "Expect:");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(rawHeaders, &curl_slist_free_all);

    const auto url = dsn.envelopeUrl();
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // Curl keeps only the pointer, so body must stay unchanged until the transfer ends. The
    // explicit size lets it contain zero bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_USERAGENT, clientName);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 60000L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &discardBody);
    // Curl calls abortCheck only while progress reporting is switched on.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &abortCheck);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &abort);
    if (!proxy.empty())
        curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
    else
        curl_easy_setopt(c, CURLOPT_PROXY, ""); // no proxy from the environment either

    const auto code = curl_easy_perform(c);
    if (code != CURLE_OK)
    {
        spdlog::warn("Crash report not sent: {}", curl_easy_strerror(code));
        return UploadResult::retry;
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200 && status < 300)
        return UploadResult::sent;
    // A 400 or 413 would fail again with the same envelope, so it is final. 429 only asks for a
    // pause and falls through to retry, as do 3xx and 5xx.
    if (status >= 400 && status < 500 && status != 429)
    {
        spdlog::warn("Crash report refused by the service: HTTP {}", status);
        return UploadResult::rejected;
    }
    return UploadResult::retry;
}
} // namespace VACore::CrashReports
