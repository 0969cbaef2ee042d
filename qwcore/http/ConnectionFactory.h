#pragma once

#include "qwcore/http/HttpInterface.h"

#include <functional>
#include <memory>

namespace qwcore::Http
{
// Makes connections, each carrying the factory's proxy settings.
class ConnectionFactory
{
public:
    using MakeFunction = std::function<std::unique_ptr<HttpInterface>()>;

    explicit ConnectionFactory(MakeFunction make) : make(std::move(make)) {}

    // A new connection owned by the caller; an empty make function throws std::bad_function_call.
    std::unique_ptr<HttpInterface> create() const
    {
        auto connection = make();
        connection->proxy = proxy;
        return connection;
    }

    ProxySettings proxy;
    MakeFunction make;
};
} // namespace qwcore::Http
