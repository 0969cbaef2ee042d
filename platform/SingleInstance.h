#pragma once

#include "platform/FileDescriptor.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// One running application per user. The first launch holds a lock in a private folder under the user's
// runtime folder and listens on a Unix socket beside it; a later launch finds the lock taken, hands its
// arguments to that socket and exits. Peers of another user are refused on both sides (SO_PEERCRED).
namespace platform
{
class SingleInstance
{
public:
    // A later launch's arguments (without the program name); called on the listener's own thread.
    using Receiver = std::function<void(std::vector<std::string>)>;

    enum class Role
    {
        primary,    // this process is the one instance and listens
        handedOver, // a running instance took the arguments: exit
        failed      // neither: see error()
    };

    // "$XDG_RUNTIME_DIR/veltrane-audio"; without XDG_RUNTIME_DIR, nothing.
    static std::optional<std::filesystem::path> defaultFolder();

    // The folder is created with mode 0700 when missing; an existing one must belong to this user and be
    // closed to everyone else. `waitMilliseconds` bounds how long a later launch waits for the first one to
    // start listening and to take its arguments.
    SingleInstance(std::filesystem::path folder, int waitMilliseconds = 5000);
    ~SingleInstance();

    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Becomes the one instance (and starts listening, handing later launches to the receiver) or hands
    // the arguments over to the running one.
    Role start(const std::vector<std::string>& arguments, Receiver receiver);

    const std::string& error() const { return lastError; }
    std::filesystem::path socketPath() const { return folder / "instance.sock"; }

    // Arguments travel as NUL-separated text behind a 4-byte big-endian length, at most this many bytes.
    static constexpr std::size_t maxMessageBytes = 64 * 1024;

private:
    bool prepareFolder();
    bool listen();
    bool handOver(const std::vector<std::string>& arguments);
    void serve();
    void serveOne(int connection);

    std::filesystem::path folder;
    int waitMilliseconds;
    std::string lastError;
    FileDescriptor lockFile;
    FileDescriptor listener;
    FileDescriptor wakeRead;
    FileDescriptor wakeWrite;
    Receiver receiver;
    std::thread thread;
    std::atomic<bool> stopping{ false };
};
} // namespace platform
