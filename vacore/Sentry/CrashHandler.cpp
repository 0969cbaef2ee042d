/*
 * Writes a crash record from inside a signal handler, using only text laid out in fixed buffers
 * before the crash. armCrashRecord fills the buffer slot that is not in use and then publishes its
 * index through an atomic; onCrash reads that index, creates the folders, copies the attachments
 * and writes the event. An index of -1 means that no record is armed. Installing the handler saves
 * the earlier signal actions, and both onCrash and removeCrashHandler put them back.
 */
#include "vacore/Sentry/CrashHandler.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>

namespace VACore::CrashReports
{
namespace
{
constexpr int crashSignals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT };
constexpr size_t maxCrashAttachments = 8;

struct CrashBuffers
{
    char folder[PATH_MAX];            // pending/<id>.crash
    char attachmentsFolder[PATH_MAX]; // pending/<id>.crash/attachments
    char eventTemporary[PATH_MAX];    // pending/<id>.crash/event.json.tmp
    char eventFile[PATH_MAX];         // pending/<id>.crash/event.json
    char eventPrefix[8192];           // the event's JSON up to the signal number
    char attachmentSources[maxCrashAttachments][PATH_MAX];
    char attachmentCopies[maxCrashAttachments][PATH_MAX];
    size_t attachmentCount;
};

// Two slots, so that a new plan is written into the one the handler is not pointed at: from -1 or
// 1 the next is 0, from 0 it is 1.
CrashBuffers crashBuffers[2];
std::atomic<int> activeCrashBuffer{ -1 };
std::atomic_flag crashing = ATOMIC_FLAG_INIT;
// Indexed directly by signal number, hence NSIG entries rather than one per handled signal.
struct sigaction previousActions[NSIG];
bool handlerInstalled = false;
char alternateStack[1 << 16];

void writeText(int fd, const char* text)
{
    size_t length = std::strlen(text);
    // write may take only part of the text, so the loop goes on with the rest; an error or a zero
    // result gives up silently, as the handler has nobody to report to.
    while (length > 0)
    {
        const auto n = ::write(fd, text, length);
        if (n <= 0)
            return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}

void copyInHandler(const char* from, const char* to)
{
    const int in = ::open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return;
    const int out = ::open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out >= 0)
    {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(in, buffer, sizeof buffer)) > 0)
            if (::write(out, buffer, static_cast<size_t>(n)) != n)
                break;
        ::close(out);
    }
    ::close(in);
}

void onCrash(int signal, siginfo_t*, void*)
{
    const int index = activeCrashBuffer.load();
    // The flag is never cleared, so one record at most is written per process; a further crash,
    // even one inside this handler, goes straight to handing the signal on.
    if (index >= 0 && !crashing.test_and_set())
    {
        const CrashBuffers& b = crashBuffers[index];
        ::mkdir(b.folder, 0700);
        ::mkdir(b.attachmentsFolder, 0700);
        for (size_t i = 0; i < b.attachmentCount; ++i)
            copyInHandler(b.attachmentSources[i], b.attachmentCopies[i]);
        // The event goes to the temporary name and is renamed last, so event.json does not appear
        // while its text is still being written.
        const int fd = ::open(b.eventTemporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0)
        {
            char number[16];
            // Digits are filled in from the end, without snprintf: for 11, the terminator is at
            // index 15, the digits land at 14 and 13, and number + 13 reads "11".
            int n = signal, at = sizeof number - 1;
            number[at] = '\0';
            do
                number[--at] = static_cast<char>('0' + n % 10);
            while ((n /= 10) > 0 && at > 0);
            writeText(fd, b.eventPrefix);
            writeText(fd, number + at);
            writeText(fd, "}");
            ::close(fd);
            ::rename(b.eventTemporary, b.eventFile);
        }
    }
    // Hand the signal on: the previous handler or the default action ends the process.
    ::sigaction(signal, &previousActions[signal], nullptr);
    ::raise(signal);
}

bool copyText(char* target, size_t size, const std::string& text)
{
    if (text.size() + 1 > size)
        return false;
    std::memcpy(target, text.c_str(), text.size() + 1);
    return true;
}

// Serialises arming only. The handler does not take it, since locking a mutex is not
// async-signal-safe.
std::mutex crashStateLock;
} // namespace

void armCrashRecord(const CrashRecordPlan& plan)
{
    std::lock_guard guard(crashStateLock);
    const int next = activeCrashBuffer.load() == 0 ? 1 : 0;
    CrashBuffers& b = crashBuffers[next];
    const auto& folder = plan.folder;
    bool ok = copyText(b.folder, sizeof b.folder, folder.string())
              && copyText(b.attachmentsFolder, sizeof b.attachmentsFolder, (folder / "attachments").string())
              && copyText(b.eventTemporary, sizeof b.eventTemporary, (folder / "event.json.tmp").string())
              && copyText(b.eventFile, sizeof b.eventFile, (folder / "event.json").string())
              && copyText(b.eventPrefix, sizeof b.eventPrefix, plan.eventPrefix);
    b.attachmentCount = 0;
    for (size_t i = 0; ok && i < plan.attachments.size() && b.attachmentCount < maxCrashAttachments; ++i)
    {
        // The count moves on only when both paths fit; otherwise the next attachment reuses the
        // slot.
        if (copyText(b.attachmentSources[b.attachmentCount], PATH_MAX, plan.attachments[i].first.string())
            && copyText(b.attachmentCopies[b.attachmentCount], PATH_MAX, plan.attachments[i].second.string()))
            ++b.attachmentCount;
    }
    // Stored last, once the slot is complete. A plan that does not fit also disarms the record
    // armed before it.
    activeCrashBuffer.store(ok ? next : -1);
}

void installCrashHandler()
{
    // A second installation would save onCrash as its own previous action, and handing the signal
    // on would then come back here.
    if (handlerInstalled)
        return;
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr);
    struct sigaction action = {};
    action.sa_sigaction = &onCrash;
    // SA_ONSTACK runs the handler on the alternate stack, which is needed when the crash is an
    // overflow of the installing thread's normal stack.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int s : crashSignals)
        ::sigaction(s, &action, &previousActions[s]);
    handlerInstalled = true;
}

void removeCrashHandler()
{
    activeCrashBuffer.store(-1);
    if (!handlerInstalled)
        return;
    for (int s : crashSignals)
        ::sigaction(s, &previousActions[s], nullptr);
    handlerInstalled = false;
}
} // namespace VACore::CrashReports
