/*
 * Finds the extra CA file through the environment and combines it with a system bundle in two
 * forms: PEM text and a parsed OpenSSL store. Both functions read the setting on each call and
 * look in their own cache under a mutex. The text cache holds just the latest pair of files, while
 * the stores are all kept, since callers get a plain pointer without ownership.
 */
#include "qwcore/http/TrustedCertificates.h"

#include <openssl/x509_vfy.h>
#include <spdlog/spdlog.h>

#include <map>
#include <utility>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace qwcore::Http
{
namespace
{
bool readWhole(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream out;
    out << in.rdbuf();
    text = out.str();
    return !in.bad();
}
} // namespace

std::string extraCaFile()
{
    const char* value = std::getenv("VA_CA_FILE");
    return value != nullptr ? value : "";
}

std::shared_ptr<const std::string> trustedCertificatesWithExtraCa(const std::string& systemBundle)
{
    const auto extra = extraCaFile();
    if (extra.empty())
        return nullptr;

    static std::mutex lock;
    static std::string cachedKey;
    static std::shared_ptr<const std::string> cached;
    // The key holds at least the line break, so the first call cannot match the empty cachedKey.
    const auto key = systemBundle + '\n' + extra;
    std::lock_guard guard(lock);
    if (key == cachedKey)
        return cached;

    std::string extraText, systemText;
    if (!readWhole(extra, extraText) || extraText.find("-----BEGIN CERTIFICATE-----") == std::string::npos)
    {
        spdlog::error("Extra CA file {} could not be read; trusting the system store only", extra);
        // The null is cached under its key below, so a failed file is not read and logged again
        // until the pair of names changes.
        cached = nullptr;
    }
    else
    {
        if (!systemBundle.empty() && !readWhole(systemBundle, systemText))
            spdlog::warn("System CA bundle {} could not be read", systemBundle);
        // Without this line break the bundle's last END line and the extra file's first BEGIN line
        // could run together and spoil the PEM text.
        if (!systemText.empty() && systemText.back() != '\n')
            systemText += '\n';
        cached = std::make_shared<const std::string>(systemText + extraText);
    }
    cachedKey = key;
    return cached;
}
x509_store_st* sharedTrustStore(const std::string& systemBundle)
{
    static std::mutex lock;
    // Made once per pair of files and kept for the life of the process: connections still use them.
    static std::map<std::pair<std::string, std::string>, X509_STORE*> stores;
    const auto extra = extraCaFile();
    std::lock_guard guard(lock);
    const auto key = std::make_pair(systemBundle, extra);
    if (const auto found = stores.find(key); found != stores.end())
        return found->second;

    X509_STORE* store = nullptr;
    if (!systemBundle.empty())
    {
        store = X509_STORE_new();
        if (store != nullptr && X509_STORE_load_file(store, systemBundle.c_str()) != 1)
        {
            spdlog::warn("System CA bundle {} could not be read", systemBundle);
            X509_STORE_free(store);
            store = nullptr;
        }
        if (store != nullptr && !extra.empty() && X509_STORE_load_file(store, extra.c_str()) != 1)
            spdlog::error("Extra CA file {} could not be read; trusting the system store only", extra);
    }
    // A null store is kept as well, so a bundle that failed once is not tried again in this
    // process.
    stores.emplace(key, store);
    return store;
}
} // namespace qwcore::Http
