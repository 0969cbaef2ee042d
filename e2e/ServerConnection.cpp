#include "e2e/ServerConnection.h"

#include "e2e/Connection.h"
#include "e2e/PeerOwner.h"

namespace quillfen::e2e
{
// Callbacks on the connection's own threads: the owner check has to happen before the reading thread starts,
// which the message-thread form would only report afterwards.
ServerConnection::ServerConnection()
    : juce::InterprocessConnection(false, frameMagic),
      alive(std::make_shared<ServerConnection*>(this))
{}

ServerConnection::~ServerConnection() { disconnect(); }

void ServerConnection::connectionMade()
{
    auto* socket = getSocket();
    accepted = socket != nullptr && peerIsOwnUser(socket->getRawSocketHandle());
    if (!accepted && socket != nullptr)
        socket->close(); // the reading thread then finds nothing to read and ends
    if (onChecked)
        onChecked(accepted);
}

void ServerConnection::messageReceived(const juce::MemoryBlock& message)
{
    if (!accepted)
        return;
    const auto text =
        juce::String::fromUTF8(static_cast<const char*>(message.getData()), static_cast<int>(message.getSize()));
    juce::MessageManager::callAsync([weak = std::weak_ptr<ServerConnection*>(alive), text] {
        if (const auto connection = weak.lock(); connection != nullptr && (*connection)->onMessage)
            (*connection)->onMessage(text);
    });
}
} // namespace quillfen::e2e
