#pragma once

#include "app/shell/OwnedProduct.h"
#include "app/shell/QWViewControllerBase.h"

#include "qwcore/library/LibraryDownloaderStatus.h"
#include "qwcore/library/OwnedLibrary.h"
#include "qwcore/optimise/Veltrane.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Orvane
{
class SVGCachedFlexBox;
class SVGComboBox;
class SVGFlexBox;
class SVGLabel;
class ProductCell;
} // namespace Orvane

class QWInstallerBase;
class OptimiseViewController;

// The page of the two product tabs of the home screen: "MyProducts", the grid of the products the account owns
// with its filter tags, sort box and empty-list text, and "Kiln", the free line's page, whose document hides the
// grid and shows a notice instead. Each cell's action button installs, updates, optimises, pauses or resumes its
// product, or opens the product page when a library needs attention; a click elsewhere on a cell opens the
// product page. The install, update and optimise screens come from the context's screen factory and are shown
// over the home view; the page presents nothing while its parent controller is not the home screen.
class ProductsIndexViewController : public QWViewControllerBase
{
public:
    // Builds the product page of a product with the handler of its close button. Until the application's own
    // product page is part of the build, the default maker builds none and says so once in the log.
    using ProductPageMaker =
        std::function<std::shared_ptr<Controller>(QuarrowContext&, const OwnedProduct&, std::function<void()> onClose)>;

    ProductsIndexViewController(QuarrowContext& context, juce::String viewName);
    ~ProductsIndexViewController() override;

    void resetView() override;
    // "MyProducts": the product list read again and shown through the current filters, search and sort.
    // "Kiln": emptied.
    void repopulate() override;
    void setSearchText(const juce::String& text) override;
    void libraryStatusChanged(std::uint64_t libraryVersionId, const qwcore::LibraryDownloaderStatus& status) override;
    bool isSearchable() const override { return true; }

    // Asks the core for the libraries again and repopulates; nothing while signed out. The callback runs after
    // the repopulation, never for a page that has gone meanwhile.
    void refreshData(std::function<void()> done);
    // Takes over the other product page's sort order when this page offers it.
    void setSortOrder(const juce::String& text);

    void setProductPageMaker(ProductPageMaker maker) { productPageMaker = std::move(maker); }

    const std::vector<OwnedProduct>& getProducts() const { return products; }
    const juce::StringArray& getActiveFilters() const { return activeFilters; }
    const juce::String& getSortOrder() const { return sortOrder; }
    const juce::String& getViewName() const { return viewName; }
    Orvane::SVGCachedFlexBox* getProductsGrid() const { return productsMatrixScroll; }
    Orvane::SVGFlexBox* getFilterMenu() const { return productFilterMenu; }
    Orvane::SVGComboBox* getSortBox() const { return sortComboBox; }
    Orvane::SVGLabel* getEmptyLabel() const { return emptyLabel; }
    // The built cell that shows that library version; null while it is scrolled out of view or not shown.
    Orvane::ProductCell* findCellForLibraryVersion(std::uint64_t libraryVersionId) const;

private:
    bool isKilnPage() const { return viewName == "Kiln"; }

    void setupFilterMenu();
    void setupEmptyLabel();
    void setupProductsFlexbox();
    void setupSortMenu();
    void setupActionButton();
    void setupProductClickButton();
    void setupNewKilnHTMLView();

    void addExclusionGroup(const juce::StringArray& group);
    void buildFilterMenu();
    void selectFilter(int index);
    void deselectFilter(int index);
    void updateFilterButtons();

    void clearProducts();
    void updateProductList(const juce::StringArray& filters, const juce::String& search, const juce::String& sort);
    // Built from the cache folder alone: the pack shot is asked for when the cell is shown.
    juce::var createProductCell(const OwnedProduct& product);
    void updateUnbuiltCell(std::uint64_t libraryVersionId, const qwcore::LibraryDownloaderStatus& status);
    void prepareRecord(int index, juce::NamedValueSet& properties);
    void indexProducts();
    static juce::String getSizeText(const OwnedProduct& product);
    juce::Array<juce::var> updateSizeLabel(const OwnedProduct& product, juce::Component* cell) const;
    juce::Array<juce::var> actionButtonChanges(const OwnedProduct& product) const;
    void visibleCellsChanged(const juce::Array<juce::Component*>& appeared, const juce::Array<juce::Component*>& left);
    // True when the picture was in memory at that size (it is shown at once); otherwise it comes through
    // imageArrived once the image service has decoded or downloaded it.
    bool requestPackShot(const OwnedProduct& product, juce::Rectangle<int> fitWithin);
    juce::String packShotUrl(const OwnedProduct& product) const;
    void imageArrived(std::uint64_t libraryVersionId, const juce::String& file);

    void actionButtonClicked(const juce::String& path);
    void productCellClicked(const juce::String& path);

    void installProduct(const OwnedProduct& product);
    void updateLibraryInProduct(const qwcore::OwnedLibrary& record, const OwnedProduct& product);
    void optimiseLibrary(int index);
    void optimisationFinished(const std::weak_ptr<OptimiseViewController>& screen,
                              const qwcore::Orvane::VeltraneOptimiseResult& result);
    void showProduct(const OwnedProduct& product);
    void presentInstaller(std::shared_ptr<QWInstallerBase> screen);

    Orvane::SVGCachedFlexBox* productsMatrixScroll = nullptr;
    Orvane::SVGLabel* emptyLabel = nullptr;
    Orvane::SVGFlexBox* productFilterMenu = nullptr;
    Orvane::SVGComboBox* sortComboBox = nullptr;
    std::vector<OwnedProduct> products;
    // The default pack shot's path while a product list is being built; empty otherwise.
    juce::String listDefaultPackShot;
    // For the status reports: product indices by the library version ids each product holds, and by the id
    // its cell is known by (its first library's), both in index order.
    std::unordered_map<std::uint64_t, std::vector<int>> productsHolding;
    std::unordered_map<std::uint64_t, std::vector<int>> cellsShowing;
    // Products whose status changed while they had no cell: their records are built again before their cells.
    std::vector<bool> staleRecords;
    juce::StringPairArray filterDescriptions{ true };
    juce::StringArray activeFilters;
    juce::HashMap<juce::String, juce::StringArray> filterExclusions{ 101 };
    juce::String searchText;
    juce::String sortOrder;
    juce::String viewName;
    std::shared_ptr<QWInstallerBase> installer;
    std::shared_ptr<Controller> productPage;
    std::shared_ptr<OptimiseViewController> optimiseScreen;
    ProductPageMaker productPageMaker;
};
