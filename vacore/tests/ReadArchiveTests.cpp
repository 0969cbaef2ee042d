/*
 * Runs ReadArchive on archives made on the spot with makeZip, zip, bsdtar or Python, and checks
 * the names and sizes it reports and what unzip leaves on the disk. Extraction goes through a
 * staging folder, so the failure tests look for an unchanged destination as well as for the
 * message. Several tests need something to happen in the middle of an extraction: they damage a
 * stored entry with corruptStoredEntry, and the report it causes runs the onMessage hook of
 * RecordedCrashMessages. That class replaces the one sender shared by the process, so only one may
 * be alive at a time.
 */
#include "vacore/Zip/ReadArchive.h"
#include "testsupport/ArchiveTools.h"
#include "testsupport/AsNobody.h"
#include "testsupport/LoopbackReceiver.h"
#include "testsupport/PrivateMounts.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <clocale>
#include <cstring>
#include <functional>
#include <mutex>

using VACore::Filesystem::Path;
using CrashMessage = Orvane::Sentry::Message;
using VACore::Zip::ReadArchive;
namespace fs = std::filesystem;
using testsupport::makeZip;
using testsupport::readFile;
using testsupport::runPython;
using testsupport::runTool;
using testsupport::TempFolder;
using testsupport::writeFile;

namespace
{
Path archivePathOf(const fs::path& p) { return Path(p.string()); }

// Everything below a folder, as sorted relative names ("a/", "a/b.txt", "link@").
std::vector<std::string> listTree(const fs::path& root)
{
    std::vector<std::string> out;
    std::error_code ec;
    // A folder that was never made gives the same empty list as an empty one, so callers that
    // expect nothing needn't know which it is.
    if (!fs::exists(root, ec))
        return out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    {
        auto rel = it->path().lexically_relative(root).string();
        // Links are tested first because is_directory follows them; a link to a folder would
        // otherwise be marked "/" and pass for a real one.
        if (it->is_symlink())
            rel += "@";
        else if (it->is_directory())
            rel += "/";
        out.push_back(rel);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Records the crash-service messages for the life of the object.
class RecordedCrashMessages
{
public:
    // The sender holds a pointer to this object, so the object has to outlive every extraction
    // that may report. The destructor puts an empty sender in its place.
    RecordedCrashMessages()
    {
        VACore::Zip::setCrashMessageSender([this](const CrashMessage& m) {
            std::lock_guard<std::mutex> lock(mutex);
            messages.push_back(m);
            if (onMessage)
                onMessage();
        });
    }
    ~RecordedCrashMessages() { VACore::Zip::setCrashMessageSender({}); }

    // Returns a copy made under the lock, so the caller can go through it while further messages
    // arrive.
    std::vector<CrashMessage> get()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return messages;
    }
    // Runs inside the sender with the mutex held, so it must not call get(), which would wait for
    // the same mutex. Set it before the extraction starts, as nothing guards the assignment.
    std::function<void()> onMessage;

private:
    std::mutex mutex;
    std::vector<CrashMessage> messages;
};

// A stored zip entry whose data is changed after the checksum was written.
void corruptStoredEntry(const fs::path& zipFile, const std::string& content)
{
    auto bytes = readFile(zipFile);
    // Finds the data only if it lies uncompressed in the file, and takes the first match, so the
    // content must not occur earlier in the archive.
    const auto at = bytes.find(content);
    ASSERT_NE(at, std::string::npos);
    // Flips one bit of the first byte, turning "t" into "T" for example. The length stays the
    // same, so the archive still reads normally and only the checksum disagrees.
    bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
    writeFile(zipFile, bytes);
}

// Uses lstat, so a link gives its own mode and not its target's. The struct starts zeroed, so a
// missing path gives 0 and fails the comparison.
mode_t archiveModeOf(const fs::path& p)
{
    struct stat st = {};
    lstat(p.c_str(), &st);
    return st.st_mode;
}
} // namespace

TEST(FindEndOfIntersectTest, ComparesCharacterPositionsOfTheFirstText)
{
    const struct
    {
        const char *a, *b;
        // The number of leading characters both texts share: "Lib/a1.wav" and "Lib/a2.wav" have
        // "Lib/a" in common, so 5. The last case also gives 5 although "ä" takes two bytes in
        // UTF-8, which shows that characters are counted and not bytes.
        int expected;
    } cases[] = {
        { "Lib/a1.wav", "Lib/a2.wav", 5 },
        { "abc", "abc", 3 },
        { "ab", "abcd", 2 },
        { "abcd", "ab", 2 },
        { "", "abc", 0 },
        { "abc", "", 0 },
        { "xyz", "abc", 0 },
        { "Lib/ä1", "Lib/ä2", 5 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(VACore::Zip::findEndOfIntersect(juce::String::fromUTF8(c.a), juce::String::fromUTF8(c.b)), c.expected)
            << c.a << " / " << c.b;
}

TEST(ReadArchiveTest, CommonRootOfEntryNames)
{
    TempFolder t;
    const struct
    {
        std::vector<std::string> names;
        // The root is the plain text all names begin with and may end in the middle of a name; the
        // folder root is the folder they share. "Lib/x" and "Lib2/y" have the root "Lib" but no
        // common folder. "Lib/a" and "Lib/abc" share the text "Lib/a", yet only the folder "Lib".
        // A leading "./" stays in the root and is dropped from the folder root.
        std::string root, folderRoot;
    } cases[] = {
        { { "Lib/a1.wav", "Lib/a2.wav" }, "Lib/a", "Lib" },
        { { "Lib/", "Lib/a.wav", "Lib/Sub/b.wav" }, "Lib/", "Lib" },
        { { "a.txt" }, "a.txt", "a.txt" },
        { { "x/1", "y/2" }, "", "" },
        { { "y/2", "x/1", "x/3" }, "", "" },
        { { "Lib/x", "Lib2/y" }, "Lib", "" },
        { { "Lib/a/1.wav", "Lib/a/2.wav", "Lib/a/Sub/3.wav" }, "Lib/a/", "Lib/a" },
        { { "Lib/a", "Lib/abc" }, "Lib/a", "Lib" },
        { { "./Lib/a", "./Lib/b" }, "./Lib/", "Lib" },
        { { "./", "./Lib/a", "./Lib/b" }, "./", "" },
    };
    int n = 0;
    for (const auto& c : cases)
    {
        const auto zipFile = t / ("case" + std::to_string(n++) + ".zip");
        std::vector<std::pair<std::string, std::string>> entries;
        // A name ending in "/" stands for a folder and so gets no data.
        for (const auto& name : c.names)
            entries.emplace_back(name, name.back() == '/' ? "" : "data");
        makeZip(zipFile, entries);
        ReadArchive archive(archivePathOf(zipFile));
        EXPECT_EQ(archive.getUnzipRoot().toStdString(), c.root) << zipFile;
        EXPECT_EQ(archive.getUnzipFolderRoot().toStdString(), c.folderRoot) << zipFile;
    }
}

TEST(ReadArchiveTest, ReadsOtherFormatsAndMeasuresThem)
{
    TempFolder t;
    writeFile(t / "src/Lib/a.bin", std::string(1000, 'a'));
    writeFile(t / "src/Lib/Sub/b.bin", std::string(2345, 'b'));
    const struct
    {
        std::string file;
        // The options end in "f" because the archive's name is appended right after them.
        std::vector<std::string> options;
    } formats[] = {
        { "lib.tar.gz", { "-czf" } },
        { "lib.tar", { "-cf" } },
        { "lib.7z", { "--format", "7zip", "-cf" } },
    };
    for (const auto& f : formats)
    {
        SCOPED_TRACE(f.file);
        std::vector<std::string> command{ "bsdtar" };
        command.insert(command.end(), f.options.begin(), f.options.end());
        command.push_back((t / f.file).string());
        command.push_back("Lib");
        ASSERT_EQ(runTool(command, t / "src"), 0);

        ReadArchive archive(archivePathOf(t / f.file));
        EXPECT_TRUE(archive.getOpenResult().wasOk());
        // 1000 + 2345 bytes of file data; the folders add nothing.
        EXPECT_EQ(archive.getUncompressedSize(), 3345);
        EXPECT_EQ(archive.getUnzipFolderRoot(), "Lib");

        int seen = 0;
        // stopWalk ends the walk early but counts as success, so the result is 0 after two
        // entries. The -25 below also ends the walk, but is handed back to the caller.
        EXPECT_EQ(archive.forEachEntry([&](archive_entry*) { return ++seen == 2 ? VACore::Zip::Status::stopWalk : 0; }),
                  0);
        EXPECT_EQ(seen, 2);
        seen = 0;
        EXPECT_EQ(archive.forEachEntry([&](archive_entry*) { return ++seen == 1 ? -25 : 0; }), -25);
        EXPECT_EQ(seen, 1);

        std::atomic<long long> counter{ 0 };
        ASSERT_TRUE(archive.unzip(archivePathOf(t / ("out-" + f.file)), &counter).wasOk());
        EXPECT_EQ(counter.load(), 3345);
        EXPECT_EQ(readFile(t / ("out-" + f.file) / "Lib/Sub/b.bin"), std::string(2345, 'b'));
    }
}

TEST(ReadArchiveTest, ArchiveThatCannotBeOpened)
{
    TempFolder t;
    writeFile(t / "not.zip", "this is not an archive at all");
    // One file exists but is no archive, the other doesn't exist. Both must leave an object that
    // can still be asked everything, with a size of 0 and an empty root.
    for (const auto& file : { t / "not.zip", t / "missing.zip" })
    {
        ReadArchive archive(archivePathOf(file));
        EXPECT_TRUE(archive.getOpenResult().failed());
        EXPECT_FALSE(archive.getOpenResult().getErrorMessage().isEmpty());
        EXPECT_EQ(archive.getUncompressedSize(), 0);
        EXPECT_EQ(archive.getUnzipRoot(), "");
        // The callback would return 0, so the negative result comes from the archive that did not
        // open.
        EXPECT_LT(archive.forEachEntry([](archive_entry*) { return 0; }), 0);

        std::atomic<long long> counter{ 0 };
        const auto result = archive.unzip(archivePathOf(t / "out"), &counter);
        EXPECT_TRUE(result.failed());
        // The reason for the failure is in getOpenResult; unzip itself gives only this fixed text.
        EXPECT_EQ(result.getErrorMessage(), "Unknown Error");
        EXPECT_EQ(listTree(t / "out"), std::vector<std::string>{});
    }
}

TEST(ReadArchiveTest, ExtractsTreeWithLinksAndModesAndCountsBytes)
{
    TempFolder t;
    writeFile(t / "src/Lib/a.txt", "alpha");
    writeFile(t / "src/Lib/Sub/b.bin", std::string(100000, 'b'));
    writeFile(t / "src/Lib/run.sh", "#!/bin/sh\n");
    fs::permissions(t / "src/Lib/run.sh", fs::perms(0755));
    // The target is relative, so the extracted link has to point at the extracted "Sub". The "y"
    // option below makes zip store the link itself and not the folder's content.
    fs::create_directory_symlink("Sub", t / "src/Lib/SubLink");
    ASSERT_EQ(runTool({ "zip", "-qry", (t / "lib.zip").string(), "Lib" }, t / "src"), 0);

    std::atomic<long long> counter{ 0 };
    ReadArchive archive(archivePathOf(t / "lib.zip"));
    // Neither "out" nor "new" exists, so the extraction has to make both.
    const auto result = archive.unzip(archivePathOf(t / "out/new"), &counter);
    ASSERT_TRUE(result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ(listTree(t / "out/new"), listTree(t / "src"));
    EXPECT_EQ(readFile(t / "out/new/Lib/Sub/b.bin"), std::string(100000, 'b'));
    EXPECT_EQ(fs::read_symlink(t / "out/new/Lib/SubLink"), fs::path("Sub"));
    EXPECT_EQ(archiveModeOf(t / "out/new/Lib/run.sh") & 0777, 0755u);
    EXPECT_EQ(counter.load(), 5 + 100000 + 10) << "the files' data";

    // A second extraction over the first replaces the files and adds to the counter again.
    writeFile(t / "out/new/Lib/a.txt", "changed");
    ASSERT_TRUE(archive.unzip(archivePathOf(t / "out/new"), &counter).wasOk());
    EXPECT_EQ(readFile(t / "out/new/Lib/a.txt"), "alpha");
    // The counter is added to and never reset by unzip, so one counter can run over several
    // extractions. The same ReadArchive can also be unzipped more than once.
    EXPECT_EQ(counter.load(), 2 * (5 + 100000 + 10));
}

TEST(ReadArchiveTest, EmptyArchiveWritesNothing)
{
    TempFolder t;
    makeZip(t / "empty.zip", {});
    std::atomic<long long> counter{ 0 };
    fs::create_directory(t / "out");
    // An archive without entries is valid: it opens, and extracting it succeeds.
    EXPECT_TRUE(ReadArchive(archivePathOf(t / "empty.zip")).unzip(archivePathOf(t / "out"), &counter).wasOk());
    EXPECT_EQ(listTree(t / "out"), std::vector<std::string>{});
    EXPECT_EQ(counter.load(), 0);
}

TEST(ReadArchiveTest, NonAsciiNamesInTheCLocale)
{
    TempFolder t;
    // The test means something only in the "C" locale, where converting such names through the
    // locale would fail. If anything in the process sets another locale, this stops the test
    // instead of letting it pass for the wrong reason.
    ASSERT_EQ(std::string(std::setlocale(LC_CTYPE, nullptr)), "C");
    makeZip(t / "names.zip", { { "Größenklang/Flügel – ä.wav", "x" }, { "Größenklang/日本.txt", "y" } });
    ReadArchive archive(archivePathOf(t / "names.zip"));
    EXPECT_EQ(archive.getUnzipFolderRoot(), juce::String::fromUTF8("Größenklang"));
    // The counter is optional; nullptr means nobody wants the progress.
    const auto result = archive.unzip(archivePathOf(t / "out"), nullptr);
    ASSERT_TRUE(result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ(readFile(t / "out/Größenklang/Flügel – ä.wav"), "x");
    EXPECT_EQ(readFile(t / "out/Größenklang/日本.txt"), "y");
}

// Entries that would write outside the destination fail the extraction before anything leaves it.
TEST(ReadArchiveTest, RefusesEntriesThatLeaveTheDestination)
{
    TempFolder t;
    const auto outside = (t / "outside").string();
    const struct
    {
        const char* label;
        // Content beginning with "->" makes the entry a link to the text after it. "Lib/link" with
        // "->../../outside" climbs from Lib to the output folder, then to the temporary folder,
        // and so reaches "outside". "Lib/../x" would end up inside the destination, but is refused
        // too: no ".." is accepted, wherever it leads.
        std::vector<std::pair<std::string, std::string>> entries;
    } cases[] = {
        { "dot-dot", { { "ok.txt", "ok" }, { "../outside/x", "evil" } } },
        { "nested dot-dot", { { "Lib/../../outside/x", "evil" } } },
        { "dot-dot inside", { { "Lib/../x", "evil" } } },
        { "absolute", { { outside + "/x", "evil" } } },
        { "link then file through it", { { "ok.txt", "ok" }, { "link", "->" + outside }, { "link/x", "evil" } } },
        { "relative link then file through it", { { "Lib/link", "->../../outside" }, { "Lib/link/x", "evil" } } },
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Built anew for each case, so that a file written by one case can't be blamed on the
        // next.
        fs::remove_all(t / "outside");
        writeFile(t / "outside/keep.txt", "keep");
        const auto zipFile = t / ("hostile" + std::to_string(n) + ".zip");
        const auto out = t / ("out" + std::to_string(n++));
        makeZip(zipFile, c.entries);

        std::atomic<long long> counter{ 0 };
        const auto result = ReadArchive(archivePathOf(zipFile)).unzip(archivePathOf(out), &counter);
        EXPECT_TRUE(result.failed());
        EXPECT_TRUE(result.getErrorMessage().contains("leaves the destination")) << result.getErrorMessage();
        EXPECT_EQ(listTree(t / "outside"), std::vector<std::string>{ "keep.txt" });
        EXPECT_EQ(readFile(t / "outside/keep.txt"), "keep");
        // "x" is looked for beside the destination and directly in it, the second being where
        // "Lib/../x" would land if its dots were resolved.
        EXPECT_FALSE(fs::exists(t / "x"));
        EXPECT_FALSE(fs::exists(out / "x"));
    }
}

TEST(ReadArchiveTest, RefusesWritingThroughALinkAlreadyInTheDestination)
{
    TempFolder t;
    writeFile(t / "outside/keep.txt", "keep");
    fs::create_directory(t / "out");
    // The link is not from the archive but was in place before. Entry names alone look harmless
    // here, so the check has to consider what is on the disk.
    fs::create_directory_symlink(t / "outside", t / "out/Lib");
    makeZip(t / "lib.zip", { { "Lib/keep.txt", "evil" }, { "Lib/new.txt", "evil" } });

    const auto result = ReadArchive(archivePathOf(t / "lib.zip")).unzip(archivePathOf(t / "out"), nullptr);
    EXPECT_TRUE(result.failed());
    EXPECT_TRUE(result.getErrorMessage().contains("leaves the destination")) << result.getErrorMessage();
    EXPECT_EQ(listTree(t / "outside"), std::vector<std::string>{ "keep.txt" });
    EXPECT_EQ(readFile(t / "outside/keep.txt"), "keep");
    // The earlier link stays as it was, neither replaced by a real folder nor removed.
    EXPECT_EQ(listTree(t / "out"), std::vector<std::string>{ "Lib@" }) << "the staging folder goes";
}

TEST(ReadArchiveTest, TarLinksDevicesAndModeBits)
{
    TempFolder t;
    writeFile(t / "outside/secret", "secret");
    // Writes one tar for each kind: always Lib/file.txt, then the entry under test. tarfile writes
    // headers directly, so a device or an absolute hard link can be put in the archive without
    // existing on the disk. Only regular files carry data, so the size is 0 for the rest.
    static const char* script = R"PY(
import sys, tarfile, io
out, kind, outside = sys.argv[1], sys.argv[2], sys.argv[3]
def add(tf, name, data=b"", mode=0o644, **kw):
    info = tarfile.TarInfo(name)
    info.mode = mode
    for k, v in kw.items(): setattr(info, k, v)
    info.size = len(data) if info.type == tarfile.REGTYPE else 0
    tf.addfile(info, io.BytesIO(data) if info.type == tarfile.REGTYPE else None)
with tarfile.open(out, "w") as tf:
    add(tf, "Lib/file.txt", b"content")
    if kind == "hardlink-inside":
        add(tf, "Lib/same.txt", type=tarfile.LNKTYPE, linkname="Lib/file.txt")
    elif kind == "hardlink-absolute":
        add(tf, "Lib/stolen", type=tarfile.LNKTYPE, linkname=outside + "/secret")
    elif kind == "hardlink-dotdot":
        add(tf, "Lib/stolen", type=tarfile.LNKTYPE, linkname="../outside/secret")
    elif kind == "fifo":
        add(tf, "Lib/pipe", type=tarfile.FIFOTYPE)
    elif kind == "device":
        add(tf, "Lib/null", type=tarfile.CHRTYPE, devmajor=1, devminor=3)
    elif kind == "setuid":
        add(tf, "Lib/tool", b"#!/bin/sh\n", mode=0o4755)
        add(tf, "Lib/shared", b"x", mode=0o2775)
        add(tf, "Lib/sticky", type=tarfile.DIRTYPE, mode=0o1777)
)PY";
    // Names the tar after its kind, so the cases don't overwrite one another, and returns it ready
    // for ReadArchive.
    const auto make = [&](const std::string& kind) {
        const auto tar = t / (kind + ".tar");
        runPython(script, { tar.string(), kind, (t / "outside").string() });
        return archivePathOf(tar);
    };

    {
        const auto result = ReadArchive(make("hardlink-inside")).unzip(archivePathOf(t / "in"), nullptr);
        ASSERT_TRUE(result.wasOk()) << result.getErrorMessage();
        EXPECT_EQ(readFile(t / "in/Lib/same.txt"), "content");
        // Two names for one file: the entry became a real hard link and not a second copy.
        EXPECT_EQ(fs::hard_link_count(t / "in/Lib/file.txt"), 2u);
    }
    for (const std::string kind : { "hardlink-absolute", "hardlink-dotdot", "fifo", "device" })
    {
        SCOPED_TRACE(kind);
        const auto out = t / ("out-" + kind);
        const auto result = ReadArchive(make(kind)).unzip(archivePathOf(out), nullptr);
        EXPECT_TRUE(result.failed());
        EXPECT_EQ(listTree(out), std::vector<std::string>{}) << "a failed extraction leaves the destination as it was";
        // A hard link made to the file outside would raise this count to 2, even if its name were
        // deleted again later only after the check.
        EXPECT_EQ(fs::hard_link_count(t / "outside/secret"), 1u);
    }
    {
        const auto result = ReadArchive(make("setuid")).unzip(archivePathOf(t / "modes"), nullptr);
        ASSERT_TRUE(result.wasOk()) << result.getErrorMessage();
        // The mask 07777 keeps the special bits in view. 04755 loses setuid and becomes 0755,
        // 02775 loses setgid and becomes 0775, and 01777 loses the sticky bit and write access for
        // others, which also gives 0775.
        EXPECT_EQ(archiveModeOf(t / "modes/Lib/tool") & 07777, 0755u);
        EXPECT_EQ(archiveModeOf(t / "modes/Lib/shared") & 07777, 0775u);
        EXPECT_EQ(archiveModeOf(t / "modes/Lib/sticky") & 07777, 0775u) << "nothing extracted is writable by others";
    }
}

TEST(ReadArchiveTest, CorruptEntryIsReportedSkippedInTheCountAndTheRestExtracted)
{
    TempFolder t;
    const std::string good(5000, 'g');
    const std::string bad = "this entry's data no longer matches its checksum";
    // The entries have to be stored without compression, or corruptStoredEntry could not find the
    // text. The bad one lies between two good ones to show that reading goes on after it.
    makeZip(t / "Corrupt Lib.zip", { { "Lib/first.txt", good }, { "Lib/bad.txt", bad }, { "Lib/last.txt", good } },
            true);
    corruptStoredEntry(t / "Corrupt Lib.zip", bad);

    RecordedCrashMessages recorded;
    std::atomic<long long> counter{ 0 };
    const auto result = ReadArchive(archivePathOf(t / "Corrupt Lib.zip")).unzip(archivePathOf(t / "out"), &counter);
    EXPECT_TRUE(result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ(readFile(t / "out/Lib/first.txt"), good);
    EXPECT_EQ(readFile(t / "out/Lib/last.txt"), good);
    // Only the two good files of 5000 bytes count. The damaged entry's bytes are left out although
    // they were read.
    EXPECT_EQ(counter.load(), 2 * 5000);

    const auto messages = recorded.get();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].logger, "Zip");
    EXPECT_EQ(messages[0].level, 2);
    EXPECT_EQ(messages[0].message, "Corrupt Zip - Corrupt Lib.zip");
    ASSERT_EQ(messages[0].extras.size(), 3u);
    EXPECT_EQ(messages[0].extras[0].first, "Entry");
    // The report names the final place below the resolved destination, not the staging folder.
    // canonical is needed because the temporary folder may itself be reached through a link.
    EXPECT_EQ(messages[0].extras[0].second.toStdString(), (fs::canonical(t / "out") / "Lib/bad.txt").string());
    EXPECT_EQ(messages[0].extras[1].first, "Source Zip");
    EXPECT_EQ(messages[0].extras[1].second.toStdString(), (t / "Corrupt Lib.zip").string());
    EXPECT_EQ(messages[0].extras[2].first, "Error");
    // Only the beginning is compared, as the text goes on with details of the mismatch.
    EXPECT_TRUE(messages[0].extras[2].second.startsWith("ZIP bad CRC")) << messages[0].extras[2].second;
}

TEST(ReadArchiveTest, CorruptEntryReachesTheCrashServiceByDefault)
{
    TempFolder t;
    const std::string bad = "data for the crash service to hear about";
    makeZip(t / "lib.zip", { { "Lib/bad.txt", bad } }, true);
    corruptStoredEntry(t / "lib.zip", bad);

    // No RecordedCrashMessages here: the message has to take the built-in way through Sentry, over
    // HTTP to this local receiver.
    testsupport::LoopbackReceiver receiver;
    auto& sentry = Orvane::Sentry::getInstance();
    Orvane::Sentry::Options options;
    // Without this the message would be held back until the user agrees, and nothing would arrive.
    options.requireUserConsent = false;
    options.dsn = "http://0123456789abcdef0123456789abcdef@127.0.0.1:" + std::to_string(receiver.port()) + "/42";
    options.databasePath = juce::File(juce::String((t / "reports").string()));
    ASSERT_EQ(sentry.initialise(options, false), 0);

    EXPECT_TRUE(ReadArchive(archivePathOf(t / "lib.zip")).unzip(archivePathOf(t / "out"), nullptr).wasOk());
    const bool arrived = receiver.waitFor(1);
    // Shut down before the assertion, because a failed ASSERT leaves the test at once and would
    // keep Sentry running for the tests that follow.
    sentry.shutdown();
    ASSERT_TRUE(arrived);
    const auto body = receiver.requests().at(0).body;
    EXPECT_NE(body.find("Corrupt Zip - lib.zip"), std::string::npos) << body;
    EXPECT_NE(body.find("ZIP bad CRC"), std::string::npos) << body;
}

TEST(ReadArchiveTest, StopFlagEndsTheExtractionBetweenEntries)
{
    TempFolder t;
    const std::string bad = "corrupt data that triggers the crash message";
    makeZip(t / "lib.zip", { { "Lib/bad.txt", bad }, { "Lib/next.txt", "next" } }, true);
    corruptStoredEntry(t / "lib.zip", bad);

    std::atomic<bool> stop{ false };
    RecordedCrashMessages recorded;
    // Makes the moment of stopping exact without timing: the damaged entry comes first, its report
    // sets the flag, and the check before the next entry sees it.
    recorded.onMessage = [&] { stop = true; }; // raised while the first entry is being handled
    const auto result = ReadArchive(archivePathOf(t / "lib.zip")).unzip(archivePathOf(t / "out"), nullptr, &stop);
    EXPECT_TRUE(result.failed());
    EXPECT_EQ(result.getErrorMessage(), "Unzipping stopped");
    EXPECT_FALSE(fs::exists(t / "out/Lib")) << "nothing of a stopped extraction is put in place";
    EXPECT_EQ(listTree(t / "out"), std::vector<std::string>{});
}

// A write that fails part-way (here: the file-size limit, as a full disk would) stops the extraction with
// the writer's text. Run in a child so the limit stays there.
TEST(ReadArchiveTest, FailedWriteStopsTheExtraction)
{
    TempFolder t;
    writeFile(t / "src/small.txt", "small");
    writeFile(t / "src/big.bin", std::string(1 << 20, 'z'));
    writeFile(t / "src/after.txt", "after");
    // The order matters: small.txt has to be finished before big.bin fails, and after.txt must not
    // be reached.
    ASSERT_EQ(runTool({ "zip", "-q", (t / "big.zip").string(), "small.txt", "big.bin", "after.txt" }, t / "src"), 0);

    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        // Going over the limit raises this signal, which ends the process by default. When it is
        // ignored, the write fails with an error instead, which is what the extraction has to
        // handle.
        signal(SIGXFSZ, SIG_IGN);
        // 64 KiB lets the 5 bytes of small.txt through and stops big.bin, which unpacks to 1 MiB.
        const rlimit limit{ 64 * 1024, 64 * 1024 };
        setrlimit(RLIMIT_FSIZE, &limit);
        std::atomic<long long> counter{ 0 };
        const auto result = ReadArchive(archivePathOf(t / "big.zip")).unzip(archivePathOf(t / "out"), &counter);
        // 5 is small.txt alone, so the failed file added nothing to the count. The text must be
        // the writer's own, not the general "Unknown Error".
        const bool expected = result.failed() && result.getErrorMessage() != "Unknown Error" && counter.load() == 5
                              && !fs::exists(t / "out/after.txt");
        // Ends the child on the spot. Returning would let the test program go on in two processes,
        // and a normal exit would run the exit handlers and flush output inherited from the
        // parent.
        _exit(expected ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal has no exit status to read, so that is ruled out first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(listTree(t / "out"), std::vector<std::string>{}) << "what was written before is not put in place";
}

// The extraction writes through the destination folder it opened: a drive taken away in the middle (a lazy
// unmount) or a folder moved aside would take everything to a place nobody looks. That is a failure, not a
// library in place.
TEST(ReadArchiveTest, ADestinationThatIsNoLongerInPlaceFailsTheExtraction)
{
    REQUIRE_ROOT("mounting a tmpfs needs root");
    RUN_IN_PRIVATE_MOUNTS();
    struct Case
    {
        const char* name;
        std::function<void(const fs::path& drive, const fs::path& destination)> takeAway;
        // The end of the expected message. It tells a destination that is gone from one whose
        // place was taken by another folder.
        std::string reason;
    };
    const std::vector<Case> cases = {
        { "drive taken away", [](const fs::path& drive, const fs::path&) { ::umount2(drive.c_str(), MNT_DETACH); },
          "No such file or directory" },
        { "folder moved aside and another made",
          [](const fs::path&, const fs::path& destination) {
              // Afterwards a folder with the right name exists again, so looking for the path is
              // not enough to notice. The open folder lives on under the name ending in " before".
              fs::rename(destination, destination.string() + " before");
              fs::create_directory(destination);
          },
          "another folder is there now" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempFolder t;
        const std::string bad = "an entry that makes the extraction report, halfway";
        // The damaged entry is second of three, so takeAway runs when something has been extracted
        // and something is still to come.
        makeZip(t / "lib.zip", { { "Lib/first.txt", "first" }, { "Lib/bad.txt", bad }, { "Lib/last.txt", "last" } },
                true);
        corruptStoredEntry(t / "lib.zip", bad);
        const auto drive = t / "drive";
        const auto destination = drive / "Library";
        // Room for the reserve that every extraction keeps free, and for the library.
        ASSERT_EQ(testsupport::mountTmpfs(drive, "size=65m"), "");
        // Made after the mount, so it lies on the drive and disappears with it. That is what gives
        // "No such file or directory" in the first case.
        fs::create_directories(destination);

        RecordedCrashMessages recorded;
        recorded.onMessage = [&] { c.takeAway(drive, destination); };
        std::atomic<long long> counter{ 0 };
        const auto result = ReadArchive(archivePathOf(t / "lib.zip")).unzip(archivePathOf(destination), &counter);
        // The hook runs once for each message, so exactly one message means the destination was
        // taken away once.
        EXPECT_EQ(recorded.get().size(), 1u) << "taken away in the middle";
        EXPECT_TRUE(result.failed());
        EXPECT_EQ(result.getErrorMessage().toStdString(),
                  "The destination " + destination.string() + " is no longer in place: " + c.reason);
        ::umount2(drive.c_str(), MNT_DETACH);
    }
}

// The free space an extraction demands is the archive's size and the reserve; a refusal names that figure.
TEST(ReadArchiveTest, AnExtractionThatWouldReachIntoTheReserveIsRefusedWithTheSpaceItNeeds)
{
    REQUIRE_ROOT("mounting a tmpfs needs root");
    RUN_IN_PRIVATE_MOUNTS();
    TempFolder t;
    const auto drive = t / "drive";
    // A little more than the reserve: room for a small archive, not for a large one.
    ASSERT_EQ(testsupport::mountTmpfs(drive, "size=66m"), "");
    struct Case
    {
        std::int64_t size;
        bool fits;
    };
    // 512 KiB fits beside the reserve, 3 MiB does not. The small one goes first, and what it
    // leaves on the drive is allowed for by measuring again in each round.
    for (const auto& c : { Case{ 512 << 10, true }, Case{ 3 << 20, false } })
    {
        SCOPED_TRACE(c.size);
        // Lies next to the drive and not on it, so the archive file uses none of the space being
        // measured.
        const auto archive = t / ("lib" + std::to_string(c.size) + ".zip");
        testsupport::makeZipOfSize(archive, static_cast<std::size_t>(c.size));
        struct statvfs space = {};
        ASSERT_EQ(::statvfs(drive.c_str(), &space), 0);
        // Blocks available to ordinary users times the block size. It is read right before the
        // extraction, since the refusal must name the same number of bytes.
        const auto free = static_cast<std::int64_t>(space.f_bavail) * static_cast<std::int64_t>(space.f_frsize);
        const auto needed = c.size + ReadArchive::reserveBytes;
        // Checks the setup and not the extraction: if the drive's size no longer suits the
        // reserve, the test stops here instead of failing with a misleading result.
        ASSERT_EQ(needed <= free, c.fits) << "free " << free;

        const auto destination = drive / ("Library" + std::to_string(c.size));
        const auto result = ReadArchive(archivePathOf(archive)).unzip(archivePathOf(destination), nullptr);
        EXPECT_EQ(result.wasOk(), c.fits) << result.getErrorMessage();
        if (!c.fits)
        {
            // The whole text is compared, so the size needed has to include the reserve and not
            // only the archive.
            EXPECT_EQ(result.getErrorMessage().toStdString(), "Not enough free space to extract " + archive.string()
                                                                  + ": " + std::to_string(needed) + " bytes needed, "
                                                                  + std::to_string(free) + " free");
        }
    }
    ::umount2(drive.c_str(), MNT_DETACH);
}
