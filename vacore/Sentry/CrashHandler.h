#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// The in-process crash handler: on SIGSEGV, SIGBUS, SIGILL, SIGFPE or SIGABRT it writes the prepared crash
// record (event.json and copies of the attachments in the record's folder) and hands the signal on.
// Everything it needs is prepared beforehand in fixed buffers; in the handler only async-signal-safe
// calls are made. One handler per process.
namespace VACore::CrashReports
{
struct CrashRecordPlan
{
    std::filesystem::path folder; // pending/<id>.crash
    std::string eventPrefix;      // the event's JSON up to the signal number
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> attachments; // source, copy
};

// Makes the plan the record a crash writes from now on (at most 8 attachments). A plan whose paths do not
// fit leaves no record armed.
void armCrashRecord(const CrashRecordPlan& plan);

void installCrashHandler();
// Also disarms the record.
void removeCrashHandler();
} // namespace VACore::CrashReports
