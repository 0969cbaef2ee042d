#include "qwcore/core/Md5Checksum.h"

#include "platform/Text.h"

#include <openssl/evp.h>

#include <vector>

namespace qwcore
{
Md5Checksum::Md5Checksum() : context(EVP_MD_CTX_new())
{
    if (context != nullptr)
        EVP_DigestInit_ex(context, EVP_md5(), nullptr);
}

Md5Checksum::~Md5Checksum() { EVP_MD_CTX_free(context); }

void Md5Checksum::update(const void* data, size_t size)
{
    if (!finished && context != nullptr && size > 0)
        EVP_DigestUpdate(context, data, size);
}

Md5Checksum& Md5Checksum::updateFromFile(const juce::File& file)
{
    juce::FileInputStream stream(file);
    if (stream.openedOk())
    {
        // Large reads: the digest is the same for any read size, and small ones cost a system call each.
        std::vector<char> buffer(1 << 20);
        for (;;)
        {
            const auto n = stream.read(buffer.data(), static_cast<int>(buffer.size()));
            if (n <= 0)
                break;
            update(buffer.data(), static_cast<size_t>(n));
        }
        // The stream reports a failed read as "nothing more"; its status tells the two apart.
        if (stream.getStatus().failed())
            failed = true;
    }
    finish();
    return *this;
}

const std::string& Md5Checksum::getHex()
{
    finish();
    return hex;
}

void Md5Checksum::finish()
{
    if (finished)
        return;
    finished = true;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (context == nullptr || EVP_DigestFinal_ex(context, digest, &length) != 1 || failed)
        return;
    hex = platform::hexEncode(digest, length);
}
} // namespace qwcore
