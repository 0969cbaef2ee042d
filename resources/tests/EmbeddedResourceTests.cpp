// The generated BinaryData accessors: names, parallel arrays, trailing zero byte, the lookup hash and its order.
#include "BinaryData.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace
{
// Every resource name the application may embed, in embedding order.
const std::vector<std::string> allResourceNames = {
    "_resignore",
    "AboutText_html",
    "QWLocalStrings_csv",
    "QWSVGFileManagementComboBox_svg",
    "QWSVGLibAboutHTMLView_svg",
    "QWSVGLibActionButton_svg",
    "QWSVGLibAdminHDDInstaller_svg",
    "QWSVGLibAdminHighlight_svg",
    "QWSVGLibAdminToolLayout_svg",
    "QWSVGLibAlertDialouge_svg",
    "QWSVGLibAlertIcons_svg",
    "QWSVGLibAmazonS3View_svg",
    "QWSVGLibArticulationMatrixPageContainer_svg",
    "QWSVGLibAutoUpdate_svg",
    "QWSVGLibAutoUpdateActionButton_svg",
    "QWSVGLibCheckboxButton_svg",
    "QWSVGLibCloseButton_svg",
    "QWSVGLibConversionFunctionPageScrolling_js",
    "QWSVGLibCreateAccountButton_svg",
    "QWSVGLibDowloadsButton_svg",
    "QWSVGLibDownloadRow_svg",
    "QWSVGLibDownloadRowCloseButton_svg",
    "QWSVGLibDownloadRowPauseResumeButton_svg",
    "QWSVGLibDownloadsProgressBar_svg",
    "QWSVGLibDownloadsTitleRow_svg",
    "QWSVGLibDownloadsView_svg",
    "QWSVGLibFileManagementButton_svg",
    "QWSVGLibForgotButton_svg",
    "QWSVGLibHDDBuilderView_svg",
    "QWSVGLibHomeView_svg",
    "QWSVGLibInstallMultipleLocationView_svg",
    "QWSVGLibInstallSingleLocationView_svg",
    "QWSVGLibInstallerCancelButton_svg",
    "QWSVGLibInstallerDowloadButton_svg",
    "QWSVGLibInstallerDownloadSrcButton_svg",
    "QWSVGLibInstallerLocationChooser_svg",
    "QWSVGLibInstallerRow_svg",
    "QWSVGLibInstallerRowIndented_svg",
    "QWSVGLibInstallerSeparatorLine_svg",
    "QWSVGLibLErrorDialouge_svg",
    "QWSVGLibLLoadingDialouge_svg",
    "QWSVGLibKilnView_svg",
    "QWSVGLibLoadingDial_svg",
    "QWSVGLibLoadingDialLed_svg",
    "QWSVGLibLoginCancelButton_svg",
    "QWSVGLibLoginView_svg",
    "QWSVGLibModalView_svg",
    "QWSVGLibMyProductsButton_svg",
    "QWSVGLibOnboardingLocationSelector_svg",
    "QWSVGLibOnboardingView_svg",
    "QWSVGLibOnboardingViewGeneric_svg",
    "QWSVGLibOptimiseLocationView_svg",
    "QWSVGLibOptionsDialouge_svg",
    "QWSVGLibPageButton_svg",
    "QWSVGLibPrePareView_svg",
    "QWSVGLibPreferences_svg",
    "QWSVGLibPreferencesTextFieldLayout_svg",
    "QWSVGLibPrefrencesButtonLayout_svg",
    "QWSVGLibPrefrencesInfoItemLayout_svg",
    "QWSVGLibPrefrencesPathBrowseLayout_svg",
    "QWSVGLibPrefrencesPathViewLayout_svg",
    "QWSVGLibPrefrencesSectionButton_svg",
    "QWSVGLibPrefrencesToggleLayout_svg",
    "QWSVGLibPreparePayloadView_svg",
    "QWSVGLibPrimaryButton_svg",
    "QWSVGLibProductActionButton_svg",
    "QWSVGLibProductBannerView_svg",
    "QWSVGLibProductCell_svg",
    "QWSVGLibProductCellButton_svg",
    "QWSVGLibProductCellTint_svg",
    "QWSVGLibProductFilterTag_svg",
    "QWSVGLibProductHTMLView_svg",
    "QWSVGLibProductInfoBar_svg",
    "QWSVGLibProductLibraryListView_svg",
    "QWSVGLibProductLibraryRow_svg",
    "QWSVGLibProductLibrarySeparatorLine_svg",
    "QWSVGLibProductProgressDial_svg",
    "QWSVGLibProductProgressDialSmall_svg",
    "QWSVGLibProductSeparatorLine_svg",
    "QWSVGLibProductSortComboBox_svg",
    "QWSVGLibProductsView_svg",
    "QWSVGLibProductsViewport_svg",
    "QWSVGLibRememberMe_svg",
    "QWSVGLibRepairButton_svg",
    "QWSVGLibRepairLocationView_svg",
    "QWSVGLibSearchArea_svg",
    "QWSVGLibSecondaryButton_svg",
    "QWSVGLibSentryConsent_svg",
    "QWSVGLibSettingsComboBox_svg",
    "QWSVGLibSettingsLocationChooser_svg",
    "QWSVGLibShopButton_svg",
    "QWSVGLibShowLogsButton_svg",
    "QWSVGLibSingleLibraryInstaller_svg",
    "QWSVGLibSingleLibraryInstallerDownload_svg",
    "QWSVGLibTabButton_svg",
    "QWSVGLibUpdateProgressBar_svg",
    "NewKilnText_html",
    "OxygenMonoRegular_ttf",
    "ProximaNovaRegular_otf",
    "UISVGLibDynamicSettingsPageArea_svg",
    "UISVGLibExpressionDialOverFunction_js",
    "UISVGLibGlobalOverflowToggle_svg",
    "UISVGLibKeyColours_json",
    "UISVGLibProductColours_json",
};

// The lookup hash: each byte taken as a signed char and widened with its sign, h = h * 31 + c in 32 bits.
uint32_t lookupHash(const std::string& name)
{
    // Unsigned, so that overflow wraps modulo 2^32 instead of being undefined. For "AB" the steps
    // give 65, then 65 * 31 + 66 = 2081.
    uint32_t hash = 0;
    // The cast to signed char comes first because the sign of plain char depends on the platform.
    // The byte 0xFA becomes -6 and then 0xFFFFFFFA, and adding that in 32 bits takes 6 away.
    for (const char c : name)
        hash = hash * 31u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    return hash;
}

// The resource name of an original file name: "." becomes "_", "-" is dropped.
std::string resourceNameOf(const std::string& fileName)
{
    // "OxygenMono-Regular.ttf" gives "OxygenMonoRegular_ttf". The way back is not unique, since a
    // dropped "-" leaves no mark.
    std::string name;
    for (const char c : fileName)
        if (c == '.')
            name += '_';
        else if (c != '-')
            name += c;
    return name;
}

// Copies the generated array of C strings into std::string objects, so that comparing it with the
// expected list compares text and not addresses. The size constant counts entries, which makes the
// second pointer the end of the array.
std::vector<std::string> embeddedNames()
{
    return { BinaryData::namedResourceList, BinaryData::namedResourceList + BinaryData::namedResourceListSize };
}

TEST(EmbeddedResources, AreTheWholeResourceListInItsOrderWithDistinctHashes)
{
    // Pins the length as a number of its own, so a name taken out of both the list above and the
    // embedded data still fails the test.
    ASSERT_EQ(allResourceNames.size(), 104u);
    // A set keeps equal hashes once, so it ends up smaller than the list as soon as two names
    // collide. That matters because the lookup goes by the hash alone: with a shared hash, one
    // name could be answered with the other's block.
    std::set<uint32_t> hashes;
    for (const auto& name : allResourceNames)
        hashes.insert(lookupHash(name));
    EXPECT_EQ(hashes.size(), allResourceNames.size()) << "two resource names share a lookup hash";

    // Every resource of the list is embedded, in the list's order.
    EXPECT_EQ(embeddedNames(), allResourceNames);
    // The name array and the lookup are separate ways into the data, so a matching array does not
    // yet show that each name can be looked up.
    for (const auto& name : allResourceNames)
    {
        int size = 0;
        EXPECT_NE(BinaryData::getNamedResource(name.c_str(), size), nullptr) << name;
        EXPECT_GT(size, 0) << name;
    }
}

TEST(EmbeddedResources, EachBlockIsFoundByItsNameEndsInAZeroByteAndNamesItsOriginalFile)
{
    // One index serves both arrays: entry i of the original file names must belong to entry i of
    // the resource names.
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const std::string name = BinaryData::namedResourceList[i];
        const std::string original = BinaryData::originalFilenames[i];
        SCOPED_TRACE(name);
        EXPECT_EQ(resourceNameOf(original), name);
        EXPECT_EQ(BinaryData::getNamedResourceOriginalFilename(name.c_str()), std::string(original));

        // Starts below zero, so a lookup that finds the block but does not set the size is caught.
        // Both assertions end the test before the data is read through a null pointer or at a
        // wrong position.
        int size = -1;
        const char* data = BinaryData::getNamedResource(name.c_str(), size);
        ASSERT_NE(data, nullptr);
        ASSERT_GT(size, 0);
        // The size does not count the closing zero byte, so this reads the byte just behind the
        // counted ones.
        EXPECT_EQ(data[size], '\0') << "no zero byte after the block";
    }
    // Names written out by hand, so the mapping is also checked without the helper above: one with
    // a dropped "-", one that begins with a dot.
    EXPECT_STREQ(BinaryData::getNamedResourceOriginalFilename("OxygenMonoRegular_ttf"), "OxygenMono-Regular.ttf");
    EXPECT_STREQ(BinaryData::getNamedResourceOriginalFilename("_resignore"), ".resignore");
    // The accessor takes resource names only; the original file name is as unknown to it as a name
    // that does not exist, and both give null.
    EXPECT_EQ(BinaryData::getNamedResourceOriginalFilename("OxygenMono-Regular.ttf"), nullptr);
    EXPECT_EQ(BinaryData::getNamedResourceOriginalFilename("NoSuchResource_svg"), nullptr);
}

TEST(EmbeddedResources, TheStringTableIsFoundByItsResourceNameOnly)
{
    int size = -1;
    // Compares two pointers, so the lookup must return the embedded block itself and not a copy of
    // its text.
    EXPECT_EQ(BinaryData::getNamedResource("QWLocalStrings_csv", size), BinaryData::QWLocalStrings_csv);
    EXPECT_EQ(size, BinaryData::QWLocalStrings_csvSize);

    struct Case
    {
        const char* name;
        const char* why;
    };
    // None of these may match. The last one has only bytes above 0x7F, which the hash counts as
    // negative numbers.
    for (const auto& c : { Case{ "QWLocalStrings.csv", "the file name, not the resource name" }, Case{ "", "empty" },
                           Case{ nullptr, "null" }, Case{ "QWLocalStrings_CSV", "case matters" },
                           Case{ "\xC3\x9C\xC3\xA9\xFF\x80", "non-ASCII bytes" } })
    {
        // Reset for each case, so the zero expected below must have been written by the lookup on
        // its miss and cannot be left over from the case before.
        size = -1;
        EXPECT_EQ(BinaryData::getNamedResource(c.name, size), nullptr) << c.why;
        EXPECT_EQ(size, 0) << c.why;
    }
}

TEST(EmbeddedResources, TheLookupComparesTheSignExtendedHashOnly)
{
    // A fixed value holds the helper to one known result; without it the collision below would
    // only compare the helper with itself.
    EXPECT_EQ(lookupHash("QWLocalStrings_csv"), 0x8b240ca4u);

    // Raising 's' by 4 and lowering 'v' by 4 * 31 keeps the hash when the last byte, 0xFA, counts as -6; as an
    // unsigned byte (250) it would not.
    const std::string collision = "QWLocalStrings_cw\xFA";
    // The last two characters decide it: 's' and 'v' add 115 * 31 + 118 = 3683, and 'w' and 0xFA
    // add 119 * 31 - 6 = 3683. With 250 for the last byte the sum would be 3939. If the hashes
    // differed, the lookup below would prove nothing, so the test stops here.
    ASSERT_EQ(lookupHash(collision), lookupHash("QWLocalStrings_csv"));
    int size = 0;
    // A name that is not in the list still gets the string table, because no text is compared
    // after the hash matches. A result other than null is therefore no proof that the exact name
    // exists.
    EXPECT_EQ(BinaryData::getNamedResource(collision.c_str(), size), BinaryData::QWLocalStrings_csv);
    EXPECT_EQ(size, BinaryData::QWLocalStrings_csvSize);
}
} // namespace
