#pragma once

#include "qwcore/api/ClientInterface.h"
#include "qwcore/api/Credentials.h"
#include "qwcore/api/RequestData.h"
#include "qwcore/core/AppData.h"
#include "qwcore/http/ConnectionFactory.h"
#include "qwcore/http/Endpoint.h"

#include <mutex>
#include <string>

namespace qwcore::Api
{
// The store API client: every operation builds a request with the common fields, sends it on a new
// connection and reads the reply model. Safe to use from many threads at once.
class Client : public ClientInterface
{
public:
    Client(AppData& appData, Http::ConnectionFactory& connectionFactory, Http::Endpoint endpoint);

    // A time-out of 0 keeps the default of 30000 ms.
    Response send(const RequestData& request, std::uint64_t timeoutMilliseconds);
    void setEndpoint(const Http::Endpoint& endpoint);
    Http::Endpoint getEndpoint() const;

    AdminGetLibraryResponse adminGetLibrary(std::uint64_t libraryId) override;
    AdminPartUrlResponse adminGetLibraryFilePartUrl(std::uint64_t partId) override;
    AdminStageManifestResponse adminStageManifest(const std::vector<ManifestFile>& files, std::uint64_t libraryId,
                                                  const juce::String& versionNumber, bool ignoreDeleted) override;
    LibraryPayloadResponse requestLibraryPayload(std::uint64_t downloadMapId) override;
    void finishLibraryInstall(std::uint64_t downloadMapId, const juce::String& installLocation) override;
    LibraryResponse getLibrary(std::uint64_t downloadMapId) override;
    PartUrlResponse getLibraryFilePartUrl(std::uint64_t downloadMapId, std::uint64_t partId,
                                          std::int32_t contentSource) override;
    OrvaneSettingsResponse getOrvaneSettings(std::uint64_t downloadMapId) override;
    HelloResponse hello() override;
    GetPrivResponse getPrivileges() override;
    LoginResponse login(const juce::String& email, const juce::String& password) override;
    LoginResponse loginFromToken(const juce::String& loginToken) override;
    void pauseLibraryDownload(std::uint64_t downloadMapId) override;
    LibrariesResponse getLibraries() override;
    LibrariesResponse resetLibrary(std::uint64_t downloadMapId, bool entireLibrary) override;
    void resumeLibraryDownload(std::uint64_t downloadMapId) override;
    void startLibraryDownload(std::uint64_t downloadMapId, DownloadType type) override;
    void startLibraryInstall(std::uint64_t downloadMapId) override;
    void updateLibraryDownloadPercentage(std::uint64_t downloadMapId, std::uint64_t percentage) override;
    RequestLibraryResponse requestKilnLibrary(std::uint64_t productId) override;

    // A request of the method with the common fields, the credentials in force at this moment included.
    RequestData makeRequest(const std::string& method) const;

private:
    // A request of the method carrying the download map id.
    RequestData makeLibraryRequest(const std::string& method, std::uint64_t downloadMapId) const;

    AppData& appData;
    Http::ConnectionFactory& connectionFactory;
    Http::Endpoint endpoint;
    Credentials credentials;
    mutable std::mutex mutex; // guards endpoint and credentials
};
} // namespace qwcore::Api
