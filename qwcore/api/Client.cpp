/*
 * Turns each store operation into a request, sends it and wraps the response in the matching reply
 * model. makeRequest() supplies the common fields, the operation adds its own, and send() runs the
 * request on a new connection. The login operations store the credentials first, because
 * makeRequest() reads them from the client, and they stay in force for later requests. The
 * client's mutex and the lock on the settings are held only while values are copied, not during
 * network traffic.
 */
#include "qwcore/api/Client.h"

#include "qwcore/api/RequestRunner.h"
#include "qwcore/api/StoreEndpoint.h"

#include <spdlog/spdlog.h>

namespace qwcore::Api
{
namespace
{
// Zero makes send() leave the runner's own time-out untouched.
constexpr std::uint64_t defaultTimeout = 0;
} // namespace

Client::Client(AppData& data, Http::ConnectionFactory& factory, Http::Endpoint storeEndpoint)
    : appData(data),
      connectionFactory(factory),
      endpoint(std::move(storeEndpoint))
{}

// Takes effect with the next send(); a request already under way keeps the copy it was given.
void Client::setEndpoint(const Http::Endpoint& newEndpoint)
{
    std::lock_guard guard(mutex);
    endpoint = newEndpoint;
}

Http::Endpoint Client::getEndpoint() const
{
    std::lock_guard guard(mutex);
    return endpoint;
}

RequestData Client::makeRequest(const std::string& method) const
{
    // The credentials are copied and the mutex released before the settings are locked, so the two
    // locks are never held together and cannot deadlock through their order.
    const auto current = [this] {
        std::lock_guard guard(mutex);
        return credentials;
    }();
    RequestData request{ nlohmann::json(), method };
    // The data starts as null and becomes an object with the first emplace. emplace does not
    // overwrite an existing key, so an operation that adds a field under a common name would
    // silently keep the common value.
    auto& data = request.data;
    auto settings = appData.lock();
    const auto apiVersion = static_cast<std::uint32_t>(appData.apiVersion);
    data.emplace("instance_guid", appData.instanceGuid);
    data.emplace("os", appData.operatingSystem);
    // The same number is sent under two keys.
    data.emplace("version", apiVersion);
    data.emplace("app_api_version", apiVersion);
    data.emplace("app_core_version", appData.coreVersion);
    data.emplace("app_ui_version", appData.uiVersion);
    // The three credential fields go out with every request, whichever login set them.
    data.emplace("email_address", current.emailAddress.toStdString());
    data.emplace("password", current.password.toStdString());
    data.emplace("login_token", current.loginToken.toStdString());
    return request;
}

RequestData Client::makeLibraryRequest(const std::string& method, std::uint64_t downloadMapId) const
{
    auto request = makeRequest(method);
    request.data.emplace("download_library_map_id", downloadMapId);
    return request;
}

Response Client::send(const RequestData& request, std::uint64_t timeoutMilliseconds)
{
    // Declared before the runner, which holds only a raw pointer to it, and therefore destroyed
    // after it. A connection per call lets concurrent sends work without sharing one.
    const auto connection = connectionFactory.create();
    RequestRunner runner(connection.get(), getEndpoint());
    if (timeoutMilliseconds != 0)
        runner.setTimeout(timeoutMilliseconds);
    // A time-out is logged, but the response is still returned, so the caller learns of it from
    // the outcome.
    auto response = runner.run(request);
    if (response.getOutcome().isTimedOut())
        spdlog::error("Request Timed out: {}", request.method);
    return response;
}

AdminGetLibraryResponse Client::adminGetLibrary(std::uint64_t libraryId)
{
    auto request = makeRequest("adminGetLibrary");
    request.data.emplace("library_id", libraryId);
    return AdminGetLibraryResponse(send(request, defaultTimeout));
}

AdminPartUrlResponse Client::adminGetLibraryFilePartUrl(std::uint64_t partId)
{
    auto request = makeRequest("adminGetLibraryFilePartUrl");
    request.data.emplace("part_id", partId);
    return AdminPartUrlResponse(send(request, defaultTimeout));
}

AdminStageManifestResponse Client::adminStageManifest(const std::vector<ManifestFile>& files, std::uint64_t libraryId,
                                                      const juce::String& versionNumber, bool ignoreDeleted)
{
    auto request = makeRequest("adminStageManifest");
    nlohmann::json list; // stays null for an empty manifest
    for (const auto& file : files)
        list.push_back({ { "path", file.path.toStdString() },
                         { "checksum", file.checksum },
                         { "size_compressed", file.sizeCompressed },
                         { "size_uncompressed", file.sizeUncompressed },
                         { "is_compressed", file.isCompressed } });
    request.data.emplace("files", std::move(list));
    request.data.emplace("library_id", libraryId);
    request.data.emplace("version_number", versionNumber.toStdString());
    request.data.emplace("ignore_deleted", ignoreDeleted);
    // One hour, in milliseconds; the other operations wait five minutes at most or use the
    // default.
    return AdminStageManifestResponse(send(request, 3600000));
}

LibraryPayloadResponse Client::requestLibraryPayload(std::uint64_t downloadMapId)
{
    return LibraryPayloadResponse(send(makeLibraryRequest(libraryPayloadMethod, downloadMapId), 60000));
}

void Client::finishLibraryInstall(std::uint64_t downloadMapId, const juce::String& installLocation)
{
    auto request = makeLibraryRequest("finishLibraryInstall", downloadMapId);
    request.data.emplace("install_location", installLocation.toStdString());
    // The response is dropped, so a failed report is not passed on to the caller. The other void
    // operations do the same.
    send(request, defaultTimeout);
}

LibraryResponse Client::getLibrary(std::uint64_t downloadMapId)
{
    return LibraryResponse(send(makeLibraryRequest("getLibrary", downloadMapId), defaultTimeout));
}

PartUrlResponse Client::getLibraryFilePartUrl(std::uint64_t downloadMapId, std::uint64_t partId,
                                              std::int32_t contentSource)
{
    auto request = makeLibraryRequest("getLibraryFilePartUrl", downloadMapId);
    request.data.emplace("part_id", partId);
    request.data.emplace("content_source", contentSource);
    return PartUrlResponse(send(request, defaultTimeout));
}

OrvaneSettingsResponse Client::getOrvaneSettings(std::uint64_t downloadMapId)
{
    return OrvaneSettingsResponse(send(makeLibraryRequest("getOrvaneSettings", downloadMapId), 3000));
}

HelloResponse Client::hello()
{
    auto request = makeRequest("hello");
    // Locked only for this read, so that the settings are free while the request is sent. An unset
    // value counts as false.
    const bool skipUpdates = [this] {
        auto settings = appData.lock();
        return appData.skipUpdates.value_or(false);
    }();
    request.data.emplace("skip_updates", skipUpdates);
    return HelloResponse(send(request, defaultTimeout));
}

GetPrivResponse Client::getPrivileges() { return GetPrivResponse(send(makeRequest("getPrivileges"), defaultTimeout)); }

LoginResponse Client::login(const juce::String& email, const juce::String& password)
{
    {
        std::lock_guard guard(mutex);
        credentials = Credentials::fromEmailAndPassword(email, password);
    }
    return LoginResponse(send(makeRequest("login"), defaultTimeout));
}

LoginResponse Client::loginFromToken(const juce::String& loginToken)
{
    {
        std::lock_guard guard(mutex);
        credentials = Credentials::fromToken(loginToken);
    }
    // Uses the same store method as login(); only the stored credentials differ.
    return LoginResponse(send(makeRequest("login"), defaultTimeout));
}

void Client::pauseLibraryDownload(std::uint64_t downloadMapId)
{
    send(makeLibraryRequest("pauseLibraryDownload", downloadMapId), 10000);
}

LibrariesResponse Client::getLibraries()
{
    auto request = makeRequest("getLibraries");
    // These switches are sent as the numbers 0 and 1, unlike skip_updates and ignore_deleted,
    // which are JSON booleans.
    request.data.emplace("include_files", 0);
    request.data.emplace("include_all_kiln", 1);
    return LibrariesResponse(send(request, 60000));
}

LibrariesResponse Client::resetLibrary(std::uint64_t downloadMapId, bool entireLibrary)
{
    auto request = makeLibraryRequest("resetLibrary", downloadMapId);
    request.data.emplace("include_files", 0);
    request.data.emplace("reset_entire_library", entireLibrary ? 1 : 0);
    // Five minutes.
    return LibrariesResponse(send(request, 300000));
}

void Client::resumeLibraryDownload(std::uint64_t downloadMapId)
{
    send(makeLibraryRequest("resumeLibraryDownload", downloadMapId), defaultTimeout);
}

void Client::startLibraryDownload(std::uint64_t downloadMapId, DownloadType type)
{
    auto request = makeLibraryRequest("startLibraryDownload", downloadMapId);
    // Any type other than full is sent as 0.
    request.data.emplace("is_full_download", type == DownloadType::full ? 1 : 0);
    send(request, defaultTimeout);
}

void Client::startLibraryInstall(std::uint64_t downloadMapId)
{
    send(makeLibraryRequest("startLibraryInstall", downloadMapId), defaultTimeout);
}

void Client::updateLibraryDownloadPercentage(std::uint64_t downloadMapId, std::uint64_t percentage)
{
    auto request = makeLibraryRequest("updateLibraryDownloadPercentage", downloadMapId);
    // Sent as given; keeping it in range is left to the caller.
    request.data.emplace("percentage", percentage);
    send(request, defaultTimeout);
}

RequestLibraryResponse Client::requestKilnLibrary(std::uint64_t productId)
{
    // Takes a product id and no download map id, hence the plain makeRequest().
    auto request = makeRequest("requestKilnLibrary");
    request.data.emplace("product_id", productId);
    return RequestLibraryResponse(send(request, 60000));
}
} // namespace qwcore::Api
