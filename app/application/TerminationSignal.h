#pragma once

#include <functional>

#include <signal.h>

// SIGTERM (a logout, a system shutdown, `kill`) is the system asking the application to quit. Without a
// handler it ends the process at once, skipping the session's end and the settings' save that a quit does;
// while an object of this class lives it reaches `onRequest` on the message thread instead. The signal
// handler only writes a byte into a pipe that the message loop watches.
class TerminationSignal
{
public:
    explicit TerminationSignal(std::function<void()> onRequest);
    // The signal's earlier handling comes back.
    ~TerminationSignal();
    TerminationSignal(const TerminationSignal&) = delete;
    TerminationSignal& operator=(const TerminationSignal&) = delete;

private:
    std::function<void()> onRequest;
    int readEnd = -1;
    struct sigaction previous = {};
};
