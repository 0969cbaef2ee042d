/*
 * Separates the code that uses the store from the way it is reached, so that PreparePayload, for
 * example, can run against the network client or a mock. The calls name their subject by library,
 * download map, part or product id. These ids share one integer type, so the compiler does not
 * notice when one is passed for another.
 */
#pragma once

#include "qwcore/api/DownloadType.h"
#include "qwcore/api/ManifestFile.h"
#include "qwcore/api/Responses.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace qwcore::Api
{
// The store as the rest of the program sees it: one operation per store method. Failures come back in
// the reply models; the reporting operations report nothing.
class ClientInterface
{
public:
    // Virtual, so that an implementation can be destroyed through this interface.
    virtual ~ClientInterface() = default;

    virtual AdminGetLibraryResponse adminGetLibrary(std::uint64_t libraryId) = 0;
    virtual AdminPartUrlResponse adminGetLibraryFilePartUrl(std::uint64_t partId) = 0;
    virtual AdminStageManifestResponse adminStageManifest(const std::vector<ManifestFile>& files,
                                                          std::uint64_t libraryId, const juce::String& versionNumber,
                                                          bool ignoreDeleted) = 0;
    virtual LibraryPayloadResponse requestLibraryPayload(std::uint64_t downloadMapId) = 0;
    virtual void finishLibraryInstall(std::uint64_t downloadMapId, const juce::String& installLocation) = 0;
    virtual LibraryResponse getLibrary(std::uint64_t downloadMapId) = 0;
    // The first two parameters have the same type; swapping them still compiles.
    virtual PartUrlResponse getLibraryFilePartUrl(std::uint64_t downloadMapId, std::uint64_t partId,
                                                  std::int32_t contentSource) = 0;
    virtual OrvaneSettingsResponse getOrvaneSettings(std::uint64_t downloadMapId) = 0;
    virtual HelloResponse hello() = 0;
    virtual GetPrivResponse getPrivileges() = 0;
    // Client keeps these credentials and sends them with its later requests, so a login comes
    // before operations that need an account.
    virtual LoginResponse login(const juce::String& email, const juce::String& password) = 0;
    virtual LoginResponse loginFromToken(const juce::String& loginToken) = 0;
    virtual void pauseLibraryDownload(std::uint64_t downloadMapId) = 0;
    virtual LibrariesResponse getLibraries() = 0;
    // Returns the same reply model as getLibraries().
    virtual LibrariesResponse resetLibrary(std::uint64_t downloadMapId, bool entireLibrary) = 0;
    virtual void resumeLibraryDownload(std::uint64_t downloadMapId) = 0;
    virtual void startLibraryDownload(std::uint64_t downloadMapId, DownloadType type) = 0;
    virtual void startLibraryInstall(std::uint64_t downloadMapId) = 0;
    virtual void updateLibraryDownloadPercentage(std::uint64_t downloadMapId, std::uint64_t percentage) = 0;
    virtual RequestLibraryResponse requestKilnLibrary(std::uint64_t productId) = 0;
};
} // namespace qwcore::Api
