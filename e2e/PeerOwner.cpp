#include "e2e/PeerOwner.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace quillfen::e2e
{
namespace
{
// An address as 16 bytes (IPv4 as its IPv4-mapped IPv6 form) and a port.
struct Endpoint
{
    std::array<std::uint8_t, 16> address{};
    std::uint16_t port = 0;

    bool operator==(const Endpoint&) const = default;
};

std::array<std::uint8_t, 16> mappedIPv4(const void* fourBytes)
{
    std::array<std::uint8_t, 16> address{};
    address[10] = 0xff;
    address[11] = 0xff;
    std::memcpy(address.data() + 12, fourBytes, 4);
    return address;
}

std::optional<Endpoint> endpointOf(const sockaddr_storage& storage)
{
    Endpoint endpoint;
    if (storage.ss_family == AF_INET)
    {
        const auto& in = reinterpret_cast<const sockaddr_in&>(storage);
        endpoint.address = mappedIPv4(&in.sin_addr);
        endpoint.port = ntohs(in.sin_port);
        return endpoint;
    }
    if (storage.ss_family == AF_INET6)
    {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(storage);
        std::memcpy(endpoint.address.data(), &in6.sin6_addr, 16);
        endpoint.port = ntohs(in6.sin6_port);
        return endpoint;
    }
    return std::nullopt;
}

// One "ADDRESS:PORT" field of the tables: the address is printed as 32-bit words in the machine's byte order
// (8 hex digits for IPv4, 32 for IPv6), the port as 4 hex digits.
std::optional<Endpoint> parseTableEndpoint(const std::string& field)
{
    const auto colon = field.find(':');
    if (colon == std::string::npos || (colon != 8 && colon != 32) || field.size() != colon + 5)
        return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t word = 0; word < colon / 8; ++word)
    {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 8; ++i)
        {
            const char c = field[word * 8 + i];
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (digit < 0)
                return std::nullopt;
            value = (value << 4) | static_cast<std::uint32_t>(digit);
        }
        std::memcpy(bytes.data() + word * 4, &value, 4);
    }
    Endpoint endpoint;
    endpoint.address = colon == 8 ? mappedIPv4(bytes.data()) : bytes;
    endpoint.port = static_cast<std::uint16_t>(std::stoul(field.substr(colon + 1), nullptr, 16));
    return endpoint;
}

// The owner of the entry with these two ends in one table ("sl local remote st queues tr retrnsmt uid ...").
std::optional<uid_t> ownerInTable(const char* path, const Endpoint& local, const Endpoint& remote)
{
    std::ifstream table(path);
    std::string line;
    std::getline(table, line); // column titles
    while (std::getline(table, line))
    {
        std::istringstream fields(line);
        std::string slot, localField, remoteField, state, queues, timer, retransmits;
        long long uid = -1;
        if (!(fields >> slot >> localField >> remoteField >> state >> queues >> timer >> retransmits >> uid))
            continue;
        const auto entryLocal = parseTableEndpoint(localField);
        const auto entryRemote = parseTableEndpoint(remoteField);
        if (entryLocal && entryRemote && *entryLocal == local && *entryRemote == remote && uid >= 0)
            return static_cast<uid_t>(uid);
    }
    return std::nullopt;
}
} // namespace

std::optional<uid_t> tcpPeerOwner(int socketFd)
{
    sockaddr_storage ours{}, theirs{};
    socklen_t oursLength = sizeof ours, theirsLength = sizeof theirs;
    if (::getsockname(socketFd, reinterpret_cast<sockaddr*>(&ours), &oursLength) != 0
        || ::getpeername(socketFd, reinterpret_cast<sockaddr*>(&theirs), &theirsLength) != 0)
        return std::nullopt;
    const auto ourEnd = endpointOf(ours);
    const auto theirEnd = endpointOf(theirs);
    if (!ourEnd || !theirEnd)
        return std::nullopt;
    // The peer's entry: its local end is our remote end. An IPv4 connection may be held on the other side by
    // an IPv6 socket (IPv4-mapped), so both tables are searched.
    for (const char* path : { "/proc/net/tcp", "/proc/net/tcp6" })
        if (const auto owner = ownerInTable(path, *theirEnd, *ourEnd))
            return owner;
    return std::nullopt;
}

bool peerIsOwnUser(int socketFd)
{
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        if (const auto owner = tcpPeerOwner(socketFd))
            return *owner == ::geteuid();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}
} // namespace quillfen::e2e
