/*
 * Defines the shared texts as objects with one instance for the whole program; the header's extern
 * declarations give these const objects external linkage. They are built during static
 * initialisation, so static objects in other source files must not read them while they are being
 * constructed themselves.
 */
#include "app/shell/AppConstants.h"

namespace AppConstants
{
const juce::String applicationVersion("3.4.17");
// Built from the string above, which must stay defined first, as initialisation follows the order
// within this file.
const juce::String versionText("Version : " + applicationVersion);

const juce::String install("Install");
const juce::String pause("Pause");
const juce::String resume("Resume");
const juce::String update("Update");
const juce::String locate("Locate");
const juce::String reset("Reset");
const juce::String repair("Repair");
const juce::String fullRepair("Full Repair");
const juce::String optimise("Optimise");
const juce::String repairAllKiln("Repair All Kiln");
const juce::String warning("!");
const juce::String move("Move");
const juce::String installed("Installed");
const juce::String waiting("Waiting");
const juce::String stopping("Stopping");

const std::array<juce::String, 3> imageFileExtensions{ ".jpg", ".jpeg", ".png" };
const std::array<juce::String, 7> imageResultTexts{
    "Empty URL.",   "Incorrect Image URL.", "Invalid URL.", "Bad Download Command.", "Error During Download Process.",
    "Image Found.", "Image Found on S3",
};

const juce::Identifier homeView("HomeView");
} // namespace AppConstants
