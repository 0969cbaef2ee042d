#pragma once

#include "app/shell/QuarrowInterface.h"

#include <juce_core/juce_core.h>

#include <iostream>
#include <vector>

// The headless staff mode ("--commandLine"): signs in, checks that the account is an administrator, stages a
// library version and, when asked, uploads its files to S3. Every message is one UTF-8 line on standard
// output; the result becomes the exit code (true 0, false 1). Keeps no state between calls.
class CommandLine
{
public:
    using Options = juce::HashMap<juce::String, juce::String>;

    // True only for "--help" and for a payload step that succeeded. A password of "-" is read as one line
    // from `input`, so that it stays out of the process's command line and the shell's history.
    static bool runCommandLine(const juce::StringArray& args, QuarrowInterface& core, std::istream& input = std::cin);
    static bool preparePayload(const Options& options, QuarrowInterface& core, bool isAdmin);
    static bool uploadToS3(const juce::String& libraryFolder, const std::vector<juce::String>& files,
                           const juce::String& s3Location, QuarrowInterface& core);

    // name=value arguments: the key trimmed, the value without one pair of surrounding quotes, then trimmed.
    static void parseOptions(const juce::StringArray& args, Options& options);
    // The option's folder as an absolute, normal path: "~" is the home folder, a relative path is taken from
    // the working directory, trailing separators are dropped.
    static juce::String absoluteFolder(const juce::String& text);
    // 100 × done ÷ total with two decimals; a run of no bytes is complete.
    static juce::String percentage(std::uint64_t done, std::uint64_t total);

    // Ends a sign-in waiting for the core as failed: a core job that throws never calls its callback (its error
    // goes to the application's unhandled-exception report). Any thread; nothing happens when no run waits.
    static void jobFailed();

    // Writes one whole line and flushes, whichever thread calls.
    static void printLine(const juce::String& line);
    static void printUsage();
};
