// A run that its screen abandons: the S3 upload in flight ends at once, and no further attempt or file follows.
#include "app/admin/AmazonS3Core.h"
#include "qwcore/http/TransferAbort.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/SilentListener.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

TEST(S3TransferAbort, AnAbortedUploadEndsAtOnceWithoutRetrying)
{
    testsupport::SilentListener stalled;
    testsupport::ScopedEnvironment environment("VA_S3_CONNECT_TO", "127.0.0.1:" + std::to_string(stalled.port()));
    testsupport::TempFolder folder;
    std::vector<juce::String> files;
    for (const char* name : { "a.wav", "b.wav" })
    {
        std::ofstream(folder.path() / name) << "sample";
        files.push_back(juce::String((folder.path() / name).string()));
    }

    for (const int abortAfterMs : { 0, 300 })
    {
        SCOPED_TRACE(abortAfterMs);
        auto flag = std::make_shared<qwcore::Http::TransferAbortScope::Flag>(false);
        std::optional<AmazonS3Core::Result> result;
        int reports = 0;
        const auto started = std::chrono::steady_clock::now();
        std::thread run([&] {
            const qwcore::Http::TransferAbortScope scope(flag);
            AmazonS3Core s3("key", "secret", "bucket", "us-east-1");
            result = s3.uploadFiles(juce::String(folder.path().string()), files, "prefix",
                                    [&reports](auto&&...) { ++reports; });
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(abortAfterMs));
        flag->store(true);
        run.join();

        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->message, "Upload aborted");
        EXPECT_LE(reports, 1) << "at most the attempt in flight is reported";
    }
}

TEST(S3TransferAbort, WithoutAScopeNothingIsAborted)
{
    EXPECT_FALSE(qwcore::Http::TransferAbortScope::abortRequested());
    auto flag = std::make_shared<qwcore::Http::TransferAbortScope::Flag>(true);
    {
        const qwcore::Http::TransferAbortScope scope(flag);
        EXPECT_TRUE(qwcore::Http::TransferAbortScope::abortRequested());
        std::thread other([] { EXPECT_FALSE(qwcore::Http::TransferAbortScope::abortRequested()); });
        other.join();
    }
    EXPECT_FALSE(qwcore::Http::TransferAbortScope::abortRequested());
}
