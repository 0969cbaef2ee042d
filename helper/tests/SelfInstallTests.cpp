#include "helper/SelfInstall.h"
#include "vacore/PrivilegedHelper/Authorisation.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>

using namespace VACore::PrivilegedHelper;
namespace fs = std::filesystem;

namespace
{
mode_t modeOf(const fs::path& path)
{
    struct stat status = {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Everything the install step touches, inside a temporary folder.
struct Places
{
    testsupport::TempFolder tmp;
    testsupport::ScopedEnvironment environment;
    fs::path tools = tmp / "libexec", units = tmp / "units", socket = tmp / "run" / "QuarrowHelper.sock",
             actions = tmp / "polkit-actions";

    Places()
    {
        environment.set("VA_PRIVILEGED_TOOLS_DIR", tools.string())
            .set("VA_SYSTEMD_UNIT_DIR", units.string())
            .set("VA_POLKIT_ACTIONS_DIR", actions.string())
            .set("VA_HELPER_SOCKET", socket.string())
            .set("VA_SYSTEM_LOG_DIR", (tmp / "log").string());
    }
};

// Stands in for the helper: listens on the socket it is given and waits.
const char* listeningScript = R"(#!/usr/bin/python3
import os, socket, sys, time
path = sys.argv[sys.argv.index("--socket") + 1]
os.makedirs(os.path.dirname(path), exist_ok=True)
s = socket.socket(socket.AF_UNIX)
s.bind(path)
s.listen()
time.sleep(120)
)";
} // namespace

TEST(SelfInstall, UnitTexts)
{
    const auto service = serviceUnitText("/usr/local/libexec/QuarrowHelper");
    EXPECT_NE(service.find("\nExecStart=\"/usr/local/libexec/QuarrowHelper\"\n"), std::string::npos);
    EXPECT_NE(service.find("\nRequires=QuarrowHelper.socket\n"), std::string::npos);
    EXPECT_NE(serviceUnitText("/opt/a \"b\"\\c").find("ExecStart=\"/opt/a \\\"b\\\"\\\\c\"\n"), std::string::npos);
    EXPECT_NE(service.find("\nRestart=on-failure\n"), std::string::npos) << "the stand-in for launchd's KeepAlive";

    const auto socket = socketUnitText("/run/veltrane-audio/QuarrowHelper.sock");
    EXPECT_NE(socket.find("\nListenStream=/run/veltrane-audio/QuarrowHelper.sock\n"), std::string::npos);
    EXPECT_NE(socket.find("\nSocketMode=0666\n"), std::string::npos);
    EXPECT_NE(socket.find("\nWantedBy=sockets.target\n"), std::string::npos);
}

TEST(SelfInstall, CopiesWritesUnitsAndStartsTheHelperOnItsSocket)
{
    Places places;
    const auto program = places.tmp / "packaged" / "QuarrowHelper";
    testsupport::writeFile(program, listeningScript);
    ::chmod(program.c_str(), 0755);
    // An earlier install's left-over temporary file does not stop this one.
    testsupport::writeFile(places.tools / ".QuarrowHelper.new", "stale");

    const auto result = installSelf(program);
    ASSERT_EQ(result.status, selfInstallSucceeded) << result.message;
    ASSERT_GT(result.startedPid, 0);

    EXPECT_TRUE(isListening(places.socket));
    EXPECT_EQ(testsupport::readFile(places.tools / "QuarrowHelper"), listeningScript);
    EXPECT_EQ(modeOf(places.tools / "QuarrowHelper"), 0544u);
    EXPECT_EQ(modeOf(places.units / "QuarrowHelper.service"), 0644u);
    EXPECT_EQ(modeOf(places.units / "QuarrowHelper.socket"), 0644u);
    EXPECT_EQ(testsupport::readFile(places.units / "QuarrowHelper.service"),
              serviceUnitText(places.tools / "QuarrowHelper"));
    EXPECT_EQ(testsupport::readFile(places.units / "QuarrowHelper.socket"), socketUnitText(places.socket));
    EXPECT_EQ(modeOf(places.actions / "com.veltraneaudio.helper.policy"), 0644u);
    EXPECT_EQ(testsupport::readFile(places.actions / "com.veltraneaudio.helper.policy"), polkitPolicyText());
    EXPECT_FALSE(fs::exists(places.tools / ".QuarrowHelper.new"));

    // The started helper is a daemon of its own, not a child of the install step.
    EXPECT_NE(::getsid(result.startedPid), ::getsid(0));
    ::kill(result.startedPid, SIGKILL);
}

TEST(SelfInstall, FailuresAreReported)
{
    Places places;
    // A program that does not exist.
    auto result = installSelf(places.tmp / "missing");
    EXPECT_EQ(result.status, selfInstallFailed);
    EXPECT_NE(result.message.find("Cannot read"), std::string::npos) << result.message;
    EXPECT_FALSE(fs::exists(places.tools / "QuarrowHelper"));

    // A program that never listens.
    const auto program = places.tmp / "packaged" / "QuarrowHelper";
    testsupport::writeFile(program, "#!/bin/sh\nexit 3\n");
    ::chmod(program.c_str(), 0755);
    result = installSelf(program);
    EXPECT_EQ(result.status, selfInstallFailed);
    EXPECT_NE(result.message.find("did not start listening"), std::string::npos) << result.message;

    // A tools folder that cannot be made.
    testsupport::writeFile(places.tmp / "file", "x");
    places.environment.set("VA_PRIVILEGED_TOOLS_DIR", (places.tmp / "file" / "libexec").string());
    result = installSelf(program);
    EXPECT_EQ(result.status, selfInstallFailed);
    EXPECT_NE(result.message.find("Cannot create"), std::string::npos) << result.message;
}

TEST(SelfInstall, IsListeningSeesOnlyListeningSockets)
{
    testsupport::TempFolder tmp;
    const auto path = tmp / "s.sock";
    EXPECT_FALSE(isListening(path));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_FALSE(isListening(path)) << "bound, not yet listening";
    ASSERT_EQ(::listen(fd, 1), 0);
    EXPECT_TRUE(isListening(path));
    EXPECT_FALSE(isListening(tmp / "s.soc"));
    ::close(fd);
}
