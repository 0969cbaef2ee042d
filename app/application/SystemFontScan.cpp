#include "app/application/SystemFontScan.h"

#include <juce_graphics/juce_graphics.h>

SystemFontScan::~SystemFontScan() { wait(); }

void SystemFontScan::start()
{
    if (scan.joinable())
        return;
    // Asking for the family names builds the framework's list of system fonts.
    scan = std::thread([] { juce::Font::findAllTypefaceNames(); });
}

void SystemFontScan::wait()
{
    if (scan.joinable())
        scan.join();
}
