/*
 * Drives the admin panel by simulated clicks and checks which card is shown, which tool screen
 * lies over it and what a tool remembers. A section button chooses the card, the card's openButton
 * presents its tool inside the panel's view, and the tool's cancelButton takes it away, so a test
 * has to click in that order. Each test gets a fresh panel, built on the context that the base
 * fixture has prepared.
 */
#include "app/admin/AdminViewController.h"
#include "app/admin/HDDBuilderViewController.h"
#include "app/admin/PreparePayloadController.h"
#include "app/admin/S3UploaderController.h"
#include "app/admin/tests/gui/AdminTesting.h"

#include "orvane/widgets/SVGFlexBox.h"

using namespace AdminTesting;

namespace
{
class AdminPanel : public ScreenTest
{
protected:
    AdminPanel() { panel = std::make_unique<AdminViewController>(*context); }

    juce::String shownCardId() const
    {
        auto* card = panel->getShownCard();
        return card != nullptr ? card->getComponentID() : juce::String();
    }
    // The index is the cell's position: 0 payload, 1 S3, 2 HDD. Null if the box is missing or the
    // cell holds no button.
    Orvane::SVGButton* sectionButton(int index) const
    {
        auto* buttons = find<Orvane::SVGFlexBox>(panel->getView(), "sectionButtons");
        return buttons != nullptr ? dynamic_cast<Orvane::SVGButton*>(buttons->getCell(index)) : nullptr;
    }
    void openTool() { click(find(panel->getShownCard(), "openButton")); }
    // Tells a tool on screen from one that exists but was dismissed: only the former has the
    // panel's view as its parent.
    bool isPresented(Controller* tool) const
    {
        return tool != nullptr && tool->getView()->getParentComponent() == panel->getView();
    }

    std::unique_ptr<AdminViewController> panel;
};
} // namespace

TEST_F(AdminPanel, OpensOnThePayloadCardAndEachSectionShowsItsCard)
{
    EXPECT_EQ(shownCardId(), "payload_builder");
    EXPECT_EQ(valueOf(find(panel->getShownCard(), "label")), "Prepare Payload");
    EXPECT_EQ(valueOf(find(panel->getShownCard(), "secondaryLabel")),
              "Prepare payload and create staging area in the backend.");

    // Card 0 comes last because the panel opens on it; clicked first, it could not show that the
    // click did anything.
    const std::pair<int, const char*> sections[] = { { 1, "s3_uploader" },
                                                     { 2, "hdd_builder" },
                                                     { 0, "payload_builder" } };
    for (const auto& [index, card] : sections)
    {
        ASSERT_NE(sectionButton(index), nullptr);
        click(sectionButton(index));
        EXPECT_EQ(shownCardId(), card);
    }
    EXPECT_EQ(sectionButton(2)->Orvane::SVGClass::properties["label"].toString(), "HDD Builder");
}

TEST_F(AdminPanel, TheHddCardOpensTheBuilderWithMapIdZero)
{
    click(sectionButton(2));
    openTool();
    auto* builder = panel->getHDDBuilder();
    ASSERT_TRUE(isPresented(builder));
    EXPECT_EQ(valueOf(find(builder->getView(), "userMapID")), "0");
    click(find(builder->getView(), "downloadButton"));
    EXPECT_EQ(builder->getOutputText(), "Map-ID must be more than 0!");

    click(find(builder->getView(), "cancelButton"));
    EXPECT_FALSE(isPresented(builder));
}

TEST_F(AdminPanel, ASectionClickWithoutTagChangesNothing)
{
    // Starting from card 1 makes both wrong outcomes visible: a fall back to the opening card 0
    // and a switch to the clicked card 2.
    click(sectionButton(1));
    ASSERT_EQ(shownCardId(), "s3_uploader");
    auto* button = sectionButton(2);
    button->Orvane::SVGClass::properties.removeProperty("tag", nullptr);
    click(button);
    EXPECT_EQ(shownCardId(), "s3_uploader");
}

TEST_F(AdminPanel, ReopeningAToolShowsTheSameScreenAsItWasLeft)
{
    openTool();
    auto* first = panel->getPayloadBuilder();
    ASSERT_TRUE(isPresented(first));
    EXPECT_EQ(valueOf(find(first->getView(), "libraryID")), "0");
    // Text that is no number is refused like an id of 0, which leaves both a field value and an
    // output to find again after reopening.
    type(find(first->getView(), "libraryID"), "abc");
    click(find(first->getView(), "downloadButton"));
    const auto output = first->getOutputText();
    EXPECT_TRUE(output.contains("Invalid library id, must be more than 0"));

    click(find(first->getView(), "cancelButton"));
    EXPECT_FALSE(isPresented(first));
    openTool();
    // The same pointer shows that cancelling only took the screen down and kept its controller.
    EXPECT_EQ(panel->getPayloadBuilder(), first);
    EXPECT_TRUE(isPresented(first));
    EXPECT_EQ(valueOf(find(first->getView(), "libraryID")), "abc");
    EXPECT_EQ(first->getOutputText(), output);

    click(sectionButton(1));
    openTool();
    EXPECT_TRUE(isPresented(panel->getS3Uploader()));
}
