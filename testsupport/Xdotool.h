#pragma once

#include "testsupport/ArchiveTools.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace testsupport
{
// Runs xdotool with the arguments on the test display: false when xdotool is not installed. Any other failure
// fails the test, so a click or key press that never happened cannot pass unnoticed. `settle`, when given, runs
// afterwards (a message loop, so that the window takes the event).
inline bool xdotool(std::vector<std::string> arguments, const std::function<void()>& settle = {})
{
    arguments.insert(arguments.begin(), "xdotool");
    const int status = runTool(arguments);
    if (status == 127)
        return false;
    EXPECT_EQ(status, 0) << "xdotool " << arguments[1];
    if (settle)
        settle();
    return true;
}
} // namespace testsupport
