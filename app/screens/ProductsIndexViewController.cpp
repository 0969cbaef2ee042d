/*
 * Fills a grid with products filtered, searched and sorted by the user's choice, and turns clicks
 * on its cells into installs, updates, optimising, pausing, resuming or a product page. A changed
 * choice asks the product state for a list, makes one property record per product and gives the
 * records to the grid. Cell, record and product share one index, so the lookup tables are rebuilt
 * whenever the page's product copies are replaced. Status reports patch a built cell directly, or
 * mark the record of an unbuilt one to be made afresh. The Kiln page runs the same code behind an
 * HTML notice.
 */
#include "app/screens/ProductsIndexViewController.h"
#include "app/screens/ProductViewController.h"

#include "app/screens/HomeNavigation.h"
#include "app/screens/ImageService.h"
#include "app/screens/OptimiseViewController.h"
#include "app/screens/ProductCell.h"
#include "app/screens/ProductStateController.h"
#include "app/screens/QWInstallerBase.h"
#include "app/screens/ScreenFactory.h"
#include "app/shell/QuarrowContext.h"
#include "app/shell/QuarrowInterface.h"

#include "orvane/foundation/ValueHelpers.h"
#include "orvane/widgets/SVGCachedFlexBox.h"
#include "orvane/widgets/SVGComboBox.h"
#include "orvane/widgets/SVGFlexBox.h"
#include "orvane/widgets/SVGHtml.h"
#include "orvane/widgets/SVGImageView.h"
#include "orvane/widgets/SVGLabel.h"
#include "qwcore/core/Utilities.h"

#include "BinaryData.h"

#include <spdlog/spdlog.h>

namespace
{
// These texts serve three purposes at once: the tag's label, the key into the description and
// exclusion tables, and the filter name passed to the product state. updateFilterButtons also
// compares them with the button's text, so a changed label has to change in all these places
// together.
constexpr const char* notInstalledFilter = "NOT INSTALLED";
constexpr const char* installedFilter = "INSTALLED";
constexpr const char* updatesFilter = "UPDATES";
constexpr const char* firstSortItem = "Alphabetically : A - Z";
constexpr int fadeInMs = 125;

// The button takes its colours as a list of three; the middle entry is left as an empty text and
// the callers choose the first and third.
juce::var colours(const char* first, const char* third)
{
    return juce::Array<juce::var>{ first, juce::String(), third };
}

juce::var indexNormalColours() { return colours("0xffbcccd4", "0xffbcccd4"); }
juce::var indexWarningColours() { return colours("0x7fff0000", "0xffff0000"); }

juce::var indexChange(const juce::String& target, const juce::String& property, const juce::var& value)
{
    return Orvane::makePropertyChangeObject(target, property, value);
}

// The names of the cell's parts and properties that the records' changes use, made once: a text made from a
// literal is allocated each time, and a list makes about ten changes per product.
namespace CellNames
{
const juce::String productName{ "productName" }, productImage{ "productImage" }, sizeLabel{ "sizeLabel" },
    actionButton{ "actionButton" }, visible{ "visible" }, value{ "value" }, imageFileName{ "imageFileName" },
    label{ "label" }, libraryState{ "libraryState" }, buttonStateColours{ "buttonStateColours" }, toggle{ "toggle" };
} // namespace CellNames

const juce::String productDefaultPackShotName{ "default-library-pack-shot" };

// Library ids and byte counts travel in the records as decimal text, because juce::var has a
// signed 64-bit integer but no unsigned one. Code that compares an id with a cell's property has
// to go through this same form.
juce::String decimal(std::uint64_t value) { return juce::String(static_cast<juce::uint64>(value)); }

std::vector<juce::String> toVector(const juce::StringArray& texts)
{
    return std::vector<juce::String>(texts.begin(), texts.end());
}

// Compares position by position, so the same products in another order count as a different list
// and a new sort order refills the grid. Products are compared by their whole value, not by id: a
// product whose state has changed makes the lists differ too.
bool sameProducts(const std::vector<const OwnedProduct*>& a, const std::vector<OwnedProduct>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(*a[i] == b[i]))
            return false;
    return true;
}

// The list holds pointers to products owned elsewhere. The page keeps copies, so its clicks and
// records do not depend on how long those products live. No pointer in the list may be null.
std::vector<OwnedProduct> copiesOf(const std::vector<const OwnedProduct*>& list)
{
    std::vector<OwnedProduct> copies;
    copies.reserve(list.size());
    for (const auto* product : list)
        copies.push_back(*product);
    return copies;
}

// Makes the real product page. The maker is held as a function in a member, so showProduct knows
// the page merely as a Controller, and the close handler is already in place when the page is
// handed back.
ProductsIndexViewController::ProductPageMaker defaultProductPageMaker()
{
    return [](QuarrowContext& context, const OwnedProduct& product, std::function<void()> onClose) {
        auto page = std::make_shared<ProductViewController>(context, product);
        page->setCloseHandler(std::move(onClose));
        return std::shared_ptr<Controller>(std::move(page));
    };
}
} // namespace

ProductsIndexViewController::ProductsIndexViewController(QuarrowContext& contextToUse, juce::String name)
    : QWViewControllerBase(contextToUse),
      viewName(std::move(name)),
      productPageMaker(defaultProductPageMaker())
{
    // The view comes first: the setup steps below look up their controls in it, and a control the
    // layout lacks is skipped by its step.
    setView(viewName);
    setupFilterMenu();
    setupEmptyLabel();
    setupProductsFlexbox();
    setupSortMenu();
    setupActionButton();
    setupProductClickButton();
    // The root view stays accessible: this JUCE hides every descendant of a component marked not accessible,
    // and the cells, tags and sort box must stay reachable by screen readers.
    if (isKilnPage())
        setupNewKilnHTMLView();
}

ProductsIndexViewController::~ProductsIndexViewController()
{
    // The grid calls back into this page while it deletes its cells.
    if (productsMatrixScroll != nullptr)
    {
        // These callbacks hold a plain pointer to this page. Its own members, staleRecords among
        // them, are destroyed before the base class is, so the grid must have let go of the
        // callbacks by then.
        productsMatrixScroll->setVisibleCellsCallback({});
        productsMatrixScroll->setPrepareRecordCallback({});
        productsMatrixScroll->setCellsFreedCallback({});
    }
}

//==============================================================================
void ProductsIndexViewController::setupFilterMenu()
{
    productFilterMenu = findControl<Orvane::SVGFlexBox>("productFilterMenu");
    if (productFilterMenu != nullptr)
        productFilterMenu->setAccessibleDescription("Filter menu");

    filterDescriptions.set(notInstalledFilter, "Toggle not installed filter");
    filterDescriptions.set(installedFilter, "Toggle installed filter");
    filterDescriptions.set(updatesFilter, "Toggle available updates filter");

    // The two groups overlap in NOT INSTALLED. After both calls INSTALLED excludes NOT INSTALLED,
    // UPDATES excludes NOT INSTALLED, and NOT INSTALLED excludes the other two. INSTALLED and
    // UPDATES share no group and can be active together.
    addExclusionGroup({ installedFilter, notInstalledFilter });
    addExclusionGroup({ notInstalledFilter, updatesFilter });

    buildFilterMenu();

    // The digits at the end of the path are the tag's index in the menu, which is also its index
    // among the keys of filterDescriptions. Both directions of the toggle arrive here, and the
    // value tells which one it is.
    handlePropertyChange("/" + viewName + "/productFilterMenu/[[:digit:]]+", true, "value",
                         [this](const juce::String& path, const juce::var& value, juce::ValueTree&) {
                             const int index = getIndexFromPath(path);
                             if (static_cast<bool>(value))
                                 selectFilter(index);
                             else
                                 deselectFilter(index);
                         });
}

// Records for every name of the group that the others in it are its rivals. A name met in an
// earlier group keeps its old rivals and gains the new ones, without duplicates, so groups may
// overlap and can be added in any order.
void ProductsIndexViewController::addExclusionGroup(const juce::StringArray& group)
{
    for (const auto& name : group)
    {
        juce::StringArray others(group);
        others.removeString(name, false);
        if (filterExclusions.contains(name))
        {
            auto list = filterExclusions[name];
            for (const auto& other : others)
                list.addIfNotAlreadyThere(other, false);
            filterExclusions.set(name, list);
        }
        else
        {
            filterExclusions.set(name, others);
        }
    }
}

// Makes one toggle tag per filter, in the order of the keys. selectFilter and deselectFilter read
// the same key list by index, so a filter must be added to filterDescriptions before this runs,
// not after.
void ProductsIndexViewController::buildFilterMenu()
{
    if (productFilterMenu == nullptr)
        return;
    const auto keys = filterDescriptions.getAllKeys();
    juce::Array<juce::var> tags;
    for (const auto& key : keys)
    {
        auto* tag = new juce::DynamicObject();
        tag->setProperty("genre", "ProductFilterTag");
        tag->setProperty("label", key);
        tag->setProperty("toggle", true);
        tags.add(juce::var(tag));
    }
    productFilterMenu->setCellData(tags);
    // Titles for screen readers can be set only once setCellData has made the cells. The loop
    // stops at the shorter of the two counts, so neither list is read past its end.
    for (int i = 0; i < productFilterMenu->getNumCells() && i < keys.size(); ++i)
        if (auto* button = dynamic_cast<juce::Button*>(productFilterMenu->getCell(i)))
        {
            button->setTitle(keys[i]);
            button->setDescription(filterDescriptions[keys[i]]);
        }
}

// Switches one filter on and takes its rivals out of the active set. With UPDATES and INSTALLED
// active, choosing NOT INSTALLED leaves NOT INSTALLED alone. An index outside the key list is
// ignored.
void ProductsIndexViewController::selectFilter(int index)
{
    const auto keys = filterDescriptions.getAllKeys();
    if (!juce::isPositiveAndBelow(index, keys.size()))
        return;
    const auto name = keys[index];
    activeFilters.addIfNotAlreadyThere(name);
    if (filterExclusions.contains(name))
        for (const auto& excluded : filterExclusions[name])
            activeFilters.removeString(excluded);
    updateProductList(activeFilters, searchText, sortOrder);
    // Runs after activeFilters has its final content, since the buttons are set from it. A button
    // switched off here tells its listeners, and if that leads to deselectFilter, the name is
    // already gone from the set and removing it again changes nothing.
    updateFilterButtons();
}

// Switching a filter off brings no rival back, so the other buttons need no update here. With no
// filter left the list is asked for with an empty filter set.
void ProductsIndexViewController::deselectFilter(int index)
{
    const auto keys = filterDescriptions.getAllKeys();
    if (!juce::isPositiveAndBelow(index, keys.size()))
        return;
    activeFilters.removeString(keys[index]);
    updateProductList(activeFilters, searchText, sortOrder);
}

void ProductsIndexViewController::updateFilterButtons()
{
    if (productFilterMenu == nullptr)
        return;
    for (int i = 0; i < productFilterMenu->getNumCells(); ++i)
    {
        auto* button = dynamic_cast<juce::Button*>(productFilterMenu->getCell(i));
        if (button == nullptr)
            break;
        // Buttons are matched by their text, not by index. Notification is wanted so that
        // listeners of the toggle see the change as they would a click.
        button->setToggleState(activeFilters.contains(button->getButtonText()), juce::sendNotification);
    }
}

//==============================================================================
void ProductsIndexViewController::setupEmptyLabel()
{
    emptyLabel = findControl<Orvane::SVGLabel>("emptyLabel");
    if (emptyLabel == nullptr)
        return;
    // The label fits its width to the text from its left edge: its centre goes back where the layout puts it.
    const auto centre = emptyLabel->getBounds().getCentre();
    emptyLabel->setProperty("value", getString("PRODUCT_INDEX_NO_PRODUCTS_TITLE"));
    emptyLabel->setCentrePosition(centre);
    emptyLabel->setProperty("visible", false);
}

void ProductsIndexViewController::setupProductsFlexbox()
{
    productsMatrixScroll = findControl<Orvane::SVGCachedFlexBox>("productsMatrixScroll");
    if (productsMatrixScroll == nullptr)
        return;
    productsMatrixScroll->setAccessibleDescription("Products list "
                                                   + juce::String(isKilnPage() ? "Kiln" : "My Products"));
    productsMatrixScroll->setVisibleCellsCallback(
        [this](Orvane::SVGCachedFlexBox*, juce::Array<juce::Component*> appeared, juce::Array<juce::Component*> left) {
            visibleCellsChanged(appeared, left);
        });
    productsMatrixScroll->setPrepareRecordCallback(
        [this](int index, Orvane::SVGCachedFlexBox::CellRecord& record) { prepareRecord(index, record.properties); });
    // A cell far from the view goes (a collector's grid would otherwise keep every cell ever scrolled past).
    // The status it showed may be newer than its record, so the record is made afresh before it is built again.
    productsMatrixScroll->setFreesFarCells(true);
    // The flags live in this page, not in the grid. The range check covers an index that no longer
    // fits the current list, as staleRecords is resized with each new one.
    productsMatrixScroll->setCellsFreedCallback([this](Orvane::SVGCachedFlexBox*, const juce::Array<int>& freed) {
        for (const int index : freed)
            if (index >= 0 && index < static_cast<int>(staleRecords.size()))
                staleRecords[static_cast<std::size_t>(index)] = true;
    });
}

void ProductsIndexViewController::setupSortMenu()
{
    sortComboBox = findControl<Orvane::SVGComboBox>("sortComboBox");
    if (sortComboBox == nullptr)
        return;
    sortComboBox->setTitle("Product Sort options");
    sortComboBox->setAccessibleDescription("Sort Order");

    // The item texts are also the values given to the product state as the sort order, so they are
    // more than labels. The Kiln page gets four of them, without the two download sizes; the other
    // page gets six.
    juce::Array<juce::var> items{ firstSortItem, "Alphabetically : Z - A" };
    if (!isKilnPage())
    {
        items.add("Download Size : Small - Large");
        items.add("Download Size : Large - Small");
    }
    items.add("Release Date : Old - New");
    items.add("Release Date : New - Old");
    sortComboBox->setProperty("items", items);
    sortComboBox->setProperty("selectedItem", firstSortItem);

    // The one place where a choice in the box reaches the list. setSortOrder relies on it: it sets
    // the box's selectedItem and leaves the refill to this handler.
    handlePropertyChange("/" + viewName + "/sortComboBox", false, "selectedItem",
                         [this](const juce::String&, const juce::var& value, juce::ValueTree&) {
                             sortOrder = value.toString();
                             updateProductList(activeFilters, searchText, sortOrder);
                         });
}

void ProductsIndexViewController::setupActionButton()
{
    // The number before actionButton in the path is the cell's index, which actionButtonClicked
    // reads back. The pattern spells out the path from HomeView downwards, so it depends on this
    // page's view sitting under contentView.
    handleButtonClick(
        "/HomeView/contentView/" + viewName + "/productsMatrixScroll/[[:digit:]]+\\/actionButton", true,
        Handler([this](const juce::String& path, const juce::var&, juce::ValueTree&) { actionButtonClicked(path); }));
}

void ProductsIndexViewController::setupProductClickButton()
{
    // A click on the cell itself arrives as its clicked property. The handler acts on true and
    // ignores the property going back to false, so one click opens one page.
    handlePropertyChange("/HomeView/contentView/" + viewName + "/productsMatrixScroll/[[:digit:]]+", true, "clicked",
                         [this](const juce::String& path, const juce::var& value, juce::ValueTree&) {
                             if (static_cast<bool>(value))
                                 productCellClicked(path);
                         });
}

// The notice is a document built into the binary. Its bytes are read as UTF-8 with the given
// length; a resource that is not found leaves the control as the layout made it.
void ProductsIndexViewController::setupNewKilnHTMLView()
{
    auto* html = findControl<Orvane::SVGHtml>("newKilnHTMLView");
    if (html == nullptr)
        return;
    int size = 0;
    const char* data = BinaryData::getNamedResource("NewKilnText_html", size);
    if (data == nullptr)
        return;
    html->setProperty("value", size > 0 ? juce::String::fromUTF8(data, size) : juce::String());
}

//==============================================================================
void ProductsIndexViewController::resetView() {}

// Reads the products again. The Kiln page is emptied and left so until a search, filter or sort
// fills it. The other page refreshes the product state, builds the new records and compares them
// with the grid before deciding whether any cell has to be rebuilt.
void ProductsIndexViewController::repopulate()
{
    if (isKilnPage())
    {
        products.clear();
        indexProducts();
        // Emptied through its cell data: the grid keeps its scrolling parts for a later search to fill.
        shownRecords.clear();
        if (productsMatrixScroll != nullptr)
            productsMatrixScroll->setCellData(juce::Array<juce::var>());
        return;
    }
    // Comes before listFor, whose result points at products owned by the product state: the
    // pointers have to be taken from the refreshed products.
    if (context.productState != nullptr)
        context.productState->refresh();
    auto list = listFor(activeFilters, searchText, sortOrder);
    const auto records = recordsFor(list);
    if (gridShows(records))
    {
        // The list read again shows exactly what the grid shows, and the view is where a fill leaves it:
        // the grid stays as it is (the sign-in reads the list twice in one go, and the cells are the costly
        // part) while the page takes the fresh copies of the products. The grid's records are kept, and so is
        // what is known of them: which ones are to be made afresh before their cells are built.
        auto stale = std::move(staleRecords);
        products = copiesOf(list);
        indexProducts();
        staleRecords = std::move(stale);
        return;
    }
    // Emptying first makes showList see a difference. Without it, a list equal to the page's
    // copies would return early there, although gridShows has just found that the grid does not
    // show it as wanted, for example because it is scrolled down.
    clearProducts();
    showList(list, records);
}

void ProductsIndexViewController::setSearchText(const juce::String& text)
{
    searchText = text;
    updateProductList(activeFilters, searchText, sortOrder);
}

// Selects a sort order from code. A text the box does not offer is refused, so a download-size
// order has no effect on the Kiln page, and asking for the current order does nothing.
void ProductsIndexViewController::setSortOrder(const juce::String& text)
{
    if (text == sortOrder || sortComboBox == nullptr)
        return;
    const auto* items = sortComboBox->SVGClass::properties["items"].getArray();
    if (items == nullptr || !items->contains(juce::var(text)))
        return;
    // Set before the box, so sortOrder already holds the new text when the selectedItem handler
    // runs.
    sortOrder = text;
    sortComboBox->setProperty("selectedItem", text);
}

// Asks the core to read the libraries again and then repopulates. The answer is passed on to the
// message thread, and the page is checked for being alive there, just before use. The done
// callback runs after the list is filled; it is not called when nobody is logged in or the page
// has gone.
void ProductsIndexViewController::refreshData(std::function<void()> done)
{
    if (context.core == nullptr || !context.core->isLoggedIn())
        return;
    context.core->refreshLibraries([this, alive = weakAlive(), done = std::move(done)] {
        juce::MessageManager::callAsync([this, alive, done] {
            if (!isAlive(alive))
                return;
            repopulate();
            if (done)
                done();
        });
    });
}

// Products, lookup tables, shown records and grid are emptied together. If one were left, an index
// or a comparison would refer to a list that is no longer there.
void ProductsIndexViewController::clearProducts()
{
    products.clear();
    indexProducts();
    shownRecords.clear();
    if (productsMatrixScroll != nullptr)
        productsMatrixScroll->setCellData(juce::Array<juce::var>());
}

void ProductsIndexViewController::updateProductList(const juce::StringArray& filters, const juce::String& search,
                                                    const juce::String& sort)
{
    // An unchanged choice is cheap: the list is found and compared, and no record is made. The
    // empty label is still brought up to date, as an empty result can equal an already empty page.
    auto list = listFor(filters, search, sort);
    // The records are built only for a list that differs from the one shown.
    if (sameProducts(list, products))
    {
        showEmptyLabel(list.empty());
        return;
    }
    const auto records = recordsFor(list);
    showList(list, records);
}

// The returned pointers refer to products the page does not own, so callers use them within the
// same call and copy what they keep. Without a product state the list is empty, which shows as no
// products.
std::vector<const OwnedProduct*> ProductsIndexViewController::listFor(const juce::StringArray& filters,
                                                                      const juce::String& search,
                                                                      const juce::String& sort) const
{
    return context.productState != nullptr
               ? context.productState->filteredProductsInPlace(isKilnPage(), toVector(filters), search, sort)
               : std::vector<const OwnedProduct*>();
}

juce::Array<juce::var> ProductsIndexViewController::recordsFor(const std::vector<const OwnedProduct*>& list)
{
    juce::Array<juce::var> records;
    records.ensureStorageAllocated(static_cast<int>(list.size()));
    // Every product without a pack shot of its own shows the same default one: its path is worked out once.
    listDefaultPackShot = context.imageService.getCacheFolderFile(productDefaultPackShotName);
    for (const auto* product : list)
        records.add(createProductCell(*product));
    // Cleared so that a single record made later, as in prepareRecord, asks the image service for
    // the path instead of reusing one from an earlier list.
    listDefaultPackShot.clear();
    return records;
}

void ProductsIndexViewController::showEmptyLabel(bool empty)
{
    if (!isKilnPage() && emptyLabel != nullptr)
        emptyLabel->setProperty("visible", empty);
}

// Takes the list and the records made from it, which must match index by index. A list equal to
// the page's copies ends here after the label is set, which is also how an empty list after
// clearProducts finishes.
void ProductsIndexViewController::showList(const std::vector<const OwnedProduct*>& list,
                                           const juce::Array<juce::var>& records)
{
    showEmptyLabel(list.empty());
    if (sameProducts(list, products))
        return;

    // Copies and lookup tables are in place before the grid gets its records, because the grid's
    // callbacks read products and staleRecords by cell index.
    products = copiesOf(list);
    indexProducts();
    if (productsMatrixScroll == nullptr)
        return;
    shownRecords = records;
    if (isKilnPage())
    {
        // Its document hides the grid, and the fade-in would show it over the notice: filled, never shown.
        productsMatrixScroll->setCellData(records);
        return;
    }
    productsMatrixScroll->setAlpha(0.0f);
    productsMatrixScroll->setCellData(records);
    animateComponent(productsMatrixScroll, productsMatrixScroll->getBounds(), fadeInMs, false, {}, 1.0f, 1.0, 0.25);
}

// Tells whether a refill would change nothing visible. The records must equal those of the last
// fill, one by one, the grid must hold as many, and it must be scrolled to the very top. An empty
// list never counts as shown, so it takes the clearing path in repopulate.
bool ProductsIndexViewController::gridShows(const juce::Array<juce::var>& records) const
{
    if (productsMatrixScroll == nullptr || records.isEmpty() || shownRecords.size() != records.size())
        return false;
    const auto* viewed = productsMatrixScroll->getViewedComponent();
    if (viewed == nullptr || viewed->records.size() != static_cast<std::size_t>(records.size())
        || productsMatrixScroll->viewport.getViewPosition() != juce::Point<int>())
        return false;
    for (int i = 0; i < records.size(); ++i)
        if (!Orvane::varsIdentical(records.getReference(i), shownRecords.getReference(i)))
            return false;
    return true;
}

// Image 2 is preferred and image 1 is the fallback. The result may still be empty when the product
// has neither. Requests and cache lookups both use this method, so they agree on the address.
juce::String ProductsIndexViewController::packShotUrl(const OwnedProduct& product) const
{
    auto url = product.getPackShotUrl(2);
    return url.isNotEmpty() ? url : product.getPackShotUrl(1);
}

// Builds the property record from which the grid makes a cell. Plain properties describe the cell,
// and targets holds a list of changes for its named parts. The id stored is that of the product's
// first library, the one findCellForLibraryVersion looks for. A product without libraries gets the
// values of a default library.
juce::var ProductsIndexViewController::createProductCell(const OwnedProduct& product)
{
    // Made once: an identifier made from text takes a lock on JUCE's global pool, and this runs per product.
    static const juce::Identifier genreKey("genre"), libraryVersionIdKey("libraryVersionId"),
        productNameIdKey("productNameId"), sizeInBytesKey("sizeInBytes"), targetsKey("targets"),
        tintVisibleKey("tintVisible"), progressVisibleKey("progressVisible"), progressPercentKey("progressPercent");
    // Read in place: a copy of the record would copy all its texts, for every product of the list.
    static const qwcore::OwnedLibrary noLibrary;
    const auto& libraries = product.getLibraries();
    const auto& first = libraries.empty() ? noLibrary : libraries.front();
    auto* record = new juce::DynamicObject();
    // The var takes a reference to the object at once and owns it from here on. The plain pointer
    // is just a shorter way to fill it and stays valid while result lives.
    const juce::var result(record);
    record->setProperty(genreKey, "QWProduct");
    record->setProperty(libraryVersionIdKey, decimal(first.library_version_id));
    record->setProperty(productNameIdKey, product.getDisplayGroup());
    record->setProperty(sizeInBytesKey, getSizeText(product));

    // The pack shot itself comes when the cell is shown, from the image service, which decodes it off the
    // message thread; a cell is built with the default one and the name over it.
    const auto imagePath = listDefaultPackShot.isNotEmpty()
                               ? listDefaultPackShot
                               : context.imageService.getCacheFolderFile(productDefaultPackShotName);

    // No cell exists yet, so null is passed and just the changes are made; the accessible
    // description is set once a status report reaches the built cell.
    juce::Array<juce::var> targets = updateSizeLabel(product, nullptr);
    targets.add(indexChange(CellNames::productName, CellNames::visible, true));
    targets.add(indexChange(CellNames::productName, CellNames::value, product.getDisplayGroup()));
    targets.add(indexChange(CellNames::productImage, CellNames::imageFileName, imagePath));
    targets.addArray(actionButtonChanges(product));
    record->setProperty(targetsKey, targets);

    // Tint and progress bar are shown or hidden together. When none of the cases below applies,
    // the record carries none of the three properties.
    const auto progress = [record](bool shown, double percent) {
        record->setProperty(tintVisibleKey, shown);
        record->setProperty(progressVisibleKey, shown);
        record->setProperty(progressPercentKey, percent);
    };
    if (product.isIdle())
        progress(false, 0.0);
    else if (product.isRunning() && product.isDownloading())
        progress(true, product.getDownloadProgress());
    else if (product.isRunning() && product.isInstalling())
        progress(true, product.getInstallProgress());
    else if (product.isDownloading())
        progress(true, product.getDownloadProgress());
    else if (product.isInstalling())
        progress(true, product.getInstallProgress());
    return result;
}

// Gives the bytes still to be fetched as decimal text, or an empty text when no size should be
// shown. For a total of 5000 and an update of 300, a product with an update gives "300"; with an
// update size of 0 it falls back to "5000". Installed without an update gives an empty text, and
// so does a total of 0.
juce::String ProductsIndexViewController::getSizeText(const OwnedProduct& product)
{
    const auto total = product.getTotalSize(0);
    if (total == 0 || (product.isInstalled() && !product.hasUpdate()))
        return {};
    const auto update = product.getUpdateSize(0);
    return decimal(product.hasUpdate() && update != 0 ? update : total);
}

// Returns the changes for the size label rather than applying them, so the same code serves new
// records and built cells. With a cell given, the label is also described for screen readers right
// away.
juce::Array<juce::var> ProductsIndexViewController::updateSizeLabel(const OwnedProduct& product,
                                                                    juce::Component* cell) const
{
    const auto sizeText = getSizeText(product);
    if (sizeText.isEmpty())
        return { indexChange(CellNames::sizeLabel, CellNames::visible, false) };
    const auto text = juce::String(qwcore::formatBytes(static_cast<std::uint64_t>(sizeText.getLargeIntValue())));
    if (cell != nullptr)
        if (auto* label = cell->findChildWithID("sizeLabel"))
        {
            label->setAccessible(true);
            label->setDescription(product.getDisplayGroup() + " size " + text);
        }
    return { indexChange(CellNames::sizeLabel, CellNames::value, text),
             indexChange(CellNames::sizeLabel, CellNames::visible, true) };
}

// Chooses the button's label, state and colours from the product's state. The order of the cases
// decides: an idle product with both a warning and an update shows the warning. A running product
// with an update skips the idle cases and the installed one, and gets Pause.
juce::Array<juce::var> ProductsIndexViewController::actionButtonChanges(const OwnedProduct& product) const
{
    const bool update = product.hasUpdate();
    const bool optimise = product.canOptimise();
    const bool warning = product.hasWarning();
    const bool idle = product.isIdle();

    juce::Array<juce::var> changes{ indexChange(CellNames::actionButton, CellNames::visible, true) };
    const auto add = [&changes, this](const char* key, const char* state, const juce::var& buttonColours) {
        changes.add(indexChange(CellNames::actionButton, CellNames::label, getString(key)));
        changes.add(indexChange(CellNames::actionButton, CellNames::libraryState, state));
        // A void value means the caller wants the colours left alone; the installed case uses
        // this, since its button is hidden.
        if (!buttonColours.isVoid())
            changes.add(indexChange(CellNames::actionButton, CellNames::buttonStateColours, buttonColours));
    };
    if (warning && idle)
        add("PRODUCT_INDEX_ACTION_BUTTON_WARNING", "!", indexWarningColours());
    else if (update && idle)
        add("PRODUCT_INDEX_ACTION_BUTTON_UPDATE", "Update", indexNormalColours());
    else if (optimise && idle)
        add("PRODUCT_INDEX_ACTION_BUTTON_OPTIMISE", "Optimise", indexNormalColours());
    else if (!update && product.isInstalled())
    {
        add("PRODUCT_INDEX_ACTION_BUTTON_INSTALLED", "Installed", {});
        // The list began with the button made visible; this later change hides it again. It has to
        // stay behind that first entry.
        changes.add(indexChange(CellNames::actionButton, CellNames::visible, false));
    }
    else if (product.isRunning())
        add("PRODUCT_INDEX_ACTION_BUTTON_PAUSE", "Pause", indexNormalColours());
    else if (product.isPaused())
        add("PRODUCT_INDEX_ACTION_BUTTON_RESUME", "Resume", indexNormalColours());
    else
        add("PRODUCT_INDEX_ACTION_BUTTON_INSTALL", "Install", indexNormalColours());
    // Resets the toggle whatever the case was, so that a button left switched on by a click does
    // not stay so after a state change.
    changes.add(indexChange(CellNames::actionButton, CellNames::toggle, false));
    return changes;
}

// Runs when cells enter or leave the view. Leaving cells drop their picture; arriving ones ask for
// theirs and show either the picture already in memory or the default one with the product's name
// over it.
void ProductsIndexViewController::visibleCellsChanged(const juce::Array<juce::Component*>& appeared,
                                                      const juce::Array<juce::Component*>& left)
{
    // A cell out of view lets its picture go, so that memory follows what is shown; the picture comes back
    // from the decoded-picture cache or the cache folder when the cell is shown again.
    for (auto* cell : left)
        if (cell != nullptr)
            if (auto* image = dynamic_cast<Orvane::SVGClass*>(cell->findChildWithID("productImage")))
                image->setProperty("imageFileName", juce::String());

    for (auto* cell : appeared)
    {
        if (cell == nullptr)
            continue;
        // The cell's name carries its index. A cell whose index is outside the present list is
        // passed over.
        const int index = getIndexFromPath(cell->getName());
        if (index < 0 || index >= static_cast<int>(products.size()))
            continue;
        const auto& product = products[static_cast<std::size_t>(index)];
        // Asked for only now that the cell is shown, at the size it is shown at: a damaged cache file is removed
        // and fetched again, and a missing one is downloaded, the shown cells first.
        auto* image = dynamic_cast<Orvane::SVGImageView*>(cell->findChildWithID("productImage"));
        const bool shown = requestPackShot(product, image != nullptr ? image->decodingSize() : juce::Rectangle<int>());
        // A pack shot not in memory is being decoded or downloaded: the default one stands in until it comes.
        const auto path = shown ? context.imageService.getCachedFile(packShotUrl(product),
                                                                     product.getFirstLibrary().internal_version_number)
                                : context.imageService.getCacheFolderFile(productDefaultPackShotName);
        if (image != nullptr)
            image->setProperty("imageFileName", path);
        // The name label and the pack shot exclude each other: the label is visible exactly while
        // the default picture stands in.
        if (auto* name = dynamic_cast<Orvane::SVGClass*>(cell->findChildWithID("productName")))
            name->setProperty("visible", !shown);
        if (auto* productCell = dynamic_cast<Orvane::ProductCell*>(cell))
            productCell->setTitle(product.getDisplayGroup());
    }
}

// Returns true when the picture was available within the call itself, so that the caller can show
// it. A picture that comes later goes through imageArrived instead. The cell is remembered by
// library id, not by index, because the list may have been refilled by then.
bool ProductsIndexViewController::requestPackShot(const OwnedProduct& product, juce::Rectangle<int> fitWithin)
{
    const auto first = product.getFirstLibrary();
    // A picture in memory is handed over inside the request: the caller shows it itself, the cell not being
    // among the visible ones yet.
    struct Answer
    {
        bool requesting = true;
        bool atOnce = false;
    };
    // Shared with the callback, which may run after this method has returned, when a local
    // variable would be gone.
    const auto answer = std::make_shared<Answer>();
    const int status = context.imageService.requestImage(
        packShotUrl(product), first.internal_version_number,
        [this, alive = weakAlive(), id = first.library_version_id,
         answer](const juce::String&, const juce::String& file, const juce::Image& image) {
            if (answer->requesting)
                answer->atOnce = image.isValid();
            // A failed download leaves no file behind: the default pack shot stays.
            else if (isAlive(alive) && file.isNotEmpty() && image.isValid())
                imageArrived(id, file);
        },
        fitWithin);
    // From here on an answer counts as late. Until this line the callback just notes whether the
    // image is valid and leaves the showing to the caller.
    answer->requesting = false;
    if (status != ImageService::imageFound)
        spdlog::error("Image Failed to load for {}. {}", product.getName().toStdString(),
                      ImageService::getStatusText(status).toStdString());
    return answer->atOnce;
}

void ProductsIndexViewController::imageArrived(std::uint64_t libraryVersionId, const juce::String& file)
{
    // A cell can be found only through the grid, so a result that is not null also proves
    // productsMatrixScroll is there for the check below.
    auto* cell = findCellForLibraryVersion(libraryVersionId);
    if (cell == nullptr)
        return;
    // A cell scrolled out of view meanwhile takes its picture from the cache folder when it is shown again.
    if (!productsMatrixScroll->visibleCells.contains(cell))
        return;
    if (auto* image = dynamic_cast<Orvane::SVGClass*>(cell->findChildWithID("productImage")))
    {
        // Set afresh even when the path is the one shown: a damaged file there has just been replaced.
        image->setProperty("imageFileName", juce::String());
        image->setProperty("imageFileName", file);
    }
    // The pack shot carries the name itself; the label stood in for it only over the default picture.
    if (auto* name = dynamic_cast<Orvane::SVGClass*>(cell->findChildWithID("productName")))
        name->setProperty("visible", false);
}

// Looks up the cells whose product starts with this library, then returns the first one that is
// built. If cells 3 and 7 show it and 3 is not built, 7 is returned. Null means none is built, or
// that the library is not first in any listed product.
Orvane::ProductCell* ProductsIndexViewController::findCellForLibraryVersion(std::uint64_t libraryVersionId) const
{
    auto* viewed = productsMatrixScroll != nullptr ? productsMatrixScroll->getViewedComponent() : nullptr;
    if (viewed == nullptr)
        return nullptr;
    const auto showing = cellsShowing.find(libraryVersionId);
    if (showing == cellsShowing.end())
        return nullptr;
    const auto wanted = decimal(libraryVersionId);
    // The first built cell in index order that shows it.
    for (const int index : showing->second)
        if (auto* cell = dynamic_cast<Orvane::ProductCell*>(viewed->getCellForRecord(index)))
            if (cell->SVGClass::properties["libraryVersionId"].toString() == wanted)
                return cell;
    return nullptr;
}

// Rebuilds the lookup tables from products. If product 0 has libraries 5 and 6 and product 1 has
// 6, cellsShowing maps 5 to cell 0 and 6 to cell 1, while productsHolding maps 5 to product 0 and
// 6 to products 0 and 1. Stale flags are cleared too, so a caller that wants to keep them must
// save them first, as repopulate does.
void ProductsIndexViewController::indexProducts()
{
    productsHolding.clear();
    cellsShowing.clear();
    staleRecords.assign(products.size(), false);
    offeredUpTo = 0;
    for (std::size_t i = 0; i < products.size(); ++i)
    {
        const auto& libraries = products[i].getLibraries();
        if (!libraries.empty())
            cellsShowing[libraries.front().library_version_id].push_back(static_cast<int>(i));
        for (const auto& library : libraries)
        {
            auto& holders = productsHolding[library.library_version_id];
            // Products are visited in rising order, so looking at the last entry is enough to keep
            // a product that lists a library twice from being entered twice.
            if (holders.empty() || holders.back() != i)
                holders.push_back(i);
        }
    }
}

// Called by the grid before it uses a record. An unmarked record is left as it is; a marked one is
// replaced whole by a record made from the page's copy of the product, which status reports have
// kept up to date.
void ProductsIndexViewController::prepareRecord(int index, juce::NamedValueSet& properties)
{
    if (index < 0 || index >= static_cast<int>(staleRecords.size()) || !staleRecords[static_cast<std::size_t>(index)])
        return;
    // The mark is taken off as the record is renewed, so the work is not repeated until the cell
    // is freed again or another report changes the product.
    staleRecords[static_cast<std::size_t>(index)] = false;
    const auto fresh = createProductCell(products[static_cast<std::size_t>(index)]);
    if (auto* object = fresh.getDynamicObject())
        properties = object->getProperties();
}

// Brings a status report to the cell that shows the library. The page's own copies take the report
// first; then the cell is patched from the product state's version, unless nothing it displays has
// changed.
void ProductsIndexViewController::libraryStatusChanged(std::uint64_t libraryVersionId,
                                                       const qwcore::LibraryDownloaderStatus& status)
{
    auto* cell = findCellForLibraryVersion(libraryVersionId);
    // A cell is keyed by its product's first library. Unchanged reports are not passed on, so a change of another
    // of its libraries has to reach the cell itself: no later report of the first library would show it.
    const auto* found = context.productState != nullptr ? context.productState->findProduct(libraryVersionId) : nullptr;
    if (cell == nullptr && found != nullptr && !found->getLibraries().empty())
        cell = findCellForLibraryVersion(found->getLibraries().front().library_version_id);
    if (cell == nullptr)
    {
        updateUnbuiltCell(libraryVersionId, status);
        return;
    }
    if (found == nullptr)
        return;
    const OwnedProduct& p = *found;

    static const std::vector<std::size_t> noHolders;
    // The copies in products are what clicks and fresh records read, so they get the report before
    // the early return below. Otherwise a report without visible effect would be lost to them.
    const auto holding = productsHolding.find(libraryVersionId);
    offerLibraryStatus(products, holding != productsHolding.end() ? holding->second : noHolders, offeredUpTo,
                       context.core, libraryVersionId, status);

    // What the steps below write follows from these alone: a report that changes none of them leaves the cell
    // as it is instead of writing the same values again (each write repaints and re-lays the cell).
    juce::String shown;
    for (const bool flag : { p.isRunning(), p.isPaused(), p.isWaiting(), p.isStopping(), p.isInstalled(),
                             p.hasWarning(), p.hasUpdate(), p.canOptimise(), p.isIdle() })
        shown << (flag ? "1" : "0");
    // With only the running flag set, a progress of 0.25, a size of 300 and the group X, the text
    // is "100000000|0.250000|300|X". Progress that differs beyond six decimals counts as
    // unchanged. Anything new that the steps below read has to be added here, or its changes may
    // not reach the cell.
    shown << "|" << juce::String(p.getDownloadProgress(), 6) << "|" << getSizeText(p) << "|" << p.getDisplayGroup();
    static const juce::Identifier shownKey("shownProductState");
    if (const auto* last = cell->getProperties().getVarPointer(shownKey); last != nullptr && last->toString() == shown)
        return;
    cell->getProperties().set(shownKey, shown);

    auto changes = updateSizeLabel(p, cell);
    changes.addArray(actionButtonChanges(p));

    // Running, paused, waiting and stopping are tested before warning, update and optimise, so a
    // busy product shows its activity. The paused, waiting and stopping cases set no tint or
    // progress, which leaves the bar where the download stopped. The last case, installed, hides
    // the button, and this is why the update, optimise and install cases make it visible again.
    const auto set = [cell](const char* key, const juce::var& value) { cell->setProperty(key, value); };
    const bool warning = p.hasWarning();
    if (p.isRunning())
    {
        set("tintVisible", true);
        set("progressVisible", true);
        set("progressPercent", p.getDownloadProgress());
        set("actionButtonText", getString("PRODUCT_INDEX_ACTION_BUTTON_PAUSE"));
        set("libraryState", "Pause");
        set("buttonStateColours", indexNormalColours());
    }
    else if (p.isPaused())
    {
        set("actionButtonText", getString("PRODUCT_INDEX_ACTION_BUTTON_RESUME"));
        set("libraryState", "Resume");
        set("buttonStateColours", indexNormalColours());
    }
    else if (p.isWaiting())
    {
        set("actionButtonText", getString("PRODUCT_INDEX_ACTION_BUTTON_WAITING"));
        set("libraryState", "Waiting");
        set("buttonStateColours", indexNormalColours());
    }
    else if (p.isStopping())
    {
        set("actionButtonText", getString("PRODUCT_INDEX_ACTION_BUTTON_STOPPING"));
        set("libraryState", "Stopping");
        set("buttonStateColours", indexNormalColours());
    }
    else if (!p.isInstalled() && warning)
    {
        set("actionButtonText", getString("PRODUCT_INDEX_ACTION_BUTTON_WARNING"));
        set("libraryState", "!");
        set("buttonStateColours", indexWarningColours());
    }
    else if (!p.isInstalled() && p.hasUpdate())
    {
        set("actionButtonText", getString("PRODUCT_INDEX_ACTION_BUTTON_UPDATE"));
        set("libraryState", "Update");
        set("actionButtonVisible", true);
        set("buttonStateColours", indexNormalColours());
    }
    else if (!p.isInstalled() && p.canOptimise())
    {
        set("actionButtonText", getString("PRODUCT_INDEX_ACTION_BUTTON_OPTIMISE"));
        set("libraryState", "Optimise");
        set("actionButtonVisible", true);
        set("buttonStateColours", indexNormalColours());
    }
    else if (!p.isInstalled())
    {
        set("actionButtonText", getString("PRODUCT_INDEX_ACTION_BUTTON_INSTALL"));
        set("actionButtonVisible", true);
        set("tintVisible", false);
        set("progressVisible", false);
        set("progressPercent", 0.0);
        set("buttonStateColours", indexNormalColours());
    }
    else
    {
        set("actionButtonVisible", false);
        set("tintVisible", false);
        set("progressVisible", false);
    }

    cell->setProperty("targets", changes);

    // Done after the targets are set, because the spoken title is read back from the button's
    // text. A lone "!" says nothing to a screen reader and is replaced by words before the
    // product's name is added.
    if (auto* button = cell->actionButton)
    {
        auto title = button->getButtonText();
        if (title == "!")
            title = "Error with ";
        button->setTitle(title + " " + cell->getTitle());
    }
}

void ProductsIndexViewController::updateUnbuiltCell(std::uint64_t libraryVersionId,
                                                    const qwcore::LibraryDownloaderStatus& status)
{
    // No component changes. The product's copy takes the report and its record is marked: a cell built later
    // by scrolling is built from a fresh record and shows the new state instead of the one the list was filled
    // with. Nothing else is done for a cell that is not built.
    if (context.productState == nullptr || context.productState->findProduct(libraryVersionId) == nullptr)
        return;
    const auto holding = productsHolding.find(libraryVersionId);
    if (holding == productsHolding.end() || holding->second.empty())
        return;
    // The index comes from productsHolding, which is rebuilt together with products, so it is in
    // range. A return value of 0 from updateLibraryStatus leaves the record unmarked, and the cell
    // will be built from it as it stands.
    const auto i = holding->second.front();
    if (products[i].updateLibraryStatus(context.core, libraryVersionId, status) != 0 && i < staleRecords.size())
        staleRecords[i] = true;
}

//==============================================================================
void ProductsIndexViewController::actionButtonClicked(const juce::String& path)
{
    // Cuts the button's part off so that the path ends in the index:
    // ".../productsMatrixScroll/3/actionButton" becomes ".../productsMatrixScroll/3".
    const int index = getIndexFromPath(path.replace("/actionButton", ""));
    if (index < 0 || index >= static_cast<int>(products.size()))
        return;
    // A copy, so that p stays valid even if one of the calls below leads to products being
    // replaced.
    const OwnedProduct p = products[static_cast<std::size_t>(index)];
    const bool warning = p.hasWarning();
    const bool update = p.hasUpdate();

    if (p.isIdle())
    {
        if (warning)
            showProduct(p);
        else if (update)
        {
            // One library to update goes straight to the update screen. With several, the product
            // page opens, where the user can pick among the rows. The library's record is taken
            // from the product state, not from the page's copy, and without one nothing is opened.
            const auto ids = p.getLibraryIdsWithUpdates();
            if (ids.size() == 1)
            {
                qwcore::OwnedLibrary latest;
                if (context.productState != nullptr && context.productState->getLatestLibrary(*ids.begin(), latest))
                    updateLibraryInProduct(latest, p);
            }
            else if (ids.size() > 1)
                showProduct(p);
        }
        else if (p.canOptimise())
            optimiseLibrary(index);
        else
            installProduct(p);
    }
    else if (p.isRunning())
    {
        if (context.productState != nullptr)
            context.productState->pauseProduct(p);
    }
    else if (p.isPaused())
    {
        if (context.productState != nullptr)
            context.productState->resumeProduct(p);
    }
}

void ProductsIndexViewController::productCellClicked(const juce::String& path)
{
    const int index = getIndexFromPath(path.replace("/selectButton", ""));
    if (index < 0 || index >= static_cast<int>(products.size()))
        return;
    showProduct(products[static_cast<std::size_t>(index)]);
}

// Picks the install screen by the sampler value of the first uninstalled library and by their
// number. Two libraries give the multi installer for 10 and 20 alike; a single one gives the
// single installer for 20 and the basic one for 10. Another value leaves the screen null, and
// presentInstaller then does nothing.
void ProductsIndexViewController::installProduct(const OwnedProduct& product)
{
    if (dynamic_cast<HomeNavigation*>(getParentController()) == nullptr || context.screenFactory == nullptr)
        return;
    const auto libraries = product.getUninstalledLibraries();
    if (libraries.empty())
        return;
    std::shared_ptr<QWInstallerBase> screen;
    const auto sampler = libraries.front().sampler;
    if (sampler == 20)
        screen = libraries.size() == 1 ? context.screenFactory->makeSingleInstaller(context, libraries.front(), nullptr)
                                       : context.screenFactory->makeMultiInstaller(context, libraries);
    else if (sampler == 10)
        screen = libraries.size() == 1 ? context.screenFactory->makeBasicInstaller(context, libraries.front())
                                       : context.screenFactory->makeMultiInstaller(context, libraries);
    presentInstaller(std::move(screen));
}

// Needs a parent that is the home navigation, as the completion handler switches its tab. Sampler
// values other than 10 and 20 open no screen.
void ProductsIndexViewController::updateLibraryInProduct(const qwcore::OwnedLibrary& record, const OwnedProduct&)
{
    if (dynamic_cast<HomeNavigation*>(getParentController()) == nullptr || context.screenFactory == nullptr)
        return;
    if (record.sampler != 10 && record.sampler != 20)
        return;
    presentInstaller(context.screenFactory->makeUpdateInstaller(context, record));
}

void ProductsIndexViewController::presentInstaller(std::shared_ptr<QWInstallerBase> screen)
{
    auto* parent = getParentController();
    if (screen == nullptr || parent == nullptr)
        return;
    // The handlers hold weak references to the home controller and the view, and not this page.
    // They can therefore run after any of these has gone, and check before each use.
    const juce::WeakReference<Controller> home(parent);
    const juce::Component::SafePointer<juce::Component> view(screen->getView());
    screen->setCancelHandler([home, view] {
        if (home != nullptr && view != nullptr)
            home->hideComponent(view.getComponent(), true);
    });
    // Completion hides the screen and then moves the user to the downloads tab. If just the view
    // has gone, the tab is still changed.
    screen->setCompletionHandler([home, view](std::vector<qwcore::OwnedLibrary>) {
        if (home == nullptr)
            return;
        if (view != nullptr)
            home->hideComponent(view.getComponent(), false);
        if (auto* navigation = dynamic_cast<HomeNavigation*>(home.get()))
            navigation->showTab("downloads");
    });
    // Stored before it is shown: this member keeps the screen alive while it is on display, and
    // replaces the one from an earlier install. The local pointer is empty after the move, so the
    // view is taken from the member.
    installer = std::move(screen);
    parent->showComponent(installer->getView(), true);
}

// Presents the optimise screen for one product. Nothing runs until the user presses its action
// button; the handler then starts a job for the product's whole set of libraries and feeds
// progress and result back to the screen.
void ProductsIndexViewController::optimiseLibrary(int index)
{
    if (index < 0 || index >= static_cast<int>(products.size()))
        return;
    auto* parent = getParentController();
    if (dynamic_cast<HomeNavigation*>(parent) == nullptr || context.screenFactory == nullptr)
        return;
    // Copied into the handler below, because by the time the button is pressed the same index may
    // stand for another product.
    const OwnedProduct p = products[static_cast<std::size_t>(index)];
    auto screen = context.screenFactory->makeOptimise(context, p.getFirstLibrary());
    if (screen == nullptr)
        return;
    screen->setupDefaultState();

    // The handler is stored in the screen, so a strong pointer in it would make the screen own
    // itself and never be destroyed.
    const std::weak_ptr<OptimiseViewController> weakScreen(screen);
    screen->setActionHandler([this, alive = weakAlive(), p, weakScreen] {
        auto shown = weakScreen.lock();
        if (!isAlive(alive) || shown == nullptr)
            return;
        shown->showInProgressState(p.getFirstLibrary().is_kiln);
        // The screen is reached only on the message thread: the job's threads never hold the last reference,
        // so it is never destroyed on them.
        context.core->optimiseLibraries(
            p.getLibraries(),
            [alive, weakScreen](int done, int total) {
                // Progress is passed on to the message thread, where both the page and the screen
                // are checked again; either may have gone between the report and its delivery.
                juce::MessageManager::callAsync([alive, weakScreen, done, total] {
                    if (!isAlive(alive))
                        return;
                    if (auto target = weakScreen.lock())
                        target->updateProgress(done, total);
                });
            },
            [this, &context = context, alive, weakScreen](qwcore::Orvane::VeltraneOptimiseResult result) {
                // The context is captured by reference on its own because the page's member cannot
                // be reached once the page is gone. It has to outlive the run. The result is
                // delivered in both cases; a living page refreshes the product state as well.
                juce::MessageManager::callAsync([this, &context, alive, weakScreen, result = std::move(result)] {
                    if (isAlive(alive))
                        optimisationFinished(weakScreen, result);
                    else // the run is over even though the grid has gone: its quit guard goes too
                        OptimiseViewController::deliverResult(context, weakScreen, result);
                });
            });
    });

    const juce::WeakReference<Controller> home(parent);
    const juce::Component::SafePointer<juce::Component> view(screen->getView());
    screen->setCancelHandler([home, view] {
        if (home != nullptr && view != nullptr)
            home->hideComponent(view.getComponent(), false);
    });
    // The member keeps the screen alive from here on, while the handlers hold it weakly. It must
    // be set before the view is shown.
    optimiseScreen = std::move(screen);
    parent->showComponent(optimiseScreen->getView(), true);
}

// Refreshes the product state before the result is handed over, so that whatever delivering it
// sets off finds the products as they are after the run.
void ProductsIndexViewController::optimisationFinished(const std::weak_ptr<OptimiseViewController>& screen,
                                                       const qwcore::Orvane::VeltraneOptimiseResult& result)
{
    if (context.productState != nullptr)
        context.productState->refresh();
    OptimiseViewController::deliverResult(context, screen, result);
}

// Opens the product's page as a tab controller of the home navigation. Without that parent, or
// when the maker gives no page, nothing happens.
void ProductsIndexViewController::showProduct(const OwnedProduct& product)
{
    auto* navigation = dynamic_cast<HomeNavigation*>(getParentController());
    if (navigation == nullptr || !productPageMaker)
        return;
    auto page = productPageMaker(context, product, [this, alive = weakAlive()] {
        if (!isAlive(alive))
            return;
        // Closing leads back to the tab this page belongs to. The parent is looked up at that
        // moment rather than captured, since it may have changed while the page was open.
        if (auto* home = dynamic_cast<HomeNavigation*>(getParentController()))
            home->showTab(isKilnPage() ? "kiln" : "my_products");
    });
    if (page == nullptr)
        return;
    // Assigned before the move in the next call, which leaves the local pointer empty.
    productPage = page;
    navigation->showTabController(std::move(page));
}
