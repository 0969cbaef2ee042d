#pragma once

#include <memory>
#include <string>

struct x509_store_st;

namespace qwcore::Http
{
// The extra trusted CA file named by the environment variable VA_CA_FILE (PEM), in addition to the
// system's trust store; empty when it is not set. For tests with a throw-away CA and for company TLS
// proxies; the machine's trust store is never changed.
std::string extraCaFile();

// The PEM text a transport that takes certificates from memory is given: the system bundle followed by
// the extra CA file. Null when no extra file is set, or when it cannot be read (an error is logged and
// the system store alone is trusted). Read once per file name.
std::shared_ptr<const std::string> trustedCertificatesWithExtraCa(const std::string& systemBundle);

// The system bundle and the extra CA file parsed once into an OpenSSL certificate store that lives as long as
// the process, for transports that verify with OpenSSL: parsing the whole bundle costs milliseconds of CPU,
// too much to do again for every connection. An extra file that cannot be read is left out (an error is logged,
// as above). Null when the system bundle cannot be read. Thread-safe; the store is shared, not copied.
x509_store_st* sharedTrustStore(const std::string& systemBundle);
} // namespace qwcore::Http
