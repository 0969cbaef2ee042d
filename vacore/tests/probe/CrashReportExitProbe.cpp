// Starts crash reporting with session tracking before its logging and ends by returning from main, as the
// application does: what crash reporting writes at exit must neither crash nor log through a logger that is
// gone. Arguments: the crash-report database folder and the log file.
#include "vacore/Log.h"
#include "vacore/Sentry/Sentry.h"

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    Orvane::Sentry::Options options;
    options.dsn = ""; // records are kept, never sent
    options.databasePath = juce::File(juce::String::fromUTF8(argv[1]));
    if (Orvane::Sentry::getInstance().initialise(options, true) != 0)
        return 3;
    VACore::Log::setupLogging(VACore::Filesystem::Path(argv[2]), "info", 1);
    spdlog::info("exit probe running");
    return 0;
}
