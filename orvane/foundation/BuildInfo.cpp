/*
 * Turns the compiler's date and time strings into a juce::Time, and reads a library checkout's
 * commit from Git's own files without running Git. The lookup climbs from a source file to a
 * folder with a .git directory, reads a HEAD file, then the ref file it names. A step that finds
 * nothing ends in an object with no properties, so callers test for "commit", not for null.
 */
#include "orvane/foundation/BuildInfo.h"

namespace Orvane
{
juce::Time parseBuildTime(const juce::String& dateText, const juce::String& timeText)
{
    static const char* const months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    juce::StringArray date;
    date.addTokens(dateText, " \t\r\n", "");
    // A one-digit day is padded, so "Feb  3 2026" yields an empty token that would otherwise land
    // in date[1] and give day 0.
    date.removeEmptyStrings();

    int month = 0;
    for (int i = 0; i < 12; ++i)
        if (date[0].equalsIgnoreCase(months[i]))
        {
            month = i;
            break;
        }
    const int day = date[1].getIntValue();
    const int year = date[2].getIntValue();

    juce::StringArray time;
    time.addTokens(timeText, ":", "");
    return juce::Time(year, month, day, time[0].getIntValue(), time[1].getIntValue(), 0, 0, true);
}

juce::Time getBuildTime() { return parseBuildTime(__DATE__, __TIME__); }

juce::var getSourceInfoFor(const juce::File& sourceFile)
{
    auto emptyObject = [] { return juce::var(new juce::DynamicObject()); };
    if (!sourceFile.existsAsFile())
        return emptyObject();

    juce::File repository;
    for (auto folder = sourceFile.getParentDirectory();; folder = folder.getParentDirectory())
    {
        // Only a directory ends the climb: a submodule's .git is usually a plain file, so the
        // search goes on to the enclosing checkout.
        if (folder.getChildFile(".git").isDirectory())
        {
            repository = folder;
            break;
        }
        if (folder.isRoot() || folder.getParentDirectory() == folder)
            return emptyObject();
    }

    const auto head = repository.getChildFile("modules/submodules/OrvaneLib/HEAD");
    if (!head.existsAsFile())
        return emptyObject();
    const auto headText = head.loadFileAsString().trimStart();
    if (!headText.startsWith("ref: "))
        return emptyObject();
    // "ref: refs/heads/main" leaves "refs/heads/main"; the line end must go or it would become
    // part of the file name.
    const auto ref = headText.substring(5).trimEnd();
    if (ref.isEmpty())
        return emptyObject();

    const auto refFile = head.getParentDirectory().getChildFile(ref);
    if (!refFile.existsAsFile())
        return emptyObject();
    const auto commit = refFile.loadFileAsString().trim();
    auto info = emptyObject();
    if (commit.isNotEmpty())
    {
        info.getDynamicObject()->setProperty("commit", commit);
        info.getDynamicObject()->setProperty("ref", ref);
    }
    return info;
}

juce::var getLibrarySourceInfo()
{
    // The compiler records this file's path as it was given; a relative one is taken from the working folder.
    return getSourceInfoFor(juce::File::getCurrentWorkingDirectory().getChildFile(__FILE__));
}
} // namespace Orvane
