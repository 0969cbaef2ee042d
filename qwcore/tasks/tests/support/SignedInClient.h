#pragma once

#include "qwcore/api/Client.h"
#include "qwcore/core/tests/support/FixedSecurity.h"
#include "qwcore/http/Http.h"

#include <filesystem>
#include <stdexcept>
#include <string>

namespace testsupport
{
// A store client for the local test store over TLS on this port, signed in to an account; store requests
// and content go through libcurl.
struct SignedInClient
{
    SignedInClient(const std::filesystem::path& settingsFolder, int port, const std::string& email,
                   const std::string& password)
        : security(juce::File(settingsFolder.string())),
          appData("1.0.0", security),
          connectionFactory(qwcore::makeHttp),
          client(appData, connectionFactory, endpoint(port))
    {
        connectionFactory.proxy.downloader = 1;
        if (!client.login(email, password).isSuccess())
            throw std::runtime_error("the test account cannot sign in");
    }

    static qwcore::Http::Endpoint endpoint(int port)
    {
        qwcore::Http::Endpoint result("localhost", std::to_string(port), true);
        result.proxy.downloader = 1;
        return result;
    }

    FixedSecurity security;
    qwcore::AppData appData;
    qwcore::Http::ConnectionFactory connectionFactory;
    qwcore::Api::Client client;
};
} // namespace testsupport
