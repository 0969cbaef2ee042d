/*
 * Pins the exact wording of the shared constants, so that an edit to a command, state or image
 * result text shows up as a failing test. The first test also checks that the command and state
 * texts stay distinct once lower-cased.
 */
#include "app/shell/AppConstants.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// The command handler compares commands lower-cased: each text must stay distinct, and keep its spaces, that way.
TEST(AppConstants, CommandAndStateTextsStayDistinctLowerCased)
{
    namespace C = AppConstants;
    const juce::String texts[] = { C::install, C::pause,  C::resume,     C::update,   C::locate,
                                   C::reset,   C::repair, C::fullRepair, C::optimise, C::repairAllKiln,
                                   C::warning, C::move,   C::installed,  C::waiting,  C::stopping };
    // Paired with the array above by index, so a new text needs an entry at the same place in
    // both.
    const char* expected[] = { "Install", "Pause",  "Resume",      "Update",   "Locate",
                               "Reset",   "Repair", "Full Repair", "Optimise", "Repair All Kiln",
                               "!",       "Move",   "Installed",   "Waiting",  "Stopping" };
    std::set<juce::String> lowerCased;
    for (size_t i = 0; i < std::size(texts); ++i)
    {
        EXPECT_EQ(texts[i], expected[i]);
        lowerCased.insert(texts[i].toLowerCase());
    }
    // A set drops duplicates, so two texts that became equal in lower case would leave fewer than
    // the 15 entries.
    EXPECT_EQ(lowerCased.size(), std::size(texts));
    EXPECT_EQ(C::fullRepair.toLowerCase(), "full repair");
    EXPECT_EQ(C::repairAllKiln.toLowerCase(), "repair all kiln");
}

TEST(AppConstants, ImageServiceTextsAndHomeView)
{
    using namespace AppConstants;
    // The count is given by hand, so only the first three extensions are compared.
    EXPECT_EQ(juce::StringArray(imageFileExtensions.data(), 3), juce::StringArray({ ".jpg", ".jpeg", ".png" }));
    EXPECT_EQ(imageResultTexts[0], "Empty URL.");
    EXPECT_EQ(imageResultTexts[4], "Error During Download Process.");
    EXPECT_EQ(imageResultTexts[5], "Image Found.");
    EXPECT_EQ(imageResultTexts[6], "Image Found on S3"); // the one without a full stop
    // Covers codes 0 to 5; code 6 is left out because its text ends without a full stop.
    for (size_t code = 0; code < 6; ++code)
        EXPECT_TRUE(imageResultTexts[code].endsWithChar('.')) << code;
    EXPECT_EQ(homeView.toString(), "HomeView");
}
} // namespace
