/*
 * Exercises a text label from the id and properties that configure it, through editing, dragging
 * and MIDI input, to the text shown and the value stored. Many cases build a label from a placing
 * element, set its properties in a chosen order and then call its mouse, key and editor callbacks
 * directly. Outcomes are read back from the label's property tree, and a ChangeRecorder on that
 * tree yields "name=value" strings, so the order of announcements is checked as well as the final
 * state. When a label has to find another control by path, it gets an id, joins a ControlView and
 * is registered before the path is relied on.
 */
#include "orvane/svg/SVGControlTree.h"
#include "orvane/svg/SVGManager.h"
#include "orvane/widgets/SVGHtml.h"
#include "orvane/widgets/SVGLabel.h"
#include "orvane/widgets/WidgetBuiltIns.h"

#include "orvane/foundation/tests/CaptureLogger.h"
#include "orvane/svg/tests/support/ControlView.h"
#include "orvane/svg/tests/support/GuiTest.h"
#include "orvane/widgets/tests/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Orvane::SVGLabel;
using Orvane::SVGManager;
using Orvane::Testing::array;
using Orvane::Testing::ChangeRecorder;
using Orvane::Testing::ControlView;
using Orvane::Testing::mouseEvent;
using Orvane::Testing::placingWithTextLayer;

// Returns the label's own tree by reference, because valueTreePropertyChanged takes a non-const
// ValueTree& and a temporary would not bind to it. The qualified name selects the SVGClass member
// even if another class in the hierarchy has one called properties.
juce::ValueTree& propertiesOf(SVGLabel& label) { return label.SVGClass::properties; }

struct Labels : ::testing::Test
{
    // A label built directly from a placing element with a 120 x 20 "text" layer; the properties are then set
    // one by one, as the application sets them.
    std::unique_ptr<SVGLabel> make(std::initializer_list<std::pair<const char*, juce::var>> properties = {},
                                   const juce::String& id = "n::genre:Label")
    {
        // This local owner of the element ends with the function while the label lives on in the
        // test, so the element is there for construction and not for the later property calls.
        const auto placing = placingWithTextLayer(id);
        auto label = std::make_unique<SVGLabel>(manager, nullptr, placing.get());
        // The list order is the order of application. Lists that hold both put "restrict" before
        // "value", so the value arrives when its type and length are already known.
        for (const auto& [key, value] : properties)
            label->setProperty(key, value);
        return label;
    }

    // Labels made in a test body are destroyed before the fixture's members, so the manager
    // outlives them.
    SVGManager manager;
};

TEST_F(Labels, TheTextLayerGivesFontColourAndSize)
{
    auto label = make();
    EXPECT_EQ(label->getFont().getTypefaceName(), "DejaVu Sans");
    EXPECT_EQ(label->findColour(juce::Label::textColourId), juce::Colour(0xffff0000));
    EXPECT_EQ(label->getWidth(), 120);
    EXPECT_EQ(label->getHeight(), 20);

    // With no placing element there is no text layer to read, which leaves the defaults: white
    // text, no horizontal squeezing and no editing.
    SVGLabel bare(manager, nullptr, nullptr);
    EXPECT_EQ(bare.findColour(juce::Label::textColourId), juce::Colour(0xffffffff));
    EXPECT_EQ(bare.getMinimumHorizontalScale(), 1.0f);
    EXPECT_FALSE(bare.isEditable());
}

TEST_F(Labels, AlignmentWordsGiveTheJustification)
{
    struct Case
    {
        const char* hAlign;
        const char* vAlign;
        // These are juce::Justification flags: left 1, right 2, top 8, bottom 16, vertically
        // centred 32, and 36 for centred both ways (4 + 32). "right" with "middle" therefore gives
        // 2 | 32 = 34.
        int horizontal, vertical;
    };
    const Case cases[] = {
        { "centre", "top", 36, 8 },                                     // centre is centred both ways: 44 together
        { "", "Top", 1, 16 },                                           // matched case-sensitively: bottom
        { "right", "middle", 2, 32 }, { "aligncentre", "vtop", 36, 8 }, // contained words count
        { "left", "bottom", 1, 16 },
    };
    for (const auto& c : cases)
    {
        auto label = make({ { "hAlign", c.hAlign }, { "vAlign", c.vAlign } });
        EXPECT_EQ(label->hJustification, c.horizontal) << c.hAlign;
        EXPECT_EQ(label->vJustification, c.vertical) << c.vAlign;
        EXPECT_EQ(label->getJustificationType().getFlags(), c.horizontal | c.vertical) << c.hAlign << "/" << c.vAlign;
    }
}

TEST_F(Labels, AManagerBuiltLabelTakesTheIdOverTheConstructorDefaults)
{
    Orvane::installWidgetBuiltIns();
    SVGManager builder; // made after the registrar is in
    EXPECT_NE(dynamic_cast<Orvane::SVGHtml*>(builder.createComponentForGenre("Html", nullptr).get()), nullptr);
    // The id carries the component name "e" first, then genre, editSingleClick and hScale as
    // further "::" parts, each a key and its value.
    const auto placing = placingWithTextLayer("e::genre:Label::editSingleClick:true::hScale:0.5");

    auto component = builder.createComponent(*placing);
    auto* built = dynamic_cast<SVGLabel*>(component.get());
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->getComponentID(), "e");
    EXPECT_TRUE(built->isEditableOnSingleClick());
    // The click pair holds single click first and double click second, so editSingleClick alone
    // turns on the first entry.
    EXPECT_EQ(propertiesOf(*built)["click"], array({ true, false }));
    EXPECT_EQ(built->getMinimumHorizontalScale(), 1.0f); // unchanged from the id, so never applied

    // The same element handed straight to the constructor ends with the click defaults, so here
    // the id's editSingleClick takes effect through createComponent and not through construction
    // alone.
    SVGLabel direct(builder, nullptr, placing.get());
    EXPECT_FALSE(direct.isEditableOnSingleClick());
    EXPECT_EQ(propertiesOf(direct)["click"], array({ false, false }));
}

TEST_F(Labels, TheShownTextIsCutAndFormattedByTheRestriction)
{
    struct Case
    {
        const char* name;
        juce::var restrict;
        juce::var value;
        const char* shown;
    };
    // A restriction lists type, length, minimum and maximum. The length counts characters, the
    // decimal point included: 3.14159 at length 4 becomes "3.14". The int case shows that the text
    // is cut and not clamped, since "12345" becomes "123" although the maximum is 1000. A missing
    // length acts like 0.
    const Case cases[] = {
        { "float to the length", array({ "float", 4, 0, 10 }), 3.14159, "3.14" },
        { "a short float stays", array({ "float", 4, 0, 10 }), 2.5, "2.5" },
        { "int cut to the length", array({ "int", 3, 0, 1000 }), "12345", "123" },
        { "length 0 shows nothing", array({ "int", 0, 0, 100 }), 42, "" },
        { "no length shows nothing", array({ "int" }), 42, "" },
        { "other types are only cut", array({ "alphanumeric", 2 }), "abc", "ab" },
        { "no restriction", juce::var(), "free text", "free text" },
    };
    for (const auto& c : cases)
    {
        auto label = make({ { "restrict", c.restrict }, { "value", c.value } });
        EXPECT_EQ(label->getText(), c.shown) << c.name;
    }

    auto upper = make({ { "upperCase", true }, { "value", "mixed Case" } });
    EXPECT_EQ(upper->getText(), "MIXED CASE");
}

TEST_F(Labels, AValueOutsideTheLimitsIsClampedAsAGestureWhenTheLimitsApply)
{
    // Built with the value in its id: the limits apply while the label is made.
    auto built = make({}, "n::genre:Label::restrict:int:3:0:100::value:150");
    EXPECT_EQ(propertiesOf(*built)["value"], juce::var(100));
    EXPECT_EQ(built->getText(), "100");

    // The limits are set first here, and still setting the value does not apply them; that takes a
    // change of a limit or a pass over all properties.
    auto label = make({ { "restrict", array({ "int", 3, 0, 100 }) } });
    ChangeRecorder recorder(propertiesOf(*label));
    label->setProperty("value", 150);
    EXPECT_EQ(label->getText(), "150"); // a value alone is not checked

    // Drops the change to 150 made above, so that the list below holds only what the clamping pass
    // sends.
    recorder.changes.clear();
    label->valueTreePropertyChanged(propertiesOf(*label), {}); // all properties applied
    // The corrected value is wrapped in gesture=1 and gesture=0, the same bracket that a committed
    // edit sends, so listeners see one complete change.
    EXPECT_EQ(recorder.of({ "gesture", "value" }), juce::StringArray("gesture=1", "value=100", "gesture=0"));
    EXPECT_EQ(label->getText(), "100");

    auto floats = make({ { "restrict", array({ "float", 4, 0.5, 10 }) }, { "value", -3 } });
    // Moving a limit is enough to check the value again, and the new limit is the one used: -3
    // rises to 1.5 and not to the earlier minimum of 0.5.
    floats->setProperty("restrictStart", 1.5);
    EXPECT_EQ(static_cast<double>(propertiesOf(*floats)["value"]), 1.5);
}

TEST_F(Labels, ALimitNamingAControlFollowsThatControlsValue)
{
    ControlView view;
    auto& maximum = view.add("max", { { "value", 50 } });
    SVGLabel label(view.manager, nullptr, nullptr);
    label.setComponentID("n");
    label.setProperty("value", 45);
    // The maximum is a path instead of a number. It is relative to the label, so "../max" goes up
    // to the view and down to the control added above.
    label.setProperty("restrict", array({ "int", 3, 0, "../max" }));
    view.view.addAndMakeVisible(label);
    view.registerAll();

    // The path has become a listen entry made of the control, the property to watch there and the
    // property to set here. From then on the limit is an ordinary restrictEnd value that the other
    // control feeds.
    EXPECT_EQ(propertiesOf(label)["listen"], array({ "../max", "value", "restrictEnd" }));
    EXPECT_EQ(static_cast<int>(propertiesOf(label)["restrictEnd"]), 50);

    // Lowering the source from 50 to 40 updates restrictEnd, and that change clamps the label's 45
    // to 40. At 50 the value was within the limits and stayed.
    maximum.setProperty("value", 40);
    EXPECT_EQ(static_cast<int>(propertiesOf(label)["restrictEnd"]), 40);
    EXPECT_EQ(propertiesOf(label)["value"], juce::var(40));
    EXPECT_EQ(label.getText(), "40");
}

struct Editing : Labels
{
    // Opens the editor and types the text into it as the user would (through the input filter).
    juce::TextEditor& type(SVGLabel& label, const juce::String& text)
    {
        label.showEditor();
        auto* editor = label.getCurrentTextEditor();
        EXPECT_NE(editor, nullptr);
        // Selecting everything makes the typed text replace the old one. It also frees the whole
        // length for the filter, which would otherwise refuse text once the old value fills the
        // limit.
        editor->selectAll();
        editor->insertTextAtCaret(text);
        return *editor;
    }
};

TEST_F(Editing, ReturnWithTextOutsideTheRestrictionCancelsButIsStillAnnounced)
{
    // All three get past the input filter, which looks at characters and length and not at the
    // range: "" and "-" are no numbers, and "150" has three digits but exceeds 100. The range is
    // checked when return is pressed.
    for (const auto* typed : { "", "-", "150" })
    {
        auto label = make({ { "restrict", array({ "int", 3, 0, 100 }) }, { "value", 42 } });
        ChangeRecorder recorder(propertiesOf(*label));
        auto& editor = type(*label, typed);
        label->textEditorReturnKeyPressed(editor);

        EXPECT_FALSE(label->isBeingEdited()) << typed;
        EXPECT_EQ(label->getText(), "42") << typed;
        EXPECT_EQ(propertiesOf(*label)["value"], juce::var(42)) << typed;
        // Cancelling must leave no gesture behind, or listeners would take the refused text for a
        // user change.
        EXPECT_TRUE(recorder.of({ "gesture", "value" }).isEmpty()) << typed;
        EXPECT_TRUE(recorder.changes.contains("enterPressed=")) << typed;
    }
}

TEST_F(Editing, ReturnCommitsTheTextAsAGestureAndSendsTheCommand)
{
    ControlView view;
    SVGLabel label(view.manager, nullptr, nullptr);
    label.setComponentID("n");
    label.setProperty("restrict", array({ "float", 5, 0, 10 }));
    label.setProperty("suffix", " s");
    label.setProperty("cmd", "save");
    view.view.addAndMakeVisible(label);
    view.registerAll();

    // Attached after registration, so changes caused by the setup do not get into the expected
    // list.
    ChangeRecorder recorder(propertiesOf(label));
    label.textEditorReturnKeyPressed(type(label, "7.25"));

    EXPECT_FALSE(label.isBeingEdited());
    // The value is stored before enterPressed is announced, so a listener that reacts to return
    // already finds 7.25 in the tree.
    EXPECT_EQ(recorder.of({ "gesture", "value", "enterPressed" }),
              juce::StringArray("gesture=1", "value=7.25", "gesture=0", "enterPressed="));
    EXPECT_EQ(label.getText(), "7.25 s");
    const auto* command = view.tree->getCommandBroadcaster("save");
    ASSERT_NE(command, nullptr);
    // The command carries the text as shown, suffix included, whereas the value property holds the
    // plain 7.25.
    EXPECT_EQ(command->value, juce::var("7.25 s"));
}

TEST_F(Editing, TypedTextGoesBackThroughTheConversion)
{
    auto label = make({ { "convert", "%" }, { "value", 0.5 } });
    EXPECT_EQ(label->getText(), "50%");
    // The conversion fills in the suffix property by itself; the test never sets it.
    EXPECT_EQ(propertiesOf(*label)["suffix"], juce::var("%"));

    // Typing uses the shown unit: 75 is divided by 100 on commit and stored as 0.75, then
    // multiplied again for display.
    label->textEditorReturnKeyPressed(type(*label, "75"));
    EXPECT_EQ(propertiesOf(*label)["value"], juce::var("0.75"));
    EXPECT_EQ(label->getText(), "75%");

    // Leaves out the sign only; the number stays converted, so the text is 75 and not 0.75.
    label->setProperty("omitSuffix", true);
    EXPECT_EQ(label->getText(), "75");
}

TEST_F(Editing, AClickOpensTheEditorSizedToItsText)
{
    struct Case
    {
        const char* hAlign;
        const char* vAlign;
        bool resize;
    };
    const Case cases[] = { { "centre", "middle", true }, { "right", "bottom", true }, { "centre", "middle", false } };
    for (const auto& c : cases)
    {
        auto label = make({ { "editSingleClick", true },
                            { "restrict", array({ "int", 3, 0, 999 }) },
                            { "value", 42 },
                            { "hAlign", c.hAlign },
                            { "vAlign", c.vAlign },
                            { "autoResizeEditor", c.resize } });
        // A click counts only inside a label that is on screen.
        juce::Component window;
        window.setBounds(0, 0, 200, 100);
        window.addAndMakeVisible(*label);
        window.setVisible(true);
        window.addToDesktop(0);
        // Gives the new desktop window time to appear through the message loop before the click is
        // sent.
        Orvane::Testing::runMessageLoopFor(50);

        // Press and release positions are equal, which makes this a click and not the end of a
        // drag.
        label->mouseUp(mouseEvent(*label, { 5.0f, 5.0f }, { 5.0f, 5.0f }));
        auto* editor = label->getCurrentTextEditor();
        ASSERT_NE(editor, nullptr) << c.hAlign;
        EXPECT_EQ(editor->getText(), "42");

        const auto font = editor->getFont();
        // The editor is as wide as its text plus one narrow letter, which leaves room for the
        // caret.
        const float w = font.getStringWidthFloat("42") + font.getStringWidthFloat("i");
        const float h = std::trunc(font.getHeight()) + 2.0f;
        // Without resizing the editor fills the 120 x 20 label. Otherwise it is placed by the
        // alignment: with w = 20 and h = 16, centre and middle give x = 60 - 10 = 50 and y = 10 -
        // 8 = 2, while right and bottom give x = 100 and y = 4. The width is 22 in both cases. The
        // casts drop fractions, so the order of arithmetic and cast matters to the pixel.
        const auto expected =
            !c.resize ? juce::Rectangle<int>(0, 0, 120, 20)
            : c.hAlign == juce::String("centre")
                ? juce::Rectangle<int>(static_cast<int>(60.0f - w * 0.5f), static_cast<int>(10.0f - h * 0.5f),
                                       static_cast<int>(w + 2.0f), static_cast<int>(h))
                : juce::Rectangle<int>(static_cast<int>(120.0f - w), static_cast<int>(20.0f - h),
                                       static_cast<int>(w + 2.0f), static_cast<int>(h));
        EXPECT_EQ(editor->getBounds(), expected) << c.hAlign << " " << c.resize;

        editor->selectAll();
        editor->insertTextAtCaret("7x8y9z0"); // the filter is in place
        // Letters are removed before the length is applied: 7890 is cut to 789. Cutting first
        // would keep "7x8" and leave only 78.
        EXPECT_EQ(editor->getText(), "789");
        // True discards the editor's text, so closing it here commits nothing.
        label->hideEditor(true);
        window.removeChildComponent(label.get());
    }
}

TEST_F(Editing, ClosingTheEditorWithItsTextCommitsIt)
{
    auto label = make({ { "value", "old" } });
    type(*label, "new");
    // Created after the typing, so the list covers only what closing the editor sends.
    ChangeRecorder recorder(propertiesOf(*label));
    label->hideEditor(false); // as a click outside the label does
    // The value is committed inside its gesture before the text is announced, and the announcement
    // comes twice. The exact list fixes both the order and the count.
    EXPECT_EQ(recorder.of({ "gesture", "value", "textChange" }),
              juce::StringArray("gesture=1", "value=new", "gesture=0", "textChange=new", "textChange=new"));
    EXPECT_EQ(label->getText(), "new");
}

TEST_F(Editing, EveryEditIsAnnouncedEvenWithoutAChange)
{
    auto label = make({ { "value", "abc" } });
    auto& editor = type(*label, "abd");
    label->textEditorTextChanged(editor);
    ChangeRecorder recorder(propertiesOf(*label));
    // The first call already announced "abd". A value tree sends nothing when a property is set to
    // the value it holds, so this repeat is seen only because the label announces it regardless.
    label->textEditorTextChanged(editor);
    EXPECT_EQ(recorder.of({ "textChange" }), juce::StringArray("textChange=abd"));
    EXPECT_EQ(propertiesOf(*label)["value"], juce::var("abc")); // nothing committed yet
}

TEST_F(Editing, TheInputFilterKeepsAllowedCharactersUpToTheLength)
{
    struct Case
    {
        const char* name;
        std::initializer_list<std::pair<const char*, juce::var>> properties;
        const char* existing;
        bool replaceAll;
        const char* typed;
        const char* result;
    };
    // A length of 0 means no limit for typing, unlike for the shown text, where it leaves nothing.
    // A minus is kept at any position, hence "12-3". With "12" present and a length of 3 there is
    // room for one character, so "345" adds only its 3. In the chars case "abC" keeps just C,
    // since upper-casing first would have let all three through.
    const Case cases[] = {
        { "int: digits and minus", { { "restrict", array({ "int", 5, 0, 9 }) } }, "", false, "1a2-3.", "12-3" },
        { "float: digits, minus and point",
          { { "restrict", array({ "float", 9, 0, 9 }) } },
          "",
          false,
          "-1,5.x",
          "-15." },
        { "alphanumeric", { { "restrict", array({ "alphanumeric", 0 }) } }, "", false, "a_b-C!", "ab-C" },
        { "cut to the room left", { { "restrict", array({ "int", 3, 0, 999 }) } }, "12", false, "345", "123" },
        { "no room refuses", { { "restrict", array({ "int", 3, 0, 999 }) } }, "123", false, "4", "123" },
        { "a selection makes room", { { "restrict", array({ "int", 3, 0, 999 }) } }, "123", true, "456", "456" },
        { "chars before upper case", { { "chars", "ABC" }, { "upperCase", true } }, "", false, "abC", "C" },
        { "upper case", { { "upperCase", true } }, "", false, "abc", "ABC" },
        { "restrict wins over chars",
          { { "chars", "ab" }, { "restrict", array({ "int", 0 }) } },
          "",
          false,
          "ab12",
          "12" },
        { "unrestricted", {}, "", false, "x y!", "x y!" },
    };
    testsupport::CaptureLogger log; // the chars/restrict warning
    for (const auto& c : cases)
    {
        auto label = make(c.properties);
        juce::TextEditor editor;
        editor.setText(c.existing, false);
        // The editor takes ownership of the filter, which points to the label. The label is
        // declared first, so it is destroyed after the editor and the filter.
        editor.setInputFilter(new SVGLabelInputFilter(label.get()), true);
        if (c.replaceAll)
            editor.selectAll();
        else
            editor.moveCaretToEnd();
        editor.insertTextAtCaret(c.typed);
        EXPECT_EQ(editor.getText(), c.result) << c.name;
    }
}

TEST_F(Editing, CharsWithARestrictionAreReportedAsAContradiction)
{
    auto label = make({ { "chars", "AB" }, { "restrict", array({ "int", 3 }) } });
    // Starts after the label is built, so the single expected line comes from the filter call and
    // not from setting the two properties.
    testsupport::CaptureLogger log;
    juce::TextEditor editor;
    SVGLabelInputFilter(label.get()).filterNewText(editor, "1");
    const auto lines = log.getLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(") Warning: potentially contradicting input field options in `charId` and "
                                  "`restrictId` settings"))
        << lines[0];
}

TEST_F(Editing, APasswordIsMaskedOnScreenAndInTheEditor)
{
    // The stars must match the hidden text in number: five letters are drawn exactly like the
    // label whose value is "*****".
    auto masked = make({ { "passwordChar", "*" }, { "value", "hello" }, { "textColour", "#ffffff" } });
    auto reference = make({ { "value", "*****" }, { "textColour", "#ffffff" } });
    auto plain = make({ { "value", "hello" }, { "textColour", "#ffffff" } });
    const auto snapshot = [](SVGLabel& label) { return label.createComponentSnapshot(label.getLocalBounds(), false); };
    const auto sameImage = [](const juce::Image& a, const juce::Image& b) {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                    return false;
        return true;
    };
    EXPECT_TRUE(sameImage(snapshot(*masked), snapshot(*reference)));
    // Guards the check above: two empty snapshots would also be equal, so the masked label has to
    // differ from the one that shows its text.
    EXPECT_FALSE(sameImage(snapshot(*masked), snapshot(*plain)));

    masked->showEditor();
    ASSERT_NE(masked->getCurrentTextEditor(), nullptr);
    EXPECT_EQ(masked->getCurrentTextEditor()->getPasswordCharacter(), static_cast<juce::juce_wchar>('*'));
}

TEST_F(Labels, DraggingStepsTheValueEverySixPixels)
{
    auto label =
        make({ { "restrict", array({ "int", 3, 0, 100 }) }, { "drag", true }, { "dragUnit", 5 }, { "value", 50 } });
    // The third argument is where the button went down, fixed at y = 10. Smaller y is further up
    // and raises the value.
    const auto dragTo = [&label](float y) {
        label->mouseDrag(mouseEvent(*label, { 10.0f, y }, { 10.0f, 10.0f }, true));
        return static_cast<int>(propertiesOf(*label)["value"]);
    };
    EXPECT_EQ(dragTo(7.0f), 50);  // 3 px up
    EXPECT_EQ(dragTo(4.0f), 55);  // 6 px up: one unit up
    EXPECT_EQ(dragTo(0.0f), 55);  // 4 px further
    EXPECT_EQ(dragTo(-2.0f), 60); // 6 px past the last step
    // Twelve pixels are twice the step distance, yet the value falls by one unit of 5 only: one
    // event moves it by at most one unit.
    EXPECT_EQ(dragTo(10.0f), 55); // a new drag counts from where the last step was taken: 12 px down
    // Each event lies 6 pixels below the one before and takes one unit off. Eleven of them bring
    // 55 to 0 and the other nineteen find the value at its minimum.
    for (int i = 0; i < 30; ++i)
        dragTo(10.0f + 6.0f * static_cast<float>(i + 1));
    EXPECT_EQ(propertiesOf(*label)["value"], juce::var("0")); // clamped, never cancelled

    auto floats =
        make({ { "restrict", array({ "float", 5, 0, 10 }) }, { "drag", true }, { "dragUnit", 0.5 }, { "value", 2.5 } });
    // Ten pixels up pass the step distance once, so 2.5 grows by one unit of 0.5.
    floats->mouseDrag(mouseEvent(*floats, { 10.0f, 0.0f }, { 10.0f, 10.0f }, true));
    EXPECT_EQ(propertiesOf(*floats)["value"], juce::var("3")); // 3.0 has no decimals to keep
}

TEST_F(Labels, AReducedClickWidthLetsTheSidesThrough)
{
    auto label = make({ { "click", array({ true, false }) } });
    label->setSize(100, 20);
    EXPECT_TRUE(label->hitTest(2, 5));
    label->setProperty("reduceClickWidth", 10);
    // Each side of the 100 pixel label gives up 10 pixels. The edges of what remains, 10 and 90,
    // still count as hits.
    const std::pair<int, bool> points[] = { { 5, false }, { 10, true }, { 50, true }, { 90, true }, { 95, false } };
    for (const auto& [x, hits] : points)
        EXPECT_EQ(label->hitTest(x, 5), hits) << x;
}

TEST_F(Labels, ResizingToTheTextKeepsPositionAndHeight)
{
    auto label = make();
    label->setTopLeftPosition(30, 40);
    label->setProperty("resizeToFitContent", true);
    label->setProperty("value", "hello");
    EXPECT_EQ(label->getBounds(), juce::Rectangle<int>(30, 40, label->getFont().getStringWidth("hello") + 10, 20));

    label->setProperty("resizeMinimumWidth", "300"); // only an integer counts
    // Each step sets a new text, because an equal value would cause no property change and so no
    // resizing.
    label->setProperty("value", "hi");
    EXPECT_EQ(label->getWidth(), label->getFont().getStringWidth("hi") + 10);
    label->setProperty("resizeMinimumWidth", 300);
    label->setProperty("value", "ho");
    // The minimum wins here, as "ho" plus its 10 pixels of margin is far narrower than 300.
    EXPECT_EQ(label->getWidth(), 300);
}

TEST(LabelMidi, AnOpenEditorTakesANoteOrControllerNumber)
{
    struct Case
    {
        const char* source;
        bool middleCIsC4;
        juce::var value;
        bool focused;
    };
    // Note number 60 is middle C, named C4 or C3 depending on the tree's setting; both controller
    // sources store the bare number instead.
    const Case cases[] = {
        { "note", true, "C4", true },  { "note", false, "C3", true },  { "ccNumber", true, 60, true },
        { "ccValue", true, 60, true }, { "Note", true, "old", false }, // matched exactly: no MIDI input
    };
    for (const auto& c : cases)
    {
        ControlView view;
        view.tree->middleCIsC4 = c.middleCIsC4;
        SVGLabel label(view.manager, nullptr, nullptr);
        label.setComponentID("n");
        label.setProperty("value", "old");
        label.setProperty("midiSource", c.source);
        view.view.addAndMakeVisible(label);
        view.registerAll();

        label.showEditor();
        // Opening the editor registers the label's full path as the receiver of MIDI input, and
        // closing it clears the path again.
        EXPECT_EQ(view.tree->midiFocusURL, c.focused ? "/V/n" : "") << c.source;
        // MIDI numbers run from 0 to 127, so from -1 the first one received is certain to be a
        // change.
        EXPECT_EQ(propertiesOf(label)["midiValue"], juce::var(-1)) << c.source;

        label.setProperty("midiValue", 60);
        EXPECT_EQ(propertiesOf(label)["value"], c.value) << c.source;
        // The editor closes in all five cases, including "Note", where the number is not taken and
        // the old value stays.
        EXPECT_FALSE(label.isBeingEdited()) << c.source;
        EXPECT_EQ(view.tree->midiFocusURL, "") << c.source;
    }
}

// A slider stand-in: records the label events it is given.
class RecordingSlider : public juce::Component, public Orvane::SVGControl, public Orvane::LabelClickTarget
{
public:
    explicit RecordingSlider(const SVGManager& manager) : SVGControl(manager) {}

    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override {}
    void labelMouseEvent(MouseAction action, const juce::MouseEvent& event) override
    {
        // Stored as int so that the whole sequence can be compared with one array.
        actions.add(static_cast<int>(action));
        lastY = event.position.y;
    }

    juce::Array<int> actions;
    float lastY = 0.0f;
};

TEST(LabelClicks, ForwardedToASliderOnly)
{
    ControlView view;
    RecordingSlider slider(view.manager);
    slider.setComponentID("s");
    view.view.addAndMakeVisible(slider);
    auto& button = view.add("b");
    SVGLabel label(view.manager, nullptr, nullptr);
    label.setComponentID("n");
    label.setSize(100, 20);
    // Drag and limits are switched on so that the label could step its own value; an unchanged 50
    // then proves that forwarding took the drag away from it.
    for (const auto& [key, value] :
         std::initializer_list<std::pair<const char*, juce::var>>{ { "forwardClicksToUrl", "../s" },
                                                                   { "drag", true },
                                                                   { "restrict", array({ "int", 3, 0, 100 }) },
                                                                   { "value", 50 } })
        label.setProperty(key, value);
    view.view.addAndMakeVisible(label);
    view.registerAll();
    // The relative path has been resolved by the registration; later changes of the URL take
    // effect at once, without registering again.
    ASSERT_NE(label.clickTarget, nullptr);

    using Action = Orvane::LabelClickTarget::MouseAction;
    label.mouseEnter(mouseEvent(label, { 5.0f, 5.0f }, { 5.0f, 5.0f }));
    EXPECT_EQ(propertiesOf(label)["isOver"], juce::var(true));
    label.mouseDown(mouseEvent(label, { 5.0f, 5.0f }, { 5.0f, 5.0f }));
    label.mouseDrag(mouseEvent(label, { 5.0f, -20.0f }, { 5.0f, 5.0f }, true));
    label.mouseUp(mouseEvent(label, { 5.0f, -20.0f }, { 5.0f, 5.0f }, true));
    label.mouseExit(mouseEvent(label, { 5.0f, -20.0f }, { 5.0f, 5.0f }));
    EXPECT_EQ(propertiesOf(label)["isOver"], juce::var(false));
    EXPECT_EQ(slider.actions, juce::Array<int>({ static_cast<int>(Action::enter), static_cast<int>(Action::down),
                                                 static_cast<int>(Action::drag), static_cast<int>(Action::up),
                                                 static_cast<int>(Action::exit) }));
    EXPECT_EQ(slider.lastY, -20.0f);
    EXPECT_EQ(propertiesOf(label)["value"], juce::var(50)); // the slider took the drag

    // Pointed at a control that is no slider: events go nowhere and a drag does not step the label.
    label.setProperty("forwardClicksToUrl", "/V/b");
    ASSERT_NE(label.clickTarget, nullptr);
    EXPECT_EQ(label.clickTarget->component.getComponent(), &button);
    label.mouseDrag(mouseEvent(label, { 5.0f, -20.0f }, { 5.0f, 5.0f }, true));
    // A target that is found but is no slider still stops the label from stepping, so what counts
    // is that forwarding is set up and not that anyone receives the event.
    EXPECT_EQ(propertiesOf(label)["value"], juce::var(50));
    EXPECT_EQ(slider.actions.size(), 5);

    label.setProperty("forwardClicksToUrl", "../missing");
    // A path that leads to no control clears the target instead of keeping the previous one.
    EXPECT_EQ(label.clickTarget, nullptr);
}

TEST_F(Labels, ScreensMaySupplyTheAccessibilityHandler)
{
    // Being editable, here by double click, is enough to change the role from label to
    // editableText.
    EXPECT_EQ(make({ { "editDoubleClick", true } })->createAccessibilityHandler()->getRole(),
              juce::AccessibilityRole::editableText);

    auto label = make({ { "value", "Name" } });
    const auto standard = label->createAccessibilityHandler();
    ASSERT_NE(standard, nullptr);
    EXPECT_EQ(standard->getRole(), juce::AccessibilityRole::label);
    EXPECT_EQ(standard->getTitle(), "Name");

    SVGLabel* seen = nullptr;
    // The factory returns a bare new object, which passes into the owning pointer that
    // createAccessibilityHandler returns. It replaces the standard handler entirely, so the role
    // is the one chosen here.
    label->handlerFactory = [&seen](SVGLabel* which) {
        seen = which;
        return new juce::AccessibilityHandler(*which, juce::AccessibilityRole::button);
    };
    const auto supplied = label->createAccessibilityHandler();
    ASSERT_NE(supplied, nullptr);
    EXPECT_EQ(supplied->getRole(), juce::AccessibilityRole::button);
    EXPECT_EQ(seen, label.get());
}
} // namespace
