// The crash records of an earlier run, as the crash-report client reads them when it starts: each record's
// event text is turned into a report envelope, which stays in the client's own folder (no address is set, so
// nothing is sent). The folder is private to the run and emptied after each input.
#include "fuzz/FuzzSupport.h"
#include "vacore/Sentry/CrashReportClient.h"

#include <fstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace fs = std::filesystem;
    const auto database = fuzzsupport::scratchFolder() / "reports";
    const auto record = database / "pending" / "0f0e0d0c-0b0a-4908-8706-050403020100.crash";
    fs::create_directories(record / "attachments");
    std::ofstream(record / "event.json", std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    std::ofstream(record / "attachments" / "0_qw.log") << "log line\n";
    {
        VACore::CrashReports::ClientOptions options;
        options.databasePath = database;
        options.requireUserConsent = false;
        options.autoSessionTracking = false;
        options.release = "veltrane-app@3.4.17";
        VACore::CrashReports::Client client(options);
        (void)client.start();
        client.close();
    }
    std::error_code ec;
    fs::remove_all(database, ec);
    return 0;
}
