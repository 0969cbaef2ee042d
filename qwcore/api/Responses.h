#pragma once

#include "qwcore/api/AppUpdate.h"
#include "qwcore/api/Response.h"
#include "qwcore/library/OwnedLibrary.h"

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// The reply models of the store operations. Each is built from the operation's envelope; the JSON
// library's errors of a mistyped member reach the caller unless a model says otherwise.
namespace qwcore::Api
{
class HelloResponse : public Response
{
public:
    explicit HelloResponse(const Response& response);
    std::optional<AppUpdate> getRequiredUpdate() const { return requiredUpdate; }

private:
    std::optional<AppUpdate> requiredUpdate;
};

// Read whatever the success flag says.
class LoginResponse : public Response
{
public:
    explicit LoginResponse(const Response& response);
    const std::string& getLoginToken() const { return loginToken; }
    std::uint64_t getPersonId() const { return personId; }

private:
    std::string loginToken;
    std::uint64_t personId = 0;
};

// What a reply model throws when the store answered with "status" false. A request that failed on the way,
// or whose reply could not be read, throws plain std::logic_error with the same text: that is no answer.
class StoreRefusal : public std::logic_error
{
public:
    using std::logic_error::logic_error;
};

// A failed request throws std::logic_error "GetPrivResponse: <error message>" (a StoreRefusal when the store
// said no).
class GetPrivResponse : public Response
{
public:
    explicit GetPrivResponse(const Response& response);
    bool isAdmin() const { return admin; }

private:
    bool admin = false;
};

// A library that cannot be read is logged and left out.
class LibrariesResponse : public Response
{
public:
    explicit LibrariesResponse(const Response& response);
    const std::vector<OwnedLibrary>& getLibraries() const { return libraries; }

private:
    std::vector<OwnedLibrary> libraries;
};

class LibraryResponse : public Response
{
public:
    explicit LibraryResponse(const Response& response);
    const OwnedLibrary& getLibrary() const { return library; }

private:
    OwnedLibrary library;
};

// Host name -> cookie name -> cookie value.
using CookieMap = std::map<std::string, std::map<std::string, std::string>>;

// The payload of one download: the library with its files and parts, and the delivery network's cookies.
class LibraryPayloadResponse : public Response
{
public:
    explicit LibraryPayloadResponse(const Response& response);
    const OwnedLibrary& getLibrary() const { return library; }
    const CookieMap& getCloudFrontCookies() const { return cloudFrontCookies; }

private:
    OwnedLibrary library;
    CookieMap cloudFrontCookies;
};

class PartUrlResponse : public Response
{
public:
    explicit PartUrlResponse(const Response& response);
    const std::string& getUrl() const { return url; }

private:
    std::string url;
};

class AdminPartUrlResponse : public Response
{
public:
    explicit AdminPartUrlResponse(const Response& response);
    const std::string& getChecksum() const { return checksum; }
    std::uint64_t getSize() const { return size; }
    const std::string& getUrl() const { return url; }

private:
    std::string checksum;
    std::uint64_t size = 0;
    std::string url;
};

struct OrvaneSetting
{
    std::string key;
    std::string path;
};

class OrvaneSettingsResponse : public Response
{
public:
    explicit OrvaneSettingsResponse(const Response& response);
    const std::vector<OrvaneSetting>& getSettings() const { return settings; }

private:
    std::vector<OrvaneSetting> settings;
};

// Never throws: an unreadable id is logged and stays 0.
class RequestLibraryResponse : public Response
{
public:
    explicit RequestLibraryResponse(const Response& response);
    std::uint64_t getDownloadMapId() const { return downloadMapId; }

private:
    std::uint64_t downloadMapId = 0;
};

// A refused request throws std::logic_error "AdminGetLibraryResponse: <error message>".
class AdminGetLibraryResponse : public Response
{
public:
    explicit AdminGetLibraryResponse(const Response& response);
    std::int32_t getNextInternalVersionNumber() const { return nextInternalVersionNumber; }
    std::int32_t getSampler() const { return sampler; }
    const std::string& getTitle() const { return title; }

private:
    std::int32_t nextInternalVersionNumber = 0;
    std::int32_t sampler = 0;
    std::string title;
};

// One changed file of a staged library version.
struct DiffEntry
{
    std::string path;
    std::uint64_t size = 0;
    std::string checksum;
};

class AdminStageManifestResponse : public Response
{
public:
    explicit AdminStageManifestResponse(const Response& response);
    bool hasDiff() const { return diff; }
    const std::vector<DiffEntry>& getAdded() const { return added; }
    const std::vector<DiffEntry>& getEdited() const { return edited; }
    const std::vector<DiffEntry>& getDeleted() const { return deleted; }
    const std::string& getS3Location() const { return s3Location; }
    std::int32_t getStageId() const { return stageId; }
    std::int32_t getLibraryVersionId() const { return libraryVersionId; }

private:
    bool diff = false;
    std::vector<DiffEntry> added;
    std::vector<DiffEntry> edited;
    std::vector<DiffEntry> deleted;
    std::string s3Location;
    std::int32_t stageId = 0;
    std::int32_t libraryVersionId = 0;
};
} // namespace qwcore::Api
