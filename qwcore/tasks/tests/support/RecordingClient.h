/*
 * Lets a test run code that reports download progress without a store and then look at what was
 * reported. Reporting threads add to one list under a mutex and signal a condition variable; the
 * test waits on that variable until enough reports have come, then takes a copy of the list.
 * Requests that return a reply share one canned refusal, wrapped in the reply type the caller
 * expects, and the remaining requests do nothing. Only percentage reports leave a trace, so this
 * object cannot tell a test whether other requests were made.
 */
#pragma once

#include "qwcore/api/ClientInterface.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace testsupport
{
// A store client that reaches no store: it keeps the download percentages reported to it and refuses every
// other request. Reports may come from several threads at once.
class RecordingClient : public qwcore::Api::ClientInterface
{
public:
    struct Report
    {
        std::uint64_t mapId;
        std::uint64_t percentage;
        // Compares both numbers, so a test can check a whole list of reports against an expected
        // one in a single comparison.
        bool operator==(const Report&) const = default;
    };

    // Hands out a copy made under the lock, so the caller can read it while other threads go on
    // adding.
    std::vector<Report> reports() const
    {
        std::lock_guard guard(mutex);
        return received;
    }

    // Waits until at least `count` reports have come; false when they do not come within the limit.
    bool waitForReports(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(30)) const
    {
        std::unique_lock lock(mutex);
        // The condition is checked under the lock before any waiting, so earlier reports count and
        // a spurious wake-up does not end the wait.
        return arrived.wait_for(lock, limit, [&] { return received.size() >= count; });
    }

    void updateLibraryDownloadPercentage(std::uint64_t downloadMapId, std::uint64_t percentage) override
    {
        {
            // The inner block frees the mutex before the signal, so a woken waiter does not run
            // straight into a lock still held here.
            std::lock_guard guard(mutex);
            received.push_back({ downloadMapId, percentage });
        }
        arrived.notify_all();
    }

    qwcore::Api::PartUrlResponse getLibraryFilePartUrl(std::uint64_t, std::uint64_t, std::int32_t) override
    {
        return qwcore::Api::PartUrlResponse(refused());
    }

    qwcore::Api::AdminGetLibraryResponse adminGetLibrary(std::uint64_t) override
    {
        return qwcore::Api::AdminGetLibraryResponse(refused());
    }
    qwcore::Api::AdminPartUrlResponse adminGetLibraryFilePartUrl(std::uint64_t) override
    {
        return qwcore::Api::AdminPartUrlResponse(refused());
    }
    qwcore::Api::AdminStageManifestResponse adminStageManifest(const std::vector<qwcore::ManifestFile>&, std::uint64_t,
                                                               const juce::String&, bool) override
    {
        return qwcore::Api::AdminStageManifestResponse(refused());
    }
    qwcore::Api::LibraryPayloadResponse requestLibraryPayload(std::uint64_t) override
    {
        return qwcore::Api::LibraryPayloadResponse(refused());
    }
    void finishLibraryInstall(std::uint64_t, const juce::String&) override {}
    qwcore::Api::LibraryResponse getLibrary(std::uint64_t) override { return qwcore::Api::LibraryResponse(refused()); }
    qwcore::Api::OrvaneSettingsResponse getOrvaneSettings(std::uint64_t) override
    {
        return qwcore::Api::OrvaneSettingsResponse(refused());
    }
    qwcore::Api::HelloResponse hello() override { return qwcore::Api::HelloResponse(refused()); }
    qwcore::Api::GetPrivResponse getPrivileges() override { return qwcore::Api::GetPrivResponse(refused()); }
    qwcore::Api::LoginResponse login(const juce::String&, const juce::String&) override
    {
        return qwcore::Api::LoginResponse(refused());
    }
    qwcore::Api::LoginResponse loginFromToken(const juce::String&) override
    {
        return qwcore::Api::LoginResponse(refused());
    }
    void pauseLibraryDownload(std::uint64_t) override {}
    qwcore::Api::LibrariesResponse getLibraries() override { return qwcore::Api::LibrariesResponse(refused()); }
    qwcore::Api::LibrariesResponse resetLibrary(std::uint64_t, bool) override
    {
        return qwcore::Api::LibrariesResponse(refused());
    }
    void resumeLibraryDownload(std::uint64_t) override {}
    void startLibraryDownload(std::uint64_t, qwcore::DownloadType) override {}
    void startLibraryInstall(std::uint64_t) override {}
    qwcore::Api::RequestLibraryResponse requestKilnLibrary(std::uint64_t) override
    {
        return qwcore::Api::RequestLibraryResponse(refused());
    }

private:
    static qwcore::Api::Response refused()
    {
        // The HTTP exchange itself counts as completed with 200; the refusal is the false status
        // in the body.
        return qwcore::Api::Response(qwcore::Http::Outcome::completed(200),
                                     R"({"status": false, "error_message": "not here"})");
    }

    // Mutable because the const readers have to lock and wait too.
    mutable std::mutex mutex;
    mutable std::condition_variable arrived;
    // Guarded by the mutex; the order is that in which the reporting threads got the lock.
    std::vector<Report> received;
};
} // namespace testsupport
