/*
 * Creates product tiles from SVG documents, drives them through setProperty and checks how the
 * dial, tint and button respond. Clicks are observed from outside, by a listener on the tile's
 * property tree, for both a mouse release and an accessibility press. The fixture registers the
 * screen views before each test body, which has to happen before a tile is created. A last test
 * uses a smaller document to show that the dial, tint and button are optional.
 */
#include "app/screens/ProductCell.h"
#include "app/screens/tests/support/ScreenViews.h"

#include "orvane/svg/tests/support/GuiTest.h"

#include <gtest/gtest.h>

// The product tile: what its own properties change, the click pulse and the screen reader's press.
namespace
{
using Orvane::ProductCell;

std::unique_ptr<ProductCell> makeCell(Orvane::SVGManager& manager, const juce::String& genre = "QWProduct")
{
    auto component = manager.createComponentForGenre(genre, nullptr);
    // The cast comes before the release so that a component of another type is still owned and
    // gets destroyed on the early return. A null component takes the same path, since casting null
    // gives null.
    auto* cell = dynamic_cast<ProductCell*>(component.get());
    if (cell == nullptr)
        return nullptr;
    component.release();
    return std::unique_ptr<ProductCell>(cell);
}

// Records the changes of one property as the grid's handler hears them.
struct ClickRecorder : juce::ValueTree::Listener
{
    // A copied ValueTree refers to the same data, but listeners belong to the ValueTree object
    // they were added to. The recorder therefore keeps its own copy as a member and removes itself
    // from that same object.
    explicit ClickRecorder(juce::ValueTree watched) : tree(std::move(watched)) { tree.addListener(this); }
    ~ClickRecorder() override { tree.removeListener(this); }
    void valueTreePropertyChanged(juce::ValueTree& changed, const juce::Identifier& key) override
    {
        // The value is read during the callback, so a property that is set and reset at once
        // leaves two entries. Changes to other properties are dropped.
        if (key.toString() == "clicked")
            values.add(changed[key].toString());
    }
    juce::ValueTree tree;
    juce::StringArray values;
};

struct ProductCellTest : ::testing::Test
{
    ProductCellTest() { ScreenTesting::registerScreenViews(manager); }

    // Cells are locals of the test bodies, so they are destroyed before this manager.
    Orvane::SVGManager manager;
};

TEST_F(ProductCellTest, EmbeddedDocumentGivesDialButtonAndTintInsideThePackShot)
{
    auto cell = makeCell(manager);
    ASSERT_NE(cell, nullptr);
    ASSERT_NE(cell->progressDial, nullptr);
    EXPECT_FALSE(cell->progressDial->isVisible());
    EXPECT_TRUE(cell->progressDial->isAlwaysOnTop());
    ASSERT_NE(cell->actionButton, nullptr);
    ASSERT_NE(cell->tint, nullptr);
    auto* image = cell->findChildWithID("productImage");
    ASSERT_NE(image, nullptr);
    // The tint is a child of the pack shot, so its position is relative to that image and the
    // origin means the top left corner of the picture.
    EXPECT_EQ(cell->tint->getParentComponent(), image);
    EXPECT_EQ(cell->tint->getPosition(), juce::Point<int>());
    EXPECT_TRUE(cell->tint->isVisible());
    EXPECT_EQ(cell->getTitle(), "Product Cell");
    // The picture and the name are hidden from screen readers while the size label stays readable.
    // The tile itself carries a title.
    EXPECT_FALSE(image->isAccessible());
    EXPECT_FALSE(cell->findChildWithID("productName")->isAccessible());
    EXPECT_TRUE(cell->findChildWithID("sizeLabel")->isAccessible());
}

TEST_F(ProductCellTest, OwnPropertiesDriveDialTintAndButton)
{
    auto cell = makeCell(manager);
    ASSERT_NE(cell, nullptr);
    auto& dial = *cell->progressDial;
    auto& button = *cell->actionButton;

    cell->setProperty("progressVisible", true);
    EXPECT_TRUE(dial.isVisible());
    // The dial's visibility is held twice, in the component and in its property tree, and both
    // must follow the tile's property.
    EXPECT_TRUE(static_cast<bool>(dial.SVGClass::properties["visible"]));

    // Percent is divided by 100 for the dial, so 37.5 becomes 0.375. The zero comes after 100 to
    // show that the dial also goes back.
    const struct
    {
        double percent;
        double dialValue;
    } percents[] = { { 37.5, 0.375 }, { 100.0, 1.0 }, { 0.0, 0.0 } };
    for (const auto& c : percents)
    {
        cell->setProperty("progressPercent", c.percent);
        EXPECT_DOUBLE_EQ(static_cast<double>(dial.SVGClass::properties["value"]), c.dialValue) << c.percent;
    }

    cell->setProperty("progressVisible", false);
    EXPECT_FALSE(dial.isVisible());
    EXPECT_FALSE(static_cast<bool>(dial.SVGClass::properties["visible"]));

    cell->setProperty("tintVisible", false);
    EXPECT_FALSE(cell->tint->isVisible());
    cell->setProperty("tintVisible", true);
    EXPECT_TRUE(cell->tint->isVisible());
    EXPECT_TRUE(cell->tint->isAlwaysOnTop());

    cell->setProperty("actionButtonText", "UPDATE");
    EXPECT_EQ(button.SVGClass::properties["label"].toString(), "UPDATE");
    cell->setProperty("actionButtonVisible", false);
    EXPECT_FALSE(button.isVisible());
    cell->setProperty("actionButtonVisible", true);
    EXPECT_TRUE(button.isVisible());

    // Properties the cell does not know change none of its parts.
    cell->setProperty("libraryState", "Pause");
    EXPECT_EQ(button.SVGClass::properties["label"].toString(), "UPDATE");
    EXPECT_FALSE(dial.isVisible());
}

TEST_F(ProductCellTest, MouseUpPulsesClickedOnceWithoutTheCellHearingIt)
{
    auto cell = makeCell(manager);
    ASSERT_NE(cell, nullptr);
    // The dial is shown before the click so that the last check has a state which could be lost.
    cell->setProperty("progressVisible", true);
    ClickRecorder recorder(cell->SVGClass::properties);

    const auto now = juce::Time::getCurrentTime();
    // A plain single click is built by hand: press and release share one position and one time,
    // and nothing was dragged.
    const juce::MouseEvent up(juce::Desktop::getInstance().getMainMouseSource(), { 5.0f, 5.0f }, {},
                              juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                              juce::MouseInputSource::defaultRotation, 0.0f, 0.0f, cell.get(), cell.get(), now,
                              { 5.0f, 5.0f }, now, 1, false);
    cell->mouseUp(up);
    // A ValueTree reports a property when its value changes. Going back to 0 after the 1 is what
    // lets the next click be reported again.
    EXPECT_EQ(recorder.values, juce::StringArray({ "1", "0" }));
    EXPECT_TRUE(cell->progressDial->isVisible()); // the cell's own handling did not run
}

TEST_F(ProductCellTest, ScreenReaderPressClicksLikeTheMouse)
{
    auto cell = makeCell(manager);
    ASSERT_NE(cell, nullptr);
    // JUCE gives out an accessibility handler just for a component that has a native window, so
    // the tile is put on the desktop by itself.
    cell->addToDesktop(0);
    cell->setVisible(true);
    ClickRecorder recorder(cell->SVGClass::properties);

    auto* handler = cell->getAccessibilityHandler();
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->getRole(), juce::AccessibilityRole::button);
    // With no value or text interface, the tile is presented as a plain button.
    EXPECT_EQ(handler->getValueInterface(), nullptr);
    EXPECT_EQ(handler->getTextInterface(), nullptr);
    ASSERT_TRUE(handler->getActions().contains(juce::AccessibilityActionType::press));
    EXPECT_TRUE(handler->getActions().invoke(juce::AccessibilityActionType::press));
    EXPECT_EQ(recorder.values, juce::StringArray({ "1", "0" }));
    cell->removeFromDesktop();
}

TEST_F(ProductCellTest, DocumentWithoutTintOrButtonIgnoresTheirProperties)
{
    Orvane::SVGManager bare;
    ScreenTesting::registerScreenViews(bare);
    // The part of the id before the double colon is the genre that makeCell asks for, and the
    // class part makes the result a ProductCell. The document holds an image and nothing else.
    bare.registerGenres(
        R"(<svg xmlns="http://www.w3.org/2000/svg" id="BareProduct::class:ProductCell" width="100" height="120">
      <g id="productImage::genre:ImageView"><rect width="100" height="100" fill="#000000"/></g></svg>)");
    auto cell = makeCell(bare, "BareProduct");
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->tint, nullptr);
    EXPECT_EQ(cell->actionButton, nullptr);
    EXPECT_EQ(cell->progressDial, nullptr);
    // No expectation follows the calls: the test passes when each one returns although the part it
    // addresses is null. As a percentage, true converts to 1.
    for (const auto* key :
         { "tintVisible", "actionButtonText", "actionButtonVisible", "progressPercent", "progressVisible" })
        cell->setProperty(key, true);
}
} // namespace
