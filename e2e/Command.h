#pragma once

#include "e2e/Response.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace quillfen::e2e
{
// A command from the controller: its name, the sender's uuid (every answer carries it) and its arguments.
struct Command
{
    juce::String type;
    juce::Uuid uuid = juce::Uuid::null();
    juce::var args;

    // The empty command (not valid) for text that is not a JSON object.
    static Command fromJson(const juce::String& json);

    bool isValid() const;

    // The argument as text: texts as they are, numbers in decimal, booleans "1" and "0"; "" when absent or
    // null. Names are matched exactly, case included.
    juce::String getArg(const juce::String& name) const;
    juce::var getArgValue(const juce::String& name) const;

    // The failure "Missing <name>" for the first named argument whose text is empty; nothing when all are set.
    std::optional<Response> checkRequiredArgs(const juce::StringArray& names) const;

    // For the log: "Type: ...\r\nArgs: <multi-line JSON>\r\n".
    juce::String toString() const;
};
} // namespace quillfen::e2e
