/*
 * Tests where platform::places puts files and folders on Linux: the defaults, the effect of HOME
 * and the XDG variables, and the VA_ variables that override them. The functions take no
 * arguments, so the tests steer them through the process environment, changed through
 * ScopedEnvironment, and a variable has to be set before the call it should affect. HOME points to
 * a temporary folder where places below it are checked, which keeps the user's own configuration
 * out.
 */
#include "platform/SystemPlaces.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace places = platform::places;
using places::Path;

namespace
{
using Env = testsupport::ScopedEnvironment;

// Cleared before the defaults are checked, since one of these set on the machine would replace the
// expected value. A new override whose default is tested there belongs in this list;
// VA_POLKIT_ACTIONS_DIR is handled in a test of its own.
const char* overrides[] = { "VA_HELPER_SOCKET",
                            "VA_SYSTEM_LOG_DIR",
                            "VA_HELPER_CRASH_REPORTS_DIR",
                            "VA_PRIVILEGED_TOOLS_DIR",
                            "VA_SYSTEMD_UNIT_DIR",
                            "VA_APPLICATIONS_DIR",
                            "VA_HELPER_ROOTS",
                            "VA_BUNDLED_HELPER_DIR",
                            "VA_MUSIC_DIR",
                            "VA_SETTINGS_DIR",
                            "VA_APP_SUPPORT_DIR",
                            "VA_USER_LOGS_DIR",
                            "VA_VOLUME_ROOTS",
                            "VA_VST_USER_DIR",
                            "VA_VST_SYSTEM_DIR",
                            "VA_VST3_USER_DIR",
                            "VA_VST3_SYSTEM_DIR",
                            "VA_AU_DIR",
                            "VA_AAX_DIR" };
} // namespace

TEST(SystemPlacesTest, DefaultsFollowTheLinuxLayout)
{
    // A new home has no user-dirs.dirs, so musicDir() falls back to Music below it.
    testsupport::TempFolder home;
    Env env;
    for (auto name : overrides)
        env.unset(name);
    env.set("HOME", home.path().string());
    env.unset("XDG_CONFIG_HOME");
    env.unset("XDG_STATE_HOME");
    const auto h = home.path();

    // The calls run while this table is built, so the environment has to be complete by now.
    const std::pair<Path, Path> cases[] = {
        { places::helperSocket(), "/run/veltrane-audio/QuarrowHelper.sock" },
        { places::systemLogDir(), "/var/log/Veltrane Audio" },
        { places::helperCrashReportsDir(), "/var/lib/veltrane-audio/Helper/CrashReports" },
        { places::privilegedToolsDir(), "/usr/local/libexec" },
        { places::systemdUnitDir(), "/etc/systemd/system" },
        { places::applicationsDir(), "/opt/Veltrane Audio" },
        { places::helperRootsFile(), "/etc/veltrane-audio/helper-roots" },
        { places::musicDir(), h / "Music" },
        { places::settingsDir(), h / "Music/Veltrane Audio/Settings" },
        { places::appSupportDir(), h / ".config/Veltrane Audio" },
        { places::userLogsDir(), h / ".local/state/com.veltraneaudio" },
        { places::vstUserDir(), h / ".vst" },
        { places::vstSystemDir(), "/usr/local/lib/vst" },
        { places::vst3UserDir(), h / ".vst3" },
        { places::vst3SystemDir(), "/usr/local/lib/vst3" },
        { places::auDir(), h / ".local/share/Veltrane Audio/Plug-Ins/AU" },
        { places::aaxDir(), h / ".local/share/Veltrane Audio/Plug-Ins/AAX" },
    };
    for (const auto& [actual, expected] : cases)
        EXPECT_EQ(actual, expected);

    // Only the last component is compared; the folders above it are left open.
    EXPECT_EQ(places::bundledHelperDir().filename(), "libexec");
    const auto roots = places::volumeRoots();
    // ASSERT rather than EXPECT, as the lines below index up to 3.
    ASSERT_EQ(roots.size(), 4u);
    EXPECT_EQ(roots[0], Path("/media") / places::userName());
    EXPECT_EQ(roots[1], Path("/run/media") / places::userName());
    EXPECT_EQ(roots[2], Path("/mnt"));
    EXPECT_EQ(roots[3], Path("/Volumes"));
}

TEST(SystemPlacesTest, XdgFoldersAndUserDirsAreHonoured)
{
    testsupport::TempFolder home;
    Env env;
    for (auto name : overrides)
        env.unset(name);
    env.set("HOME", home.path().string());
    env.set("XDG_CONFIG_HOME", (home / "cfg").string());
    env.set("XDG_STATE_HOME", (home / "state").string());
    // musicDir() has to find this file below XDG_CONFIG_HOME, pass over the comment and the
    // desktop entry, and put in the value of HOME: "$HOME/Musik" becomes Musik in the temporary
    // folder.
    testsupport::writeFile(home / "cfg/user-dirs.dirs",
                           "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_MUSIC_DIR=\"$HOME/Musik\"\n");

    EXPECT_EQ(places::musicDir(), home / "Musik");
    EXPECT_EQ(places::settingsDir(), home / "Musik/Veltrane Audio/Settings");
    EXPECT_EQ(places::appSupportDir(), home / "cfg/Veltrane Audio");
    EXPECT_EQ(places::userLogsDir(), home / "state/com.veltraneaudio");

    // A relative XDG value is ignored, as the XDG rules say.
    env.set("XDG_STATE_HOME", "relative/state");
    // The environment is read again here: the same call gave state/com.veltraneaudio before the
    // variable changed.
    EXPECT_EQ(places::userLogsDir(), home / ".local/state/com.veltraneaudio");
}

TEST(SystemPlacesTest, EveryPlaceCanBeOverridden)
{
    Env env;
    // Function pointers rather than results, so that each place is called after its variable is
    // set. volumeRoots() returns a list and is checked on its own below.
    const std::pair<const char*, Path (*)()> cases[] = {
        { "VA_HELPER_SOCKET", places::helperSocket },
        { "VA_SYSTEM_LOG_DIR", places::systemLogDir },
        { "VA_HELPER_CRASH_REPORTS_DIR", places::helperCrashReportsDir },
        { "VA_PRIVILEGED_TOOLS_DIR", places::privilegedToolsDir },
        { "VA_SYSTEMD_UNIT_DIR", places::systemdUnitDir },
        { "VA_APPLICATIONS_DIR", places::applicationsDir },
        { "VA_BUNDLED_HELPER_DIR", places::bundledHelperDir },
        { "VA_HELPER_ROOTS", places::helperRootsFile },
        { "VA_MUSIC_DIR", places::musicDir },
        { "VA_SETTINGS_DIR", places::settingsDir },
        { "VA_APP_SUPPORT_DIR", places::appSupportDir },
        { "VA_USER_LOGS_DIR", places::userLogsDir },
        { "VA_VST_USER_DIR", places::vstUserDir },
        { "VA_VST_SYSTEM_DIR", places::vstSystemDir },
        { "VA_VST3_USER_DIR", places::vst3UserDir },
        { "VA_VST3_SYSTEM_DIR", places::vst3SystemDir },
        { "VA_AU_DIR", places::auDir },
        { "VA_AAX_DIR", places::aaxDir },
    };
    for (const auto& [name, place] : cases)
    {
        // The value contains the variable's name, so a place that reads a wrong variable is
        // caught: VA_AU_DIR must give /tmp/override/VA_AU_DIR. Variables from earlier rounds stay
        // set, so VA_SETTINGS_DIR is also seen to win over the settings folder derived from
        // VA_MUSIC_DIR.
        const auto value = std::string("/tmp/override/") + name;
        env.set(name, value);
        EXPECT_EQ(place(), Path(value)) << name;
    }

    env.unset("VA_SETTINGS_DIR");
    env.set("VA_MUSIC_DIR", "/tmp/m");
    EXPECT_EQ(places::settingsDir(), Path("/tmp/m/Veltrane Audio/Settings")) << "settings follow the music folder";

    // Split at the colons this gives /tmp/a, an empty part and /tmp/b; the empty part is dropped.
    env.set("VA_VOLUME_ROOTS", "/tmp/a::/tmp/b");
    EXPECT_EQ(places::volumeRoots(), (std::vector<Path>{ "/tmp/a", "/tmp/b" }));
}

TEST(SystemPlacesTest, PolkitActionsFolder)
{
    Env env;
    // Unset here because `overrides` does not list this variable.
    env.unset("VA_POLKIT_ACTIONS_DIR");
    EXPECT_EQ(places::polkitActionsDir(), Path("/usr/share/polkit-1/actions"));
    env.set("VA_POLKIT_ACTIONS_DIR", "/tmp/override/actions");
    EXPECT_EQ(places::polkitActionsDir(), Path("/tmp/override/actions"));
}
