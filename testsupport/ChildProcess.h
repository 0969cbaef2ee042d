#pragma once

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testsupport
{
// A program started by a test, its standard output and error going to one file; killed if still running
// when the object goes.
class ChildProcess
{
public:
    // argv[0] is passed as given; `program` is what is executed. `environment` entries ("NAME=value") are
    // added to this process's environment; a bare "NAME" removes that variable.
    ChildProcess(const std::string& program, const std::vector<std::string>& argv,
                 const std::vector<std::string>& environment, const std::filesystem::path& outputFile)
    {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
            env.emplace_back(*e);
        for (const auto& entry : environment)
        {
            const auto equals = entry.find('=');
            const auto name = entry.substr(0, equals) + "=";
            std::erase_if(env, [&name](const std::string& e) { return e.rfind(name, 0) == 0; });
            if (equals != std::string::npos)
                env.push_back(entry);
        }
        std::vector<char*> args, envp;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            throw std::runtime_error("cannot start " + program);
    }
    ~ChildProcess()
    {
        if (!status)
        {
            ::kill(pid, SIGKILL);
            wait(std::chrono::seconds(10));
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t id() const { return pid; }
    void signal(int sig) { ::kill(pid, sig); }

    // The exit status, or nothing while it still runs after `timeout`; -1 when ended by a signal.
    std::optional<int> wait(std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!status)
        {
            int raw = 0;
            const pid_t done = ::waitpid(pid, &raw, WNOHANG);
            if (done == pid)
                status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            else if (std::chrono::steady_clock::now() > deadline)
                break;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return status;
    }

private:
    pid_t pid = -1;
    std::optional<int> status;
};
// The command line that runs `argv` as `uid` (the same gid, no supplementary groups) through setpriv, which
// keeps the process id: a ChildProcess of it is that user's program. Environment entries given to the
// ChildProcess reach setpriv too; put what only the program may see in front of it with "/usr/bin/env".
inline std::vector<std::string> asUser(uid_t uid, const std::vector<std::string>& argv)
{
    std::vector<std::string> line = { "/usr/bin/setpriv", "--reuid=" + std::to_string(uid),
                                      "--regid=" + std::to_string(uid), "--clear-groups" };
    line.insert(line.end(), argv.begin(), argv.end());
    return line;
}
} // namespace testsupport
