/*
 * Forwards the HTTP interface to a RequestEngine that the client owns for its whole life.
 */
#include "qwcore/http/Http.h"

#include "qwcore/http/RequestEngine.h"

namespace qwcore::Http
{
Http::Http() : engine(std::make_unique<RequestEngine>()) {}

// Defined here because the unique_ptr needs the complete RequestEngine type to delete it.
Http::~Http() = default;

std::uint64_t Http::bytesTransferred() { return engine->bytesTransferred(); }

Outcome Http::request(const Request& request, DataCallback onData, StartedCallback onStarted)
{
    return engine->run(request, std::move(onData), std::move(onStarted));
}

void Http::cancel() { engine->cancel(); }

bool Http::connectionMade() { return engine->connectionMade(); }
} // namespace qwcore::Http

namespace qwcore
{
std::unique_ptr<Http::HttpInterface> makeHttp() { return std::make_unique<Http::Http>(); }
} // namespace qwcore
