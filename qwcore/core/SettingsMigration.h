#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace qwcore
{
// Why a settings file is copied to the user's copy: 0 not at all, 1 the copy is missing, 2 it is older
// than the settings folder's file, 3 its size differs.
int compareForMigration(const juce::File& adminFile, const juce::File& userFile);
// The log text of such a reason: "No Copy", ..., "Unknown" for any other code.
juce::String migrationReason(int code);

// The user's own copy of a file of the settings folder: a folder named after the user beside it
// ("<settings folder>/Users/<user name>/qw.conf"). Empty when the name cannot be one folder name.
juce::File userCopyOf(const juce::File& adminFile, const std::string& userName);

// Brings the user's copies of "Veltrane.properties" and "qw.conf" up to date with the settings folder's:
// the properties file is merged into the copy (the copy's own entries win), "qw.conf" replaces its copy.
// Nothing in the application starts it.
void migrateSettings(const juce::File& settingsFolder, const std::string& userName);
// The same for the settings folder and the user running the application.
void migrateSettings();
} // namespace qwcore
