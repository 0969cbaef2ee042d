/*
 * Builds settings cells, which are juce::var objects, and compares them with the layout name, row
 * id and property changes they should carry. Row cells go through one table, with their "targets"
 * array flattened to text so that one comparison covers content and order. The section button and
 * the about cell have their own tests because neither has a row id, and a section button has no
 * targets either.
 */
#include "app/screens/PreferenceCells.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace PreferenceCells;

namespace
{
// "target.property=value" for every target of the cell, in order.
juce::StringArray targetsOf(const juce::var& cell)
{
    juce::StringArray lines;
    // getArray() gives null when "targets" is absent, so such a cell yields an empty list. Values
    // are compared as text, where a bool false reads "0" just as the integer 0 does.
    if (const auto* targets = cell["targets"].getArray())
        for (const auto& change : *targets)
            lines.add(change["target"].toString() + "." + change["property"].toString() + "="
                      + change["value"].toString());
    return lines;
}
} // namespace

TEST(PreferenceCells, RowsNameTheirDocumentRowIdAndTargetsInOrder)
{
    struct Case
    {
        juce::var cell;
        const char* genre;
        const char* id;
        juce::StringArray targets;
    };
    // The last flag changes the shape of some cells. For a button cell, true adds a fourth target,
    // editSingleClick=1. For a path cell, true selects PathBrowseLayout with three targets, while
    // false selects PathViewLayout and adds two that switch off the selector and its default
    // button. An empty path still writes its target.
    const Case cases[] = {
        { makeToggleCell("remember_me", "Auto login", "Sub", false),
          "SettingsToggleLayout",
          "remember_me",
          { "toggleSwitch.cmd=settingsToggleInfo", "toggleSwitch.cmdURL=/Prefrences/InfoLabel",
            "toggleSwitch.settings=defaultShowInfo", "toggleSwitch.value=0", "label.value=Auto login",
            "secondaryLabel.value=Sub" } },
        { makeInfoCell("active_email", "Active account", "a@b.c"),
          "InfoItemLayout",
          "active_email",
          { "label.value=Active account", "secondaryLabel.value=a@b.c" } },
        { makeButtonCell("show_log", "Log", "Sub", "Show File", false),
          "SettingsButtonLayout",
          "show_log",
          { "textButton.label=Show File", "label.value=Log", "secondaryLabel.value=Sub" } },
        { makeButtonCell("crash_guid", "Identifier", "1234", "To Clipboard", true),
          "SettingsButtonLayout",
          "crash_guid",
          { "textButton.label=To Clipboard", "label.value=Identifier", "secondaryLabel.value=1234",
            "secondaryLabel.editSingleClick=1" } },
        { makePathCell("vst2_location_64", "VST2", "Sub", "", true),
          "PathBrowseLayout",
          "vst2_location_64",
          { "label.value=VST2", "secondaryLabel.value=Sub", "locationSelector.selectedFilePath=" } },
        { makePathCell("au_location", "AU", "Sub", "/x", false),
          "PathViewLayout",
          "au_location",
          { "label.value=AU", "secondaryLabel.value=Sub", "locationSelector.selectedFilePath=/x",
            "locationSelector.enable=0", "defaultButton.visible=0" } },
    };
    for (const auto& c : cases)
    {
        // The checks below are shared by every row, so the id tells which one failed.
        SCOPED_TRACE(c.id);
        EXPECT_EQ(c.cell["genre"].toString(), c.genre);
        EXPECT_EQ(c.cell["componentID"].toString(), c.id);
        EXPECT_EQ(targetsOf(c.cell), c.targets);
    }
}

TEST(PreferenceCells, SectionButtonCarriesItsOwnPropertiesAndNoRowId)
{
    const auto cell = makeSectionButtonCell("General", 9);
    EXPECT_EQ(cell["genre"].toString(), "SettingsSectionButton");
    EXPECT_FALSE(cell.hasProperty("componentID"));
    EXPECT_FALSE(cell.hasProperty("targets"));
    EXPECT_EQ(cell["label"].toString(), "General");
    EXPECT_EQ(cell["radio"].toString(), "../sectionButtonsGroup");
    EXPECT_EQ(static_cast<int>(cell["tag"]), 9);
}

TEST(PreferenceCells, AboutTextIsHeadedByNameAndVersionAndWithoutDocumentHasNoTargets)
{
    const char* document = "<html><body><p>Body</p></body></html>";
    // The heading goes directly behind the opening html tag, ahead of the body. strlen leaves the
    // terminating zero out of the size.
    EXPECT_EQ(makeAboutHtml(document, static_cast<int>(std::strlen(document))),
              "<html>Veltrane Audio version 3.4.17<br><br><body><p>Body</p></body></html>");

    const auto embedded = makeAboutCell();
    EXPECT_EQ(embedded["genre"].toString(), "AboutHTML");
    EXPECT_FALSE(embedded.hasProperty("componentID"));
    ASSERT_EQ(targetsOf(embedded).size(), 1);
    EXPECT_TRUE(targetsOf(embedded)[0].startsWith("aboutHTMLView.value=<html>Veltrane Audio version 3.4.17<br><br>"));
    // The embedded document's own text follows the heading.
    EXPECT_TRUE(targetsOf(embedded)[0].contains("OTHER ACKNOWLEDGEMENTS"));

    // A size of zero or less counts as no document even though the pointer is valid. The cell
    // keeps its genre and drops the targets.
    for (const int size : { 0, -1 })
    {
        const auto missing = makeAboutCell(document, size);
        EXPECT_EQ(missing["genre"].toString(), "AboutHTML");
        EXPECT_FALSE(missing.hasProperty("targets"));
    }
    // A null document gives no targets either, whatever positive size comes with it.
    EXPECT_FALSE(makeAboutCell(nullptr, 10).hasProperty("targets"));
}
