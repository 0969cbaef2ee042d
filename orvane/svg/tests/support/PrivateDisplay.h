#pragma once

#include <sys/types.h>

// A private X display for programs that run real windows in tests: Xvfb on a display number it picks itself
// (so several can run side by side), DISPLAY pointed at it, and the window-manager atoms JUCE expects interned.
// Without Xvfb the existing DISPLAY is used. With withGLX the server also offers GLX (for OpenGL tests, which
// then draw with Mesa's software renderer).
namespace Orvane::Testing
{
class PrivateDisplay
{
public:
    explicit PrivateDisplay(bool withGLX = false);
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    bool started() const { return server > 0; }

private:
    pid_t server = -1;
    void* atomKeeper = nullptr; // the X connection that keeps the atoms alive
};
} // namespace Orvane::Testing
