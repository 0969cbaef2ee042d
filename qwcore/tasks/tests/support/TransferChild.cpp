// Runs the file transfer of one file of the test store's parts library into a folder, as a program of its
// own, so that a test can kill it in the middle and start it again.
//   qwcore_tasks_transfer_child <store port> <settings folder> <download folder> <file id>
// Exit status: the transfer's outcome number; 100 when it could not begin.
#include "qwcore/tasks/DownloadFiles.h"
#include "qwcore/tasks/tests/support/SignedInClient.h"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <csignal>
#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    if (argc != 5)
        return 100;
    // Every line reaches the test at once: it watches for them.
    auto logger = spdlog::stdout_logger_mt("transfer");
    logger->set_pattern("%v");
    logger->flush_on(spdlog::level::trace);
    spdlog::set_default_logger(logger);
    try
    {
        testsupport::SignedInClient signedIn(argv[2], std::stoi(argv[1]), "parts@example.com", "parts-password");
        constexpr std::uint64_t mapId = 9;
        const auto payload = signedIn.client.requestLibraryPayload(mapId);
        if (!payload.isSuccess())
            return 100;
        const VACore::Filesystem::Path folder(argv[3]);
        qwcore::Tasks::DownloadFiles transfer(signedIn.client, signedIn.connectionFactory,
                                              qwcore::Tasks::DownloadParts::cloudFront);
        transfer.setCookies(payload.getCloudFrontCookies());
        for (const auto& file : payload.getLibrary().getFiles(false))
            if (file.file_id == static_cast<std::uint32_t>(std::stoul(argv[4])))
                transfer.add(qwcore::Tasks::makeFile(file, folder));
        const auto outcome = transfer.start(mapId, folder);
        spdlog::info("transfer ended: {}", qwcore::toString(outcome));
        std::fflush(stdout);
        std::_Exit(static_cast<int>(outcome)); // percentage reports may still be on their way: not waited for
    }
    catch (const std::exception& error)
    {
        spdlog::error("transfer could not run: {}", error.what());
        return 100;
    }
}
