#pragma once

#include "testsupport/ChildProcess.h"
#include "testsupport/ArchiveTools.h"
#include "testsupport/TempFolder.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifndef VA_TESTSTORE_DIR
#error "VA_TESTSTORE_DIR names tools/teststore for the tests"
#endif

namespace testsupport
{
// A throw-away CA and a server certificate for localhost and 127.0.0.1, made with openssl for one test.
class TestCertificates
{
public:
    TestCertificates()
    {
        if (runTool({ VA_TESTSTORE_DIR "/make-test-ca", folder.path().string() }) != 0)
            throw std::runtime_error("make-test-ca failed");
    }
    std::filesystem::path caFile() const { return folder / "ca.pem"; }
    std::filesystem::path certificate() const { return folder / "server.pem"; }
    std::filesystem::path key() const { return folder / "server.key"; }

private:
    TempFolder folder;
};

// The scripted loopback server of tools/teststore, started for one test on an ephemeral port and killed
// with the object. `script` is the list of replies (see scripted_server.py); every request it receives is
// kept as raw text.
class LoopbackServer
{
public:
    explicit LoopbackServer(const nlohmann::json& replies, const TestCertificates* tls = nullptr)
        : LoopbackServer(replies, tls != nullptr ? tls->certificate() : std::filesystem::path(),
                         tls != nullptr ? tls->key() : std::filesystem::path())
    {}

    // A TLS server for a certificate and key of the test's own (plain TCP when the paths are empty).
    LoopbackServer(const nlohmann::json& replies, const std::filesystem::path& certificate,
                   const std::filesystem::path& key)
    {
        const bool tls = !certificate.empty();
        writeFile(folder / "script.json", nlohmann::json{ { "replies", replies } }.dump());
        std::vector<std::string> argv{ "python3",     VA_TESTSTORE_DIR "/scripted_server.py",
                                       "--script",    (folder / "script.json").string(),
                                       "--record",    (folder / "requests").string(),
                                       "--port-file", (folder / "port").string() };
        if (tls)
            argv.insert(argv.end(), { "--tls", certificate.string(), key.string() });
        process =
            std::make_unique<ChildProcess>("/usr/bin/python3", argv, std::vector<std::string>{}, folder / "server.log");

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!std::filesystem::exists(folder / "port"))
        {
            if (process->wait(std::chrono::milliseconds(0)) || std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("scripted server did not start: " + readFile(folder / "server.log"));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        boundPort = std::stoi(readFile(folder / "port"));
        scheme = tls ? "https" : "http";
    }

    int port() const { return boundPort; }
    // An address on this server, by IP address or (for certificate checks) by name.
    std::string url(const std::string& path, const std::string& host = "127.0.0.1") const
    {
        return scheme + "://" + host + ":" + std::to_string(boundPort) + path;
    }

    // The raw requests received so far, in arrival order.
    std::vector<std::string> requests() const
    {
        std::vector<std::filesystem::path> files;
        if (std::filesystem::exists(folder / "requests"))
            for (const auto& entry : std::filesystem::directory_iterator(folder / "requests"))
                if (entry.path().extension() == ".http")
                    files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        std::vector<std::string> all;
        for (const auto& f : files)
            all.push_back(readFile(f));
        return all;
    }

private:
    TempFolder folder;
    std::unique_ptr<ChildProcess> process;
    int boundPort = 0;
    std::string scheme;
};

// The head of a raw request (request line and header lines, without the blank line), split into lines.
inline std::vector<std::string> headLines(const std::string& raw)
{
    std::vector<std::string> lines;
    const auto end = raw.find("\r\n\r\n");
    for (std::size_t at = 0; end != std::string::npos && at <= end;)
    {
        const auto next = raw.find("\r\n", at);
        lines.push_back(raw.substr(at, next - at));
        at = next + 2;
    }
    return lines;
}

// A port on 127.0.0.1 that nobody listens on any more: a connection there is refused.
inline int refusedLoopbackPort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("no loopback port to probe");
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

inline std::string bodyOf(const std::string& raw)
{
    const auto end = raw.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : raw.substr(end + 4);
}
} // namespace testsupport
