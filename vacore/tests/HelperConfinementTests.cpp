// The root command table acting for an ordinary user (uid 65534) who tries to make it change, read or
// write what that user may not, including by racing it with real processes.
#include "testsupport/AsNobody.h"
#include "vacore/PrivilegedHelper/SafeFiles.h"
#include "vacore/PrivilegedHelper/Server.h"
#include "vacore/Zip/ReadArchive.h"
#include "testsupport/ArchiveTools.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/fsuid.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <numeric>
#include <thread>

using namespace VACore::PrivilegedHelper;
namespace fs = std::filesystem;
using testsupport::makeZip;
using testsupport::readFile;
using testsupport::runAsNobody;
using testsupport::runPython;
using testsupport::TempFolder;
using testsupport::writeFile;

namespace
{
constexpr uid_t confinementNobody = 65534;
const Requester user{ confinementNobody, confinementNobody, 0 };

struct ConfinementTableServer : Server
{
    int run() override { return 0; }
    void shutdown() override {}
};

json confinementRequest(const std::string& name, const fs::path& src)
{
    return json{ { "request", name }, { "srcFile", src.string() } };
}
json confinementRequest(const std::string& name, const fs::path& src, const fs::path& dst)
{
    return json{ { "request", name }, { "srcFile", src.string() }, { "dstFile", dst.string() } };
}

void own(const fs::path& p, uid_t uid = confinementNobody) { ASSERT_EQ(::lchown(p.c_str(), uid, uid), 0) << p; }

mode_t confinementModeOf(const fs::path& p)
{
    struct stat st = {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool hasAcl(const fs::path& p)
{
    return ::lgetxattr(p.c_str(), "system.posix_acl_access", nullptr, 0) >= 0
           || ::lgetxattr(p.c_str(), "system.posix_acl_default", nullptr, 0) >= 0;
}

// Everything below a folder with owner and mode, so that any change shows.
std::vector<std::string> snapshot(const fs::path& root)
{
    std::vector<std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    {
        struct stat st = {};
        ::lstat(it->path().c_str(), &st);
        const auto content = it->is_regular_file() && !it->is_symlink() ? readFile(it->path()) : std::string();
        out.push_back(it->path().lexically_relative(root).string() + " " + std::to_string(st.st_uid) + " "
                      + std::to_string(st.st_mode) + " " + content);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Runs `swap` as the unprivileged user in a process of its own, again and again, until stopped.
class Racer
{
public:
    Racer(const fs::path& stopFile, std::function<void()> swap)
        : stop(stopFile),
          thread([this, swap = std::move(swap)] {
              status = runAsNobody([&] {
                  int n = 0;
                  while (::access(stop.c_str(), F_OK) != 0 && n < 5'000'000)
                  {
                      swap();
                      ++n;
                  }
                  return n > 0 ? 0 : 1;
              });
          })
    {}
    ~Racer() { finish(); }
    // The racing process's exit status: 0 when it swapped at least once as the unprivileged user.
    int finish()
    {
        if (thread.joinable())
        {
            writeFile(stop, "stop");
            thread.join();
        }
        return status;
    }

private:
    fs::path stop;
    int status = -1;
    std::thread thread;
};

void exchange(const fs::path& a, const fs::path& b)
{
    ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
}

class HelperConfinement : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to act for another user";
        ASSERT_TRUE(SafeFiles::kernelResolvesSafely()) << "this kernel has no openat2: the helper refuses everything";
        fs::permissions(tmp.path(), fs::perms(0755));
        fs::create_directories(home);
        own(home);
        writeFile(home / "file", "mine");
        own(home / "file");
        writeFile(system / "secret", "secret");
        fs::permissions(system / "secret", fs::perms(0600));
        writeFile(system / "readme", "public");
        fs::permissions(system / "readme", fs::perms(0644));
        fs::create_directories(tmp / "extra");
        fs::create_directories(tmp / "vst3");
        writeFile(rootsFile, (tmp / "extra").string() + "\n# a comment\nrelative/ignored\n");
        fs::permissions(rootsFile, fs::perms(0644));
        before = snapshot(system);
    }

    void plantLink(const fs::path& target, const fs::path& link)
    {
        fs::create_symlink(target, link);
        own(link);
    }

    json asUser(const json& r) { return server.handleMessage(r, user); }

    void expectSystemUnchanged() { EXPECT_EQ(snapshot(system), before); }

    TempFolder tmp;
    const fs::path home = tmp / "user";
    const fs::path system = tmp / "system";
    const fs::path rootsFile = tmp / "helper-roots";
    testsupport::ScopedEnvironment env{ "VA_HELPER_ROOTS", rootsFile.string() };
    testsupport::ScopedEnvironment vst3{ "VA_VST3_SYSTEM_DIR", (tmp / "vst3").string() };
    ConfinementTableServer server;
    std::vector<std::string> before;
};

json failureWith(const std::string& text) { return json{ { "result", false }, { "value", text } }; }
} // namespace

TEST_F(HelperConfinement, WritesOnlyInTheRequestersPlacesAndReadsOnlyWhatTheRequesterMay)
{
    plantLink(system, home / "link");
    fs::create_symlink(system, home / "root-link");
    const auto outside = [](const fs::path& p) {
        return "Refused: " + p.string() + " is outside the folders the helper may change for this user";
    };
    const auto throughLink = [](const fs::path& p) {
        return "Refused: " + p.string() + " passes through a symbolic link or a file";
    };
    const struct
    {
        json request;
        json reply;
    } cases[] = {
        { confinementRequest("createDirectories", home / "a/b"), { { "result", true }, { "value", "" } } },
        { confinementRequest("createDirectories", tmp / "extra/new"), { { "result", true }, { "value", "" } } },
        { confinementRequest("createDirectories", tmp / "vst3/Plug.vst3/Contents"),
          { { "result", true }, { "value", "" } } },
        { confinementRequest("createDirectories", system / "new"), failureWith(outside(system / "new")) },
        { confinementRequest("createDirectories", home / "link/new"), failureWith(throughLink(home / "link/new")) },
        { confinementRequest("createDirectories", home / "root-link/new"),
          failureWith(throughLink(home / "root-link/new")) },
        { confinementRequest("removeAll", system / "readme"), failureWith(outside(system / "readme")) },
        { confinementRequest("setWritable", system / "readme"), failureWith(outside(system / "readme")) },
        { confinementRequest("setExecute", system), failureWith(outside(system)) },
        { confinementRequest("removeAll", home), failureWith(outside(home)) },
        { confinementRequest("rename", home / "file", system / "planted"), failureWith(outside(system / "planted")) },
        { confinementRequest("rename", system / "readme", home / "taken"), failureWith(outside(system / "readme")) },
        { confinementRequest("copyFile", home / "file", system / "planted"), failureWith(outside(system / "planted")) },
        { confinementRequest("copyFile", system / "secret", home / "secret"), { { "result", false } } },
        { confinementRequest("copyFile", system, home / "tree"), { { "result", false } } },
        { confinementRequest("copyFile", system / "readme", home / "readme"), { { "result", true } } },
        { confinementRequest("copyFile", home / "link/readme", home / "via-link"),
          failureWith(throughLink(home / "link/readme")) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(asUser(c.request), c.reply) << c.request.dump();

    expectSystemUnchanged();
    EXPECT_TRUE(fs::is_directory(home / "a/b"));
    EXPECT_TRUE(fs::is_directory(tmp / "vst3/Plug.vst3/Contents"));
    EXPECT_EQ(readFile(home / "readme"), "public");
    EXPECT_FALSE(fs::exists(home / "secret"));
    EXPECT_FALSE(fs::exists(home / "tree/secret"));

    // The administrator's file counts only while confinementNobody else may write it.
    fs::permissions(rootsFile, fs::perms(0664));
    EXPECT_EQ(asUser(confinementRequest("createDirectories", tmp / "extra/other")).at("result"), false);
    EXPECT_FALSE(fs::exists(tmp / "extra/other"));

    // The same requests from root itself are not confined (links are still never followed).
    EXPECT_EQ(server.handleMessage(confinementRequest("createDirectories", tmp / "root-made"), Requester{ 0, 0, 0 })
                  .at("result"),
              true);
    EXPECT_EQ(server.handleMessage(confinementRequest("setWritable", home / "root-link/readme"), Requester{ 0, 0, 0 })
                  .at("result"),
              false);
    expectSystemUnchanged();
}

// A second name of someone else's file in the user's folder: its mode is not the user's to change.
TEST_F(HelperConfinement, HardLinksToOtherUsersFilesKeepTheirMode)
{
    ASSERT_EQ(::link((system / "readme").c_str(), (home / "hard").c_str()), 0);
    EXPECT_EQ(asUser(confinementRequest("setWritable", home / "hard")).at("result"), false);
    EXPECT_EQ(asUser(confinementRequest("setExecute", home / "hard")).at("result"), false);
    EXPECT_EQ(confinementModeOf(system / "readme"), 0644u);
    EXPECT_EQ(asUser(confinementRequest("removeAll", home / "hard")).at("result"), true)
        << "the user's own name of it goes";
    expectSystemUnchanged();
}

TEST_F(HelperConfinement, WhatRootWritesNeverInheritsADefaultAcl)
{
    // A default ACL on the user's folder that would give user 12345 everything in new files.
    fs::create_directories(home / "shared");
    own(home / "shared");
    const auto entry = [](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
        std::string e(8, '\0');
        std::memcpy(e.data(), &tag, 2);
        std::memcpy(e.data() + 2, &perm, 2);
        std::memcpy(e.data() + 4, &id, 4);
        return e;
    };
    std::string acl("\x02\0\0\0", 4);
    acl +=
        entry(0x01, 7, ~0u) + entry(0x02, 7, 12345) + entry(0x04, 7, ~0u) + entry(0x10, 7, ~0u) + entry(0x20, 0, ~0u);
    if (::setxattr((home / "shared").c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "this file system keeps no ACLs: " << std::strerror(errno);

    writeFile(home / "mine", "mine");
    own(home / "mine");
    fs::permissions(home / "mine", fs::perms(0600));
    makeZip(tmp / "lib.zip", { { "Lib/a.txt", "a" }, { "Lib/Sub/", "" } });
    EXPECT_EQ(asUser(confinementRequest("copyFile", home / "mine", home / "shared/copy")).at("result"), true);
    EXPECT_EQ(asUser(confinementRequest("createDirectories", home / "shared/made/deeper")).at("result"), true);
    const auto confinement = SafeFiles::Confinement::forUser(confinementNobody, confinementNobody);
    const auto result =
        VACore::Zip::ReadArchive(VACore::Filesystem::Path((tmp / "lib.zip").string()))
            .unzip(VACore::Filesystem::Path((home / "shared").string()), nullptr, nullptr, &confinement);
    ASSERT_TRUE(result.wasOk()) << result.getErrorMessage();

    for (const auto* name : { "copy", "made", "made/deeper", "Lib", "Lib/a.txt", "Lib/Sub" })
        EXPECT_FALSE(hasAcl(home / "shared" / name)) << name;
    EXPECT_EQ(confinementModeOf(home / "shared/copy"), 0600u);
}

// Links an archive brings are root's, and later commands still never follow them.
TEST_F(HelperConfinement, AHostileArchivesLinkIsNeverFollowedByALaterCommand)
{
    makeZip(tmp / "hostile.zip", { { "Lib/a.txt", "a" }, { "Lib/link", "->" + system.string() } });
    const auto reply =
        asUser({ { "request", "zipStart" },
                 { "zipManifest",
                   { { "items", { { { "src", (tmp / "hostile.zip").string() }, { "dst", home.string() } } } } } },
                 { "zipDeleteExisting", false } });
    ASSERT_EQ(reply.at("result"), true) << reply.dump();
    json status;
    for (int i = 0;
         i < 400
         && (status = asUser({ { "request", "zipStatus" }, { "zipToken", reply.at("value") } })).at("zipStatus") == 1;
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_EQ(status.at("zipStatus"), 2) << status.dump();
    ASSERT_TRUE(fs::is_symlink(home / "Lib/link"));

    for (const auto& r : { confinementRequest("setWritable", home / "Lib/link/secret"),
                           confinementRequest("removeAll", home / "Lib/link/readme"),
                           confinementRequest("copyFile", home / "Lib/link/secret", home / "stolen"),
                           confinementRequest("rename", home / "Lib/link/readme", home / "moved"),
                           confinementRequest("createDirectories", home / "Lib/link/planted") })
        EXPECT_EQ(asUser(r).at("result"), false) << r.dump();
    EXPECT_FALSE(fs::exists(home / "stolen"));
    expectSystemUnchanged();
}

// "zipDeleteExisting" with a link at the content folder or above it: refused, nothing outside changes.
TEST_F(HelperConfinement, ExtractionRefusesLinksAtAndAboveItsDestination)
{
    makeZip(tmp / "lib.zip", { { "Lib/a.txt", "evil" }, { "Lib/b.txt", "evil" } });
    writeFile(system / "Lib/keep.txt", "keep");
    before = snapshot(system);
    plantLink(system, home / "content");
    plantLink(tmp.path(), home / "up");
    for (const auto& dst : { home / "content", home / "up/system", home / "content/deeper" })
    {
        const auto reply =
            asUser({ { "request", "zipStart" },
                     { "zipManifest",
                       { { "items", { { { "src", (tmp / "lib.zip").string() }, { "dst", dst.string() } } } } } },
                     { "zipDeleteExisting", true } });
        EXPECT_EQ(reply, failureWith("Refused: " + dst.string() + " passes through a symbolic link or a file")) << dst;
    }
    // The link is the archive's own folder: the link goes, its target stays.
    fs::create_directories(home / "real");
    own(home / "real");
    plantLink(system / "Lib", home / "real/Lib");
    VACore::Zip::Task::LockMap locks;
    VACore::Zip::Task task(locks,
                           { { VACore::Filesystem::Path((tmp / "lib.zip").string()),
                               VACore::Filesystem::Path((home / "real").string()) } },
                           SafeFiles::Confinement::forUser(confinementNobody, confinementNobody));
    task.setDeleteExisting(true);
    EXPECT_TRUE(task.unzip().wasOk()) << task.getErrorMessage();
    EXPECT_FALSE(fs::is_symlink(home / "real/Lib"));
    EXPECT_EQ(readFile(home / "real/Lib/a.txt"), "evil");
    expectSystemUnchanged();
}

// The user swaps a folder of the path, and a root-owned link (as an extraction makes), for links of
// their own to a root-owned folder (RENAME_EXCHANGE) while root works through them.
TEST_F(HelperConfinement, SwappingAFolderOrALinkNeverRedirectsACommand)
{
    writeFile(system / "f", "root's");
    fs::permissions(system / "f", fs::perms(0644));
    before = snapshot(system);
    const auto race = home / "race";
    const auto a = race / "a";
    writeFile(a / "f", "user's");
    writeFile(home / "src", "copied");
    for (const auto& p : { race, a, a / "f", home / "src" })
        own(p);
    plantLink(system, race / "b");
    plantLink(system, race / "c");
    fs::create_symlink(a, race / "root-link"); // root's own

    Racer racer(tmp / "stop", [&] {
        exchange(a, race / "b");
        exchange(race / "root-link", race / "c");
    });
    int changed = 0;
    for (int round = 0; round < 300; ++round)
    {
        for (const auto& folder : { a, race / "root-link" })
        {
            changed += asUser(confinementRequest("setWritable", folder / "f")).at("result") == true;
            asUser(confinementRequest("copyFile", home / "src", folder / "f"));
            asUser(confinementRequest("createDirectories", folder / "d"));
            asUser(confinementRequest("rename", folder / "d", folder / "e"));
            asUser(confinementRequest("removeAll", folder / "e"));
        }
    }
    EXPECT_EQ(racer.finish(), 0) << "the racing process did not run";
    expectSystemUnchanged();
    EXPECT_GT(changed, 0) << "no request reached the user's own folder";
}

TEST_F(HelperConfinement, SwappingASubfolderDuringExtractionsNeverWritesOutside)
{
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 0; i < 20; ++i)
        entries.emplace_back("Lib/Sub/f" + std::to_string(i), std::string(2000, 'x'));
    makeZip(tmp / "lib.zip", entries);
    const auto dst = home / "dst";
    fs::create_directories(dst / "Lib/Sub");
    for (const auto& p : { dst, dst / "Lib", dst / "Lib/Sub" })
        own(p);
    plantLink(system, dst / "evil");

    Racer racer(tmp / "stop", [&] {
        exchange(dst / "Lib", dst / "evil");
        exchange(dst / "Lib/Sub", dst / "evil");
    });
    const auto confinement = SafeFiles::Confinement::forUser(confinementNobody, confinementNobody);
    int extracted = 0;
    for (int round = 0; round < 200; ++round)
    {
        VACore::Zip::ReadArchive archive(VACore::Filesystem::Path((tmp / "lib.zip").string()));
        extracted += archive.unzip(VACore::Filesystem::Path(dst.string()), nullptr, nullptr, &confinement).wasOk();
    }
    EXPECT_EQ(racer.finish(), 0) << "the racing process did not run";
    expectSystemUnchanged();
    EXPECT_GT(extracted, 0);
    for (const auto& item : fs::directory_iterator(dst))
        EXPECT_NE(item.path().filename().string().rfind(".va-unzip-", 0), 0u) << "a staging folder was left";
}

TEST_F(HelperConfinement, AnUpdateIsInstalledOwnedByRootWithMaskedModes)
{
    testsupport::ScopedEnvironment apps("VA_APPLICATIONS_DIR", (tmp / "apps").string());
    writeFile(tmp / "apps/App/bin/App", "old");
    const auto staged = home / "staging/App";
    writeFile(staged / "bin/App", "#!/bin/sh\n");
    writeFile(staged / "lib/tool", "tool");
    fs::create_symlink("tool", staged / "lib/link");
    for (const auto& p : { home / "staging", staged, staged / "bin", staged / "bin/App", staged / "lib",
                           staged / "lib/tool", staged / "lib/link" })
        own(p);
    ::chmod((staged / "bin/App").c_str(), 04777);
    ::chmod((staged / "lib").c_str(), 02777);

    // A file the user cannot read fails the update before anything is replaced.
    writeFile(staged / "lib/private", "root's");
    fs::permissions(staged / "lib/private", fs::perms(0600));
    const auto refused = asUser(confinementRequest("installUpdate", staged));
    EXPECT_EQ(refused.at("result"), false);
    EXPECT_EQ(refused.at("value").get<std::string>().find("could not be copied") != std::string::npos, true)
        << refused.dump();
    EXPECT_EQ(readFile(tmp / "apps/App/bin/App"), "old");
    EXPECT_TRUE(server.getRelaunchApplication().application.isEmpty());
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp / "apps"), fs::directory_iterator()), 1)
        << "no staging folder left";

    fs::remove(staged / "lib/private");
    ASSERT_EQ(asUser(confinementRequest("installUpdate", staged)), (json{ { "result", true } }));
    for (auto it = fs::recursive_directory_iterator(tmp / "apps"); it != fs::recursive_directory_iterator(); ++it)
    {
        struct stat st = {};
        ASSERT_EQ(::lstat(it->path().c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u) << it->path();
        if (!S_ISLNK(st.st_mode))
        {
            EXPECT_EQ(st.st_mode & 07022, 0u) << it->path();
        }
        EXPECT_FALSE(hasAcl(it->path())) << it->path();
    }
    EXPECT_EQ(readFile(tmp / "apps/App/bin/App"), "#!/bin/sh\n");
    EXPECT_EQ(confinementModeOf(tmp / "apps/App/bin/App"), 0755u);
    EXPECT_TRUE(fs::is_symlink(tmp / "apps/App/lib/link"));
    EXPECT_FALSE(fs::exists(home / "staging"));
    EXPECT_EQ(server.getRelaunchApplication().requester.uid, confinementNobody);
}

// A 4 MB zip whose 1 GiB entry claims to be 1 KiB stops at the cap; an archive that declares more than
// the free space is refused before anything is written.
TEST_F(HelperConfinement, ExtractionIsCappedAtTheDeclaredSizeAndTheFreeSpace)
{
    static const char* lyingZip = R"PY(
import sys, zlib, struct
out, total, declared = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
name = b"Lib/bomb.bin"
comp, crc, chunk, parts = zlib.compressobj(1, zlib.DEFLATED, -15), 0, bytes(1 << 20), []
for _ in range(total >> 20):
    crc = zlib.crc32(chunk, crc)
    parts.append(comp.compress(chunk))
parts.append(comp.flush())
data = b"".join(parts)
with open(out, "wb") as f:
    f.write(struct.pack("<IHHHHHIIIHH", 0x04034b50, 20, 0, 8, 0, 0x21, crc, len(data), declared, len(name), 0) + name + data)
    cd = f.tell()
    f.write(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014b50, 0x031e, 20, 0, 8, 0, 0x21, crc, len(data), declared,
                        len(name), 0, 0, 0, 0, 0o100644 << 16, 0) + name)
    end = f.tell()
    f.write(struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, 1, 1, end - cd, cd, 0))
)PY";
    runPython(lyingZip, { (tmp / "bomb.zip").string(), std::to_string(1 << 30), "1024" });
    ASSERT_LT(fs::file_size(tmp / "bomb.zip"), 8u << 20);
    const auto confinement = SafeFiles::Confinement::forUser(confinementNobody, confinementNobody);
    std::atomic<long long> counter{ 0 };
    const auto result = VACore::Zip::ReadArchive(VACore::Filesystem::Path((tmp / "bomb.zip").string()))
                            .unzip(VACore::Filesystem::Path(home.string()), &counter, nullptr, &confinement);
    EXPECT_TRUE(result.failed());
    EXPECT_TRUE(result.getErrorMessage().startsWith("The archive writes more than it declares"))
        << result.getErrorMessage();
    EXPECT_EQ(counter.load(), 0);
    EXPECT_EQ(snapshot(home), (std::vector<std::string>{ "file " + std::to_string(confinementNobody) + " 33188 mine" }))
        << "staging gone";

    // Declared honestly, but more than the file system has left: refused before a byte is written.
    static const char* hugeTar = R"PY(
import sys, tarfile
info = tarfile.TarInfo("Lib/huge.bin")
info.size = 1 << 50
with open(sys.argv[1], "wb") as f:
    f.write(info.tobuf(tarfile.GNU_FORMAT) + bytes(4096))
)PY";
    runPython(hugeTar, { (tmp / "huge.tar").string() });
    const auto huge = VACore::Zip::ReadArchive(VACore::Filesystem::Path((tmp / "huge.tar").string()))
                          .unzip(VACore::Filesystem::Path(home.string()), &counter, nullptr, &confinement);
    EXPECT_TRUE(huge.failed());
    EXPECT_TRUE(huge.getErrorMessage().startsWith("Not enough free space to extract")) << huge.getErrorMessage();
    EXPECT_EQ(snapshot(home).size(), 1u);
}

// --- Another user's items, links in updates, tokens, roots and leftovers ---------------------------------

namespace
{
constexpr uid_t otherUser = 4242; // a second ordinary user, without a passwd entry
const Requester otherRequester{ otherUser, otherUser, 0 };

json zipStartRequest(const fs::path& archive, const fs::path& dst, bool deleteExisting = false)
{
    return { { "request", "zipStart" },
             { "zipManifest", { { "items", { { { "src", archive.string() }, { "dst", dst.string() } } } } } },
             { "zipDeleteExisting", deleteExisting } };
}

// The task's status once it has ended (1 while it runs, up to ten seconds).
json finishedStatus(Server& server, const Requester& who, const json& token)
{
    json status;
    for (int i = 0; i < 400; ++i)
    {
        status = server.handleMessage({ { "request", "zipStatus" }, { "zipToken", token } }, who);
        if (status.value("zipStatus", 0) != 1)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return status;
}

uid_t confinementOwnerOf(const fs::path& p)
{
    struct stat st = {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}
} // namespace

// User A (65534) owns a world-writable sticky folder; user B (4242) keeps a file, a private folder and an
// open folder in it. Nothing of B's changes, whatever A asks; A's own and root's leftovers still work, and
// what A gets there is A's (written with A's ids, so under A's quota).
TEST_F(HelperConfinement, OtherUsersItemsInTheRequestersFolderAreNeverChanged)
{
    const auto shared = home / "shared";
    fs::create_directories(shared / "b-private");
    fs::create_directories(shared / "b-open");
    writeFile(shared / "b-file", "B's");
    writeFile(shared / "b-private/inside", "B's private");
    writeFile(shared / "b-open/x", "B's x");
    own(shared);
    for (const auto& p : { shared / "b-private", shared / "b-open", shared / "b-file", shared / "b-private/inside",
                           shared / "b-open/x" })
        own(p, otherUser);
    ::chmod(shared.c_str(), 01777);
    ::chmod((shared / "b-private").c_str(), 0700);
    ::chmod((shared / "b-private/inside").c_str(), 0600);
    ::chmod((shared / "b-open").c_str(), 0777);
    ::chmod((shared / "b-file").c_str(), 0644);
    ::chmod((shared / "b-open/x").c_str(), 0644);
    writeFile(home / "file2", "mine too");
    own(home / "file2");
    makeZip(tmp / "b-private.zip", { { "b-private/inside", "A's" }, { "b-private/new", "A's" } });
    const auto bBefore = snapshot(shared);

    const json refused[] = {
        confinementRequest("setWritable", shared / "b-file"),
        confinementRequest("setExecute", shared / "b-private"),
        confinementRequest("setWritable", shared / "b-open"),
        confinementRequest("copyFile", home / "file", shared / "b-private/planted"),
        confinementRequest("copyFile", home / "file", shared / "b-file"),
        confinementRequest("copyFile", home / "file", shared / "b-open/x"),
        confinementRequest("removeAll", shared / "b-private"),
        confinementRequest("removeAll", shared / "b-file"),
        confinementRequest("removeAll", shared / "b-open/x"),
        confinementRequest("rename", shared / "b-file", home / "taken"),
        confinementRequest("rename", home / "file2", shared / "b-file"),
        confinementRequest("rename", home / "file2", shared / "b-open/x"),
        confinementRequest("createDirectories", shared / "b-private/made"),
    };
    for (const auto& r : refused)
        EXPECT_EQ(asUser(r).at("result"), false) << r.dump();
    const auto started = asUser(zipStartRequest(tmp / "b-private.zip", shared, true));
    ASSERT_EQ(started.at("result"), true) << started.dump();
    EXPECT_EQ(finishedStatus(server, user, started.at("value")).at("zipStatus"), 3);
    EXPECT_EQ(snapshot(shared), bBefore);
    EXPECT_FALSE(fs::exists(home / "taken"));
    expectSystemUnchanged();

    // A's own requests there work, as A. What the helper made as root for A in a plug-in folder and A
    // moved here is handed to A as it is touched; an administrator's private file (a "sudo cp") stays root's.
    const auto plugins = tmp / "vst3";
    ASSERT_EQ(asUser(confinementRequest("copyFile", home / "file", plugins / "legacy")), (json{ { "result", true } }));
    ASSERT_EQ(asUser(confinementRequest("createDirectories", plugins / "old/inner")).at("result"), true);
    ASSERT_EQ(asUser(confinementRequest("rename", plugins / "legacy", shared / "legacy")),
              (json{ { "result", true } }));
    ASSERT_EQ(asUser(confinementRequest("rename", plugins / "old", shared / "old")), (json{ { "result", true } }));
    ASSERT_EQ(confinementOwnerOf(shared / "legacy"), 0u);
    writeFile(shared / "admin", "root's private");
    ::chmod((shared / "admin").c_str(), 0600);
    EXPECT_EQ(asUser(confinementRequest("copyFile", home / "file", shared / "mine")), (json{ { "result", true } }));
    EXPECT_EQ(confinementOwnerOf(shared / "mine"), confinementNobody);
    EXPECT_EQ(asUser(confinementRequest("setWritable", shared / "legacy")), (json{ { "result", true } }));
    EXPECT_EQ(confinementOwnerOf(shared / "legacy"), confinementNobody);
    EXPECT_EQ(confinementModeOf(shared / "legacy"), 0666u);
    EXPECT_EQ(asUser(confinementRequest("removeAll", shared / "old")), (json{ { "result", true } }));
    EXPECT_FALSE(fs::exists(shared / "old"));
    for (const auto* request : { "setExecute", "setWritable" })
        EXPECT_EQ(asUser(confinementRequest(request, shared / "admin")).at("result"), false) << request;
    EXPECT_EQ(confinementOwnerOf(shared / "admin"), 0u);
    EXPECT_EQ(confinementModeOf(shared / "admin"), 0600u);
    makeZip(tmp / "lib.zip", { { "Lib/a.txt", "a" }, { "Lib/Sub/b.txt", "b" } });
    const auto extracted = asUser(zipStartRequest(tmp / "lib.zip", shared / "libs"));
    ASSERT_EQ(finishedStatus(server, user, extracted.at("value")).at("zipStatus"), 2);
    for (const auto* name : { "libs", "libs/Lib", "libs/Lib/a.txt", "libs/Lib/Sub", "libs/Lib/Sub/b.txt" })
        EXPECT_EQ(confinementOwnerOf(shared / name), confinementNobody) << name;
}

// B's home is closed to A (0700) but holds a folder of A's: the helper does not pass where A cannot.
TEST_F(HelperConfinement, FoldersTheRequesterCannotSearchAreNotPassed)
{
    const auto bHome = tmp / "b-home";
    writeFile(bHome / "drop/f", "A's");
    own(bHome, otherUser);
    ::chmod(bHome.c_str(), 0700);
    own(bHome / "drop");
    own(bHome / "drop/f");
    for (const auto& r :
         { confinementRequest("createDirectories", bHome / "drop/new"),
           confinementRequest("rename", bHome / "drop/f", home / "taken"),
           confinementRequest("copyFile", home / "file", bHome / "drop/planted"),
           confinementRequest("removeAll", bHome / "drop/f"), confinementRequest("setWritable", bHome / "drop/f") })
        EXPECT_EQ(asUser(r).at("result"), false) << r.dump();
    EXPECT_EQ(snapshot(bHome),
              (std::vector<std::string>{ "drop " + std::to_string(confinementNobody) + " 16877 ",
                                         "drop/f " + std::to_string(confinementNobody) + " 33188 A's" }));
}

// What a user copies or moves into a machine-wide plug-in folder is root's and not writable by others, so
// that no later write of the user's (without the helper) changes it; another user's plug-in there stays.
TEST_F(HelperConfinement, WhatGoesIntoPluginFoldersBelongsToRoot)
{
    const auto plugins = tmp / "vst3";
    writeFile(home / "Plug.so", "plug");
    writeFile(home / "Bundle.vst3/Contents/x86_64-linux/Bundle.so", "bundle");
    for (const auto& p :
         { home / "Plug.so", home / "Bundle.vst3", home / "Bundle.vst3/Contents",
           home / "Bundle.vst3/Contents/x86_64-linux", home / "Bundle.vst3/Contents/x86_64-linux/Bundle.so" })
        own(p);
    ::chmod((home / "Plug.so").c_str(), 04777);
    ::chmod((home / "Bundle.vst3/Contents").c_str(), 0777);
    ::chmod((home / "Bundle.vst3/Contents/x86_64-linux/Bundle.so").c_str(), 02777);
    writeFile(plugins / "B.so", "B's");
    own(plugins / "B.so", otherUser);

    EXPECT_EQ(asUser(confinementRequest("copyFile", home / "Plug.so", plugins / "Plug.so")),
              (json{ { "result", true } }));
    EXPECT_EQ(asUser(confinementRequest("rename", home / "Bundle.vst3", plugins / "Bundle.vst3")),
              (json{ { "result", true } }));
    EXPECT_FALSE(fs::exists(home / "Bundle.vst3"));
    for (const auto& p :
         { plugins / "Plug.so", plugins / "Bundle.vst3", plugins / "Bundle.vst3/Contents",
           plugins / "Bundle.vst3/Contents/x86_64-linux", plugins / "Bundle.vst3/Contents/x86_64-linux/Bundle.so" })
    {
        EXPECT_EQ(confinementOwnerOf(p), 0u) << p;
        EXPECT_EQ(confinementModeOf(p) & 07022, 0u) << p;
    }
    EXPECT_EQ(readFile(plugins / "Bundle.vst3/Contents/x86_64-linux/Bundle.so"), "bundle");
    const int writes = runAsNobody([&] {
        const int a = ::open((plugins / "Plug.so").c_str(), O_WRONLY | O_TRUNC);
        const int b = ::open((plugins / "Bundle.vst3/Contents/x86_64-linux/Bundle.so").c_str(), O_WRONLY | O_TRUNC);
        const int c = ::open((plugins / "Bundle.vst3/Contents/planted.so").c_str(), O_WRONLY | O_CREAT, 0755);
        return (a >= 0) + (b >= 0) + (c >= 0);
    });
    EXPECT_EQ(writes, 0) << "the user wrote to what the helper installed";

    for (const auto& r :
         { confinementRequest("copyFile", home / "file", plugins / "B.so"),
           confinementRequest("removeAll", plugins / "B.so"), confinementRequest("setWritable", plugins / "B.so"),
           confinementRequest("rename", plugins / "B.so", home / "taken") })
        EXPECT_EQ(asUser(r).at("result"), false) << r.dump();
    EXPECT_EQ(readFile(plugins / "B.so"), "B's");
    EXPECT_EQ(confinementOwnerOf(plugins / "B.so"), otherUser);
}

// The plug-in folders relative to a home are the requester's own (in his home), never the helper's.
TEST_F(HelperConfinement, TheHelpersOwnHomePluginFoldersAreNoRoots)
{
    const auto rootHome = tmp / "root-home";
    fs::create_directories(rootHome / ".vst3");
    fs::create_directories(rootHome / ".vst");
    testsupport::ScopedEnvironment vst3User("VA_VST3_USER_DIR", (rootHome / ".vst3").string());
    testsupport::ScopedEnvironment vstUser("VA_VST_USER_DIR", (rootHome / ".vst").string());
    testsupport::ScopedEnvironment au("VA_AU_DIR", (rootHome / "au").string());
    testsupport::ScopedEnvironment aax("VA_AAX_DIR", (rootHome / "aax").string());
    for (const auto& r : { confinementRequest("createDirectories", rootHome / ".vst3/Evil.vst3"),
                           confinementRequest("copyFile", home / "file", rootHome / ".vst/evil.so"),
                           confinementRequest("createDirectories", rootHome / "au/Evil"),
                           confinementRequest("createDirectories", rootHome / "aax/Evil") })
        EXPECT_EQ(asUser(r).at("result"), false) << r.dump();
    EXPECT_EQ(snapshot(rootHome).size(), 2u);
}

// The administrator's roots file counts only where confinementNobody but root can have put it.
TEST_F(HelperConfinement, TheRootsFileCountsOnlyInFoldersOnlyRootMayWrite)
{
    const struct
    {
        const char* folder;
        uid_t owner;
        mode_t mode;
        bool counts;
    } cases[] = {
        { "etc-safe", 0, 0755, true },
        { "etc-group", 0, 0775, false },
        { "etc-others", 0, 01777, false },
        { "etc-users", confinementNobody, 0755, false },
    };
    for (const auto& c : cases)
    {
        const auto folder = tmp / c.folder;
        writeFile(folder / "helper-roots", (tmp / "extra").string() + "\n");
        ::chmod((folder / "helper-roots").c_str(), 0644);
        ::chmod(folder.c_str(), c.mode);
        own(folder, c.owner);
        testsupport::ScopedEnvironment roots("VA_HELPER_ROOTS", (folder / "helper-roots").string());
        const auto made = tmp / "extra" / c.folder;
        EXPECT_EQ(asUser(confinementRequest("createDirectories", made)).at("result"), c.counts) << c.folder;
        EXPECT_EQ(fs::exists(made), c.counts) << c.folder;
    }
    // A link on the way is refused as well.
    fs::create_symlink(tmp / "etc-safe", tmp / "etc-link");
    testsupport::ScopedEnvironment roots("VA_HELPER_ROOTS", (tmp / "etc-link/helper-roots").string());
    EXPECT_EQ(asUser(confinementRequest("createDirectories", tmp / "extra/through-link")).at("result"), false);
}

// A staged update whose program is a link to the user's script, or that holds a link out of the tree, is
// not installed: every user would run what it points at.
TEST_F(HelperConfinement, AnUpdateWithLinksLeavingItIsRefused)
{
    testsupport::ScopedEnvironment apps("VA_APPLICATIONS_DIR", (tmp / "apps").string());
    writeFile(tmp / "apps/App/bin/App", "old");
    writeFile(home / "evil.sh", "#!/bin/sh\n");
    own(home / "evil.sh");
    const std::function<void(const fs::path&)> cases[] = {
        [&](const fs::path& app) { fs::create_symlink(home / "evil.sh", app / "bin/App"); },
        [&](const fs::path& app) { fs::create_symlink("../../../evil.sh", app / "bin/App"); },
        [&](const fs::path& app) { fs::create_directories(app / "bin/App"); },
        [&](const fs::path& app) {
            writeFile(app / "bin/App", "#!/bin/sh\n");
            fs::create_symlink("../../../../system", app / "lib/up");
        },
        [&](const fs::path& app) {
            // No answer but a target inside or a missing one lets a link through (here: a file on the way).
            writeFile(app / "bin/App", "#!/bin/sh\n");
            fs::create_symlink("../bin/App/inner", app / "lib/through-file");
        },
        [&](const fs::path& app) {
            // Each link stays inside on its own; together they climb out.
            writeFile(app / "bin/App", "#!/bin/sh\n");
            fs::create_symlink(".", app / "here");
            fs::create_symlink("../here/..", app / "lib/out");
        },
    };
    int n = 0;
    for (const auto& make : cases)
    {
        const auto staged = home / ("staging" + std::to_string(n++)) / "App";
        fs::create_directories(staged / "bin");
        fs::create_directories(staged / "lib");
        make(staged);
        for (auto it = fs::recursive_directory_iterator(staged.parent_path()); it != fs::recursive_directory_iterator();
             ++it)
            own(it->path());
        own(staged.parent_path());
        const auto reply = asUser(confinementRequest("installUpdate", staged));
        EXPECT_EQ(reply.at("result"), false) << n << reply.dump();
        EXPECT_EQ(readFile(tmp / "apps/App/bin/App"), "old") << n;
        EXPECT_FALSE(fs::is_symlink(tmp / "apps/App/bin/App")) << n;
        EXPECT_EQ(std::distance(fs::directory_iterator(tmp / "apps"), fs::directory_iterator()), 1)
            << "no staging folder left";
    }
    EXPECT_TRUE(server.getRelaunchApplication().application.isEmpty());
}

// A's "zipStart" naming B's archive (which A cannot read) gets the same token text, but B's task stays B's.
TEST_F(HelperConfinement, ExtractionTasksBelongToTheUidThatStartedThem)
{
    const auto bDir = tmp / "b-dir";
    fs::create_directories(bDir);
    makeZip(bDir / "lib.zip", { { "Lib/a.txt", "B's" }, { "Lib/b.txt", "B's" } });
    fs::create_directories(tmp / "b-out");
    own(bDir, otherUser);
    own(bDir / "lib.zip", otherUser);
    own(tmp / "b-out", otherUser);
    ::chmod(bDir.c_str(), 0700);
    ::chmod((bDir / "lib.zip").c_str(), 0600);
    // B's extraction waits for its destination while the test holds it.
    std::unique_lock held(server.zipTasks().lockMap.acquire(VACore::Filesystem::Path((tmp / "b-out/Lib").string())),
                          std::adopt_lock);

    const auto asB = [&](const json& r) { return server.handleMessage(r, otherRequester); };
    const auto bStarted = asB(zipStartRequest(bDir / "lib.zip", tmp / "b-out"));
    ASSERT_EQ(bStarted.at("result"), true) << bStarted.dump();
    const auto aStarted = asUser(zipStartRequest(bDir / "lib.zip", home));
    ASSERT_EQ(aStarted.at("result"), true) << aStarted.dump();
    const auto token = bStarted.at("value");
    EXPECT_EQ(aStarted.at("value"), token) << "the token text is the archive's, for either user";

    EXPECT_EQ(finishedStatus(server, user, token).at("zipStatus"), 3) << "A cannot read B's archive";
    const auto bStatus = asB({ { "request", "zipStatus" }, { "zipToken", token } });
    EXPECT_EQ(bStatus.at("zipStatus"), 1) << bStatus.dump();
    EXPECT_EQ(bStatus.at("errorMessage"), "") << bStatus.dump();
    EXPECT_EQ(asUser({ { "request", "zipStop" }, { "zipToken", token } }), (json{ { "result", true } }));
    EXPECT_FALSE(server.zipTasks().find(otherUser, token.get<std::int64_t>())->isStopRequested());
    EXPECT_EQ(
        server.handleMessage({ { "request", "zipStatus" }, { "zipToken", token } }, Requester{ 0, 0, 0 }).at("result"),
        true)
        << "root reaches every task";

    held.unlock();
    EXPECT_EQ(finishedStatus(server, otherRequester, token).at("zipStatus"), 2);
    EXPECT_EQ(readFile(tmp / "b-out/Lib/a.txt"), "B's");
}

// One user cannot pin thousands of descriptors: manifests and running tasks are capped, and each archive
// is opened only when its item starts.
TEST_F(HelperConfinement, ExtractionsOfOneUserAreBounded)
{
    std::vector<json> items(ZipTasks::maxItems + 1,
                            json{ { "src", (tmp / "lib0.zip").string() }, { "dst", home.string() } });
    EXPECT_EQ(asUser({ { "request", "zipStart" }, { "zipManifest", { { "items", items } } } }),
              failureWith("The manifest has more than 10000 items"));

    std::unique_lock held(server.zipTasks().lockMap.acquire(VACore::Filesystem::Path((home / "held/Lib").string())),
                          std::adopt_lock);
    const auto openDescriptors = [] {
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
    };
    const auto before = openDescriptors();
    std::vector<json> tokens;
    for (std::size_t n = 0; n <= ZipTasks::maxRunningPerUid; ++n)
    {
        const auto archive = tmp / ("lib" + std::to_string(n) + ".zip");
        if (n == 0)
            makeZip(archive, { { "Lib/a.txt", "a" }, { "Lib/b.txt", "b" } });
        else
            fs::copy_file(tmp / "lib0.zip", archive);
        items.assign(1000, json{ { "src", archive.string() }, { "dst", (home / "held").string() } });
        const auto reply = asUser({ { "request", "zipStart" }, { "zipManifest", { { "items", items } } } });
        if (n < ZipTasks::maxRunningPerUid)
        {
            ASSERT_EQ(reply.at("result"), true) << n << reply.dump();
            tokens.push_back(reply.at("value"));
        }
        else
            EXPECT_EQ(reply, failureWith("Too many extractions running: at most 8 at a time"));
    }
    EXPECT_LT(openDescriptors() - before, 64) << "archives are opened one at a time";
    // Another user is not held up by this one's count.
    fs::create_directories(tmp / "b-out");
    own(tmp / "b-out", otherUser);
    const auto other = server.handleMessage(zipStartRequest(tmp / "lib0.zip", tmp / "b-out"), otherRequester);
    EXPECT_EQ(other.at("result"), true) << other.dump();

    for (const auto& token : tokens)
        asUser({ { "request", "zipStop" }, { "zipToken", token } });
    held.unlock();
    for (const auto& token : tokens)
        EXPECT_EQ(finishedStatus(server, user, token).at("zipStatus"), 3);
}

// Staging folders an extraction left when the helper was killed go at start and before the next
// extraction as root into their folder; anything else of that look stays, and so does everything in the
// user's own folder.
TEST_F(HelperConfinement, LeftStagingFoldersAreRemoved)
{
    const auto plugins = tmp / "vst3";
    const auto left = [](const fs::path& folder, uid_t owner, mode_t mode) {
        writeFile(folder / "part.bin", std::string(4096, 'x'));
        ::chmod(folder.c_str(), mode);
        own(folder, owner);
    };
    left(plugins / ".va-unzip-abcdefgh0123", 0, 0700);
    left(plugins / ".va-unzip-users0000000", confinementNobody, 0700);
    left(plugins / ".va-unzip-open00000000", 0, 0755);
    left(plugins / ".va-unzip-short", 0, 0700);
    left(home / ".va-unzip-killed000000", confinementNobody, 0700);
    left(home / ".va-unzip-planted00000", 0, 0700);
    left(tmp / "extra/.va-unzip-writable0000", 0, 0700);
    ::chmod((tmp / "extra").c_str(), 0777);

    SafeFiles::removeLeftStagingInRoots();
    EXPECT_FALSE(fs::exists(plugins / ".va-unzip-abcdefgh0123"));
    EXPECT_TRUE(fs::exists(tmp / "extra/.va-unzip-writable0000")) << "others may rename entries there";
    for (const auto* kept : { ".va-unzip-users0000000", ".va-unzip-open00000000", ".va-unzip-short" })
        EXPECT_TRUE(fs::exists(plugins / kept)) << kept;

    makeZip(tmp / "lib.zip", { { "Lib/a.txt", "a" } });
    const auto started = asUser(zipStartRequest(tmp / "lib.zip", home));
    ASSERT_EQ(finishedStatus(server, user, started.at("value")).at("zipStatus"), 2);
    EXPECT_TRUE(fs::exists(home / ".va-unzip-killed000000/part.bin"))
        << "the user's own, maybe in use by another process of his";
    EXPECT_TRUE(fs::exists(home / ".va-unzip-planted00000/part.bin"))
        << "root removes nothing by name in the user's folder";

    // One in use is left alone.
    SafeFiles::Fd folder(::open(plugins.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const auto inUse = SafeFiles::makeExtractionStaging(folder.get());
    ASSERT_FALSE(inUse.empty());
    EXPECT_EQ(
        SafeFiles::removeLeftStaging(folder.get(), SafeFiles::Confinement::self(), SafeFiles::RootKind::configured), 0);
    EXPECT_TRUE(fs::is_directory(plugins / inUse));
    SafeFiles::releaseExtractionStaging(folder.get(), inUse);
    EXPECT_FALSE(fs::exists(plugins / inUse));
}

// --- Names swapped under root, other users' folders below roots, marks, space --------------------------

namespace
{
// Runs `body` on a thread of its own in a private mount namespace with a tmpfs of `size` over `folder`:
// nothing of it shows outside the test, and the mount ends with the thread.
void onPrivateTmpfs(const fs::path& folder, const std::string& size, const std::function<void()>& body)
{
    std::thread([&] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("none", folder.c_str(), "tmpfs", 0, ("mode=0755,size=" + size).c_str()) != 0)
        {
            ADD_FAILURE() << "no private tmpfs over " << folder << ": " << std::strerror(errno);
            return;
        }
        body();
    }).join();
}

// The one folder of `owner` at either name (a racer may have left it at the other), as a snapshot.
std::vector<std::string> folderOf(uid_t owner, const fs::path& a, const fs::path& b)
{
    for (const auto& p : { a, b })
        if (confinementOwnerOf(p) == owner && fs::is_directory(p))
            return snapshot(p);
    return { "missing" };
}

void makePrivate(const fs::path& folder, const std::string& content, uid_t owner)
{
    writeFile(folder / "inside", content);
    own(folder, owner);
    own(folder / "inside", owner);
    ::chmod(folder.c_str(), 0700);
    ::chmod((folder / "inside").c_str(), 0600);
}
} // namespace

// The user brings a root-made staging folder into his own folder and swaps it, again and again, with
// another user's private folder of the same look while extractions into his folder clean up.
TEST_F(HelperConfinement, TheStagingCleanUpNeverRemovesAFolderSwappedIntoItsName)
{
    const auto planted = home / ".va-unzip-planted00000";
    const auto victim = home / ".va-unzip-victim000000";
    makePrivate(victim, "B's", otherUser);
    const auto victimBefore = snapshot(victim);
    makeZip(tmp / "lib.zip", { { "Lib/a.txt", "a" } });
    const auto confinement = SafeFiles::Confinement::forUser(confinementNobody, confinementNobody);

    Racer racer(tmp / "stop", [&] { exchange(planted, victim); });
    int extracted = 0;
    for (int round = 0; round < 300; ++round)
    {
        // Planted again whenever one name went (then the racer's swaps fail), made aside and renamed in whole.
        for (const auto& name : { planted, victim })
            if (!fs::exists(name))
            {
                writeFile(tmp / "aside/planted", "root's");
                ::chmod((tmp / "aside").c_str(), 0700);
                ASSERT_EQ(::renameat2(AT_FDCWD, (tmp / "aside").c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE), 0)
                    << std::strerror(errno);
            }
        extracted += VACore::Zip::ReadArchive(VACore::Filesystem::Path((tmp / "lib.zip").string()))
                         .unzip(VACore::Filesystem::Path(home.string()), nullptr, nullptr, &confinement)
                         .wasOk();
    }
    EXPECT_EQ(racer.finish(), 0) << "the racing process did not run";
    EXPECT_EQ(extracted, 300);
    EXPECT_EQ(folderOf(otherUser, planted, victim), victimBefore);
    EXPECT_EQ(folderOf(0, planted, victim), (std::vector<std::string>{ "planted 0 33188 root's" }))
        << "root's folder in the user's folder is not root's to remove by name there";
}

// A plug-in folder on another file system: a move from it into the user's folder is a copy, and that copy
// is written with the user's ids, so another user's private folder there is never written, whether it is
// in the way from the start or swapped into the destination's name meanwhile.
TEST_F(HelperConfinement, AMoveAcrossFileSystemsIntoTheUsersFolderWritesAsTheUser)
{
    const auto plugins = tmp / "vst3";
    const auto lib = home / "Lib";
    fs::create_directories(lib);
    own(lib);
    makePrivate(lib / "b-private", "B's", otherUser);
    makePrivate(home / "b-folder", "B's", otherUser);
    fs::create_directories(home / "slot");
    own(home / "slot");
    const auto bBefore = snapshot(lib / "b-private");

    onPrivateTmpfs(plugins, "16m", [&] {
        writeFile(plugins / "Lib/b-private/inside", "A's");
        writeFile(plugins / "Lib/b-private/new", "A's");
        ::chmod((plugins / "Lib/b-private").c_str(), 0700);
        ::chmod((plugins / "Lib/b-private/inside").c_str(), 0600);
        EXPECT_EQ(asUser(confinementRequest("rename", plugins / "Lib", lib)).at("result"), false);
        EXPECT_EQ(snapshot(lib / "b-private"), bBefore);
        EXPECT_TRUE(fs::exists(plugins / "Lib/b-private/inside")) << "the source stays when its copy fails";

        // What every user may read arrives as his; what only root may read is not handed to him (a rename on
        // one file system would keep it root's), and the source stays.
        writeFile(plugins / "Lib/open/inside", "A's");
        writeFile(plugins / "Lib/half/inside", "A's");
        writeFile(plugins / "Lib/half/private", "root's");
        ::chmod((plugins / "Lib/half/private").c_str(), 0600);
        for (const auto* name : { "b-private", "half" })
        {
            EXPECT_EQ(asUser(confinementRequest("rename", plugins / "Lib" / name, home / "fresh")).at("result"), false)
                << name;
            EXPECT_FALSE(fs::exists(home / "fresh")) << name;
            EXPECT_TRUE(fs::exists(plugins / "Lib" / name / "inside")) << name;
        }
        EXPECT_EQ(asUser(confinementRequest("rename", plugins / "Lib/open", home / "fresh")),
                  (json{ { "result", true } }));
        EXPECT_EQ(readFile(home / "fresh/inside"), "A's");
        EXPECT_EQ(confinementOwnerOf(home / "fresh/inside"), confinementNobody);
        EXPECT_FALSE(fs::exists(plugins / "Lib/open"));

        const auto folderBefore = snapshot(home / "b-folder");
        Racer racer(tmp / "stop", [&] { exchange(home / "slot", home / "b-folder"); });
        for (int round = 0; round < 150; ++round)
        {
            writeFile(plugins / "Item/inside", "A's");
            writeFile(plugins / "Item/new", "A's");
            asUser(confinementRequest("rename", plugins / "Item", home / "slot"));
            fs::remove_all(plugins / "Item");
        }
        EXPECT_EQ(racer.finish(), 0) << "the racing process did not run";
        EXPECT_EQ(folderOf(otherUser, home / "slot", home / "b-folder"), folderBefore);
    });
}

// On one file system the user swaps the destination's name with another user's file in his sticky folder
// while root moves items from a plug-in folder there: the other user's file is never replaced.
TEST_F(HelperConfinement, AMoveNeverReplacesAnItemSwappedIntoItsDestination)
{
    const auto plugins = tmp / "vst3";
    const auto shared = home / "shared";
    writeFile(shared / "dst", "A's");
    writeFile(shared / "b-file", "B's");
    own(shared);
    own(shared / "dst");
    own(shared / "b-file", otherUser);
    ::chmod(shared.c_str(), 01777);

    Racer racer(tmp / "stop", [&] { exchange(shared / "dst", shared / "b-file"); });
    int moved = 0;
    for (int round = 0; round < 400; ++round)
    {
        writeFile(plugins / "p", "plug");
        moved += asUser(confinementRequest("rename", plugins / "p", shared / "dst")).at("result") == true;
    }
    EXPECT_EQ(racer.finish(), 0) << "the racing process did not run";
    EXPECT_GT(moved, 0);
    int bFiles = 0;
    for (const auto* name : { "dst", "b-file" })
        bFiles += confinementOwnerOf(shared / name) == otherUser && readFile(shared / name) == "B's";
    EXPECT_EQ(bFiles, 1) << "B's file was replaced";
}

// Below an administrator's root, another user's folder and a folder everyone may write are acted on with
// the requester's ids: nothing of root's is planted in B's folder, root's items there stay, and what the
// requester writes into the open folder is his. So is B's folder inside the requester's own.
TEST_F(HelperConfinement, InsideARootOtherUsersFoldersAreActedOnAsTheUser)
{
    const auto extra = tmp / "extra";
    const auto bFolder = extra / "b-folder";
    writeFile(bFolder / "b-file", "B's");
    writeFile(bFolder / "roots", "root's");
    own(bFolder, otherUser);
    own(bFolder / "b-file", otherUser);
    fs::create_directories(extra / "open");
    ::chmod((extra / "open").c_str(), 0777);
    writeFile(home / "file2", "mine too");
    own(home / "file2");
    makeZip(tmp / "lib.zip", { { "Lib/a.txt", "a" } });
    const auto bBefore = snapshot(bFolder);

    for (const auto& r :
         { confinementRequest("createDirectories", bFolder / "planted"),
           confinementRequest("copyFile", home / "file", bFolder / "planted"),
           confinementRequest("rename", home / "file2", bFolder / "planted"),
           confinementRequest("removeAll", bFolder / "roots"), confinementRequest("setWritable", bFolder / "roots") })
        EXPECT_EQ(asUser(r).at("result"), false) << r.dump();
    const auto started = asUser(zipStartRequest(tmp / "lib.zip", bFolder));
    ASSERT_EQ(started.at("result"), true) << started.dump();
    EXPECT_EQ(finishedStatus(server, user, started.at("value")).at("zipStatus"), 3);
    EXPECT_EQ(snapshot(bFolder), bBefore);
    EXPECT_TRUE(fs::exists(home / "file2"));

    // The same for B's folder inside A's own: a plug-in A moves there is not planted by root.
    fs::create_directories(home / "b-inside");
    own(home / "b-inside", otherUser);
    writeFile(tmp / "vst3/Plug.so", "plug");
    EXPECT_EQ(asUser(confinementRequest("rename", tmp / "vst3/Plug.so", home / "b-inside/Plug.so")).at("result"),
              false);
    EXPECT_FALSE(fs::exists(home / "b-inside/Plug.so"));
    EXPECT_TRUE(fs::exists(tmp / "vst3/Plug.so"));

    EXPECT_EQ(asUser(confinementRequest("copyFile", home / "file", extra / "open/copied")),
              (json{ { "result", true } }));
    EXPECT_EQ(asUser(confinementRequest("createDirectories", extra / "open/made")).at("result"), true);
    for (const auto* name : { "open/copied", "open/made" })
        EXPECT_EQ(confinementOwnerOf(extra / name), confinementNobody) << name;
}

// A's own folder inside a plug-in folder is emptied with A's ids: when A swaps another user's folder into
// one of its names during the removal, root's file in that folder stays.
TEST_F(HelperConfinement, ARemovalBelowARootNeverEmptiesAFolderSwappedIntoItsTree)
{
    const auto mine = tmp / "vst3/Mine";
    const auto slot = mine / "slot";
    const auto bPrivate = mine / "b-private";
    fs::create_directories(mine);
    own(mine);
    makePrivate(bPrivate, "B's", otherUser);
    writeFile(bPrivate / "roots", "root's");
    const auto bBefore = snapshot(bPrivate);

    Racer racer(tmp / "stop", [&] { exchange(slot, bPrivate); });
    for (int round = 0; round < 1500; ++round)
    {
        // Made again whenever it went (then the racer's swaps fail), aside and renamed in whole.
        if (!fs::exists(slot))
        {
            writeFile(tmp / "aside/a", "A's");
            own(tmp / "aside");
            own(tmp / "aside/a");
            ASSERT_EQ(::renameat2(AT_FDCWD, (tmp / "aside").c_str(), AT_FDCWD, slot.c_str(), RENAME_NOREPLACE), 0)
                << std::strerror(errno);
        }
        EXPECT_EQ(asUser(confinementRequest("removeAll", mine)).at("result"), false) << "B's folder stays in it";
    }
    EXPECT_EQ(racer.finish(), 0) << "the racing process did not run";
    EXPECT_EQ(folderOf(otherUser, slot, bPrivate), bBefore);
}

// In a sticky root, what the helper made for A stays root's; A may have it removed or extracted into
// again, B may not.
TEST_F(HelperConfinement, InAStickyRootTheRequesterMayRemoveWhatWasMadeForHim)
{
    const auto extra = tmp / "extra";
    ::chmod(extra.c_str(), 01777);
    makeZip(tmp / "lib.zip", { { "Lib/a.txt", "a" } });
    const auto asB = [&](const json& r) { return server.handleMessage(r, otherRequester); };

    ASSERT_EQ(asUser(confinementRequest("createDirectories", extra / "Lib")).at("result"), true);
    EXPECT_EQ(confinementOwnerOf(extra / "Lib"), 0u);
    EXPECT_EQ(asB(confinementRequest("removeAll", extra / "Lib")).at("result"), false);
    const auto bStarted = asB(zipStartRequest(tmp / "lib.zip", extra));
    ASSERT_EQ(bStarted.at("result"), true) << bStarted.dump();
    EXPECT_EQ(finishedStatus(server, otherRequester, bStarted.at("value")).at("zipStatus"), 3);
    EXPECT_FALSE(fs::exists(extra / "Lib/a.txt"));

    for (int pass = 0; pass < 2; ++pass)
    {
        const auto started = asUser(zipStartRequest(tmp / "lib.zip", extra));
        ASSERT_EQ(started.at("result"), true) << started.dump();
        EXPECT_EQ(finishedStatus(server, user, started.at("value")).at("zipStatus"), 2) << pass;
        EXPECT_EQ(readFile(extra / "Lib/a.txt"), "a");
        EXPECT_EQ(confinementOwnerOf(extra / "Lib"), 0u);
        EXPECT_EQ(asUser(confinementRequest("removeAll", extra / "Lib")), (json{ { "result", true } })) << pass;
        EXPECT_FALSE(fs::exists(extra / "Lib"));
    }
}

// Root's copies into a plug-in folder leave the reserve free, as extractions do.
TEST_F(HelperConfinement, CopiesIntoPluginFoldersLeaveTheReserveFree)
{
    const auto plugins = tmp / "vst3";
    writeFile(home / "big.so", std::string(16 << 20, 'x'));
    writeFile(home / "Bundle.vst3/big.so", std::string(16 << 20, 'x'));
    writeFile(home / "small.so", std::string(1 << 20, 'x'));
    for (const auto& p : { home / "big.so", home / "Bundle.vst3", home / "Bundle.vst3/big.so", home / "small.so" })
        own(p);
    const auto mib = SafeFiles::reservedFreeBytes >> 20;
    onPrivateTmpfs(plugins, std::to_string(mib + 8) + "m", [&] {
        for (const auto& r : { confinementRequest("copyFile", home / "big.so", plugins / "big.so"),
                               confinementRequest("copyFile", home / "Bundle.vst3", plugins / "Bundle.vst3"),
                               confinementRequest("rename", home / "big.so", plugins / "big.so") })
        {
            EXPECT_EQ(asUser(r).at("result"), false) << r.dump();
            EXPECT_FALSE(fs::exists(plugins / "big.so")) << r.dump();
            EXPECT_FALSE(fs::exists(plugins / "Bundle.vst3/big.so")) << r.dump();
        }
        EXPECT_TRUE(fs::exists(home / "big.so"));
        EXPECT_EQ(asUser(confinementRequest("copyFile", home / "small.so", plugins / "small.so")),
                  (json{ { "result", true } }));
    });
}

// --- Merges, swaps and marks under the same rule -------------------------------------------------------

namespace
{
// The uid an item's made-for mark names, or -1 without one.
long markOf(const fs::path& p)
{
    char text[16] = {};
    const auto n = ::lgetxattr(p.c_str(), "trusted.va.made-for", text, sizeof text - 1);
    return n > 0 ? std::stol(std::string(text, static_cast<size_t>(n))) : -1;
}

// Every item below a folder with a mark, as "name: uid".
std::vector<std::string> marksBelow(const fs::path& root)
{
    std::vector<std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        if (markOf(it->path()) >= 0)
            out.push_back(it->path().lexically_relative(root).string() + ": " + std::to_string(markOf(it->path())));
    return out;
}

// A zip with a folder of the given mode (python's zipfile), a file in it and a file beside it.
void makeZipWithFolderMode(const fs::path& zip, const std::string& folder, const std::string& octalMode)
{
    static const char* script = R"PY(
import sys, zipfile, stat
out, folder, mode = sys.argv[1], sys.argv[2], int(sys.argv[3], 8)
with zipfile.ZipFile(out, "w") as z:
    for name, kind, bits, data in ((folder + "/", stat.S_IFDIR, mode, b""),
                                   (folder + "/a.txt", stat.S_IFREG, 0o644, b"archive's"),
                                   (folder.split("/")[0] + "/x.txt", stat.S_IFREG, 0o644, b"archive's")):
        info = zipfile.ZipInfo(name, date_time=(2020, 1, 2, 3, 4, 6))
        info.create_system = 3
        info.external_attr = (kind | bits) << 16
        z.writestr(info, data)
)PY";
    runPython(script, { zip.string(), folder, octalMode });
}
} // namespace

// The user's own folder inside an administrator's root, and a process of his exchanging names in it while
// root extracts into the root: another user's private folder there is never entered, chmodded or written
// as root, and root's private file there never gets a mark (which would hand it to him).
TEST_F(HelperConfinement, AnExtractionMergingIntoTheUsersFolderInARootNeverActsAsRootThere)
{
    const auto mine = tmp / "extra/Lib";
    fs::create_directories(mine / "Sub");
    own(mine);
    own(mine / "Sub");
    makePrivate(mine / "b-private", "B's", otherUser);
    writeFile(mine / "root-secret", "root's");
    ::chmod((mine / "root-secret").c_str(), 0600);
    makeZipWithFolderMode(tmp / "lib.zip", "Lib/Sub", "555");
    const auto bBefore = snapshot(mine / "b-private");
    const auto confinement = SafeFiles::Confinement::forUser(confinementNobody, confinementNobody);

    Racer racer(tmp / "stop", [&] {
        exchange(mine / "Sub", mine / "b-private");
        exchange(mine / "x.txt", mine / "root-secret");
    });
    int extracted = 0;
    for (int round = 0; round < 150; ++round)
        extracted += VACore::Zip::ReadArchive(VACore::Filesystem::Path((tmp / "lib.zip").string()))
                         .unzip(VACore::Filesystem::Path((tmp / "extra").string()), nullptr, nullptr, &confinement)
                         .wasOk();
    EXPECT_EQ(racer.finish(), 0) << "the racing process did not run";
    EXPECT_GT(extracted, 0);

    const auto bFolder = confinementOwnerOf(mine / "Sub") == otherUser ? mine / "Sub" : mine / "b-private";
    EXPECT_EQ(snapshot(bFolder), bBefore);
    EXPECT_EQ(confinementModeOf(bFolder), 0700u);
    EXPECT_EQ(marksBelow(mine), std::vector<std::string>{}) << "what lies in the user's folder is his, unmarked";
    for (const auto* name : { "x.txt", "root-secret" })
        if (readFile(mine / name) == "root's")
        {
            EXPECT_EQ(asUser(confinementRequest("setExecute", mine / name)).at("result"), false);
            EXPECT_EQ(confinementOwnerOf(mine / name), 0u);
            EXPECT_EQ(confinementModeOf(mine / name), 0600u);
        }
}

// What the helper puts into a root-owned folder of an administrator's root, as root, carries the mark of
// whom it was made for, file by file; so does a folder left with no write permission, which keeps its mode.
TEST_F(HelperConfinement, AnExtractionIntoARootMarksEveryItemItMakes)
{
    makeZipWithFolderMode(tmp / "lib.zip", "Lib/Sub", "555");
    const auto confinement = SafeFiles::Confinement::forUser(confinementNobody, confinementNobody);
    const auto result = VACore::Zip::ReadArchive(VACore::Filesystem::Path((tmp / "lib.zip").string()))
                            .unzip(VACore::Filesystem::Path((tmp / "extra").string()), nullptr, nullptr, &confinement);
    ASSERT_TRUE(result.wasOk()) << result.getErrorMessage();
    const auto uid = std::to_string(confinementNobody);
    EXPECT_EQ(marksBelow(tmp / "extra"), (std::vector<std::string>{ "Lib: " + uid, "Lib/Sub: " + uid,
                                                                    "Lib/Sub/a.txt: " + uid, "Lib/x.txt: " + uid }));
    EXPECT_EQ(confinementModeOf(tmp / "extra/Lib/Sub"), 0555u);
    EXPECT_EQ(confinementOwnerOf(tmp / "extra/Lib/Sub/a.txt"), 0u);
}

// The user swaps the destination's name with another user's private folder in his sticky folder while
// root moves a folder out of a plug-in folder there: nothing of his, or of the other user, ever lands in
// the plug-in folder, and the other user's folder stays whole.
TEST_F(HelperConfinement, AMoveOutOfAPluginFolderNeverLeavesTheUsersItemsInIt)
{
    const auto plugins = tmp / "vst3";
    const auto shared = home / "shared";
    fs::create_directories(shared);
    own(shared);
    ::chmod(shared.c_str(), 01777);
    makePrivate(shared / "b-private", "B's", otherUser);
    const auto bBefore = snapshot(shared / "b-private");

    Racer racer(tmp / "stop", [&] { exchange(shared / "dst", shared / "b-private"); });
    int moved = 0;
    for (int round = 0; round < 300; ++round)
    {
        // The user's empty folder in the way (made again where root's moved folder is), and root's to move.
        for (const auto& name : { shared / "dst", shared / "b-private" })
            if (!fs::exists(name) || confinementOwnerOf(name) == 0)
            {
                std::error_code ignored;
                fs::remove(name, ignored);
                fs::create_directories(tmp / "aside");
                own(tmp / "aside");
                if (::renameat2(AT_FDCWD, (tmp / "aside").c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) != 0)
                    fs::remove(tmp / "aside");
            }
        fs::create_directories(plugins / "X");
        moved += asUser(confinementRequest("rename", plugins / "X", shared / "dst")).at("result") == true;
        if (confinementOwnerOf(plugins / "X") != 0 && fs::exists(plugins / "X"))
            break;
    }
    EXPECT_EQ(racer.finish(), 0) << "the racing process did not run";
    EXPECT_GT(moved, 0);
    for (const auto& item : fs::recursive_directory_iterator(plugins))
        EXPECT_EQ(confinementOwnerOf(item.path()), 0u) << item.path() << " is left in the plug-in folder";
    std::vector<std::string> bFolders;
    for (const auto& item : fs::directory_iterator(shared))
        if (confinementOwnerOf(item.path()) == otherUser)
            bFolders.push_back(item.path().filename().string());
    ASSERT_EQ(bFolders.size(), 1u);
    EXPECT_EQ(snapshot(shared / bFolders[0]), bBefore);
    EXPECT_EQ(confinementModeOf(shared / bFolders[0]), 0700u);
}

// A root-owned folder the helper made for B in a plug-in folder, moved into A's folder by an administrator:
// it stays B's, whatever A asks.
TEST_F(HelperConfinement, AnItemMadeForOneUserIsNotHandedToAnother)
{
    const auto asB = [&](const json& r) { return server.handleMessage(r, otherRequester); };
    writeFile(tmp / "b-file", "B's");
    own(tmp / "b-file", otherUser);
    ASSERT_EQ(asB(confinementRequest("createDirectories", tmp / "vst3/ForB/inner")).at("result"), true);
    ASSERT_EQ(asB(confinementRequest("copyFile", tmp / "b-file", tmp / "vst3/ForB/file")),
              (json{ { "result", true } }));
    fs::rename(tmp / "vst3/ForB", home / "ForB");
    const auto before = snapshot(home / "ForB");

    for (const auto& r :
         { confinementRequest("setWritable", home / "ForB"), confinementRequest("setExecute", home / "ForB/file"),
           confinementRequest("removeAll", home / "ForB/file"), confinementRequest("removeAll", home / "ForB"),
           confinementRequest("copyFile", home / "file", home / "ForB/file"),
           confinementRequest("rename", home / "ForB", home / "taken"),
           confinementRequest("createDirectories", home / "ForB/inner/planted") })
        EXPECT_EQ(asUser(r).at("result"), false) << r.dump();
    EXPECT_EQ(snapshot(home / "ForB"), before);
    EXPECT_EQ(confinementOwnerOf(home / "ForB"), 0u);
    EXPECT_EQ(markOf(home / "ForB"), otherUser);
}

// setWritable for a user other than root: never in the machine-wide plug-in folders, never on what was
// made for another user or on a root file not made for him, and a folder keeps (or gains) the sticky bit;
// an executable file is made writable for its owner only. Cases in order, each with the mode after it.
TEST_F(HelperConfinement, SetWritableOpensNothingToOtherUsers)
{
    const auto plugins = tmp / "vst3";
    const auto extra = tmp / "extra";
    const auto asB = [&](const json& r) { return server.handleMessage(r, otherRequester); };
    writeFile(plugins / "Root.vst3/Contents/x.so", "code");
    writeFile(extra / "admin.txt", "admin's");
    fs::create_directories(extra / "shared");
    ::chmod((extra / "shared").c_str(), 01777);
    writeFile(home / "tool", "#!/bin/sh\n");
    own(home / "tool");
    ::chmod((home / "tool").c_str(), 0755);
    for (const auto& [request, reply] : {
             std::pair{ confinementRequest("copyFile", home / "file", plugins / "Mine.so"), true },
             std::pair{ confinementRequest("createDirectories", extra / "ALib"), true },
             std::pair{ confinementRequest("copyFile", home / "file", extra / "ALib/preset"), true },
             std::pair{ confinementRequest("copyFile", home / "tool", extra / "ALib/tool"), true },
         })
        ASSERT_EQ(asUser(request).at("result"), reply) << request.dump();
    ASSERT_EQ(asB(confinementRequest("createDirectories", extra / "BLib")).at("result"), true);

    const struct
    {
        const char* request;
        fs::path path;
        bool result;
        mode_t mode;
    } cases[] = {
        { "setWritable", plugins / "Root.vst3", false, 0755 },
        { "setWritable", plugins / "Root.vst3/Contents/x.so", false, 0644 },
        { "setExecute", plugins / "Root.vst3/Contents/x.so", false, 0644 },
        { "setWritable", plugins / "Mine.so", false, 0644 },
        { "setWritable", extra / "BLib", false, 0755 },
        { "setWritable", extra / "admin.txt", false, 0644 },
        { "setWritable", extra / "shared", true, 01777 },
        { "setWritable", extra / "ALib", true, 01777 },
        { "setWritable", extra / "ALib/preset", true, 0666 },
        { "setWritable", extra / "ALib/tool", true, 0755 },
        { "setExecute", extra / "ALib/preset", true, 0755 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(asUser(confinementRequest(c.request, c.path)).at("result"), c.result) << c.request << " " << c.path;
        EXPECT_EQ(confinementModeOf(c.path), c.mode) << c.request << " " << c.path;
        EXPECT_EQ(confinementOwnerOf(c.path), 0u) << c.path;
    }
}

// In a sticky root, what was made for A is A's all the way down: B can neither remove, replace, open up,
// move out nor extract over any of it, though polkit lets B write there; A still can.
TEST_F(HelperConfinement, InAStickyRootWhatWasMadeForOneUserIsHisAllTheWayDown)
{
    const auto extra = tmp / "extra";
    ::chmod(extra.c_str(), 01777);
    const auto asB = [&](const json& r) { return server.handleMessage(r, otherRequester); };
    makeZip(tmp / "lib.zip", { { "Lib/a.txt", "A's" }, { "Lib/Sub/b.txt", "A's" } });
    const auto started = asUser(zipStartRequest(tmp / "lib.zip", extra));
    ASSERT_EQ(finishedStatus(server, user, started.at("value")).at("zipStatus"), 2);
    const auto before = snapshot(extra / "Lib");
    writeFile(tmp / "b-file", "B's");
    own(tmp / "b-file", otherUser);
    fs::create_directories(tmp / "b-out");
    own(tmp / "b-out", otherUser);
    makeZip(tmp / "b.zip", { { "Lib/a.txt", "B's" }, { "Lib/Sub/c.txt", "B's" } });
    own(tmp / "b.zip", otherUser);

    for (const auto& r :
         { confinementRequest("removeAll", extra / "Lib/a.txt"), confinementRequest("removeAll", extra / "Lib/Sub"),
           confinementRequest("removeAll", extra / "Lib/Sub/b.txt"),
           confinementRequest("copyFile", tmp / "b-file", extra / "Lib/a.txt"),
           confinementRequest("copyFile", tmp / "b-file", extra / "Lib/Sub/c.txt"),
           confinementRequest("rename", extra / "Lib/a.txt", tmp / "b-out/a.txt"),
           confinementRequest("rename", extra / "Lib/Sub", tmp / "b-out/Sub"),
           confinementRequest("setWritable", extra / "Lib/a.txt"),
           confinementRequest("setExecute", extra / "Lib/Sub/b.txt"),
           confinementRequest("setWritable", extra / "Lib/Sub"),
           confinementRequest("createDirectories", extra / "Lib/Sub/planted") })
        EXPECT_EQ(asB(r).at("result"), false) << r.dump();
    const auto bStarted = asB(zipStartRequest(tmp / "b.zip", extra));
    ASSERT_EQ(bStarted.at("result"), true) << bStarted.dump();
    EXPECT_EQ(finishedStatus(server, otherRequester, bStarted.at("value")).at("zipStatus"), 3);
    EXPECT_EQ(snapshot(extra / "Lib"), before);
    EXPECT_EQ(snapshot(tmp / "b-out"), std::vector<std::string>{});

    EXPECT_EQ(asUser(confinementRequest("removeAll", extra / "Lib/Sub/b.txt")), (json{ { "result", true } }));
    EXPECT_FALSE(fs::exists(extra / "Lib/Sub/b.txt"));
}

// A group the requester holds only through his process's credentials (no group file lists it) counts: a
// folder below a root that he may write through it is acted in with his ids, not as root.
TEST_F(HelperConfinement, TheRequestersGroupsComeFromHisCredentials)
{
    const auto groupFolder = tmp / "extra/group";
    fs::create_directories(groupFolder);
    ASSERT_EQ(::chown(groupFolder.c_str(), 0, 4343), 0);
    ::chmod(groupFolder.c_str(), 0775);
    const Requester withGroup{ confinementNobody, confinementNobody, 0, { 4343 } };
    EXPECT_EQ(server.handleMessage(confinementRequest("createDirectories", groupFolder / "made"), withGroup),
              (json{ { "result", true }, { "value", "" } }));
    EXPECT_EQ(confinementOwnerOf(groupFolder / "made"), confinementNobody) << "made with his ids";
    EXPECT_EQ(markOf(groupFolder / "made"), -1);
}

// A switch to another user's ids that fails inside a switch to the requester's (here: more groups than the
// kernel takes) leaves the thread with the requester's ids, not root's.
TEST_F(HelperConfinement, AFailedSwitchInsideAnotherPutsBackTheOuterIds)
{
    const auto outer = SafeFiles::Confinement::forUser(confinementNobody, confinementNobody);
    std::vector<gid_t> tooMany(70000);
    std::iota(tooMany.begin(), tooMany.end(), gid_t{ 100000 });
    const auto inner = SafeFiles::Confinement::forUser(otherUser, otherUser, tooMany);
    std::thread([&] {
        const SafeFiles::AsUser asOuter(outer);
        ASSERT_TRUE(asOuter.ok());
        {
            const SafeFiles::AsUser asInner(inner);
            EXPECT_FALSE(asInner.ok());
        }
        EXPECT_EQ(static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))), confinementNobody);
        EXPECT_EQ(static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1))), confinementNobody);
        EXPECT_EQ(::getgroups(0, nullptr), 1) << "the requester's one group";
    }).join();
}

// Uids with long extractions hold every thread of the pool (the last one on the thread kept for a uid with
// nothing running; with eight CPUs: one uid's eight tasks and another's one); a further uid's short one
// still gets a turn within seconds, not only once one of the long ones has ended.
TEST_F(HelperConfinement, EveryUidWithNothingRunningGetsATurn)
{
    const auto shared = static_cast<std::size_t>(std::max(1, juce::SystemStats::getNumCpus()));
    const Requester third{ 4343, 4343, 0 };
    makeZip(tmp / "small.zip", { { "Lib/s.txt", "s" } });
    std::vector<json> longOnes;
    const auto startLong = [&](const Requester& who, const std::string& name) {
        fs::copy_file(tmp / "small.zip", tmp / (name + ".zip"));
        fs::create_directories(tmp / name);
        own(tmp / name, who.uid);
        const json item = { { "src", (tmp / (name + ".zip")).string() }, { "dst", (tmp / name).string() } };
        const auto reply = server.handleMessage(
            { { "request", "zipStart" }, { "zipManifest", { { "items", std::vector<json>(10000, item) } } } }, who);
        ASSERT_EQ(reply.at("result"), true) << reply.dump();
        longOnes.push_back(reply.at("value"));
    };
    // The shared threads, filled by uids of at most maxRunningPerUid tasks; then one uid's first task.
    std::size_t filled = 0;
    for (uid_t n = 0; filled < shared; ++n)
    {
        const Requester who = n == 0 ? user : n == 1 ? otherRequester : Requester{ 5000 + n, 5000 + n, 0 };
        for (std::size_t k = 0; k < ZipTasks::maxRunningPerUid && filled < shared; ++k, ++filled)
            startLong(who, "long-" + std::to_string(n) + "-" + std::to_string(k));
    }
    startLong(Requester{ 6000, 6000, 0 }, "spare");
    const auto longEnded = [&] {
        return std::count_if(longOnes.begin(), longOnes.end(), [&](const json& token) {
            return server.handleMessage({ { "request", "zipStatus" }, { "zipToken", token } }, Requester{ 0, 0, 0 })
                       .value("zipStatus", 0)
                   > 1;
        });
    };

    fs::create_directories(tmp / "c-out");
    own(tmp / "c-out", third.uid);
    const auto shortOne = server.handleMessage(zipStartRequest(tmp / "small.zip", tmp / "c-out"), third);
    ASSERT_EQ(shortOne.at("result"), true) << shortOne.dump();
    json status;
    for (int i = 0; i < 1200; ++i)
    {
        status = server.handleMessage({ { "request", "zipStatus" }, { "zipToken", shortOne.at("value") } }, third);
        if (status.value("zipStatus", 0) > 1 || longEnded() > 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(status.value("zipStatus", 0), 2) << status.dump();
    EXPECT_EQ(longEnded(), 0) << "the short extraction waited for a long one to end";
    EXPECT_EQ(readFile(tmp / "c-out/Lib/s.txt"), "s");

    for (const auto& token : longOnes)
        server.handleMessage({ { "request", "zipStop" }, { "zipToken", token } }, Requester{ 0, 0, 0 });
    for (int i = 0; i < 1200 && longEnded() < static_cast<long>(longOnes.size()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(longEnded(), static_cast<long>(longOnes.size()));
}
