#pragma once

#include "qwcore/api/Client.h"
#include "qwcore/api/tests/support/StandInConnection.h"
#include "qwcore/api/tests/support/TestStore.h"
#include "qwcore/core/tests/support/FixedSecurity.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempFolder.h"

#include <memory>
#include <string>

namespace testsupport
{
// A store client on the local test store's demo data, over TLS with the store's throw-away CA, through libcurl.
// A failing stand-in takes the own HTTP client's place, so a libcurl failure shows as a failed request. Test
// fixtures derive from it.
class StoreClient
{
protected:
    StoreClient()
        : environment("VA_CA_FILE", store.caFile().string()),
          security(juce::File(settings.path().string())),
          appData("1.0.0", security),
          factory([this] { return std::make_unique<StandInConnection>(refusing); }),
          client(appData, factory, endpoint())
    {}

    qwcore::Http::Endpoint endpoint() const
    {
        qwcore::Http::Endpoint result("localhost", std::to_string(store.port()), true);
        result.proxy.downloader = 1;
        return result;
    }

    TestStore store;
    ScopedEnvironment environment;
    TempFolder settings;
    FixedSecurity security;
    qwcore::AppData appData;
    std::shared_ptr<StandInConnection::Shared> refusing = std::make_shared<StandInConnection::Shared>();
    qwcore::Http::ConnectionFactory factory;
    qwcore::Api::Client client;
};
} // namespace testsupport
