/*
 * Runs the LocalFilesystem class against real temporary folders and checks what ends up on disk.
 * The two text writers share one table of member pointers, so a rule they have in common is tested
 * with the same steps for both, and what is special to the private writer is tested apart. The
 * failure tests provoke real refusals, by a read-only folder under another user and by a read-only
 * mount, and compare the whole exception text. The query and stream tests expect plain return
 * values or unopened streams for missing things, not exceptions.
 */
#include "qwcore/library/Filesystem.h"
#include "testsupport/AsNobody.h"
#include "testsupport/PrivateMounts.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TempFolder;
using testsupport::writeFile;
using VACore::Filesystem::Path;

namespace
{
mode_t modeOf(const fs::path& p)
{
    // The zeroed struct gives mode 0 when stat fails, so a missing file cannot match an expected
    // mode such as 0600.
    struct stat st = {};
    stat(p.c_str(), &st);
    // The mask drops the file type bits and keeps the nine permission bits.
    return st.st_mode & 0777;
}

using Writer = void (qwcore::LocalFilesystem::*)(const Path&, const std::string&);
// The order matters: the test of private text takes the private writer as writers[1]. The names
// label the traces and pick the expected error text.
const std::pair<const char*, Writer> writers[] = { { "writeText", &qwcore::LocalFilesystem::writeText },
                                                   { "writePrivateText", &qwcore::LocalFilesystem::writePrivateText } };
} // namespace

TEST(LocalFilesystemTest, WritersCreateTheFolderAndStoreCrLf)
{
    for (const auto& [name, write] : writers)
    {
        SCOPED_TRACE(name);
        TempFolder tmp;
        qwcore::LocalFilesystem files;
        const auto target = tmp / "new" / "deeper" / "file.txt";
        (files.*write)(Path(target.string()), "a\nb");
        EXPECT_EQ(readFile(target), "a\r\nb");
        (files.*write)(Path(target.string()), "a\r\nb\n");
        // The second write also shows that the earlier content is replaced and not appended to.
        EXPECT_EQ(readFile(target), "a\r\nb\r\n") << "existing CR LF pairs stay single";
    }
}

TEST(LocalFilesystemTest, PrivateTextReplacesAnOpenFileWithAnOwnerOnlyOne)
{
    TempFolder tmp;
    qwcore::LocalFilesystem files;
    const auto target = tmp / "qw.conf";
    writeFile(target, "old");
    // Starts from a file others can read, so the 0600 found below can only come from the writer.
    fs::permissions(target, fs::perms(0644));
    (files.*writers[1].second)(Path(target.string()), "new");
    EXPECT_EQ(readFile(target), "new");
    EXPECT_EQ(modeOf(target), 0600u);
    // One entry in the folder means that the write left no helper file beside the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
}

TEST(LocalFilesystemTest, WritersThrowWhenTheFolderIsNotWritable)
{
    TempFolder tmp;
    // Other users must be able to pass through the parent, so that the refusal comes from the
    // locked folder and its mode 0555.
    fs::permissions(tmp.path(), fs::perms(0755));
    const auto folder = tmp / "locked";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms(0555));
    for (const auto& [name, write] : writers)
    {
        SCOPED_TRACE(name);
        const auto target = folder / "file.txt";
        // The result tells the outcomes apart: 0 for the expected text, 1 for no exception, 2 for
        // another text.
        const int result = testsupport::runAsNobody([&, write = write] {
            qwcore::LocalFilesystem files;
            try
            {
                (files.*write)(Path(target.string()), "x");
                return 1;
            }
            catch (const std::runtime_error& e)
            {
                // The private writer keeps the system's reason.
                const auto reason = std::string(name) == "writePrivateText" ? ": Permission denied" : "";
                return std::string(e.what()) == "Could not write to " + target.string() + reason ? 0 : 2;
            }
        });
        EXPECT_EQ(result, 0);
        EXPECT_FALSE(fs::exists(target));
    }
}

// A settings folder on a file system mounted read-only: the text says so, not just that the write failed.
TEST(LocalFilesystemTest, APrivateWriteOnAReadOnlyFileSystemSaysSo)
{
    RUN_IN_PRIVATE_MOUNTS();
    TempFolder tmp;
    const auto folder = tmp / "Settings";
    // An assertion, since on a writable folder the write would succeed and the rest would test
    // nothing.
    ASSERT_EQ(testsupport::mountTmpfs(folder, "size=1m", MS_RDONLY), "");
    const auto target = folder / "qw.conf";
    qwcore::LocalFilesystem files;
    try
    {
        files.writePrivateText(Path(target.string()), "{}");
        ADD_FAILURE() << "no exception";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ(std::string(e.what()), "Could not write to " + target.string() + ": Read-only file system");
    }
    ::umount(folder.c_str());
}

TEST(LocalFilesystemTest, QueriesReportMissingThingsQuietly)
{
    TempFolder tmp;
    qwcore::LocalFilesystem files;
    EXPECT_FALSE(files.exists(Path((tmp / "none").string())));
    EXPECT_EQ(files.readText(Path((tmp / "none").string())), "");
    EXPECT_TRUE(files.createDirectory(Path((tmp / "x" / "y").string())));
    EXPECT_TRUE(files.exists(Path((tmp / "x" / "y").string())));
    // A plain file stands where a parent folder is needed, so the folder below it cannot be made.
    writeFile(tmp / "blocker", "");
    EXPECT_FALSE(files.createDirectory(Path((tmp / "blocker" / "sub").string())));
}

TEST(LocalFilesystemTest, StreamsSizesAndRemoval)
{
    TempFolder tmp;
    qwcore::LocalFilesystem files;
    const Path data((tmp / "data.bin").string());
    {
        // The stream lives in a block of its own: it must be closed, and so flushed, before the
        // size is read.
        const auto out = files.openOutput(data, std::ios::binary | std::ios::trunc);
        ASSERT_TRUE(out->is_open());
        *out << std::string("a\nb\0c", 5);
    }
    EXPECT_EQ(files.fileSize(data), 5u) << "binary mode keeps the bytes as they are";
    {
        const auto in = files.openInput(data, std::ios::binary);
        ASSERT_TRUE(in->is_open());
        // The explicit length 5 counts a, line feed, b, NUL and c; without it the text would end
        // at the NUL.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(*in), {}), std::string("a\nb\0c", 5));
    }
    EXPECT_FALSE(files.openInput(Path((tmp / "none").string()), std::ios::in)->is_open());
    EXPECT_FALSE(files.openOutput(Path((tmp / "no" / "folder").string()), std::ios::out)->is_open())
        << "output streams create no folders";
    EXPECT_EQ(files.fileSize(Path((tmp / "none").string())), 0u);

    // Two levels of content show that remove takes a filled folder with everything below it.
    writeFile(tmp / "tree" / "a" / "b" / "c.txt", "x");
    writeFile(tmp / "tree" / "d.txt", "y");
    EXPECT_TRUE(files.remove(Path((tmp / "tree").string())));
    EXPECT_FALSE(fs::exists(tmp / "tree"));
    EXPECT_TRUE(files.remove(data));
    EXPECT_FALSE(fs::exists(data.fsPath()));
    EXPECT_TRUE(files.remove(Path((tmp / "none").string()))) << "nothing there is nothing left";
}
