/*
 * Drives a drag-and-drop flex box with mouse events and checks the commands it sends, the order of
 * its cells and the marker line shown during a drag. DragRig builds the window with its labelled
 * cells and turns a cell index and a fraction into window coordinates, Mouse feeds such positions
 * to the window's peer, and CommandLog gathers what the box sends. A drag test presses, makes a
 * small move to begin the drag, moves on and releases, reading the viewed component's state
 * between the steps. The last test replaces the peer events by xdotool and also looks at painted
 * pixels.
 */
#include "orvane/widgets/SVGDragAndDropFlexBox.h"

#include "orvane/svg/SVGControlTree.h"
#include "orvane/svg/tests/support/GuiTest.h"
#include "orvane/widgets/tests/BoxView.h"
#include "testsupport/Xdotool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Reordering cells with the mouse, driven through the window's peer on the test display, and once by the real
// pointer that xdotool moves.
namespace
{
using juce::ModifierKeys;
using Orvane::SVGDragAndDropFlexBox;
using Orvane::Testing::array;
using Orvane::Testing::BoxView;
using Orvane::Testing::CommandLog;
using Orvane::Testing::TestButton;
using Point = juce::Point<float>;

// Sends mouse events to a window the way the windowing system does.
struct Mouse
{
    explicit Mouse(juce::Component& windowToUse) : window(windowToUse) {}

    // Positions are relative to the window. The buttons are the whole state after the event, so a
    // press, a drag move and a release differ only in how that state compares with the one sent
    // before.
    void send(Point position, ModifierKeys buttons)
    {
        time += 1000; // never a double click
        // Keeps code that asks for the current modifiers in step with the event itself.
        ModifierKeys::currentModifiers = buttons;
        window.getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, position, buttons,
                                           juce::MouseInputSource::defaultPressure,
                                           juce::MouseInputSource::defaultOrientation, time);
    }
    // Press, then a first small move, which starts a drag.
    void pressAndStart(Point from)
    {
        // The pointer arrives with no button down first, so the press that follows happens where
        // the pointer already is.
        send(from, {});
        send(from, ModifierKeys::leftButtonModifier);
        moveTo(from + Point(1.0f, 1.0f));
    }
    void moveTo(Point position) { send(position, ModifierKeys::leftButtonModifier); }
    void release(Point position) { send(position, {}); }
    void drag(Point from, Point to)
    {
        // The long way is a single move, so no cell between the two points sees the pointer.
        pressAndStart(from);
        moveTo(to);
        release(to);
    }

    // Not owned. It must be on the desktop before the first send(), which uses its peer unchecked.
    juce::Component& window;
    // Starts at the real time and then runs ahead of it by a second per event.
    juce::int64 time = juce::Time::currentTimeMillis();
};

// The tests fill this by position, as in { true, 0, 3, false } for a row without spacing whose
// three cells are not draggable, so the order of the fields matters.
struct RigOptions
{
    bool horizontal = true;
    int spacing = 0;
    int cellCount = 3;
    bool draggableCells = true;
};

// Cells A, B, C (40 × 40) in a drag-and-drop box at (20, 20) in a window, sending its commands as "reorder".
struct DragRig
{
    explicit DragRig(RigOptions options = {}) : horizontal(options.horizontal)
    {
        holder.setBounds(0, 0, 400, 300);
        // The long side of 200 holds three cells with two gaps of 10, 140 in all, so every cell
        // can be reached without scrolling.
        box.setBounds(20, 20, horizontal ? 200 : 60, horizontal ? 60 : 200);
        box.setProperty("spacing", options.spacing);
        juce::Array<juce::Component*> cells;
        for (int i = 0; i < options.cellCount; ++i)
        {
            auto* cell = new TestButton(view.manager, nullptr, nullptr);
            cell->setProperty("click", array({ true, true }));
            cell->setProperty("draggable", options.draggableCells);
            // The label stays with its cell when the cells are reordered, which is what lets
            // order() read the arrangement.
            cell->setProperty("label", juce::String::charToString(static_cast<juce::juce_wchar>('A' + i)));
            cell->setSize(40, 40);
            cells.add(cell);
        }
        box.setCellComponents(cells);
        view.registerAll();

        view.view.setVisible(true);
        // Creates the peer that Mouse sends to; before this, getPeer() returns null.
        view.view.addToDesktop(0);
        Orvane::Testing::runMessageLoopFor(100); // until the window is mapped
    }
    ~DragRig()
    {
        // The button state and the mouse source are shared by the whole process. Leaving the
        // window with no button down, while the view still exists, keeps a test that stopped in
        // the middle of a drag from affecting the next one.
        mouse.send({ -10.0f, -10.0f }, {});
        Orvane::Testing::runMessageLoopFor(20);
    }

    // Window coordinates of a point on the middle line of a cell, the fraction along the main axis.
    Point at(int index, float fraction) const
    {
        // Cell bounds are relative to the viewed component, so the box's offset of 20 is added;
        // the holder sits at the window's origin. In a row without spacing at(2, 0.75f) is x = 20
        // + 80 + 30 = 130 and y = 20 + 20 = 40.
        const auto bounds = viewed().cells[index]->getBounds().toFloat() + Point(20.0f, 20.0f);
        return horizontal ? Point(bounds.getX() + fraction * bounds.getWidth(), bounds.getCentreY())
                          : Point(bounds.getCentreX(), bounds.getY() + fraction * bounds.getHeight());
    }

    // Reads the arrangement from the cells array, not from the child order. Every cell has to be a
    // TestButton, so this cannot be used once a test has put in other components.
    juce::StringArray order() const
    {
        juce::StringArray labels;
        for (auto* c : viewed().cells)
            labels.add(dynamic_cast<TestButton*>(c)->get("label").toString());
        return labels;
    }

    SVGDragAndDropFlexBox::ViewedComponent& viewed() const
    {
        return *dynamic_cast<SVGDragAndDropFlexBox::ViewedComponent*>(box.getViewedComponent());
    }

    // Must stay above box, whose initialiser reads it. Members are initialised in the order of
    // declaration, and for the same reason view comes before holder, box, commands and mouse,
    // which all reach into it.
    bool horizontal;
    BoxView view;
    TestButton& holder = view.add("holder");
    SVGDragAndDropFlexBox& box = [this]() -> SVGDragAndDropFlexBox& {
        auto& b = view.addBox<SVGDragAndDropFlexBox>(
            "box", { { "horizontal", horizontal }, { "vBars", false }, { "hBars", false }, { "cmd", "reorder" } });
        // With the holder as parent, a test can make an ancestor of the cells draggable instead of
        // the cells.
        holder.addAndMakeVisible(b);
        return b;
    }();
    CommandLog commands{ *view.tree, "reorder" };
    Mouse mouse{ view.view };
};

struct DragCase
{
    int from;
    int onto;
    // Where in the cell "onto" the button is let go, along the main axis: 0.25 asks for a place
    // before that cell, 0.75 for one behind it.
    float fraction;
    const char* command; // empty: nothing sent
    juce::StringArray rearranged;
};

TEST(DragAndDropFlexBox, ADropSendsSourceAndInsertionIndexAndMovesTheCell)
{
    // The target counts insertion places in the order before the move, so with three cells it runs
    // from 0 to 3. Dropping A behind C gives 3 although A ends up at index 2. Dropping B behind A
    // would give place 1, which is where B already is.
    const DragCase cases[] = {
        { 0, 2, 0.75f, R"({"stateId": "rearrange", "source": 0, "target": 3})", { "B", "C", "A" } },
        { 2, 0, 0.25f, R"({"stateId": "rearrange", "source": 2, "target": 0})", { "C", "A", "B" } },
        // Just before the next cell: sent, though the order stays.
        { 0, 1, 0.25f, R"({"stateId": "rearrange", "source": 0, "target": 1})", { "A", "B", "C" } },
        // Onto itself, and just behind the cell before it: nothing.
        { 1, 1, 0.75f, "", { "A", "B", "C" } },
        { 1, 0, 0.75f, "", { "A", "B", "C" } },
    };
    for (const auto horizontal : { true, false })
    {
        for (const auto& c : cases)
        {
            // A new rig for each case, since a drop that rearranges would change what the next
            // indices mean.
            DragRig rig({ horizontal });
            rig.box.setProperty("autoRearrange", true);
            rig.mouse.drag(rig.at(c.from, 0.5f), rig.at(c.onto, c.fraction));

            const auto label =
                juce::String(c.from) + " onto " + juce::String(c.onto) + (horizontal ? " in a row" : " in a column");
            // Comparing whole lists also checks that a drop sends its command just once.
            EXPECT_EQ(rig.commands.values, *c.command != 0 ? juce::StringArray(c.command) : juce::StringArray())
                << label;
            EXPECT_EQ(rig.order(), c.rearranged) << label;
            // The layout follows the new order; the children keep theirs.
            EXPECT_EQ(rig.viewed().cells[0]->getPosition(), juce::Point<int>()) << label;
            EXPECT_EQ(dynamic_cast<TestButton*>(rig.box.getCell(0))->get("label"), juce::var("A")) << label;
            EXPECT_EQ(rig.viewed().dropTarget.getComponent(), nullptr) << label;
        }
    }
}

TEST(DragAndDropFlexBox, WithoutAutoRearrangeOnlyTheCommandGoes)
{
    // autoRearrange keeps its default of false. The same drop gives B, C, A in the table above, so
    // an unchanged order shows that the property decides it.
    DragRig rig;
    rig.mouse.drag(rig.at(0, 0.5f), rig.at(2, 0.75f));
    EXPECT_EQ(rig.commands.values.size(), 1);
    EXPECT_EQ(rig.order(), juce::StringArray({ "A", "B", "C" }));
}

TEST(DragAndDropFlexBox, TheMarkerFollowsTheDragAndStaysOverGaps)
{
    DragRig rig({ true, 10 }); // cells at x = 0, 50, 100
    auto& viewed = rig.viewed();
    rig.mouse.pressAndStart(rig.at(0, 0.5f));
    ASSERT_TRUE(viewed.isDragAndDropActive());

    // x = 50 + 10 within the viewed component, in the first half of B, so the marker goes to B's
    // left edge.
    rig.mouse.moveTo(rig.at(1, 0.25f));
    EXPECT_EQ(viewed.dropTarget.getComponent(), viewed.cells[1]);
    EXPECT_TRUE(viewed.insertBefore);
    // 75 % of a 40-pixel cell: 30 long, 5 below its top.
    EXPECT_EQ(viewed.getMarkerLine(), juce::Line<float>(50.0f, 5.0f, 50.0f, 35.0f));

    // x = 95 in the viewed component, between B's right edge at 90 and C's left edge at 100. The
    // target stays B instead of being cleared.
    rig.mouse.moveTo({ 20.0f + 95.0f, 40.0f }); // the gap between B and C
    EXPECT_EQ(viewed.dropTarget.getComponent(), viewed.cells[1]);

    rig.mouse.moveTo(rig.at(2, 0.75f));
    EXPECT_FALSE(viewed.insertBefore);
    // C begins at 100 and is 40 wide, so the marker behind it stands at 140.
    EXPECT_EQ(viewed.getMarkerLine(), juce::Line<float>(140.0f, 5.0f, 140.0f, 35.0f));

    rig.mouse.moveTo(rig.at(0, 0.5f)); // back over the dragged cell
    EXPECT_EQ(viewed.dropTarget.getComponent(), nullptr);

    // Sets a target again, so that leaving the box has something to clear.
    rig.mouse.moveTo(rig.at(1, 0.75f));
    rig.mouse.moveTo({ 300.0f, 250.0f }); // out of the box
    EXPECT_EQ(viewed.dropTarget.getComponent(), nullptr);
    rig.mouse.release({ 300.0f, 250.0f });
    EXPECT_TRUE(rig.commands.values.isEmpty());
}

TEST(DragAndDropFlexBox, AColumnsMarkerRunsAcrossTheCell)
{
    DragRig rig({ false });
    rig.box.setProperty("dropPercent", 10); // no effect in a column
    rig.mouse.pressAndStart(rig.at(0, 0.5f));
    rig.mouse.moveTo(rig.at(2, 0.75f));
    // C's lower edge is at 80 + 40 = 120, and the line spans the full 40 pixels; 10 % would have
    // left 4.
    EXPECT_EQ(rig.viewed().getMarkerLine(), juce::Line<float>(0.0f, 120.0f, 40.0f, 120.0f));
    rig.mouse.release(rig.at(2, 0.75f));
}

TEST(DragAndDropFlexBox, ADraggableAncestorLendsItsPictureToTheCellUnderThePress)
{
    DragRig rig({ true, 0, 3, false });
    // The cells themselves are not draggable here, so the drag can only come from the holder.
    rig.holder.setProperty("draggable", true);
    rig.mouse.pressAndStart(rig.at(1, 0.5f));
    ASSERT_TRUE(rig.viewed().isDragAndDropActive());

    juce::Component* image = nullptr;
    // The drag image is a child of the viewed component next to the cells, so it is found as the
    // child that is not in the cells array.
    for (auto* child : rig.viewed().getChildren())
        if (!rig.viewed().cells.contains(child))
            image = child;
    ASSERT_NE(image, nullptr);
    // 400 x 300 like the holder, not 40 x 40 like the pressed cell.
    EXPECT_EQ(image->getWidth(), rig.holder.getWidth());
    EXPECT_EQ(image->getHeight(), rig.holder.getHeight());

    rig.mouse.moveTo(rig.at(2, 0.75f));
    rig.mouse.release(rig.at(2, 0.75f));
    // The source is still the cell under the press, whichever component supplied the picture.
    EXPECT_EQ(rig.commands.values, juce::StringArray(R"({"stateId": "rearrange", "source": 1, "target": 3})"));
}

TEST(DragAndDropFlexBox, NoDragStartsWithoutTwoCellsOrADraggable)
{
    {
        DragRig rig({ true, 0, 1 });
        rig.mouse.pressAndStart(rig.at(0, 0.5f));
        EXPECT_FALSE(rig.viewed().isDragAndDropActive()) << "one cell";
        rig.mouse.release(rig.at(0, 0.5f));
    }
    {
        DragRig rig({ true, 0, 3, false });
        rig.mouse.pressAndStart(rig.at(0, 0.5f));
        EXPECT_FALSE(rig.viewed().isDragAndDropActive()) << "nothing draggable";
        rig.mouse.release(rig.at(0, 0.5f));
    }
    {
        DragRig rig({ true, 10 });
        // Makes a draggable available, so that only the missing cell under the pointer can prevent
        // the drag.
        rig.holder.setProperty("draggable", true);
        // x = 45 in the viewed component: A ends at 40 and B begins at 50.
        rig.mouse.pressAndStart({ 20.0f + 45.0f, 40.0f }); // in the gap between A and B
        EXPECT_FALSE(rig.viewed().isDragAndDropActive()) << "outside the cells";
        rig.mouse.release({ 65.0f, 40.0f });
    }
}

TEST(DragAndDropFlexBox, CellsReplacedDuringADragLeaveNoTargetBehind)
{
    DragRig rig;
    rig.mouse.pressAndStart(rig.at(0, 0.5f));
    rig.mouse.moveTo(rig.at(2, 0.75f));
    ASSERT_NE(rig.viewed().dropTarget.getComponent(), nullptr);

    juce::Array<juce::Component*> fresh;
    for (int i = 0; i < 3; ++i)
    {
        fresh.add(new juce::Component());
        fresh.getLast()->setSize(40, 40);
    }
    // Happens with the button still down, while the target is one of the cells being replaced.
    rig.box.setCellComponents(fresh);
    EXPECT_EQ(rig.viewed().dropTarget.getComponent(), nullptr);
    rig.viewed().createComponentSnapshot(rig.viewed().getLocalBounds()); // paints the marker, if any
    // Released where C used to be. The dragged cell is no longer in the box, so no command may go
    // out.
    rig.mouse.release(rig.at(2, 0.75f));
    Orvane::Testing::runMessageLoopFor(300); // the abandoned drag ends
    EXPECT_TRUE(rig.commands.values.isEmpty());
    EXPECT_FALSE(rig.viewed().isDragAndDropActive());
}

TEST(DragAndDropFlexBox, MarkerPropertiesReachTheViewedComponent)
{
    DragRig rig;
    // Taken once for the whole test: the later changes must show up in this same component.
    auto& viewed = rig.viewed();
    EXPECT_EQ(viewed.markerColour, juce::Colour(0xffffffff));
    EXPECT_EQ(viewed.markerThickness, 1.0f);
    EXPECT_EQ(viewed.markerPercent, 75.0f);
    EXPECT_FALSE(viewed.rearrangeOnDrop);
    // The default can also be read as a property, in its text form, without having been set.
    EXPECT_EQ(rig.box.SVGClass::properties["dropColour"], juce::var("argb#ffffffff"));

    rig.box.setProperty("dropColour", "argb#ff00ff00");
    rig.box.setProperty("dropStroke", 2.5);
    rig.box.setProperty("dropPercent", 50);
    rig.box.setProperty("autoRearrange", true);
    EXPECT_EQ(viewed.markerColour, juce::Colour(0xff00ff00));
    EXPECT_EQ(viewed.markerThickness, 2.5f);
    EXPECT_EQ(viewed.markerPercent, 50.0f);
    EXPECT_TRUE(viewed.rearrangeOnDrop);
}

// xdotool on the test display, the window taking each event before the next.
bool xdotool(const std::vector<std::string>& arguments)
{
    // The test reads only the first call's result, to skip itself when the tool is missing.
    return testsupport::xdotool(arguments, [] { Orvane::Testing::runMessageLoopFor(80); });
}

TEST(DragAndDropFlexBox, ARealPointerDragShowsTheMarkerAndSendsTheCommand)
{
    DragRig rig;
    rig.box.setProperty("dropColour", "argb#ff00ff00");
    rig.box.setProperty("dropStroke", 3);
    // xdotool moves the pointer in whole screen pixels, while the rig's points are relative to the
    // window.
    const auto window = rig.view.view.getScreenPosition().toFloat();
    const auto screen = [&window](Point p) {
        return std::vector<std::string>{ std::to_string(juce::roundToInt(window.x + p.x)),
                                         std::to_string(juce::roundToInt(window.y + p.y)) };
    };
    const auto move = [&screen](Point p) {
        auto arguments = screen(p);
        arguments.insert(arguments.begin(), "mousemove");
        return arguments;
    };

    if (!xdotool(move(rig.at(0, 0.5f))))
        GTEST_SKIP() << "xdotool is not installed";
    xdotool({ "mousedown", "1" });
    // 0.1 of a cell is 4 pixels: a short move with the button down begins the drag before the long
    // one.
    xdotool(move(rig.at(0, 0.6f)));
    xdotool(move(rig.at(2, 0.75f)));

    ASSERT_EQ(rig.viewed().dropTarget.getComponent(), rig.viewed().cells[2]);
    const auto picture = rig.viewed().createComponentSnapshot(rig.viewed().getLocalBounds());
    const auto isMarker = [](juce::Colour c) { // (edges of a line are blended a little)
        return c.getGreen() == 0xff && c.getRed() == 0 && c.getBlue() == 0 && c.getAlpha() > 0xf0;
    };
    EXPECT_TRUE(isMarker(picture.getPixelAt(119, 20))) << "the marker, after C";
    EXPECT_FALSE(isMarker(picture.getPixelAt(100, 20)));

    xdotool({ "mouseup", "1" });
    EXPECT_EQ(rig.commands.values, juce::StringArray(R"({"stateId": "rearrange", "source": 0, "target": 3})"));
}
} // namespace
