/*
 * Opens the alert, confirmation, error and loading dialogues on a shared mock context and checks
 * what their setters leave in the controls. A setter writes to a control that is found by its
 * component ID, and the tests read the property, label or laid-out text back from the view. Clicks
 * are simulated by setting the "clicked" property, which leads to the handler given to the
 * dialogue. Message texts become HTML first, so their exact form is tested on its own before the
 * dialogues. The loading pulse is mostly stepped by hand, which keeps the result independent of
 * real time.
 */
#include "app/shell/AlertDialogue.h"
#include "app/shell/ConfirmationDialog.h"
#include "app/shell/DialogueText.h"
#include "app/shell/ErrorDialogue.h"
#include "app/shell/LoadingDialogue.h"
#include "app/shell/tests/gui/ShellViews.h"

#include "orvane/svg/tests/support/GuiTest.h"
#include "orvane/widgets/SVGHtml.h"
#include "orvane/widgets/SVGLabel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// The four dialogues over their embedded documents, and the HTML of their messages.
namespace
{
// Wraps each expected message together with closing. The lines go between them, each followed by
// its own <p>.
const juce::String opening = "<html>\n<body>\n<p>";
const juce::String closing = "</body>\n</html>";

TEST(DialogueText, MessageHtmlOfLinesAndLinks)
{
    // An empty link means that the lines are not wrapped in anchors.
    struct Case
    {
        const char* text;
        const char* link;
        juce::String expected;
    };
    // Each piece between newlines gets a <p>, even an empty one: "A\n\nB\n" splits into A, empty,
    // B, empty and gives "A<p><p>B<p><p>". An empty text has no pieces at all. A link wraps each
    // line separately, and markup within the text passes through unchanged.
    const std::vector<Case> cases{
        { "A\nB", "", opening + "A<p>B<p>" + closing },
        { "", "", opening + closing },
        { "A\n\nB\n", "", opening + "A<p><p>B<p><p>" + closing },
        { "one\ntwo\nthree", "https://example.com/help",
          opening + "<a href=\"https://example.com/help\">one</a><p><a href=\"https://example.com/help\">two</a><p>"
              + "<a href=\"https://example.com/help\">three</a><p>" + closing },
        { "Go <a href=\"https://example.com\">here</a><br>now", "",
          opening + "Go <a href=\"https://example.com\">here</a><br>now<p>" + closing },
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(DialogueText::messageHtml(testCase.text, testCase.link), testCase.expected) << testCase.text;
}

TEST(DialogueText, PlainFormEscapesMarkupOfTextAndLink)
{
    EXPECT_EQ(DialogueText::escapeHtml("<b>x</b> & \"y\""), "&lt;b&gt;x&lt;/b&gt; &amp; &quot;y&quot;");
    // The link is escaped as well as the text: a bare quote in it would end the href attribute
    // early.
    EXPECT_EQ(DialogueText::plainMessageHtml("a<b", "https://example.com/?a=1&b=\"2\""),
              opening + "<a href=\"https://example.com/?a=1&amp;b=&quot;2&quot;\">a&lt;b</a><p>" + closing);
}

struct Dialogues : ::testing::Test
{
    // Goes back to false so that the next click is a change again. A failed ASSERT leaves just
    // this helper, and the calling test goes on.
    static void click(juce::Component* button)
    {
        auto* control = dynamic_cast<Orvane::SVGClass*>(button);
        ASSERT_NE(control, nullptr);
        control->setProperty("clicked", true);
        control->setProperty("clicked", false);
    }

    // Returns a value, so it cannot use a fatal assertion. A missing control is reported and null
    // is returned, which the callers' dynamic_cast passes on as null.
    static juce::Component* child(Controller& dialogue, const char* id)
    {
        auto* found = dialogue.getView()->findChildWithID(id);
        EXPECT_NE(found, nullptr) << id;
        return found;
    }

    static juce::var property(Controller& dialogue, const char* id, const char* name)
    {
        auto* control = dynamic_cast<Orvane::SVGClass*>(child(dialogue, id));
        return control != nullptr ? control->properties[name] : juce::var();
    }

    // Gives the text after the HTML has been parsed, that is, what a user reads, while property()
    // gives the stored source.
    static juce::String shownText(Controller& dialogue, const char* id)
    {
        auto* html = dynamic_cast<Orvane::SVGHtml*>(child(dialogue, id));
        return html != nullptr ? html->attributedText.getText() : juce::String();
    }

    // Made anew for each test and alive for its whole body, so the dialogues built on it there
    // cannot outlast it.
    std::unique_ptr<ShellTesting::MockContext> context = ShellTesting::makeContext();
};

TEST_F(Dialogues, AlertShowsItsTextsIconAndRunsItsHandler)
{
    AlertDialogue alert(*context);
    alert.setTitle("Signed out");
    alert.setSubtitle("Please sign in again.\nYour downloads are kept.");
    alert.setIcon(2);
    alert.setActionButtonText("OK");
    int runs = 0;
    alert.setActionHandler([&] { ++runs; });

    EXPECT_EQ(dynamic_cast<Orvane::SVGLabel*>(child(alert, "TitleLabel"))->getText(), "Signed out");
    EXPECT_EQ(property(alert, "SubTitleLabel", "value").toString(),
              opening + "Please sign in again.<p>Your downloads are kept.<p>" + closing);
    EXPECT_EQ(property(alert, "DynamicIcon", "icon").toString(), "2");
    EXPECT_EQ(dynamic_cast<Orvane::SVGButton*>(child(alert, "ActionButton"))->getLabel()->getText(), "OK");
    click(child(alert, "ActionButton"));
    click(child(alert, "ActionButton"));
    EXPECT_EQ(runs, 2);

    alert.setActionHandler([&] { runs += 10; }); // replaces the first
    click(child(alert, "ActionButton"));
    // 2 + 10: had the first handler been kept beside the new one, the count would be 13.
    EXPECT_EQ(runs, 12);
}

TEST_F(Dialogues, OutsideTextThroughThePlainFormShowsLiterally)
{
    ErrorDialogue error(*context);
    // The plain form escapes the text before it becomes HTML, so the tags are shown as typed.
    error.setSubtitlePlainText("<b>x</b> & y");
    EXPECT_EQ(shownText(error, "SubTitleLabel").trim(), "<b>x</b> & y");

    // The HTML form keeps the application's markup.
    error.setSubtitle("<b>x</b> and y");
    EXPECT_EQ(shownText(error, "SubTitleLabel").trim(), "x and y");

    AlertDialogue alert(*context);
    // A Windows path with angle brackets, quotes and an ampersand, so backslashes must come
    // through untouched while the markup characters are escaped and read back.
    alert.setSubtitlePlainText("C:\\Users\\<me>\\\"Samples\" & more");
    EXPECT_EQ(shownText(alert, "SubTitleLabel").trim(), "C:\\Users\\<me>\\\"Samples\" & more");
}

TEST_F(Dialogues, ConfirmationShowsAnActionButtonOnlyWithAHandler)
{
    ConfirmationDialog confirmation(*context);
    confirmation.setTitle("Remove library?");
    confirmation.setSubtitle("The files are deleted.");
    confirmation.setAction1Text("REMOVE");
    std::vector<juce::String> ran;
    confirmation.setCancelHandler([&] { ran.push_back("cancel"); });
    confirmation.setAction1Handler([&] { ran.push_back("remove"); });
    // An empty handler hides the button, so an action without effect is not offered.
    confirmation.setAction2Handler({});

    EXPECT_TRUE(child(confirmation, "cancelButton")->isVisible());
    EXPECT_TRUE(child(confirmation, "actionButton1")->isVisible());
    EXPECT_FALSE(child(confirmation, "actionButton2")->isVisible());
    EXPECT_EQ(property(confirmation, "titleLabel", "value").toString(), "Remove library?");
    EXPECT_EQ(property(confirmation, "actionButton1", "label").toString(), "REMOVE");

    click(child(confirmation, "actionButton1"));
    click(child(confirmation, "cancelButton"));
    // Setting the property reaches even a hidden control, so the list below shows that an empty
    // handler is skipped and not called.
    click(child(confirmation, "actionButton2")); // hidden and without a handler
    EXPECT_EQ(ran, (std::vector<juce::String>{ "remove", "cancel" }));

    confirmation.setAction2Text("KEEP FILES");
    confirmation.setAction2Handler([&] { ran.push_back("keep"); });
    EXPECT_TRUE(child(confirmation, "actionButton2")->isVisible());
    click(child(confirmation, "actionButton2"));
    EXPECT_EQ(ran.back(), "keep");
    // A null handler counts as empty too, and hides a button that was visible before.
    confirmation.setAction1Handler(nullptr);
    EXPECT_FALSE(child(confirmation, "actionButton1")->isVisible());
}

TEST_F(Dialogues, ErrorFollowsItsIconAndSecondActionSetters)
{
    ErrorDialogue error(*context);
    // Icon 1 is in place before any setter has been called.
    EXPECT_EQ(property(error, "DynamicIcon", "icon").toString(), "1");
    error.setIcon(0);
    EXPECT_EQ(property(error, "DynamicIcon", "icon").toString(), "0");

    error.setTitle("Download failed");
    error.setSubtitle("Contact support", "https://example.com/support");
    EXPECT_EQ(property(error, "SubTitleLabel", "value").toString(),
              opening + "<a href=\"https://example.com/support\">Contact support</a><p>" + closing);

    int retried = 0;
    int cancelled = 0;
    error.setAction1Text("RETRY");
    error.setAction1Handler([&] { ++retried; });
    error.setCancelHandler([&] { ++cancelled; });
    error.setAction2Handler({});
    EXPECT_FALSE(child(error, "ActionButton2")->isVisible());
    // The visibility setter overrides what the empty handler did, so the button shows although it
    // has no action.
    error.setAction2Visible(true);
    EXPECT_TRUE(child(error, "ActionButton2")->isVisible());
    click(child(error, "ActionButton1"));
    click(child(error, "CancelButton"));
    EXPECT_EQ(retried, 1);
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(property(error, "ActionButton1", "label").toString(), "RETRY");
}

TEST_F(Dialogues, LoadingPulseFollowsSineSquaredAndKeepsItsPhase)
{
    LoadingDialogue loading(*context);
    auto* dial = dynamic_cast<juce::Slider*>(child(loading, "loadingDial"));
    ASSERT_NE(dial, nullptr);
    EXPECT_FALSE(dial->isAccessible());
    EXPECT_FALSE(loading.isAnimating());

    loading.startAnimation(60.0, 4.5);
    EXPECT_TRUE(loading.isAnimating());
    // No message loop runs between start and stop, so no timer tick slips in and the pulse is
    // still at its beginning.
    loading.stopAnimation(); // the ticks below are driven by hand
    EXPECT_FALSE(loading.isAnimating());

    // The value for a tick at 60 per second with a period of 4.5 s, or 270 ticks. Tick 45 is 0.75
    // s, a sixth of the period, so the angle is 60 degrees and the value 0.75.
    const auto expected = [](int tick) {
        const double t = std::fmod(tick / 60.0, 4.5);
        const double s = std::sin(juce::MathConstants<double>::twoPi * t / 4.5);
        return s * s;
    };
    for (int tick = 0; tick < 100; ++tick)
    {
        // The first call must give the value for tick 0, so the dial is set before the time is
        // advanced.
        loading.timerCallback();
        ASSERT_NEAR(dial->getValue(), expected(tick), 1e-6) << tick;
    }
    // Started again, the pulse goes on from tick 100, past the end of the first period.
    loading.startAnimation(60.0, 4.5);
    loading.stopAnimation();
    int newPulse = -1; // the tick on which the summed steps reached 4.5 s
    for (int tick = 100; tick < 300; ++tick)
    {
        loading.timerCallback();
        // (the tick before it may read 0 as well when the sum falls a hair short of 4.5)
        if (tick >= 269 && tick <= 272 && dial->getValue() < 1e-9)
            newPulse = tick;
        // Up to the wrap the ticks count from the start, afterwards from the tick that began the
        // new pulse. If two neighbouring ticks read as zero, the later one is kept.
        const int sincePulse = newPulse < 0 ? tick : tick - newPulse;
        ASSERT_NEAR(dial->getValue(), expected(sincePulse), 1e-6) << tick;
    }
    // 270 steps of 1/60 s make 4.5 s, but the rounded sum may fall just short and wrap one tick
    // later. Tick 269 cannot be mistaken for the wrap, as its value is still about 0.0005.
    EXPECT_GE(newPulse, 270);
    EXPECT_LE(newPulse, 271);
}

TEST_F(Dialogues, LoadingDialogueTicksOnTheMessageThread)
{
    LoadingDialogue loading(*context);
    auto* dial = dynamic_cast<juce::Slider*>(child(loading, "loadingDial"));
    ASSERT_NE(dial, nullptr);
    loading.startAnimation(60.0, 4.5);
    Orvane::Testing::runMessageLoopFor(300);
    loading.stopAnimation();
    const double reached = dial->getValue();
    // The first tick sets 0, so a positive value takes at least two ticks delivered by the message
    // loop.
    EXPECT_GT(reached, 0.0); // the pulse has started to swell
    Orvane::Testing::runMessageLoopFor(100);
    EXPECT_EQ(dial->getValue(), reached);
}

TEST_F(Dialogues, VersionLabelReadsTheVersionAndSpeaksItsPoints)
{
    LoadingDialogue loading(*context);
    auto* label = dynamic_cast<Orvane::SVGLabel*>(child(loading, "versionLabel"));
    ASSERT_NE(label, nullptr);
    // Qualified because juce::Component has a member of the same name, which would make the plain
    // name ambiguous.
    EXPECT_EQ(label->Orvane::SVGClass::properties["value"].toString(), "Version : 3.4.17");
    EXPECT_EQ(label->getText(), "Version : 3.4.17");
    // The title is what a screen reader speaks, so the dots are spelled out there while the
    // visible text keeps them.
    EXPECT_EQ(label->getTitle(), "Version : 3 point 4 point 17");

    AlertDialogue alert(*context); // no version label: nothing changes
    alert.setTitle("Kept");
    alert.setupVersionLabel();
    EXPECT_EQ(property(alert, "TitleLabel", "value").toString(), "Kept");
    EXPECT_EQ(alert.getView()->findChildWithID("versionLabel"), nullptr);
}
} // namespace
