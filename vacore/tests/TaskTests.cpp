/*
 * Checks how a manifest is read and written, and how a task extracts the archives that it lists.
 * The task tests build small archives in a temporary folder, run unzip() on the test's own thread
 * or through std::async, and then compare status, counters and the files on disk. Items are
 * handled in manifest order and the first failure ends the task. Tasks that use the same lock map
 * wait for each other when they extract to the same target, which the last test shows by holding
 * such a lock itself.
 */
#include "vacore/Zip/Task.h"
#include "testsupport/ArchiveTools.h"
#include "testsupport/AsNobody.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

using VACore::Filesystem::Path;
using VACore::Zip::ManifestItem;
using VACore::Zip::Task;
namespace fs = std::filesystem;
using nlohmann::json;
using testsupport::makeZip;
using testsupport::readFile;
using testsupport::TempFolder;
using testsupport::writeFile;

namespace
{
Path pathOf(const fs::path& p) { return Path(p.string()); }

// Flattens each item to "src>dst", so that one vector comparison covers the number of items, their
// order and both paths, and a failure prints readable text.
std::vector<std::string> texts(const std::vector<ManifestItem>& items)
{
    std::vector<std::string> out;
    for (const auto& i : items)
        out.push_back(i.src.text() + ">" + i.dst.text());
    return out;
}
} // namespace

TEST(ManifestTest, ReadsObjectArrayAndTextForms)
{
    // The second item names dst before src, because the members are found by name and not by
    // position.
    const json items = json::array(
        { { { "src", "/a/one.zip" }, { "dst", "/b/" } }, { { "dst", "/c/./d" }, { "src", "/a/two.zip" } } });
    // Paths come out normalised: "/b/" loses its final slash and "/c/./d" becomes "/c/d".
    const std::vector<std::string> expected{ "/a/one.zip>/b", "/a/two.zip>/c/d" };
    // The same list is given as an object with "items", as a bare array, and as the JSON text of
    // each; all four must read alike.
    for (const auto& manifest :
         { json{ { "items", items } }, items, json(json{ { "items", items } }.dump()), json(items.dump()) })
        EXPECT_EQ(texts(VACore::Zip::readManifest(manifest)), expected) << manifest.dump();

    const std::vector<ManifestItem> written{ { Path("/x/1.zip"), Path("/y") } };
    // The members of a JSON object are kept sorted by name, so dst is written before src whatever
    // order they were set in.
    EXPECT_EQ(VACore::Zip::makeManifest(written).dump(), R"({"items":[{"dst":"/y","src":"/x/1.zip"}]})");
    EXPECT_EQ(texts(VACore::Zip::readManifest(VACore::Zip::makeManifest(written))),
              std::vector<std::string>{ "/x/1.zip>/y" });
}

TEST(ManifestTest, RejectsMalformedManifests)
{
    // Text is unwrapped once only. The entry that dumps a JSON string gives text holding another
    // quoted text, so after one parse it is still a string and is refused.
    const json bad[] = {
        json::object(),
        json{ { "items", json::object() } },
        json{ { "items", json::array({ { { "src", "/a.zip" } } }) } },
        json{ { "items", json::array({ { { "src", 5 }, { "dst", "/b" } } }) } },
        json{ { "items", json::array({ "/a.zip" }) } },
        json("not json"),
        json(json("{\"items\": []}").dump()),
        json(42),
        json(nullptr),
    };
    // json::exception is the base of the library's parse, type and missing-member errors, so the
    // one check fits every kind of bad manifest here.
    for (const auto& manifest : bad)
        EXPECT_THROW(VACore::Zip::readManifest(manifest), json::exception) << manifest.dump();
}

class TaskTest : public ::testing::Test
{
protected:
    TempFolder t;
    // Tasks exclude each other only through a common lock map. As a fixture member it outlives the
    // tasks, which are locals of the test bodies.
    Task::LockMap lockMap;

    Path zipOf(const std::string& name, const std::vector<std::pair<std::string, std::string>>& entries)
    {
        makeZip(t / name, entries);
        return pathOf(t / name);
    }
};

TEST_F(TaskTest, FreshTaskAndEmptyManifest)
{
    Task empty(lockMap, {});
    // There is no separate state for a task that has not begun: it reports running from
    // construction on.
    EXPECT_EQ(empty.getStatus(), Task::running);
    // The largest 32-bit value stands for a task that has not ended, so it must not be read as a
    // time.
    EXPECT_EQ(empty.getLastActivity(), 0xFFFFFFFFu);
    EXPECT_EQ(empty.getBytesUnzipped(), 0);
    EXPECT_EQ(empty.getFilename(), "");
    EXPECT_TRUE(empty.unzip().wasOk());
    EXPECT_EQ(empty.getStatus(), Task::done);

    // An archive that does not exist is passed over without an error, and its destination folder
    // is not even created. The name is still reported, since it comes from the manifest path.
    Task missing(lockMap, { { pathOf(t / "sub/missing.zip"), pathOf(t / "out") } });
    EXPECT_EQ(missing.getFilename(), "missing.zip");
    EXPECT_TRUE(missing.unzip().wasOk());
    EXPECT_EQ(missing.getStatus(), Task::done);
    EXPECT_FALSE(fs::exists(t / "out"));
}

TEST_F(TaskTest, SecondItemFailingKeepsTheFirstAndSkipsTheThird)
{
    const auto one = zipOf("one.zip", { { "One/a.txt", "aaaa" } });
    // This file exists but cannot be read as an archive, which is a failure, unlike the missing
    // archive in the test above.
    writeFile(t / "two.zip", "not an archive");
    const auto three = zipOf("three.zip", { { "Three/c.txt", "cc" } });
    Task task(
        lockMap,
        { { one, pathOf(t / "out") }, { pathOf(t / "two.zip"), pathOf(t / "out") }, { three, pathOf(t / "out") } });

    const auto result = task.unzip();
    EXPECT_TRUE(result.failed());
    EXPECT_EQ(task.getStatus(), Task::failed);
    // The failed file is reported with its full path, whereas getFilename() gives just the last
    // part of the path.
    EXPECT_EQ(task.getFailedFile().toStdString(), (t / "two.zip").string());
    EXPECT_EQ(task.getErrorMessage(), "Unknown Error");
    EXPECT_EQ(readFile(t / "out/One/a.txt"), "aaaa");
    EXPECT_FALSE(fs::exists(t / "out/Three"));
    // Only the four bytes of "aaaa" count; the failed item and the skipped one add nothing.
    EXPECT_EQ(task.getBytesUnzipped(), 4);
}

TEST_F(TaskTest, ExtractsEveryItemIntoItsFolderAndTouchesIt)
{
    const auto one = zipOf("one.zip", { { "One/a.txt", "aaaa" } });
    const auto two = zipOf("two.zip", { { "Two/b.txt", "bbbbbb" } });
    fs::create_directories(t / "out2");
    // The folder is set two days back, so that a time less than a minute old at the end can only
    // come from this run.
    fs::last_write_time(t / "out2", fs::file_time_type::clock::now() - std::chrono::hours(48));
    Task task(lockMap, { { one, pathOf(t / "out1") }, { two, pathOf(t / "out2") } });
    ASSERT_TRUE(task.unzip().wasOk());
    EXPECT_EQ(task.getStatus(), Task::done);
    EXPECT_EQ(task.getBytesUnzipped(), 10);
    EXPECT_EQ(task.getErrorMessage(), "");
    EXPECT_EQ(task.getFailedFile(), "");
    EXPECT_EQ(readFile(t / "out1/One/a.txt"), "aaaa");
    EXPECT_EQ(readFile(t / "out2/Two/b.txt"), "bbbbbb");
    EXPECT_LT(fs::file_time_type::clock::now() - fs::last_write_time(t / "out2"), std::chrono::minutes(1));
}

// A folder where the archive has a file is replaced by the file when the extraction is put in place.
TEST_F(TaskTest, AFileReplacesAFolderInTheWay)
{
    const auto lib = zipOf("lib.zip", { { "Lib/a.txt", "aaa" }, { "Lib/x", "xx" } });
    writeFile(t / "out/Lib/x/inside.txt", "old");
    Task task(lockMap, { { lib, pathOf(t / "out") } });
    ASSERT_TRUE(task.unzip().wasOk()) << task.getErrorMessage();
    EXPECT_EQ(task.getStatus(), Task::done);
    EXPECT_EQ(readFile(t / "out/Lib/x"), "xx");
    EXPECT_EQ(task.getBytesUnzipped(), 3 + 2);
    EXPECT_FALSE(fs::exists(t / "out/Lib/x/inside.txt"));
}

// What may be removed is the folder that all entries have in common. It is found from the common
// start of their names, cut back to the last separator; if nothing is left, nothing is removed.
TEST_F(TaskTest, DeleteExistingRemovesOnlyTheArchivesOwnFolder)
{
    // For "Lib/a1.wav" and "Lib/a2.wav" the common start is "Lib/a", which is cut to "Lib", so all
    // of Lib goes. For "Lib/a/1.wav" and "Lib/a/2.wav" it is "Lib/a", and the neighbour "Lib/abc"
    // stays. "Lib/x.wav" and "Lib2/y.wav" share just the letters "Lib", which is no whole folder
    // name, so both folders stay.
    const struct
    {
        const char* label;
        std::vector<std::pair<std::string, std::string>> entries;
        // Both lists are written to the destination before the run; kept must survive it and gone
        // must not.
        std::vector<std::string> kept, gone;
    } cases[] = {
        { "folder root",
          { { "Lib/", "" }, { "Lib/new.wav", "n" } },
          { "Other/keep.wav" },
          { "Lib/old.wav", "Lib/Sub/old.wav" } },
        { "root cut at a separator",
          { { "Lib/a1.wav", "1" }, { "Lib/a2.wav", "2" } },
          { "Other/keep.wav" },
          { "Lib/old.wav", "Lib/a" } },
        { "deeper root",
          { { "Lib/a/1.wav", "1" }, { "Lib/a/2.wav", "2" } },
          { "Lib/abc/keep.wav", "Lib/old.wav" },
          { "Lib/a/old.wav" } },
        { "no common folder",
          { { "Lib/x.wav", "x" }, { "Lib2/y.wav", "y" } },
          { "Lib/old.wav", "Lib2/old.wav", "Other/keep.wav" },
          {} },
        { "single file", { { "a.txt", "new" } }, { "Lib/old.wav", "b.txt" }, {} },
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        // n is raised only when the archive is named below, so folder and archive of one case
        // carry the same number and no case sees files of another.
        const auto dst = t / ("dst" + std::to_string(n));
        for (const auto& name : c.kept)
            writeFile(dst / name, "old");
        for (const auto& name : c.gone)
            writeFile(dst / name, "old");
        const auto zip = zipOf("case" + std::to_string(n++) + ".zip", c.entries);

        Task task(lockMap, { { zip, pathOf(dst) } });
        task.setDeleteExisting(true);
        ASSERT_TRUE(task.unzip().wasOk()) << task.getErrorMessage();
        for (const auto& name : c.kept)
            EXPECT_TRUE(fs::exists(dst / name)) << name;
        for (const auto& name : c.gone)
            EXPECT_FALSE(fs::exists(dst / name)) << name;
        for (const auto& [name, content] : c.entries)
        {
            // A name ending in a slash is a folder entry and has no content to read back.
            if (name.back() != '/')
            {
                EXPECT_EQ(readFile(dst / name), content);
            }
        }
    }
}

TEST_F(TaskTest, DeleteExistingNeverFollowsALink)
{
    writeFile(t / "outside/Lib/keep.wav", "keep");
    writeFile(t / "outside/Sub/keep.wav", "keep");

    // The archive's root folder is a link in the destination: the link goes, its target stays.
    fs::create_directories(t / "dst1");
    // Two files under Lib make Lib itself the root to delete, and here that root is the link.
    fs::create_directory_symlink(t / "outside/Lib", t / "dst1/Lib");
    Task first(lockMap,
               { { zipOf("lib.zip", { { "Lib/new.wav", "n" }, { "Lib/more.wav", "m" } }), pathOf(t / "dst1") } });
    first.setDeleteExisting(true);
    EXPECT_TRUE(first.unzip().wasOk()) << first.getErrorMessage();
    EXPECT_FALSE(fs::is_symlink(t / "dst1/Lib"));
    EXPECT_EQ(readFile(t / "dst1/Lib/new.wav"), "n");

    // A link on the way to the root: nothing is removed through it, and the extraction is refused.
    fs::create_directories(t / "dst2");
    fs::create_directory_symlink(t / "outside", t / "dst2/Lib");
    // Here the link lies above the folder that the entry belongs to, so going on would write into
    // outside/Sub.
    Task second(lockMap, { { zipOf("sub.zip", { { "Lib/Sub/new.wav", "n" } }), pathOf(t / "dst2") } });
    second.setDeleteExisting(true);
    EXPECT_TRUE(second.unzip().failed());
    EXPECT_EQ(second.getStatus(), Task::failed);

    // Checked after both runs, so that these lines cover the removal of the link as well as the
    // refused extraction.
    EXPECT_EQ(readFile(t / "outside/Lib/keep.wav"), "keep");
    EXPECT_EQ(readFile(t / "outside/Sub/keep.wav"), "keep");
    EXPECT_FALSE(fs::exists(t / "outside/Sub/new.wav"));
}

// Run as an unprivileged user: read-only folders in the way get owner write access only, and a link is
// removed without its target's permissions being touched.
TEST_F(TaskTest, DeleteExistingMakesReadOnlyFoldersWritableForTheOwnerOnly)
{
    REQUIRE_ROOT("to hand the files to another user");
    using testsupport::nobody;
    // The other user has to be able to enter the temporary folder, and with 0755 it can do so but
    // not write there.
    fs::permissions(t.path(), fs::perms(0755));
    const auto lib = zipOf("lib.zip", { { "Lib/new.wav", "n" }, { "Lib/more.wav", "m" } });
    // lchown acts on a link itself. fs::permissions follows links, so it is left out for them;
    // otherwise preparing dst2/Lib would change the mode of outside.
    const auto own = [&](const fs::path& p, unsigned mode) {
        ASSERT_EQ(lchown(p.c_str(), nobody, nobody), 0);
        if (!fs::is_symlink(p))
            fs::permissions(p, fs::perms(mode));
    };
    writeFile(t / "dst/Lib/old.wav", "old");
    own(t / "dst/Lib/old.wav", 0644);
    own(t / "dst/Lib", 0555);
    own(t / "dst", 0555);
    // The target of the link belongs to the same user, who could therefore change its mode. That
    // 0555 is still there at the end shows that the link was not followed.
    writeFile(t / "outside/keep.wav", "keep");
    own(t / "outside/keep.wav", 0444);
    own(t / "outside", 0555);
    fs::create_directory(t / "dst2");
    fs::create_directory_symlink(t / "outside", t / "dst2/Lib");
    own(t / "dst2/Lib", 0);
    own(t / "dst2", 0555);

    // Root is not held back by permission bits, so the tasks must run as the other user for the
    // read-only folders to matter. The outcome comes back as a number and is asserted out here.
    const int result = testsupport::runAsNobody([&] {
        Task first(lockMap, { { lib, pathOf(t / "dst") } });
        first.setDeleteExisting(true);
        Task second(lockMap, { { lib, pathOf(t / "dst2") } });
        second.setDeleteExisting(true);
        return first.unzip().wasOk() && second.unzip().wasOk() ? 0 : 1;
    });
    ASSERT_EQ(result, 0);

    // symlink_status does not follow links, so a link left in place would show its own mode and
    // not that of its target.
    const auto modeOf = [](const fs::path& p) { return static_cast<unsigned>(fs::symlink_status(p).permissions()); };
    // Only the owner's write bit is added: 0555 with 0200 gives 0755, and group and others keep
    // what they had.
    EXPECT_EQ(modeOf(t / "dst"), 0755u);
    EXPECT_FALSE(fs::exists(t / "dst/Lib/old.wav"));
    EXPECT_EQ(readFile(t / "dst/Lib/new.wav"), "n");
    EXPECT_EQ(modeOf(t / "dst2"), 0755u);
    EXPECT_FALSE(fs::is_symlink(t / "dst2/Lib"));
    EXPECT_EQ(readFile(t / "dst2/Lib/more.wav"), "m");
    EXPECT_EQ(modeOf(t / "outside"), 0555u);
    EXPECT_EQ(readFile(t / "outside/keep.wav"), "keep");
}

TEST_F(TaskTest, StopRequestEndsTheTaskAsFailed)
{
    const auto one = zipOf("one.zip", { { "One/a.txt", "a" } });
    Task task(lockMap, { { one, pathOf(t / "out") } });
    // The request comes before unzip() and has to last until then; starting the task must not
    // clear it.
    task.requestStop();
    EXPECT_TRUE(task.unzip().failed());
    EXPECT_EQ(task.getStatus(), Task::failed);
    EXPECT_EQ(task.getErrorMessage(), "Unzipping stopped");
    EXPECT_EQ(task.getFailedFile().toStdString(), (t / "one.zip").string());
    EXPECT_FALSE(fs::exists(t / "out/One"));
}

// Holding a target's lock from the test shows what waits for it: a task on the same target (letter case
// aside) waits, a task on another target does not.
TEST_F(TaskTest, TasksOnOneTargetWaitForEachOtherOnlyThere)
{
    const auto lib = zipOf("lib.zip", { { "Lib/a.txt", "a" }, { "Lib/b.txt", "b" } });
    // The target is the destination joined with the archive's common folder, dst/Lib. It is locked
    // here as DST/lib to show that letter case makes no difference. acquire returns the mutex
    // already locked, so this thread has to unlock it.
    std::mutex& held = lockMap.acquire(pathOf(t / "DST/lib"));

    Task same(lockMap, { { lib, pathOf(t / "dst") } });
    auto sameRun = std::async(std::launch::async, [&] { return same.unzip().wasOk(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // let it reach the lock and wait there

    Task other(lockMap, { { lib, pathOf(t / "other") } });
    auto otherRun = std::async(std::launch::async, [&] { return other.unzip().wasOk(); });
    // Released before the futures wait for their threads, whatever assertion ends the test.
    bool released = false;
    // Unlocking a mutex that is not held is undefined behaviour, so the flag lets only the first
    // call through.
    const auto release = [&] {
        if (!std::exchange(released, true))
            held.unlock();
    };
    // Serves as a scope guard: the pointer is not null, so its deleter runs on every way out. It
    // is declared after the futures and so goes before them. A future from std::async waits for
    // its thread when destroyed, and a failed assertion would hang there if the lock were still
    // held.
    const std::unique_ptr<void, std::function<void(void*)>> releaseAtExit(&released, [&](void*) { release(); });
    ASSERT_EQ(otherRun.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "held up by another target";
    EXPECT_TRUE(otherRun.get());
    EXPECT_EQ(readFile(t / "other/Lib/a.txt"), "a");

    // A task that ignored the lock would be finished by now; the timeout shows that it is still
    // waiting.
    EXPECT_EQ(sameRun.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_EQ(same.getStatus(), Task::running);
    EXPECT_FALSE(fs::exists(t / "dst/Lib/a.txt"));

    release();
    EXPECT_TRUE(sameRun.get());
    EXPECT_EQ(readFile(t / "dst/Lib/a.txt"), "a");
}
