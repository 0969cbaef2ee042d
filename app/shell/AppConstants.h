#pragma once

#include <juce_core/juce_core.h>

#include <array>

// Fixed texts that several screens share, defined once for the whole program. None of them is localised.
namespace AppConstants
{
// Library command and state texts: the commands the product page's command handler understands (it compares
// them lower-cased) and the state texts the product grid, its cells and the product page write into controls.
extern const juce::String install;       // start an installation; state of an installable library
extern const juce::String pause;         // pause a download; state of a running library
extern const juce::String resume;        // resume a paused download; state of a paused library
extern const juce::String update;        // state of a product with a newer version
extern const juce::String locate;        // locate an existing content folder
extern const juce::String reset;         // reset the library through the store
extern const juce::String repair;        // repair the library's files
extern const juce::String fullRepair;    // the full form of the repair
extern const juce::String optimise;      // optimise the sample containers; state of a product that needs it
extern const juce::String repairAllKiln; // repair every installed library of the free line
extern const juce::String warning;       // state of a library or product with folder warnings
extern const juce::String move;          // move the library's content to another folder
extern const juce::String installed;     // state of an installed library
extern const juce::String waiting;       // state of a library whose run state is waiting
extern const juce::String stopping;      // state of a library whose run state is stopping

// The image service's file extensions, in the order they are tried.
extern const std::array<juce::String, 3> imageFileExtensions;
// The image service's result texts, by result code 0 to 6.
extern const std::array<juce::String, 7> imageResultTexts;

// The application's version, and the text the menu and the screens show for it ("Version : 3.4.17").
extern const juce::String applicationVersion;
extern const juce::String versionText;

// The view name with which the navigation screen builds its view.
extern const juce::Identifier homeView;
} // namespace AppConstants
