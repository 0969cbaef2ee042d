#include "orvane/svg/tests/support/PrivateDisplay.h"

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

namespace
{
// Starts Xvfb with -displayfd and points DISPLAY at it; returns its pid, or -1 when it cannot start.
pid_t startPrivateDisplay(bool withGLX)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0)
    {
        close(fds[0]);
        prctl(PR_SET_PDEATHSIG, SIGTERM); // never outlive a crashed test
        const std::string fd = std::to_string(fds[1]);
        if (withGLX)
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1280x1024x24",
                   "+extension", "GLX", static_cast<char*>(nullptr));
        else
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1280x1024x24",
                   static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty())
    {
        waitpid(pid, nullptr, 0);
        return -1;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return pid;
}

// With no window manager on the private display, the window-manager atoms that JUCE looks up (without
// creating them) when it opens a window do not exist, and using them fails the window. Intern them here; the
// connection stays open for the whole run, since the server forgets its atoms when its last client leaves.
Display* internWindowManagerAtoms()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return nullptr;
    const char* const names[] = { "WM_PROTOCOLS",
                                  "WM_TAKE_FOCUS",
                                  "WM_DELETE_WINDOW",
                                  "_NET_WM_PING",
                                  "WM_CHANGE_STATE",
                                  "WM_STATE",
                                  "_NET_WM_WINDOW_TYPE",
                                  "_NET_WM_STATE",
                                  "_NET_WM_STATE_HIDDEN",
                                  "_NET_WM_WINDOW_TYPE_NORMAL",
                                  "_NET_WM_WINDOW_TYPE_COMBO" };
    for (const auto* name : names)
        XInternAtom(display, name, False);
    XSync(display, False);
    return display;
}
} // namespace

namespace Orvane::Testing
{
PrivateDisplay::PrivateDisplay(bool withGLX) : server(startPrivateDisplay(withGLX))
{
    if (server > 0)
        atomKeeper = internWindowManagerAtoms();
}

PrivateDisplay::~PrivateDisplay()
{
    if (atomKeeper != nullptr)
        XCloseDisplay(static_cast<Display*>(atomKeeper));
    if (server > 0)
    {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
}
} // namespace Orvane::Testing
