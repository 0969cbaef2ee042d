/*
 * Checks how the icon button passes properties to its icon child and dims it, and how the folder
 * button asks for a folder and stores the answer. No dialog opens: the fixture replaces the
 * button's chooserFactory, before the first click, with one whose chooser only stores the request
 * and the callback. A test then clicks through buttonClicked, inspects the request and calls
 * report when the answer is to arrive.
 */
#include "orvane/widgets/SVGFileChooserButton.h"
#include "orvane/widgets/SVGIconButton.h"

#include "orvane/foundation/ValueHelpers.h"
#include "orvane/widgets/tests/ButtonView.h"
#include "orvane/widgets/tests/WidgetTestSupport.h"

#include <gtest/gtest.h>

// The icon button (an icon child in front of the pictures, dimmed at rest) and the folder-chooser button.
namespace
{
using Orvane::SVGDynamicIcon;
using Orvane::SVGFileChooserButton;
using Orvane::SVGIconButton;
using Orvane::Testing::ButtonView;
using Orvane::Testing::ChangeRecorder;

TEST(SVGIconButton, PassesItsIconToTheIconChildOnceThroughTargets)
{
    ButtonView view;
    auto& button = view.make<SVGIconButton>("IconButton");
    auto* icon = dynamic_cast<SVGDynamicIcon*>(button.icon.get());
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->SVGClass::properties["icon"].toString(), "star");
    const auto* targets = button.SVGClass::properties["targets"].getArray();
    ASSERT_NE(targets, nullptr);
    ASSERT_EQ(targets->size(), 1);
    EXPECT_EQ((*targets)[0]["target"].toString(), "dynamicIcon");
    EXPECT_TRUE(icon->isAlwaysOnTop());

    // After construction the button's own "icon" no longer reaches the child. A later change has
    // to be addressed to "dynamicIcon" through "targets", as below.
    button.setProperty("icon", "dot");
    EXPECT_EQ(icon->SVGClass::properties["icon"].toString(), "star");

    button.setProperty("targets", Orvane::Testing::array({ Orvane::makePropertyChange("dynamicIcon", "icon", "dot") }));
    EXPECT_EQ(icon->SVGClass::properties["icon"].toString(), "dot");
}

TEST(SVGIconButton, DimsTheIconOnlyWhileTheButtonRests)
{
    ButtonView view;
    auto& button = view.make<SVGIconButton>("IconButton");
    auto& icon = *button.icon;
    EXPECT_NEAR(icon.getAlpha(), 0.5f, 0.01f);
    button.setState(juce::Button::buttonOver);
    EXPECT_NEAR(icon.getAlpha(), 1.0f, 0.01f);
    button.setState(juce::Button::buttonNormal);
    EXPECT_NEAR(icon.getAlpha(), 0.5f, 0.01f);
    button.setToggleState(true, juce::dontSendNotification);
    // Going over and back makes the button choose the alpha again, now toggled on: at rest it
    // stays at full strength.
    button.setState(juce::Button::buttonOver);
    button.setState(juce::Button::buttonNormal);
    EXPECT_NEAR(icon.getAlpha(), 1.0f, 0.01f);
}

// A chooser that keeps its report for the test to give; the button owns the chooser, the test the report.
struct PendingChooser
{
    SVGFileChooserButton::ChooserFactory factory()
    {
        // The factory and its choosers refer to this object, so it must stay in place for as long
        // as the button may be clicked.
        return [this] {
            struct Chooser : SVGFileChooserButton::FolderChooser
            {
                explicit Chooser(PendingChooser& ownerToTell) : owner(ownerToTell) {}
                void launch(const SVGFileChooserButton::ChooserRequest& request,
                            std::function<void(const juce::File&)> onResult) override
                {
                    owner.requests.push_back(request);
                    // Kept outside the chooser, so that a test can still call it when the button
                    // and its chooser are gone.
                    owner.report = std::move(onResult);
                }
                PendingChooser& owner;
            };
            return std::make_unique<Chooser>(*this);
        };
    }

    std::vector<SVGFileChooserButton::ChooserRequest> requests;
    std::function<void(const juce::File&)> report;
};

struct FileChooserButton : ::testing::Test
{
    // The body runs after all members are built, so chooser is ready although it is declared after
    // button.
    FileChooserButton() { button.chooserFactory = chooser.factory(); }

    ButtonView view;
    SVGFileChooserButton& button = view.make<SVGFileChooserButton>("FolderButton");
    PendingChooser chooser;
    // Only a path: TemporaryFile picks a name without creating anything, so the button is seen to
    // accept a folder that does not exist.
    juce::TemporaryFile folder{ "chosen" };
};

TEST_F(FileChooserButton, ConstructionOverwritesTheIdsChooserKeys)
{
    const auto& properties = button.SVGClass::properties;
    EXPECT_EQ(properties["selectDirectories"], juce::var(false));
    EXPECT_EQ(properties["filePatterns"].toString(), "*.*");
    EXPECT_EQ(properties["dialogTitle"].toString(), "Please select the file you want to load...");
    EXPECT_TRUE(button.filePatterns.isEmpty());

    button.setProperty("label", "Elsewhere"); // the button's own keys no longer act
    EXPECT_EQ(button.getButtonText(), "");
}

TEST_F(FileChooserButton, WritesTheChosenFolderAndNothingOnCancel)
{
    ChangeRecorder recorder(button.SVGClass::properties);
    button.setProperty("dialogTitle", "Where to install");
    button.buttonClicked(&button);
    ASSERT_EQ(chooser.requests.size(), 1u);
    EXPECT_EQ(chooser.requests[0].title, "Where to install");
    EXPECT_EQ(chooser.requests[0].initialPath, juce::File::getSpecialLocation(juce::File::userHomeDirectory));

    chooser.report(juce::File());
    EXPECT_FALSE(button.SVGClass::properties.hasProperty("selectedFilePath"));

    button.buttonClicked(&button);
    chooser.report(folder.getFile());
    EXPECT_EQ(button.SVGClass::properties["selectedFilePath"].toString(), folder.getFile().getFullPathName());
    // The count covers three properties together, so it also shows that clicking writes neither
    // "clicked" nor "value". A ValueTree reports a change only when the value differs.
    button.buttonClicked(&button);
    chooser.report(folder.getFile());
    EXPECT_EQ(recorder.of({ "selectedFilePath", "clicked", "value" }).size(), 1); // same folder: no second change
}

TEST_F(FileChooserButton, StartsInAFullInitialPathOnlyElseAtHome)
{
    struct Case
    {
        juce::String path;
        juce::File expected;
    };
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    const Case cases[] = {
        { folder.getFile().getFullPathName(), folder.getFile() },
        { "relative/folder", home },
        { "", home },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        button.setProperty("initialPath", c.path);
        button.buttonClicked(&button);
        // Earlier choosers were never answered and their requests stay in the list, so the latest
        // one is read.
        EXPECT_EQ(chooser.requests.back().initialPath, c.expected);
    }
}

TEST_F(FileChooserButton, AButtonDeletedWhileTheChooserIsOpenHearsNothing)
{
    // A ValueTree is a shared handle: this copy keeps the properties alive after the button and
    // would show a late write.
    juce::ValueTree properties = button.SVGClass::properties;
    button.buttonClicked(&button);
    ASSERT_TRUE(chooser.report != nullptr);
    view.drop(button);
    chooser.report(folder.getFile());
    EXPECT_FALSE(properties.hasProperty("selectedFilePath"));
}
} // namespace
