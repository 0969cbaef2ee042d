#pragma once

#include <thread>

// The framework reads every system font file the first time any typeface is made, also one made from the
// embedded font data, and the menu bar's text needs the system's default face. Made on the message thread,
// that read delays the first frame by its whole length (a tenth of a second with a few hundred fonts, more on
// a desktop with many). start() runs it on a thread of its own while the window system, the core and the
// context start; wait() must come before the message thread makes or looks up a typeface, since the
// framework's font list is built without a lock. Nothing drawn changes: the same list is read, only earlier.
class SystemFontScan
{
public:
    SystemFontScan() = default;
    ~SystemFontScan();
    SystemFontScan(const SystemFontScan&) = delete;
    SystemFontScan& operator=(const SystemFontScan&) = delete;

    void start();
    // Returns once the list is complete; at once when no scan was started or it was waited for already.
    void wait();

private:
    std::thread scan;
};
