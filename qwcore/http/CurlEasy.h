#pragma once

#include <curl/curl.h>

#include <stdexcept>
#include <string>

namespace qwcore::Http::Curl
{
// A libcurl call that failed: its result code and the name of the call.
class EasyException : public std::runtime_error
{
public:
    EasyException(CURLcode code, std::string function)
        : std::runtime_error(curl_easy_strerror(code)),
          code(code),
          function(std::move(function))
    {}

    CURLcode getCode() const { return code; }
    const std::string& getFunction() const { return function; }

private:
    CURLcode code;
    std::string function;
};

// One libcurl easy handle. libcurl's global state is set up once per process and never torn down.
class Easy
{
public:
    Easy();
    ~Easy();
    Easy(const Easy&) = delete;
    Easy& operator=(const Easy&) = delete;

    // Throws EasyException ("curl_easy_setopt") when libcurl refuses the option.
    template <typename Value>
    void set(CURLoption option, Value value)
    {
        if (const auto code = curl_easy_setopt(handle, option, value); code != CURLE_OK)
            throw EasyException(code, "curl_easy_setopt");
    }

    // Throws EasyException ("curl_easy_perform") when the transfer fails.
    void perform();

    // Throws EasyException ("curl_easy_getinfo") when libcurl refuses the query.
    template <typename Value>
    Value info(CURLINFO what) const
    {
        Value value{};
        if (const auto code = curl_easy_getinfo(handle, what, &value); code != CURLE_OK)
            throw EasyException(code, "curl_easy_getinfo");
        return value;
    }

    CURL* get() const { return handle; }

private:
    CURL* handle = nullptr;
};

// A libcurl header list, freed with the object.
class HeaderList
{
public:
    HeaderList() = default;
    ~HeaderList() { curl_slist_free_all(list); }
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;

    // Throws EasyException ("curl_slist_append") when libcurl runs out of memory.
    void append(const std::string& line);
    curl_slist* get() const { return list; }

private:
    curl_slist* list = nullptr;
};
} // namespace qwcore::Http::Curl
