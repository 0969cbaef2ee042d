#include "qwcore/http/TrustedCertificates.h"

#include <spdlog/spdlog.h>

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
    const auto key = systemBundle + '\n' + extra;
    std::lock_guard guard(lock);
    if (key == cachedKey)
        return cached;

    std::string extraText, systemText;
    if (!readWhole(extra, extraText) || extraText.find("-----BEGIN CERTIFICATE-----") == std::string::npos)
    {
        spdlog::error("Extra CA file {} could not be read; trusting the system store only", extra);
        cached = nullptr;
    }
    else
    {
        if (!systemBundle.empty() && !readWhole(systemBundle, systemText))
            spdlog::warn("System CA bundle {} could not be read", systemBundle);
        if (!systemText.empty() && systemText.back() != '\n')
            systemText += '\n';
        cached = std::make_shared<const std::string>(systemText + extraText);
    }
    cachedKey = key;
    return cached;
}
} // namespace qwcore::Http
