/*
 * Builds rows from the fixture's SVG text and drives them through setProperty, then reads their
 * children, bounds and shared metrics. Classes and genres go into a manager first, because a row
 * creates its parts by genre while it is constructed. ScrolledRow adds a viewport around such a
 * row. The two tests of preview requests use the manager and tree of a ControlView instead: cells
 * made early wait in pendingCells until registerAll, and a CommandLog collects what the row then
 * sends.
 */
#include "orvane/instrument/PresetInstrumentRow.h"

#include "orvane/foundation/ValueHelpers.h"
#include "orvane/instrument/tests/PresetInstrumentRowFixtures.h"
#include "orvane/instrument/tests/support/WidgetClassRegistration.h"
#include "orvane/svg/tests/support/ControlView.h"
#include "orvane/svg/tests/support/GuiTest.h"
#include "orvane/widgets/SVGCachedFlexBox.h"
#include "orvane/widgets/tests/BoxView.h"

#include <gtest/gtest.h>

// The preset instrument row: what it builds from its template, the manager's row metrics, the sticky icon and
// title, and the preview requests for its preset cells.
namespace
{
using Orvane::PresetInstrumentRow;
using Orvane::SVGCachedFlexBox;
using Orvane::Testing::array;
using Orvane::Testing::CommandLog;
using Orvane::Testing::LogCapture;

// A preset cell's data: its targets name its preview id, name and family (when given).
juce::var preset(int previewId, const juce::String& name, const juce::String& family = {})
{
    // Each change is addressed to a layer by name. The cell genre used here has only btnPlay, so
    // the label entries matter as data from which the row takes the name and family for its
    // request.
    juce::Array<juce::var> targets{ Orvane::makePropertyChange("nameLabel", "name", name),
                                    Orvane::makePropertyChange("btnPlay", "previewId", previewId),
                                    Orvane::makePropertyChange("nameLabel", "value", name) };
    // Without a family the target is left out altogether, and so is the "family" key in the
    // request.
    if (family.isNotEmpty())
        targets.add(Orvane::makePropertyChange("familyLabel", "family", family));
    // The var returned below takes shared ownership of this object, so it is not deleted by hand.
    auto* object = new juce::DynamicObject();
    object->setProperty("genre", "PresetListBoxRow");
    object->setProperty("targets", targets);
    return juce::var(object);
}

// Preview ids run from 0 to count - 1. With cells 20 px high, 8 presets make a list of 160 px.
juce::var presets(int count)
{
    juce::Array<juce::var> list;
    for (int i = 0; i < count; ++i)
        list.add(preset(i, "Preset " + juce::String(i), "Keys"));
    return list;
}

// Owns the manager that its rows are built with, so a row has to be gone before the fixture is.
struct PresetRowTest : ::testing::Test
{
    PresetRowTest()
    {
        Orvane::Testing::registerWidgetClasses(manager);
        for (const auto* genre : Orvane::Testing::presetRowGenres)
            manager.registerGenres(genre);
    }

    // listHeight sets only the height of the template's list layer; the artwork stays 120 high.
    std::unique_ptr<PresetInstrumentRow> makeRow(int listHeight = 60)
    {
        std::shared_ptr<juce::XmlElement> document = juce::parseXML(Orvane::Testing::presetRowDocument(listHeight));
        return std::make_unique<PresetInstrumentRow>(manager, document, nullptr);
    }

    Orvane::SVGManager manager;
};

TEST_F(PresetRowTest, BuildsItsPartsFromTheTemplateLayers)
{
    const auto row = makeRow();
    ASSERT_NE(row->icon, nullptr);
    ASSERT_NE(row->titleLabel, nullptr);
    auto* list = dynamic_cast<SVGCachedFlexBox*>(row->presetList.get());
    ASSERT_NE(list, nullptr);
    ASSERT_NE(row->background, nullptr);
    EXPECT_EQ(row->getIndexOfChildComponent(row->background.get()), 0); // the artwork lies below everything
    EXPECT_EQ(row->iconPosition, juce::Point<int>(10, 10));
    EXPECT_EQ(row->titlePosition, juce::Point<int>(10, 55));
    // Position and size come from the rect inside the list layer.
    EXPECT_EQ(list->getBounds(), juce::Rectangle<int>(120, 0, 180, 60));
    // Without presets the row is as high as its list.
    EXPECT_EQ(row->getBounds(), juce::Rectangle<int>(0, 0, 300, 60));

    // The other genre layers: a built button, and the picture of the one no class builds.
    ASSERT_EQ(row->otherLayers.size(), 2);
    // otherLayers keeps the order of the template: the badge, then the ornament.
    EXPECT_NE(dynamic_cast<Orvane::SVGButton*>(row->otherLayers[0]), nullptr);
    EXPECT_EQ(row->otherLayers[0]->getBounds(), juce::Rectangle<int>(60, 90, 20, 20));
    // The genre "Nowhere" is not registered, so the layer's own artwork is shown in place of a
    // component.
    EXPECT_NE(dynamic_cast<juce::Drawable*>(row->otherLayers[1]), nullptr);
    EXPECT_TRUE(row->otherLayers[1]->isVisible());

    // The template names no command, so this is the row's default.
    EXPECT_EQ(row->SVGClass::properties["cmd"], juce::var("previewBuildRequested"));
    row->setProperty("title", "Grand Piano");
    // The row passes its title on as the label's "value".
    EXPECT_EQ(dynamic_cast<Orvane::SVGClass*>(row->titleLabel.get())->properties["value"], juce::var("Grand Piano"));
    row->setProperty("icon", "cello");
    EXPECT_EQ(dynamic_cast<Orvane::SVGClass*>(row->icon.get())->properties["icon"], juce::var("cello"));

    row->setProperty("presetArray", presets(5));
    // Five cells of 20 px make 100, which replaces the template's 60 for the list and for the row
    // around it.
    EXPECT_EQ(list->getHeight(), 5 * 20);
    EXPECT_EQ(row->getHeight(), 5 * 20);
    EXPECT_GT(list->getNumCellComponents(), 0);
}

// The metrics belong to the manager, not to a row. The first row measures them, and later rows
// only read them, even when their own list has another height.
TEST_F(PresetRowTest, TheFirstRowOfAManagerFillsTheRowMetricsForTheOthers)
{
    // 0 stands for metrics that no row has filled yet.
    ASSERT_EQ(manager.presetRowMetrics.defaultRowHeight, 0);
    const auto first = makeRow(60);
    EXPECT_EQ(manager.presetRowMetrics.defaultRowBounds, juce::Rectangle<int>(0, 0, 180, 20)); // one preset cell
    EXPECT_EQ(manager.presetRowMetrics.defaultRowHeight, 60);

    // A later row measures nothing again: what the metrics hold stays and is what it reports.
    const juce::Rectangle<int> kept(0, 0, 170, 24);
    // A size that measuring would never give, since a cell is 180 x 20. If the second row measured
    // again, this value would be overwritten.
    manager.presetRowMetrics.defaultRowBounds = kept;
    const auto second = makeRow(90);
    // Its actual height follows its own list, while the minimum height below comes from the first
    // row.
    EXPECT_EQ(second->getHeight(), 90);
    EXPECT_EQ(manager.presetRowMetrics.defaultRowBounds, kept);
    EXPECT_EQ(manager.presetRowMetrics.defaultRowHeight, 60);
    EXPECT_EQ(second->getUniformCellBounds(), kept);
    EXPECT_EQ(second->getMinimumHeight(), 60);
}

TEST_F(PresetRowTest, AMissingTemplateIsReportedAndLeavesTheRowEmpty)
{
    LogCapture log;
    PresetInstrumentRow row(manager, nullptr, nullptr);
    EXPECT_TRUE(log.contains("Error: svgClassElement is required and must not be nullptr in this case"));
    EXPECT_EQ(row.getNumChildComponents(), 0);
    EXPECT_EQ(row.presetList, nullptr);
    row.setProperty("presetArray", presets(2)); // nothing to lay out
    // A row without a template leaves the metrics unfilled.
    EXPECT_EQ(manager.presetRowMetrics.defaultRowHeight, 0);
}

// A 100 px high view onto 1000 px of content, with the row at the top. Since the row starts at y =
// 0, a scroll offset is also an offset within the row.
struct ScrolledRow : PresetRowTest
{
    ScrolledRow()
    {
        // false leaves ownership of the content here, as it is a member and must not be deleted by
        // the viewport.
        viewport.setViewedComponent(&content, false);
        viewport.setBounds(0, 0, 300, 100);
        content.setSize(300, 1000);
        row = makeRow();
        content.addAndMakeVisible(*row);
        row->setProperty("presetArray", presets(8)); // 160 px high
    }

    void scrollTo(int y) { viewport.setViewPosition(0, y); }

    juce::Viewport viewport;
    juce::Component content;
    // Declared last and so destroyed first, before the content it sits in and the manager in the
    // base class.
    std::unique_ptr<PresetInstrumentRow> row;
};

TEST_F(ScrolledRow, IconAndTitleFollowTheViewUntilTheTitleReachesTheRowsBottom)
{
    ASSERT_EQ(row->getHeight(), 160);
    // The row has found the viewport's content by itself after being added to it.
    ASSERT_EQ(row->watchedContent.get(), &content);
    struct Case
    {
        int scroll;
        int iconY;
        int titleY;
    };
    // The title (55 + 20) can move 85 px before its bottom meets the row's.
    for (const auto& c : { Case{ 30, 40, 85 }, Case{ 150, 95, 140 }, Case{ 0, 10, 55 } })
    {
        // Scrolled by 30, the icon goes from 10 to 40 and the title from 55 to 85. At 150 both
        // stop after 160 - 75 = 85 px, giving 95 and 140. The last case scrolls back to 0 and must
        // restore the template's positions.
        scrollTo(c.scroll);
        EXPECT_EQ(row->icon->getPosition(), juce::Point<int>(10, c.iconY)) << c.scroll;
        EXPECT_EQ(row->titleLabel->getPosition(), juce::Point<int>(10, c.titleY)) << c.scroll;
        EXPECT_LE(row->titleLabel->getBottom(), row->getHeight());
    }
}

// With the icon hidden the title starts at 0 instead of 55, so it can move 160 - 20 = 140 px. A
// scroll of 30 puts it at 30, and one of 500 is held at 140.
TEST_F(ScrolledRow, AHiddenIconTakesTheTitleToTheTop)
{
    row->setProperty("hideIcon", true);
    EXPECT_FALSE(row->icon->isVisible());
    EXPECT_EQ(row->titleLabel->getPosition(), juce::Point<int>(10, 0));
    scrollTo(30);
    EXPECT_EQ(row->titleLabel->getPosition(), juce::Point<int>(10, 30));
    scrollTo(500);
    EXPECT_EQ(row->titleLabel->getBottom(), row->getHeight());
}

TEST_F(PresetRowTest, PresetCellsAreAnnouncedOnceTheRowIsRegistered)
{
    Orvane::Testing::ControlView view;
    // Listens before the row exists, so a request sent too early would be noticed.
    CommandLog log(*view.tree, "previewBuildRequested");
    Orvane::Testing::registerWidgetClasses(view.manager);
    for (const auto* genre : Orvane::Testing::presetRowGenres)
        view.manager.registerGenres(genre);
    std::shared_ptr<juce::XmlElement> document = juce::parseXML(Orvane::Testing::presetRowDocument());
    PresetInstrumentRow row(view.manager, document, nullptr);
    view.view.addAndMakeVisible(row);

    juce::Array<juce::var> list{ preset(11, "Warm Pad", "Pads"), preset(12, "Glass") };
    row.setProperty("presetArray", list);
    auto* presetList = dynamic_cast<SVGCachedFlexBox*>(row.presetList.get());
    ASSERT_EQ(presetList->getNumCellComponents(), 2);
    // The cells exist but the row is not registered, so they are held back and nothing has been
    // sent.
    EXPECT_EQ(row.pendingCells.size(), 2);
    EXPECT_TRUE(log.values.isEmpty());

    view.registerAll();
    // One command carries both waiting cells, in list order.
    ASSERT_EQ(log.values.size(), 1) << log.values.joinIntoString("\n");
    // Parsing and printing the expected text gives it the same one-line layout as the command. The
    // order of the keys still counts. The URL leads through the row, the list and the cell's index
    // to the play button.
    EXPECT_EQ(log.values[0], juce::JSON::toString(juce::JSON::parse(R"([
        {"name": "Warm Pad", "previewId": 11, "family": "Pads", "absoluteURL": "/V/pianoRow/presetList/0/btnPlay"},
        {"name": "Glass", "previewId": 12, "absoluteURL": "/V/pianoRow/presetList/1/btnPlay"}])"),
                                                  true));
    EXPECT_TRUE(row.pendingCells.isEmpty());
    EXPECT_TRUE(view.tree->registry.getChildWithProperty("absoluteURL", "/V/pianoRow/presetList/1/btnPlay").isValid());

    // Once registered, new cells are announced as they are made.
    row.setProperty("presetArray", juce::Array<juce::var>{ preset(13, "Bells", "Mallets") });
    // The second request comes without another registerAll, and the first one is not repeated.
    ASSERT_EQ(log.values.size(), 2) << log.values.joinIntoString("\n");
    EXPECT_TRUE(log.values[1].contains("\"Bells\""));
}

TEST_F(PresetRowTest, PendingCellsDeletedBeforeRegistrationArePassedOver)
{
    Orvane::Testing::ControlView view;
    CommandLog log(*view.tree, "previewBuildRequested");
    Orvane::Testing::registerWidgetClasses(view.manager);
    for (const auto* genre : Orvane::Testing::presetRowGenres)
        view.manager.registerGenres(genre);
    std::shared_ptr<juce::XmlElement> document = juce::parseXML(Orvane::Testing::presetRowDocument());
    PresetInstrumentRow row(view.manager, document, nullptr);
    view.view.addAndMakeVisible(row);

    row.setProperty("presetArray", juce::Array<juce::var>{ preset(1, "Old") });
    row.setProperty("presetArray", juce::Array<juce::var>{ preset(2, "New") }); // the first cell goes
    // The entry of the deleted cell is still in the list. It is passed over only when the requests
    // are sent, so entries must be checked before use.
    EXPECT_EQ(row.pendingCells.size(), 2);
    view.registerAll();
    ASSERT_EQ(log.values.size(), 1);
    const auto sent = juce::JSON::parse(log.values[0]);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0]["name"], juce::var("New"));
}
} // namespace
