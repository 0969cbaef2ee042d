/*
 * Compares the texts that the string table returns for a list of keys with the exact wording
 * expected on screen. The table comes from a test context built on a mocked core, and no screen is
 * opened. Changing a text means changing it in both places, and markup such as <br> counts as part
 * of the wording.
 */
#include "app/screens/tests/gui/ScreenContext.h"

#include <gtest/gtest.h>

// The string table holds every text the locate, move, repair and optimise screens show, as they must read.
TEST(LocateRepairOptimiseStrings, TheTableHoldsEveryTextTheScreensShow)
{
    // The mock needs no stubs, because only the string table of the context is used.
    auto context = ScreenTesting::makeContext(std::make_shared<testing::NiceMock<MockQuarrowInterface>>());
    // Pairs of key and text. The lookup passes no values, so placeholders such as {{0}} must come
    // back unfilled; a screen puts its value there, as in "Files will be located in: " followed by
    // the picked folder. The curly quotes of the repair text are written as UTF-8 bytes and need
    // CharPointer_UTF8, because a plain char literal given to juce::String is meant for ASCII. A
    // key that is absent from this list is not checked, so a new text needs its own entry.
    const std::pair<const char*, juce::String> texts[] = {
        { "INSTALLER_LOCATE_PLEASE_SELECT_LOCATION", "Please select the location of your \"{{0}}\" folder." },
        { "INSTALLER_MOVE_PLEASE_SELECT_LOCATION", "Please select the location to move \"{{0}}\" to." },
        { "LOCATE_BUTTON_TITLE", "LOCATE" },
        { "MOVE_BUTTON_TITLE", "MOVE" },
        { "INSTALLER_LOCATE_FILES_SEARCH", "Files will be located in: {{0}}" },
        { "INSTALLER_MOVE_FILES_SEARCH", "Files will be moved to: {{0}}" },
        { "INSTALLER_LOCATE_RELOCATION_SUCCESS", "The library was relocated successfully." },
        { "INSTALLER_MOVE_RELOCATION_SUCCESS", "The library was moved successfully." },
        { "INSTALLER_LOCATE_ALERT_TITLE", "Product relocation was unsuccessful." },
        { "MOVE_LIBRARY_ERROR_TITLE", "Product content move failed" },
        { "INSTALLER_MOVE_IN_PROGRESS", "MOVING..." },
        { "INSTALLER_SELECT_LOCATION", "Click here to select location" },
        { "REPAIR_INSTALLER_PLEASE_SELECT_LOCATION",
          juce::CharPointer_UTF8(
              "If the plugin has stopped working, select the location of the \xe2\x80\x9c{{0}}\xe2\x80\x9d folder "
              "below and click REPAIR.") },
        { "REPAIR_INSTALLER_FILES_DESTINATION", "Files will be repaired in: {{0}}" },
        { "REPAIR_BUTTON_TITLE", "REPAIR" },
        { "REPAIR_INSTALLER_ACTION_BUTTON_WAIT", "PLEASE WAIT" },
        { "MULTI_REPAIR_INSTALLER_ALERT_TITLE", "REPAIR ALL KILN" },
        { "REPAIR_INSTALLER_INVALID_PATH_TITLE", "You have not chosen a valid path to repair this library." },
        { "REPAIR_INSTALLER_INVALID_PATH_MSG", "If the library is not installed on this computer, you can choose "
                                               "\"reset\" from the cog menu in order to install it." },
        { "REPAIR_INSTALLER_ALERT_TITLE", "Repair Failed" },
        { "OKAY_BUTTON_TITLE", "OKAY" },
        { "OPTIMISE_LIBRARY_TITLE", "Optimise files" },
        { "OPTIMISE_LIBRARY_SUBTITLE", "This will optimise all samples that make up this library<br>Please ensure you "
                                       "don't have the plugin open in your DAW" },
        { "OPTIMISE_LIBRARY_BUTTON_TITLE", "OPTIMISE" },
        { "OPTIMISE_LIBRARY_RUNNING_MESSAGE",
          "Please wait whilst we optimise your files<br>This process may take some time" },
        { "OPTIMISE_LIBRARY_KILN_MESSAGE", "Please wait whilst we optimise your files. This process may take some "
                                           "time. All installed KILN will be optimised as "
                                           "part of this process." },
        { "OPTIMISE_LIBRARY_IN_PROGRESS_TITLE", "optimisation" },
        { "OPTIMISE_LIBRARY_LIBRARY_PROGRESS_TEXT", "File: {{0}} / {{1}}" },
        { "OPTIMISE_LIBRARY_ERROR_TITLE",
          "We ran in to an error during optimisation<br>Please try again or contact support for further help" },
        { "OPTIMISE_LIBRARY_ERROR_NO_FILES", "Unable to find any files to optimise<br>Please ensure that the drive "
                                             "containing this library is plugged in" },
        { "OPTIMISE_LIBRARY_ERROR_UNABLE_TO_OPEN",
          "Unable to find<br>{{0}}<br>Please ensure the drive containing this library is still plugged in" },
        { "OPTIMISE_LIBRARY_ERROR_UNABLE_TO_SAVE",
          "Unable to save file<br>{{0}}<br>The optimise process does not have write access to the library location" },
    };
    // Every pair is compared even after a mismatch, and the key is printed with it, so one run
    // shows all the texts that differ.
    for (const auto& [key, text] : texts)
        EXPECT_EQ(context->strings.getString(key), text) << key;

    // The corrupt-file text ends with a link to the maker's support page.
    const auto corrupt = context->strings.getString("OPTIMISE_LIBRARY_ERROR_CORRUPT_FOUND");
    // Only the beginning and the end are fixed. The page address between them can change without
    // breaking the test, as long as the link stays https and keeps its caption.
    EXPECT_TRUE(corrupt.startsWith("Corrupt file found<br>{{0}}<br>Please contact <a href=\"https://")) << corrupt;
    EXPECT_TRUE(corrupt.endsWith("\">Veltrane Audio Support</a>")) << corrupt;
}
