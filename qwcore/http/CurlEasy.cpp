#include "qwcore/http/CurlEasy.h"

#include <memory>
#include <mutex>

namespace qwcore::Http::Curl
{
Easy::Easy()
{
    // curl_global_cleanup is never called: other libraries in the process may still use libcurl.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    handle = curl_easy_init();
    if (handle == nullptr)
        throw EasyException(CURLE_FAILED_INIT, "curl_easy_init");
}

Easy::~Easy() { curl_easy_cleanup(handle); }

void Easy::perform()
{
    // Driven through a multi handle of its own in short slices: curl_easy_perform waits up to a second between
    // its calls of the progress function, which is where a transfer hears that it must stop, also while its
    // connection is being set up. Here that is heard within about a tenth of a second.
    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), &curl_multi_cleanup);
    if (multi == nullptr)
        throw EasyException(CURLE_OUT_OF_MEMORY, "curl_multi_init");
    if (curl_multi_add_handle(multi.get(), handle) != CURLM_OK)
        throw EasyException(CURLE_FAILED_INIT, "curl_multi_add_handle");
    CURLcode code = CURLE_OK;
    for (int running = 1; running > 0;)
    {
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK)
        {
            code = CURLE_SEND_ERROR;
            break;
        }
        if (running > 0 && curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr) != CURLM_OK)
        {
            code = CURLE_RECV_ERROR;
            break;
        }
    }
    int left = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi.get(), &left))
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle)
            code = message->data.result;
    curl_multi_remove_handle(multi.get(), handle);
    if (code != CURLE_OK)
        throw EasyException(code, "curl_easy_perform");
}

void HeaderList::append(const std::string& line)
{
    auto* longer = curl_slist_append(list, line.c_str());
    if (longer == nullptr)
        throw EasyException(CURLE_OUT_OF_MEMORY, "curl_slist_append");
    list = longer;
}
} // namespace qwcore::Http::Curl
