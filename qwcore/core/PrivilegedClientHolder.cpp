/*
 * Asks the held client about the current extraction, reading the token afresh for each question,
 * so that a call made after the token changes asks about the new extraction; the -1 passed each
 * time means no time limit.
 */
#include "qwcore/core/PrivilegedClientHolder.h"

#include "qwcore/core/XPCClient.h"

namespace qwcore
{
using VACore::PrivilegedHelper::Client;

PrivilegedClientHolder::PrivilegedClientHolder() : client(VACore::PrivilegedHelper::createPrivilegedClient()) {}

PrivilegedClientHolder::PrivilegedClientHolder(std::unique_ptr<Client> client) : client(std::move(client)) {}

std::int64_t PrivilegedClientHolder::getBytesUnzipped() { return Client::getBytesUnzipped(*client, token.load(), -1); }

std::string PrivilegedClientHolder::getZipErrorMessage()
{
    return Client::getZipErrorMessage(*client, token.load(), -1);
}

std::string PrivilegedClientHolder::getZipFileName() { return Client::getZipFileName(*client, token.load(), -1); }
} // namespace qwcore
