#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The one table of system places. Every place can be overridden by an environment variable (named beside
// each function) so that tests and development runs stay inside a temporary folder.
namespace platform::places
{
using Path = std::filesystem::path;

// VA_HELPER_SOCKET: the helper's listening socket.
Path helperSocket();
// VA_SYSTEM_LOG_DIR: the machine-wide log folder of the helper (never a fallback into /tmp).
Path systemLogDir();
// VA_HELPER_CRASH_REPORTS_DIR: the helper's own crash-report database (root-owned; never a client's choice).
Path helperCrashReportsDir();
// VA_POLKIT_ACTIONS_DIR: where polkit reads action definitions (the helper's .policy file goes there).
Path polkitActionsDir();
// VA_PRIVILEGED_TOOLS_DIR: where the installed helper executable lives.
Path privilegedToolsDir();
// VA_SYSTEMD_UNIT_DIR: where the helper's service and socket units are written.
Path systemdUnitDir();
// VA_APPLICATIONS_DIR: the only folder an application update may replace (its own folder in it).
Path applicationsDir();
// VA_HELPER_ROOTS: the administrator's list of further folders the helper may write in, one absolute path
// a line (used only when the file is root-owned and not writable by group or others).
Path helperRootsFile();
// VA_BUNDLED_HELPER_DIR: the helper carried beside the application binary ("libexec" next to it).
Path bundledHelperDir();
// VA_MUSIC_DIR: the user's music folder (XDG_MUSIC_DIR of user-dirs.dirs, default ~/Music).
Path musicDir();
// VA_SETTINGS_DIR: the maker's settings folder (music folder + "Veltrane Audio/Settings").
Path settingsDir();
// VA_APP_SUPPORT_DIR: the per-user application data folder ($XDG_CONFIG_HOME/Veltrane Audio).
Path appSupportDir();
// VA_USER_LOGS_DIR: the per-user log folder ($XDG_STATE_HOME/com.veltraneaudio).
Path userLogsDir();
// VA_VOLUME_ROOTS (colon-separated): folders under which external drives are mounted.
std::vector<Path> volumeRoots();

// Plug-in folders: VA_VST_USER_DIR, VA_VST_SYSTEM_DIR, VA_VST3_USER_DIR, VA_VST3_SYSTEM_DIR,
// VA_AU_DIR, VA_AAX_DIR.
Path vstUserDir();
Path vstSystemDir();
Path vst3UserDir();
Path vst3SystemDir();
Path auDir();
Path aaxDir();

// Helpers the table is built from, exposed for the places of later layers.
Path homeDir();
std::string userName();
} // namespace platform::places
