/*
 * Shows one owned product as a scrolling page with a banner, an info bar for progress, a row for
 * each library and an HTML text. The scroll view is filled with data records first, and the set-up
 * of the controls then looks for them inside its cells. A click carries a row index, which is
 * turned back into a library and a command; the command calls the core or opens a child screen
 * made by the screen factory. Status reports are written to the shared product list, and the row
 * and info bar are redrawn from what that list then holds. Slow work finishes on other threads and
 * is posted back to the message thread, where a liveness token decides whether the page may still
 * be touched.
 */
#include "app/screens/ProductViewController.h"

#include "app/screens/HomeNavigation.h"
#include "app/screens/OptimiseViewController.h"
#include "app/screens/ProductStateController.h"
#include "app/screens/QWInstallerBase.h"
#include "app/screens/ScreenFactory.h"
#include "app/shell/AlertDialogue.h"
#include "app/shell/AppConstants.h"
#include "app/shell/ConfirmationDialog.h"
#include "app/shell/QuarrowContext.h"
#include "app/shell/QuarrowInterface.h"

#include "orvane/foundation/ValueHelpers.h"
#include "orvane/widgets/RotaryDial.h"
#include "orvane/widgets/SVGButton.h"
#include "orvane/widgets/SVGFlexBox.h"
#include "orvane/widgets/SVGHtml.h"
#include "orvane/widgets/SVGImageView.h"
#include "orvane/widgets/SVGLabel.h"
#include "qwcore/core/Utilities.h"

#include <spdlog/spdlog.h>

#include <thread>
#include <utility>

namespace
{
// The file management entries depend on these two phases. A library in a phase between them gets
// no entries, so its button is disabled.
constexpr std::int32_t phaseNone = 0;
constexpr std::int32_t phaseInstalled = 7;
constexpr std::int32_t runReady = 0;
constexpr std::int32_t runRunning = 1;
constexpr std::int32_t runPaused = 2;
constexpr std::int32_t runWaiting = 3;
constexpr std::int32_t samplerBasic = 10;
constexpr std::int32_t samplerOrvane = 20;

constexpr int bannerFadeMs = 450;

juce::var normalColours() { return juce::Array<juce::var>{ "0xffbcccd4", "", "0xffbcccd4" }; }

juce::var warningColours() { return juce::Array<juce::var>{ "0x7fff0000", "", "0xffff0000" }; }

// The genre is also the component id under which findCell looks for the banner, info bar and HTML
// cells, so the strings used in both places must agree.
juce::var cellRecord(const juce::String& genre)
{
    // The returned var holds a counted reference, so the object is freed with the last var that
    // refers to it.
    auto* object = new juce::DynamicObject();
    object->setProperty("genre", genre);
    return juce::var(object);
}

// Appends one entry to a cell's targets list: which control inside the cell, which of its
// properties, and the new value. A control can have several entries in one list.
void addChange(juce::Array<juce::var>& changes, const juce::String& control, const juce::String& property,
               const juce::var& value)
{
    changes.add(Orvane::makePropertyChangeObject(control, property, value));
}

// Null stands alike for no cell, no such child and a child of another type, so callers need one
// test. Only direct children of the cell are searched.
template <typename Widget>
Widget* findIn(juce::Component* cell, const juce::String& id)
{
    return cell != nullptr ? dynamic_cast<Widget*>(cell->findChildWithID(id)) : nullptr;
}
} // namespace

// The order of calls matters. The view has to be set before controls are searched in it, and the
// scroll view has to be filled before any method that calls findCell. The product is kept as a
// copy, because pointers into the shared list end with its next refresh.
ProductViewController::ProductViewController(QuarrowContext& contextToUse, const OwnedProduct& productToShow)
    : QWViewControllerBase(contextToUse),
      product(productToShow)
{
    setView("ProductDetailsView");
    setupScrollView();
    setupHeroImage();
    setupProductName();
    setupCloseButton();
    setupPercentageLabel();
    setupTitleLabel();
    setupProgressDial();
    setupActionButton();
    setupRepairButton();
    setupFileManagmentButton();
    setupHtmlView();
}

ProductViewController::~ProductViewController() = default;

// ------------------------------------------------------------------------------------------------ set-up

void ProductViewController::setupScrollView()
{
    scrollView = findControl<Orvane::SVGFlexBox>("ProductScrollView");
    if (scrollView == nullptr)
        return;
    // The banner and info bar come first, then a row and a separator for each library, then the
    // HTML. Two libraries therefore give 2 + 2 * 2 + 1 = 7 cells.
    juce::Array<juce::var> cells;
    cells.add(cellRecord("ProductBannerView"));
    cells.add(cellRecord("ProductInfoBar"));
    const auto& libraries = product.getLibraries();
    for (std::size_t i = 0; i < libraries.size(); ++i)
    {
        // The index is the library's place in the product, not the cell's place in the view: the
        // second library has index 1 but sits in cell 4, counted from 0.
        cells.add(makeLibraryRowData(libraries[i], static_cast<int>(i)));
        cells.add(cellRecord("ProductLibrarySeparatorLine"));
    }
    cells.add(cellRecord("ProductHTML"));
    scrollView->setCellData(cells);
    scrollView->setAccessibleDescription("Product Info");
}

// Searches the cells in order by component id. Without a scroll view it answers null, which the
// set-up methods accept by leaving their control unset.
juce::Component* ProductViewController::findCell(const juce::String& documentId) const
{
    if (scrollView == nullptr)
        return nullptr;
    for (int i = 0; i < scrollView->getNumCells(); ++i)
        if (auto* cell = scrollView->getCell(i); cell != nullptr && cell->getComponentID() == documentId)
            return cell;
    return nullptr;
}

// Tries size 2 first and falls back to size 1. The result can still be empty, and setupProductName
// relies on that to decide whether the name is shown as text.
juce::String ProductViewController::bannerAddress() const
{
    const auto wide = product.getCinemascopeUrl(2);
    return wide.isNotEmpty() ? wide : product.getCinemascopeUrl(1);
}

void ProductViewController::setupHeroImage()
{
    auto* cell = findCell("ProductBannerView");
    bannerImage = findIn<Orvane::SVGImageView>(cell, "bannerImage");
    if (cell != nullptr)
        cell->setAccessible(false);
    if (bannerImage != nullptr)
    {
        bannerImage->setAccessible(false);
        // The banner stays transparent until its picture has been delivered, and is then faded in
        // by the callback below.
        bannerImage->setAlpha(0.0f);
    }

    // Address and version together identify the picture. The callback and setupProductName must
    // use the same pair to find the cached file.
    const auto address = bannerAddress();
    const auto version = product.getFirstLibrary().internal_version_number;
    // The answer may come after the page or only the banner has gone. The token guards the page,
    // whose context the callback reads, and the safe pointer guards the widget, so both are tested
    // before anything is touched.
    const juce::Component::SafePointer<Orvane::SVGImageView> image(bannerImage);
    const auto alive = weakAlive();
    // Decoded by the service at the banner's size, which the banner then finds in the decoded-picture cache.
    const int status = context.imageService.requestImage(
        address, version,
        [this, alive, image, address, version](const juce::String&, const juce::String&, const juce::Image&) {
            if (!isAlive(alive) || image == nullptr)
                return;
            // Fills the whole banner and keeps the picture's proportions, cutting off what sticks
            // out.
            image->setImagePlacement(juce::RectanglePlacement(juce::RectanglePlacement::fillDestination));
            image->setProperty("imageFileName", context.imageService.getCachedFile(address, version));
            // The banner's own bounds are passed as the target, so it stays in place while it
            // fades in.
            animateComponent(image.getComponent(), image->getBounds(), bannerFadeMs, false, {}, 1.0f, 0.3, 0.1);
        },
        bannerImage != nullptr ? bannerImage->decodingSize() : juce::Rectangle<int>());
    // A failure is only logged. The banner then stays transparent unless the callback runs, and
    // the rest of the page is set up as usual.
    if (status != ImageService::imageFound)
        spdlog::error("Image Failed to load for {}. {}", product.getName().toStdString(),
                      ImageService::getStatusText(status).toStdString());
}

void ProductViewController::setupProductName()
{
    productName = findIn<Orvane::SVGLabel>(findCell("ProductBannerView"), "productName");
    const auto address = bannerAddress();
    const auto version = product.getFirstLibrary().internal_version_number;
    // The banner image carries the name; without one the label shows it.
    const bool noBanner = address.isEmpty() || context.imageService.getCachedFile(address, version).isEmpty();
    if (productName != nullptr)
    {
        productName->setProperty("value", product.getDisplayGroup());
        // Decided from the cache as it is at this moment, so an address whose picture has not been
        // stored yet also shows the name.
        productName->setProperty("visible", noBanner);
    }
    if (auto* view = getView())
        view->setDescription("Product Info page for " + product.getDisplayGroup());
}

void ProductViewController::setupCloseButton()
{
    closeButton = findIn<Orvane::SVGButton>(findCell("ProductBannerView"), "closeButton");
    if (closeButton != nullptr)
        closeButton->setDescription("Return to products List");
}

// The handler is registered under the button's own URL. Without a close button the handler is
// dropped.
void ProductViewController::setCloseHandler(std::function<void()> handler)
{
    if (closeButton != nullptr)
        handleButtonClick(Orvane::SVGClass::getURL(*closeButton), false, std::move(handler));
}

void ProductViewController::setupPercentageLabel()
{
    percentageLabel = findIn<Orvane::SVGLabel>(findCell("ProductInfoBar"), "percentageLabel");
    // Empty until updateInfoBar has a percentage to show.
    if (percentageLabel != nullptr)
        percentageLabel->setProperty("value", juce::String());
}

void ProductViewController::setupTitleLabel()
{
    auto* cell = findCell("ProductInfoBar");
    if (cell != nullptr)
        cell->setAccessible(false);
    titleLabel = findIn<Orvane::SVGLabel>(cell, "titleLabel");
    if (titleLabel != nullptr)
        titleLabel->setProperty("value", product.getDisplayGroup());
}

void ProductViewController::setupProgressDial()
{
    progressDial = findIn<Orvane::RotaryDial>(findCell("ProductInfoBar"), "progressDial");
    if (progressDial == nullptr)
        return;
    // Hidden until a status report brings progress; updateInfoBar shows it and hides it again once
    // the product is installed.
    progressDial->setProperty("visible", false);
    progressDial->setAlwaysOnTop(true);
}

void ProductViewController::setupHtmlView()
{
    htmlView = findIn<Orvane::SVGHtml>(findCell("ProductHTML"), "htmlView");
    if (htmlView != nullptr)
        htmlView->setProperty("value", Orvane::SVGHtml::wrapFragment(product.getHtml(false)));
}

// Turns the index stored in a control into a copy of the library at that place in the page's
// product. With two libraries, 0 and 1 are accepted, while 2 and -1 are refused. On false the
// output is left untouched. Handing out a copy lets a command go on using the library even if the
// page's product is replaced meanwhile.
bool ProductViewController::libraryAtControl(const juce::ValueTree& state, qwcore::OwnedLibrary& library) const
{
    // A control without an index must not stand for the first library.
    if (!state.hasProperty("index"))
        return false;
    const int index = state["index"];
    const auto& libraries = product.getLibraries();
    if (!juce::isPositiveAndBelow(index, static_cast<int>(libraries.size())))
        return false;
    library = libraries[static_cast<std::size_t>(index)];
    return true;
}

void ProductViewController::setupActionButton()
{
    // One handler serves the action buttons of all rows. The state passed in belongs to the
    // clicked control and tells which library is meant.
    handlePropertyChange(actionButtonPath, false, "clicked",
                         [this](const juce::String&, const juce::var& value, juce::ValueTree& state) {
                             // Only the change to true is a click; the change back to false is
                             // ignored.
                             if (!static_cast<bool>(value))
                                 return;
                             qwcore::OwnedLibrary library;
                             if (!libraryAtControl(state, library))
                                 return;
                             // The command was stored by buildActionButtonChanges together with
                             // the label, so a click runs what the button offers at that moment.
                             const auto command = state.getProperty("libraryState").toString();
                             if (command.isNotEmpty())
                                 performCommand(library, command);
                         });
}

void ProductViewController::setupRepairButton()
{
    handlePropertyChange(repairButtonPath, false, "clicked",
                         [this](const juce::String&, const juce::var& value, juce::ValueTree& state) {
                             if (!static_cast<bool>(value))
                                 return;
                             qwcore::OwnedLibrary library;
                             // The row's own button asks for the ordinary repair. The full repair
                             // is started only by its command text in performCommand.
                             if (libraryAtControl(state, library))
                                 repairLibrary(library, false);
                         });
}

void ProductViewController::setupFileManagmentButton()
{
    handlePropertyChange(fileManagementPath, false, "selectedItem",
                         [this](const juce::String&, const juce::var&, juce::ValueTree& state) {
                             qwcore::OwnedLibrary library;
                             if (!libraryAtControl(state, library))
                                 return;
                             // The selected index counts in the command array, which runs parallel
                             // to the labels shown. With repair and locate in the list, index 1
                             // means locate.
                             const int selected = state["selectedIndex"];
                             const auto commands = state["commandArray"];
                             // Stays empty if the index lies outside the array, for example when
                             // nothing is selected and the index is -1.
                             juce::String command;
                             if (const auto* array = commands.getArray();
                                 array != nullptr && juce::isPositiveAndBelow(selected, array->size()))
                                 command = array->getReference(selected).toString();
                             performCommand(library, command);
                         });
}

// ------------------------------------------------------------------------------------------------ rows

juce::var ProductViewController::makeLibraryRowData(const qwcore::OwnedLibrary& library, int index) const
{
    // The record has two parts: properties of the row itself, of which library_version_id is read
    // back by findLibraryRow, and a targets list with the changes for the controls inside the row.
    auto* record = new juce::DynamicObject();
    record->setProperty("genre", "QWProductLibraryRow");
    // A var has no unsigned 64-bit type, so the id is stored as signed. findLibraryRow casts it
    // back, and ids above the signed range survive the round trip.
    record->setProperty("library_version_id", static_cast<juce::int64>(library.library_version_id));
    record->setProperty("display_group", library.display_group);
    record->setProperty("index", index);

    juce::Array<juce::var> targets;
    const auto bytes = library.getBytesToDownload();
    // Title "Strings" with version "1.2" gives "Strings (1.2 / size)" while there is something to
    // download, and "Strings (1.2)" when the byte count is 0.
    auto text = library.title_without_version_number + " (" + library.version_number;
    if (bytes != 0)
        text << " / " << juce::String(qwcore::formatBytes(bytes));
    text << ")";
    addChange(targets, "label", "value", text);

    // updateFileManagementButton sends the same four changes after a status report. A change to
    // one list has to be made in the other as well.
    const auto items = buildFileManagementItems(library);
    addChange(targets, "fileManagementButton", "enable", !items.commands.isEmpty());
    addChange(targets, "fileManagementButton", "items", items.labels);
    addChange(targets, "fileManagementButton", "commandArray", items.commands);
    addChange(targets, "fileManagementButton", "index", index);

    buildActionButtonChanges(targets, library);
    // Each of the three controls needs its own copy of the index, because libraryAtControl reads
    // it from the clicked control and ignores the click without it.
    addChange(targets, "actionButton", "index", index);
    addChange(targets, "repairButton", "index", index);
    addChange(targets, "repairButton", "visible", library.sampler == samplerOrvane && library.is_installed);

    record->setProperty("targets", targets);
    return juce::var(record);
}

// Picks label, command and colours by precedence: warnings win over the phase, and the installed
// phase wins over the run state. An installed library with warnings thus shows an enabled warning
// button, one without them a disabled installed button, and a library in phase 0 with run state 2
// offers resume.
void ProductViewController::buildActionButtonChanges(juce::Array<juce::var>& changes,
                                                     const qwcore::OwnedLibrary& library) const
{
    // Sent first so that a button once disabled as installed can be used again. The installed
    // branch appends a second entry for the same property, which relies on the entries being
    // applied in list order.
    addChange(changes, "actionButton", "enable", true);
    const auto state = [&](const char* key, const juce::String& command, const juce::var& colours) {
        addChange(changes, "actionButton", "label", getString(key));
        addChange(changes, "actionButton", "libraryState", command);
        // The colours are sent with each state; otherwise a row would keep its warning colours
        // after the warning has gone.
        addChange(changes, "actionButton", "buttonStateColours", colours);
    };
    const auto& status = library.status;
    if (library.hasWarnings())
    {
        state("INDIVIDUAL_PRODUCT_ACTION_BUTTON_WARNING", AppConstants::warning, warningColours());
    }
    else if (status.phase == phaseInstalled)
    {
        // The command is stored here too, but the entry after it disables the button.
        state("INDIVIDUAL_PRODUCT_ACTION_BUTTON_INSTALLED", AppConstants::installed, normalColours());
        addChange(changes, "actionButton", "enable", false);
    }
    else if (status.runState == runReady)
        state("INDIVIDUAL_PRODUCT_ACTION_BUTTON_INSTALL", AppConstants::install, normalColours());
    else if (status.runState == runWaiting)
        state("INDIVIDUAL_PRODUCT_ACTION_BUTTON_WAITING", AppConstants::waiting, normalColours());
    else if (status.runState == runPaused)
        state("INDIVIDUAL_PRODUCT_ACTION_BUTTON_RESUME", AppConstants::resume, normalColours());
    else if (status.runState == runRunning)
        state("INDIVIDUAL_PRODUCT_ACTION_BUTTON_PAUSE", AppConstants::pause, normalColours());
    // Stopping: the button keeps its text and command until the library settles.
}

// Builds the menu from phase and sampler. An installed library of the Orvane sampler gets the long
// list, an installed one of another sampler only reset, and an Orvane library in phase none repair
// and locate. All else yields empty lists, which the callers turn into a disabled button.
ProductViewController::FileManagementItems
ProductViewController::buildFileManagementItems(const qwcore::OwnedLibrary& library) const
{
    FileManagementItems items;
    // Adds to both lists in one step, since a selection is turned into a command by position
    // alone.
    const auto add = [&](const juce::String& command, const char* key) {
        items.commands.add(command);
        items.labels.add(getString(key));
    };
    const auto phase = library.status.phase;
    if (phase == phaseInstalled && library.sampler == samplerOrvane)
    {
        add(AppConstants::repair, "INDIVIDUAL_PRODUCT_FILE_MANAGEMENT_COMBOBOX_REPAIR");
        // Optional entries shift the ones after them. With this entry present optimise has index
        // 3, without it index 2, so positions must not be hard-coded anywhere.
        if (library.is_kiln)
            add(AppConstants::repairAllKiln, "INDIVIDUAL_PRODUCT_FILE_MANAGEMENT_COMBOBOX_KILN_REPAIR");
        add(AppConstants::locate, "INDIVIDUAL_PRODUCT_FILE_MANAGEMENT_COMBOBOX_RELOCATE");
        if (library.canBeOptimised())
            add(AppConstants::optimise, "INDIVIDUAL_PRODUCT_FILE_MANAGEMENT_COMBOBOX_OPTIMISE");
        add(AppConstants::reset, "INDIVIDUAL_PRODUCT_FILE_MANAGEMENT_COMBOBOX_RESET");
    }
    else if (phase == phaseInstalled)
    {
        add(AppConstants::reset, "INDIVIDUAL_PRODUCT_FILE_MANAGEMENT_COMBOBOX_RESET");
    }
    else if (phase == phaseNone && library.sampler == samplerOrvane)
    {
        add(AppConstants::repair, "INDIVIDUAL_PRODUCT_FILE_MANAGEMENT_COMBOBOX_REPAIR");
        add(AppConstants::locate, "INDIVIDUAL_PRODUCT_FILE_MANAGEMENT_COMBOBOX_RELOCATE");
    }
    return items;
}

// Finds a row by the id kept in its properties. Banner, info bar, separators and HTML carry no
// such id and are skipped. Null means that no row shows this library.
Orvane::SVGClass* ProductViewController::findLibraryRow(std::uint64_t libraryVersionId) const
{
    if (scrollView == nullptr)
        return nullptr;
    for (int i = 0; i < scrollView->getNumCells(); ++i)
    {
        auto* control = dynamic_cast<Orvane::SVGClass*>(scrollView->getCell(i));
        if (control == nullptr || !control->properties.hasProperty("library_version_id"))
            continue;
        // Ids are compared whole: two libraries whose ids share their low 32 bits are different rows.
        const auto id = static_cast<juce::int64>(control->properties["library_version_id"]);
        if (static_cast<std::uint64_t>(id) == libraryVersionId)
            return control;
    }
    return nullptr;
}

// Sends only what can change with the status. The list has no index entry, as that was given with
// the row data.
void ProductViewController::updateActionButton(Orvane::SVGClass& row, const qwcore::OwnedLibrary& library)
{
    juce::Array<juce::var> changes;
    buildActionButtonChanges(changes, library);
    row.setProperty("targets", changes);
}

void ProductViewController::updateFileManagementButton(Orvane::SVGClass& row, int index,
                                                       const qwcore::OwnedLibrary& library)
{
    // Labels, commands and enabling are sent as one set, so that a selection is looked up in the
    // commands that belong to the labels on screen.
    const auto items = buildFileManagementItems(library);
    juce::Array<juce::var> changes;
    addChange(changes, "fileManagementButton", "enable", !items.commands.isEmpty());
    addChange(changes, "fileManagementButton", "items", items.labels);
    addChange(changes, "fileManagementButton", "commandArray", items.commands);
    addChange(changes, "fileManagementButton", "index", index);
    row.setProperty("targets", changes);
}

// Takes a percentage from 0 to 100. The label shows whole percents and the dial wants a fraction:
// 42.7 gives 42 on the label and 0.427 on the dial.
void ProductViewController::updateInfoBar(bool visible, double percent)
{
    if (percentageLabel != nullptr)
    {
        // Truncated: 99.9 % is not done yet.
        const auto whole = static_cast<juce::int64>(percent);
        percentageLabel->setProperty("value", getString("PERCENTAGE_VALUE", juce::StringArray(juce::String(whole))));
        percentageLabel->setProperty("visible", visible);
    }
    if (progressDial != nullptr)
    {
        progressDial->setProperty("value", percent * 0.01);
        progressDial->setProperty("visible", visible);
    }
}

// Takes a report for any library, not just those on this page. The shared list is updated first,
// because the row and the info bar below are drawn from it rather than from the report.
void ProductViewController::libraryStatusChanged(std::uint64_t libraryVersionId,
                                                 const qwcore::LibraryDownloaderStatus& status)
{
    auto* state = context.productState.get();
    if (state != nullptr)
        state->updateLibraryStatus(libraryVersionId, status);
    // The report has been recorded by now, so leaving here only skips the drawing.
    if (!product.containsLibraryVersion(libraryVersionId))
        return;

    if (auto* row = findLibraryRow(libraryVersionId); row != nullptr && state != nullptr)
    {
        if (const auto* record = state->findLibrary(libraryVersionId))
        {
            // Copied because the pointer leads into the shared list and ends with its next
            // refresh.
            const auto library = *record;
            updateActionButton(*row, library);
            // The index is taken from the page's own product, since libraryAtControl resolves it
            // there. An index from any other list could select the wrong library.
            if (const int index = product.indexOfLibraryVersion(libraryVersionId); index >= 0)
                updateFileManagementButton(*row, index, library);
        }
    }

    // Nothing is left to do when the list has no such product or when it equals the page's copy;
    // the info bar then keeps what it shows.
    const auto* holder = state != nullptr ? state->findProduct(libraryVersionId) : nullptr;
    if (holder == nullptr || *holder == product)
        return;
    // From here on clicks resolve to the fresh library records, and the progress below is read
    // from them.
    product = *holder;

    // Installing is tested first, so it decides which percentage is shown if a product is both
    // installing and downloading. If none of the three applies, the bar is left as it is.
    if (product.isInstalling())
        updateInfoBar(true, product.getInstallProgress());
    else if (product.isDownloading())
        updateInfoBar(true, product.getDownloadProgress());
    else if (product.isInstalled())
        updateInfoBar(false, 0.0);
}

// Takes a new copy of the product after the shared list has been rebuilt, found through the
// version id of its first library. If the list no longer has that library, the old copy stays.
void ProductViewController::repopulate()
{
    if (context.productState == nullptr)
        return;
    if (const auto* found = context.productState->findProduct(product.getFirstLibrary().library_version_id))
        product = *found;
}

// ------------------------------------------------------------------------------------------------ commands

void ProductViewController::performCommand(const qwcore::OwnedLibrary& library, const juce::String& command)
{
    // Commands are compared without regard to case, and the first match wins. A text that matches
    // none of them does nothing.
    const auto text = command.toLowerCase();
    const auto is = [&text](const juce::String& candidate) { return text == candidate.toLowerCase(); };
    if (is(AppConstants::install))
        installLibrary(library);
    else if (is(AppConstants::pause))
    {
        if (context.core != nullptr)
            context.core->pauseDownload(library.library_version_id);
    }
    else if (is(AppConstants::resume))
    {
        if (context.core != nullptr)
            context.core->resumeDownload(library.library_version_id);
    }
    else if (is(AppConstants::locate))
        relocateLibrary(library);
    else if (is(AppConstants::reset))
        resetLibrary(library);
    else if (is(AppConstants::repair))
        repairLibrary(library, false);
    else if (is(AppConstants::fullRepair))
        repairLibrary(library, true);
    else if (is(AppConstants::optimise))
        optimiseLibrary();
    else if (is(AppConstants::repairAllKiln))
    {
        // Works on everything the core reports as owned, not only on this product. The library
        // whose row was used plays no special part.
        auto all = context.core != nullptr ? context.core->getOwnedLibraries() : std::vector<qwcore::OwnedLibrary>{};
        repairKilnLibrary(all);
    }
    else if (is(AppConstants::move))
        moveLibraryContent(library);
}

// Accepts a null view and a page without a parent, so the handlers can call it without testing
// either.
void ProductViewController::hideOnParent(juce::Component* view, bool animate)
{
    if (auto* parent = getParentController(); parent != nullptr && view != nullptr)
        parent->hideComponent(view, animate);
}

void ProductViewController::showDownloadsTab()
{
    // Has an effect only if the parent is the home navigation; under any other parent the call is
    // ignored.
    if (auto* home = dynamic_cast<HomeNavigation*>(getParentController()))
        home->showTab("downloads");
}

// Shared last step for the install, locate, move and repair screens. A null screen is accepted and
// shows nothing, which is how an unknown sampler ends.
void ProductViewController::presentChildScreen(std::shared_ptr<QWInstallerBase> screen, bool completionShowsDownloads)
{
    auto* parent = getParentController();
    if (screen == nullptr || parent == nullptr)
        return;
    // Stored before it is shown, because the parent is handed only the view. The page lets go of
    // its previous child screen here.
    childScreen = std::move(screen);
    // The screen calls these itself, so it exists while they run; the page owns the screen.
    auto* shown = childScreen.get();
    childScreen->setCancelHandler([this, shown] { hideOnParent(shown->getView(), true); });
    childScreen->setCompletionHandler([this, shown, completionShowsDownloads](std::vector<qwcore::OwnedLibrary>) {
        // The screen is hidden before the tab changes. The libraries handed over by the screen are
        // not used.
        hideOnParent(shown->getView(), true);
        if (completionShowsDownloads)
            showDownloadsTab();
    });
    parent->showComponent(childScreen->getView(), true);
}

void ProductViewController::installLibrary(const qwcore::OwnedLibrary& library)
{
    auto* factory = context.screenFactory.get();
    if (getParentController() == nullptr || factory == nullptr)
        return;
    // The sampler selects the installer. Any other value leaves the pointer null, and
    // presentChildScreen then does nothing.
    std::shared_ptr<QWInstallerBase> screen;
    if (library.sampler == samplerBasic)
        screen = factory->makeBasicInstaller(context, library);
    else if (library.sampler == samplerOrvane)
        screen = factory->makeSingleInstaller(context, library, nullptr);
    presentChildScreen(std::move(screen), true);
}

void ProductViewController::relocateLibrary(const qwcore::OwnedLibrary& library)
{
    // Locating and moving use the same screen and differ in the last argument, 0 here and 1 for a
    // move. Both return to this page on completion.
    if (getParentController() != nullptr && context.screenFactory != nullptr)
        presentChildScreen(context.screenFactory->makeLocateLibrary(context, library, 0), false);
}

void ProductViewController::moveLibraryContent(const qwcore::OwnedLibrary& library)
{
    if (getParentController() != nullptr && context.screenFactory != nullptr)
        presentChildScreen(context.screenFactory->makeLocateLibrary(context, library, 1), false);
}

void ProductViewController::repairLibrary(const qwcore::OwnedLibrary& library, bool fullRepair)
{
    // Completion leads to the downloads tab, as it does after an install.
    if (getParentController() != nullptr && context.screenFactory != nullptr)
        presentChildScreen(context.screenFactory->makeRepair(context, library, fullRepair ? 1 : 0), true);
}

// Keeps only kiln libraries that are installed. Of one installed kiln library, one kiln library
// not installed and one installed other library, only the first is passed on. The caller's list is
// not changed.
void ProductViewController::repairKilnLibrary(std::vector<qwcore::OwnedLibrary>& libraries)
{
    std::vector<qwcore::OwnedLibrary> kept;
    for (const auto& library : libraries)
        if (library.is_kiln && library.is_installed)
            kept.push_back(library);
    if (getParentController() != nullptr && context.screenFactory != nullptr)
        presentChildScreen(context.screenFactory->makeMultiRepair(context, kept), true);
}

// Opens the optimisation screen and prepares its run. The run itself starts only when the user
// triggers the action handler.
void ProductViewController::optimiseLibrary()
{
    auto* parent = getParentController();
    if (dynamic_cast<HomeNavigation*>(parent) == nullptr || context.screenFactory == nullptr)
        return;
    // Copied at opening, so the screen and the free-line flag keep to the same library even if a
    // status report replaces the product.
    const auto first = product.getFirstLibrary();
    auto screen = context.screenFactory->makeOptimise(context, first);
    if (screen == nullptr)
        return;
    screen->setupDefaultState();

    auto* shown = screen.get();
    // The callbacks from the core hold the screen weakly, so a long run does not keep it alive.
    // The raw pointer is used only in handlers that the screen runs itself.
    const std::weak_ptr<OptimiseViewController> weakScreen(screen);
    const bool freeLine = first.is_kiln;
    screen->setActionHandler([this, shown, weakScreen, freeLine] {
        // Comes before the start, so that a result or a refusal replaces the progress state and
        // not the other way round.
        shown->showInProgressState(freeLine);
        if (context.core == nullptr)
            return;
        const auto pageAlive = weakAlive();
        // Progress and result arrive on core threads. Both come back to the message thread, where the page and
        // the screen are known to exist or to be gone: a core thread never touches either.
        auto progress = [weakScreen](int done, int total) {
            juce::MessageManager::callAsync([weakScreen, done, total] {
                if (auto target = weakScreen.lock())
                    target->updateProgress(done, total);
            });
        };
        // The context is captured by its own reference because the branch for a page that has gone
        // must not reach it through the page. The context therefore has to outlive the run.
        auto finished = [this, &context = context, pageAlive,
                         weakScreen](qwcore::Orvane::VeltraneOptimiseResult result) {
            juce::MessageManager::callAsync([this, &context, pageAlive, weakScreen, result] {
                if (isAlive(pageAlive))
                    optimiseFinished(weakScreen, result);
                else // the run is over even though the page has gone: its quit guard goes too
                    OptimiseViewController::deliverResult(context, weakScreen, result);
            });
        };
        try
        {
            // Passes all libraries of the product as it is at the click, not just the first one
            // the screen was made with.
            context.core->optimiseLibraries(product.getLibraries(), std::move(progress), std::move(finished));
        }
        catch (const std::exception& e)
        {
            // A refused start never answers: the screen shows the general error instead of running forever.
            spdlog::error("Optimisation refused: {}", e.what());
            shown->showResult({ {}, -1 });
        }
    });
    screen->setCancelHandler([this, shown] { hideOnParent(shown->getView(), false); });

    optimiseScreen = std::move(screen);
    parent->showComponent(optimiseScreen->getView(), true);
}

// Runs on the message thread while the page exists. The list is refreshed before the result is
// delivered, so that whatever follows the result finds the new state in it.
void ProductViewController::optimiseFinished(const std::weak_ptr<OptimiseViewController>& screen,
                                             const qwcore::Orvane::VeltraneOptimiseResult& result)
{
    if (context.productState != nullptr)
        context.productState->refresh();
    OptimiseViewController::deliverResult(context, screen, result);
}

// Asks which reset is wanted: the first action undoes the latest update, the second resets the
// entire library. Both end in startReset and differ in its flag.
void ProductViewController::resetLibrary(const qwcore::OwnedLibrary& library)
{
    auto* parent = getParentController();
    if (parent == nullptr)
        return;
    resetDialogue = std::make_shared<ConfirmationDialog>(context);
    resetDialogue->setTitle(getString("RESET_LIBRARY_TITLE"));
    resetDialogue->setSubtitle(getString("RESET_LIBRARY_SUB_TITLE"));
    resetDialogue->setAction1Text(getString("RESET_LIBRARY_LATEST_UPDATE_BUTTON_TITLE"));
    resetDialogue->setAction2Text(getString("RESET_LIBRARY_ENTIRE_LIBRARY_BUTTON_TITLE"));

    // The handlers are stored in the dialogue itself, so a shared pointer in them would form a
    // cycle and the dialogue would never be freed.
    const std::weak_ptr<ConfirmationDialog> dialogue = resetDialogue;
    // Gives null once the dialogue has gone, which hideOnParent accepts.
    const auto viewOf = [](const std::weak_ptr<ConfirmationDialog>& weak) -> juce::Component* {
        const auto shown = weak.lock();
        return shown != nullptr ? shown->getView() : nullptr;
    };
    resetDialogue->setCancelHandler([this, dialogue, viewOf] { hideOnParent(viewOf(dialogue), true); });
    resetDialogue->setAction1Handler([this, dialogue, viewOf, library] {
        // Only one reset runs at a time. Further clicks, also in a dialogue opened later, are
        // ignored until resetFinished clears the flag.
        if (getParentController() == nullptr || resetRunning)
            return;
        hideOnParent(viewOf(dialogue), true);
        startReset(library, false, dialogue);
    });
    resetDialogue->setAction2Handler([this, dialogue, library] {
        // The dialogue stays up while the store works.
        if (getParentController() == nullptr || resetRunning)
            return;
        startReset(library, true, dialogue);
    });
    parent->showComponent(resetDialogue->getView(), true);
}

void ProductViewController::startReset(const qwcore::OwnedLibrary& library, bool entireLibrary,
                                       std::weak_ptr<ConfirmationDialog> dialogue)
{
    // Copied on the message thread, so that the worker does not have to read the page's context.
    auto core = context.core;
    if (core == nullptr)
        return;
    // Set only after the core is known to exist. It is cleared in resetFinished, so setting it
    // before an early return would block later resets.
    resetRunning = true;
    // The store may take minutes to answer. The request runs on a thread of its own, which no library refresh
    // empties, and its outcome comes back to the message thread only while the page exists.
    std::thread([core, library, entireLibrary, alive = weakAlive(), page = this, dialogue = std::move(dialogue)] {
        bool failed = false;
        juce::String error;
        // An exception that leaves a thread function ends the process. The text is copied into a
        // string because the exception object is gone by the time the message thread runs.
        try
        {
            core->resetLibrary(library, entireLibrary);
        }
        catch (const std::exception& e)
        {
            failed = true;
            error = juce::String::fromUTF8(e.what());
        }
        // The page pointer is used only after the token has been tested on the message thread; the
        // worker itself never follows it.
        juce::MessageManager::callAsync([alive, page, failed, error, dialogue] {
            if (isAlive(alive))
                page->resetFinished(failed, error, dialogue);
        });
    }).detach();
}

void ProductViewController::resetFinished(bool failed, const juce::String& error,
                                          const std::weak_ptr<ConfirmationDialog>& dialogue)
{
    // Cleared before the outcome is looked at, so the user can try again after a failure too.
    resetRunning = false;
    if (failed)
    {
        // The dialogue is left alone here. After a failed reset of the entire library it is still
        // up, and the choice can be made again.
        showResetLibraryError(error);
        return;
    }
    try
    {
        if (context.productState != nullptr)
            context.productState->refresh();
        // Has to follow the refresh, since it copies the product from the rebuilt list.
        repopulate();
    }
    catch (const std::exception& e)
    {
        // The reset itself has succeeded here, but an error while fetching the new list is
        // reported through the same alert.
        showResetLibraryError(juce::String::fromUTF8(e.what()));
        return;
    }
    // Matters for the reset of the entire library, whose dialogue stayed up during the work. The
    // other action has hidden its dialogue already.
    if (const auto shown = dialogue.lock())
        hideOnParent(shown->getView(), false);
}

void ProductViewController::showResetLibraryError(const juce::String& message)
{
    // The page owns the alert, and a new error replaces the one before it.
    resetErrorAlert = std::make_unique<AlertDialogue>(context);
    resetErrorAlert->setTitle(getString("RESET_LIBRARY_ERROR_TITLE"));
    // The store's text is shown as it stands, never read as markup.
    resetErrorAlert->setSubtitlePlainText(message, {});
    resetErrorAlert->setActionButtonText(getString("BACK_BUTTON_TITLE"));
    // The handler is kept by the alert, so a plain pointer is enough and the alert does not own
    // itself.
    auto* alert = resetErrorAlert.get();
    resetErrorAlert->setActionHandler([this, alert] { hideOnParent(alert->getView(), false); });
    if (auto* parent = getParentController())
        parent->showComponent(alert->getView(), true);
}
