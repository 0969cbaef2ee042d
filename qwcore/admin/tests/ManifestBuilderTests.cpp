/*
 * Builds manifests from real folders and checks which files are taken, in what order, with which
 * digests and sizes, and which folders make the build fail. The Build helper runs the builder in
 * its constructor, so a test lays out its files first and then reads the result, the paths and the
 * log lines from the finished object. The last test leaves the builder aside and calls hashFile
 * directly on a pipe, to see that a stop takes effect in the middle of a file.
 */
#include "qwcore/admin/ManifestBuilder.h"

#include "platform/Spawn.h"
#include "testsupport/ArchiveTools.h"
#include "testsupport/AsNobody.h"
#include "testsupport/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

using testing::HasSubstr;
using testsupport::writeFile;

namespace
{
// One finished run of the builder. The log callback points back to this object and may be called
// from the worker threads, hence the lock around the lines. The methods read the lines without it,
// which relies on no log call coming after build has returned. The result is stored rather than
// asserted, so that failing builds can be examined as well.
struct Build
{
    explicit Build(const std::filesystem::path& library, unsigned threads = 4)
        : builder(VACore::Filesystem::Path(library.string()))
    {
        builder.logCallback = [this](const juce::String& line) {
            const std::lock_guard lock(mutex);
            lines.push_back(line.toStdString());
        };
        // Must come after the callback is set, or the lines of the run would be lost.
        ok = builder.build(threads);
    }
    bool logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
    std::vector<std::string> paths() const
    {
        std::vector<std::string> all;
        for (const auto& file : builder.getFiles())
            all.push_back(file.path.toStdString());
        return all;
    }

    qwcore::ManifestBuilder builder;
    std::mutex mutex;
    std::vector<std::string> lines;
    bool ok = false;
};

// Gets the digest from the system's md5sum tool, so that the builder's hashing is compared with an
// independent one. The tool prints 32 hex digits followed by the file name, and only the digits
// are kept. If the tool fails, the shorter text makes the comparison fail.
std::string md5sum(const std::filesystem::path& file)
{
    platform::SpawnOptions options;
    options.output = platform::SpawnOptions::Stream::capture;
    const auto result = platform::spawnAndWait({ "md5sum", file.string() }, options);
    return result.output.substr(0, 32);
}
} // namespace

TEST(ManifestBuilder, TakesTheContentAndPluginFilesSortedWithTheirDigests)
{
    testsupport::TempFolder folder;
    const auto lib = folder / "Lib";
    writeFile(lib / "Content" / "b.wav", std::string(300000, 'b')); // more than one hash block
    writeFile(lib / "Content" / "A.wav", "A");
    writeFile(lib / "Content" / "sub" / "é.wav", "accent");
    writeFile(lib / "Content" / "empty.wav", "");
    writeFile(lib / "Content" / ".DS_Store", "x");
    // Hidden names are not all treated alike: this file is expected in the manifest, while
    // .DS_Store and the .git folder are left out.
    writeFile(lib / "Content" / ".previews" / "p.ogg", "preview");
    writeFile(lib / "Content" / ".git" / "HEAD", "ref");
    writeFile(lib / "Content2" / "sibling.wav", "counts as inside");
    writeFile(lib / "OrvanePlugins" / "Plug.vst3", "plugin");
    writeFile(lib / "Readme.txt", "ignored");
    writeFile(lib / "Other" / "x.wav", "ignored");
    // The extension is in capitals on purpose: the file must still be recognised as an archive.
    testsupport::makeZip(lib / "Content" / "Samples.ZIP",
                         { { "one.wav", std::string(1000, '1') }, { "two.wav", "22" } });

    Build build(lib);
    ASSERT_TRUE(build.ok);
    // The order is by byte value, not alphabetical: '.' comes before 'A', and capitals before
    // small letters, so Samples.ZIP stands before b.wav. Likewise '/' is lower than '2', which
    // puts all of Content before Content2.
    const std::vector<std::string> expected{
        (lib / "Content" / ".previews" / "p.ogg").string(), (lib / "Content" / "A.wav").string(),
        (lib / "Content" / "Samples.ZIP").string(),         (lib / "Content" / "b.wav").string(),
        (lib / "Content" / "empty.wav").string(),           (lib / "Content" / "sub" / "é.wav").string(),
        (lib / "Content2" / "sibling.wav").string(),        (lib / "OrvanePlugins" / "Plug.vst3").string(),
    };
    EXPECT_EQ(build.paths(), expected);
    for (const auto& file : build.builder.getFiles())
    {
        const std::filesystem::path path(file.path.toStdString());
        SCOPED_TRACE(path.string());
        EXPECT_EQ(file.checksum, md5sum(path));
        // For an archive too, the digest and this size are those of the file on disk, not of its
        // contents.
        EXPECT_EQ(file.sizeCompressed, std::filesystem::file_size(path));
        if (path.filename() == "Samples.ZIP")
        {
            EXPECT_TRUE(file.isCompressed);
            // The unpacked sizes added up: 1000 bytes of one.wav and 2 of two.wav.
            EXPECT_EQ(file.sizeUncompressed, 1002u);
        }
        else
        {
            EXPECT_FALSE(file.isCompressed);
            EXPECT_EQ(file.sizeUncompressed, file.sizeCompressed);
        }
    }
    EXPECT_TRUE(build.logged("Scanning " + lib.string()));
    EXPECT_TRUE(build.logged("Scanning " + (lib / "Other").string())) << "every folder is scanned";
    EXPECT_TRUE(build.logged("--> Ignoring  " + (lib / "Readme.txt").string()));
    EXPECT_TRUE(build.logged("--> Ignoring  " + (lib / "Content" / ".git").string()));
    // The .git folder is ignored as a whole and never entered, unlike Other, which is scanned
    // although none of its files is taken.
    EXPECT_FALSE(build.logged("Scanning " + (lib / "Content" / ".git").string()));

    // A thread count of 0 must still do the work.
    Build single(lib, 0);
    ASSERT_TRUE(single.ok);
    EXPECT_EQ(single.paths(), expected) << "the same order whatever the thread count";
}

TEST(ManifestBuilder, FoldersThatMustNotBePublishedFailTheBuild)
{
    const struct
    {
        const char* name;
        std::string file;
        // Only the beginning of the expected line; the full path of the offending file is added in
        // the loop.
        std::string logged;
    } cases[] = {
        { "colon in an ignored file's name", "Readme: old.txt", "Exception: This path contains invalid characters: " },
        { "question mark under Content", "Content/what?.wav", "Exception: This path contains invalid characters: " },
        { "unsigned plug-in", "OrvanePlugins/MyPlugin-unsigned.zip", "Exception: Trying to upload a dev plugin - " },
        { "nonencrypted plug-in", "OrvanePlugins/x/nonencrypted.vst3", "Exception: Trying to upload a dev plugin - " },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        testsupport::TempFolder folder;
        // A file with nothing wrong beside the bad one: a single bad file is enough to fail the
        // whole build.
        writeFile(folder / "Content" / "fine.wav", "fine");
        writeFile(folder / c.file, "x");
        Build build(folder.path());
        EXPECT_FALSE(build.ok);
        EXPECT_TRUE(build.logged(c.logged + (folder / c.file).string())) << testing::PrintToString(build.lines);
    }

    testsupport::TempFolder allowed;
    writeFile(allowed / "Content" / "MyPlugin-unsigned.zip", "x"); // a dev build only matters among plug-ins
    // A folder may carry the name that would fail the build as a plug-in file.
    std::filesystem::create_directories(allowed / "OrvanePlugins" / "MyPlugin-unsigned.zip");
    EXPECT_TRUE(Build(allowed.path()).ok);
}

TEST(ManifestBuilder, FilesOverTwoGibibytesFailTheBuildEvenWhenIgnored)
{
    // Sparse files outside the content folders: sized, never hashed.
    const auto library = [](std::uint64_t size, std::filesystem::path& file) {
        // Returned by pointer so that the caller keeps the folder object alive while the builds
        // run; the file's path goes out through the parameter.
        auto folder = std::make_unique<testsupport::TempFolder>();
        file = *folder / "outside.bin";
        writeFile(file, "");
        // Growing a file this way writes no data, so on a file system with sparse files it takes
        // hardly any disk space.
        std::filesystem::resize_file(file, size);
        return folder;
    };
    std::filesystem::path exactly, tooLarge;
    // 2 * 1024 * 1024 * 1024 = 2147483648 bytes is exactly 2 GiB and still accepted; a single byte
    // more is refused.
    const auto fits = library(2147483648ull, exactly);
    const auto over = library(2147483649ull, tooLarge);

    Build tooBig(over->path());
    EXPECT_FALSE(tooBig.ok);
    EXPECT_TRUE(tooBig.logged("Exception: " + tooLarge.string() + " is greater than 2 GiB."));
    EXPECT_TRUE(Build(fits->path()).ok);
}

TEST(ManifestBuilder, AnUnreadableFileFailsTheBuild)
{
    // The other user must be able to enter and list the folder; otherwise the build could fail
    // before it reached the unreadable file.
    testsupport::TempFolder folder;
    ::chmod(folder.path().c_str(), 0755);
    const auto secret = folder / "Content" / "secret.wav";
    writeFile(secret, "data");
    ::chmod(secret.c_str(), 0000);
    writeFile(folder / "Content" / "fine.wav", "fine");
    // As an ordinary user: root reads every file.
    const int failed = testsupport::runAsNobody([&] {
        Build build(folder.path());
        // The outcome leaves the lambda as a number, 0 when the build failed with the expected
        // line, and is checked outside.
        return !build.ok && build.logged("Exception: Unable to read " + secret.string()) ? 0 : 1;
    });
    EXPECT_EQ(failed, 0);
}

TEST(ManifestBuilder, FolderLinksAreNotWalked)
{
    testsupport::TempFolder folder;
    testsupport::TempFolder outside;
    writeFile(outside / "private.wav", "not part of the library");
    writeFile(folder / "Content" / "a.wav", "a");
    // This link leads back to its own parent, so following it would find a.wav again and again;
    // the next one leads out of the library.
    std::filesystem::create_directory_symlink(folder / "Content", folder / "Content" / "loop");
    std::filesystem::create_directory_symlink(outside.path(), folder / "Content" / "elsewhere");

    Build build(folder.path());
    ASSERT_TRUE(build.ok);
    EXPECT_EQ(build.paths(), std::vector<std::string>{ (folder / "Content" / "a.wav").string() });
    EXPECT_TRUE(build.logged("--> Not following the folder link " + (folder / "Content" / "loop").string()));
}

TEST(ManifestBuilder, ALibraryWithoutContentFoldersGivesAnEmptyManifest)
{
    testsupport::TempFolder folder;
    writeFile(folder / "Docs" / "manual.pdf", "m");
    Build build(folder.path());
    // Finding nothing to publish is a success with an empty list, not a failure.
    ASSERT_TRUE(build.ok);
    EXPECT_TRUE(build.builder.getFiles().empty());
    EXPECT_TRUE(build.logged("--> Ignoring  " + (folder / "Docs" / "manual.pdf").string()));
    EXPECT_TRUE(build.logged("Scanning " + (folder / "Docs").string()));
}

// A file whose writer never ends it (a pipe kept open): the hashing notices the stop between two blocks
// instead of waiting for the end of the file.
TEST(ManifestBuilder, HashingStopsBetweenBlocksMidFile)
{
    std::signal(SIGPIPE, SIG_IGN); // the writer goes on for a moment after the reader has closed
    testsupport::TempFolder folder;
    const auto pipePath = folder / "endless.wav";
    // Opening a pipe waits for the other end, so the writer and the hash start together. This
    // check comes before the thread exists, because leaving the test with an unjoined thread would
    // end the program.
    ASSERT_EQ(::mkfifo(pipePath.c_str(), 0600), 0);
    std::atomic<bool> stop{ false };
    std::atomic<bool> hashReturned{ false };
    std::thread writer([&] {
        std::ofstream out(pipePath, std::ios::binary);
        // At 128 KiB the block is larger than the 64 KiB a Linux pipe holds by default, so the
        // flush returns only after the hash has read part of it. The stop flag is therefore set in
        // mid-file, not before the start.
        const std::string block(131072, 'x');
        out << block << std::flush; // the hash is under way
        stop = true;
        // More data keeps the reader going; the pipe is closed only once the hash has returned (or after a
        // minute, so that a hashing that ignores the flag ends as a failure rather than hanging).
        for (int i = 0; i < 6000 && !hashReturned; ++i)
        {
            out << block << std::flush;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    bool stoppedEarly = false;
    try
    {
        qwcore::hashFile(VACore::Filesystem::Path(pipePath.string()), &stop);
    }
    catch (const qwcore::HashingStopped&)
    {
        stoppedEarly = true;
    }
    // Set before the join: the writer would otherwise go through its 6000 rounds of 10 ms, a full
    // minute, first.
    hashReturned = true;
    writer.join();
    EXPECT_TRUE(stoppedEarly);
}
