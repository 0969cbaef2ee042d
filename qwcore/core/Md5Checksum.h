#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <string>

struct evp_md_ctx_st;

namespace qwcore
{
// Incremental MD5 digest. Once finished (getHex, updateFromFile) further bytes change nothing.
class Md5Checksum
{
public:
    Md5Checksum();
    ~Md5Checksum();
    Md5Checksum(const Md5Checksum&) = delete;
    Md5Checksum& operator=(const Md5Checksum&) = delete;

    void update(const void* data, size_t size);
    // Feeds the whole file and finishes the digest. A file that cannot be opened feeds nothing (the digest
    // of no data). A read that fails midway leaves no digest at all: getHex is then empty and
    // readFailed() true, so a truncated read is never taken for the file's checksum.
    Md5Checksum& updateFromFile(const juce::File& file);
    const std::string& getHex();
    bool readFailed() const { return failed; }

private:
    void finish();

    std::string hex;
    evp_md_ctx_st* context = nullptr;
    bool finished = false;
    bool failed = false;
};
} // namespace qwcore
