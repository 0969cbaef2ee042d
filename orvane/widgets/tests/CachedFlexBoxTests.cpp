#include "orvane/widgets/SVGCachedFlexBox.h"
#include "orvane/widgets/SVGGeneric.h"

#include "orvane/widgets/tests/BoxView.h"

#include <gtest/gtest.h>

// The cached flex box: records for every element, cells built only near the view, the visibility report and the
// stepwise scroll.
namespace
{
using Orvane::SVGCachedFlexBox;
using Orvane::Testing::BoxView;

// A row is a generic container sized by its document; "Nothing" names a class no one registered.
constexpr const char* rowGenre =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100" id="Row::class:Generic">
  <rect width="100" height="100"/></svg>)";
constexpr const char* nothingGenre = R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
  <g id="Nothing::class:NoSuchClass"><rect width="100" height="100"/></g></svg>)";

juce::var rows(int count, const juce::String& genre = "Row")
{
    juce::Array<juce::var> data;
    for (int i = 0; i < count; ++i)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty("genre", genre);
        object->setProperty("title", "row " + juce::String(i));
        data.add(juce::var(object));
    }
    return data;
}

juce::StringArray idsOf(const juce::Array<juce::Component*>& components)
{
    juce::StringArray ids;
    for (auto* c : components)
        ids.add(c->getComponentID());
    return ids;
}

struct CachedFlexBox : ::testing::Test
{
    CachedFlexBox()
    {
        view.manager.registerClass<Orvane::SVGGeneric>();
        view.manager.registerGenres(rowGenre);
        view.manager.registerGenres(nothingGenre);
        box.setSize(200, 400);
        box.setCellsCreatedCallback([this](SVGCachedFlexBox*, const juce::Array<juce::Component*>& cells) {
            created.add(idsOf(cells).joinIntoString(","));
        });
        box.setVisibleCellsCallback(
            [this](SVGCachedFlexBox*, juce::Array<juce::Component*> visible, juce::Array<juce::Component*> left) {
                lastVisible = idsOf(visible);
                lastLeft = idsOf(left);
            });
    }

    juce::StringArray builtIDs() const
    {
        juce::StringArray ids;
        for (int i = 0; i < box.getNumCellComponents(); ++i)
            ids.add(box.getCellComponent(i)->getComponentID());
        return ids;
    }

    BoxView view;
    SVGCachedFlexBox& box = view.addBox<SVGCachedFlexBox>("list", { { "hBars", false } });
    juce::StringArray created;
    juce::StringArray lastVisible, lastLeft;
};

TEST_F(CachedFlexBox, BuildsOnlyTheCellsWithinOneViewOfTheVisibleArea)
{
    box.setCellData(rows(100));
    EXPECT_EQ(static_cast<int>(box.SVGClass::properties["cellCount"]), 100);
    EXPECT_EQ(box.getViewedComponent()->records[99].bounds, juce::Rectangle<int>(0, 9900, 100, 100));
    EXPECT_EQ(builtIDs().joinIntoString(","), "0,1,2,3,4,5,6,7");
    EXPECT_EQ(lastVisible.joinIntoString(","), "3,2,1,0");

    created.clear();
    box.viewport.setViewPosition(0, 2000);
    EXPECT_EQ(created.joinIntoString("|"), "16,17,18,19,20,21,22,23,24,25,26,27");
    EXPECT_EQ(box.getNumCellComponents(), 20); // the first eight stay
    // Children from last to first; 19 counts because its bottom corners lie on the view's top edge.
    EXPECT_EQ(lastVisible.joinIntoString(","), "23,22,21,20,19");
    EXPECT_EQ(lastLeft.joinIntoString(","), "3,2,1,0");

    // An update that builds nothing still reports, with an empty list.
    created.clear();
    box.scrollToCell(20); // not built in that order: record 20, which is in view already
    EXPECT_EQ(box.viewport.getViewPosition(), juce::Point<int>(0, 2000));
    EXPECT_EQ(created, juce::StringArray(""));

    // Cells carry their record's properties, and are found again from inside.
    EXPECT_EQ(box.getCellControl(8)->properties["title"].toString(), "row 16");
    EXPECT_EQ(box.getCellIndexOf(box.getCellComponent(8)), 16);
    EXPECT_EQ(box.getCellIndexOf(&box), -1);
    EXPECT_EQ(box.getCellComponent(20), nullptr);
}

TEST_F(CachedFlexBox, ARecordIsPreparedJustBeforeItsCellIsBuiltAndItsCellIsFoundByIndex)
{
    juce::Array<int> prepared;
    box.setPrepareRecordCallback([&](int index, SVGCachedFlexBox::CellRecord& record) {
        prepared.add(index);
        record.properties.set("title", "fresh " + juce::String(index));
    });
    box.setCellData(rows(100));
    EXPECT_EQ(prepared, juce::Array<int>({ 0, 1, 2, 3, 4, 5, 6, 7 }));
    auto* viewed = box.getViewedComponent();
    ASSERT_NE(viewed->getCellForRecord(7), nullptr);
    EXPECT_EQ(dynamic_cast<Orvane::SVGClass*>(viewed->getCellForRecord(7))->properties["title"].toString(), "fresh 7");
    EXPECT_EQ(viewed->getCellForRecord(8), nullptr);
    EXPECT_EQ(viewed->records[20].properties["title"].toString(), "row 20"); // not near the view: not prepared

    // Scrolling prepares only the records it builds, once each.
    prepared.clear();
    box.viewport.setViewPosition(0, 2000);
    EXPECT_EQ(prepared.size(), 12);
    EXPECT_EQ(prepared.getFirst(), 16);
    prepared.clear();
    box.viewport.setViewPosition(0, 2001); // one more record comes within reach; those built stay as they are
    EXPECT_EQ(prepared, juce::Array<int>({ 28 }));
    EXPECT_EQ(viewed->getCellForRecord(20)->getComponentID(), "20");

    // A refill forgets the built cells.
    box.setPrepareRecordCallback({});
    box.setCellData(rows(3));
    EXPECT_EQ(viewed->getCellForRecord(20), nullptr);
    EXPECT_EQ(dynamic_cast<Orvane::SVGClass*>(viewed->getCellForRecord(1))->properties["title"].toString(), "row 1");
}

TEST_F(CachedFlexBox, ABoxThatFreesFarCellsKeepsThoseWithinTwoViewsAndBuildsTheOthersAgainWhenNear)
{
    juce::StringArray freed;
    box.setCellsFreedCallback([&](SVGCachedFlexBox*, const juce::Array<int>& indices) {
        for (const int index : indices)
            freed.add(juce::String(index));
    });
    box.setFreesFarCells(true);
    box.setCellData(rows(100));
    EXPECT_EQ(builtIDs().joinIntoString(","), "0,1,2,3,4,5,6,7");

    // The view 400 high at y = 2000 keeps what lies from y = 1200 to 3200: records 12 to 31. The first eight,
    // which were visible, are freed without being reported as having left: they are gone.
    box.viewport.setViewPosition(0, 2000);
    EXPECT_EQ(freed.joinIntoString(","), "7,6,5,4,3,2,1,0");
    EXPECT_EQ(builtIDs().joinIntoString(","), "16,17,18,19,20,21,22,23,24,25,26,27");
    EXPECT_EQ(lastLeft, juce::StringArray());
    EXPECT_EQ(lastVisible.joinIntoString(","), "23,22,21,20,19");
    EXPECT_FALSE(box.getViewedComponent()->records[0].created);
    EXPECT_EQ(box.getViewedComponent()->getCellForRecord(0), nullptr);
    EXPECT_EQ(box.getViewedComponent()->getNumChildComponents(), 12);

    // Stepping down the whole list never holds more than the cells of five views.
    for (int y = 2000; y <= 9600; y += 100)
    {
        box.viewport.setViewPosition(0, y);
        ASSERT_LE(box.getNumCellComponents(), 20) << y;
    }

    // Back at the top the first cells are built again, in a new build order.
    freed.clear();
    created.clear();
    box.viewport.setViewPosition(0, 0);
    EXPECT_EQ(created.joinIntoString("|"), "0,1,2,3,4,5,6,7");
    EXPECT_EQ(builtIDs().joinIntoString(","), "0,1,2,3,4,5,6,7");
    EXPECT_EQ(box.getCellIndexOf(box.getCellComponent(0)), 0);
    EXPECT_EQ(lastVisible.joinIntoString(","), "3,2,1,0");

    // Without a lasting build order, scrolling to a cell goes to its record.
    box.viewport.setViewPosition(0, 5000);
    box.scrollToCell(0);
    EXPECT_EQ(box.viewport.getViewPosition(), juce::Point<int>(0, 0));
    box.scrollToCell(30);
    EXPECT_EQ(box.viewport.getViewPosition(), juce::Point<int>(0, 3000));
}

TEST_F(CachedFlexBox, ViewPosStepsDownBuildingEveryRecordOnTheWay)
{
    box.setCellData(rows(100));
    box.setProperty("viewPos", juce::Array<juce::var>{ 0, 1000 });
    EXPECT_EQ(box.viewport.getViewPosition(), juce::Point<int>(0, 1001));
    // Built on the way: every record from the top to the build area around the end.
    for (int i = 0; i <= 18; ++i)
        EXPECT_TRUE(box.getViewedComponent()->records[static_cast<size_t>(i)].created) << i;

    // With "viewPos" present a refill leaves the view where it is; without it, the view goes to the first cell
    // built, which is the first one near the view.
    box.setCellData(rows(100));
    EXPECT_EQ(box.viewport.getViewPosition().y, 1001);
    box.SVGClass::properties.removeProperty("viewPos", nullptr);
    box.setCellData(rows(100));
    EXPECT_EQ(box.getCellComponent(0)->getComponentID(), "6");
    EXPECT_EQ(box.viewport.getViewPosition().y, 600);
}

TEST_F(CachedFlexBox, ElementsWithoutARecordStillCountAndAnUnsizedBoxStaysEmpty)
{
    juce::Array<juce::var> data{ rows(1)[0], juce::var("not an object"), rows(1, "Nothing")[0], rows(1, "NoGenre")[0],
                                 rows(1)[0] };
    box.setCellData(data);
    EXPECT_EQ(static_cast<int>(box.SVGClass::properties["cellCount"]), 5);
    // The genres that build nothing get no record; the others are numbered among the objects.
    ASSERT_EQ(box.getViewedComponent()->records.size(), 2u);
    EXPECT_EQ(box.getViewedComponent()->records[1].id, "3");
    EXPECT_EQ(box.getViewedComponent()->records[1].bounds.getY(), 100);

    auto& unsized = view.addBox<SVGCachedFlexBox>("unsized");
    unsized.setCellData(rows(5));
    EXPECT_TRUE(unsized.getViewedComponent()->records.empty());
    EXPECT_EQ(unsized.getNumCellComponents(), 0);
}

TEST(CachedFlexBoxLayout, WrappedRowsFollowEachOtherWithoutSpacing)
{
    BoxView view;
    auto& box = view.addBox<SVGCachedFlexBox>("grid");
    auto& viewed = *box.getViewedComponent();
    viewed.horizontal = true;
    viewed.wrap = true;
    viewed.spacing = 19;
    std::vector<SVGCachedFlexBox::CellRecord> records(7);
    for (auto& record : records)
        record.setSize(180, 240);
    viewed.setSize(600, 10);
    viewed.setCellRecords(records);

    juce::StringArray positions;
    for (const auto& record : viewed.records)
        positions.add(juce::String(record.bounds.getX()) + "/" + juce::String(record.bounds.getY()));
    EXPECT_EQ(positions.joinIntoString(" "), "0/0 199/0 398/0 0/240 199/240 398/240 0/480");
    EXPECT_EQ(viewed.getHeight(), 720);
}
} // namespace
