/*
 * Checks how a build time is read from the compiler's date and time texts, and how a commit and
 * ref are looked up from the path of a source file. The lookup tests build a small repository in a
 * temporary folder, with a .git folder, a source file, a HEAD file and usually a ref file. They
 * then ask for that source file's info and compare the property names of the object returned. A
 * lookup that finds nothing is expected to give an empty object rather than a void value.
 */
#include "orvane/foundation/BuildInfo.h"

#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
namespace fs = std::filesystem;
using testsupport::writeFile;

// The path's bytes are decoded as UTF-8, so a temporary folder with non-ASCII characters in its
// name still resolves.
juce::File toFile(const fs::path& p) { return juce::File(juce::String::fromUTF8(p.c_str())); }

TEST(BuildTime, ParsesTheCompilersTexts)
{
    // Seconds are dropped, so 09:05:59 becomes 9:05:00.000. juce::Time counts months from 0, so
    // Feb is 1 and Dec is 11. The month matches in either case, and an unknown name such as Foo
    // falls back to 0, January. The double space in "Feb  3" is how compilers pad a one-digit day.
    const struct
    {
        const char* date;
        const char* time;
        juce::Time expected;
    } cases[] = {
        { "Feb  3 2026", "09:05:59", juce::Time(2026, 1, 3, 9, 5, 0, 0, true) },
        { "Dec 31 2025", "23:59:01", juce::Time(2025, 11, 31, 23, 59, 0, 0, true) },
        { "dec 24 2025", "12:00:00", juce::Time(2025, 11, 24, 12, 0, 0, 0, true) },
        { "Foo 10 2025", "08:30:00", juce::Time(2025, 0, 10, 8, 30, 0, 0, true) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Orvane::parseBuildTime(c.date, c.time), c.expected) << c.date << " " << c.time;
}

TEST(BuildTime, IsThisLibrarysCompileTime)
{
    const auto built = Orvane::getBuildTime();
    EXPECT_LE(built.toMilliseconds(), juce::Time::getCurrentTime().toMilliseconds());
    EXPECT_EQ(built.getSeconds(), 0);
    EXPECT_EQ(built.getMilliseconds(), 0);
    EXPECT_GE(built.getYear(), 2023);
}

struct SourceInfoFixture : ::testing::Test
{
    // Files stay in place between calls within one test; only HEAD changes its text. The lookup
    // runs last because it reads what was just written.
    juce::var infoFor(const std::string& headText, bool writeRef = true)
    {
        writeFile(temp / "repo/.git/config", "");
        writeFile(temp / "repo/src/CoreLib/globals.cpp", "");
        writeFile(temp / "repo/modules/submodules/OrvaneLib/HEAD", headText);
        // Both the padded ref file and a padded HEAD must be trimmed for the comparisons with
        // "0123abcd" and "refs/heads/main" to hold.
        if (writeRef)
            writeFile(temp / "repo/modules/submodules/OrvaneLib/refs/heads/main", "  0123abcd\n");
        return Orvane::getSourceInfoFor(toFile(temp / "repo/src/CoreLib/globals.cpp"));
    }
    static juce::StringArray keys(const juce::var& info)
    {
        juce::StringArray names;
        // A void result also has no names, so this check is what tells it apart from an empty
        // object. It does not stop the test, hence the null check after it.
        EXPECT_NE(info.getDynamicObject(), nullptr);
        if (auto* object = info.getDynamicObject())
            for (const auto& p : object->getProperties())
                names.add(p.name.toString());
        return names;
    }

    testsupport::TempFolder temp;
};

TEST_F(SourceInfoFixture, ReadsTheSubmodulesRef)
{
    const auto info = infoFor("  ref: refs/heads/main \n");
    EXPECT_EQ(keys(info), (juce::StringArray{ "commit", "ref" }));
    EXPECT_EQ(info["commit"].toString(), "0123abcd");
    EXPECT_EQ(info["ref"].toString(), "refs/heads/main");
}

TEST_F(SourceInfoFixture, GivesAnEmptyObjectWhenSomethingIsMissing)
{
    // A detached HEAD holds the commit itself without "ref:", so there is no ref to follow.
    EXPECT_TRUE(keys(infoFor("0123abcd0123abcd\n")).isEmpty()) << "detached checkout";
    EXPECT_TRUE(keys(infoFor("ref: refs/heads/other\n")).isEmpty()) << "missing ref file";
    EXPECT_TRUE(keys(infoFor("ref: \n")).isEmpty()) << "empty ref";
    EXPECT_TRUE(keys(Orvane::getSourceInfoFor(toFile(temp / "repo/src/none.cpp"))).isEmpty()) << "no source";

    // The folder has to go first, since a file cannot be created under a name that a folder holds.
    fs::remove_all(temp / "repo/.git");
    writeFile(temp / "repo/.git", "gitdir: elsewhere\n");
    EXPECT_TRUE(keys(Orvane::getSourceInfoFor(toFile(temp / "repo/src/CoreLib/globals.cpp"))).isEmpty())
        << "a .git file is no repository folder";
}

TEST_F(SourceInfoFixture, AnEmptyRefFileGivesAnEmptyObject)
{
    // The ref file exists but trims to nothing, and then even the known ref name is left out of
    // the result.
    writeFile(temp / "repo/modules/submodules/OrvaneLib/refs/heads/blank", " \n");
    EXPECT_TRUE(keys(infoFor("ref: refs/heads/blank\n", false)).isEmpty());
}

TEST(LibrarySourceInfo, OutsideACheckoutOfTheLibraryIsEmpty)
{
    const auto info = Orvane::getLibrarySourceInfo();
    // Stops the test on null, because the next line dereferences the pointer.
    ASSERT_NE(info.getDynamicObject(), nullptr);
    EXPECT_EQ(info.getDynamicObject()->getProperties().size(), 0);
}
} // namespace
