/*
 * Carries SIGTERM to the message thread through a non-blocking pipe. The constructor registers the
 * read end before it installs the signal handler, and the destructor restores the earlier handling
 * before it closes the pipe. The write end sits in one file-wide atomic, so one object should live
 * at a time.
 */
#include "app/application/TerminationSignal.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace
{
std::atomic<int> terminationPipe{ -1 }; // the pipe's write end, for the signal handler

void onTerminationSignal(int)
{
    // write() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char byte = 1;
    if (const int pipeEnd = terminationPipe.load(); pipeEnd >= 0) [[maybe_unused]]
        const auto written = ::write(pipeEnd, &byte, 1); // a full pipe already holds a request
    errno = saved;
}
} // namespace

TerminationSignal::TerminationSignal(std::function<void()> handler) : onRequest(std::move(handler))
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // the signal keeps its default: it ends the process
    readEnd = ends[0];
    terminationPipe = ends[1];
    juce::LinuxEventLoop::registerFdCallback(readEnd, [this](int fd) {
        char bytes[64];
        // Reads until the pipe is empty, so three signals waiting together make one request.
        while (::read(fd, bytes, sizeof bytes) > 0)
        {}
        if (onRequest)
            onRequest();
    });
    struct sigaction action = {};
    action.sa_handler = &onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &previous);
}

TerminationSignal::~TerminationSignal()
{
    if (readEnd < 0)
        return;
    ::sigaction(SIGTERM, &previous, nullptr);
    juce::LinuxEventLoop::unregisterFdCallback(readEnd);
    ::close(terminationPipe.exchange(-1));
    ::close(readEnd);
}
