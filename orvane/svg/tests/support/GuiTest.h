#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <ostream>

// Helpers of the GUI test main (link orvane_gui_testmain): tests run on the message thread with JUCE's GUI
// initialised and a private X display.
namespace Orvane::Testing
{
// Runs the message loop (timers, async calls) for the given time, then returns.
void runMessageLoopFor(int milliseconds);
} // namespace Orvane::Testing

namespace juce
{
// Readable failure messages for text lists.
inline void PrintTo(const StringArray& texts, std::ostream* os)
{
    *os << "[" << texts.joinIntoString(", ").toStdString() << "]";
}
} // namespace juce
