#include "e2e/Connection.h"

#include "e2e/PeerOwner.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <sys/socket.h>

namespace quillfen::e2e
{
juce::MemoryBlock frameHeader(std::uint32_t payloadSize)
{
    juce::MemoryBlock header(frameHeaderSize);
    auto* bytes = static_cast<juce::uint8*>(header.getData());
    const std::uint32_t fields[] = { frameMagic, payloadSize };
    for (int field = 0; field < 2; ++field)
        for (int i = 0; i < 4; ++i)
            bytes[field * 4 + i] = static_cast<juce::uint8>(fields[field] >> (8 * i));
    return header;
}

std::shared_ptr<Connection> Connection::create(int port) { return std::make_shared<Connection>(port); }

Connection::Connection(int portToUse) : juce::Thread("Test fixture connection"), port(portToUse) {}

Connection::~Connection()
{
    // Asked first, so a thread that finishes connecting after the check below ends before its first read.
    signalThreadShouldExit();
    if (socket.isConnected())
        closeSocket(); // releases a read that blocks the thread
    stopThread(1000);
}

void Connection::run()
{
#if VA_AUTOMATION
    if (port < 1 || port > 65535 || !socket.connect("localhost", port, 3000))
        return;
    // Writes pass MSG_NOSIGNAL, so a closed peer fails a write instead of raising SIGPIPE.

    // The channel drives the application: only a controller of this process's own user may be on the other
    // end. Anything else is dropped before a byte is read.
    if (!peerIsOwnUser(socket.getRawSocketHandle()))
    {
        closeSocket();
        return;
    }

    while (!threadShouldExit())
    {
        juce::uint8 header[frameHeaderSize];
        if (socket.read(header, frameHeaderSize, true) != frameHeaderSize
            || juce::ByteOrder::littleEndianInt(header) != frameMagic)
            break;
        const auto length = juce::ByteOrder::littleEndianInt(header + 4);
        if (length > maximumFrameSize)
            break;
        juce::MemoryBlock payload(length);
        if (length > 0 && socket.read(payload.getData(), static_cast<int>(length), true) != static_cast<int>(length))
            break;
        notifyData(payload);
    }
    closeSocket();
#endif
}

void Connection::notifyData(const juce::MemoryBlock& payload)
{
    juce::MessageManager::callAsync([weak = weak_from_this(), payload] {
        if (const auto connection = weak.lock(); connection != nullptr && connection->onPayload)
            connection->onPayload(payload);
    });
}

void Connection::send(const juce::MemoryBlock& payload)
{
    const std::lock_guard lock(socketLock);
    const auto header = frameHeader(static_cast<std::uint32_t>(payload.getSize()));
    if (writeAll(header.getData(), header.getSize()))
        writeAll(payload.getData(), payload.getSize());
}

bool Connection::writeAll(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    for (std::size_t written = 0; written < size;)
    {
        const int fd = socket.getRawSocketHandle();
        if (fd < 0)
            return false;
        const auto count = ::send(fd, bytes + written, size - written, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
        {
            socket.close(); // the lock is held
            return false;
        }
        written += static_cast<std::size_t>(count);
    }
    return true;
}

bool Connection::isConnected() const { return socket.isConnected(); }

void Connection::closeSocket()
{
    const std::lock_guard lock(socketLock);
    socket.close();
}
} // namespace quillfen::e2e
