/*
 * Builds its page from cells at run time: the constructor loads the view, fills the row of section
 * buttons and shows the first card. A section click replaces the card in the page area, and the
 * card's open button leads to a present method, which makes its tool if there is none yet and
 * shows the tool's view. Cancelling hides that view but leaves the tool in its shared pointer.
 * Both box pointers may be null, in which case the step that needs the box is skipped.
 */
#include "app/admin/AdminViewController.h"

#include "app/admin/HDDBuilderViewController.h"
#include "app/admin/PreparePayloadController.h"
#include "app/admin/S3UploaderController.h"
#include "app/screens/PreferenceCells.h"

#include "orvane/foundation/ValueHelpers.h"
#include "orvane/widgets/SVGFlexBox.h"
#include "orvane/widgets/SVGFlexBoxViewedComponent.h"

namespace
{
// The page may sit inside the home screen's content area: its host may put more in front of the view's path.
constexpr const char* sectionButtonPattern = "(.*/)?Preferences/sectionButtons/[[:digit:]]+";

// Describes one card as data. The id stored here is the one showCard searches for once the cell
// has become a component.
juce::var makeToolCard(const juce::String& cardId, const juce::String& title, const juce::String& description)
{
    auto* object = new juce::DynamicObject();
    object->setProperty("genre", "AdminToolLayout");
    object->setProperty("componentID", cardId);
    object->setProperty(
        "targets", juce::Array<juce::var>{ Orvane::makePropertyChangeObject("label", "value", title),
                                           Orvane::makePropertyChangeObject("secondaryLabel", "value", description) });
    // The var takes a counted reference to the raw object, which is freed when the last var
    // holding it goes.
    return juce::var(object);
}
} // namespace

AdminViewController::AdminViewController(QuarrowContext& contextToUse) : QWViewControllerBase(contextToUse)
{
    // The order counts: the controls are looked up in the view set here, and the first card needs
    // pageArea, because showCard returns early while it is null.
    setView("Preferences");
    setupSectionButtons();
    pageArea = findControl<Orvane::SVGFlexBox>("interfacePageArea");
    showPayloadBuilderSettingsPage();
}

AdminViewController::~AdminViewController() = default;

void AdminViewController::setupSectionButtons()
{
    sectionButtons = findControl<Orvane::SVGFlexBox>("sectionButtons");
    if (sectionButtons == nullptr)
        return;
    sectionButtons->setCellData(juce::Array<juce::var>{ PreferenceCells::makeSectionButtonCell("Payload Builder", 0),
                                                        PreferenceCells::makeSectionButtonCell("S3 Uploader", 1),
                                                        PreferenceCells::makeSectionButtonCell("HDD Builder", 2) });
    handleButtonClick(sectionButtonPattern, true,
                      Handler([this](const juce::String&, const juce::var&, juce::ValueTree& state) {
                          // A state without a tag becomes -1, which matches no case, so the click
                          // changes nothing. The cases follow the numbers given to the cells
                          // above.
                          switch (state.hasProperty("tag") ? static_cast<int>(state["tag"]) : -1)
                          {
                          case 0: showPayloadBuilderSettingsPage(); break;
                          case 1: showS3UploaderPage(); break;
                          case 2: showHDDBuilderSettingsPage(); break;
                          default: break;
                          }
                      }));
}

void AdminViewController::showPayloadBuilderSettingsPage()
{
    showCard("payload_builder", "Prepare Payload", "Prepare payload and create staging area in the backend.",
             [this] { presentPayloadBuilder(0); });
}

void AdminViewController::showS3UploaderPage()
{
    showCard("s3_uploader", "S3 Uploader", "Upload kontakt or orvane libraries to S3",
             [this] { presentS3Uploader({}); });
}

void AdminViewController::showHDDBuilderSettingsPage()
{
    // The argument is an optional that holds 0, which differs from an empty one.
    showCard("hdd_builder", "Hard Drive Builder", "Create an install hard drive for a customer with a given map-id.",
             [this] { presentHDDBuilder(std::uint64_t{ 0 }); });
}

juce::Component* AdminViewController::getShownCard() const
{
    // showCard fills the area with a single cell, so cell 0 is the card.
    return pageArea != nullptr && pageArea->getNumCells() > 0 ? pageArea->getCell(0) : nullptr;
}

void AdminViewController::showCard(const juce::String& cardId, const juce::String& title,
                                   const juce::String& description, std::function<void()> open)
{
    if (pageArea == nullptr)
        return;
    pageArea->setCellData(juce::Array<juce::var>{ makeToolCard(cardId, title, description) });
    // The card is searched for only after setCellData, since the previous card's components do not
    // carry the new click action. If the card or its button is not found, a null goes to
    // handleClickOf.
    auto* cells = pageArea->getViewedComponent();
    auto* card = cells != nullptr ? cells->findChildWithID(cardId) : nullptr;
    handleClickOf(card != nullptr ? card->findChildWithID("openButton") : nullptr, std::move(open));
}

void AdminViewController::present(Controller& tool) { showComponent(tool.getView(), true); }

// The library id reaches the tool only when the tool is made; a later call shows the existing one
// and does not use its argument.
void AdminViewController::presentPayloadBuilder(std::int64_t libraryId)
{
    if (payloadBuilder == nullptr)
        payloadBuilder = std::make_shared<PreparePayloadController>(context, libraryId, juce::String());
    // The handler reads the member when it runs, so the tool must still be held here at that
    // moment.
    payloadBuilder->setCancelHandler([this] { hideComponent(payloadBuilder->getView(), false); });
    present(*payloadBuilder);
}

// The folder follows the same rule as the library id above: it counts only for the call that makes
// the tool.
void AdminViewController::presentS3Uploader(const juce::String& folder)
{
    if (s3Uploader == nullptr)
        s3Uploader = std::make_shared<S3UploaderController>(context, folder);
    s3Uploader->setCancelHandler([this] { hideComponent(s3Uploader->getView(), false); });
    present(*s3Uploader);
}

// Here too the map id is used only by the call that makes the tool.
void AdminViewController::presentHDDBuilder(std::optional<std::uint64_t> mapId)
{
    if (hddBuilder == nullptr)
        hddBuilder = std::make_shared<HDDBuilderViewController>(context, mapId);
    hddBuilder->setCancelHandler([this] { hideComponent(hddBuilder->getView(), false); });
    present(*hddBuilder);
}
