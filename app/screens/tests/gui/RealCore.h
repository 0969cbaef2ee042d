/*
 * Brings up a core that talks to a test store and a separate helper process, for tests that need
 * real work behind a screen. The constructor runs in a fixed order: environment, helper, a probe
 * of its socket, then the core, its greeting and its sign-in. A step that fails throws, so a test
 * never starts half connected. The destructor asks the helper to stop over the same socket path
 * and then waits for the process.
 */
#pragma once

#include "app/context/QuarrowCore.h"

#include "qwcore/api/tests/support/TestStore.h"
#include "qwcore/app/tests/support/CoreHarness.h"
#include "qwcore/core/Client.h"
#include "qwcore/core/XPCClient.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/HelperConnection.h"
#include "vacore/PrivilegedHelper/HelperProgram.h"

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ScreenTesting
{
// The real core of a harness, greeted by and signed in to a test store as demo@example.com, with the real
// privileged helper listening on a socket of the test. The helper is shut down when this ends.
struct RealCore
{
    RealCore(testsupport::CoreHarness& harness, const testsupport::TestStore& store)
        : socket(harness.folder / "run" / "QuarrowHelper.sock")
    {
        using namespace std::chrono_literals;
        std::filesystem::create_directories(socket.parent_path());
        harness.environment.set("VA_HELPER_SOCKET", socket.string())
            .set("VA_HELPER_CRASH_REPORTS_DIR", (harness.folder / "helper-crash").string())
            .set("VA_VOLUME_ROOTS", (harness.folder / "volumes").string())
            .unset("LISTEN_FDS")
            .unset("LISTEN_PID");
        // Resolves to the test program that is running, so whichever binary uses this struct
        // passes its own path to --allow-exe.
        const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
        const std::vector<std::string> argv{ QUARROW_HELPER_PATH, "--socket", socket.string(), "--allow-exe", self };
        helper = std::make_unique<testsupport::ChildProcess>(QUARROW_HELPER_PATH, argv, std::vector<std::string>{},
                                                             harness.folder / "helper.txt");
        try
        {
            // Only a probe: the connection closes again at once. If it throws, the helper's
            // captured output is added to the error, since the reason lies in that process.
            testsupport::HelperConnection listening(socket);
        }
        catch (const std::exception& error)
        {
            throw std::runtime_error(std::string("the helper does not listen: ") + error.what() + "\n"
                                     + testsupport::readFile(harness.folder / "helper.txt"));
        }

        core = std::make_shared<QuarrowCore>(harness.makeApp());
        core->setApiEndpoint(qwcore::Http::Endpoint("localhost", std::to_string(store.port()), true));
        testsupport::Delivered<qwcore::HelloResponse> greeted;
        // The answer to hello is checked before login is sent, so a failure names the step that
        // caused it.
        core->hello(greeted.callback());
        if (!greeted.get().success)
            throw std::runtime_error("hello failed");
        testsupport::Delivered<qwcore::SimpleResponse> signedIn;
        core->login("demo@example.com", "demo-password", signedIn.callback(), true);
        if (!signedIn.get().success)
            throw std::runtime_error("sign-in failed");
    }

    ~RealCore()
    {
        using namespace std::chrono_literals;
        // Dropped first, so no status update reaches a test's callback while the helper goes down.
        core->setLibraryStatusUpdateCallback(20, nullptr);
        VACore::PrivilegedHelper::XPCClient client(VACore::PrivilegedHelper::helperLabel, socket);
        VACore::PrivilegedHelper::Client::shutdown(client, 2000);
        helper->wait(5s);
    }

    RealCore(const RealCore&) = delete;
    RealCore& operator=(const RealCore&) = delete;

    std::filesystem::path socket;
    std::unique_ptr<testsupport::ChildProcess> helper;
    std::shared_ptr<QuarrowCore> core;
};
} // namespace ScreenTesting
