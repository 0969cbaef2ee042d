/*
 * Works out where the program's folders, sockets and files are, from environment variables, the
 * user's passwd entry and built-in defaults. Most places go through overridable(), where a VA_
 * variable replaces the default outright. Nothing is cached, so each call sees the current
 * environment, and nothing is created or checked for existence. The per-user places build on
 * homeDir(), xdgBase() and musicDir(), so a change to one of these moves whatever is derived from
 * it.
 */
#include "platform/SystemPlaces.h"

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <unistd.h>

namespace platform::places
{
namespace
{
std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v != nullptr ? std::string(v) : std::string();
}

// A variable that is set but empty counts as unset. A relative value is taken as it is, unlike in
// xdgBase.
Path overridable(const char* variable, const Path& fallback)
{
    auto v = env(variable);
    return v.empty() ? fallback : Path(v);
}

struct PasswdEntry
{
    std::string name, home;
};

PasswdEntry passwdEntry()
{
    PasswdEntry entry;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may return -1 when it has no fixed limit, and then 16384 bytes are used.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd pw{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &result) == 0 && result != nullptr)
    {
        // The fields point into the local buffer, so they are copied into strings before it goes
        // away. A failed lookup leaves both empty.
        entry.name = pw.pw_name != nullptr ? pw.pw_name : "";
        entry.home = pw.pw_dir != nullptr ? pw.pw_dir : "";
    }
    return entry;
}

Path xdgBase(const char* variable, const char* defaultBelowHome)
{
    auto v = env(variable);
    // The XDG rules ignore relative values.
    if (!v.empty() && v.front() == '/')
        return Path(v);
    return homeDir() / defaultBelowHome;
}

// XDG_MUSIC_DIR="$HOME/Music" from user-dirs.dirs, as `xdg-user-dir MUSIC` reads it.
Path musicFromUserDirs()
{
    std::ifstream in(xdgBase("XDG_CONFIG_HOME", ".config") / "user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_MUSIC_DIR=";
    while (std::getline(in, line))
    {
        // Only lines that begin with the key count, which passes over comments, and the first such
        // line decides the result.
        if (line.rfind(key, 0) != 0)
            continue;
        auto value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // With a home of /home/ann, "$HOME/Music" loses its quotes, then its first five
        // characters, and becomes /home/ann/Music.
        if (value.rfind("$HOME", 0) == 0)
            value = homeDir().string() + value.substr(5);
        // A relative value, or one equal to the home folder itself, gives an empty path, and
        // musicDir() then uses its own default.
        if (!value.empty() && value.front() == '/' && Path(value) != homeDir())
            return Path(value);
        return {};
    }
    return {};
}
} // namespace

// HOME wins over the passwd entry, so a caller can redirect all paths below home.
Path homeDir()
{
    auto home = env("HOME");
    if (!home.empty())
        return Path(home);
    return Path(passwdEntry().home);
}

std::string userName()
{
    auto name = passwdEntry().name;
    // The opposite order to homeDir(): the passwd name comes first and USER only fills in when it
    // is missing.
    return name.empty() ? env("USER") : name;
}

Path helperSocket() { return overridable("VA_HELPER_SOCKET", "/run/veltrane-audio/QuarrowHelper.sock"); }
Path systemLogDir() { return overridable("VA_SYSTEM_LOG_DIR", "/var/log/Veltrane Audio"); }
Path helperCrashReportsDir()
{
    return overridable("VA_HELPER_CRASH_REPORTS_DIR", "/var/lib/veltrane-audio/Helper/CrashReports");
}
Path polkitActionsDir() { return overridable("VA_POLKIT_ACTIONS_DIR", "/usr/share/polkit-1/actions"); }
Path privilegedToolsDir() { return overridable("VA_PRIVILEGED_TOOLS_DIR", "/usr/local/libexec"); }
Path systemdUnitDir() { return overridable("VA_SYSTEMD_UNIT_DIR", "/etc/systemd/system"); }
Path applicationsDir() { return overridable("VA_APPLICATIONS_DIR", "/opt/Veltrane Audio"); }
Path helperRootsFile() { return overridable("VA_HELPER_ROOTS", "/etc/veltrane-audio/helper-roots"); }

Path bundledHelperDir()
{
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // A program at /opt/app/bin/tool gives /opt/app/bin/libexec. If the link cannot be read, the
    // path is relative to the working folder.
    return overridable("VA_BUNDLED_HELPER_DIR", ec ? Path("libexec") : exe.parent_path() / "libexec");
}

Path musicDir()
{
    auto fromUserDirs = musicFromUserDirs();
    return overridable("VA_MUSIC_DIR", fromUserDirs.empty() ? homeDir() / "Music" : fromUserDirs);
}

// Follows the music folder: VA_MUSIC_DIR=/data gives /data/Veltrane Audio/Settings unless
// VA_SETTINGS_DIR is set.
Path settingsDir() { return overridable("VA_SETTINGS_DIR", musicDir() / "Veltrane Audio" / "Settings"); }
Path appSupportDir()
{
    return overridable("VA_APP_SUPPORT_DIR", xdgBase("XDG_CONFIG_HOME", ".config") / "Veltrane Audio");
}
Path userLogsDir()
{
    return overridable("VA_USER_LOGS_DIR", xdgBase("XDG_STATE_HOME", ".local/state") / "com.veltraneaudio");
}

std::vector<Path> volumeRoots()
{
    std::vector<Path> roots;
    auto v = env("VA_VOLUME_ROOTS");
    // The variable replaces the default list instead of adding to it. Empty items are dropped, so
    // "/a::/b" gives /a and /b.
    if (!v.empty())
    {
        std::stringstream in(v);
        std::string item;
        while (std::getline(in, item, ':'))
            if (!item.empty())
                roots.emplace_back(item);
        return roots;
    }
    auto user = userName();
    // Removable media are commonly mounted in a folder per user below these two, hence the user
    // name.
    roots.emplace_back(Path("/media") / user);
    roots.emplace_back(Path("/run/media") / user);
    roots.emplace_back("/mnt");
    roots.emplace_back("/Volumes");
    return roots;
}

// The plug-in folders come in per-user and system-wide forms for VST and VST3; the AU and AAX ones
// lie below home only.
Path vstUserDir() { return overridable("VA_VST_USER_DIR", homeDir() / ".vst"); }
Path vstSystemDir() { return overridable("VA_VST_SYSTEM_DIR", "/usr/local/lib/vst"); }
Path vst3UserDir() { return overridable("VA_VST3_USER_DIR", homeDir() / ".vst3"); }
Path vst3SystemDir() { return overridable("VA_VST3_SYSTEM_DIR", "/usr/local/lib/vst3"); }
Path auDir() { return overridable("VA_AU_DIR", homeDir() / ".local/share/Veltrane Audio/Plug-Ins/AU"); }
Path aaxDir() { return overridable("VA_AAX_DIR", homeDir() / ".local/share/Veltrane Audio/Plug-Ins/AAX"); }
} // namespace platform::places
