#include "qwcore/http/CurlEasy.h"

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
    if (const auto code = curl_easy_perform(handle); code != CURLE_OK)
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
