#include "helper/PrivilegedHelperCore.h"
#include "helper/SelfInstall.h"

#include <atomic>
#include <csignal>
#include <cstdio>

namespace
{
std::atomic<VACore::PrivilegedHelperCore*> runningCore{ nullptr };

void onTermination(int)
{
    if (auto* core = runningCore.load())
        core->terminate();
}
} // namespace

int main(int argc, char* argv[])
{
    std::signal(SIGPIPE, SIG_IGN);

    // The install step, run as root by the application: installs this very program. It takes no other
    // option, so that an authorised run cannot be pointed at other files or clients.
    if (argc == 2 && std::string(argv[1]) == "--install")
    {
        const auto result = VACore::PrivilegedHelper::installSelf("/proc/self/exe");
        if (result.status != VACore::PrivilegedHelper::selfInstallSucceeded)
            std::fprintf(stderr, "%s\n", result.message.c_str());
        return result.status;
    }

    std::string error;
    auto options = VACore::parseHelperOptions(argc, argv, error);
    if (!options)
    {
        std::fprintf(stderr, "%s\nusage: %s [--socket PATH] [--allow-exe PATH]... | --install\n", error.c_str(),
                     VACore::PrivilegedHelper::helperLabel);
        return VACore::PrivilegedHelper::helperUsageError;
    }

    VACore::PrivilegedHelperCore core(argv[0], std::move(*options));
    runningCore.store(&core);
    struct sigaction action = {};
    action.sa_handler = onTermination;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    const int status = core.run();

    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    runningCore.store(nullptr);
    return status;
}
