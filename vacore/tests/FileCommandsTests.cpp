/*
 * Hands JSON requests directly to a server's handleMessage, then checks the reply and what really
 * changed on disk in a temporary folder. The earlier tests take the file commands one at a time;
 * later ones, run as root, plant links owned by another user or repeat commands with that user's
 * rights, where a callback collects failures as bits. The InstallUpdate tests point the
 * applications folder into the temporary folder through an environment variable and follow an
 * update from its staging folder to the remembered relaunch and the started program.
 */
#include "vacore/PrivilegedHelper/ApplicationLauncher.h"
#include "vacore/PrivilegedHelper/Server.h"
#include "testsupport/AsNobody.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

using namespace VACore::PrivilegedHelper;
using testsupport::LogCapture;
using testsupport::readFile;
using testsupport::TempFolder;
using testsupport::writeFile;
namespace fs = std::filesystem;

namespace
{
// Serves as user id and as group id, so the relaunch test can expect 65534 for both.
constexpr uid_t nobody = 65534;

// The tests call handleMessage themselves, so there is nothing to run or to shut down; the two
// overrides only make the type usable.
struct TableServer : Server
{
    int run() override { return 0; }
    void shutdown() override {}
};

json request(const std::string& name, const fs::path& src)
{
    return json{ { "request", name }, { "srcFile", src.string() } };
}
json request(const std::string& name, const fs::path& src, const fs::path& dst)
{
    return json{ { "request", name }, { "srcFile", src.string() }, { "dstFile", dst.string() } };
}

mode_t modeOf(const fs::path& p)
{
    // lstat reports a link itself instead of its target. The mask drops the file type but keeps
    // the set-ID and sticky bits, so a regular file's 0104755 comes back as 04755 and a lost or
    // kept set-ID bit shows.
    struct stat st = {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

uid_t ownerOf(const fs::path& p)
{
    struct stat st = {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_uid;
}

bool isLink(const fs::path& p)
{
    // symlink_status does not follow the link, and with an error code a missing path gives false
    // instead of an exception.
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(p, ec));
}

// A link that an ordinary user planted: owned by nobody, as when made with that user's rights.
void plantLink(const fs::path& target, const fs::path& link)
{
    // lchown changes the link; chown would follow it and give the target away. Giving files to
    // another user needs root, so the calling test asks for root first.
    fs::create_symlink(target, link);
    ASSERT_EQ(::lchown(link.c_str(), nobody, nobody), 0);
}

// A temporary folder that other users may enter (the tests' files inside keep their own modes).
struct SharedTempFolder : TempFolder
{
    // If others could not enter here, commands run as nobody would fail at this folder, and the
    // tests that expect a refusal deeper down would pass for the wrong reason.
    SharedTempFolder() { fs::permissions(path(), fs::perms(0755)); }
};

using ScopedEnv = testsupport::ScopedEnvironment;

} // namespace

TEST(FileCommands, PathsThatNoCommandMayTouchAreRefused)
{
    TempFolder tmp;
    writeFile(tmp / "keep/file", "x");
    TableServer server;
    // Covers the empty path, several spellings of the root, relative paths, ".." even where it
    // leads back to an existing file, and a zero byte. The last text needs its length of 8, or it
    // would end as "/tmp/a" before the zero byte.
    const std::string refused[] = { "",
                                    "/",
                                    "//",
                                    "/.",
                                    "/./",
                                    "relative/file",
                                    "keep/file",
                                    (tmp / "keep/../keep/file").string(),
                                    (tmp / "..").string(),
                                    std::string("/tmp/a\0b", 8) };
    const auto invalid = json{ { "result", false }, { "value", "Invalid path specified" } };
    // A valid path for the other side of copyFile and rename, so a refusal can only come from the
    // bad path. Each bad path is tried as source and as destination.
    const auto good = (tmp / "keep/file").string();
    for (const auto& path : refused)
    {
        EXPECT_EQ(server.handleMessage({ { "request", "removeAll" }, { "srcFile", path } }), invalid) << path;
        EXPECT_EQ(server.handleMessage({ { "request", "setWritable" }, { "srcFile", path } }), invalid) << path;
        EXPECT_EQ(server.handleMessage({ { "request", "setExecute" }, { "srcFile", path } }), invalid) << path;
        for (const char* command : { "copyFile", "rename" })
        {
            EXPECT_EQ(server.handleMessage({ { "request", command }, { "srcFile", path }, { "dstFile", good + "2" } }),
                      invalid)
                << command << " " << path;
            EXPECT_EQ(server.handleMessage({ { "request", command }, { "srcFile", good }, { "dstFile", path } }),
                      invalid)
                << command << " " << path;
        }
    }
    EXPECT_EQ(readFile(good), "x");
    // Equal to the end iterator would mean an empty folder. The file must still be there, and no
    // "file2" may have appeared from the requests whose destination was valid.
    EXPECT_EQ(fs::directory_iterator(tmp / "keep") == fs::directory_iterator(), false);
    EXPECT_FALSE(fs::exists(tmp / "keep/file2"));
}

TEST(FileCommands, RemoveAllDeletesTreesAndTreatsMissingAsDone)
{
    TempFolder tmp;
    writeFile(tmp / "tree/a/b/c.txt", "c");
    writeFile(tmp / "tree/.hidden", "h");
    writeFile(tmp / "outside/keep.txt", "k");
    // The link leads out of the tree. Removal has to delete the link and not descend into it,
    // which the surviving keep.txt shows.
    fs::create_symlink(tmp / "outside", tmp / "tree/a/link");
    TableServer server;
    LogCapture log;

    EXPECT_EQ(server.handleMessage(request("removeAll", tmp / "tree")), (json{ { "result", true } }));
    EXPECT_FALSE(fs::exists(tmp / "tree"));
    EXPECT_EQ(readFile(tmp / "outside/keep.txt"), "k");
    EXPECT_TRUE(log.contains("Deleting: " + (tmp / "tree").string()));

    // Neither the item nor its parent exists, and the reply is still a success: the wanted state
    // is already reached.
    EXPECT_EQ(server.handleMessage(request("removeAll", tmp / "never/there")), (json{ { "result", true } }));
    writeFile(tmp / "single", "s");
    EXPECT_EQ(server.handleMessage(request("removeAll", tmp / "single")).at("result"), true);
    EXPECT_FALSE(fs::exists(tmp / "single"));
}

TEST(FileCommands, CopyFileCopiesTreesAndFilesKeepingPermissions)
{
    TempFolder tmp;
    writeFile(tmp / "src/top.txt", "top");
    writeFile(tmp / "src/.hidden", "hidden");
    // The length of 3 is needed because the content starts with a zero byte; without it the string
    // would be empty and the copy would prove nothing about binary data.
    writeFile(tmp / "src/sub/deep/file.bin", std::string("\0\1\2", 3));
    // Relative to src/sub this link dangles, as top.txt lies one level higher. A copy that
    // followed links would fail here, so the link has to be recreated with the same text.
    fs::create_symlink("top.txt", tmp / "src/sub/link");
    fs::permissions(tmp / "src/top.txt", fs::perms(0750));
    fs::permissions(tmp / "src/sub/deep", fs::perms(0700));
    // The destination already exists, so this copy is a merge: top.txt is overwritten and
    // other.txt, which has no counterpart in the source, stays.
    writeFile(tmp / "dst/top.txt", "old");
    writeFile(tmp / "dst/other.txt", "other");
    TableServer server;
    LogCapture log;

    EXPECT_EQ(server.handleMessage(request("copyFile", tmp / "src", tmp / "dst")), (json{ { "result", true } }));
    EXPECT_EQ(readFile(tmp / "dst/top.txt"), "top");
    EXPECT_EQ(readFile(tmp / "dst/.hidden"), "hidden");
    EXPECT_EQ(readFile(tmp / "dst/sub/deep/file.bin"), std::string("\0\1\2", 3));
    EXPECT_EQ(readFile(tmp / "dst/other.txt"), "other");
    EXPECT_TRUE(isLink(tmp / "dst/sub/link"));
    EXPECT_EQ(fs::read_symlink(tmp / "dst/sub/link"), "top.txt");
    EXPECT_EQ(modeOf(tmp / "dst/top.txt"), 0750u);
    EXPECT_EQ(modeOf(tmp / "dst/sub/deep"), 0700u);
    EXPECT_TRUE(log.contains("Copying: " + (tmp / "src").string() + " to " + (tmp / "dst").string()));

    // A new destination folder is created with its missing parents.
    EXPECT_EQ(server.handleMessage(request("copyFile", tmp / "src", tmp / "new/nested/copy")).at("result"), true);
    EXPECT_EQ(readFile(tmp / "new/nested/copy/sub/deep/file.bin"), std::string("\0\1\2", 3));

    // A single file replaces a file of the same name and keeps its mode, without set-ID bits.
    writeFile(tmp / "private.txt", "secret");
    fs::permissions(tmp / "private.txt", fs::perms(0600));
    writeFile(tmp / "copy.txt", "old");
    // The old file is open to everyone while the source is private. Keeping the old mode would
    // expose the copied content, so the result must be 0600 and not 0666.
    fs::permissions(tmp / "copy.txt", fs::perms(0666));
    EXPECT_EQ(server.handleMessage(request("copyFile", tmp / "private.txt", tmp / "copy.txt")).at("result"), true);
    EXPECT_EQ(readFile(tmp / "copy.txt"), "secret");
    EXPECT_EQ(modeOf(tmp / "copy.txt"), 0600u);

    writeFile(tmp / "tool", "#!/bin/sh\n");
    ::chmod((tmp / "tool").c_str(), 04755);
    EXPECT_EQ(server.handleMessage(request("copyFile", tmp / "tool", tmp / "tool-copy")).at("result"), true);
    // 04755 without the 04000 set-user-ID bit is 0755: the permissions are carried over, the right
    // to run as the owner is not.
    EXPECT_EQ(modeOf(tmp / "tool-copy"), 0755u);
}

TEST(FileCommands, CopyFileFailuresAreReportedAndStillLogged)
{
    TempFolder tmp;
    writeFile(tmp / "src/file", "f");
    TableServer server;
    LogCapture log;

    EXPECT_EQ(server.handleMessage(request("copyFile", tmp / "missing", tmp / "dst")), (json{ { "result", false } }));
    // The log line has to be there although the copy failed, so it must not depend on the outcome.
    // A failed copy also leaves no empty destination behind.
    EXPECT_TRUE(log.contains("Copying: " + (tmp / "missing").string() + " to " + (tmp / "dst").string()));
    EXPECT_FALSE(fs::exists(tmp / "dst"));

    // A file into a folder that does not exist, and a folder into itself.
    EXPECT_EQ(server.handleMessage(request("copyFile", tmp / "src/file", tmp / "nowhere/file")).at("result"), false);
    // Copying src into itself would make the walk meet its own output. The refusal has to come
    // before anything is created, so src/inner must not exist afterwards, not even as the parent
    // of "deeper".
    EXPECT_EQ(server.handleMessage(request("copyFile", tmp / "src", tmp / "src/inner")).at("result"), false);
    EXPECT_EQ(server.handleMessage(request("copyFile", tmp / "src", tmp / "src/inner/deeper")).at("result"), false);
    EXPECT_FALSE(fs::exists(tmp / "src/inner"));
}

TEST(FileCommands, CopyNeverReadsOrWritesThroughALink)
{
    TempFolder tmp;
    writeFile(tmp / "system/passwd", "system file");
    fs::create_directories(tmp / "user");
    TableServer server;

    // A link as the source is not a file to copy.
    fs::create_symlink(tmp / "system/passwd", tmp / "user/source-link");
    EXPECT_EQ(server.handleMessage(request("copyFile", tmp / "user/source-link", tmp / "user/copy")).at("result"),
              false);
    EXPECT_FALSE(fs::exists(tmp / "user/copy"));

    // A link at the destination is replaced, its target left alone.
    writeFile(tmp / "user/content", "user content");
    fs::create_symlink(tmp / "system/passwd", tmp / "user/dest-link");
    EXPECT_EQ(server.handleMessage(request("copyFile", tmp / "user/content", tmp / "user/dest-link")).at("result"),
              true);
    // Opening the destination for writing would follow the link and overwrite this file. Instead
    // the link's name must end up as a regular file with the new content.
    EXPECT_EQ(readFile(tmp / "system/passwd"), "system file");
    EXPECT_FALSE(isLink(tmp / "user/dest-link"));
    EXPECT_EQ(readFile(tmp / "user/dest-link"), "user content");
}

TEST(FileCommands, CopyKeepsTheOwnerWhenRunAsRoot)
{
    REQUIRE_ROOT("to give a file another owner");
    TempFolder tmp;
    writeFile(tmp / "owned", "o");
    ASSERT_EQ(::chown((tmp / "owned").c_str(), nobody, nobody), 0);
    TableServer server;
    // The server runs as root here, so a new file would belong to root unless the copy sets the
    // owner explicitly.
    EXPECT_EQ(server.handleMessage(request("copyFile", tmp / "owned", tmp / "owned-copy")).at("result"), true);
    EXPECT_EQ(ownerOf(tmp / "owned-copy"), nobody);
}

TEST(FileCommands, RenameMovesFilesAndFoldersCreatingParents)
{
    TempFolder tmp;
    writeFile(tmp / "folder/a.txt", "a");
    writeFile(tmp / "file.txt", "f");
    TableServer server;
    LogCapture log;

    // The parents x and x/y do not exist yet, and a plain rename would fail without them, so the
    // command has to create them first.
    EXPECT_EQ(server.handleMessage(request("rename", tmp / "folder", tmp / "x/y/folder")),
              (json{ { "result", true } }));
    EXPECT_EQ(readFile(tmp / "x/y/folder/a.txt"), "a");
    EXPECT_FALSE(fs::exists(tmp / "folder"));
    EXPECT_TRUE(log.contains("Moving: " + (tmp / "folder").string() + " to " + (tmp / "x/y/folder").string()));

    EXPECT_EQ(server.handleMessage(request("rename", tmp / "file.txt", tmp / "renamed.txt")).at("result"), true);
    EXPECT_EQ(readFile(tmp / "renamed.txt"), "f");
    // The file has already moved away. Unlike removeAll, a rename of something missing is a
    // failure.
    EXPECT_EQ(server.handleMessage(request("rename", tmp / "file.txt", tmp / "again.txt")).at("result"), false);
}

TEST(FileCommands, RenameAcrossFileSystemsCopiesAndRemoves)
{
    std::optional<fs::path> other;
    struct stat tmpStat = {}, otherStat = {};
    ::stat(fs::temp_directory_path().c_str(), &tmpStat);
    // A rename between file systems fails, which forces the server into copying and removing. A
    // different st_dev marks another file system; the first such folder that is writable will do.
    for (const char* candidate : { "/dev/shm", "/run" })
        if (::stat(candidate, &otherStat) == 0 && otherStat.st_dev != tmpStat.st_dev && ::access(candidate, W_OK) == 0)
        {
            other = candidate;
            break;
        }
    // Skipped and not passed, because on a single file system an ordinary rename would succeed and
    // the fallback would stay untested.
    if (!other)
        GTEST_SKIP() << "no second writable file system";
    TempFolder tmp, far(*other);
    writeFile(tmp / "tree/sub/file", "payload");
    fs::create_symlink("sub/file", tmp / "tree/link");
    TableServer server;

    // The fallback must give the same result as a rename: content moved, the link still a link,
    // and the source tree gone.
    EXPECT_EQ(server.handleMessage(request("rename", tmp / "tree", far / "moved")).at("result"), true);
    EXPECT_EQ(readFile(far / "moved/sub/file"), "payload");
    EXPECT_TRUE(isLink(far / "moved/link"));
    EXPECT_FALSE(fs::exists(tmp / "tree"));
}

TEST(FileCommands, CreateDirectoriesReportsTheFrameworkResult)
{
    TempFolder tmp;
    TableServer server;
    LogCapture log;
    // This reply carries a "value" even on success, where it is empty; copyFile and rename answer
    // with "result" alone. A folder that already exists counts as a success too, so the same reply
    // is expected twice.
    const json ok{ { "result", true }, { "value", "" } };
    EXPECT_EQ(server.handleMessage(request("createDirectories", tmp / "a/b/c")), ok);
    EXPECT_TRUE(fs::is_directory(tmp / "a/b/c"));
    EXPECT_EQ(server.handleMessage(request("createDirectories", tmp / "a/b/c")), ok);
    EXPECT_TRUE(log.contains("Creating Directory: " + (tmp / "a/b/c").string()));

    writeFile(tmp / "file", "f");
    // A regular file stands where a parent folder is needed, so creation has to fail. Only the
    // presence of a reason is checked, not its wording.
    const auto reply = server.handleMessage(request("createDirectories", tmp / "file/sub"));
    EXPECT_EQ(reply.at("result"), false);
    EXPECT_FALSE(reply.at("value").get<std::string>().empty());
}

TEST(FileCommands, SetWritableAndSetExecuteChangeOnlyTheItemItself)
{
    TempFolder tmp;
    writeFile(tmp / "folder/child", "c");
    fs::permissions(tmp / "folder/child", fs::perms(0444));
    fs::permissions(tmp / "folder", fs::perms(0555));
    writeFile(tmp / "setid", "s");
    ::chmod((tmp / "setid").c_str(), 06755);
    writeFile(tmp / "tool", "t");
    fs::permissions(tmp / "tool", fs::perms(0600));
    TableServer server;
    LogCapture log;

    EXPECT_EQ(server.handleMessage(request("setWritable", tmp / "folder")), (json{ { "result", true } }));
    // 0555 plus write for all, 0222, is 0777. The child keeps 0444, which shows that the command
    // does not go down into the folder.
    EXPECT_EQ(modeOf(tmp / "folder"), 0777u);
    EXPECT_EQ(modeOf(tmp / "folder/child"), 0444u);
    EXPECT_TRUE(log.contains("Setting Writeable: " + (tmp / "folder").string()));

    EXPECT_EQ(server.handleMessage(request("setWritable", tmp / "setid")).at("result"), true);
    // 06755 loses both set-ID bits and gains 0222, giving 0777. A file that anyone may rewrite
    // must not keep running with its owner's rights.
    EXPECT_EQ(modeOf(tmp / "setid"), 0777u);

    EXPECT_EQ(server.handleMessage(request("setExecute", tmp / "tool")), (json{ { "result", true } }));
    // 0600 combined with 0333 is 0733: owner, group and others all end up with write and execute,
    // while read is not added for group and others.
    EXPECT_EQ(modeOf(tmp / "tool"), 0733u);
    EXPECT_TRUE(log.contains("Setting Executable: " + (tmp / "tool").string()));

    EXPECT_EQ(server.handleMessage(request("setWritable", tmp / "missing")).at("result"), false);
    EXPECT_EQ(server.handleMessage(request("setExecute", tmp / "missing")).at("result"), false);
}

// As root, with links an ordinary user planted: nothing of the "system" folder may change.
TEST(FileCommands, PlantedLinksDoNotLeadIntoSystemFolders)
{
    REQUIRE_ROOT("to plant links as another user");
    SharedTempFolder tmp;
    writeFile(tmp / "system/secret", "secret");
    fs::permissions(tmp / "system/secret", fs::perms(0600));
    fs::create_directories(tmp / "user");
    // The user folder belongs to nobody while "system" stays with root, so the links cross from a
    // folder the user controls into one he does not.
    ASSERT_EQ(::chown((tmp / "user").c_str(), nobody, nobody), 0);
    plantLink(tmp / "system", tmp / "user/folder-link");
    plantLink(tmp / "system/secret", tmp / "user/file-link");
    TableServer server;

    // Two shapes of the same trap: a link as a folder in the middle of the path, and a link as the
    // item named last. Both must fail for commands that would change or read the target.
    const fs::path throughFolder = tmp / "user/folder-link/secret";
    const fs::path throughFile = tmp / "user/file-link";
    for (const auto& path : { throughFolder, throughFile })
    {
        EXPECT_EQ(server.handleMessage(request("setWritable", path)).at("result"), false) << path;
        EXPECT_EQ(server.handleMessage(request("setExecute", path)).at("result"), false) << path;
        // The server runs as root and could read the secret. A copy in the user's folder would
        // pass on a file whose mode 0600 keeps it from that user.
        EXPECT_EQ(server.handleMessage(request("copyFile", path, tmp / "user/stolen")).at("result"), false) << path;
        EXPECT_EQ(modeOf(tmp / "system/secret"), 0600u);
        EXPECT_FALSE(fs::exists(tmp / "user/stolen"));
    }
    EXPECT_EQ(server.handleMessage(request("removeAll", throughFolder)).at("result"), false);
    EXPECT_EQ(server.handleMessage(request("rename", throughFolder, tmp / "user/moved")).at("result"), false);
    EXPECT_EQ(server.handleMessage(request("copyFile", tmp / "user/folder-link", tmp / "user/tree")).at("result"),
              false);
    // Here the destination leads through the link. Were it followed, root would put an item of the
    // user's choice into "system".
    EXPECT_EQ(
        server.handleMessage(request("rename", tmp / "user/file-link", tmp / "user/folder-link/planted")).at("result"),
        false);
    EXPECT_EQ(readFile(tmp / "system/secret"), "secret");
    EXPECT_FALSE(fs::exists(tmp / "system/planted"));

    // Removing the planted link removes the link only.
    EXPECT_EQ(server.handleMessage(request("removeAll", tmp / "user/file-link")).at("result"), true);
    EXPECT_EQ(readFile(tmp / "system/secret"), "secret");

    // A link is never followed, whoever owns it: root's own links (an extraction's, say) neither.
    fs::create_symlink(tmp / "system", tmp / "user/root-link");
    EXPECT_EQ(server.handleMessage(request("setWritable", tmp / "user/root-link/secret")).at("result"), false);
    EXPECT_EQ(modeOf(tmp / "system/secret"), 0600u);
}

TEST(FileCommands, AnUnprivilegedServerCannotChangeWhatItsUserMayNot)
{
    REQUIRE_ROOT("to become another user");
    SharedTempFolder tmp;
    writeFile(tmp / "root-only/file", "r");
    // Modes are set explicitly so that nobody can enter and read but not write. The refusals below
    // then come from missing write permission and not from unreadable sources.
    fs::permissions(tmp / "root-only/file", fs::perms(0644));
    fs::permissions(tmp / "root-only", fs::perms(0755));
    writeFile(tmp / "source", "s");
    fs::permissions(tmp / "source", fs::perms(0644));

    // Each command has its own bit, so the value shown by a failed check tells which ones got
    // through: 5 would mean removeAll (1) and copyFile (4).
    const int failures = testsupport::runAsNobody([&] {
        TableServer server;
        int bad = 0;
        if (server.handleMessage(request("removeAll", tmp / "root-only")).at("result") != false)
            bad |= 1;
        if (server.handleMessage(request("setWritable", tmp / "root-only/file")).at("result") != false)
            bad |= 2;
        if (server.handleMessage(request("copyFile", tmp / "source", tmp / "root-only/copy")).at("result") != false)
            bad |= 4;
        const auto created = server.handleMessage(request("createDirectories", tmp / "root-only/new"));
        // A refusal without a reason counts as a failure as well, since this command is expected
        // to explain itself in "value".
        if (created.at("result") != false || created.at("value").get<std::string>().empty())
            bad |= 8;
        if (server.handleMessage(request("rename", tmp / "root-only/file", tmp / "moved")).at("result") != false)
            bad |= 16;
        return bad;
    });
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(readFile(tmp / "root-only/file"), "r");
    EXPECT_EQ(modeOf(tmp / "root-only/file"), 0644u);
    EXPECT_FALSE(fs::exists(tmp / "root-only/copy"));
    EXPECT_FALSE(fs::exists(tmp / "root-only/new"));
    EXPECT_FALSE(fs::exists(tmp / "moved"));
}

// Gives each test its own applications folder and server. Members are built in the order of their
// declaration, and the environment variable needs the path of tmp, so tmp has to stay first.
// makeApplication builds the smallest folder these tests expect to be accepted: a program under
// bin with the folder's own name, such as App/bin/App. The marker's text tells afterwards which of
// two copies is installed.
class InstallUpdate : public ::testing::Test
{
protected:
    SharedTempFolder tmp;
    ScopedEnv applications{ "VA_APPLICATIONS_DIR", (tmp / "apps").string() };
    TableServer server;

    void makeApplication(const fs::path& folder, const std::string& marker)
    {
        writeFile(folder / "bin" / folder.filename(), "#!/bin/sh\n");
        writeFile(folder / "marker", marker);
    }
};

TEST_F(InstallUpdate, ReplacesTheApplicationAndRemembersItForTheRelaunch)
{
    makeApplication(tmp / "apps/Veltrane Audio", "old");
    writeFile(tmp / "apps/Other/keep", "other application");
    // The requester's own folder holds the staging folder, which goes once the update is installed.
    const auto home = tmp / "home";
    makeApplication(home / "staging/Veltrane Audio", "new");
    // Root can hand the staged files to the requester's id 1234; without root they simply stay
    // with the user running the test. The iterator visits what is inside home but not home itself,
    // hence the separate lchown after the loop.
    if (testsupport::isRoot())
    {
        for (auto it = fs::recursive_directory_iterator(home); it != fs::recursive_directory_iterator(); ++it)
            ASSERT_EQ(::lchown(it->path().c_str(), 1234, 1234), 0);
        ASSERT_EQ(::lchown(home.c_str(), 1234, 1234), 0);
    }
    LogCapture log;

    const auto reply =
        server.handleMessage(request("installUpdate", home / "staging/Veltrane Audio"), Requester{ 1234, 1234, 0 });
    EXPECT_EQ(reply, (json{ { "result", true } }));
    EXPECT_EQ(readFile(tmp / "apps/Veltrane Audio/marker"), "new");
    // The whole staging folder has to go, not just the application inside it, while the
    // neighbouring application in the applications folder stays.
    EXPECT_FALSE(fs::exists(home / "staging"));
    EXPECT_EQ(readFile(tmp / "apps/Other/keep"), "other application");
    EXPECT_TRUE(log.contains("Installing " + (home / "staging/Veltrane Audio").string() + " to "
                             + (tmp / "apps/Veltrane Audio").string()));

    // The relaunch must name the installed copy, as the staged one no longer exists, and keep the
    // id of the user who asked for the update.
    const auto relaunch = server.getRelaunchApplication();
    EXPECT_EQ(relaunch.application.toStdString(), (tmp / "apps/Veltrane Audio").string());
    EXPECT_EQ(relaunch.requester.uid, 1234u);
}

TEST_F(InstallUpdate, DeletesOnlyItsOwnStagingFolder)
{
    // The application lies directly in home, with no staging folder around it. Deleting its parent
    // here would destroy the user's documents, so the letter must survive a successful update.
    makeApplication(tmp / "home/Veltrane Audio", "new");
    writeFile(tmp / "home/Documents/letter.txt", "precious");

    EXPECT_EQ(server.handleMessage(request("installUpdate", tmp / "home/Veltrane Audio")).at("result"), true);
    EXPECT_EQ(readFile(tmp / "apps/Veltrane Audio/marker"), "new");
    EXPECT_EQ(readFile(tmp / "home/Documents/letter.txt"), "precious");
}

TEST_F(InstallUpdate, RefusesWhatIsNotAnApplicationAndTouchesNothing)
{
    makeApplication(tmp / "apps/Veltrane Audio", "old");
    // Three ways of not being an application: no bin folder, a bin that is a file, and, further
    // down, a source that does not exist.
    writeFile(tmp / "staging/Veltrane Audio/marker", "no program folder");
    writeFile(tmp / "staging/Other/bin", "bin is a file here");

    EXPECT_EQ(server.handleMessage(request("installUpdate", tmp / "staging/Veltrane Audio")),
              (json{ { "result", false } }));
    EXPECT_EQ(server.handleMessage(request("installUpdate", tmp / "staging/Other")), (json{ { "result", false } }));
    EXPECT_EQ(server.handleMessage(request("installUpdate", tmp / "staging/Missing")), (json{ { "result", false } }));
    // This source is complete but lies inside the installed application it would replace. Removing
    // the old copy first would delete the update with it, so both must stay as they are.
    makeApplication(tmp / "apps/Veltrane Audio/update/Veltrane Audio", "inside the old one");
    EXPECT_EQ(server.handleMessage(request("installUpdate", tmp / "apps/Veltrane Audio/update/Veltrane Audio")),
              (json{ { "result", false } }));
    EXPECT_EQ(readFile(tmp / "apps/Veltrane Audio/update/Veltrane Audio/marker"), "inside the old one");
    EXPECT_EQ(readFile(tmp / "apps/Veltrane Audio/marker"), "old");
    EXPECT_EQ(readFile(tmp / "staging/Veltrane Audio/marker"), "no program folder");
    // No refused update may be remembered, or the relaunch would start something that was never
    // installed.
    EXPECT_TRUE(server.getRelaunchApplication().application.isEmpty());
}

TEST_F(InstallUpdate, RefusesPathsWithoutANameAndSystemApplicationFolders)
{
    // Neither an empty path nor "/" has a last name to append, so the message ends with the bare
    // applications folder.
    const auto invalid =
        json{ { "result", false }, { "value", "Installing to an invalid path - " + (tmp / "apps").string() } };
    EXPECT_EQ(server.handleMessage({ { "request", "installUpdate" }, { "srcFile", "" } }), invalid);
    EXPECT_EQ(server.handleMessage({ { "request", "installUpdate" }, { "srcFile", "/" } }), invalid);
    EXPECT_EQ(server.handleMessage({ { "request", "installUpdate" }, { "srcFile", "relative/App" } }).at("result"),
              false);

    // The process id makes the name practically unique, so finding it in a system folder
    // afterwards could only mean that this test installed it.
    const std::string name = "va-update-test-" + std::to_string(::getpid());
    makeApplication(tmp / "staging" / name, "new");
    for (const char* system : { "/usr", "/", "/etc/systemd/system" })
    {
        // Overrides the fixture's folder for one pass of the loop. The staged application is
        // valid, so the refusal has to come from the destination.
        ScopedEnv pointedAtSystem("VA_APPLICATIONS_DIR", system);
        const auto reply = server.handleMessage(request("installUpdate", tmp / "staging" / name));
        EXPECT_EQ(reply.at("result"), false) << system;
        EXPECT_FALSE(fs::exists(fs::path(system) / name)) << system;
    }
    // A refused update is left in place: the staging folder may only go after an installation that
    // worked.
    EXPECT_EQ(readFile(tmp / "staging" / name / "marker"), "new");
}

TEST_F(InstallUpdate, TheRelaunchRunsAsTheRequestingUser)
{
    REQUIRE_ROOT("to start a program as another user");
    fs::create_directories(tmp / "out");
    // The started program runs as nobody and has to create its output file here. Setting the mode
    // afterwards gives 0777 whatever the umask is.
    fs::permissions(tmp / "out", fs::perms(0777));
    const auto out = tmp / "out/who";
    writeFile(tmp / "staging/App/bin/App",
              "#!/bin/sh\necho \"$(id -u) $(id -g) $(id -G) $HOME\" > '" + out.string() + "'\n");
    fs::permissions(tmp / "staging/App/bin/App", fs::perms(0755));
    ASSERT_EQ(server.handleMessage(request("installUpdate", tmp / "staging/App"), Requester{ nobody, nobody, 0 })
                  .at("result"),
              true);

    const auto relaunch = server.getRelaunchApplication();
    const pid_t child = startApplicationAs(juce::File(relaunch.application), relaunch.requester);
    ASSERT_GT(child, 0);
    int status = 0;
    // Waiting for the child ensures that the output file is complete before it is read, and leaves
    // no finished process behind.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto who = readFile(out);
    // The third number lists all groups: a single 65534 shows that none of root's groups were
    // passed on. The home folder follows it but is not compared, as it depends on the machine.
    EXPECT_EQ(who.rfind("65534 65534 65534 ", 0), 0u) << who;
}

// A server acting for its own user, without privileges, reaches a content folder through the user's links
// (a music folder on another disk); the item named last is still never followed.
TEST(FileCommands, AnUnprivilegedServerFollowsItsUsersLinksToFolders)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root to become another user";
    SharedTempFolder tmp;
    fs::create_directories(tmp / "user/disk/Content");
    writeFile(tmp / "user/disk/Content/file", "f");
    writeFile(tmp / "user/elsewhere", "e");
    // chown does not go down into folders, so each level is named. The user has to own them all to
    // create, move and delete items there.
    for (const auto& p : { tmp / "user", tmp / "user/disk", tmp / "user/disk/Content", tmp / "user/disk/Content/file",
                           tmp / "user/elsewhere" })
        ASSERT_EQ(::chown(p.c_str(), nobody, nobody), 0);

    const int failures = testsupport::runAsNobody([&] {
        ::symlink((tmp / "user/disk").c_str(), (tmp / "user/Music").c_str());
        ::symlink((tmp / "user/elsewhere").c_str(), (tmp / "user/disk/Content/last-link").c_str());
        // The links above are made inside the callback, so they belong to nobody. Music leads to
        // disk, which makes user/Music/Content the same folder as user/disk/Content.
        TableServer server;
        int bad = 0;
        if (server.handleMessage(request("createDirectories", tmp / "user/Music/Content/Library/Samples")).at("result")
            != true)
            bad |= 1;
        if (server.handleMessage(request("copyFile", tmp / "user/Music/Content/file", tmp / "user/Music/Content/copy"))
                .at("result")
            != true)
            bad |= 2;
        // Builds on the two requests before it: the first made the Library folder and the second
        // made the copy. If one of them failed, its bit would appear together with this one.
        if (server
                .handleMessage(
                    request("rename", tmp / "user/Music/Content/copy", tmp / "user/Music/Content/Library/moved"))
                .at("result")
            != true)
            bad |= 4;
        // The last item, a link, is removed as a link: its target stays.
        if (server.handleMessage(request("removeAll", tmp / "user/Music/Content/last-link")).at("result") != true)
            bad |= 8;
        return bad;
    });
    EXPECT_EQ(failures, 0);
    // Checked by the real path and not through Music, which shows that the items went to the
    // folder behind the link and did not replace it.
    EXPECT_TRUE(fs::is_directory(tmp / "user/disk/Content/Library/Samples"));
    EXPECT_EQ(readFile(tmp / "user/disk/Content/Library/moved"), "f");
    // symlink_status looks at the link itself. A plain exists would follow it and could not tell a
    // removed link from one left dangling.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "user/disk/Content/last-link")));
    EXPECT_EQ(readFile(tmp / "user/elsewhere"), "e");
}
