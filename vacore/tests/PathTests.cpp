/*
 * Checks Path against real files and folders, mostly inside a TempFolder: how text becomes a path,
 * what counts as a file, removal, moves, listing and use as a hash key. Tests compare a call's
 * result with what is on the disk afterwards, so a true result alone is not enough. Moves between
 * file systems take a second folder from otherDeviceBase and are skipped where there is none. The
 * root guard is tried with RecordingRemover in place of the real remover; it shares removerCalls
 * with the function it installs, so the test reads that list while the object is alive.
 */
#include "vacore/Filesystem/Path.h"
#include "testsupport/AsNobody.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <unordered_set>
#include <vector>

using VACore::Filesystem::Path;
namespace fs = std::filesystem;
using testsupport::TempFolder;
using testsupport::writeFile;

namespace
{
// Makes paths relative to the base and sorts them, because a folder listing has no fixed order and
// the temporary folder's own name changes from run to run.
std::vector<std::string> names(const juce::Array<Path>& items, const fs::path& base)
{
    std::vector<std::string> out;
    for (const auto& p : items)
        out.push_back(p.fsPath().lexically_relative(base).string());
    std::sort(out.begin(), out.end());
    return out;
}

// A folder on another file system than the temporary folder, so that rename fails with EXDEV.
std::optional<fs::path> otherDeviceBase()
{
    // Both structs start zeroed, and a candidate counts only when stat succeeds, its device number
    // differs from the temporary folder's and it can be written to. Without a match the caller
    // gets nullopt and skips its test.
    struct stat tmp = {}, other = {};
    if (stat(fs::temp_directory_path().c_str(), &tmp) != 0)
        return std::nullopt;
    for (const char* candidate : { "/dev/shm", "/run/user", "/run" })
        if (stat(candidate, &other) == 0 && other.st_dev != tmp.st_dev && access(candidate, W_OK) == 0)
            return fs::path(candidate);
    return std::nullopt;
}
} // namespace

TEST(PathTest, NormalisesTextLikeTheFrameworkFile)
{
    // Relative text and "~" depend on where and as whom the test runs, so those expectations are
    // built from the current folder and the home folder.
    const auto cwd = fs::current_path().string();
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getFullPathName().toStdString();
    const struct
    {
        // Dots are resolved in the text alone, without needing the folders to exist. For
        // "/tmp/a/../b" the ".." takes away "a" and leaves "/tmp/b". In "/tmp/../.." the first
        // ".." reaches the root and the second has nothing left to take, so the result stays "/".
        // "~" is replaced before "..", which is why "~/../x" lands beside the home folder.
        std::string in, expected;
    } cases[] = {
        { "/tmp/x/", "/tmp/x" },
        { "/tmp/x", "/tmp/x" },
        { "a/b", cwd + "/a/b" },
        { "~/x", home + "/x" },
        { "/tmp/a/../b", "/tmp/b" },
        { "/tmp/../..", "/" },
        { "/./tmp/..", "/" },
        { "/tmp/./a/b/../../c", "/tmp/c" },
        { "~/../x", (fs::path(home).parent_path() / "x").string() },
        { "", "" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Path(c.in).text(), c.expected) << c.in;
        // The same text goes through the std::string and the const char* constructor, which have
        // to agree.
        EXPECT_EQ(Path(c.in.c_str()).text(), c.expected) << c.in;
    }
    EXPECT_EQ(Path(juce::File("/tmp/y")).fsPath(), fs::path("/tmp/y"));
}

TEST(PathTest, EmptyPathIsNothing)
{
    // An empty path names nothing, so the delete calls count as done and the listing is empty. In
    // particular it must not turn into the current folder.
    const Path empty("");
    EXPECT_FALSE(empty.existsAsFile());
    EXPECT_TRUE(empty.deleteFile());
    EXPECT_TRUE(empty.deleteRecursively());
    // removeAll returns an error code, so false here means no error. guardedRemoveAll is stricter
    // and refuses the same empty text, as RootIsNeverRemoved shows.
    EXPECT_FALSE(empty.removeAll());
    EXPECT_TRUE(empty.findChildFiles(3, true, "*").isEmpty());
}

TEST(PathTest, ExistsAsFileFollowsLinks)
{
    TempFolder t;
    writeFile(t / "f", "x");
    fs::create_directory(t / "d");
    fs::create_symlink(t / "f", t / "linkToFile");
    fs::create_symlink(t / "d", t / "linkToDir");
    // The target is never created. The link itself exists, but the question is asked of what it
    // points to, so the answer is false.
    fs::create_symlink(t / "missing", t / "dangling");
    EXPECT_TRUE(Path((t / "f").string()).existsAsFile());
    EXPECT_TRUE(Path((t / "linkToFile").string()).existsAsFile());
    EXPECT_FALSE(Path((t / "d").string()).existsAsFile());
    EXPECT_FALSE(Path((t / "linkToDir").string()).existsAsFile());
    EXPECT_FALSE(Path((t / "dangling").string()).existsAsFile());
}

TEST(PathTest, DeletionTreatsMissingItemsAsRemoved)
{
    TempFolder t;
    const Path missing((t / "missing").string());
    EXPECT_TRUE(missing.deleteFile());
    EXPECT_TRUE(missing.deleteRecursively());
    // False is the error code for success: removing what is not there is no error for any of the
    // three calls.
    EXPECT_FALSE(missing.removeAll());

    writeFile(t / "tree/a/b/c.txt", "c");
    // The refusal has to leave the tree in place, since the next line needs it for the recursive
    // removal.
    EXPECT_FALSE(Path((t / "tree").string()).deleteFile()) << "one remove() does not take a full folder";
    EXPECT_TRUE(Path((t / "tree").string()).deleteRecursively());
    EXPECT_FALSE(fs::exists(t / "tree"));

    fs::create_directory(t / "empty");
    // An empty folder is within reach of a single remove, so deleteFile takes it although it is
    // not a file.
    EXPECT_TRUE(Path((t / "empty").string()).deleteFile());
    EXPECT_FALSE(fs::exists(t / "empty"));
}

TEST(PathTest, RecursiveRemovalTakesALinkNotItsTarget)
{
    TempFolder t;
    writeFile(t / "target/keep.txt", "keep");
    fs::create_directory(t / "holder");
    // If removal followed the link, keep.txt would be deleted along with the holder. Only the link
    // may go.
    fs::create_directory_symlink(t / "target", t / "holder/link");
    EXPECT_FALSE(Path((t / "holder").string()).removeAll());
    EXPECT_FALSE(fs::exists(t / "holder"));
    EXPECT_TRUE(fs::exists(t / "target/keep.txt"));
}

namespace
{
// Kept at namespace scope because recordingRemover is a plain function and has no object to hold
// the list.
std::vector<fs::path> removerCalls;
std::uintmax_t recordingRemover(const fs::path& p, std::error_code& ec)
{
    removerCalls.push_back(p);
    // Reports success without touching the disk, so a path that gets past the guard shows up in
    // the list and nowhere else.
    ec.clear();
    return 0;
}

// Installs the recorder for one scope. The list is emptied first so calls from an earlier use
// don't count, and the destructor passes nullptr so that later tests don't run with the recorder.
struct RecordingRemover
{
    RecordingRemover()
    {
        removerCalls.clear();
        VACore::Filesystem::detail::setRemover(&recordingRemover);
    }
    ~RecordingRemover() { VACore::Filesystem::detail::setRemover(nullptr); }
};
} // namespace

TEST(PathTest, RootIsNeverRemoved)
{
    // No real remover ever sees these paths: a broken guard would reach the recording one instead.
    RecordingRemover guard;
    // Each text comes down to "/" once its dots and doubled slashes are resolved; "/./tmp/..", for
    // example, becomes "/tmp/.." and then "/". Both removal calls have to refuse it, one with an
    // error code and the other with false.
    for (const char* text : { "/", "/.", "/tmp/..", "//", "/tmp/../..", "/./tmp/.." })
    {
        const Path p(text);
        EXPECT_EQ(p.removeAll(), std::make_error_code(std::errc::operation_not_supported)) << text;
        EXPECT_FALSE(p.deleteRecursively()) << text;
    }
    // Here the guard gets the raw text, without Path making it absolute first. So besides
    // spellings of the root it must also refuse empty and relative text. "/tmp/a/../../" climbs
    // from "a" to "/tmp" and then to "/".
    for (const char* text : { "/", "/.", "/tmp/..", "//", "", "relative/folder", ".", "/tmp/a/../../" })
    {
        EXPECT_TRUE(VACore::Filesystem::isUnsafeRemovalTarget(text)) << text;
        EXPECT_EQ(VACore::Filesystem::guardedRemoveAll(text), std::make_error_code(std::errc::operation_not_supported))
            << text;
    }
    // Shows that the refusals came before the remover was called, not from it.
    EXPECT_TRUE(removerCalls.empty());

    // The counter-check: "/tmp/x/.." resolves to "/tmp", which is not the root, so ".." alone is
    // no ground for refusal. An ordinary absolute path then reaches the remover exactly once and
    // unchanged.
    EXPECT_FALSE(VACore::Filesystem::isUnsafeRemovalTarget("/tmp/x/.."));
    EXPECT_FALSE(VACore::Filesystem::guardedRemoveAll("/tmp/some/folder"));
    ASSERT_EQ(removerCalls.size(), 1u);
    EXPECT_EQ(removerCalls[0], fs::path("/tmp/some/folder"));
}

TEST(PathTest, MoveOntoItselfTouchesNothing)
{
    TempFolder t;
    writeFile(t / "f.txt", "content");
    const Path p((t / "f.txt").string());
    // Source and destination are the same file, so clearing the destination first would destroy
    // the only copy. The move reports success and leaves the content alone.
    EXPECT_TRUE(p.moveFileTo(p));
    EXPECT_EQ(testsupport::readFile(t / "f.txt"), "content");
}

TEST(PathTest, MoveOfMissingSourceFails)
{
    TempFolder t;
    EXPECT_FALSE(Path((t / "nothing").string()).moveFileTo(Path((t / "dst").string())));
    EXPECT_FALSE(fs::exists(t / "dst"));
}

TEST(PathTest, MoveCreatesTheMissingParentChain)
{
    TempFolder t;
    writeFile(t / "src/inner/x.txt", "x");
    // None of a, b and c exists yet. A rename needs an existing parent, so the move has to make
    // the chain first.
    const Path dst((t / "a/b/c/moved").string());
    EXPECT_TRUE(Path((t / "src").string()).moveFileTo(dst));
    EXPECT_EQ(testsupport::readFile(t / "a/b/c/moved/inner/x.txt"), "x");
    EXPECT_FALSE(fs::exists(t / "src"));
}

TEST(PathTest, MoveAcrossFileSystemsCarriesTheWholeTree)
{
    const auto other = otherDeviceBase();
    if (!other)
        GTEST_SKIP() << "no second writable file system on this machine";
    // The source lies in the usual temporary folder and the destination on the other device, so
    // the move can't be a rename and has to copy the tree and then remove the source.
    TempFolder src, dst(*other);
    writeFile(src / "lib/a.txt", "a");
    writeFile(src / "lib/deep/er/b.bin", std::string(100000, 'b'));
    fs::create_directory(src / "lib/emptyFolder");
    // The link's target is relative, so it must be carried over as text. Then it points at the
    // a.txt beside it in the new place and not back into the source.
    fs::create_symlink("a.txt", src / "lib/link");
    // Read and execute for the owner only is a mode a newly created file would not get by itself,
    // so finding it at the destination shows that modes are copied.
    fs::permissions(src / "lib/a.txt", fs::perms::owner_read | fs::perms::owner_exec);

    ASSERT_TRUE(Path((src / "lib").string()).moveFileTo(Path((dst / "lib").string())));
    EXPECT_FALSE(fs::exists(src / "lib"));
    EXPECT_EQ(testsupport::readFile(dst / "lib/a.txt"), "a");
    EXPECT_EQ(testsupport::readFile(dst / "lib/deep/er/b.bin"), std::string(100000, 'b'));
    EXPECT_TRUE(fs::is_directory(dst / "lib/emptyFolder"));
    EXPECT_TRUE(fs::is_symlink(dst / "lib/link"));
    EXPECT_EQ(fs::read_symlink(dst / "lib/link"), fs::path("a.txt"));
    EXPECT_EQ(fs::status(dst / "lib/a.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_exec);

    // A single file as well.
    writeFile(src / "single.txt", "s");
    ASSERT_TRUE(Path((src / "single.txt").string()).moveFileTo(Path((dst / "single.txt").string())));
    EXPECT_FALSE(fs::exists(src / "single.txt"));
    EXPECT_EQ(testsupport::readFile(dst / "single.txt"), "s");
}

TEST(PathTest, FailedMoveAcrossFileSystemsLeavesTheSourceIntact)
{
    const auto other = otherDeviceBase();
    if (!other)
        GTEST_SKIP() << "no second writable file system on this machine";
    TempFolder src, dst(*other);
    // a.txt has no counterpart at the destination, while b.txt does. The clash fails the whole
    // move, and the source must still hold both files whichever was tried first.
    writeFile(src / "lib/a.txt", "new a");
    writeFile(src / "lib/b.txt", "new b");
    writeFile(dst / "lib/b.txt", "old b"); // the copy must not overwrite this

    EXPECT_FALSE(Path((src / "lib").string()).moveFileTo(Path((dst / "lib").string())));
    EXPECT_EQ(testsupport::readFile(src / "lib/a.txt"), "new a");
    EXPECT_EQ(testsupport::readFile(src / "lib/b.txt"), "new b");
    EXPECT_EQ(testsupport::readFile(dst / "lib/b.txt"), "old b");

    // Into a folder that was there before: what the copy made inside it goes again, the folder stays.
    fs::create_directories(dst / "merged");
    fs::create_directories(src / "merged/sub");
    // The pipe can't be copied, so the move fails after "sub" may already have been made at the
    // destination. Undoing it has to tell "merged", which was there before, from "sub", which the
    // copy added.
    ASSERT_EQ(mkfifo((src / "merged/sub/pipe").c_str(), 0600), 0);
    EXPECT_FALSE(Path((src / "merged").string()).moveFileTo(Path((dst / "merged").string())));
    EXPECT_TRUE(fs::is_fifo(src / "merged/sub/pipe"));
    EXPECT_TRUE(fs::is_directory(dst / "merged"));
    EXPECT_TRUE(fs::is_empty(dst / "merged")) << "the copied folder \"sub\" is taken back";

    // A single file follows the same rule as a tree: an existing file on the other device is not
    // replaced, and both keep their content.
    writeFile(src / "file.txt", "new");
    writeFile(dst / "file.txt", "old");
    EXPECT_FALSE(Path((src / "file.txt").string()).moveFileTo(Path((dst / "file.txt").string())));
    EXPECT_EQ(testsupport::readFile(src / "file.txt"), "new");
    EXPECT_EQ(testsupport::readFile(dst / "file.txt"), "old");
}

// A source file the mover cannot read stops the copy part way: the source stays whole and nothing of the
// copy is left, however much of the tree had already been copied.
TEST(PathTest, MoveAcrossFileSystemsThatFailsPartWayLeavesNoPartialCopy)
{
    const auto other = otherDeviceBase();
    if (!other)
        GTEST_SKIP() << "no second writable file system on this machine";
    TempFolder src, dst(*other);
    // The unreadable file lies between others at several depths, so whatever order the folder is
    // read in, the move has to cope with a tree that is partly copied.
    const std::vector<std::pair<std::string, std::string>> files = {
        { "lib/a.txt", "a" },     { "lib/b/c.bin", std::string(70000, 'c') },
        { "lib/b/d/e.txt", "e" }, { "lib/f/secret.bin", "secret" },
        { "lib/g/h.txt", "h" },   { "lib/z.txt", "z" }
    };
    for (const auto& [name, content] : files)
        writeFile(src / name, content);
    fs::create_directory(src / "lib/readOnly");
    writeFile(src / "lib/readOnly/i.txt", "i");
    // A folder without write permission is harder to copy and to undo, since entries can't be
    // added or deleted in it while it has that mode. It is filled before the mode is set for the
    // same reason.
    fs::permissions(src / "lib/readOnly", fs::perms::owner_read | fs::perms::owner_exec);
    // The move runs as another user when the test runs as root. That user needs write access to
    // both top folders and ownership of what lies below. The iterator doesn't visit the top folder
    // itself, so its permissions are opened separately.
    for (const auto* root : { &src, &dst })
    {
        fs::permissions(root->path(), fs::perms::all);
        if (testsupport::isRoot())
        {
            for (const auto& entry : fs::recursive_directory_iterator(root->path()))
                ASSERT_EQ(lchown(entry.path().c_str(), testsupport::nobody, testsupport::nobody), 0);
        }
    }
    if (testsupport::isRoot())
    {
        // Goes back to root after the loop gave everything away. An owner could change the mode
        // and read the file after all.
        ASSERT_EQ(lchown((src / "lib/f/secret.bin").c_str(), 0, 0), 0);
    }
    fs::permissions(src / "lib/f/secret.bin", fs::perms::none);

    // Root ignores permission bits, so the failure would not happen without switching user. The
    // result travels back as an int, 1 for moved and 0 for not. "Lib" doesn't exist at the
    // destination, so the move has to make a parent and take it away again.
    const int moved = testsupport::runAsNobody(
        [&] { return Path((src / "lib").string()).moveFileTo(Path((dst / "Lib/Moved").string())) ? 1 : 0; });
    EXPECT_EQ(moved, 0);
    for (const auto& [name, content] : files)
    {
        // With no permission bits set, the test itself can't read this file unless it is root, so
        // only its existence is checked below.
        if (name == "lib/f/secret.bin")
            continue;
        EXPECT_EQ(testsupport::readFile(src / name), content) << name;
    }
    EXPECT_EQ(testsupport::readFile(src / "lib/readOnly/i.txt"), "i");
    EXPECT_TRUE(fs::exists(src / "lib/f/secret.bin"));
    EXPECT_FALSE(fs::exists(dst / "Lib")) << "neither the copy nor the parent made for it stays";
}

TEST(PathTest, FailedMoveRemovesOnlyTheEmptyParentItCreated)
{
    const auto other = otherDeviceBase();
    if (!other)
        GTEST_SKIP() << "no second writable file system on this machine";
    TempFolder src, dst(*other);
    // A pipe cannot be copied, so the fallback after the failed rename fails.
    ASSERT_EQ(mkfifo((src / "pipe").c_str(), 0600), 0);
    // Both "new" and "new/parent" are made for this move. After the failure only the direct
    // parent, which is empty, is taken back.
    EXPECT_FALSE(Path((src / "pipe").string()).moveFileTo(Path((dst / "new/parent/pipe").string())));
    EXPECT_TRUE(fs::is_fifo(src / "pipe"));
    EXPECT_FALSE(fs::exists(dst / "new/parent"));
    EXPECT_TRUE(fs::is_directory(dst / "new")) << "created ancestors above the parent stay";
}

TEST(PathTest, FindChildFilesFiltersByKindPatternAndVisibility)
{
    TempFolder t;
    writeFile(t / "README", "");
    writeFile(t / "a.wav", "");
    writeFile(t / "b.AIF", "");
    writeFile(t / "c.txt", "");
    writeFile(t / ".hidden.wav", "");
    writeFile(t / "sub/d.wav", "");
    fs::create_directory(t / "sub/empty");
    fs::create_directory(t / "target");
    writeFile(t / "target/inside.wav", "");
    fs::create_directory_symlink(t / "target", t / "sub/linkedDir");
    fs::create_symlink(t / "a.wav", t / "linked.wav");

    const Path root(t.path().string());
    const struct
    {
        // A sum of bits: 1 asks for folders, 2 for files, and 4 leaves out hidden items. With 2
        // alone ".hidden.wav" is listed; with 2 | 4 it is gone.
        int what;
        // Recursion lists a linked folder but doesn't enter it: "sub/linkedDir" appears among the
        // folders, yet no "sub/linkedDir/inside.wav" among the files.
        bool recursive;
        // Patterns are split at ";" and ",", trimmed, and compared without regard to case, so
        // "*.WAV;*.aif" finds a.wav and b.AIF. "*.*" also matches README, which has no dot.
        const char* pattern;
        // Must be written in the order names() sorts in, which goes by character code: "." before
        // capitals, capitals before small letters.
        std::vector<std::string> expected;
    } cases[] = {
        { 2, false, "*.*", { ".hidden.wav", "README", "a.wav", "b.AIF", "c.txt", "linked.wav" } },
        { 2 | 4, false, "*.*", { "README", "a.wav", "b.AIF", "c.txt", "linked.wav" } },
        { 2 | 4, false, "*.WAV;*.aif", { "a.wav", "b.AIF", "linked.wav" } },
        { 2 | 4, false, " *.txt , README ", { "README", "c.txt" } },
        { 1, false, "*", { "sub", "target" } },
        { 1, true, "*", { "sub", "sub/empty", "sub/linkedDir", "target" } },
        { 2 | 4, true, "*.wav", { "a.wav", "linked.wav", "sub/d.wav", "target/inside.wav" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(names(root.findChildFiles(c.what, c.recursive, c.pattern), t.path()), c.expected)
            << c.what << " " << c.recursive << " " << c.pattern;

    // A starting point that is missing or is a file gives an empty list, not an error.
    EXPECT_TRUE(Path((t / "missing").string()).findChildFiles(3, true, "*").isEmpty());
    EXPECT_TRUE(Path((t / "c.txt").string()).findChildFiles(3, true, "*").isEmpty());
}

TEST(PathTest, FindChildFilesReturnsEmptyFolders)
{
    TempFolder t;
    fs::create_directories(t / "one/two");
    fs::create_directory(t / "three");
    // 3 asks for files and folders together. A folder has to be listed for its own sake, not only
    // when something is found inside it.
    EXPECT_EQ(names(Path(t.path().string()).findChildFiles(3, true, "*"), t.path()),
              (std::vector<std::string>{ "one", "one/two", "three" }));
}

TEST(PathTest, HashKeysIgnoreLetterCase)
{
    std::unordered_set<Path> keys;
    keys.insert(Path("/tmp/Library/Folder"));
    // Differs from the first key in case and by a trailing slash. The slash goes when the path is
    // normalised, while the case must be ignored by the hash and the comparison alike, or the set
    // would hold three keys.
    keys.insert(Path("/tmp/library/folder/"));
    keys.insert(Path("/tmp/other"));
    EXPECT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys.count(Path("/TMP/LIBRARY/FOLDER")), 1u);
}

TEST(PathTest, ClearsReadOnlyState)
{
    TempFolder t;
    writeFile(t / "ro.txt", "x");
    fs::permissions(t / "ro.txt", fs::perms::owner_read);
    EXPECT_TRUE(Path((t / "ro.txt").string()).removeFileAttributes());
    // Looks only at the owner's write bit; whether group and others gain it is left open.
    EXPECT_NE(fs::status(t / "ro.txt").permissions() & fs::perms::owner_write, fs::perms::none);
}
