#pragma once

#include "testsupport/ChildProcess.h"
#include "qwcore/http/tests/support/LoopbackServer.h"
#include "testsupport/TempFolder.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport
{
// tools/teststore/teststore.py, started for one test on an ephemeral port: by default with its demo data set
// over TLS.
class TestStore
{
public:
    TestStore() : TestStore([](const std::filesystem::path&) {}, true, true) {}

    // The store over a data folder that `prepare` fills before the start (store.json and the content it
    // names); over plain HTTP unless `tls`.
    TestStore(const std::function<void(const std::filesystem::path&)>& prepare, bool tls, bool demo = false)
    {
        const auto data = folder / "data";
        std::filesystem::create_directories(data);
        prepare(data);
        std::vector<std::string> argv{ "python3",     VA_TESTSTORE_DIR "/teststore.py", "--data", data.string(),
                                       "--port-file", (folder / "port").string() };
        if (demo)
            argv.push_back("--demo");
        if (tls)
            argv.insert(argv.end(), { "--tls", certificates.certificate().string(), certificates.key().string() });
        process =
            std::make_unique<ChildProcess>("/usr/bin/python3", argv, std::vector<std::string>{}, folder / "store.log");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!std::filesystem::exists(folder / "port"))
        {
            if (process->wait(std::chrono::milliseconds(0)) || std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("test store did not start: " + readFile(folder / "store.log"));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        boundPort = std::stoi(readFile(folder / "port"));
    }

    int port() const { return boundPort; }
    std::filesystem::path caFile() const { return certificates.caFile(); }
    std::filesystem::path dataFolder() const { return folder / "data"; }

    // The store API requests received so far, oldest first.
    std::vector<nlohmann::json> apiRequests() const { return requestsOfKind("api"); }

    // The requests of one kind ("api", "content", "update", ...) received so far, oldest first.
    std::vector<nlohmann::json> requestsOfKind(const std::string& kind) const
    {
        std::vector<nlohmann::json> all;
        std::ifstream in(folder / "data" / "requests.jsonl");
        for (std::string line; std::getline(in, line);)
        {
            auto entry = nlohmann::json::parse(line);
            if (entry.value("kind", "") == kind)
                all.push_back(std::move(entry));
        }
        return all;
    }

private:
    TempFolder folder;
    TestCertificates certificates;
    std::unique_ptr<ChildProcess> process;
    int boundPort = 0;
};
} // namespace testsupport
