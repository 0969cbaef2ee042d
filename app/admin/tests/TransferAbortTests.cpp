// A run that its screen abandons: the S3 upload in flight ends at once, and no further attempt or file follows;
// a store request in flight ends as well, whichever transport it waits in.
#include "app/admin/AdminWorker.h"
#include "app/admin/AmazonS3Core.h"
#include "qwcore/api/SynchronousRequester.h"
#include "qwcore/http/Http.h"
#include "qwcore/http/TransferAbort.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/SilentListener.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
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

    // Aborted before the upload begins, and once its request has reached the store and waits there.
    for (const bool waitForTheRequest : { false, true })
    {
        SCOPED_TRACE(waitForTheRequest);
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
        const bool reached = !waitForTheRequest || stalled.waitForRequest(std::chrono::seconds(10));
        flag->store(true);
        run.join();

        EXPECT_TRUE(reached) << "the upload never reached the store";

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

// A screen that closes while its worker waits for a silent store, on the JUCE stream or the own client and with
// the hour-long limit of a staging request: the worker's stop ends the request and returns within seconds.
TEST(AdminWorkerStop, EndsAStoreRequestWaitingOnAnyTransport)
{
    for (const std::int32_t choice : { 2, 3 })
    {
        SCOPED_TRACE(choice);
        auto stalled = std::make_unique<testsupport::SilentListener>();
        const auto http = qwcore::makeHttp();
        qwcore::Http::Endpoint endpoint("127.0.0.1", std::to_string(stalled->port()), false);
        endpoint.proxy.downloader = choice;
        qwcore::Http::Outcome outcome;
        auto worker = std::make_unique<AdminWorker>();
        worker->start([&] {
            qwcore::Api::SynchronousRequester requester(http.get(), endpoint);
            requester.setTimeout(3'600'000);
            outcome = requester.request("adminStageManifest", "{}");
        });
        // The stop comes once the request waits at the store.
        EXPECT_TRUE(stalled->waitForRequest(std::chrono::seconds(10))) << "the request never reached the store";

        auto stopped = std::async(std::launch::async, [&worker] { worker->stop(); });
        const bool inTime = stopped.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        if (!inTime)
        {
            // Let a stop that did not get through end the test.
            stalled.reset();
            http->cancel();
        }
        stopped.wait();
        EXPECT_TRUE(inTime) << "the stop did not reach the request";
        EXPECT_TRUE(outcome.isStopped());
    }
}
