/*
 * Exercises the file wrapper through its base interface against real files in a temporary folder.
 * One test follows a file through creating, writing, reading and deleting, and the other covers
 * binary content and files that cannot be opened.
 */
#include "orvane/foundation/FileWrapper.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

using juce_wrappers::FileWrapper;
using juce_wrappers::FileWrapperBase;
using testsupport::readFile;
using testsupport::TempFolder;

namespace
{
// Returns the base type, so the calls in the tests go through the interface and not the concrete
// class.
std::unique_ptr<FileWrapperBase> wrap(const std::filesystem::path& p)
{
    return std::make_unique<FileWrapper>(juce::File(p.string()));
}
} // namespace

TEST(FileWrapper, WritesReadsAndNavigatesThroughTheInterface)
{
    TempFolder tmp;
    const auto folder = wrap(tmp / "Presets");
    EXPECT_FALSE(folder->exists());
    ASSERT_TRUE(folder->createDirectory().wasOk());
    EXPECT_TRUE(folder->isDirectory());

    // The slash makes this a file inside a subfolder that does not exist yet; create() below has
    // to make Sub as well.
    const auto file = folder->getChildFile("Sub/Warm Pad.preset");
    EXPECT_EQ(file->getFullPathName(), juce::String((tmp / "Presets" / "Sub" / "Warm Pad.preset").string()));
    EXPECT_EQ(file->getFileNameWithoutExtension(), "Warm Pad");
    EXPECT_EQ(file->getFileExtension(), ".preset");
    EXPECT_EQ(file->getParentDirectory()->getParentDirectory()->getFullPathName(), folder->getFullPathName());
    ASSERT_TRUE(file->create().wasOk());
    // The line end passed in replaces each "\n", so the three characters become four bytes on
    // disk: a, \r, \n, b.
    EXPECT_TRUE(file->replaceWithText("a\nb", false, false, "\r\n"));
    EXPECT_EQ(readFile(tmp / "Presets" / "Sub" / "Warm Pad.preset"), "a\r\nb");
    EXPECT_EQ(file->getSize(), 4);
    EXPECT_EQ(file->loadFileAsString(), "a\r\nb");

    // Sub exists by now, so the name moves on to "Sub(2)", with the number in brackets. Only a
    // free name is picked; nothing is created.
    const auto fresh = folder->getNonexistentChildFile("Sub", "", true);
    EXPECT_EQ(fresh->getFileName(), "Sub(2)");
    EXPECT_FALSE(fresh->exists());

    const auto home = file->getSpecialLocation(juce::File::userHomeDirectory);
    EXPECT_EQ(home->getFullPathName(), juce::File::getSpecialLocation(juce::File::userHomeDirectory).getFullPathName())
        << "the wrapped file plays no part";
    EXPECT_TRUE(file->deleteFile());
    EXPECT_FALSE(file->existsAsFile());
}

TEST(FileWrapper, StreamsAreEmptyWhenTheFileCannotBeOpened)
{
    TempFolder tmp;
    // The parent folder is missing too, so opening for writing fails as well, and the result is
    // null rather than a stream in a failed state.
    const auto missing = wrap(tmp / "none" / "file.bin");
    EXPECT_EQ(missing->createInputStream(), nullptr);
    EXPECT_EQ(missing->createOutputStream(0x8000), nullptr);
    juce::MemoryBlock block;
    EXPECT_FALSE(missing->loadFileAsData(block));

    const auto file = wrap(tmp / "file.bin");
    // The zero byte in the middle would cut the content to one byte if it were handled as text.
    const char bytes[] = { 'x', '\0', 'y' };
    ASSERT_TRUE(file->replaceWithData(bytes, sizeof bytes));
    auto in = file->createInputStream();
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->getTotalLength(), 3);
    ASSERT_TRUE(file->loadFileAsData(block));
    EXPECT_EQ(block, juce::MemoryBlock(bytes, sizeof bytes));
}
