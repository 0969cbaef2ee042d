#pragma once

// The pieces of an end-to-end run: the local test store with a data set of its own, the core in a driver
// process of its own (so that it can be killed and started again, or run as another user), the real
// QuarrowHelper on a socket in the run's folder, and the checks on what ends up on disk.
#include "qwcore/api/tests/support/TestStore.h"
#include "testsupport/ArchiveTools.h"
#include "testsupport/AsNobody.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/HelperConnection.h"
#include "testsupport/TempFolder.h"
#include "helper/SelfInstall.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <grp.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace e2e
{
namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

// The account of these runs. Test values only; every log and settings file is searched for them.
inline const std::string email = "e2e@example.com";
inline const std::string password = "Pa55-e2e-7f3c-word";
inline const std::string loginToken = "token-e2e-5ecret-91d2c4";
inline const std::string proxyPassword = "proxy-e2e-8a1b-secret";

// Library version ids as the store gives them (100 * library id + 1).
constexpr std::uint64_t choir = 2101; // three archives (one a VST3 plug-in) and a plain file, several parts each
constexpr std::uint64_t harp = 2201;  // a hostile archive
constexpr std::uint64_t drums = 2301; // one larger archive of many parts

inline std::string md5Hex(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_md5(), nullptr);
    std::vector<char> block(1 << 16);
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0)
        EVP_DigestUpdate(context, block.data(), static_cast<std::size_t>(in.gcount()));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i)
        text += { hex[digest[i] >> 4], hex[digest[i] & 15] };
    return text;
}

inline void writeRandom(const fs::path& file, std::size_t size, std::mt19937& random)
{
    fs::create_directories(file.parent_path());
    std::string bytes(size, '\0');
    for (auto& c : bytes)
        c = static_cast<char>(random() & 0xFF);
    std::ofstream(file, std::ios::binary) << bytes;
}

// Every regular file below `root`, relative, with its digest.
inline std::map<std::string, std::string> treeDigests(const fs::path& root)
{
    std::map<std::string, std::string> digests;
    if (!fs::exists(root))
        return digests;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            digests[fs::relative(entry.path(), root).string()] = md5Hex(entry.path());
    return digests;
}

// What the store's data set is made of; the content folders keep the same bytes every time.
struct DataSet
{
    std::uint64_t bytesPerSecond = 0; // 0: deliveries at full speed
    std::size_t drumsBytes = 3 << 20;
};

// The libraries of these runs, written into the store's data folder before it starts.
inline void writeDataSet(const fs::path& data, const DataSet& options)
{
    std::mt19937 random(31);
    const auto content = data / "content";
    writeRandom(content / "Cinder Choir/Samples/Soprano/C4.wav", 300000, random);
    writeRandom(content / "Cinder Choir/Samples/Alto/A3.wav", 260000, random);
    writeRandom(content / "Cinder Choir/Instruments/Cinder Choir.nki", 20000, random);
    writeRandom(content / "Cinder Choir Extras/Extras/Whispers.wav", 200000, random);
    writeRandom(content / "Cinder Choir.vst3/Contents/x86_64-linux/Cinder Choir.so", 90000, random);
    writeRandom(content / "Cinder Choir Legato.zdat", 150000, random);
    writeRandom(content / "Slate Drums/Samples/Kit.wav", options.drumsBytes, random);

    // A hostile archive made by the zip tool: a link out of the folder, a file written through it, a
    // name climbing out and an absolute name. The outside target is this data folder's "outside".
    const auto outside = data / "outside";
    fs::create_directories(outside);
    const auto hostile = data / "hostile";
    fs::create_directories(hostile / "Hostile Harp/Samples");
    writeRandom(hostile / "Hostile Harp/Samples/C2.wav", 50000, random);
    fs::create_directory_symlink(outside, hostile / "Hostile Harp/escape");
    testsupport::writeFile(hostile / "pwned.txt", "written through the link\n");
    if (testsupport::runTool({ "zip", "-q", "--symlinks", "-r", (data / "Hostile Harp.zip").string(), "Hostile Harp" },
                             hostile)
        != 0)
        throw std::runtime_error("zip failed");
    testsupport::runPython(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "a") as z:
    z.writestr("Hostile Harp/escape/pwned.txt", "written through the link\n")
    z.writestr("../../climbed.txt", "climbed out\n")
    z.writestr(sys.argv[2] + "/absolute.txt", "absolute\n")
)",
                           { (data / "Hostile Harp.zip").string(), outside.string() });

    const auto library = [](int mapId, int libraryId, const std::string& title, json files, const std::string& key) {
        return json{ { "download_library_map_id", mapId },
                     { "library_id", libraryId },
                     { "product_id", 7000 + libraryId },
                     { "title_without_version_number", title },
                     { "installation_folder", title },
                     { "version_number", "1.0.0" },
                     { "sampler", 20 },
                     { "orvane_settings_key", key },
                     { "files", files } };
    };
    json store = { { "accounts",
                     { { { "email", email },
                         { "password", password },
                         { "person_id", 731 },
                         { "admin", false },
                         { "resets_left", 5 },
                         { "owns", { 201, 202, 203 } },
                         { "token", loginToken } } } },
                   { "libraries",
                     { library(201, 21, "Cinder Choir",
                               { { { "file_id", 31 },
                                   { "title", "Cinder Choir Samples" },
                                   { "source", "content/Cinder Choir" },
                                   { "part_size", 65536 },
                                   { "orvane_registration_key", "samples" },
                                   { "orvane_registration_path", "Cinder Choir" } },
                                 { { "file_id", 32 },
                                   { "title", "Cinder Choir Extras" },
                                   { "source", "content/Cinder Choir Extras" },
                                   { "part_size", 65536 },
                                   { "orvane_registration_key", "extras" },
                                   { "orvane_registration_path", "Cinder Choir Extras" } },
                                 { { "file_id", 33 },
                                   { "title", "Cinder Choir VST3" },
                                   { "source", "content/Cinder Choir.vst3" },
                                   { "part_size", 32768 },
                                   { "installation_target", 4 } },
                                 { { "file_id", 34 },
                                   { "title", "Cinder Choir Legato" },
                                   { "source", "content/Cinder Choir Legato.zdat" },
                                   { "archive", false },
                                   { "part_size", 65536 },
                                   { "installation_path", "Patches" } } },
                               "cinder-choir"),
                       library(202, 22, "Hostile Harp",
                               { { { "file_id", 41 },
                                   { "source", "Hostile Harp.zip" },
                                   { "prebuilt", true },
                                   { "part_size", 32768 } } },
                               "hostile-harp"),
                       library(203, 23, "Slate Drums",
                               { { { "file_id", 51 },
                                   { "title", "Slate Drums Samples" },
                                   { "source", "content/Slate Drums" },
                                   { "part_size", 262144 },
                                   { "orvane_registration_key", "samples" },
                                   { "orvane_registration_path", "Slate Drums/Samples" } } },
                               "slate-drums") } },
                   // The default folder the store gives for the choir's registrations (relocation needs one).
                   { "orvane_settings", { { { "key", "cinder-choir" }, { "path", "Cinder Choir" } } } },
                   { "logs_enabled", false } };
    if (options.bytesPerSecond != 0)
        store["content_bytes_per_second"] = options.bytesPerSecond;
    std::ofstream(data / "store.json") << store.dump(2);
}

// Changes the store's injected faults (read at every delivery).
inline void injectFaults(const fs::path& data, const json& faults)
{
    std::ofstream(data / "faults.json.tmp") << faults.dump();
    fs::rename(data / "faults.json.tmp", data / "faults.json");
}

// The core in its own process, driven one command at a time. Started as the given user (the current one by
// default); killed if it still runs when the object goes.
class Driver
{
public:
    Driver(const std::vector<std::string>& environment, const fs::path& outputFile, uid_t uid = ::geteuid())
    {
        int toChild[2], fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
            env.emplace_back(*e);
        for (const auto& entry : environment)
        {
            const auto name = entry.substr(0, entry.find('=')) + "=";
            std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
            if (entry.find('=') != std::string::npos)
                env.push_back(entry);
        }
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = E2E_DRIVER_PATH;
        char* argv[] = { program.data(), nullptr };
        const std::string output = outputFile.string();
        const bool switchUser = uid != ::geteuid();
        pid = ::fork();
        if (pid == 0)
        {
            ::dup2(toChild[0], STDIN_FILENO);
            ::dup2(fromChild[1], STDOUT_FILENO);
            const int err = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            ::dup2(err, STDERR_FILENO);
            if (switchUser
                && (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0))
                ::_exit(126);
            ::execve(argv[0], argv, envp.data());
            ::_exit(127);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        in = toChild[1];
        out = fromChild[0];
    }
    ~Driver()
    {
        if (running)
            kill();
        ::close(in);
        ::close(out);
    }
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // Sends one command and waits for its answer; throws when the driver ends or stays silent.
    json send(const json& command, std::chrono::seconds limit = 300s)
    {
        const auto line = command.dump() + "\n";
        if (::write(in, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            throw std::runtime_error("the driver is gone");
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;)
        {
            if (const auto end = buffer.find('\n'); end != std::string::npos)
            {
                auto answer = json::parse(buffer.substr(0, end));
                buffer.erase(0, end + 1);
                return answer;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{ out, POLLIN, 0 };
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                throw std::runtime_error("no answer to " + command.dump());
            char chunk[65536];
            const auto n = ::read(out, chunk, sizeof chunk);
            if (n <= 0)
                throw std::runtime_error("the driver ended before answering " + command.dump());
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Sends a command that must succeed; its answer.
    json ok(const json& command, std::chrono::seconds limit = 300s)
    {
        auto answer = send(command, limit);
        if (!answer.value("ok", false))
            throw std::runtime_error(command.dump() + " failed: " + answer.dump());
        return answer;
    }

    // The usual start: the store's address, a greeting and a login with the library list.
    void signIn(int port)
    {
        ok({ { "op", "endpoint" }, { "host", "localhost" }, { "port", port } });
        const auto hello = ok({ { "op", "hello" } });
        if (!hello.at("success").get<bool>())
            throw std::runtime_error("hello failed: " + hello.dump());
        const auto login = ok({ { "op", "login" }, { "email", email }, { "password", password } });
        if (!login.at("success").get<bool>() || !login.at("libraryData").get<bool>())
            throw std::runtime_error("login failed: " + login.dump());
    }

    // Ends the driver in an orderly way (the core stops and writes its settings); its exit status.
    int quit()
    {
        send({ { "op", "quit" } });
        return waitForExit();
    }

    void kill()
    {
        ::kill(pid, SIGKILL);
        waitForExit();
    }

private:
    int waitForExit()
    {
        int status = 0;
        ::waitpid(pid, &status, 0);
        running = false;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    pid_t pid = -1;
    int in = -1;
    int out = -1;
    bool running = true;
    std::string buffer;
};

// One run's folder: the store, the places of the core and of the helper, and the helper itself.
class Rig
{
public:
    explicit Rig(const DataSet& data = {}) : store([&](const fs::path& folder) { writeDataSet(folder, data); }, true)
    {
        // Reachable by every user: the core may run as another user than the test.
        fs::permissions(root.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                         | fs::perms::others_read | fs::perms::others_exec);
        fs::copy_file(store.caFile(), root / "ca.pem");
        fs::create_directories(root / "run");
        fs::create_directories(root / "system/vst3");
        fs::create_directories(root / "system/vst");
        fs::create_directories(root / "user");
    }

    // The environment of the core and of the helper: every system place inside this run's folder.
    std::vector<std::string> environment() const
    {
        const auto user = root / "user";
        return { "VA_SETTINGS_DIR=" + (user / "Music/Veltrane Audio/Settings").string(),
                 "VA_APP_SUPPORT_DIR=" + (user / "config/Veltrane Audio").string(),
                 "VA_USER_LOGS_DIR=" + (user / "state/com.veltraneaudio").string(),
                 "VA_SYSTEM_LOG_DIR=" + (root / "system-logs").string(),
                 "VA_HELPER_CRASH_REPORTS_DIR=" + (root / "helper-crash").string(),
                 "VA_HELPER_SOCKET=" + socket().string(),
                 "VA_VST_USER_DIR=" + (user / ".vst").string(),
                 "VA_VST3_USER_DIR=" + (user / ".vst3").string(),
                 "VA_VST_SYSTEM_DIR=" + (root / "system/vst").string(),
                 "VA_VST3_SYSTEM_DIR=" + (root / "system/vst3").string(),
                 "VA_AU_DIR=" + (user / "au").string(),
                 "VA_AAX_DIR=" + (user / "aax").string(),
                 "VA_HELPER_ROOTS=" + (root / "helper-roots").string(),
                 "VA_CA_FILE=" + (root / "ca.pem").string(),
                 "HOME=" + user.string(),
                 "XDG_RUNTIME_DIR",
                 "DBUS_SESSION_BUS_ADDRESS",
                 "LISTEN_FDS",
                 "LISTEN_PID",
                 "https_proxy",
                 "HTTPS_PROXY",
                 "http_proxy",
                 "HTTP_PROXY" };
    }

    fs::path socket() const { return root / "run/QuarrowHelper.sock"; }
    fs::path settingsFolder() const { return root / "user/Music/Veltrane Audio/Settings"; }
    fs::path propertiesFile() const { return settingsFolder() / "Veltrane.properties"; }

    std::unique_ptr<Driver> startDriver(uid_t uid = ::geteuid(), std::vector<std::string> extra = {})
    {
        auto environment = this->environment();
        environment.insert(environment.end(), extra.begin(), extra.end());
        return std::make_unique<Driver>(environment, root / ("driver-" + std::to_string(++drivers) + ".txt"), uid);
    }

    // The real helper on the run's socket, serving the driver program.
    void startHelper(std::vector<std::string> extra = {})
    {
        auto environment = this->environment();
        environment.insert(environment.end(), extra.begin(), extra.end());
        helper = std::make_unique<testsupport::ChildProcess>(QUARROW_HELPER_PATH,
                                                             std::vector<std::string>{ QUARROW_HELPER_PATH, "--socket",
                                                                                       socket().string(), "--allow-exe",
                                                                                       E2E_DRIVER_PATH },
                                                             environment, root / "helper-output.txt");
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!VACore::PrivilegedHelper::isListening(socket()))
        {
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("the helper did not start: "
                                         + testsupport::readFile(root / "helper-output.txt"));
            std::this_thread::sleep_for(20ms);
        }
    }

    void stopHelper()
    {
        if (!helper)
            return;
        helper->signal(SIGTERM);
        helper->wait(20s);
        helper.reset();
    }

    ~Rig() { stopHelper(); }

    // The store methods the core called, in order.
    std::vector<std::string> storeMethods() const
    {
        std::vector<std::string> methods;
        for (const auto& request : store.apiRequests())
            methods.push_back(request.value("method", ""));
        return methods;
    }

    // The store API requests of one method.
    std::vector<json> storeCalls(const std::string& method) const
    {
        std::vector<json> calls;
        for (const auto& request : store.apiRequests())
            if (request.value("method", "") == method)
                calls.push_back(request);
        return calls;
    }

    // Content deliveries of one library (by download map id), oldest first.
    std::vector<json> deliveries(int mapId) const
    {
        std::vector<json> found;
        const auto prefix = "/content/" + std::to_string(mapId) + "/";
        for (const auto& request : store.requestsOfKind("content"))
            if (request.value("path", "").rfind(prefix, 0) == 0)
                found.push_back(request);
        return found;
    }

    // The file the store delivers as `file` of the library, as made from the content folders.
    fs::path generatedFile(int mapId, int fileId, const std::string& name) const
    {
        return store.dataFolder() / "generated" / std::to_string(mapId) / std::to_string(fileId) / name;
    }

    json properties() const { return json::parse(testsupport::readFile(propertiesFile())); }

    // Every file of the run outside the store's own records (which keep what clients sent) that holds the
    // text.
    std::vector<std::string> filesHolding(const std::string& secret) const
    {
        std::vector<std::string> found;
        for (const auto& entry :
             fs::recursive_directory_iterator(root.path(), fs::directory_options::skip_permission_denied))
        {
            if (!entry.is_regular_file() || entry.is_symlink())
                continue;
            if (testsupport::readFile(entry.path()).find(secret) != std::string::npos)
                found.push_back(entry.path().string());
        }
        return found;
    }

    testsupport::TempFolder root;
    testsupport::TestStore store;
    std::unique_ptr<testsupport::ChildProcess> helper;

private:
    int drivers = 0;
};

// The status of a library in a driver's answer.
inline int phaseOf(const json& answer) { return answer.at("status").at("phase").get<int>(); }
} // namespace e2e
