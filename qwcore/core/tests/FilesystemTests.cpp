/*
 * Runs LocalFilesystem against real temporary folders. The two text writers share a table of
 * member pointers, so the rules they have in common, line endings, folder creation and the error
 * text, are checked by the same loop for both. What only the private writer promises, and the
 * queries on missing paths, have tests of their own.
 */
#include "qwcore/core/Filesystem.h"
#include "testsupport/AsNobody.h"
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
// Keeps only the nine permission bits, so the result compares directly with values such as 0600.
// st starts zeroed.
mode_t modeOf(const fs::path& p)
{
    struct stat st{};
    stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

using Writer = void (qwcore::LocalFilesystem::*)(const Path&, const std::string&);
// The order matters: the private text test picks its writer as writers[1].
const std::pair<const char*, Writer> writers[] = {{"writeText", &qwcore::LocalFilesystem::writeText},
                                                  {"writePrivateText", &qwcore::LocalFilesystem::writePrivateText}};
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
        // Turning every LF into CR LF blindly would give "a\r\r\nb\r\n" here. The second write
        // also replaces the first content instead of adding to it.
        EXPECT_EQ(readFile(target), "a\r\nb\r\n") << "existing CR LF pairs stay single";
    }
}

TEST(LocalFilesystemTest, PrivateTextReplacesAnOpenFileWithAnOwnerOnlyOne)
{
    TempFolder tmp;
    qwcore::LocalFilesystem files;
    const auto target = tmp / "qw.conf";
    writeFile(target, "old");
    // Set explicitly so that the starting mode does not depend on the umask; the 0600 below then
    // proves that the old mode is not carried over.
    fs::permissions(target, fs::perms(0644));
    (files.*writers[1].second)(Path(target.string()), "new");
    EXPECT_EQ(readFile(target), "new");
    EXPECT_EQ(modeOf(target), 0600u);
    // Exactly one entry remains, so no temporary file is left beside the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
}

TEST(LocalFilesystemTest, WritersThrowWhenTheFolderIsNotWritable)
{
    TempFolder tmp;
    // The other user must be able to pass through the parent folder, so that only the locked one
    // stops the write.
    fs::permissions(tmp.path(), fs::perms(0755));
    const auto folder = tmp / "locked";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms(0555));
    for (const auto& [name, write] : writers)
    {
        SCOPED_TRACE(name);
        const auto target = folder / "file.txt";
        // Mode bits do not hold back root, hence the switch of user. The callback reports by
        // number: 0 for the expected text, 1 for no exception, 2 for another text. write is
        // captured by name with an initialiser because C++17 lambdas cannot capture a structured
        // binding directly.
        const int result = testsupport::runAsNobody([&, write = write] {
            qwcore::LocalFilesystem files;
            try
            {
                (files.*write)(Path(target.string()), "x");
                return 1;
            }
            catch (const std::runtime_error& e)
            {
                return std::string(e.what()) == "Could not write to " + target.string() ? 0 : 2;
            }
        });
        EXPECT_EQ(result, 0);
        EXPECT_FALSE(fs::exists(target));
    }
}

TEST(LocalFilesystemTest, QueriesReportMissingThingsQuietly)
{
    TempFolder tmp;
    qwcore::LocalFilesystem files;
    EXPECT_FALSE(files.exists(Path((tmp / "none").string())));
    EXPECT_EQ(files.readText(Path((tmp / "none").string())), "");
    EXPECT_TRUE(files.createDirectory(Path((tmp / "x" / "y").string())));
    EXPECT_TRUE(files.exists(Path((tmp / "x" / "y").string())));
    // A regular file where a parent folder is needed makes creation impossible, which must come
    // back as false and not as an exception.
    writeFile(tmp / "blocker", "");
    EXPECT_FALSE(files.createDirectory(Path((tmp / "blocker" / "sub").string())));
}
