#pragma once

#include <asio/ssl/context.hpp>

#include <memory>

#include <openssl/x509.h>

namespace qwcore::Http
{
// The TLS client context every connection of the own client copies: TLS 1.2, peer verification against
// the system's trust store plus the extra CA file of VA_CA_FILE. Made once per extra CA file name; a
// failure to load the system's default locations throws std::system_error "set_default_verify_paths".
std::shared_ptr<asio::ssl::context> sharedTlsContext();

// OpenSSL's verification callback: OpenSSL's own verdict stands; no certificate it rejects is accepted.
int verifyWithSystemTrust(int preverified, X509_STORE_CTX* context);
} // namespace qwcore::Http
