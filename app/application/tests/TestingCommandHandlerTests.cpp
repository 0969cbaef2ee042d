/*
 * Checks how automation commands are answered. Most tests build a command, pass it straight to the
 * handler's process() and reduce the optional response to a short text or a single data value. An
 * empty response leaves the command to the default handler, and the last test shows over a
 * loopback channel that both can answer the same command. The fixture owns a showing window that
 * serves as the handler's root, and targets are looked up by id among the components below it.
 */
#include "app/application/ComponentFinder.h"
#include "app/application/MainContentComponent.h"
#include "app/application/TestingCommandHandler.h"
#include "app/screens/ProductCell.h"
#include "app/screens/RepairViewController.h"

#include "app/shell/tests/support/MockQuarrowInterface.h"
#include "app/shell/tests/support/ProductRecords.h"
#include "app/shell/tests/support/TestContext.h"
#include "e2e/tests/support/LoopbackController.h"
#include "orvane/svg/SVGManager.h"
#include "orvane/svg/tests/support/GuiTest.h"
#include "orvane/widgets/SVGButton.h"
#include "orvane/widgets/SVGCachedFlexBox.h"
#include "orvane/widgets/SVGComboBox.h"
#include "orvane/widgets/SVGGeneric.h"
#include "testsupport/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

using testing::NiceMock;
using testing::Return;

namespace
{
using quillfen::e2e::Command;
using quillfen::e2e::Response;

// Builds a command with a fresh uuid. The arguments are an object even when the list is empty, so
// a test passing {} still reaches the handler's own check for a missing argument.
Command command(const juce::String& type, std::initializer_list<std::pair<const char*, juce::var>> args)
{
    // The object is reference counted: the juce::var made from it below keeps it alive and frees
    // it, so there is no delete here.
    auto* object = new juce::DynamicObject();
    for (const auto& [name, value] : args)
        object->setProperty(name, value);
    Command made;
    made.type = type;
    made.uuid = juce::Uuid();
    made.args = juce::var(object);
    return made;
}

// "ok" for a success, else the failure text; "(none)" when the handler stays silent.
juce::String outcome(const std::optional<Response>& response)
{
    if (!response)
        return "(none)";
    return response->result.wasOk() ? juce::String("ok") : response->result.getErrorMessage();
}

// Reads one value of the answer. A silent handler and an absent key both give a void var, which
// converts to 0, false or an empty text, so check the outcome first where such a value is
// expected.
juce::var data(const std::optional<Response>& response, const char* key)
{
    if (!response)
        return {};
    const auto entry = response->data.find(key);
    return entry == response->data.end() ? juce::var() : entry->second;
}

// A small combo box document: the selected-item button, the item prototype and the list frame.
juce::String comboDocument()
{
    // A named group holding one plain rectangle, enough for a part that has to exist but whose
    // look does not matter.
    auto layer = [](const juce::String& id) {
        return "<g id=\"" + id + "\"><rect width=\"100\" height=\"20\" fill=\"#ffffff\"/></g>";
    };
    juce::String frame;
    for (auto name : { "leftBorder", "rightBorder", "topBorder", "bottomBorder", "topLeftCorner", "topRightCorner",
                       "bottomLeftCorner", "bottomRightCorner" })
        frame << layer(name);
    // The part of the id before "::" is the genre name that make() asks for, and the part after it
    // selects the widget class.
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"200\"><g id=\"TestCombo::class:ComboBox\">"
           "<g id=\"selectedItem\">"
           + layer("normal") + "</g><g id=\"listItem\">" + layer("normal") + "</g>" + frame + "</g></svg>";
}

// The genre that the rows of the cached box name. Its height of 100 is what the scroll position in
// scrolledCachedBox() is reckoned from.
constexpr const char* rowGenre =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100" id="TestRow::class:Generic">
  <rect width="100" height="100"/></svg>)";

// The application's window content stand-in: a showing top-level component with the application's widget classes
// and documents, the handler idle (no channel) with the application's finder below the content.
class AutomationCommands : public testing::Test
{
protected:
    AutomationCommands()
    {
        // Set before the context is built from the core, so that the temporary folder is already
        // the content path if it is asked for then.
        ON_CALL(*core, getDefaultContentPath()).WillByDefault(Return(QuarrowInterface::Path(content.path().string())));
        context = std::make_unique<ShellTesting::MockContext>(core);
        MainContentComponent::setupSVGManager(*context->svgManager);
        // The test genres come on top of the application's own, and must be registered before
        // make() or a cached box asks for them by name.
        context->svgManager->registerGenres(comboDocument());
        context->svgManager->registerGenres(rowGenre);
        window.setSize(1024, 768);
        // A JUCE component counts as showing only if its top-level parent is visible and has a
        // native window. Without this line and the next, the finder would match nothing, since it
        // takes showing components only.
        window.addToDesktop(0);
        window.setVisible(true);
        handler.setRoot(window);
    }
    ~AutomationCommands() override
    {
        // The window does not own its children. They are detached here while the window and all of
        // the fixture's members still exist.
        window.removeAllChildren();
        window.removeFromDesktop();
    }

    // Calls the handler directly, without a channel, so the result is the application's own answer
    // and the default handler has no part in it.
    std::optional<Response> run(const juce::String& type, std::initializer_list<std::pair<const char*, juce::var>> args)
    {
        return handler.process(command(type, args));
    }

    // Creates a widget from a registered genre and shows it in the window. The caller owns the
    // result, while the window only refers to it, so the pointer must be kept for as long as
    // commands should find the widget.
    template <typename Widget>
    std::unique_ptr<Widget> make(const juce::String& genre, const juce::String& id)
    {
        auto component = context->svgManager->createComponentForGenre(genre, nullptr);
        auto* widget = dynamic_cast<Widget*>(component.get());
        // EXPECT rather than ASSERT, because a googletest ASSERT can only be used in a function
        // returning void. Callers therefore check for null themselves.
        EXPECT_NE(widget, nullptr) << genre;
        if (widget == nullptr)
            return nullptr;
        // Ownership is given up only after the cast has succeeded; a component of another kind is
        // still freed by its first owner on the early return.
        component.release();
        widget->setComponentID(id);
        widget->setBounds(0, 0, 200, 100);
        window.addAndMakeVisible(widget);
        return std::unique_ptr<Widget>(widget);
    }

    // Adds an empty label that the fixture owns. It has no size until a test sets one, yet lookups
    // by id still find it, because showing does not depend on size.
    juce::Label& label(const juce::String& id)
    {
        auto& made = *labels.add(new juce::Label());
        made.setComponentID(id);
        window.addAndMakeVisible(made);
        return made;
    }

    // A cached box of 100 rows scrolled to its middle, so that only the cells near the view exist.
    Orvane::SVGCachedFlexBox& scrolledCachedBox()
    {
        // Kept in a fixture member, since the caller gets only a reference that has to stay valid
        // to the end of the test.
        cachedBox = std::make_unique<Orvane::SVGCachedFlexBox>(*context->svgManager, nullptr, nullptr);
        cachedBox->setComponentID("list");
        cachedBox->setProperty("hBars", false);
        cachedBox->setBounds(0, 0, 200, 400);
        window.addAndMakeVisible(*cachedBox);
        juce::Array<juce::var> rows;
        for (int i = 0; i < 100; ++i)
        {
            auto* row = new juce::DynamicObject();
            row->setProperty("genre", "TestRow");
            rows.add(juce::var(row));
        }
        cachedBox->setCellData(rows);
        // With rows 100 high, 100 of them come to 10000, so 5000 is the middle. The box is 400
        // high and shows about four of them at a time.
        cachedBox->viewport.setViewPosition(0, 5000);
        return *cachedBox;
    }

    testsupport::TempFolder content;
    std::shared_ptr<NiceMock<MockQuarrowInterface>> core = std::make_shared<NiceMock<MockQuarrowInterface>>();
    std::unique_ptr<ShellTesting::MockContext> context;
    // Declared before the box and the labels, so it is destroyed after them.
    juce::Component window;
    std::unique_ptr<Orvane::SVGCachedFlexBox> cachedBox;
    juce::OwnedArray<juce::Label> labels;
    // Idle, as -1 gives it no port to connect to; setRoot() in the constructor is what provides
    // its finder.
    TestingCommandHandler handler{ -1 };
};
} // namespace

// The handler here never gets a root, so it has no finder. A missing or invalid argument is still
// named first, which shows that arguments are checked before the finder is needed. Types it does
// not know get no response, and "Get-Product-Name" is one of them because types are matched with
// their case.
TEST(AutomationCommandsWithoutFinder, AnswerNoFinderAfterTheArgumentChecksAndLeaveUnknownTypes)
{
    TestingCommandHandler handler(-1);
    const struct
    {
        Command command;
        juce::String expected;
    } cases[] = {
        { command("get-product-name", { { "component-id", "cell" } }), "No component finder" },
        { command("selector-set-location", { { "component-id", "x" }, { "location", "/tmp" } }),
          "No component finder" },
        { command("combo-selected-text", { { "component-id", "x" }, { "selected", "a" } }), "No component finder" },
        { command("selector-set-location", { { "component-id", "x" } }), "Missing location" },
        { command("get-child-count", {}), "Missing component-id" },
        { command("combo-selected-id", { { "component-id", "x" }, { "selected", "-1" } }),
          "Invalid value for selected - -1" },
        { command("click-component", { { "component-id", "x" } }), "(none)" },
        { command("Get-Product-Name", { { "component-id", "x" } }), "(none)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(handler.process(c.command)), c.expected) << c.command.type;
}

TEST_F(AutomationCommands, SelectorSetLocationActsOnTheRepairScreenAsAUserChoiceDoes)
{
    RepairViewController screen(
        *context, testsupport::makeLibrary({ .versionId = 7, .installed = true, .title = "Strings" }), false);
    auto* view = screen.getView();
    view->setBounds(window.getLocalBounds());
    // The finder searches only below the root, so the screen's view has to be put into the window
    // before a command can reach it.
    window.addAndMakeVisible(view);
    auto* action = view->findChildWithID("downloadButton");
    ASSERT_NE(action, nullptr);
    ASSERT_FALSE(action->isEnabled()); // nothing chosen yet
    label("plainLabel");

    const juce::String folder = (content / "Chosen").string();
    // The folder is made before the command names it, so the chosen location exists.
    std::filesystem::create_directory(content / "Chosen");
    EXPECT_EQ(
        outcome(run("selector-set-location", { { "component-id", "*/locationSelector" }, { "location", folder } })),
        "ok");
    auto* locationLabel = dynamic_cast<Orvane::SVGClass*>(view->findChildWithID("locationLabel"));
    ASSERT_NE(locationLabel, nullptr);
    EXPECT_EQ(locationLabel->properties["value"].toString(), "Files will be repaired in: " + folder);
    EXPECT_TRUE(action->isEnabled());

    // A component of the wrong kind and an id that matches nothing are told apart by their
    // messages, and both name the id that was asked for.
    EXPECT_EQ(outcome(run("selector-set-location", { { "component-id", "plainLabel" }, { "location", folder } })),
              "Component was not a LocationSelector: plainLabel");
    EXPECT_EQ(outcome(run("selector-set-location", { { "component-id", "nothing" }, { "location", folder } })),
              "Component not found: nothing");
    // The view belongs to the screen, a local that goes at the end of this test, whereas the
    // window lives on in the fixture.
    window.removeChildComponent(view);
}

TEST_F(AutomationCommands, ComboCommandsReadAndWriteTheControlStateAndLeaveOtherKindsToTheDefaultHandler)
{
    auto combo = make<Orvane::SVGComboBox>("TestCombo", "combo");
    ASSERT_NE(combo, nullptr);
    // A reference to the combo's own property set, so the checks below see what a command wrote
    // without fetching it again.
    auto& state = combo->Orvane::SVGClass::properties;
    const juce::var items = juce::Array<juce::var>{ "Low", "Mid", "High" };
    state.setProperty("items", items, nullptr);
    // Starts at 2 so that both writes below show as a change: "abc" takes it to 0 and "1" takes it
    // to 1.
    state.setProperty("selectedIndex", 2, nullptr);
    label("plainLabel");

    // A text that is not a number is accepted and read as 0, so it selects the first item instead
    // of failing.
    EXPECT_EQ(outcome(run("combo-selected-id", { { "component-id", "combo" }, { "selected", "abc" } })), "ok");
    EXPECT_EQ(static_cast<int>(state["selectedIndex"]), 0);
    EXPECT_EQ(outcome(run("combo-selected-id", { { "component-id", "combo" }, { "selected", "1" } })), "ok");
    EXPECT_EQ(static_cast<int>(state["selectedIndex"]), 1);

    // The order of the checks can be read from these rows. "-1" is refused even for an id that
    // matches nothing, so the value is checked before the lookup; with the valid "2" the same id
    // gives "No matching component". An empty value counts as missing. A component that is found
    // but is not a combo box gets no response, which leaves it to the default handler.
    const struct
    {
        juce::String type, id, selected, expected;
    } failures[] = {
        { "combo-selected-id", "nothing", "-1", "Invalid value for selected - -1" },
        { "combo-selected-id", "combo", "-1", "Invalid value for selected - -1" },
        { "combo-selected-id", "combo", "", "Missing selected" },
        { "combo-selected-id", "nothing", "2", "No matching component" },
        { "combo-selected-text", "nothing", "Low", "No matching component" },
        { "combo-selected-id", "plainLabel", "2", "(none)" },
        { "combo-selected-text", "plainLabel", "Low", "(none)" },
    };
    for (const auto& c : failures)
        EXPECT_EQ(outcome(run(c.type, { { "component-id", c.id }, { "selected", c.selected } })), c.expected)
            << c.type << " " << c.id << " " << c.selected;
    EXPECT_EQ(static_cast<int>(state["selectedIndex"]), 1); // no failure changed it

    // Choosing by text is checked through selectedItem, not through the index used above.
    EXPECT_EQ(outcome(run("combo-selected-text", { { "component-id", "combo" }, { "selected", "High" } })), "ok");
    EXPECT_EQ(state["selectedItem"].toString(), "High");

    const auto answer = run("get-combo-items", { { "component-id", "combo" } });
    EXPECT_EQ(outcome(answer), "ok");
    // Two array vars are compared element by element, so this checks the items and their order.
    EXPECT_EQ(data(answer, "items"), items);
    EXPECT_EQ(outcome(run("get-combo-items", { { "component-id", "plainLabel" } })), "(none)");
    EXPECT_EQ(outcome(run("get-combo-items", { { "component-id", "nothing" } })), "No matching component");
}

// Each command reads one property of the cell and returns it as "text". Unlike the combo commands,
// these answer with an error when the component found is of another kind, instead of leaving it to
// the default handler.
TEST_F(AutomationCommands, ProductCommandsReadTheCellsProperties)
{
    auto cell = make<Orvane::ProductCell>("QWProduct", "cell");
    ASSERT_NE(cell, nullptr);
    // The three values differ, so a command that read the wrong property would fail.
    cell->Orvane::SVGClass::properties.setProperty("productNameId", "Solo Strings", nullptr);
    cell->Orvane::SVGClass::properties.setProperty("libraryVersionId", "4711", nullptr);
    cell->Orvane::SVGClass::properties.setProperty("sizeInBytes", "123456789", nullptr);
    label("plainLabel");

    const struct
    {
        juce::String type, value;
    } cases[] = {
        { "get-product-name", "Solo Strings" },
        { "get-library-version-id", "4711" },
        { "get-size-in-bytes", "123456789" },
    };
    for (const auto& c : cases)
    {
        const auto answer = run(c.type, { { "component-id", "cell" } });
        EXPECT_EQ(outcome(answer), "ok") << c.type;
        EXPECT_EQ(data(answer, "text").toString(), c.value) << c.type;
        EXPECT_EQ(outcome(run(c.type, { { "component-id", "plainLabel" } })), "Found component wasn't a product cell");
        EXPECT_EQ(outcome(run(c.type, { { "component-id", "nothing" } })), "No matching component");
    }
}

// Checks two rectangles for one component: its full bounds, and the "shown" part left after
// clipping by its parent and by the window. Both are in window coordinates, so the parents'
// offsets are added: 30 + 5 = 35 across and 40 + 7 = 47 down.
TEST_F(AutomationCommands, ComponentBoundsAreGivenInTheWindowsCoordinates)
{
    window.setSize(640, 480);
    auto& outer = label("outer");
    outer.setBounds(30, 40, 300, 200);
    // Not made with label(), which would place it directly in the window; it has to be a child of
    // outer for the offsets to add up. The fixture's array still owns it.
    auto& inner = *labels.add(new juce::Label());
    inner.setComponentID("inner");
    inner.setBounds(5, 7, 50, 20);
    outer.addAndMakeVisible(inner);

    const auto answer = run("get-component-bounds", { { "component-id", "inner" } });
    ASSERT_EQ(outcome(answer), "ok");
    const auto number = [&](const char* key) { return static_cast<int>(data(answer, key)); };
    EXPECT_EQ((std::vector<int>{ number("x"), number("y"), number("width"), number("height") }),
              (std::vector<int>{ 35, 47, 50, 20 }));
    // Nothing clips inner yet, so the shown part equals the full bounds.
    EXPECT_EQ((std::vector<int>{ number("shown-x"), number("shown-y"), number("shown-width"), number("shown-height") }),
              (std::vector<int>{ 35, 47, 50, 20 }));
    EXPECT_EQ(number("window-width"), 640);
    EXPECT_EQ(number("window-height"), 480);

    // A child reaching past its parent and a parent reaching past the window: only what the window shows.
    inner.setBounds(280, 190, 50, 20);
    // The full bounds are reported unclipped: 600 + 280 = 880 and 40 + 190 = 230. As 880 lies
    // beyond the window's width of 640, no part is shown.
    outer.setBounds(600, 40, 300, 200);
    const auto clipped = run("get-component-bounds", { { "component-id", "inner" } });
    const auto clippedNumber = [&](const char* key) { return static_cast<int>(data(clipped, key)); };
    EXPECT_EQ(
        (std::vector<int>{ clippedNumber("x"), clippedNumber("y"), clippedNumber("width"), clippedNumber("height") }),
        (std::vector<int>{ 880, 230, 50, 20 }));
    EXPECT_EQ(clippedNumber("shown-width"), 0);
    // Now only the parent clips. Inner starts at 30 + 280 = 310 and 40 + 190 = 230, and of its 50
    // by 20 there remain 300 - 280 = 20 across and 200 - 190 = 10 down.
    outer.setBounds(30, 40, 300, 200);
    const auto cut = run("get-component-bounds", { { "component-id", "inner" } });
    const auto cutNumber = [&](const char* key) { return static_cast<int>(data(cut, key)); };
    EXPECT_EQ((std::vector<int>{ cutNumber("shown-x"), cutNumber("shown-y"), cutNumber("shown-width"),
                                 cutNumber("shown-height") }),
              (std::vector<int>{ 310, 230, 20, 10 }));
    EXPECT_EQ(outcome(run("get-component-bounds", { { "component-id", "nothing" } })), "No matching component");
    EXPECT_EQ(outcome(run("get-component-bounds", {})), "Missing component-id");
}

// The whole screen as the window shows it: the texts (cut or not), and the controls another one lies over.
TEST_F(AutomationCommands, VisibleControlsNameCutTextsAndCoveredControls)
{
    window.setSize(640, 480);
    auto& fits = label("fits");
    fits.setText("Est Download Time", juce::dontSendNotification);
    fits.setBounds(10, 10, 300, 24);
    auto& cut = label("cut");
    cut.setText("Est Download Time: Less than a minute", juce::dontSendNotification);
    // 80 wide is too narrow for this sentence, while the shorter text above has 300 to itself.
    cut.setBounds(10, 40, 80, 18);
    auto& hidden = label("hidden");
    hidden.setText("never shown", juce::dontSendNotification);
    hidden.setBounds(10, 70, 100, 20);
    hidden.setVisible(false);
    juce::TextButton repair("Repair"), none("NONE"), apart("Apart");
    repair.setComponentID("repair");
    none.setComponentID("none");
    apart.setComponentID("apart");
    repair.setBounds(300, 100, 80, 30);
    // Spans 280 to 420 across and 95 to 135 down, so Repair, at 300 to 380 and 100 to 130, lies
    // wholly beneath it.
    none.setBounds(280, 95, 140, 40); // added after Repair: above it
    apart.setBounds(100, 200, 80, 30);
    window.addAndMakeVisible(repair);
    window.addAndMakeVisible(none);
    window.addAndMakeVisible(apart);

    const auto answer = run("get-visible-controls", {});
    ASSERT_EQ(outcome(answer), "ok");
    std::map<juce::String, juce::var> byId;
    // Held in a local because getArray() returns a pointer into the var; looping over a temporary
    // would leave that pointer dangling.
    const auto listed = data(answer, "controls");
    for (const auto& control : *listed.getArray())
        byId[control["id"].toString()] = control;
    EXPECT_EQ(byId.count("hidden"), 0u);
    ASSERT_EQ(byId.count("fits"), 1u);
    EXPECT_EQ(byId["fits"]["text"].toString(), "Est Download Time");
    EXPECT_FALSE(static_cast<bool>(byId["fits"]["cut"]));
    EXPECT_EQ((std::vector<int>{ byId["fits"]["x"], byId["fits"]["y"], byId["fits"]["width"], byId["fits"]["height"] }),
              (std::vector<int>{ 10, 10, 300, 24 }));
    ASSERT_EQ(byId.count("cut"), 1u);
    EXPECT_TRUE(static_cast<bool>(byId["cut"]["cut"]));
    // "none" is the component ID of the NONE button, not a word for the absence of a cover. A
    // control that is not covered lacks the property altogether, as the checks below show.
    EXPECT_EQ(byId["repair"]["covered-by"].toString(), "none");
    EXPECT_TRUE(static_cast<bool>(byId["repair"]["interactive"]));
    EXPECT_FALSE(byId["none"].hasProperty("covered-by"));
    EXPECT_FALSE(byId["apart"].hasProperty("covered-by"));

    // Its left edge moves to 420, past Repair's right edge at 380, so the two no longer overlap.
    none.setBounds(420, 95, 140, 40);
    const auto moved = data(run("get-visible-controls", {}), "controls");
    // Starts as true so that the check also fails if Repair is no longer listed at all.
    bool repairCovered = true;
    for (const auto& control : *moved.getArray())
        if (control["id"].toString() == "repair")
            repairCovered = control.hasProperty("covered-by");
    EXPECT_FALSE(repairCovered);

    // A view laid over a control (a dialogue with a button of its own): the control is not seen, not listed. A
    // view that draws nothing there (a picture's box larger than the picture) hides nothing.
    struct Panel : juce::Component
    {
        // Switches the painting off while bounds, visibility and stacking order stay as they are.
        bool drawn = true;
        void paint(juce::Graphics& g) override
        {
            if (drawn)
                g.fillAll(juce::Colours::darkgrey);
        }
    };
    Panel dialogue;
    juce::TextButton okay("OKAY");
    dialogue.setComponentID("dialogue");
    okay.setComponentID("okay");
    // Covers 50 to 350 across and 150 to 350 down, which takes in Apart at 100 to 180 and 200 to
    // 230. The OKAY button lands at 250, 170 in the window, clear of Apart, so only the panel can
    // be what hides it.
    dialogue.setBounds(50, 150, 300, 200);
    okay.setBounds(200, 20, 80, 30);
    dialogue.addAndMakeVisible(okay);
    window.addAndMakeVisible(dialogue);
    // The view each listed control lies under ("-" for none).
    const auto layers = [&] {
        std::map<juce::String, juce::String> found;
        const auto listing = data(run("get-visible-controls", {}), "controls");
        // Only the text up to the first space of "under" is kept, which is enough to name the
        // view; a value without a space is kept whole.
        for (const auto& control : *listing.getArray())
            found[control["id"].toString()] = control.hasProperty("under")
                                                  ? control["under"].toString().upToFirstOccurrenceOf(" ", false, false)
                                                  : juce::String("-");
        return found;
    };
    auto under = layers();
    EXPECT_EQ(under["apart"], "dialogue");
    // The listed id is a path that begins with the parent's id, and a button is not counted as
    // lying under the panel that contains it.
    EXPECT_EQ(under["dialogue/okay"], "-");
    // Nothing but the flag changes here, so the different result below has to come from what the
    // panel draws.
    dialogue.drawn = false;
    under = layers();
    EXPECT_EQ(under["apart"], "-");
    // These components are locals of the test, so they are taken out of the fixture's window
    // before they go.
    window.removeChildComponent(&dialogue);
    window.removeChildComponent(&repair);
    window.removeChildComponent(&none);
    window.removeChildComponent(&apart);
}

TEST_F(AutomationCommands, ChildCountOfACachedBoxCountsOnlyTheCellsThatExist)
{
    auto& box = scrolledCachedBox();
    const int built = box.getNumCellComponents();
    // Both limits are needed: with no cells, or with all 100 built, the count below could not tell
    // existing cells from rows of data.
    ASSERT_GT(built, 0);
    ASSERT_LT(built, 100);

    auto& plain = label("plain");
    // An ordinary component is counted by its direct children, here two labels that the fixture's
    // array owns.
    plain.addAndMakeVisible(*labels.add(new juce::Label()));
    plain.addAndMakeVisible(*labels.add(new juce::Label()));

    const auto answer = run("get-child-count", { { "component-id", "list" } });
    EXPECT_EQ(outcome(answer), "ok");
    EXPECT_EQ(static_cast<int>(data(answer, "count")), built);
    EXPECT_EQ(static_cast<int>(data(run("get-child-count", { { "component-id", "plain" } }), "count")), 2);
    EXPECT_EQ(outcome(run("get-child-count", { { "component-id", "nothing" } })), "No matching component");
}

TEST_F(AutomationCommands, FinderTakesTheFirstShowingMatchBelowTheContentOnly)
{
    // Dereferenced without a check, as the fixture has already called setRoot().
    auto& finder = *handler.getComponentFinder();
    // The two twins share a component ID, so only the order in which they were added decides
    // between them.
    auto& first = label("twin");
    auto& second = label("twin");
    auto& hidden = label("ghost");
    hidden.setVisible(false);
    // Only the second twin gets a test id, which makes it reachable by "*tagged" although the
    // first one wins for "twin".
    quillfen::e2e::setTestId(second, "/V/tagged");

    // Skip and hidden flags are ignored: always the first showing match.
    EXPECT_EQ(finder.findComponent("twin", 1, false), &first);
    EXPECT_EQ(finder.findComponent("twin", 0, true), &first);
    EXPECT_EQ(finder.findComponent("ghost", 0, true), nullptr);
    EXPECT_EQ(finder.findComponent("*tagged", 0, false), &second);

    // The shown id is the test id, never the component ID.
    EXPECT_EQ(finder.getComponentId(second), "/V/tagged");
    EXPECT_EQ(finder.getComponentId(first), "");

    // Another top-level window is outside the content: the kit finds it there, this finder does not.
    juce::DocumentWindow other("other", juce::Colours::black, 0);
    juce::Label elsewhere;
    elsewhere.setComponentID("elsewhere");
    elsewhere.setSize(100, 100);
    // Passing true resizes the window to fit the label, so the label needs its size beforehand.
    other.setContentNonOwned(&elsewhere, true);
    other.addToDesktop();
    other.setVisible(true);
    quillfen::e2e::setWindowId(other, "otherWindow");
    // Proves that the label can be found at all, so the null below comes from the finder's limit
    // to the content and not from a label that is not showing.
    ASSERT_EQ(quillfen::e2e::findComponent("elsewhere", nullptr, 0, false), &elsewhere);
    EXPECT_EQ(finder.findComponent("elsewhere", 0, false), nullptr);
    EXPECT_EQ(outcome(run("get-child-count", { { "component-id", "elsewhere" } })), "No matching component");
    // Windows are looked up by their window id and are not limited to the content.
    EXPECT_EQ(finder.findWindow("otherWindow"), &other);
    // Locals are destroyed in reverse order, so the label goes before the window; the window lets
    // go of it first.
    other.clearContentComponent();
}

TEST_F(AutomationCommands, OverTheChannelTheApplicationAnswersBeforeTheDefaultHandler)
{
    if (!quillfen::e2e::automationBuiltIn)
        GTEST_SKIP() << "the automation channel is not built in";
    quillfen::e2e::testing::LoopbackController controller;
    // A second handler beside the fixture's idle one, this time with a port. Being declared after
    // the controller, it is destroyed first, while the other end still exists.
    TestingCommandHandler connected(controller.port());
    connected.setRoot(window);
    // The connection has to be accepted before a frame can be sent over it.
    ASSERT_TRUE(controller.accept());

    auto& box = scrolledCachedBox();
    const juce::String uuid = juce::Uuid().toDashedString();
    controller.sendFrame(
        ("{\"type\": \"get-child-count\", \"uuid\": \"" + uuid + "\", \"args\": {\"component-id\": \"list\"}}")
            .toStdString());
    juce::StringArray answers;
    // Two answers are due, each waited for as long as a loaded machine needs; a short silence after them shows
    // that no third follows.
    while (const auto frame = controller.readFrame(answers.size() < 2 ? 30000 : 400))
    {
        // The length is passed explicitly, so the parsing does not rely on a terminating zero in
        // the frame.
        const auto answer = juce::JSON::parse(juce::String::fromUTF8(frame->data(), static_cast<int>(frame->size())));
        EXPECT_EQ(answer["uuid"].toString(), uuid);
        answers.add(answer["data"]["count"].toString());
    }
    // Both handlers know the command; the application's own answer (the cells that exist) comes first, then the
    // default handler's count of direct children.
    juce::StringArray expected;
    expected.add(juce::String(box.getNumCellComponents()));
    // The direct children of the box are not its cells, so the two handlers count different things
    // for the same command.
    expected.add(juce::String(box.getNumChildComponents()));
    // The comparison covers the order and the number of answers, so a swapped, missing or third
    // answer fails it.
    EXPECT_EQ(answers, expected);
}
