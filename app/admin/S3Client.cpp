/*
 * Sends single HEAD and PUT requests for one bucket over HTTPS, with libcurl signing them. Both
 * methods build a fresh handle, let prepare set what they share, add their own options and then
 * perform. The members are set in the constructor and only read afterwards, so a request leaves
 * nothing behind for the next. The results read in opposite ways: head returns a value on success,
 * while put returns an empty optional on success and an error text on failure. Data libcurl uses
 * in place, such as lists, certificates and callback targets, must live until perform has
 * returned.
 */
#include "app/admin/S3Client.h"

#include "qwcore/http/CurlEasy.h"
#include "qwcore/http/TransferAbort.h"
#include "qwcore/http/TrustedCertificates.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace
{
using qwcore::Http::Curl::Easy;
using qwcore::Http::Curl::EasyException;
using qwcore::Http::Curl::HeaderList;

// An error document larger than this is cut: only its <Message> is wanted.
constexpr std::size_t maximumReplyBytes = 64 * 1024;

// Compares byte ranges instead of using the locale-dependent character functions. Bytes from 0x80
// up are never unreserved, so encodeKey escapes them.
bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
           || c == '_' || c == '~';
}

// Changes A to Z only, which is enough for header names: "ETag" and "etag" then compare equal.
std::string lowerCase(std::string text)
{
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    // Without this return, text of nothing but blanks would make substr throw. Otherwise " 42\r\n"
    // has its first kept character at 1 and its last at 2, which gives "42".
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::size_t keepReply(char* data, std::size_t size, std::size_t count, void* target)
{
    auto& reply = *static_cast<std::string*>(target);
    const auto bytes = size * count;
    // Keeps only what still fits: with 65000 bytes stored, 536 of the next 1000 are added.
    if (reply.size() < maximumReplyBytes)
        reply.append(data, std::min(bytes, maximumReplyBytes - reply.size()));
    // The full count is returned even when part was dropped; a smaller one would make libcurl fail
    // the transfer.
    return bytes;
}

std::size_t keepObjectHeaders(char* data, std::size_t size, std::size_t count, void* target)
{
    auto& info = *static_cast<S3Client::ObjectInfo*>(target);
    const std::string line(data, size * count);
    // libcurl passes one header line per call, without a terminating zero. The status line and the
    // closing blank line have no colon and are skipped.
    if (const auto colon = line.find(':'); colon != std::string::npos)
    {
        const auto name = lowerCase(line.substr(0, colon));
        const auto value = trimmed(line.substr(colon + 1));
        // Only surrounding whitespace is removed, so the quotes around an ETag stay part of the
        // value.
        if (name == "etag")
            info.eTag = value;
        else if (name == "content-length")
            info.contentLength = std::strtoull(value.c_str(), nullptr, 10);
    }
    return size * count;
}

std::size_t readFromFile(char* buffer, std::size_t size, std::size_t count, void* file)
{
    const auto bytes = std::fread(buffer, 1, size * count, static_cast<std::FILE*>(file));
    // A count of 0 means both end of file and read error. Without this check, a failed read would
    // look to libcurl like the end of the body.
    if (bytes == 0 && std::ferror(static_cast<std::FILE*>(file)))
        return CURL_READFUNC_ABORT;
    return bytes;
}

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// What every request shares: address, signature, headers and TLS. The returned certificates must outlive
// the transfer (libcurl reads them in place).
std::shared_ptr<const std::string> prepare(Easy& easy, HeaderList& headers, const std::string& url,
                                           const std::string& region, const std::string& accessKey,
                                           const std::string& secretKey, const std::string& connectTo,
                                           std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>& connectList)
{
    // libcurl copies string options, so the temporary URL and the local signing text below may go
    // once they are set. It doesn't copy the header and connect lists, which is why the caller
    // owns them.
    easy.set(CURLOPT_URL, url.c_str());
    easy.set(CURLOPT_PROTOCOLS_STR, "https");
    easy.set(CURLOPT_NOSIGNAL, 1L);
    easy.set(CURLOPT_VERBOSE, 0L);
    // A redirect comes back as its 3xx status, which both callers treat as a failure.
    easy.set(CURLOPT_FOLLOWLOCATION, 0L);
    // A screen that closes mid-upload stops the transfer through its thread's abort scope.
    easy.set(CURLOPT_NOPROGRESS, 0L);
    // libcurl calls this only while NOPROGRESS is 0, as set above; a non-zero result from it ends
    // the transfer.
    easy.set(CURLOPT_XFERINFOFUNCTION, &qwcore::Http::abortOnRequest);
    easy.set(CURLOPT_SSL_VERIFYPEER, 1L);
    easy.set(CURLOPT_SSL_VERIFYHOST, 2L);
    const char* systemBundle = easy.info<char*>(CURLINFO_CAINFO);
    auto certificates = qwcore::Http::trustedCertificatesWithExtraCa(systemBundle != nullptr ? systemBundle : "");
    // With no extra bundle, libcurl's own default certificates stay in force.
    if (certificates)
    {
        // NOCOPY leaves the bytes in the shared string, hence the pointer handed back to the
        // caller.
        curl_blob blob{ const_cast<char*>(certificates->data()), certificates->size(), CURL_BLOB_NOCOPY };
        easy.set(CURLOPT_CAINFO_BLOB, &blob);
    }

    // For the region "eu-west-1" this gives "aws:amz:eu-west-1:s3". The user name and password
    // below supply the key pair for the signature.
    const auto signing = "aws:amz:" + region + ":s3";
    easy.set(CURLOPT_AWS_SIGV4, signing.c_str());
    easy.set(CURLOPT_USERNAME, accessKey.c_str());
    easy.set(CURLOPT_PASSWORD, secretKey.c_str());
    // Bodies are not signed: the TLS connection protects them, and hashing a large file first would read
    // it twice.
    headers.append("x-amz-content-sha256: UNSIGNED-PAYLOAD");
    easy.set(CURLOPT_HTTPHEADER, headers.get());

    // Redirects the connection alone: the URL's host name still counts for the signature and the
    // certificate check.
    if (!connectTo.empty())
    {
        connectList.reset(curl_slist_append(nullptr, connectTo.c_str()));
        easy.set(CURLOPT_CONNECT_TO, connectList.get());
    }
    return certificates;
}
} // namespace

S3Client::S3Client(std::string accessKey, std::string secretKey, std::string bucket, std::string region)
    : accessKey(std::move(accessKey)),
      secretKey(std::move(secretKey)),
      bucket(std::move(bucket)),
      region(std::move(region))
{
    // `this->` is needed: the parameters have the same names and were moved from above. The bucket
    // is part of the host name, so the URL's path holds only the key.
    host = this->bucket + ".s3." + this->region + ".amazonaws.com";
    // An empty variable counts as unset. A value is put after the host and port 443 in the form
    // libcurl expects for its connect list.
    if (const char* target = std::getenv("VA_S3_CONNECT_TO"); target != nullptr && *target != '\0')
        connectTo = host + ":443:" + target;
}

// Slashes stay, so a key keeps its folder structure. In UTF-8, "a b/ü" becomes "a%20b/%C3%BC".
std::string S3Client::encodeKey(const std::string& key)
{
    static const char* digits = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(key.size() * 3);
    for (const char c : key)
    {
        // Where char is signed, a byte such as 0xC3 would be negative and index in front of the
        // digits.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || isUnreserved(byte))
            encoded += c;
        else
        {
            encoded += '%';
            encoded += digits[byte >> 4];
            encoded += digits[byte & 0x0f];
        }
    }
    return encoded;
}

std::string S3Client::objectUrl(const std::string& key) const { return "https://" + host + "/" + encodeKey(key); }

// Empty when there is no complete <Message> element, which includes a document cut off inside it.
// The callers then fall back to another text.
std::string S3Client::errorMessage(const std::string& xml)
{
    const auto open = xml.find("<Message>");
    if (open == std::string::npos)
        return {};
    const auto start = open + std::strlen("<Message>");
    const auto close = xml.find("</Message>", start);
    if (close == std::string::npos)
        return {};
    const std::string raw = xml.substr(start, close - start);
    static const std::pair<const char*, char> entities[] = {
        { "&amp;", '&' }, { "&lt;", '<' }, { "&gt;", '>' }, { "&quot;", '"' }, { "&apos;", '\'' }
    };
    std::string text;
    // One pass from left to right, so decoded text isn't decoded again: "&amp;lt;" gives "&" and
    // then copies "lt;", ending as "&lt;". An entity missing from the table is copied as it
    // stands.
    for (std::size_t at = 0; at < raw.size();)
    {
        bool replaced = false;
        for (const auto& [entity, character] : entities)
            if (raw.compare(at, std::strlen(entity), entity) == 0)
            {
                text += character;
                at += std::strlen(entity);
                replaced = true;
                break;
            }
        if (!replaced)
            text += raw[at++];
    }
    return text;
}

// Masks both keys in text from the server, which ends up in front of the user.
std::string S3Client::withoutSecrets(std::string text) const
{
    // An empty key is skipped, because a search for it would match at each position and never end.
    for (const auto* secret : { &secretKey, &accessKey })
        for (auto at = secret->empty() ? std::string::npos : text.find(*secret); at != std::string::npos;
             at = text.find(*secret, at))
            text.replace(at, secret->size(), "***");
    return text;
}

// Empty for any status but 200 and for a failed transfer, so a missing object can't be told apart
// from a refusal or a network error.
std::optional<S3Client::ObjectInfo> S3Client::head(const std::string& key) const
{
    try
    {
        Easy easy;
        HeaderList headers;
        std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> connectList(nullptr, curl_slist_free_all);
        // Not used again by name: it keeps the certificate bytes alive until perform has returned.
        const auto keepAlive =
            prepare(easy, headers, objectUrl(key), region, accessKey, secretKey, connectTo, connectList);
        ObjectInfo info;
        // Makes the request a HEAD, so only the header callback has anything to collect.
        easy.set(CURLOPT_NOBODY, 1L);
        easy.set(CURLOPT_HEADERFUNCTION, keepObjectHeaders);
        easy.set(CURLOPT_HEADERDATA, &info);
        easy.perform();
        if (easy.info<long>(CURLINFO_RESPONSE_CODE) != 200)
            return std::nullopt;
        return info;
    }
    catch (const EasyException&)
    {
        return std::nullopt;
    }
}

std::optional<std::string> S3Client::put(const std::string& key, const std::string& localFile) const
{
    // Opened before any network work, so an unreadable file is reported with the system's own
    // text.
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(localFile.c_str(), "rb"));
    if (!file)
        return std::string(std::strerror(errno));
    std::error_code error;
    const auto size = std::filesystem::file_size(localFile, error);
    if (error)
        return error.message();

    // Declared outside the try block so that the handler can read it: a server may send its error
    // document and close the connection before the whole body is sent.
    std::string reply;
    try
    {
        Easy easy;
        HeaderList headers;
        std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> connectList(nullptr, curl_slist_free_all);
        const auto keepAlive =
            prepare(easy, headers, objectUrl(key), region, accessKey, secretKey, connectTo, connectList);
        easy.set(CURLOPT_UPLOAD, 1L);
        easy.set(CURLOPT_READFUNCTION, readFromFile);
        easy.set(CURLOPT_READDATA, file.get());
        // Announces the length up front; the body is then read from the file in pieces, never held
        // whole in memory.
        easy.set(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
        easy.set(CURLOPT_WRITEFUNCTION, keepReply);
        easy.set(CURLOPT_WRITEDATA, &reply);
        easy.perform();
        const auto status = easy.info<long>(CURLINFO_RESPONSE_CODE);
        if (status >= 200 && status < 300)
            return std::nullopt;
        // The server's own explanation comes first. Without one, a 503 gives libcurl's general
        // text followed by " (503)".
        if (auto message = errorMessage(reply); !message.empty())
            return withoutSecrets(std::move(message));
        return std::string(curl_easy_strerror(CURLE_HTTP_RETURNED_ERROR)) + " (" + std::to_string(status) + ")";
    }
    catch (const EasyException& failure)
    {
        // The same preference when the transfer itself failed: a reply that arrived first says
        // more than the transfer error.
        if (auto message = errorMessage(reply); !message.empty())
            return withoutSecrets(std::move(message));
        return std::string(failure.what());
    }
}
