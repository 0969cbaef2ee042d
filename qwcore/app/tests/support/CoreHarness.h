#pragma once

#include "platform/SecretStore.h"
#include "qwcore/app/App.h"
#include "qwcore/core/tests/support/FakeHelperSocket.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempFolder.h"
#include "vacore/Log.h"
#include "vacore/Sentry/Sentry.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace testsupport
{
// A secret store the test can look into after handing it to the core.
class SharedSecretStore final : public qwcore::SecretStore
{
public:
    explicit SharedSecretStore(std::shared_ptr<qwcore::MemorySecretStore> store) : store(std::move(store)) {}
    std::optional<std::string> read(const std::string& account) override { return store->read(account); }
    void write(const std::string& account, const std::string& secret) override { store->write(account, secret); }
    void remove(const std::string& account) override { store->remove(account); }

private:
    std::shared_ptr<qwcore::MemorySecretStore> store;
};

// The application's side of escaping job exceptions: it keeps their texts.
class RecordingHooks final : public qwcore::ApplicationHooks
{
public:
    void unhandledException(const std::exception* error, const char*, int) override
    {
        {
            std::lock_guard guard(mutex);
            texts.push_back(error != nullptr ? error->what() : "(unknown)");
        }
        arrived.notify_all();
    }
    // Waits until `count` exceptions arrived; false when they did not within the time-out.
    bool waitFor(size_t count, std::chrono::seconds timeout = std::chrono::seconds(60))
    {
        std::unique_lock guard(mutex);
        return arrived.wait_for(guard, timeout, [&] { return texts.size() >= count; });
    }
    std::vector<std::string> seen() const
    {
        std::lock_guard guard(mutex);
        return texts;
    }

private:
    mutable std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::string> texts;
};

// Every place the core reads or writes, inside one temporary folder: settings, application data, user
// logs, the system log folder and the helper's socket (a stand-in helper answers "crashReportInit").
class CoreHarness
{
public:
    CoreHarness()
    {
        environment.set("VA_SETTINGS_DIR", (folder / "Music/Veltrane Audio/Settings").string())
            .set("VA_APP_SUPPORT_DIR", (folder / "config/Veltrane Audio").string())
            .set("VA_USER_LOGS_DIR", (folder / "state/com.veltraneaudio").string())
            .set("VA_SYSTEM_LOG_DIR", (folder / "system-logs").string())
            .set("VA_HELPER_SOCKET", (folder / "helper.sock").string())
            .set("VA_VST_USER_DIR", (folder / "home/.vst").string())
            .set("VA_VST3_USER_DIR", (folder / "home/.vst3").string())
            .set("VA_VST_SYSTEM_DIR", (folder / "system/vst").string())
            .set("VA_VST3_SYSTEM_DIR", (folder / "system/vst3").string())
            .set("VA_AU_DIR", (folder / "home/au").string())
            .set("VA_AAX_DIR", (folder / "home/aax").string())
            .set("HOME", folder.path().string())
            .unset("https_proxy")
            .unset("HTTPS_PROXY")
            .unset("http_proxy")
            .unset("HTTP_PROXY");
    }

    // The core restarted the process's crash reporting inside this folder: it ends here, not at exit.
    ~CoreHarness() { ::Orvane::Sentry::getInstance().shutdown(); }

    std::filesystem::path settingsFolder() const { return folder / "Music/Veltrane Audio/Settings"; }
    std::filesystem::path appSupportFolder() const { return folder / "config/Veltrane Audio"; }

    std::unique_ptr<qwcore::App> makeApp()
    {
        qwcore::AppHostServices host;
        host.hooks = hooks;
        host.secrets = std::make_unique<SharedSecretStore>(secrets);
        return std::make_unique<qwcore::App>("2.0.0", std::move(host));
    }

    // Whether the application log shows the text. The log is written on a thread of its own: this waits
    // (for a generous while) until the text arrives.
    bool logShows(const std::string& expected) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do
        {
            VACore::Log::flush();
            std::ifstream in(settingsFolder() / "qw.log");
            std::stringstream text;
            text << in.rdbuf();
            if (text.str().find(expected) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    std::string settingsText() const
    {
        std::ifstream in(settingsFolder() / "qw.conf");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    TempFolder folder;
    ScopedEnvironment environment;
    FakeHelperSocket helper{ folder / "helper.sock", [](const FakeHelperSocket::json&) {
                                return FakeHelperSocket::Answer{ FakeHelperSocket::json{ { "result", true } } };
                            } };
    std::shared_ptr<qwcore::MemorySecretStore> secrets = std::make_shared<qwcore::MemorySecretStore>();
    std::shared_ptr<RecordingHooks> hooks = std::make_shared<RecordingHooks>();
};

// The value a callback delivers on a core thread, waited for on the test's thread.
template <typename T>
class Delivered
{
public:
    std::function<void(T)> callback()
    {
        return [this](T value) { promise.set_value(std::move(value)); };
    }
    // Throws when nothing arrives in time.
    T get(std::chrono::seconds timeout = std::chrono::seconds(60))
    {
        if (future.wait_for(timeout) != std::future_status::ready)
            throw std::runtime_error("the callback was not called");
        return future.get();
    }
    bool arrivesWithin(std::chrono::milliseconds timeout)
    {
        return future.wait_for(timeout) == std::future_status::ready;
    }

private:
    std::promise<T> promise;
    std::future<T> future = promise.get_future();
};
} // namespace testsupport
