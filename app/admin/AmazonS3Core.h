#pragma once

#include "app/admin/S3Client.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Uploads the files of a staged library version into the admin S3 bucket. Files whose object is already
// there with the same MD5 and size are skipped, so a repeated run sends only what changed; each file gets
// three attempts, and the run stops at the first file that fails them all, or as soon as the running thread's
// transfer-abort scope is told to stop (the transfer in flight is cut off).
//
// One object serves one thread and one upload run; its calls block until their requests end.
class AmazonS3Core
{
public:
    struct Result
    {
        juce::String message;
        int code = 0;
    };
    enum Code
    {
        fileDoesNotExist = 0,
        alreadyUploaded = 1,
        noFiles = 2,
        requestFailed = 3
    };

    // bytes done, bytes in total, local file, object key, message
    using ProgressCallback = std::function<void(std::uint64_t, std::uint64_t, const juce::String&, const juce::String&,
                                                const juce::String&)>;

    AmazonS3Core(const juce::String& accessKey, const juce::String& secretKey, const juce::String& bucketName,
                 const juce::String& region);

    // The process-wide "S3 is ready" flag. libcurl itself is set up once by its own layer and never torn
    // down here: the rest of the application keeps using it.
    static void initialiseApiOnce();
    static void shutdownApi();
    static bool isApiInitialised();

    bool fileAlreadyUploaded(const juce::String& file, const juce::String& key);
    std::optional<Result> uploadFile(const juce::String& file, const juce::String& key);
    // `rootFolder` is removed from the front of each file's path to give its key after `keyPrefix`; a file
    // outside it is refused before anything is sent. `progress` is called after every attempt.
    std::optional<Result> uploadFiles(const juce::String& rootFolder, const std::vector<juce::String>& files,
                                      const juce::String& keyPrefix, const ProgressCallback& progress);

    const juce::String& getBucketName() const { return bucketName; }

private:
    bool sameObjectStored(const std::string& file, const std::string& key, std::string& md5);
    const std::string& md5Of(const std::string& file);

    juce::String bucketName;
    S3Client client;
    int attempts = 3;
    // Digests of this run, so that a file is read for its MD5 once however often it is asked about.
    std::map<std::string, std::string> digests;
};
