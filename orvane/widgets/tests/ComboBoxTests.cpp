/*
 * Drives a combo box built from generated SVG through opening its list, choosing an item and
 * committing the choice. The helpers at the top write the SVG document, and ComboView registers it
 * and builds boxes from it. ComboView also hands the manager a hand-driven clock, so a commit
 * happens only when a test calls advance(), never by real waiting. Clicks on the selected-item
 * button go through the message loop, while presses on list items are direct mouse calls. One test
 * uses a plain manager without that clock and runs its delayed calls in real time.
 */
#include "orvane/widgets/SVGComboBox.h"
#include "orvane/widgets/SVGLabel.h"
#include "orvane/widgets/WidgetBuiltIns.h"

#include "orvane/svg/tests/support/ControlView.h"
#include "orvane/svg/tests/support/GuiTest.h"
#include "orvane/widgets/tests/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

// The combo box and the manager's delayed calls that commit its choices.
namespace
{
using Orvane::SVGButton;
using Orvane::SVGComboBox;
using Orvane::SVGManager;
using Orvane::Testing::array;
using Orvane::Testing::ChangeRecorder;
using Orvane::Testing::LogCapture;

// Writes one group with a white rectangle of the given size. The inner markup follows the
// rectangle, so it is drawn on top of it.
juce::String layer(const juce::String& id, int width, int height, const juce::String& inner = {})
{
    return "<g id=\"" + id + "\"><rect width=\"" + juce::String(width) + "\" height=\"" + juce::String(height)
           + "\" fill=\"#ffffff\"/>" + inner + "</g>";
}

// This string is built during static initialisation, so use it only from code that runs later, as
// the test bodies do.
const juce::String labelLayer =
    "<g id=\"label::genre:Label\"><g id=\"text\"><rect width=\"80\" height=\"20\" fill=\"none\"/>"
    "<text x=\"0\" y=\"14\" font-family=\"DejaVu Sans\" font-size=\"14\">T</text></g></g>";

// Each of the eight border pieces is 2 by 2, which is where the two added 2s in the expected list
// size of the last test come from.
juce::String frame()
{
    juce::String text;
    for (auto name : { "leftBorder", "rightBorder", "topBorder", "bottomBorder", "topLeftCorner", "topRightCorner",
                       "bottomLeftCorner", "bottomRightCorner" })
        text << layer(name, 2, 2);
    return text;
}

// Leaving out either button layer gives the broken documents of the inert-box test. The arrow
// exists only inside the selected item's normal layer, and triggerDown is set only on the list
// item, so a list item reacts to the press itself.
juce::String comboDocument(const juce::String& genre, bool withListItem, bool withSelectedItem)
{
    juce::String body;
    if (withSelectedItem)
        body << "<g id=\"selectedItem\">" << layer("normal", 100, 20, layer("normalArrow", 10, 10)) << labelLayer
             << "</g>";
    if (withListItem)
        body << "<g id=\"listItem::triggerDown:true\">" << layer("normal", 100, 20) << labelLayer << "</g>";
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"200\"><g id=\"" + genre
           + "::class:ComboBox\">" + body + frame() + "</g></svg>";
}

// Delayed calls that run when the test moves the time on.
struct ManualClock : SVGManager::DelayClock
{
    // The lambda is borrowed, not owned. The due time is absolute on this clock: a call started at
    // 100 with a delay of 50 is due at 150.
    struct Entry
    {
        SVGManager::DelayedLambda* lambda;
        int due;
    };

    void start(SVGManager::DelayedLambda& lambda, int milliseconds) override
    {
        entries.push_back({ &lambda, now + milliseconds });
    }
    void cancel(SVGManager::DelayedLambda& lambda) override
    {
        // Drops the entry so that advance() can't call through the pointer later. A lambda that
        // isn't waiting changes nothing.
        std::erase_if(entries, [&](const Entry& entry) { return entry.lambda == &lambda; });
    }

    void advance(int milliseconds)
    {
        // The time jumps to its end value before anything runs, so a call started from a callback
        // counts from the new time. With a delay of 0 it still runs within this advance().
        now += milliseconds;
        for (;;)
        {
            // The search starts afresh each round because a callback may start or cancel calls,
            // which would invalidate an iterator kept across it. Calls due together run in the
            // order they were started, not by due time.
            auto due = std::find_if(entries.begin(), entries.end(), [this](const Entry& e) { return e.due <= now; });
            if (due == entries.end())
                return;
            auto* lambda = due->lambda;
            // Erased before the callback runs, so the same entry can't be found again in the next
            // round.
            entries.erase(due);
            lambda->timerCallback();
        }
    }

    std::vector<Entry> entries;
    int now = 0;
};

struct ComboView : Orvane::Testing::ControlView
{
    ComboView()
    {
        Orvane::registerWidgetBuiltIns(manager);
        manager.registerClass<SVGButton>();
        manager.registerGenres(comboDocument("Combo", true, true));
        manager.setDelayClock(&clock);
    }

    // The inherited manager outlives the clock, which is a member here. Detaching it in the
    // destructor body, before members are destroyed, keeps the manager from holding a dangling
    // pointer.
    ~ComboView() { manager.setDelayClock(nullptr); }

    // Without a parent the box goes into the inherited view. The array owns the box either way, so
    // a parent passed in only displays it.
    SVGComboBox& make(const juce::String& genre = "Combo", juce::Component* parent = nullptr)
    {
        auto component = manager.createComponentForGenre(genre, nullptr);
        auto* box = dynamic_cast<SVGComboBox*>(component.get());
        if (box == nullptr)
            throw std::runtime_error("no combo box");
        box->setComponentID("combo");
        box->setTitle("Sort");
        boxes.add(component.release());
        (parent != nullptr ? parent : &view)->addAndMakeVisible(box);
        box->setTopLeftPosition(50, 40);
        return *box;
    }

    static void click(juce::Button& button)
    {
        // JUCE posts a triggered click as a message instead of handling it at once, so the message
        // loop has to run before the effect can be checked.
        button.triggerClick();
        Orvane::Testing::runMessageLoopFor(10);
    }

    // A press on an item (its layer triggers on mouse-down) and the release of the mouse button.
    static void press(SVGButton& item)
    {
        // The point 5, 5 lies inside the 100 by 20 item. The handler is called directly, so no
        // real mouse state stands behind the event.
        item.mouseDown(Orvane::Testing::mouseEvent(item, { 5.0f, 5.0f }, { 5.0f, 5.0f }));
    }
    static void release(SVGButton& item)
    {
        item.mouseUp(Orvane::Testing::mouseEvent(item, { 5.0f, 5.0f }, { 5.0f, 5.0f }));
    }
    static void quickClick(SVGButton& item)
    {
        // The clock doesn't move between the two calls, so the button is already released when the
        // delay runs out.
        press(item);
        release(item);
    }

    static juce::StringArray labels(const SVGComboBox& box)
    {
        juce::StringArray texts;
        for (auto* button : box.itemButtons)
            texts.add(button->getButtonText());
        return texts;
    }

    ManualClock clock;
    // Declared after the clock and therefore destroyed before it, with the inherited view and
    // manager still alive.
    juce::OwnedArray<juce::Component> boxes;
};

TEST(ComboBox, ChoosingTheSecondItemWritesItsIndexThenItsTextWithTheSuffixAfterTheDelay)
{
    ComboView v;
    auto& box = v.make();
    v.registerAll();
    box.setProperty("items", array({ "one", "two", "three" }));
    // Set after the items, so this also checks that a new suffix relabels buttons that already
    // exist.
    box.setProperty("suffix", " Hz");
    EXPECT_EQ(ComboView::labels(box), juce::StringArray({ "one Hz", "two Hz", "three Hz" }));
    EXPECT_EQ(box.popup->itemList.getNumCells(), 3);

    // Attached after the setup, so only changes made from here on are recorded.
    ChangeRecorder recorder(box.SVGClass::properties);
    ComboView::click(*box.selectedItemButton);
    ASSERT_TRUE(box.isPopupShowing());
    EXPECT_EQ(box.popup->getParentComponent(), &v.view);
    EXPECT_EQ(box.popup->getBounds(), v.view.getLocalBounds());

    ComboView::quickClick(*box.itemButtons[1]);
    // No delay is set here, so these two steps pin the default: nothing at 49 ms, the commit at 50
    // ms.
    v.clock.advance(49);
    EXPECT_TRUE(recorder.of({ "selectedIndex", "selectedItem" }).isEmpty());
    EXPECT_TRUE(box.isPopupShowing());

    v.clock.advance(1);
    EXPECT_EQ(recorder.of({ "selectedIndex", "selectedItem" }),
              juce::StringArray({ "selectedIndex=1", "selectedItem=two Hz" }));
    EXPECT_FALSE(box.isPopupShowing());
    EXPECT_FALSE(box.selectedItemButton->getToggleState());
    EXPECT_EQ(box.selectedItemButton->getButtonText(), "two Hz");
}

// Choosing the item already selected closes the list and tells listeners only when forced, then once.
TEST(ComboBox, ReChoosingTheSelectedItemIsSilentUnlessForced)
{
    for (const bool force : { false, true })
    {
        SCOPED_TRACE(force ? "forced" : "not forced");
        ComboView v;
        auto& box = v.make();
        box.setProperty("items", array({ "one", "two" }));
        box.setProperty("forceSelectUpdate", force);
        // Set before the listener is added, so this first selection isn't counted.
        box.setProperty("selectedItem", "two");

        int messages = 0;
        struct Counter : juce::ValueTree::Listener
        {
            int& count;
            explicit Counter(int& c) : count(c) {}
            void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier& key) override
            {
                if (key.toString() == "selectedItem")
                    ++count;
            }
        } counter(messages);
        box.SVGClass::properties.addListener(&counter);

        ComboView::click(*box.selectedItemButton);
        ComboView::quickClick(*box.itemButtons[1]);
        v.clock.advance(50);
        // The tree keeps a plain pointer to the listener, so it must be removed before the counter
        // goes out of scope.
        box.SVGClass::properties.removeListener(&counter);

        EXPECT_FALSE(box.isPopupShowing());
        // A ValueTree doesn't notify when a property is set to the value it already has, so the
        // single message in the forced case needs extra work by the box.
        EXPECT_EQ(messages, force ? 1 : 0);
    }
}

// The delay is "delay" seconds rounded to milliseconds, and never longer than 10001 ms.
TEST(ComboBox, TheCommitWaitsTheDelayCappedAt10001Milliseconds)
{
    struct Case
    {
        double delay;
        int notYet;
    };
    // 0.05 s is 50 ms, so nothing has happened at 49. 20 s would be 20000 ms but is capped, so the
    // commit comes at 10000 + 1.
    for (const auto& c : { Case{ 0.05, 49 }, Case{ 20.0, 10000 } })
    {
        SCOPED_TRACE(c.delay);
        ComboView v;
        auto& box = v.make();
        box.setProperty("items", array({ "one", "two" }));
        box.setProperty("delay", c.delay);
        ComboView::click(*box.selectedItemButton);
        ComboView::quickClick(*box.itemButtons[0]);

        v.clock.advance(c.notYet);
        EXPECT_FALSE(box.SVGClass::properties.hasProperty("selectedItem"));
        v.clock.advance(1);
        EXPECT_EQ(box.SVGClass::properties["selectedItem"].toString(), "one");
    }
}

// A press held past the delay is decided on release: released away from the item, the choice is cancelled.
TEST(ComboBox, AHeldPressReleasedElsewhereCommitsNothingAndRestoresTheToggles)
{
    ComboView v;
    auto& box = v.make();
    box.setProperty("items", array({ "one", "two" }));
    box.setProperty("selectedItem", "one");
    ComboView::click(*box.selectedItemButton);

    auto& item = *box.itemButtons[1];
    ComboView::press(item);
    EXPECT_TRUE(item.getToggleState());
    // Ten times the default delay, so the time has certainly run out while the button is still
    // down.
    v.clock.advance(500);
    EXPECT_TRUE(box.isPopupShowing()); // still held
    ComboView::release(item);          // the synthetic release is not over the item

    EXPECT_TRUE(box.isPopupShowing());
    EXPECT_EQ(box.SVGClass::properties["selectedItem"].toString(), "one");
    EXPECT_TRUE(box.itemButtons[0]->getToggleState());
    EXPECT_FALSE(item.getToggleState());
}

TEST(ComboBox, AutoFillAppendsNumberedItemsAndOneItemHidesTheArrow)
{
    ComboView v;
    auto& box = v.make();
    auto* arrow = Orvane::findChildByComponentID(box.selectedItemButton.get(), "normalArrow");
    ASSERT_NE(arrow, nullptr);

    box.setProperty("autoFillOffset", 4);
    // The added labels count on from the offset: 4 + 1 to 4 + 3 gives 5, 6 and 7 after the given
    // item.
    box.setProperty("autoFill", 3);
    box.setProperty("items", array({ "a" }));
    EXPECT_EQ(ComboView::labels(box), juce::StringArray({ "a", "5", "6", "7" }));
    EXPECT_TRUE(arrow->isVisible());

    box.SVGClass::properties.removeProperty("autoFill", nullptr);
    // A plain string instead of an array counts as one item.
    box.setProperty("items", "only");
    EXPECT_EQ(ComboView::labels(box), juce::StringArray({ "only" }));
    EXPECT_FALSE(arrow->isVisible());
}

// Without either button layer the box is logged and inert: nothing is built, nothing opens, nothing breaks.
TEST(ComboBox, WithoutAButtonLayerItIsLoggedAndInert)
{
    struct Case
    {
        bool listItem;
        bool selectedItem;
        const char* message;
    };
    for (const auto& c :
         { Case{ false, true, "Error: 'item' is required and must not be nullptr in this case" },
           Case{ true, false, "Error: 'selectedItem' is required and must not be nullptr in this case" } })
    {
        SCOPED_TRACE(c.message);
        ComboView v;
        v.manager.registerGenres(comboDocument("Broken", c.listItem, c.selectedItem));
        // Capturing has to start before make(), because the message is logged while the box is
        // being built.
        LogCapture log;
        auto& box = v.make("Broken");
        EXPECT_TRUE(log.contains(c.message));
        EXPECT_EQ(box.selectedItemButton, nullptr);
        EXPECT_EQ(box.getNumChildComponents(), 0);

        box.setProperty("items", array({ "one", "two" }));
        box.showPopup();
        box.hidePopup();
        EXPECT_TRUE(box.itemButtons.isEmpty());
        EXPECT_FALSE(box.isPopupShowing());
        // The pop-up object exists even in an inert box; it just never gets a parent.
        EXPECT_EQ(box.popup->getParentComponent(), nullptr);
    }
}

TEST(ComboBox, WithoutAViewRootTheListDoesNotOpenAndSaysWhy)
{
    ComboView v;
    // Declared after the view, so it is destroyed first. A JUCE component only detaches its
    // children, so the box is still deleted once, by the array that owns it.
    juce::Component plain;
    plain.setSize(300, 300);
    auto& box = v.make("Combo", &plain);
    box.setProperty("items", array({ "one", "two" }));
    // Started after the setup, so the single line expected below comes from the click.
    LogCapture log;

    ComboView::click(*box.selectedItemButton);
    EXPECT_FALSE(box.isPopupShowing());
    EXPECT_FALSE(box.selectedItemButton->getToggleState());
    EXPECT_EQ(box.popup->getParentComponent(), nullptr);
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(log.lines[0].startsWith("Error: "));
}

// A pending commit whose combo box went away does nothing; the manager drops the calls still waiting.
TEST(ComboBox, APendingCommitOfADeletedBoxDoesNothing)
{
    ComboView v;
    auto& box = v.make();
    box.setProperty("items", array({ "one", "two" }));
    ComboView::click(*box.selectedItemButton);
    ComboView::quickClick(*box.itemButtons[1]);
    ASSERT_EQ(v.manager.getNumPendingDelayedCalls(), 1);

    // This deletes the box while its commit is still waiting. The box reference must not be used
    // from here on.
    v.boxes.removeObject(&box);
    EXPECT_EQ(v.view.getNumChildComponents(), 0); // the pop-up went with it
    v.clock.advance(100);
    EXPECT_EQ(v.manager.getNumPendingDelayedCalls(), 0);
}

TEST(DelayedCalls, RunOnceOnTheMessageThreadAndAreDroppedWithTheirManager)
{
    // Each call adds its own power of ten, so the sum shows which calls ran and how often: 11
    // means the first two once each. The counter lives outside the inner scope because the dropped
    // call refers to it.
    int runs = 0;
    {
        SVGManager manager;
        manager.callAfterDelay(0, [&] {
            ++runs;
            manager.callAfterDelay(5, [&] { runs += 10; }); // a call may start the next
        });
        Orvane::Testing::runMessageLoopFor(100);
        EXPECT_EQ(runs, 11);
        EXPECT_EQ(manager.getNumPendingDelayedCalls(), 0);

        manager.callAfterDelay(30, [&] { runs += 100; });
    }
    // Runs well past the 30 ms of the last call, so the call would show up as 111 if it had
    // survived its manager.
    Orvane::Testing::runMessageLoopFor(80);
    EXPECT_EQ(runs, 11);
}

TEST(ComboBox, AccessibilityTitleAndExpandedState)
{
    ComboView v;
    auto& box = v.make();
    box.setProperty("items", array({ "one", "two" }));
    box.setProperty("selectedItem", "two");
    // The handler is made once and kept, so the later checks show that it reads the state of the
    // box anew after the list opens.
    auto handler = box.createAccessibilityHandler();

    EXPECT_EQ(handler->getRole(), juce::AccessibilityRole::comboBox);
    EXPECT_EQ(handler->getTitle(), "Sort selected two");
    EXPECT_TRUE(handler->getCurrentState().isExpandable());
    EXPECT_TRUE(handler->getCurrentState().isCollapsed());

    ASSERT_TRUE(handler->getActions().invoke(juce::AccessibilityActionType::showMenu));
    EXPECT_TRUE(box.isPopupShowing());
    EXPECT_TRUE(handler->getCurrentState().isExpanded());

    // Set after the items exist, so the description has to reach buttons that are already built.
    box.setAccessibleDescription("Sort Order");
    EXPECT_EQ(box.itemButtons[0]->getDescription(), "Sort Order one");
}

// Placement of the list in the view root, and the size of a box placed without one.
TEST(ComboBox, AListTallerThanTheSpaceBelowIsMovedUpToTheRootBottom)
{
    ComboView v;
    auto& box = v.make();
    EXPECT_EQ(box.getBounds(), juce::Rectangle<int>(50, 40, 100, 20)); // took the selected-item button's size

    juce::Array<juce::var> items;
    for (int i = 0; i < 12; ++i)
        items.add(juce::String(i));
    box.setProperty("items", items);
    box.setTopLeftPosition(50, 200);
    box.showPopup();

    const auto list = box.popup->itemList.getBounds();
    // Twelve rows of 20 plus the top and bottom borders of 2 make 244.
    EXPECT_EQ(list.getHeight(), 12 * 20 + 2 + 2);
    EXPECT_EQ(list.getBottom(), v.view.getHeight());
    EXPECT_EQ(list.getX(), 50);
    EXPECT_EQ(list.getWidth(), 100 + 2 + 2 + 10);
}
} // namespace
