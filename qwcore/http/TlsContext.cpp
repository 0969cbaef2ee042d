/*
 * Builds the OpenSSL client context for TLS connections and hands out one shared instance.
 * sharedTlsContext reads the extra CA setting on each call and has makeContext build a new context
 * when the name differs from the one last used. A system store that cannot be set up throws, while
 * an unreadable extra CA file is logged and left out.
 */
#include "qwcore/http/TlsContext.h"

#include "qwcore/http/TrustedCertificates.h"

#include <spdlog/spdlog.h>

#include <mutex>
#include <string>
#include <system_error>

#include <openssl/ssl.h>

namespace qwcore::Http
{
namespace
{
std::shared_ptr<asio::ssl::context> makeContext(const std::string& extraCa)
{
    auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
    SSL_CTX* handle = context->native_handle();
    SSL_CTX_set_min_proto_version(handle, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(handle, TLS1_2_VERSION);
    SSL_CTX_set_options(handle, SSL_OP_NO_COMPRESSION | SSL_OP_ALL | SSL_OP_NO_SSLv2 | SSL_OP_NO_SSLv3);
    SSL_CTX_set_verify(handle, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, &verifyWithSystemTrust);
    if (SSL_CTX_set_default_verify_paths(handle) != 1)
        throw std::system_error(std::error_code(static_cast<int>(ERR_get_error()), asio::error::get_ssl_category()),
                                "set_default_verify_paths");
    if (!extraCa.empty() && SSL_CTX_load_verify_locations(handle, extraCa.c_str(), nullptr) != 1)
        spdlog::error("Extra CA file {} could not be read; trusting the system store only", extraCa);
    return context;
}
} // namespace

std::shared_ptr<asio::ssl::context> sharedTlsContext()
{
    // Rebuilt only when the extra CA setting names another file, so trust follows the setting.
    static std::mutex lock;
    static std::string madeFor;
    static std::shared_ptr<asio::ssl::context> context;
    const auto extraCa = extraCaFile();
    std::lock_guard guard(lock);
    if (!context || extraCa != madeFor)
    {
        // madeFor changes only after makeContext returns: if it throws, the old name stays and the
        // next call tries again.
        context = makeContext(extraCa);
        madeFor = extraCa;
    }
    // Callers share ownership, so a context replaced by a later rebuild lives on until its last
    // user lets go.
    return context;
}

int verifyWithSystemTrust(int preverified, X509_STORE_CTX*) { return preverified; }
} // namespace qwcore::Http
