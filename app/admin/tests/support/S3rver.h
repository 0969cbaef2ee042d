#pragma once

#include "testsupport/ArchiveTools.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TempFolder.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#ifndef VA_ADMIN_TEST_SUPPORT_DIR
#error "VA_ADMIN_TEST_SUPPORT_DIR names app/admin/tests/support"
#endif

namespace testsupport
{
inline constexpr const char* s3Region = "us-east-1";
inline constexpr const char* s3Bucket = "va-test-bucket";
inline std::string s3Host(const std::string& bucket = s3Bucket)
{
    return bucket + ".s3." + s3Region + ".amazonaws.com";
}

// A throw-away CA and a certificate for one host name (made with openssl for one test suite).
class HostCertificate
{
public:
    explicit HostCertificate(const std::string& host = s3Host())
    {
        if (runTool({ VA_ADMIN_TEST_SUPPORT_DIR "/make-host-certificate", folder.path().string(), host }) != 0)
            throw std::runtime_error("make-host-certificate failed");
    }
    std::filesystem::path caFile() const { return folder / "ca.pem"; }
    std::filesystem::path certificate() const { return folder / "server.pem"; }
    std::filesystem::path key() const { return folder / "server.key"; }

private:
    TempFolder folder;
};

// The s3rver program (installed by scripts/setup with npm), or nothing when it is not on the PATH.
inline std::optional<std::filesystem::path> s3rverProgram()
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && ::access((std::filesystem::path(folder) / "s3rver").c_str(), X_OK) == 0)
            return std::filesystem::path(folder) / "s3rver";
    return std::nullopt;
}

inline constexpr const char* s3rverMissing = "s3rver is not installed (scripts/setup installs it with npm)";

// s3rver over TLS on an ephemeral loopback port with one bucket, its data in a folder of its own; stopped
// with the object. Its access key and secret are both "S3RVER".
class S3rver
{
public:
    explicit S3rver(const HostCertificate& tls)
    {
        const auto program = s3rverProgram();
        if (!program)
            throw std::runtime_error(s3rverMissing);
        std::filesystem::create_directories(folder / "data");
        process = std::make_unique<ChildProcess>(
            program->string(),
            std::vector<std::string>{ "s3rver", "--directory", (folder / "data").string(), "--address", "127.0.0.1",
                                      "--port", "0", "--silent", "--key", tls.key().string(), "--cert",
                                      tls.certificate().string(), "--configure-bucket", s3Bucket },
            std::vector<std::string>{}, folder / "s3rver.log");
        const std::regex listening("S3rver listening on [0-9.]+:([0-9]+)");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (std::smatch found;;)
        {
            const auto log = readFile(folder / "s3rver.log");
            if (std::regex_search(log, found, listening))
            {
                boundPort = std::stoi(found[1]);
                break;
            }
            if (process->wait(std::chrono::milliseconds(0)) || std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("s3rver did not start: " + log);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    int port() const { return boundPort; }
    // The value of VA_S3_CONNECT_TO that sends the bucket's connections here.
    std::string connectTo() const { return "127.0.0.1:" + std::to_string(boundPort); }
    // Where s3rver keeps an object's bytes; its ETag (the MD5 of a single PUT) is in the same name + ".md5".
    std::filesystem::path objectFile(const std::string& key) const
    {
        const auto slash = key.rfind('/');
        const auto folderPart = slash == std::string::npos ? std::string() : key.substr(0, slash + 1);
        const auto name = slash == std::string::npos ? key : key.substr(slash + 1);
        return folder / "data" / s3Bucket / (folderPart + name + "._S3rver_object");
    }
    bool hasObject(const std::string& key) const { return std::filesystem::exists(objectFile(key)); }
    std::string storedETag(const std::string& key) const
    {
        auto path = objectFile(key);
        path += ".md5";
        // s3rver may write it just after it has answered the upload (seconds later on a loaded machine).
        for (int wait = 0; wait < 500 && !std::filesystem::exists(path); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return std::filesystem::exists(path) ? readFile(path) : std::string();
    }
    // The object's bytes once they read as expected, or what they read after ten seconds: s3rver may still be
    // writing them when it has answered the upload.
    std::string objectContent(const std::string& key, const std::string& expected) const
    {
        std::string content;
        for (int wait = 0; wait < 500; ++wait)
        {
            if (std::filesystem::exists(objectFile(key)) && (content = readFile(objectFile(key))) == expected)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return content;
    }
    // s3rver keeps an object's modification time in the object file: a second PUT rewrites it.
    std::filesystem::file_time_type writtenAt(const std::string& key) const
    {
        return std::filesystem::last_write_time(objectFile(key));
    }

private:
    TempFolder folder;
    std::unique_ptr<ChildProcess> process;
    int boundPort = 0;
};
} // namespace testsupport
