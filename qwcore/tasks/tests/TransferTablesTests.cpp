/*
 * Drives the tables that track parts and files through download, verification and merging. The
 * tests act as a transfer would: ask a table for the next piece of work, set a flag or counter on
 * it by id, and ask again. File records are built from a library record plus what lies in the
 * download folder, so the part files have to be written before makeFile is called. The progress
 * summary is then checked against sums worked out by hand.
 */
#include "qwcore/tasks/FileStatusMap.h"
#include "qwcore/tasks/PartStatusMap.h"

#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
using namespace qwcore::Tasks;
using testsupport::TempFolder;
using testsupport::writeFile;

// Leaves the flags and counters at their defaults, a part on which no work has been done. The
// empty target suits tests that touch no disk.
Part part(std::uint32_t id, std::uint64_t size, const VACore::Filesystem::Path& target = {})
{
    Part p;
    p.id = id;
    p.size = size;
    p.target = target;
    return p;
}

// Marking the part as downloaded is what moves the queue on; without it the same part would come
// back forever. On return the table has no part left to download, and the tests build on that.
std::vector<std::uint32_t> downloadOrder(PartStatusMap& parts)
{
    std::vector<std::uint32_t> order;
    while (const auto next = parts.nextToDownload())
    {
        order.push_back(next->id);
        parts.setDownloaded(next->id, true);
    }
    return order;
}

TEST(PartStatusMap, PartsGoByAscendingIdThroughDownloadAndVerification)
{
    PartStatusMap parts;
    EXPECT_TRUE(parts.allVerified()); // nothing to do: a transfer ends at once
    EXPECT_FALSE(parts.nextToDownload());

    parts.add(std::vector<Part>{ part(30, 300), part(10, 100), part(20, 200) });
    // None of the parts is downloaded yet, so none is ready to be verified.
    EXPECT_FALSE(parts.nextToVerify());
    EXPECT_EQ(downloadOrder(parts), (std::vector<std::uint32_t>{ 10, 20, 30 }));
    // Setting the downloaded flag also fills the byte counter to the part's size: 100 + 200 + 300.
    EXPECT_EQ(parts.sumBytesDownloaded(), 600u);

    parts.setVerified(10, true);
    parts.setBytesVerified(20, 50);
    // Part 10 is verified and counts in full, part 20 counts its 50 bytes, which gives 150. A
    // partial count does not finish part 20, so it is next.
    EXPECT_EQ(parts.nextToVerify()->id, 20u);
    EXPECT_EQ(parts.sumBytesVerified(), 150u);
    EXPECT_FALSE(parts.allVerified());

    // A bad part goes back to the front of the download queue.
    parts.reset(10);
    const auto again = parts.nextToDownload();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, 10u);
    EXPECT_EQ(again->bytesDownloaded, 0u);
    EXPECT_FALSE(again->verified);

    parts.setVerified(20, true);
    parts.setVerified(30, true);
    // After the reset, part 10 has to go through both steps again before the table counts as
    // verified.
    parts.setDownloaded(10, true);
    parts.setVerified(10, true);
    EXPECT_TRUE(parts.allVerified());
}

TEST(PartStatusMap, AddReplacesAnEntryAndUnknownIdsChangeNothing)
{
    PartStatusMap parts;
    parts.add(part(1, 100));
    parts.setDownloaded(1, true);
    parts.add(part(1, 70)); // the fresh record, flags and counters included
    EXPECT_EQ(parts.nextToDownload()->size, 70u);
    EXPECT_EQ(parts.sumBytesDownloaded(), 0u);

    // An unknown id must not create an entry. If it did, the 5 bytes set for 99 would show up in
    // the verified sum.
    parts.setDownloaded(99, true);
    parts.setBytesVerified(99, 5);
    parts.reset(99);
    EXPECT_EQ(parts.sumBytesDownloaded(), 0u);
    EXPECT_EQ(parts.sumBytesVerified(), 0u);
    EXPECT_EQ(parts.nextToDownload()->id, 1u);
}

// A library file of three 4-byte parts whose files may lie in the download folder.
struct LibraryFixture
{
    // No file size is set here, so the 12 bytes the tests expect come from the three parts of 4.
    LibraryFixture()
    {
        record.file_id = 5;
        record.checksum = "abc";
        record.cloudfront_hostname = "cdn.example";
        record.temporary_filename = "Samples.zip.part";
        for (std::uint32_t i = 0; i < 3; ++i)
        {
            qwcore::LibraryFilePart p;
            p.part_id = 40 + i;
            p.amazon_key = "content/5/" + std::to_string(i) + ".part";
            p.checksum = "c" + std::to_string(i);
            p.bytes = 4;
            p.temporary_filename = "Samples.zip." + std::to_string(i) + ".part";
            record.parts.push_back(p);
        }
    }
    // Repeats the name pattern given to the parts in the constructor; the two have to change
    // together, or the files written by a test would not be found.
    std::filesystem::path partFile(int i) const { return folder / ("Samples.zip." + std::to_string(i) + ".part"); }
    VACore::Filesystem::Path root() const { return VACore::Filesystem::Path(folder.path().string()); }

    TempFolder folder;
    qwcore::LibraryFile record;
};

TEST(FileRecord, WhatLiesOnDiskCountsForTheFileAndItsParts)
{
    LibraryFixture library;
    writeFile(library.partFile(0), "1234");  // whole
    writeFile(library.partFile(1), "12");    // short
    writeFile(library.partFile(2), "12345"); // too long

    const auto file = makeFile(library.record, library.root());
    EXPECT_EQ(file.id, 5u);
    EXPECT_EQ(file.size, 12u);
    EXPECT_EQ(file.checksum, "abc");
    EXPECT_EQ(file.cloudFrontHost, "cdn.example");
    EXPECT_EQ(file.target.fsPath(), library.folder / "Samples.zip.part");
    EXPECT_FALSE(file.downloaded);
    ASSERT_EQ(file.parts.size(), 3u);
    EXPECT_EQ(file.parts[0].key, "content/5/0.part");
    EXPECT_EQ(file.parts[0].target.fsPath(), library.partFile(0));
    // Only an exact size makes a part downloaded. The byte count is still what lies on disk, even
    // when 5 is more than the 4 expected.
    const std::vector<std::pair<std::uint64_t, bool>> expected{ { 4, true }, { 2, false }, { 5, false } };
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(file.parts[i].bytesDownloaded, expected[i].first) << i;
        EXPECT_EQ(file.parts[i].downloaded, expected[i].second) << i;
        EXPECT_FALSE(file.parts[i].verified) << i;
    }

    // A merged file of the full size makes everything downloaded and verified, but not merged.
    writeFile(library.folder / "Samples.zip.part", "123456789012");
    // The part files are unchanged, one short and one too long, yet the merged file of 12 bytes
    // outweighs them and each part counts as whole.
    const auto complete = makeFile(library.record, library.root());
    EXPECT_TRUE(complete.downloaded && complete.verified && !complete.merged);
    EXPECT_EQ(complete.bytesVerified, 12u);
    for (const auto& p : complete.parts)
        EXPECT_TRUE(p.downloaded && p.verified && p.bytesVerified == 4);
}

TEST(FileRecord, ANameThatWouldLeaveTheFolderReachesNothingOutsideIt)
{
    LibraryFixture library;
    const TempFolder outside;
    writeFile(outside / "escape.part", "1234");
    // With both temporary folders under the same parent, this name leads to a real file. It has
    // exactly the 4 bytes of the part, so following it would make the part count as downloaded.
    library.record.parts[0].temporary_filename = "../" + outside.path().filename().string() + "/escape.part";
    const auto file = makeFile(library.record, VACore::Filesystem::Path(library.folder.path().string()));
    EXPECT_FALSE(file.parts[0].downloaded);
    EXPECT_EQ(file.parts[0].bytesDownloaded, 0u);
    EXPECT_NE(file.parts[0].target.fsPath(), outside / "escape.part");
}

TEST(FileStatusMap, FlagsMarkTheirPartsAndTheSummaryAddsUp)
{
    LibraryFixture library;
    FileStatusMap files;
    EXPECT_TRUE(files.allMerged());
    files.put(makeFile(library.record, library.root()));
    File other;
    // This file has no parts and is put in second, yet its lower id brings it out of the queue
    // first.
    other.id = 2;
    other.size = 100;
    files.put(other);

    // Verified marks every part, checked or not.
    files.setVerified(5, true);
    EXPECT_TRUE(files.nextToDownload()->id == 2);
    files.setDownloaded(2, true);
    // File 5 is verified but not downloaded, and that keeps it in the download queue.
    const auto five = files.nextToDownload();
    ASSERT_TRUE(five);
    for (const auto& p : five->parts)
        EXPECT_TRUE(p.verified);

    // Downloaded(false) still takes the parts from the disk: only a whole part file counts.
    writeFile(library.partFile(1), "1234");
    writeFile(library.partFile(2), "123");
    // Part 0 has no file, part 1 has its 4 bytes and part 2 has 3, so only part 1 is marked.
    files.setDownloaded(5, false);
    const auto marked = files.nextToDownload();
    ASSERT_TRUE(marked);
    // The file's own counter goes to 0 and does not take in the 4 bytes of part 1.
    EXPECT_EQ(marked->bytesDownloaded, 0u);
    EXPECT_FALSE(marked->parts[0].downloaded);
    EXPECT_TRUE(marked->parts[1].downloaded);
    EXPECT_FALSE(marked->parts[2].downloaded);

    // File 2 was never marked as verified: being downloaded is enough to be offered for merging.
    EXPECT_EQ(files.nextToMerge()->id, 2u);
    files.setBytesMerged(2, 30);
    files.setBytesDownloaded(5, 7);
    files.setSpeed(12.5);
    files.setMerged(99, true); // not in the table: nothing changes
    // Sums over both files: downloaded 100 + 7, verified 12 + 0, merged 30 + 0, total 100 + 12.
    const auto progress = files.getProgress();
    EXPECT_EQ(progress.bytesDownloaded, 107u);
    EXPECT_EQ(progress.bytesVerified, 12u);
    EXPECT_EQ(progress.bytesMerged, 30u);
    EXPECT_EQ(progress.bytesTotal, 112u);
    EXPECT_EQ(progress.speed, 12.5);
    EXPECT_EQ(progress.fileCount, 2u);
    EXPECT_EQ(progress.filesDownloaded, 1u);
    EXPECT_EQ(progress.filesMerged, 0u);

    files.setMerged(2, true);
    files.setDownloaded(5, true);
    files.setMerged(5, true);
    EXPECT_TRUE(files.allMerged());
    // Merged files count with their full size, 100 + 12, so the 30 set earlier for file 2 is
    // replaced and not added to.
    EXPECT_EQ(files.getProgress().bytesMerged, 112u);
}
} // namespace
