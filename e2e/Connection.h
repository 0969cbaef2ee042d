#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace quillfen::e2e
{
// Every frame, both ways: magic and payload length (both unsigned 32-bit little-endian), then the payload.
inline constexpr std::uint32_t frameMagic = 0x30061990;
inline constexpr int frameHeaderSize = 8;
// The largest payload the connection reads. Commands are small JSON documents; the bound is checked before
// anything is allocated.
inline constexpr std::uint32_t maximumFrameSize = 1024 * 1024;

// Whether this build carries the automation channel at all; without it a connection never opens.
inline constexpr bool automationBuiltIn = VA_AUTOMATION != 0;

// The 8-byte header of a frame with the given payload size.
juce::MemoryBlock frameHeader(std::uint32_t payloadSize);

// The application's end of the automation channel: connects to the controller on the local host, reads
// frames on its own thread and posts each payload to the message thread; writes frames from the message
// thread. Never reopened once closed.
class Connection : public juce::Thread, public std::enable_shared_from_this<Connection>
{
public:
    // Always owned by a shared pointer: a posted payload holds only a weak reference to its connection.
    static std::shared_ptr<Connection> create(int port);

    explicit Connection(int port);
    ~Connection() override;

    void run() override;

    // Posts the payload to the message thread, where `onPayload` gets it if this connection still exists.
    void notifyData(const juce::MemoryBlock& payload);

    // Writes one frame, blocking. A failed write closes the socket and drops the rest of the frame.
    void send(const juce::MemoryBlock& payload);

    bool isConnected() const;

    std::function<void(const juce::MemoryBlock&)> onPayload;

private:
    bool writeAll(const void* data, std::size_t size);
    void closeSocket();

    const int port;
    juce::StreamingSocket socket;
    // Close and write never overlap, so a write never goes to a descriptor number the other thread has just
    // closed (and the system may have handed out again).
    std::mutex socketLock;
};
} // namespace quillfen::e2e
