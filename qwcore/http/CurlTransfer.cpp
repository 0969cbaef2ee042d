/*
 * Runs blocking HTTP transfers over libcurl for a connector that supplies the URL, headers and
 * hooks. Each run method calls begin() for a fresh handle with the common options, adds its own
 * options, which win because they are set later, and ends in perform(). libcurl then calls back
 * into the static callbacks, which find the object through the data pointer and pass bytes and
 * progress to the virtual hooks or the in-memory reply. The callbacks and the hooks share
 * transferState. A failed transfer shows in the result and the error fields, while a refused
 * option throws.
 */
#include "qwcore/http/CurlTransfer.h"

#include "qwcore/http/TransferAbort.h"
#include "qwcore/http/TrustedCertificates.h"

#include <juce_core/juce_core.h>
#include <openssl/ssl.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace qwcore::Http::detail
{
namespace
{
std::string escapeCredential(const std::string& text)
{
    // libcurl URL-decodes the proxy user and password, so a colon inside a name must arrive as
    // %3A: "a:b" becomes "a%3Ab".
    return juce::URL::addEscapeChars(juce::String::fromUTF8(text.c_str()), false, true).toStdString();
}

// libcurl calls this while it sets up a TLS context, before the handshake.
CURLcode useSharedTrustStore(CURL*, void* sslContext, void* store)
{
    // The context takes its own reference; OpenSSL's verification stays as it is.
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslContext), static_cast<X509_STORE*>(store));
    return CURLE_OK;
}

bool startsWithIgnoringCase(const std::string& text, const std::string& prefix)
{
    // The length test comes first, so that std::equal cannot read past a text shorter than the
    // prefix.
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               // std::tolower is undefined for negative values, which a plain char above 127 may
               // be.
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}
} // namespace

// The URL, headers and state are held by reference: they must outlive this object, and a change to
// the URL or headers takes effect with the next transfer.
CurlTransfer::CurlTransfer(const std::string& url, const HeaderMap& headers, TransferState& state, ProxySettings proxy)
    : targetUrl(url),
      requestHeaders(headers),
      transferState(state),
      proxy(std::move(proxy))
{}

CurlTransfer::~CurlTransfer() = default;

std::int64_t CurlTransfer::currentResponseCode() const
{
    // Asking the live handle lets a hook read the status while the transfer still runs. Before the
    // first transfer there is no handle and the answer is 0.
    return handle ? handle->info<long>(CURLINFO_RESPONSE_CODE) : responseCode;
}

bool CurlTransfer::requestSent() const { return handle && handle->info<long>(CURLINFO_REQUEST_SIZE) > 0; }

// Must come first in a run, since options set on the old handle are lost with it.
void CurlTransfer::begin()
{
    // Streams left from before are dropped here, so a run that needs one has to set it after
    // begin().
    transferState.inputStream.reset();
    transferState.outputStream.reset();
    transferState.bytesMoved = 0;
    transferState.downloadTotal = 0;
    transferState.downloadNow = 0;
    handle.reset();
    handle = std::make_unique<Curl::Easy>();
    replyTooLarge = false;
    // The default keeps the body in memory; runDownload() replaces this callback.
    handle->set(CURLOPT_WRITEFUNCTION, &CurlTransfer::writeToReply);
    handle->set(CURLOPT_WRITEDATA, static_cast<void*>(this));
    applyOptions();
    handle->set(CURLOPT_URL, targetUrl.c_str());
    // Every transfer can be stopped by its thread's owner; watchProgress adds the owner's own reports.
    handle->set(CURLOPT_NOPROGRESS, 0L);
    handle->set(CURLOPT_XFERINFOFUNCTION, &abortOnRequest);
}

void CurlTransfer::applyOptions()
{
    handle->set(CURLOPT_FOLLOWLOCATION, 1L);
    // 2 makes libcurl require that the certificate names the host; together with VERIFYPEER it
    // checks both the name and the chain.
    handle->set(CURLOPT_SSL_VERIFYHOST, 2L);
    handle->set(CURLOPT_SSL_VERIFYPEER, 1L);
    handle->set(CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    handle->set(CURLOPT_VERBOSE, verbose ? 1L : 0L);
    // Only a default: the two POST methods set their own limit afterwards.
    handle->set(CURLOPT_CONNECTTIMEOUT, 30L);
    // Keeps libcurl from using signals for time-outs, which would affect the whole multi-threaded
    // process.
    handle->set(CURLOPT_NOSIGNAL, 1L);
    // These two work together: a rate below 1 byte/s throughout stallTimeout fails the transfer,
    // however long a moving one takes.
    handle->set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    handle->set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(stallTimeout.count()));

    // libcurl ignores SSL_CERT_FILE: an extra CA goes in beside the system bundle. Both are parsed once for
    // the process and handed to each connection, instead of libcurl reading the whole bundle again for every
    // connection (the store's many short requests, such as the download percentage, made that the main cost
    // of a download).
    const char* systemBundle = handle->info<char*>(CURLINFO_CAINFO);
    if (auto* store = sharedTrustStore(systemBundle != nullptr ? systemBundle : ""))
    {
        // With both paths cleared libcurl loads no bundle itself, and the callback below supplies
        // the certificates.
        handle->set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
        handle->set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
        handle->set(CURLOPT_SSL_CTX_FUNCTION, &useSharedTrustStore);
        handle->set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(store));
    }
    else if ((trustedCertificates = trustedCertificatesWithExtraCa(systemBundle != nullptr ? systemBundle : "")))
    {
        // NOCOPY makes libcurl keep this pointer, so the trustedCertificates member has to hold
        // the text until the transfer is over.
        curl_blob blob{ const_cast<char*>(trustedCertificates->data()), trustedCertificates->size(), CURL_BLOB_NOCOPY };
        handle->set(CURLOPT_CAINFO_BLOB, &blob);
    }

    // With no address set, libcurl still follows its proxy environment variables, such as
    // https_proxy.
    if (!proxy.address.empty())
        handle->set(CURLOPT_PROXY, proxy.address.c_str());
    if (proxy.port != 0)
        handle->set(CURLOPT_PROXYPORT, static_cast<long>(proxy.port));
    if (!proxy.username.empty() || !proxy.password.empty())
    {
        // Each half is escaped on its own, which leaves the joining colon as the only bare one.
        const auto credentials = escapeCredential(proxy.username) + ":" + escapeCredential(proxy.password);
        handle->set(CURLOPT_PROXYUSERPWD, credentials.c_str()); // libcurl copies it
    }
}

// A body sent to an https address (a password, a log file) never follows a redirect to plain http.
void CurlTransfer::keepBodyOnHttps()
{
    if (startsWithIgnoringCase(targetUrl, "https://"))
        handle->set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
}

// Call after begin(), whose abortOnRequest callback this replaces.
void CurlTransfer::watchProgress()
{
    handle->set(CURLOPT_XFERINFODATA, static_cast<void*>(this));
    handle->set(CURLOPT_NOPROGRESS, 0L);
    handle->set(CURLOPT_XFERINFOFUNCTION, &CurlTransfer::progressCallback);
}

// True means that the transfer ran to its end, not that the server agreed: a 404 reply also gives
// true, with 404 as the response code.
bool CurlTransfer::perform()
{
    // Built outside the try block, so a failed append or a refused header option reaches the
    // caller as an exception.
    Curl::HeaderList list;
    for (const auto& [name, value] : requestHeaders)
        // "Name;" is libcurl's form of a header with an empty value; a bare name would not be sent at all.
        list.append(value.empty() ? name + ";" : name + ": " + value);
    if (list.get() != nullptr)
        handle->set(CURLOPT_HTTPHEADER, list.get());

    errorCode = 0;
    errorText.clear();
    bool result = false;
    try
    {
        handle->perform();
        result = true;
    }
    catch (const Curl::EasyException& e)
    {
        errorCode = e.getCode();
        errorText = std::string("ERROR: ") + e.what() + " ::::: FUNCTION: " + e.getFunction();
    }
    catch (const std::exception& e)
    {
        std::cerr << "Got an exception: " << e.what() << std::endl;
        // errorCode stays 0 on this path, so test the result and not the code.
        errorText = e.what();
    }
    // The list dies with this call; the handle must not keep pointing at it.
    curl_easy_setopt(handle->get(), CURLOPT_HTTPHEADER, nullptr);
    responseCode = handle->info<long>(CURLINFO_RESPONSE_CODE);
    return result;
}

bool CurlTransfer::runHead()
{
    begin();
    handle->set(CURLOPT_NOBODY, 1L);
    return perform();
}

bool CurlTransfer::runGet()
{
    begin();
    return perform();
}

bool CurlTransfer::runPost(const std::string& body, int connectTimeoutSeconds)
{
    begin();
    // The explicit size lets a body contain zero bytes. libcurl does not copy the body, which is
    // fine as perform() returns before the caller's string can go.
    handle->set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    handle->set(CURLOPT_POSTFIELDS, body.c_str());
    handle->set(CURLOPT_CONNECTTIMEOUT, static_cast<long>(connectTimeoutSeconds));
    keepBodyOnHttps();
    return perform();
}

bool CurlTransfer::runPut(const std::string& localFile)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(localFile, ec);
    // A file that is empty or whose size cannot be read ends here, before the earlier handle and
    // state are touched.
    if (ec || size == 0)
        return false;
    begin();
    auto in = std::make_unique<std::ifstream>(localFile, std::ios::binary);
    if (!*in)
        return false;
    // readCallback() reads from this stream when the owner has no read hook.
    transferState.inputStream = std::move(in);
    handle->set(CURLOPT_UPLOAD, 1L);
    handle->set(CURLOPT_READDATA, static_cast<void*>(this));
    handle->set(CURLOPT_READFUNCTION, &CurlTransfer::readCallback);
    handle->set(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    watchProgress();
    keepBodyOnHttps();
    return perform();
}

bool CurlTransfer::runDownload(std::int64_t resumeOffset)
{
    begin();
    handle->set(CURLOPT_FOLLOWLOCATION, 1L);
    handle->set(CURLOPT_VERBOSE, verbose ? 1L : 0L);
    handle->set(CURLOPT_WRITEDATA, static_cast<void*>(this));
    handle->set(CURLOPT_WRITEFUNCTION, &CurlTransfer::writeCallback);
    watchProgress();
    handle->set(CURLOPT_HEADERFUNCTION, &CurlTransfer::headerCallback);
    handle->set(CURLOPT_HEADERDATA, static_cast<void*>(this));
    // bytesMoved still starts at 0: resuming at 1000 and receiving 500 bytes leaves it at 500.
    if (resumeOffset != 0)
        handle->set(CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(resumeOffset));
    return perform();
}

bool CurlTransfer::runPostFile(const std::string& localFile, int connectTimeoutSeconds)
{
    std::ifstream in(localFile, std::ios::binary);
    std::ostringstream whole;
    whole << in.rdbuf();
    // Held in a member because libcurl keeps only a pointer to the body.
    uploadBody = whole.str();
    begin();
    handle->set(CURLOPT_CUSTOMREQUEST, "POST");
    handle->set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(uploadBody.size()));
    handle->set(CURLOPT_POSTFIELDS, uploadBody.data());
    handle->set(CURLOPT_CONNECTTIMEOUT, static_cast<long>(connectTimeoutSeconds));
    keepBodyOnHttps();
    return perform();
}

std::size_t CurlTransfer::keepInReply(const char* data, std::size_t size)
{
    // Testing size first keeps the subtraction from wrapping. With a limit of 10 and 7 bytes held,
    // 3 more fit (7 > 7 is false) but 4 do not (7 > 6).
    if (size > replyLimit || reply.size() > replyLimit - size)
    {
        replyTooLarge = true;
        return 0; // fewer bytes than given: libcurl ends the transfer
    }
    reply.append(data, size);
    return size;
}

std::size_t CurlTransfer::writeToReply(char* data, std::size_t size, std::size_t count, void* self)
{
    return static_cast<CurlTransfer*>(self)->keepInReply(data, size * count);
}

std::size_t CurlTransfer::writeCallback(char* data, std::size_t size, std::size_t count, void* self)
{
    auto* transfer = static_cast<CurlTransfer*>(self);
    if (transfer == nullptr)
        return 0;
    const auto taken = transfer->deliver(data, size * count);
    // Counted after the hook, which therefore sees the total without its current bytes.
    transfer->transferState.bytesMoved += taken;
    return taken;
}

std::size_t CurlTransfer::readCallback(char* buffer, std::size_t size, std::size_t count, void* self)
{
    auto* transfer = static_cast<CurlTransfer*>(self);
    if (transfer == nullptr)
        return 0;
    const auto wanted = size * count;
    std::size_t given = 0;
    // A hook that returns 0 ends the upload; only a missing hook falls back to the file.
    if (const auto fromHook = transfer->fill(buffer, wanted))
        given = *fromHook;
    else if (auto& in = transfer->transferState.inputStream)
    {
        // A short read sets the end-of-file and fail bits, and seekg() would fail until they are
        // cleared. For a 10-byte file read 8 at a time, the calls give 8, then 2 from offset 8.
        in->clear();
        in->seekg(static_cast<std::streamoff>(transfer->transferState.bytesMoved));
        in->read(buffer, static_cast<std::streamsize>(wanted));
        given = static_cast<std::size_t>(in->gcount());
    }
    transfer->transferState.bytesMoved += given;
    return given;
}

int CurlTransfer::progressCallback(void* self, curl_off_t downloadTotal, curl_off_t downloadNow, curl_off_t uploadTotal,
                                   curl_off_t uploadNow)
{
    auto* transfer = static_cast<CurlTransfer*>(self);
    transfer->transferState.downloadTotal = downloadTotal;
    transfer->transferState.downloadNow = downloadNow;
    transfer->transferState.uploadTotal = uploadTotal;
    transfer->transferState.uploadNow = uploadNow;
    // The numbers are stored first, so the hook sees the current ones.
    transfer->progressed();
    // A non-zero return makes libcurl abort the transfer.
    return TransferAbortScope::abortRequested() ? 1 : 0;
}

std::size_t CurlTransfer::headerCallback(char* data, std::size_t size, std::size_t count, void* self)
{
    const std::string line(data, size * count);
    if (startsWithIgnoringCase(line, "Content-Length"))
    {
        const auto colon = line.find(':');
        if (colon != std::string::npos)
        {
            // In "Content-Length: 1234" the colon is at 14 and the digits run from 16 to 19. With
            // no value, end falls back to the colon, before begin, and nothing is parsed.
            const auto begin = line.find_first_not_of(" \t", colon + 1);
            const auto end = line.find_last_not_of(" \t\r\n");
            std::int64_t value = 0;
            if (begin != std::string::npos && end != std::string::npos && end >= begin)
            {
                // 64 bits: library parts and downloads can be larger than 2 GiB.
                const auto [ptr, ec] = std::from_chars(line.data() + begin, line.data() + end + 1, value);
                // The whole value must be a number, so "12x" leaves contentLength as it was.
                if (ec == std::errc() && ptr == line.data() + end + 1)
                    static_cast<CurlTransfer*>(self)->transferState.contentLength = value;
            }
        }
    }
    // Any other count would make libcurl fail the transfer.
    return size * count;
}
} // namespace qwcore::Http::detail
