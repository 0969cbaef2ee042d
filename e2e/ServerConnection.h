#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

namespace quillfen::e2e
{
// The helper window's end of one automation connection: the same frames as the channel (the framework's
// interprocess framing with the channel's magic). Only a client of this process's own user is served: the
// peer is checked on the server's thread before a byte is read, and any other client is closed at once.
class ServerConnection : public juce::InterprocessConnection
{
public:
    ServerConnection();
    ~ServerConnection() override;

    // Runs on the server's thread while the accepted socket is handed over, before reading starts.
    void connectionMade() override;
    void connectionLost() override {}
    // Runs on the reading thread; the text goes on to the message thread.
    void messageReceived(const juce::MemoryBlock& message) override;

    // Whether the client passed the owner check.
    bool isAccepted() const { return accepted; }

    // The text of each received message, on the message thread, while this connection exists.
    std::function<void(const juce::String&)> onMessage;
    // Told on the server's thread once the client has been checked.
    std::function<void(bool accepted)> onChecked;

private:
    std::atomic<bool> accepted{ false };
    // Expires with the connection (on the message thread), so a message posted late is dropped.
    std::shared_ptr<ServerConnection*> alive;
};
} // namespace quillfen::e2e
