/*
 * Checks the gate that decides which connecting programs are served, by user, executable path,
 * file owner, mode and content. One test forks a real client of another user and reads its
 * credentials from the socket; others pass made-up credentials to check. The file cases call
 * checkImage with a reported path and an open descriptor, so a running program can be imitated
 * with plain text files.
 */
#include "platform/PeerCheck.h"
#include "testsupport/AsNobody.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <grp.h>

#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::AuthorisedClients;
using platform::PeerCredentials;
using testsupport::TempFolder;

namespace
{
// Returns a listening descriptor that the caller closes, and throws when binding or listening
// fails. The socket file is opened to everyone because connecting needs write permission on it,
// which a child of another user would otherwise lack.
int listenOn(const fs::path& path)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The structure starts zeroed and its last byte is left alone, so the path stays terminated.
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, 4) != 0)
        throw std::runtime_error("cannot listen on " + path.string());
    ::chmod(path.c_str(), 0777);
    return fd;
}

// A child that drops to `uid` (with the supplementary groups given), connects and stays until the parent
// closes the connection.
pid_t connectingChild(const fs::path& path, uid_t uid, const std::vector<gid_t>& groups = {})
{
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        // Supplementary groups can be set only with privilege, so this comes before the uid is
        // dropped. Exit code 2 means that dropping failed and 3 that connecting did, which the
        // parent can tell from the status.
        if (!groups.empty() && ::setgroups(groups.size(), groups.data()) != 0)
            _exit(2);
        if (uid != ::geteuid() && (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0))
            _exit(2);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
            _exit(3);
        // The read returns once the parent closes its end. Until then the child stays alive, so
        // its /proc entry can be examined.
        char c;
        (void)!::read(fd, &c, 1);
        _exit(0);
    }
    return pid;
}

int openFile(const fs::path& p) { return ::open(p.c_str(), O_RDONLY | O_CLOEXEC); }

// The kernel's link gives the resolved path of this test program, which is also the path a forked
// child without exec reports.
fs::path ownExecutable() { return fs::read_symlink("/proc/self/exe"); }
} // namespace

TEST(PeerCheckTest, CredentialsAndVerdictOfARealPeerOfAnotherUser)
{
    REQUIRE_ROOT("to run the peer as another user");
    TempFolder tmp;
    // The child runs as another user and must pass through this folder to reach the socket.
    fs::permissions(tmp.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const int listener = listenOn(tmp / "s.sock");
    // Groups of its credentials that no group file need list.
    const pid_t child = connectingChild(tmp / "s.sock", 65534, { 4343, 4344 });
    // Waits at most 10 seconds, so a child that exits before connecting fails the test; accept
    // alone would block forever.
    pollfd ready{ listener, POLLIN, 0 };
    ASSERT_EQ(::poll(&ready, 1, 10000), 1) << "the child did not connect";
    const int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(conn, 0);

    const auto creds = platform::peerCredentials(conn);
    ASSERT_TRUE(creds.has_value());
    EXPECT_EQ(creds->pid, child);
    EXPECT_EQ(creds->uid, 65534u);
    EXPECT_EQ(creds->gid, 65534u);
    EXPECT_EQ(creds->groups, (std::vector<gid_t>{ 4343, 4344 }));

    // The forked child runs this test program: a root helper serves any user of an authorised program,
    AuthorisedClients root(0);
    root.allow(ownExecutable());
    const auto verdict = root.check(*creds);
    EXPECT_TRUE(verdict.authorised) << verdict.reason;
    EXPECT_EQ(verdict.executable, ownExecutable().string());
    // an unprivileged helper only its own user.
    AuthorisedClients unprivileged(1000);
    unprivileged.allow(ownExecutable());
    // The program is allowed here too, so the refusal comes from uid 65534 not being 1000.
    EXPECT_FALSE(unprivileged.check(*creds).authorised);

    ::close(conn);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Closing the connection has ended the child's read; status 0 confirms that it had dropped its
    // rights and connected.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ::close(listener);
}

TEST(PeerCheckTest, OwnProcessIsServedOnlyWhenItsProgramIsAllowed)
{
    const PeerCredentials self{ ::getpid(), ::getuid(), ::getgid() };

    AuthorisedClients none(::geteuid());
    // With an empty list even the helper's own user is refused.
    const auto refused = none.check(self);
    EXPECT_FALSE(refused.authorised);
    EXPECT_EQ(refused.reason, "not an authorised executable");
    EXPECT_EQ(refused.executable, ownExecutable().string());

    AuthorisedClients allowed(::geteuid());
    // The matching program is the second entry, so a check that looked only at the first would
    // fail.
    allowed.allow("/usr/bin/env");
    allowed.allow(ownExecutable());
    const auto verdict = allowed.check(self);
    EXPECT_TRUE(verdict.authorised) << verdict.reason;

    // No process has this pid, so its executable cannot be read and the reason names the /proc
    // path.
    const auto gone = allowed.check(PeerCredentials{ 999999999, ::getuid(), ::getgid() });
    EXPECT_FALSE(gone.authorised);
    EXPECT_NE(gone.reason.find("/proc/999999999/exe"), std::string::npos) << gone.reason;

    // The program is allowed, which leaves the uid as the only ground for refusal.
    AuthorisedClients otherUser(::geteuid() + 1000);
    otherUser.allow(ownExecutable());
    const auto wrongUid = otherUser.check(self);
    EXPECT_FALSE(wrongUid.authorised);
    EXPECT_NE(wrongUid.reason.find("serves only uid"), std::string::npos) << wrongUid.reason;
}

TEST(PeerCheckTest, AllowedFileMustBeTrustedAndMatchTheRunningImage)
{
    TempFolder tmp;
    // "prog" and "copy" have equal content. "other" has the same 11 bytes in length, so size alone
    // cannot tell it apart.
    testsupport::writeFile(tmp / "prog", "program one");
    testsupport::writeFile(tmp / "copy", "program one");
    testsupport::writeFile(tmp / "other", "program two");
    fs::create_symlink(tmp / "prog", tmp / "link");
    for (auto name : { "prog", "copy", "other" })
        ::chmod((tmp / name).c_str(), 0755);
    // The temporary folder may itself lie behind a link, while a running program is reported by
    // its resolved path.
    const auto prog = fs::canonical(tmp / "prog").string();

    // "allowed" is put on the list, "reported" is the path the process is said to run, "image" is
    // the file opened as its running program, and "mode" is set on "prog" before the check.
    struct Case
    {
        const char* name;
        fs::path allowed;
        std::string reported;
        fs::path image;
        mode_t mode;
        const char* reason; // empty: authorised
    };
    // An identical copy passes because content is compared and not the file's identity. "
    // (deleted)" is what Linux appends to the link of a removed executable, so that text no longer
    // equals the allowed path.
    const Case cases[] = {
        { "the allowed file itself", tmp / "prog", prog, tmp / "prog", 0755, "" },
        { "an identical copy running under the allowed name", tmp / "prog", prog, tmp / "copy", 0755, "" },
        { "allowed through a link", tmp / "link", prog, tmp / "prog", 0755, "" },
        { "other content under the allowed name", tmp / "prog", prog, tmp / "other", 0755, "SHA-256" },
        { "a program that is not allowed", tmp / "prog", (tmp / "other").string(), tmp / "other", 0755,
          "not an authorised executable" },
        { "a deleted program", tmp / "prog", prog + " (deleted)", tmp / "prog", 0755, "not an authorised executable" },
        { "group-writable", tmp / "prog", prog, tmp / "prog", 0775, "writable by group or others" },
        { "world-writable", tmp / "prog", prog, tmp / "prog", 0757, "writable by group or others" },
    };
    for (const auto& c : cases)
    {
        ::chmod((tmp / "prog").c_str(), c.mode);
        // A new object for each case, so no digest remembered from an earlier one can affect the
        // result.
        AuthorisedClients clients(::geteuid());
        clients.allow(c.allowed);
        const int image = openFile(c.image);
        const auto verdict = clients.checkImage(c.reported, image);
        ::close(image);
        if (std::string(c.reason).empty())
            EXPECT_TRUE(verdict.authorised) << c.name << ": " << verdict.reason;
        else
        {
            EXPECT_FALSE(verdict.authorised) << c.name;
            EXPECT_NE(verdict.reason.find(c.reason), std::string::npos) << c.name << ": " << verdict.reason;
        }
    }
    ::chmod((tmp / "prog").c_str(), 0755);

    // Only root may give a file away. Path, mode and content all still match, so the owner alone
    // causes the refusal.
    if (::geteuid() == 0)
    {
        ASSERT_EQ(::chown((tmp / "prog").c_str(), 65534, 65534), 0);
        AuthorisedClients clients(0);
        clients.allow(tmp / "prog");
        const int image = openFile(tmp / "prog");
        const auto verdict = clients.checkImage(prog, image);
        ::close(image);
        EXPECT_FALSE(verdict.authorised);
        EXPECT_EQ(verdict.reason, "the executable is owned by uid 65534");
        ASSERT_EQ(::chown((tmp / "prog").c_str(), 0, 0), 0);
    }
}

TEST(PeerCheckTest, ChangedFileIsHashedAgain)
{
    TempFolder tmp;
    testsupport::writeFile(tmp / "prog", "program one");
    testsupport::writeFile(tmp / "copy", "program one");
    ::chmod((tmp / "prog").c_str(), 0755);
    const auto prog = fs::canonical(tmp / "prog").string();

    AuthorisedClients clients(::geteuid());
    clients.allow(tmp / "prog");
    // The image is the separate copy, so it keeps "program one" while "prog" is rewritten below.
    // This first check passes and leaves a digest to be remembered.
    const int image = openFile(tmp / "copy");
    EXPECT_TRUE(clients.checkImage(prog, image).authorised);

    // Same size, new content: the remembered digest must not be reused. Two writes can fall within one tick
    // of the file system's clock, so the new modification time is set apart explicitly.
    struct stat before = {};
    ASSERT_EQ(::stat(prog.c_str(), &before), 0);
    testsupport::writeFile(tmp / "prog", "program two");
    // Index 0 is the access time, kept as it was; index 1 is the modification time, moved on by
    // one second.
    timespec times[2] = { before.st_atim, before.st_mtim };
    times[1].tv_sec += 1;
    ASSERT_EQ(::utimensat(AT_FDCWD, prog.c_str(), times, 0), 0);
    // The image still holds "program one" and the allowed file now "program two". A reused digest
    // would wrongly match; a fresh one differs.
    const auto verdict = clients.checkImage(prog, image);
    EXPECT_FALSE(verdict.authorised);
    EXPECT_NE(verdict.reason.find("SHA-256"), std::string::npos) << verdict.reason;
    ::close(image);
}

TEST(PeerCheckTest, Sha256OfAFile)
{
    TempFolder tmp;
    testsupport::writeFile(tmp / "abc", "abc");
    // Large enough that hashing is likely to take several reads.
    testsupport::writeFile(tmp / "big", std::string(200000, 'x'));
    const int abc = openFile(tmp / "abc");
    // The well-known SHA-256 test value for "abc".
    EXPECT_EQ(platform::sha256OfFile(abc), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    ::close(abc);
    const int big = openFile(tmp / "big");
    ::lseek(big, 1000, SEEK_SET);
    const auto first = platform::sha256OfFile(big);
    EXPECT_EQ(::lseek(big, 0, SEEK_CUR), 1000) << "the descriptor's offset is left alone";
    // Hashing the same descriptor again gives the same digest, so the first pass left nothing
    // behind that changes the second.
    EXPECT_EQ(platform::sha256OfFile(big), first);
    ::close(big);
}
