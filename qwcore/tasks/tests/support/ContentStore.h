#pragma once

#include "qwcore/api/tests/support/TestStore.h"
#include "qwcore/core/Utilities.h"
#include "qwcore/http/Http.h"
#include "qwcore/http/SynchronousHttp.h"
#include "qwcore/tasks/Download.h"
#include "testsupport/ScopedEnvironment.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <random>
#include <string>

namespace testsupport
{
// The transports would take a proxy from the environment; the test servers are on loopback.
inline void unsetProxies(ScopedEnvironment& environment)
{
    for (const char* name : { "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY" })
        environment.unset(name);
}

// The local test store over plain HTTP with one library of two files delivered as they are: "ten" (the
// ten bytes "0123456789", one part) and "big" (24 MiB of random bytes, one part), and an account that
// owns it. Content needs the library's signed cookies.
class ContentStore
{
public:
    static constexpr std::uint64_t bigSize = 24 * 1024 * 1024 + 12345;
    static constexpr int mapId = 7;

    ContentStore() : store([this](const std::filesystem::path& data) { fill(data); }, false) { unsetProxies(proxies); }

    // The address of a file's part on this store, by the host name given.
    std::string url(const std::string& file, const std::string& host = "127.0.0.1") const
    {
        return "http://" + host + ":" + std::to_string(store.port()) + "/content/7/" + (file == "ten" ? "1" : "2")
               + "/0.part";
    }
    const std::string& bigContent() const { return big; }

    // The content cookies of the library, keyed by host name, as the store's payload reply gives them.
    qwcore::Tasks::Download::CookieMap cookies() const
    {
        using namespace qwcore::Http;
        const auto body = "request=getLibraryPayload&data="
                          + qwcore::urlEncode(nlohmann::json{
                              { "email_address", "buyer@example.com" },
                              { "password", "buyer-password" },
                              { "download_library_map_id",
                                mapId } }.dump());
        qwcore::Http::Http client;
        SynchronousHttp http(client);
        std::string reply;
        const auto outcome = http.start(
            Request::makePost(Endpoint("127.0.0.1", std::to_string(store.port()), false), "/api/", body),
            [&](StatusCode, unsigned long, asio::streambuf* buffer) {
                const auto data = buffer->data();
                reply.append(static_cast<const char*>(data.data()), data.size());
                buffer->consume(buffer->size());
            },
            [] {});
        if (!outcome.isCompleted())
            throw std::runtime_error("payload request failed");
        const auto payload = nlohmann::json::parse(reply);
        qwcore::Tasks::Download::CookieMap map;
        for (const auto& entry : payload.at("cloudfront_cookies"))
            map[entry.at("hostname")] = entry.at("cookies").get<std::map<std::string, std::string>>();
        return map;
    }

    // The ranges asked for by content requests, oldest first ("" for none); `allowed` tells the cookies passed.
    std::vector<std::pair<std::string, bool>> contentRequests() const
    {
        std::vector<std::pair<std::string, bool>> all;
        for (const auto& entry : store.requestsOfKind("content"))
            all.emplace_back(entry.at("range").is_null() ? "" : entry.at("range").get<std::string>(),
                             entry.at("allowed").get<bool>());
        return all;
    }
    std::vector<nlohmann::json> contentRecords() const { return store.requestsOfKind("content"); }

private:
    void fill(const std::filesystem::path& data)
    {
        std::mt19937 random(7);
        big.resize(bigSize);
        for (auto& c : big)
            c = static_cast<char>(random());
        writeFile(data / "content" / "ten.bin", "0123456789");
        writeFile(data / "content" / "big.bin", big);
        const nlohmann::json storeJson{
            { "accounts",
              { { { "email", "buyer@example.com" },
                  { "password", "buyer-password" },
                  { "person_id", 1 },
                  { "admin", false },
                  { "owns", { mapId } } } } },
            { "libraries",
              { { { "download_library_map_id", mapId },
                  { "library_id", 70 },
                  { "product_id", 700 },
                  { "title_without_version_number", "Test" },
                  { "installation_folder", "Test" },
                  { "files",
                    { { { "file_id", 1 }, { "source", "content/ten.bin" }, { "archive", false }, { "part_size", 10 } },
                      { { "file_id", 2 },
                        { "source", "content/big.bin" },
                        { "archive", false },
                        { "part_size", bigSize } } } } } } }
        };
        writeFile(data / "store.json", storeJson.dump());
    }

    std::string big;
    TestStore store;
    ScopedEnvironment proxies;
};
} // namespace testsupport
