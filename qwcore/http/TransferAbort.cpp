/*
 * Keeps one abort flag per thread: a scope puts its flag in place and restores the one before it
 * when it ends, so nested scopes must end in reverse order on the thread that opened them.
 */
#include "qwcore/http/TransferAbort.h"

#include <utility>

namespace qwcore::Http
{
namespace
{
thread_local std::shared_ptr<const TransferAbortScope::Flag> current;
} // namespace

TransferAbortScope::TransferAbortScope(std::shared_ptr<const Flag> flag) : previous(std::move(current))
{
    current = std::move(flag);
}

TransferAbortScope::~TransferAbortScope() { current = std::move(previous); }

bool TransferAbortScope::abortRequested() { return current != nullptr && current->load(); }

std::shared_ptr<const TransferAbortScope::Flag> TransferAbortScope::currentFlag() { return current; }

int abortOnRequest(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A non-zero return makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK.
    return TransferAbortScope::abortRequested() ? 1 : 0;
}
} // namespace qwcore::Http
