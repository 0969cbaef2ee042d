#pragma once

#include "qwcore/api/Client.h"
#include "qwcore/api/tests/support/TestStore.h"
#include "qwcore/tasks/FileStatusMap.h"
#include "qwcore/tasks/tests/support/ContentStore.h"
#include "qwcore/tasks/tests/support/SignedInClient.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempFolder.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace testsupport
{
// The local test store over TLS with one library of files cut into parts of 64 KiB, and a store client
// signed in to the account that owns it; content goes through libcurl. The files:
//   1 "three.bin": three parts (the last one short);
//   2 "one.bin":   one part of 5000 bytes;
//   3 "slow.bin":  six whole parts, for transfers that are to be interrupted.
// With `bytesPerSecond` the store sends every part at that rate.
class PartStore
{
public:
    static constexpr int mapId = 9;
    static constexpr std::uint64_t partSize = 65536;
    static constexpr const char* email = "parts@example.com";
    static constexpr const char* password = "parts-password";

    explicit PartStore(std::optional<std::uint64_t> bytesPerSecond = std::nullopt)
        : store([&](const std::filesystem::path& data) { fill(data, bytesPerSecond); }, true),
          environment("VA_CA_FILE", store.caFile().string())
    {
        unsetProxies(environment);
        signedIn = new SignedInClient(settings.path(), store.port(), email, password);
    }

    int port() const { return store.port(); }
    std::filesystem::path caFile() const { return store.caFile(); }
    qwcore::Api::Client& api() { return signedIn->client; }
    const qwcore::Http::ConnectionFactory& connections() const { return signedIn->connectionFactory; }

    // The store's payload: the files with their parts, and the content cookies by host name.
    qwcore::Api::LibraryPayloadResponse payload()
    {
        auto reply = api().requestLibraryPayload(mapId);
        if (!reply.isSuccess())
            throw std::runtime_error("payload request failed: " + reply.getErrorMessage());
        return reply;
    }

    // The file record of one file id, as the store gives it, built for the folder.
    qwcore::Tasks::File file(std::uint32_t fileId, const std::filesystem::path& folder)
    {
        return qwcore::Tasks::makeFile(record(fileId), VACore::Filesystem::Path(folder.string()));
    }
    qwcore::LibraryFile record(std::uint32_t fileId)
    {
        for (const auto& file : payload().getLibrary().getFiles(false))
            if (file.file_id == fileId)
                return file;
        throw std::runtime_error("no such file");
    }

    // The bytes of a file, and of one of its parts (by position).
    const std::string& content(std::uint32_t fileId) const { return contents.at(fileId - 1); }
    std::string partContent(std::uint32_t fileId, std::size_t position) const
    {
        return content(fileId).substr(position * partSize, partSize);
    }

    // Content deliveries so far, oldest first: by cookie ("content") and by signed address ("part").
    std::vector<nlohmann::json> deliveries() const
    {
        std::vector<nlohmann::json> all;
        for (auto& entry : store.requestsOfKind("content"))
            all.push_back(std::move(entry));
        for (auto& entry : store.requestsOfKind("part"))
            all.push_back(std::move(entry));
        std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.at("seq") < b.at("seq"); });
        return all;
    }
    // Store API requests of one method so far.
    std::vector<nlohmann::json> apiCalls(const std::string& method) const
    {
        std::vector<nlohmann::json> all;
        for (auto& entry : store.apiRequests())
            if (entry.value("method", "") == method)
                all.push_back(std::move(entry));
        return all;
    }
    std::size_t requestCount() const
    {
        return store.requestsOfKind("content").size() + store.requestsOfKind("part").size()
               + store.apiRequests().size();
    }

private:
    void fill(const std::filesystem::path& data, std::optional<std::uint64_t> bytesPerSecond)
    {
        std::mt19937 random(9);
        const std::vector<std::pair<std::string, std::uint64_t>> files{ { "three.bin", 3 * partSize - 1000 },
                                                                        { "one.bin", 5000 },
                                                                        { "slow.bin", 6 * partSize } };
        nlohmann::json list = nlohmann::json::array();
        for (std::size_t i = 0; i < files.size(); ++i)
        {
            std::string bytes(files[i].second, '\0');
            for (auto& c : bytes)
                c = static_cast<char>(random());
            contents.push_back(bytes);
            writeFile(data / "content" / files[i].first, bytes);
            list.push_back({ { "file_id", i + 1 },
                             { "source", "content/" + files[i].first },
                             { "archive", false },
                             { "part_size", partSize } });
        }
        nlohmann::json storeJson{ { "accounts",
                                    { { { "email", email },
                                        { "password", password },
                                        { "person_id", 9 },
                                        { "admin", false },
                                        { "owns", { mapId } } } } },
                                  { "libraries",
                                    { { { "download_library_map_id", mapId },
                                        { "library_id", 90 },
                                        { "product_id", 900 },
                                        { "title_without_version_number", "Parts" },
                                        { "installation_folder", "Parts" },
                                        { "files", list } } } } };
        if (bytesPerSecond)
            storeJson["content_bytes_per_second"] = *bytesPerSecond;
        writeFile(data / "store.json", storeJson.dump());
    }

    std::vector<std::string> contents;
    TestStore store;
    ScopedEnvironment environment;
    TempFolder settings;
    // The percentage reports reach the client from detached threads that may still run when a test ends, so
    // it is never destroyed; once the store has gone it only fails.
    SignedInClient* signedIn = nullptr;
};
} // namespace testsupport
