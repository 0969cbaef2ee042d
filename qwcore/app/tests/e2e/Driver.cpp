// The core service as the application drives it, in a process of its own: one JSON command a line on
// standard input, one JSON answer a line on standard output. The end-to-end tests start it (as root or as
// another user), kill it and start it again; bench/run times an install through it.
#include "qwcore/app/App.h"
#include "vacore/Log.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include <unistd.h>

namespace
{
using json = nlohmann::json;
using namespace std::chrono_literals;

// An exception that escaped a core job: reported on standard error, as the application would log it.
class PrintingHooks final : public qwcore::ApplicationHooks
{
public:
    // The error is null when what was thrown is not a standard exception. Standard error is used
    // because standard output carries the answers.
    void unhandledException(const std::exception* error, const char* file, int line) override
    {
        std::cerr << "unhandled exception at " << file << ":" << line << ": "
                  << (error != nullptr ? error->what() : "(unknown)") << std::endl;
    }
};

// "installed" is worked out by the status itself; the other entries are copied as they are, with
// runState and phase as bare numbers that waitFor in Driver compares.
json toJson(const qwcore::LibraryDownloaderStatus& status)
{
    return { { "runState", status.runState },        { "phase", status.phase },
             { "installed", status.isInstalled() },  { "shortText", status.shortText },
             { "longText", status.longText },        { "bytesDownloaded", status.bytesDownloaded },
             { "bytesTotal", status.bytesTotal },    { "bytesUnzipped", status.bytesUnzipped },
             { "bytesToUnzip", status.bytesToUnzip } };
}

// The latest status of each library as the status thread reports it, with every phase it went through.
class Statuses
{
public:
    // Runs on the status thread while a command may be waiting on another, so the mutex covers all
    // three maps. The notification comes after the lock is released, so that a woken waiter can
    // take it at once.
    void update(std::uint64_t id, const qwcore::LibraryDownloaderStatus& status)
    {
        {
            std::lock_guard guard(mutex);
            latest[id] = status;
            auto& seen = phases[id];
            // Only changes are recorded: the phases 1, 1, 2, 2, 1 are kept as 1, 2, 1.
            if (seen.empty() || seen.back() != status.phase)
                seen.push_back(status.phase);
            // An idle status in phase 7 or 8 does not count as a start: it may be left from the
            // previous run, and counting it would end a wait before the new run began.
            if (status.runState != 0 || (status.phase >= 1 && status.phase <= 6))
                started.insert(id);
        }
        changed.notify_all();
    }

    // Waits until `done` holds for the library's status (with `sinceStart`, only once the run started since
    // the last forget: a status taken before the start may still arrive); the status, and whether it held.
    std::pair<qwcore::LibraryDownloaderStatus, bool>
    waitFor(std::uint64_t id, const std::function<bool(const qwcore::LibraryDownloaderStatus&)>& done,
            std::chrono::milliseconds limit, bool sinceStart)
    {
        std::unique_lock guard(mutex);
        // The condition is tested before the first sleep, so a state already reached returns at
        // once. `done` runs with the mutex held and so must not call back into this object.
        const bool held = changed.wait_for(guard, limit, [&] {
            return latest.count(id) != 0 && (!sinceStart || started.count(id) != 0) && done(latest[id]);
        });
        // If no status has arrived, the lookup creates a default one; `held` is then false and
        // tells the caller not to rely on it.
        return { latest[id], held };
    }

    // waitFor sees only the latest status, so a short phase can come and go between two wake-ups;
    // this list still shows it. An id without reports gives an empty array.
    json phasesOf(std::uint64_t id)
    {
        std::lock_guard guard(mutex);
        return phases[id];
    }

    // Has to run before a new run is requested: afterwards it could wipe the first reports of that
    // run.
    void forget(std::uint64_t id)
    {
        std::lock_guard guard(mutex);
        phases.erase(id);
        latest.erase(id);
        started.erase(id);
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::uint64_t, qwcore::LibraryDownloaderStatus> latest;
    std::map<std::uint64_t, std::vector<int>> phases;
    std::set<std::uint64_t> started;
};

template <typename T>
T waitForCallback(std::future<T>& future)
{
    // The limit turns a lost callback into an exception, which main answers as a failed command
    // instead of hanging.
    if (future.wait_for(300s) != std::future_status::ready)
        throw std::runtime_error("the core did not answer");
    return future.get();
}

// Any other name means a full download, so a misspelt type is not reported.
qwcore::DownloadType downloadType(const std::string& name)
{
    if (name == "repair")
        return qwcore::DownloadType::repair;
    if (name == "fullRepair")
        return qwcore::DownloadType::fullRepair;
    return qwcore::DownloadType::full;
}

class Driver
{
public:
    // The callback holds this object's address, so the driver must stay where it is for as long as
    // the core lives.
    Driver() : app(makeApp())
    {
        app->setLibraryStatusUpdateCallback(
            50, [this](std::uint64_t id, qwcore::LibraryDownloaderStatus status) { statuses.update(id, status); });
    }

    // Handles one command to its end before main reads the next, so a long "wait" holds up the
    // commands behind it. A missing field or a refusal by the core leaves as an exception, which
    // main turns into an error answer.
    json run(const json& command)
    {
        const auto op = command.at("op").get<std::string>();
        if (op == "hello")
        {
            std::promise<qwcore::HelloResponse> answer;
            auto future = answer.get_future();
            // The lambda refers to the local promise, so the wait below has to finish before this
            // block is left.
            app->hello([&](qwcore::HelloResponse r) { answer.set_value(std::move(r)); });
            const auto reply = waitForCallback(future);
            return { { "success", reply.success }, { "message", reply.message } };
        }
        if (op == "login")
        {
            std::promise<qwcore::SimpleResponse> answer;
            auto future = answer.get_future();
            const auto done = [&](qwcore::SimpleResponse r) { answer.set_value(std::move(r)); };
            // The presence of "password" picks the way in: without it the stored token is used,
            // and "email" is not read.
            if (command.contains("password"))
                app->login(juce::String::fromUTF8(command.at("email").get<std::string>().c_str()),
                           juce::String::fromUTF8(command.at("password").get<std::string>().c_str()), done, true);
            else
                app->loginFromToken(done, true);
            const auto reply = waitForCallback(future);
            return { { "success", reply.success },
                     { "message", reply.message },
                     { "libraryData", app->hasLibraryData() } };
        }
        if (op == "refresh")
        {
            std::promise<void> answer;
            auto future = answer.get_future();
            // This callback carries no result, so the answer reports whether library data is
            // there, not whether the refresh succeeded.
            app->refreshLibraries([&] { answer.set_value(); });
            if (future.wait_for(300s) != std::future_status::ready)
                throw std::runtime_error("the refresh did not end");
            return { { "libraryData", app->hasLibraryData() } };
        }
        if (op == "libraries")
        {
            json list = json::array();
            for (const auto& library : app->getOwnedLibraries())
                list.push_back({ { "id", library.library_version_id },
                                 { "mapId", library.download_library_map_id },
                                 { "title", library.title_without_version_number.toStdString() },
                                 { "installed", library.is_installed },
                                 { "installLocation", library.installLocation.getFullPathName().toStdString() },
                                 { "status", toJson(library.status) } });
            return { { "libraries", list } };
        }
        if (op == "logout")
        {
            app->logout();
            return { { "loggedIn", app->isLoggedIn() } };
        }
        if (op == "endpoint")
        {
            app->setApiEndpoint(qwcore::Http::Endpoint(command.at("host").get<std::string>(),
                                                       std::to_string(command.at("port").get<int>()), true));
            return json::object();
        }
        if (op == "proxy")
        {
            {
                // One lock spans both fields, so that code reading under the same lock cannot see
                // a new name with an old password. The inner block releases it before the save.
                auto& settings = app->getConfig();
                auto guard = settings.lock();
                settings.proxySettings.username = command.at("username").get<std::string>();
                settings.proxySettings.password = command.at("password").get<std::string>();
            }
            app->saveConfig();
            return json::object();
        }

        // Every command from here on needs an id. An unknown command without one therefore fails
        // on the missing id and not on its name.
        const auto id = command.at("id").get<std::uint64_t>();
        // A function and not a value, so that "path" is required only by the commands that use it.
        const auto path = [&] {
            return VACore::Filesystem::Path(juce::String::fromUTF8(command.at("path").get<std::string>().c_str()));
        };
        if (op == "assess")
        {
            const auto reply = app->assessInstallLocation(app->getOwnedLibrary(id), path());
            return { { "code", reply.code }, { "message", reply.message } };
        }
        if (op == "locate")
        {
            std::promise<qwcore::SetInstallLocationResponse> answer;
            auto future = answer.get_future();
            app->setInstallLocation(app->getOwnedLibrary(id), path(),
                                    [&](qwcore::SetInstallLocationResponse r) { answer.set_value(std::move(r)); });
            const auto reply = waitForCallback(future);
            return { { "status", reply.status }, { "message", reply.message } };
        }
        if (op == "download")
        {
            // Cleared before the start, or a phase 7 left from an earlier run would satisfy a wait
            // for "installed" at once.
            statuses.forget(id);
            app->startDownload(app->getOwnedLibrary(id), downloadType(command.value("type", "full")));
            return json::object();
        }
        if (op == "pause")
        {
            app->pauseDownload(id);
            return json::object();
        }
        if (op == "resume")
        {
            // Nothing is forgotten here, so the phases before the pause and after it stay in one
            // list.
            app->resumeDownload(id);
            return json::object();
        }
        if (op == "repair")
        {
            statuses.forget(id);
            app->repairLibrary(app->getOwnedLibrary(id), path(), command.value("full", false));
            return json::object();
        }
        if (op == "relocate")
        {
            app->relocateLibrary(app->getOwnedLibrary(id), path());
            return json::object();
        }
        if (op == "reset")
        {
            app->resetLibrary(app->getOwnedLibrary(id), command.value("mode", 1));
            // The library is fetched again, because the answer has to show its state after the
            // reset.
            return { { "installed", app->getOwnedLibrary(id).is_installed } };
        }
        // The status comes from the core and the phases from what was reported here, so there is a
        // status even when no report has arrived.
        if (op == "status")
            return { { "status", toJson(app->getOwnedLibrary(id).status) }, { "phases", statuses.phasesOf(id) } };
        if (op == "wait")
            return waitFor(id, command);
        throw std::runtime_error("unknown command " + op);
    }

private:
    // Static because it runs while the members are still being set up.
    static std::unique_ptr<qwcore::App> makeApp()
    {
        qwcore::AppHostServices host;
        host.hooks = std::make_shared<PrintingHooks>();
        return std::make_unique<qwcore::App>("2.0.0", std::move(host));
    }

    // "until": "installed", "failed", "end" (installed or failed), "idle" (the run ended, however; these
    // four only once the run that the last "download" or "repair" asked for began), "phase" (with "phase"), "paused" or "bytes" (at least
    // "bytes" downloaded); "timeout" in seconds.
    json waitFor(std::uint64_t id, const json& command)
    {
        // An unknown word makes the condition false for every status, so the wait uses up its
        // whole timeout and answers with "held" false.
        const auto until = command.at("until").get<std::string>();
        const int phase = command.value("phase", 0);
        const std::uint64_t bytes = command.value("bytes", std::uint64_t{ 0 });
        const auto [status, held] = statuses.waitFor(
            id,
            [&](const qwcore::LibraryDownloaderStatus& s) {
                if (until == "installed")
                    return s.phase == 7;
                if (until == "failed")
                    return s.phase == 8;
                // Stricter than "installed" and "failed": phase 7 with runState 1 does not count
                // yet, the run must also have become idle.
                if (until == "end")
                    return (s.phase == 7 || s.phase == 8) && s.runState == 0;
                if (until == "idle")
                    return s.runState == 0;
                if (until == "phase")
                    return s.phase == phase;
                if (until == "paused")
                    return s.runState == 2;
                if (until == "bytes")
                    return s.bytesDownloaded >= bytes;
                return false;
            },
            std::chrono::seconds(command.value("timeout", 300)),
            until == "end" || until == "installed" || until == "failed" || until == "idle");
        return { { "held", held }, { "status", toJson(status) }, { "phases", statuses.phasesOf(id) } };
    }

    // Declared before the core and so destroyed after it: reports that arrive while the core is
    // stopping still find their maps.
    Statuses statuses;
    std::unique_ptr<qwcore::App> app;
};
} // namespace

int main()
{
    // With the signal ignored, writing to a pipe whose reader has gone gives an error instead of
    // ending the process before the core is stopped.
    std::signal(SIGPIPE, SIG_IGN);
    // The answers keep the pipe to themselves: whatever the core prints goes to standard error.
    FILE* answers = ::fdopen(::dup(STDOUT_FILENO), "w");
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    // Flushed after each line, since a stream on a pipe is normally buffered in blocks and the
    // other side would wait for an answer stuck in the buffer.
    const auto reply = [answers](const std::string& line) {
        std::fputs((line + "\n").c_str(), answers);
        std::fflush(answers);
    };
    // Made after the redirection, so what the core prints while starting cannot mix with the
    // answers.
    auto driver = std::make_unique<Driver>();
    for (std::string line; std::getline(std::cin, line);)
    {
        // An empty line gets no answer, so the sender must not wait for one.
        if (line.empty())
            continue;
        json answer;
        try
        {
            const auto command = json::parse(line);
            if (command.value("op", "") == "quit")
                break;
            answer = driver->run(command);
            // Added after the command's own fields: an empty object from "pause" becomes
            // {"ok":true}.
            answer["ok"] = true;
        }
        catch (const std::exception& e)
        {
            // Malformed JSON ends up here too. The whole answer is replaced and the loop goes on
            // with the next line.
            answer = { { "ok", false }, { "error", e.what() } };
        }
        reply(answer.dump());
    }
    // Reached by "quit" and by the end of input alike. The last answer is sent only after the core
    // is destroyed and the log flushed, so whoever reads it knows that both are done.
    driver.reset();
    VACore::Log::flush();
    reply(R"({"ok":true,"quit":true})");
    return 0;
}
