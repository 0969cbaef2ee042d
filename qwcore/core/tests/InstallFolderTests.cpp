/*
 * Checks how getInstallFolder turns a library file's numeric target and installation path into a
 * folder. Each test builds an AppData over a FixedSecurity and passes it with a library folder and
 * a file made by libraryFile. A plug-in folder stored through setPluginPath comes before the
 * system folders, which these tests supply through environment variables. Content, and targets of
 * other systems without a chosen folder, resolve inside the library, where the installation path
 * is appended and checked. The call throws for an unknown target and for a path that leaves the
 * library.
 */
#include "qwcore/core/InstallFolder.h"
#include "vacore/Filesystem/CheckedJoin.h"
#include "qwcore/core/tests/support/FixedSecurity.h"
#include "testsupport/ScopedEnvironment.h"

#include <gtest/gtest.h>

namespace
{
using testsupport::FixedSecurity;

// With no path given, a target that resolves inside the library yields the library folder itself:
// libraryFile(0) gives "/data/Libraries/My Library".
qwcore::LibraryFile libraryFile(int target, const char* installationPath = "")
{
    qwcore::LibraryFile f;
    f.installation_target = target;
    f.installation_path = installationPath;
    return f;
}
} // namespace

TEST(InstallFolderTest, EachTargetKindGetsItsFolder)
{
    // User and system folders get different values, so the result shows which one was picked:
    // target 3 must give /usr/local/lib/vst, not /home/u/.vst, while no folder is chosen in the
    // settings.
    testsupport::ScopedEnvironment env;
    env.set("VA_VST_USER_DIR", "/home/u/.vst")
        .set("VA_VST_SYSTEM_DIR", "/usr/local/lib/vst")
        .set("VA_VST3_USER_DIR", "/home/u/.vst3")
        .set("VA_VST3_SYSTEM_DIR", "/usr/local/lib/vst3")
        .set("VA_AU_DIR", "/home/u/plug/AU")
        .set("VA_AAX_DIR", "/home/u/plug/AAX");
    FixedSecurity security{ juce::File("/nonexistent/Settings") };
    qwcore::AppData settings("1.0", security);
    // Target 2 must still resolve to the value of VA_AU_DIR after this call.
    settings.setPluginPath(2, false, "/ignored/au"); // AU can have no user folder
    const VACore::Filesystem::Path library("/data/Libraries/My Library");

    // The AU row carries "Sub" and the expected folder lacks it, because the installation path
    // counts only inside the library. The Windows VST row, with no VST folder chosen, does land in
    // the library and so keeps its "Win".
    const struct
    {
        const char* name;
        qwcore::LibraryFile file;
        const char* folder;
    } cases[] = {
        { "content", libraryFile(0), "/data/Libraries/My Library" },
        { "content in a subfolder", libraryFile(0, "Samples"), "/data/Libraries/My Library/Samples" },
        { "AAX", libraryFile(1), "/home/u/plug/AAX" },
        { "AU", libraryFile(2, "Sub"), "/home/u/plug/AU" },
        { "VST without user folder", libraryFile(3), "/usr/local/lib/vst" },
        { "VST3 without user folder", libraryFile(4), "/usr/local/lib/vst3" },
        { "Windows VST", libraryFile(33, "Win"), "/data/Libraries/My Library/Win" },
        { "Windows VST3", libraryFile(66), "/data/Libraries/My Library" },
        { "Windows AAX", libraryFile(32), "/data/Libraries/My Library" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(qwcore::getInstallFolder(settings, library, c.file).getFullPathName(), juce::String(c.folder))
            << c.name;
}

TEST(InstallFolderTest, UserChosenPluginFolderWins)
{
    testsupport::ScopedEnvironment env;
    env.set("VA_VST3_SYSTEM_DIR", "/usr/local/lib/vst3").set("VA_VST_SYSTEM_DIR", "/usr/local/lib/vst");
    FixedSecurity security{ juce::File("/nonexistent/Settings") };
    qwcore::AppData settings("1.0", security);
    const VACore::Filesystem::Path library("/data/Libraries/My Library");

    // The preferences store the VST3 folder for 64 bit only, the VST folder for both word sizes.
    settings.setPluginPath(4, false, "/home/u/My VST3");
    // The last two calls differ only in the flag for the word size. Both store the same folder, so
    // the expectation for target 3 holds whichever entry is read.
    settings.setPluginPath(3, false, "/home/u/My VST");
    settings.setPluginPath(3, true, "/home/u/My VST");
    EXPECT_EQ(qwcore::getInstallFolder(settings, library, libraryFile(4)).getFullPathName(), "/home/u/My VST3");
    EXPECT_EQ(qwcore::getInstallFolder(settings, library, libraryFile(3)).getFullPathName(), "/home/u/My VST");
    // A chosen folder applies to other systems' targets of the format as well; it need not exist.
    EXPECT_EQ(qwcore::getInstallFolder(settings, library, libraryFile(66)).getFullPathName(), "/home/u/My VST3");

    // After this call the earlier choice no longer counts: target 4, which gave /home/u/My VST3
    // above, falls back to VA_VST3_SYSTEM_DIR.
    settings.setPluginPath(4, false, "");
    EXPECT_EQ(qwcore::getInstallFolder(settings, library, libraryFile(4)).getFullPathName(), "/usr/local/lib/vst3");
}

TEST(InstallFolderTest, UnknownPluginTargetThrows)
{
    FixedSecurity security{ juce::File("/nonexistent/Settings") };
    qwcore::AppData settings("1.0", security);
    // A try block is used so that the message can be compared too. Returning normally reaches
    // ADD_FAILURE, and an exception of another type passes the handler and fails the test.
    try
    {
        qwcore::getInstallFolder(settings, VACore::Filesystem::Path("/lib"), libraryFile(7));
        ADD_FAILURE() << "no exception";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Could not determine plugin type");
    }
}

TEST(InstallFolderTest, StoreInstallationPathStaysInsideTheLibrary)
{
    FixedSecurity security{ juce::File("/nonexistent/Settings") };
    qwcore::AppData settings("1.0", security);
    const VACore::Filesystem::Path library("/data/Libraries/My Library");

    EXPECT_EQ(qwcore::getInstallFolder(settings, library, libraryFile(0, "Samples/Piano")).getFullPathName(),
              "/data/Libraries/My Library/Samples/Piano");
    // A leading "~" is part of a name here, never the home folder.
    EXPECT_EQ(qwcore::getInstallFolder(settings, library, libraryFile(0, "~")).getFullPathName(),
              "/data/Libraries/My Library/~");

    // "Samples/../../x" starts with a valid subfolder and then climbs to /data/Libraries/x, so
    // looking at the first component alone would not catch it. Target 33 takes the same check as
    // content only while no VST folder is chosen, which is why setPluginPath is called after this
    // loop.
    for (const char* path : { "/etc", "../../outside", "../elsewhere", "Samples/../../x" })
        for (int target : { 0, 33 })
        {
            SCOPED_TRACE(std::string(path) + " for target " + std::to_string(target));
            try
            {
                const auto folder = qwcore::getInstallFolder(settings, library, libraryFile(target, path));
                ADD_FAILURE() << "gave " << folder.text();
            }
            catch (const VACore::Filesystem::UnsafePathError& e)
            {
                // The error must quote the path exactly as the library file gave it, for example
                // "../elsewhere" with its quotation marks, not a joined or normalised form.
                EXPECT_NE(std::string(e.what()).find(std::string("\"") + path + "\""), std::string::npos) << e.what();
            }
        }

    // A plug-in going to its own folder does not use the installation path.
    settings.setPluginPath(3, false, "/home/u/My VST");
    // This is the same "../elsewhere" that targets 0 and 33 were refused for above.
    EXPECT_EQ(qwcore::getInstallFolder(settings, library, libraryFile(3, "../elsewhere")).getFullPathName(),
              "/home/u/My VST");
}
