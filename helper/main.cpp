#include "helper/PrivilegedHelperCore.h"

#include <atomic>
#include <csignal>
#include <cstdio>

namespace
{
std::atomic<VACore::PrivilegedHelperCore*> runningCore{nullptr};

void onTermination(int)
{
    if (auto* core = runningCore.load())
        core->terminate();
}
} // namespace

int main(int argc, char* argv[])
{
    std::signal(SIGPIPE, SIG_IGN);

    std::string error;
    auto options = VACore::parseHelperOptions(argc, argv, error);
    if (!options)
    {
        std::fprintf(stderr, "%s\nusage: %s [--socket PATH] [--allow-exe PATH]...\n", error.c_str(),
                     VACore::helperServiceName);
        return 2;
    }

    VACore::PrivilegedHelperCore core(argv[0], std::move(*options));
    runningCore.store(&core);
    struct sigaction action{};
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
