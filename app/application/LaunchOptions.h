#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The application's own launch options, read from whole arguments only: "--testing-port=" or
// "--e2e-test-port=" followed by decimal digits of a port from 1 to 65535 (the first valid one of each
// counts), "--skip-helper" and "--commandLine" exactly. Anything else is not an option of the application:
// it is listed among `ignored` (a deep link, the command-line mode's own name=value arguments). So a link
// opened from a web page never sets a port or skips the helper.
struct LaunchOptions
{
    std::optional<int> testingPort;
    std::optional<int> e2eTestPort;
    bool skipHelper = false;
    bool commandLine = false;
    juce::StringArray ignored;

    static LaunchOptions parse(const juce::StringArray& arguments);

    // The port of an argument "<prefix><digits>" with a value from 1 to 65535; nothing otherwise.
    static std::optional<int> portOf(const juce::String& argument, const juce::String& prefix);

    // The arguments as one text for the log: when they hold a deep link, only the link from
    // "veltraneaudio://" on (what came before it is dropped); and the value of every secret option ("--password=",
    // tokens, keys) is replaced by "<redacted>".
    static juce::String forLog(const juce::StringArray& arguments);
    static juce::String forLog(const juce::String& commandLine);
};
