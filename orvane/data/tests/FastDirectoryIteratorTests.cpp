/*
 * Builds small folder trees on disk and compares what the directory iterator reports with the
 * expected names. The fixture's makeFiles creates the tree, folder wraps a path for the iterator,
 * and list collects entries as paths relative to the root. In the flags 1 asks for folders, 2 for
 * files, and 4 leaves hidden entries out, so 3 and 7 are sums of these. The later tests look at
 * single entries, at the range-based iterator, and at the function that classifies one directory
 * entry.
 */
#include "orvane/data/FastDirectoryIterator.h"

#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace
{
using namespace Orvane;
using Names = std::vector<juce::String>;

class FastDirectoryIteratorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A private folder per test: suites run side by side.
        root = juce::File(temp.path().string());
    }

    // The false argument keeps the deletion from following links, so a link made by a test is
    // removed without going into its target.
    void TearDown() override { root.deleteRecursively(false); }

    // A trailing "/" asks for a folder, any other path for a one-character file. List a folder
    // ahead of its files so that it exists when they are written. A failed ASSERT here leaves only
    // this helper, not the test that called it.
    void makeFiles(std::initializer_list<const char*> paths)
    {
        for (const juce::String path : paths)
        {
            if (path.endsWith("/"))
                ASSERT_TRUE(root.getChildFile(path.dropLastCharacters(1)).createDirectory());
            else
                ASSERT_TRUE(root.getChildFile(path).replaceWithText("x"));
        }
    }

    // The path is not checked, which lets tests pass a missing folder or a plain file on purpose.
    std::shared_ptr<juce_wrappers::FileWrapperBase> folder(const juce::String& relative = {}) const
    {
        return std::make_shared<juce_wrappers::FileWrapper>(relative.isEmpty() ? root : root.getChildFile(relative));
    }

    // Every entry as its path below the root, folders with a trailing "/", in the order found.
    Names list(FastDirectoryIteratorBase& iterator) const
    {
        Names found;
        while (iterator.next())
        {
            const auto& entry = iterator.getEntry();
            const auto path = juce::File(entry.getFile()->getFullPathName()).getRelativePathFrom(root);
            found.push_back(path + (entry.isDirectory ? "/" : ""));
        }
        return found;
    }

    Names list(bool recursive, const juce::String& wildcards, int flags) const
    {
        FastDirectoryIterator iterator(folder(), recursive, wildcards, flags);
        return list(iterator);
    }

    // A directory is read in whatever order the file system gives, so listings with several
    // entries are sorted before they are compared.
    static Names sorted(Names names)
    {
        std::sort(names.begin(), names.end());
        return names;
    }

    testsupport::TempFolder temp;
    juce::File root;
};

// Flags 6 are files plus the hidden filter, which leaves nothing here. The last case shows that an
// empty wildcard does not hide dot files either.
TEST_F(FastDirectoryIteratorTest, HiddenEntriesAreListedUnlessFlagFourIsGiven)
{
    makeFiles({ ".hidden" });
    EXPECT_EQ(list(false, "*", 2), (Names{ ".hidden" }));
    EXPECT_EQ(list(false, "*", 6), Names{});
    EXPECT_EQ(list(false, "", 3), (Names{ ".hidden" }));
}

TEST_F(FastDirectoryIteratorTest, RecursiveListingReportsEachFolderBeforeItsContents)
{
    makeFiles({ "a.wav", "b.aif", "sub/", "sub/c.wav", "sub/deeper/", "sub/deeper/d.wav", "empty/" });
    const auto found = list(true, "*", 3);
    ASSERT_EQ(sorted(found),
              (Names{ "a.wav", "b.aif", "empty/", "sub/", "sub/c.wav", "sub/deeper/", "sub/deeper/d.wav" }));
    // Gives the position in the unsorted listing. A name that is absent would give the end
    // position, but the assertion above has already established that each is present.
    auto at = [&](const char* name) { return std::find(found.begin(), found.end(), name) - found.begin(); };
    EXPECT_LT(at("sub/"), at("sub/c.wav"));
    EXPECT_LT(at("sub/"), at("sub/deeper/"));
    EXPECT_LT(at("sub/deeper/"), at("sub/deeper/d.wav"));

    EXPECT_EQ(sorted(list(true, "*", 1)), (Names{ "empty/", "sub/", "sub/deeper/" }));
    // Folders that the wildcard does not name are still descended.
    EXPECT_EQ(sorted(list(true, "*.wav", 2)), (Names{ "a.wav", "sub/c.wav", "sub/deeper/d.wav" }));
}

// Wildcard text made only of separators and blanks yields no pattern and so behaves like empty
// text. Without recursion an empty text matches everything, and the flags alone decide between
// files and folders.
TEST_F(FastDirectoryIteratorTest, EmptyWildcardListsNothingRecursivelyAndEverythingOtherwise)
{
    makeFiles({ "a.wav", "sub/", "sub/c.wav" });
    EXPECT_EQ(list(true, "", 3), Names{});
    EXPECT_EQ(list(true, " ; , ", 3), Names{});
    EXPECT_EQ(list(false, "", 2), (Names{ "a.wav" }));
    EXPECT_EQ(list(false, "", 1), (Names{ "sub/" }));
    EXPECT_EQ(sorted(list(false, "", 3)), (Names{ "a.wav", "sub/" }));
}

// Blank pieces between separators are dropped and the others trimmed. The comma in "a,b" does not
// split because it is inside quotes, and the quotes themselves remain in the pattern.
TEST_F(FastDirectoryIteratorTest, WildcardTextsSplitAtSemicolonsAndCommasOutsideQuotes)
{
    const struct
    {
        const char* text;
        Names patterns;
    } cases[] = {
        { "*.wav, *.aif", { "*.wav", "*.aif" } },
        { "*.wav;*.aif", { "*.wav", "*.aif" } },
        { " ;*.wav;; ", { "*.wav" } },
        { "\"a,b\";*.x", { "\"a,b\"", "*.x" } },
        { "'*.wav'", { "'*.wav'" } },
    };
    for (const auto& c : cases)
    {
        FastDirectoryIterator iterator(folder(), false, c.text, 2);
        const auto& parsed = iterator.getWildcards();
        EXPECT_EQ(Names(parsed.begin(), parsed.end()), c.patterns) << c.text;
    }

    // The file names are chosen as near misses: A.WAV differs only in case, and 'q.wav' carries
    // quotes in its name, so a pattern that keeps its quotes matches it but not a.wav.
    makeFiles({ "a.wav", "b.aif", "c.mp3", "'q.wav'", "A.WAV" });
    EXPECT_EQ(sorted(list(false, "*.wav, *.aif", 2)), (Names{ "a.wav", "b.aif" }))
        << "names compare with case on Linux";
    EXPECT_EQ(list(false, "'*.wav'", 2), (Names{ "'q.wav'" })) << "quotes stay part of the pattern";
}

// Only the real folder leads to inside.txt. The link is listed once under the file flag, without a
// trailing "/", and is missing when only folders are asked for; following it would add a second
// path to the same file.
TEST_F(FastDirectoryIteratorTest, LinkToAFolderIsAFileAndIsNotDescended)
{
    makeFiles({ "real/", "real/inside.txt" });
    ASSERT_EQ(::symlink(root.getChildFile("real").getFullPathName().toRawUTF8(),
                        root.getChildFile("link").getFullPathName().toRawUTF8()),
              0);
    EXPECT_EQ(sorted(list(true, "*", 2)), (Names{ "link", "real/inside.txt" }));
    EXPECT_EQ(list(true, "*", 1), (Names{ "real/" }));
}

// The hidden filter decides on reporting, not on descending: .hid/ is not reported, e.wav inside
// it is, and .f.wav is dropped for its own name.
TEST_F(FastDirectoryIteratorTest, HiddenFolderIsLeftOutButItsVisibleEntriesAreListed)
{
    makeFiles({ ".hid/", ".hid/e.wav", ".hid/.f.wav", "g.wav" });
    EXPECT_EQ(sorted(list(true, "*", 7)), (Names{ ".hid/e.wav", "g.wav" }));
}

TEST_F(FastDirectoryIteratorTest, NullOrMissingFolderListsNothing)
{
    FastDirectoryIterator nullFolder(nullptr, true, "*", 3);
    EXPECT_FALSE(nullFolder.next());
    EXPECT_EQ(nullFolder.getDirectoryPath(), "");

    FastDirectoryIterator missing(folder("missing"), true, "*", 3);
    EXPECT_FALSE(missing.next());
    // Asked a second time because an exhausted iterator must keep answering false.
    EXPECT_FALSE(missing.next());
    EXPECT_EQ(missing.getDirectoryPath(), "") << "an unreadable folder is replaced by an empty one";

    makeFiles({ "plain" });
    FastDirectoryIterator notAFolder(folder("plain"), false, "", 3);
    EXPECT_FALSE(notAFolder.next());
}

// The root holds a single entry, so the order is certain without sorting: first the folder, then
// its file.
TEST_F(FastDirectoryIteratorTest, EntryNamesTheIteratorThatFoundIt)
{
    makeFiles({ "sub/", "sub/c.wav" });
    FastDirectoryIterator iterator(folder(), true, "*", 3);
    EXPECT_EQ(iterator.getWhatToLookFor(), 3);
    EXPECT_EQ(iterator.getDirectoryPath(), root.getFullPathName());

    ASSERT_TRUE(iterator.next());
    EXPECT_EQ(iterator.getEntry().name, "sub");
    EXPECT_TRUE(iterator.getEntry().isDirectory);
    EXPECT_EQ(iterator.getEntry().iterator, &iterator);

    ASSERT_TRUE(iterator.next());
    const auto& entry = iterator.getEntry();
    EXPECT_EQ(entry.name, "c.wav");
    EXPECT_FALSE(entry.isDirectory);
    // The file was found by a nested iterator for sub, not by the outer one on which next was
    // called, so the entry's own iterator is the one that knows the folder.
    ASSERT_NE(entry.iterator, &iterator);
    EXPECT_EQ(entry.iterator->getDirectoryPath(), root.getChildFile("sub").getFullPathName());
    EXPECT_EQ(entry.getFile()->getFullPathName(), root.getChildFile("sub/c.wav").getFullPathName());

    EXPECT_FALSE(iterator.next());
}

// The listings are compared unsorted, so this also checks that the range keeps the order of next;
// the folder does not change between the two walks.
TEST_F(FastDirectoryIteratorTest, RangedIteratorWalksTheSameEntries)
{
    makeFiles({ "a", "sub/", "sub/b", "sub/deeper/", "sub/deeper/c" });
    Names ranged;
    for (const auto& entry :
         FastRangedDirectoryIterator(std::make_shared<FastDirectoryIterator>(folder(), true, "*", 3)))
        ranged.push_back(entry.name);
    Names plain;
    FastDirectoryIterator iterator(folder(), true, "*", 3);
    while (iterator.next())
        plain.push_back(iterator.getEntry().name);
    EXPECT_EQ(ranged, plain);
    EXPECT_EQ(ranged.size(), 5u);

    // The folder contains one file and flag 1 asks for folders, so there is nothing to report and
    // begin must already equal end.
    const FastRangedDirectoryIterator empty(
        std::make_shared<FastDirectoryIterator>(folder("sub/deeper"), false, "", 1));
    EXPECT_TRUE(begin(empty) == end(empty));
}

// A file system may report DT_UNKNOWN instead of a type, and then the entry has to be looked up by
// name relative to the open folder. A link to a folder must still count as no folder, and a name
// that does not exist gives false.
TEST_F(FastDirectoryIteratorTest, UnknownEntryTypeIsAskedOfTheEntryWithoutFollowingLinks)
{
    makeFiles({ "dir/", "file" });
    ASSERT_EQ(::symlink("dir", root.getChildFile("link").getFullPathName().toRawUTF8()), 0);
    const int descriptor = ::open(root.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);

    EXPECT_TRUE(isFolderEntry(descriptor, "dir", DT_UNKNOWN));
    EXPECT_FALSE(isFolderEntry(descriptor, "file", DT_UNKNOWN));
    EXPECT_FALSE(isFolderEntry(descriptor, "link", DT_UNKNOWN));
    EXPECT_FALSE(isFolderEntry(descriptor, "vanished", DT_UNKNOWN));
    ::close(descriptor);

    // A known type is taken as it is: with no folder to ask, the answer still comes from the record.
    EXPECT_TRUE(isFolderEntry(-1, "dir", DT_DIR));
    // The name plays no part when the type is known: "dir" counts as a folder with DT_DIR but not
    // with DT_LNK.
    EXPECT_FALSE(isFolderEntry(-1, "dir", DT_LNK));
    EXPECT_FALSE(isFolderEntry(-1, "file", DT_REG));
}
} // namespace
