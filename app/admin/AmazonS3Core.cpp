/*
 * Sends a list of local files to a bucket and leaves out those already stored there unchanged.
 * uploadFiles first works out the keys and the total size, then takes the files in order through
 * uploadFile, which compares the stored object with the local file and sends the file only if they
 * differ. Digests are kept between calls and cleared when a run begins. An empty optional means
 * that the file or the run went through; a Result carries a code that tells a skipped file from a
 * failure.
 */
#include "app/admin/AmazonS3Core.h"

#include "qwcore/core/Md5Checksum.h"
#include "qwcore/http/TransferAbort.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

namespace
{
std::atomic<bool> apiReady{ false };

// A size that cannot be read counts as 0.
std::uint64_t sizeOf(const std::string& path)
{
    struct stat status = {};
    if (::stat(path.c_str(), &status) != 0)
        return 0;
    return static_cast<std::uint64_t>(status.st_size);
}

std::string withSlashes(std::string text)
{
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

juce::String utf8(const std::string& text)
{
    return juce::String::fromUTF8(text.c_str(), static_cast<int>(text.size()));
}

// The part of `file` below `root`, with the separator that follows the root kept (so a root without a
// trailing "/" gives a path beginning with "/"); nothing when the file is not inside the root. Both are
// compared in their lexically normal form, so "root/../elsewhere" is outside.
std::optional<std::string> pathBelow(const std::string& root, const std::string& file)
{
    const auto normalRoot = std::filesystem::path(root).lexically_normal().string();
    const auto normalFile = std::filesystem::path(file).lexically_normal().string();
    // A path equal to the root is refused as well, since nothing would be left to form a key.
    if (normalFile.size() <= normalRoot.size() || normalFile.compare(0, normalRoot.size(), normalRoot) != 0)
        return std::nullopt;
    if (!normalRoot.empty() && normalRoot.back() != '/' && normalFile[normalRoot.size()] != '/')
        return std::nullopt; // "/lib/a-delta/x" is not inside "/lib/a"
    // With root "/lib/a", the file "/lib/a/x.wav" gives "/x.wav"; with root "/lib/a/" it gives
    // "x.wav".
    return normalFile.substr(normalRoot.size());
}
} // namespace

AmazonS3Core::AmazonS3Core(const juce::String& accessKey, const juce::String& secretKey, const juce::String& bucketName,
                           const juce::String& region)
    : bucketName(bucketName),
      client(accessKey.toStdString(), secretKey.toStdString(), bucketName.toStdString(), region.toStdString())
{
    initialiseApiOnce();
}

void AmazonS3Core::initialiseApiOnce() { apiReady = true; }

void AmazonS3Core::shutdownApi() { apiReady = false; }

bool AmazonS3Core::isApiInitialised() { return apiReady; }

// The path is the map key, so a file that changes after its first reading keeps its old digest
// until the next run. Adding to a std::map does not move its entries, so the returned reference
// holds until uploadFiles clears the map.
const std::string& AmazonS3Core::md5Of(const std::string& file)
{
    if (const auto known = digests.find(file); known != digests.end())
        return known->second;
    qwcore::Md5Checksum sum;
    sum.updateFromFile(juce::File(utf8(file)));
    return digests[file] = sum.getHex();
}

bool AmazonS3Core::sameObjectStored(const std::string& file, const std::string& key, std::string& md5)
{
    // The bucket is asked first, so a file with no stored object is not read for its digest; md5
    // then stays as the caller passed it.
    const auto object = client.head(key);
    if (!object)
        return false;
    md5 = md5Of(file);
    auto eTag = object->eTag;
    // An ETag arrives in double quotes, while the digest is bare hex.
    std::erase(eTag, '"');
    // An empty digest never counts as a match. S3 gives objects sent in several parts an ETag that
    // is not their MD5, so those compare as different and are sent again.
    if (md5.empty() || eTag != md5)
        return false;
    return object->contentLength == sizeOf(file);
}

bool AmazonS3Core::fileAlreadyUploaded(const juce::String& file, const juce::String& key)
{
    std::string md5;
    return sameObjectStored(file.toStdString(), key.toStdString(), md5);
}

std::optional<AmazonS3Core::Result> AmazonS3Core::uploadFile(const juce::String& file, const juce::String& key)
{
    const auto path = file.toStdString();
    // Keys from uploadFiles already have forward slashes; a direct caller's "a\b.wav" becomes
    // "a/b.wav" here.
    const auto objectKey = withSlashes(key.toStdString());
    struct stat status = {};
    if (::stat(path.c_str(), &status) != 0)
        return Result{ "File does not exist", fileDoesNotExist };

    // A match comes back as a Result, not as the empty value, so that the caller has a text to
    // show; uploadFiles treats it as done.
    if (std::string md5; sameObjectStored(path, objectKey, md5))
        return Result{ " - Skipping: File with the same hash (" + utf8(md5) + ") and size ("
                           + juce::String(static_cast<juce::int64>(status.st_size)) + ") already exists in bucket ("
                           + utf8(objectKey) + ")",
                       alreadyUploaded };

    if (const auto failure = client.put(objectKey, path))
        return Result{ utf8(*failure), requestFailed };
    return std::nullopt;
}

std::optional<AmazonS3Core::Result> AmazonS3Core::uploadFiles(const juce::String& rootFolder,
                                                              const std::vector<juce::String>& files,
                                                              const juce::String& keyPrefix,
                                                              const ProgressCallback& progress)
{
    const auto report = [&progress](std::uint64_t done, std::uint64_t total, const juce::String& file,
                                    const juce::String& key, const juce::String& message) {
        if (progress)
            progress(done, total, file, key, message);
    };
    if (files.empty())
        return Result{ "No files provided", noFiles };

    // Files may have changed since an earlier run. Retries within this run still share one digest.
    digests.clear();
    const auto root = rootFolder.toStdString();
    std::uint64_t total = 0;
    std::vector<std::string> keys;
    for (const auto& file : files)
    {
        total += sizeOf(file.toStdString());
        // Removing the root anywhere but at the front could give two files one key, and the later upload
        // would silently replace the earlier one: such a file is refused before anything is sent.
        const auto below = pathBelow(root, file.toStdString());
        if (!below)
        {
            const Result refused{ "Refused: " + file + " is not inside the library folder " + rootFolder,
                                  requestFailed };
            // The total covers the files up to and including the refused one, as the loop has not
            // reached the rest.
            report(0, total, file, {}, refused.message);
            return refused;
        }
        // No separator is put between the parts: prefix "v1" and "/x.wav" give "v1/x.wav". If the
        // root ends in "/", the prefix has to end in one too.
        keys.push_back(withSlashes(keyPrefix.toStdString() + *below));
    }

    std::uint64_t done = 0;
    for (std::size_t index = 0; index < files.size(); ++index)
    {
        const auto& file = files[index];
        const auto key = utf8(keys[index]);
        // Added once per file, outside the retry loop, so that retries do not count the bytes
        // again: files of 100 and 300 bytes report 100 of 400, then 400 of 400.
        done += sizeOf(file.toStdString());
        std::optional<Result> failed;
        for (int attempt = 1; attempt <= attempts; ++attempt)
        {
            // An aborted run neither retries nor goes on to the next file.
            if (qwcore::Http::TransferAbortScope::abortRequested())
                return Result{ "Upload aborted", requestFailed };
            const auto outcome = uploadFile(file, key);
            if (!outcome || outcome->code == alreadyUploaded)
            {
                report(done, total, file, key, outcome ? outcome->message : juce::String());
                failed.reset();
                break;
            }
            report(done, total, file, key, "Upload failed, retry attempt " + juce::String(attempt));
            // Holds the latest error; a later success clears it, and otherwise it becomes the
            // result of the whole run.
            failed = outcome;
        }
        if (failed)
            return failed;
    }
    return std::nullopt;
}
