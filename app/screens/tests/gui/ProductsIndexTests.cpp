#include "app/screens/HomeNavigation.h"
#include "app/screens/OptimiseViewController.h"
#include "app/screens/ProductCell.h"
#include "app/screens/ProductStateController.h"
#include "app/screens/ProductsIndexViewController.h"
#include "app/screens/QWInstallerBase.h"
#include "app/screens/ScreenFactory.h"
#include "app/screens/tests/gui/ScreenContext.h"

#include "app/shell/tests/gui/ShellViews.h"
#include "app/shell/tests/support/MockQuarrowInterface.h"
#include "app/shell/tests/support/ProductRecords.h"
#include "orvane/widgets/ImageDecoding.h"
#include "orvane/widgets/RotaryDial.h"
#include "orvane/widgets/SVGButton.h"
#include "orvane/widgets/SVGCachedFlexBox.h"
#include "orvane/widgets/SVGComboBox.h"
#include "orvane/widgets/SVGFlexBox.h"
#include "orvane/widgets/SVGImageView.h"
#include "orvane/widgets/SVGLabel.h"
#include "qwcore/core/Utilities.h"
#include "qwcore/http/tests/support/LoopbackServer.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempFolder.h"

#include "BinaryData.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <list>

#include <mutex>
#include <optional>
#include <thread>

using ScreenTesting::click;
using ScreenTesting::waitFor;
using testing::_;
using testing::NiceMock;
using testing::Return;

namespace
{
// An install or update screen as the factory hands it out: a plain view, and the handlers the page gave it.
class IndexRecordingInstaller : public QWInstallerBase
{
public:
    explicit IndexRecordingInstaller(QuarrowContext& context) : QWInstallerBase(context)
    {
        auto view = std::make_unique<juce::Component>();
        view->setSize(400, 300);
        installView(std::move(view));
    }
    void cancel() { cancelHandler(); }
    void complete() { completionHandler({}); }
};

// The optimise screen's operations, recorded; it holds the quit guard while running, as the real one does.
class RecordingOptimise : public OptimiseViewController
{
public:
    RecordingOptimise(QuarrowContext& context, const qwcore::OwnedLibrary& library)
        : OptimiseViewController(context, library)
    {}
    void setupDefaultState() override { record("default"); }
    void setActionHandler(std::function<void()> handler) override { action = std::move(handler); }
    void showInProgressState(bool freeLine) override
    {
        record(freeLine ? "running free line" : "running");
        context.setQuitGuard(QuarrowContext::QuitGuardHolder::optimisation, true, "optimisation");
    }
    void updateProgress(int done, int total) override
    {
        record("progress " + juce::String(done) + "/" + juce::String(total));
    }
    void showResult(const qwcore::Orvane::VeltraneOptimiseResult& result) override
    {
        record("result " + juce::String(result.code) + " " + result.text);
        context.setQuitGuard(QuarrowContext::QuitGuardHolder::optimisation, false);
    }
    void press() { action(); }
    void cancel() { cancelHandler(); }
    juce::StringArray getCalls() const
    {
        const std::lock_guard lock(mutex);
        return calls;
    }

private:
    void record(const juce::String& call)
    {
        const std::lock_guard lock(mutex);
        calls.add(call);
    }

    std::function<void()> action;
    mutable std::mutex mutex;
    juce::StringArray calls;
};

// Which screen was asked for, with which library version ids.
struct FactoryCall
{
    std::string screen;
    std::vector<std::uint64_t> versions;
    bool operator==(const FactoryCall& other) const { return screen == other.screen && versions == other.versions; }
};

void PrintTo(const FactoryCall& call, std::ostream* os)
{
    *os << call.screen << "(";
    for (auto id : call.versions)
        *os << id << " ";
    *os << ")";
}

class IndexRecordingFactory : public ScreenFactory
{
public:
    std::shared_ptr<QWInstallerBase> makeBasicInstaller(QuarrowContext& c, const qwcore::OwnedLibrary& l) override
    {
        return installer(c, "basic", { l });
    }
    std::shared_ptr<QWInstallerBase> makeMultiInstaller(QuarrowContext& c,
                                                        const std::vector<qwcore::OwnedLibrary>& l) override
    {
        return installer(c, "multi", l);
    }
    std::shared_ptr<QWInstallerBase> makeSingleInstaller(QuarrowContext& c, const qwcore::OwnedLibrary& l,
                                                         const int* medium) override
    {
        return installer(c, medium == nullptr ? "single" : "single with medium", { l });
    }
    std::shared_ptr<QWInstallerBase> makeUpdateInstaller(QuarrowContext& c, const qwcore::OwnedLibrary& l) override
    {
        return installer(c, "update", { l });
    }
    std::shared_ptr<QWInstallerBase> makeLocateLibrary(QuarrowContext& c, const qwcore::OwnedLibrary& l, int) override
    {
        return installer(c, "locate", { l });
    }
    std::shared_ptr<QWInstallerBase> makeRepair(QuarrowContext& c, const qwcore::OwnedLibrary& l, int) override
    {
        return installer(c, "repair", { l });
    }
    std::shared_ptr<QWInstallerBase> makeMultiRepair(QuarrowContext& c,
                                                     const std::vector<qwcore::OwnedLibrary>& l) override
    {
        return installer(c, "multi repair", l);
    }
    std::shared_ptr<OptimiseViewController> makeOptimise(QuarrowContext& c, const qwcore::OwnedLibrary& l) override
    {
        calls.push_back({ "optimise", { l.library_version_id } });
        auto screen = std::make_shared<RecordingOptimise>(c, l);
        lastOptimise = screen;
        return screen;
    }
    std::shared_ptr<QWViewControllerBase> makeAdminPanel(QuarrowContext&) override { return {}; }
    std::shared_ptr<HDDBuilderViewController> makeHddBuilder(QuarrowContext&, std::optional<std::uint64_t>) override
    {
        return {};
    }
    std::shared_ptr<QWInstallerBase> makePreparePayload(QuarrowContext&, std::int64_t, const juce::String&) override
    {
        return {};
    }

    std::vector<FactoryCall> calls;
    std::weak_ptr<IndexRecordingInstaller> lastInstaller;
    std::weak_ptr<RecordingOptimise> lastOptimise;

private:
    std::shared_ptr<QWInstallerBase> installer(QuarrowContext& c, const std::string& screen,
                                               const std::vector<qwcore::OwnedLibrary>& libraries)
    {
        FactoryCall call{ screen, {} };
        for (const auto& l : libraries)
            call.versions.push_back(l.library_version_id);
        calls.push_back(call);
        auto made = std::make_shared<IndexRecordingInstaller>(c);
        lastInstaller = made;
        return made;
    }
};

// The home screen as the pages see it: a "HomeView" with its "contentView", recording what it is asked to show.
class RecordingHome : public QWViewControllerBase, public HomeNavigation
{
public:
    explicit RecordingHome(QuarrowContext& context) : QWViewControllerBase(context)
    {
        auto view = std::make_unique<juce::Component>();
        view->setComponentID("HomeView");
        view->setSize(1024, 688);
        content->setComponentID("contentView");
        content->setBounds(0, 0, 1024, 688);
        view->addAndMakeVisible(*content);
        installView(std::move(view));
    }

    void place(Controller& page)
    {
        content->addAndMakeVisible(page.getView());
        page.getView()->setTopLeftPosition(0, 0);
        page.setParentController(this);
    }

    bool showTab(const juce::String& id) override
    {
        tabs.add(id);
        return true;
    }
    void showTabController(std::shared_ptr<Controller> page) override { pages.push_back(std::move(page)); }
    void updateAdminTab() override {}

    juce::StringArray tabs;
    std::vector<std::shared_ptr<Controller>> pages;

private:
    std::unique_ptr<juce::Component> content = std::make_unique<juce::Component>();
};

// A product page stand-in: which product it shows and the close handler the grid gave it.
class RecordedProductPage : public Controller
{
public:
    RecordedProductPage(Orvane::SVGManager& manager, juce::String shown, std::function<void()> close)
        : Controller(manager),
          productName(std::move(shown)),
          onClose(std::move(close))
    {}
    void setView(const juce::String&) override {}

    juce::String productName;
    std::function<void()> onClose;
};

qwcore::OwnedLibrary indexLibrary(std::uint64_t versionId, const char* title, bool installed, std::int32_t sampler = 20,
                                  std::uint64_t libraryId = 0, std::uint64_t internalVersion = 1)
{
    auto record = testsupport::makeLibrary({ versionId, libraryId != 0 ? libraryId : versionId, internalVersion,
                                             installed, title, 1000 * versionId, false, versionId, title });
    record.sampler = sampler;
    return record;
}

OwnedProduct indexProduct(std::vector<qwcore::OwnedLibrary> libraries)
{
    OwnedProduct made;
    made.setLibraries(std::move(libraries));
    return made;
}

OwnedProduct single(std::uint64_t versionId, const char* title, bool installed, std::int32_t sampler = 20)
{
    return indexProduct({ indexLibrary(versionId, title, installed, sampler) });
}

// Installed version 1 with newer versions of the same library that are not installed.
OwnedProduct updatable(std::uint64_t firstVersionId, const char* title, int newerVersions = 1)
{
    std::vector<qwcore::OwnedLibrary> libraries{ indexLibrary(firstVersionId, title, true, 20, firstVersionId, 1) };
    for (int i = 1; i <= newerVersions; ++i)
        libraries.push_back(indexLibrary(firstVersionId + static_cast<std::uint64_t>(i), title, false, 20,
                                         firstVersionId, static_cast<std::uint64_t>(1 + i)));
    return indexProduct(libraries);
}

// Products 1 to count, one library each, none installed.
std::vector<OwnedProduct> numberedProducts(std::uint64_t count)
{
    std::vector<OwnedProduct> made;
    for (std::uint64_t id = 1; id <= count; ++id)
        made.push_back(single(id, "Product", false));
    return made;
}

OwnedProduct withStatus(OwnedProduct made, std::int32_t runState, std::int32_t phase, double percent = 0.0)
{
    auto libraries = made.getLibraries();
    for (auto& l : libraries)
    {
        l.status.runState = runState;
        l.status.phase = phase;
        l.status.downloadPercent = percent;
    }
    made.setLibraries(libraries);
    return made;
}

OwnedProduct withWarning(OwnedProduct made)
{
    auto libraries = made.getLibraries();
    libraries.front().folderWarnings->set("samples", { { "/gone/Samples", "The folder is missing" } });
    made.setLibraries(libraries);
    return made;
}

// The product with its optimisation check done, answering that it needs optimising.
OwnedProduct optimisable(OwnedProduct made)
{
    auto checker = std::make_shared<NiceMock<MockQuarrowInterface>>();
    ON_CALL(*checker, runAsync(_)).WillByDefault([](std::function<void()> job) { job(); });
    ON_CALL(*checker, librariesNeedOptimising(_)).WillByDefault(Return(true));
    made.updateLibraryStatus(checker, 0, {});
    return made;
}

juce::Component* indexFind(juce::Component* parent, const juce::String& id)
{
    return Orvane::findChildByComponentID(parent, id);
}

juce::var property(juce::Component* component, const char* key)
{
    auto* control = dynamic_cast<Orvane::SVGClass*>(component);
    return control != nullptr ? control->properties[key] : juce::var();
}

// Counts every property change of the trees it watches.
struct ChangeCounter : juce::ValueTree::Listener
{
    // A tree's listeners belong to the ValueTree object they were added to (copies and moves drop them), so the
    // watched objects are kept in a list, which never moves its elements.
    void watch(const juce::ValueTree& tree)
    {
        trees.push_back(tree);
        trees.back().addListener(this);
    }
    ~ChangeCounter() override
    {
        for (auto& tree : trees)
            tree.removeListener(this);
    }
    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier& key) override
    {
        changes.add(key.toString());
    }
    std::list<juce::ValueTree> trees;
    juce::StringArray changes;
};

// The page placed in the home view's content area, over a product list the GMock core delivers, with a
// recording factory and a recording product page.
class ProductsPage : public testing::Test
{
protected:
    ProductsPage()
    {
        context->svgManager->registerClass<Orvane::RotaryDial>();
        context->svgManager->registerClass<Orvane::ProductCell>();
        ShellTesting::registerShellViews(*context->svgManager);
        context->productState = std::make_shared<ProductStateController>(core);
        context->screenFactory = factory;
        ON_CALL(*core, runAsync(_)).WillByDefault([](std::function<void()> job) { job(); });
    }

    void deliver(const std::vector<OwnedProduct>& products)
    {
        ON_CALL(*core, getOwnedProducts()).WillByDefault(Return(products));
    }

    void open(const juce::String& viewName = "MyProducts")
    {
        page = std::make_unique<ProductsIndexViewController>(*context, viewName);
        page->setProductPageMaker([this](QuarrowContext&, const OwnedProduct& shown, std::function<void()> close) {
            return std::make_shared<RecordedProductPage>(*context->svgManager, shown.getName(), std::move(close));
        });
        home.place(*page);
        page->repopulate();
    }

    juce::StringArray shownNames() const
    {
        juce::StringArray names;
        for (const auto& shown : page->getProducts())
            names.add(shown.getName());
        return names;
    }

    juce::Button* tag(const juce::String& name) const
    {
        auto* menu = page->getFilterMenu();
        for (int i = 0; i < menu->getNumCells(); ++i)
            if (auto* button = dynamic_cast<juce::Button*>(menu->getCell(i));
                button != nullptr && button->getButtonText() == name)
                return button;
        return nullptr;
    }

    Orvane::ProductCell* cell(int index) const
    {
        auto* grid = page->getProductsGrid();
        for (int i = 0; i < grid->getNumCellComponents(); ++i)
            if (grid->getCellComponent(i)->getComponentID() == juce::String(index))
                return dynamic_cast<Orvane::ProductCell*>(grid->getCellComponent(i));
        return nullptr;
    }

    juce::Component* actionButton(int index) const { return indexFind(cell(index), "actionButton"); }

    std::shared_ptr<NiceMock<MockQuarrowInterface>> core = std::make_shared<NiceMock<MockQuarrowInterface>>();
    std::unique_ptr<ShellTesting::MockContext> context = std::make_unique<ShellTesting::MockContext>(core);
    std::shared_ptr<IndexRecordingFactory> factory = std::make_shared<IndexRecordingFactory>();
    RecordingHome home{ *context };
    std::unique_ptr<ProductsIndexViewController> page;
};
} // namespace

TEST_F(ProductsPage, FilterTagsSwitchOffTheirExclusionsAndRebuildTheList)
{
    deliver({ single(1, "Alpha", false), single(2, "Bravo", true), updatable(3, "Charlie") });
    open();
    ASSERT_NE(tag("NOT INSTALLED"), nullptr);
    EXPECT_EQ(tag("NOT INSTALLED")->getDescription(), "Toggle not installed filter");
    EXPECT_EQ(shownNames(), juce::StringArray({ "Alpha", "Bravo", "Charlie" }));

    click(tag("INSTALLED"));
    EXPECT_EQ(shownNames(), juce::StringArray({ "Bravo" }));
    click(tag("UPDATES"));
    EXPECT_TRUE(shownNames().isEmpty());
    EXPECT_TRUE(page->getEmptyLabel()->isVisible());

    // Off again: the list is rebuilt and the other tag keeps its state.
    click(tag("UPDATES"));
    EXPECT_EQ(shownNames(), juce::StringArray({ "Bravo" }));
    EXPECT_FALSE(page->getEmptyLabel()->isVisible());
    EXPECT_TRUE(tag("INSTALLED")->getToggleState());
    EXPECT_FALSE(tag("UPDATES")->getToggleState());
    EXPECT_EQ(page->getActiveFilters(), juce::StringArray({ "INSTALLED" }));

    click(tag("UPDATES"));
    click(tag("NOT INSTALLED"));
    EXPECT_FALSE(tag("INSTALLED")->getToggleState());
    EXPECT_FALSE(tag("UPDATES")->getToggleState());
    EXPECT_TRUE(tag("NOT INSTALLED")->getToggleState());
    EXPECT_EQ(page->getActiveFilters(), juce::StringArray({ "NOT INSTALLED" }));
    EXPECT_EQ(shownNames(), juce::StringArray({ "Alpha", "Charlie" }));
    for (const auto& shown : page->getProducts())
        EXPECT_FALSE(shown.isInstalled()) << shown.getName();

    click(tag("INSTALLED"));
    EXPECT_FALSE(tag("NOT INSTALLED")->getToggleState());
    EXPECT_EQ(page->getActiveFilters(), juce::StringArray({ "INSTALLED" }));
    EXPECT_EQ(shownNames(), juce::StringArray({ "Bravo" }));
}

TEST_F(ProductsPage, EmptyTextOnMyProductsAndTheNoticeOnKiln)
{
    deliver({});
    int size = 0;
    const char* notice = BinaryData::getNamedResource("NewKilnText_html", size);
    ASSERT_NE(notice, nullptr);

    for (const auto* name : { "MyProducts", "Kiln" })
    {
        SCOPED_TRACE(name);
        open(name);
        page->setSearchText("nothing like it");
        auto* label = page->getEmptyLabel();
        ASSERT_NE(label, nullptr);
        const bool kiln = juce::String(name) == "Kiln";
        EXPECT_EQ(label->isVisible(), !kiln);
        EXPECT_EQ(property(label, "value").toString(), "You do not have any products");
        if (kiln)
        {
            EXPECT_EQ(property(indexFind(page->getView(), "newKilnHTMLView"), "value").toString(),
                      juce::String::fromUTF8(notice, size));
            EXPECT_FALSE(page->getProductsGrid()->isVisible());
        }
    }
}

TEST_F(ProductsPage, KilnSearchFillsTheHiddenGridAndRepopulateEmptiesIt)
{
    auto free = single(1, "Kiln Strings", false);
    {
        auto libraries = free.getLibraries();
        libraries.front().is_kiln = true;
        free.setLibraries(libraries);
    }
    deliver({ free, single(2, "Alpha", false) });
    context->productState->refresh();
    open("Kiln");
    EXPECT_TRUE(page->getProducts().empty());
    page->setSearchText("Kiln");
    EXPECT_EQ(shownNames(), juce::StringArray({ "Kiln Strings" }));
    EXPECT_NE(cell(0), nullptr);
    EXPECT_FALSE(page->getEmptyLabel()->isVisible());
    EXPECT_FALSE(page->getProductsGrid()->isVisible()) << "the notice's page shows no grid";
    page->repopulate();
    EXPECT_TRUE(page->getProducts().empty());
    EXPECT_EQ(page->getProductsGrid()->getNumCellComponents(), 0);
}

// The free-line page shows only its notice, so an owned free-line product is on the owned-products grid, found by
// the search and filters like any other.
TEST_F(ProductsPage, MyProductsListsAndFindsAnOwnedFreeLineProduct)
{
    auto bells = single(1, "Kiln Bells", true);
    {
        auto libraries = bells.getLibraries();
        libraries.front().is_kiln = true;
        bells.setLibraries(libraries);
    }
    deliver({ single(2, "Glass Piano", true), bells });
    context->productState->refresh();
    open("MyProducts");
    EXPECT_EQ(shownNames(), juce::StringArray({ "Glass Piano", "Kiln Bells" }));
    page->setSearchText("bells");
    EXPECT_EQ(shownNames(), juce::StringArray({ "Kiln Bells" }));
    ASSERT_NE(cell(0), nullptr);
    EXPECT_TRUE(page->getProductsGrid()->isVisible());
}

TEST_F(ProductsPage, UnchangedListLeavesTheGridAloneAndAChangedOneFadesIn)
{
    deliver({ single(1, "Alpha", false), single(2, "Bravo", false) });
    open();
    auto* grid = page->getProductsGrid();
    EXPECT_TRUE(page->isAnimating(grid));
    ASSERT_TRUE(waitFor([&] { return !page->isAnimating(grid); }));
    EXPECT_FLOAT_EQ(grid->getAlpha(), 1.0f);
    auto* first = cell(0);
    ASSERT_NE(first, nullptr);

    page->setSearchText("");
    page->getSortBox()->setProperty("selectedItem", "Release Date : Old - New"); // the order it has already
    EXPECT_FALSE(page->isAnimating(grid));
    EXPECT_FLOAT_EQ(grid->getAlpha(), 1.0f);
    EXPECT_EQ(cell(0), first);

    page->getSortBox()->setProperty("selectedItem", "Release Date : New - Old");
    EXPECT_EQ(shownNames(), juce::StringArray({ "Bravo", "Alpha" }));
    EXPECT_TRUE(page->isAnimating(grid));
}

TEST_F(ProductsPage, ARepopulateThatReadsTheSameListKeepsTheGridUnlessItWasScrolledOrTheListChanged)
{
    std::vector<OwnedProduct> many;
    for (std::uint64_t i = 1; i <= 40; ++i)
    {
        const auto title = "Product " + juce::String(i).paddedLeft('0', 2);
        many.push_back(single(i, title.toRawUTF8(), false));
    }
    deliver(many);
    open();
    auto* grid = page->getProductsGrid();
    ASSERT_TRUE(waitFor([&] { return !page->isAnimating(grid); }));
    juce::Component::SafePointer<juce::Component> first(cell(0));
    ASSERT_NE(first, nullptr);

    // The sign-in reads the list twice in one go: the second read builds no cell.
    page->repopulate();
    EXPECT_EQ(cell(0), first.getComponent());
    EXPECT_FALSE(page->isAnimating(grid));
    EXPECT_EQ(page->getProducts().size(), 40u);

    // Scrolled away, the list is shown afresh from its start.
    grid->viewport.setViewPosition(0, 300);
    page->repopulate();
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(grid->viewport.getViewPosition(), juce::Point<int>());
    first = cell(0);
    ASSERT_NE(first, nullptr);

    // A product that changed (installed meanwhile) rebuilds the grid too.
    many[0] = single(1, "Product 01", true);
    deliver(many);
    page->repopulate();
    EXPECT_EQ(first, nullptr);
    ASSERT_NE(actionButton(0), nullptr);
    EXPECT_FALSE(actionButton(0)->isVisible());
}

TEST_F(ProductsPage, ActionButtonFollowsTheProductState)
{
    const struct
    {
        const char* name;
        OwnedProduct shown;
        const char* label;
        const char* state;
        juce::StringArray colours;
        bool visible;
    } cases[] = {
        { "warning", withWarning(single(1, "Alpha", false)), "!", "!", { "0x7fff0000", "", "0xffff0000" }, true },
        { "installed", single(2, "Bravo", true), "INSTALLED", "Installed", {}, false },
        { "update", updatable(3, "Charlie"), "UPDATE", "Update", { "0xffbcccd4", "", "0xffbcccd4" }, true },
        { "optimise",
          optimisable(single(5, "Delta", true)),
          "OPTIMISE",
          "Optimise",
          { "0xffbcccd4", "", "0xffbcccd4" },
          true },
        { "install", single(6, "Echo", false), "INSTALL", "Install", { "0xffbcccd4", "", "0xffbcccd4" }, true },
        { "running",
          withStatus(single(7, "Foxtrot", false), 1, 5, 40.0),
          "PAUSE",
          "Pause",
          { "0xffbcccd4", "", "0xffbcccd4" },
          true },
        { "paused",
          withStatus(single(8, "Golf", false), 2, 5),
          "RESUME",
          "Resume",
          { "0xffbcccd4", "", "0xffbcccd4" },
          true },
    };
    std::vector<OwnedProduct> all;
    for (const auto& c : cases)
        all.push_back(c.shown);
    deliver(all);
    open();
    ASSERT_EQ(page->getProducts().size(), std::size(cases));

    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        auto* button = actionButton(i);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(property(button, "label").toString(), c.label);
        EXPECT_EQ(property(button, "libraryState").toString(), c.state);
        juce::StringArray colours;
        if (const auto* array = property(button, "buttonStateColours").getArray())
            for (const auto& colour : *array)
                colours.add(colour.toString());
        EXPECT_EQ(colours, c.colours);
        EXPECT_EQ(button->isVisible(), c.visible);
    }
    // What the automation channel reads, and the size shown only while something is left to download.
    EXPECT_EQ(property(cell(4), "libraryVersionId").toString(), "6");
    EXPECT_EQ(property(cell(4), "productNameId").toString(), "Echo");
    EXPECT_EQ(property(cell(4), "sizeInBytes").toString(), "6000");
    EXPECT_EQ(property(indexFind(cell(4), "sizeLabel"), "value").toString(), juce::String(qwcore::formatBytes(6000)));
    EXPECT_TRUE(indexFind(cell(4), "sizeLabel")->isVisible());
    EXPECT_EQ(property(cell(1), "sizeInBytes").toString(), "");
    EXPECT_FALSE(indexFind(cell(1), "sizeLabel")->isVisible());
    // An update counts only the newer version's download.
    EXPECT_EQ(property(cell(2), "sizeInBytes").toString(), "4000");

    // A running product's cell is built with its dial over the tinted pack shot.
    EXPECT_TRUE(cell(5)->progressDial->isVisible());
    EXPECT_DOUBLE_EQ(static_cast<double>(property(cell(5)->progressDial, "value")), 0.4);
    EXPECT_TRUE(cell(5)->tint->isVisible());
}

TEST_F(ProductsPage, ActionButtonCommands)
{
    const struct
    {
        const char* name;
        OwnedProduct shown;
        std::vector<FactoryCall> screens;
        bool productPage;
    } cases[] = {
        { "warning", withWarning(single(1, "Alpha", false)), {}, true },
        { "two libraries with updates",
          indexProduct({ indexLibrary(10, "Bravo", true, 20, 10, 1), indexLibrary(11, "Bravo", false, 20, 10, 2),
                         indexLibrary(12, "Bravo", true, 20, 12, 1), indexLibrary(13, "Bravo", false, 20, 12, 2) }),
          {},
          true },
        { "one library with updates", updatable(20, "Charlie", 2), { { "update", { 22 } } }, false },
        { "sampler 10, one library", single(30, "Delta", false, 10), { { "basic", { 30 } } }, false },
        { "sampler 20, one library", single(31, "Echo", false, 20), { { "single", { 31 } } }, false },
        { "sampler 20, several",
          indexProduct({ indexLibrary(32, "Fox", false, 20), indexLibrary(33, "Fox", false, 10) }),
          { { "multi", { 32, 33 } } },
          false },
        { "sampler 10, several",
          indexProduct({ indexLibrary(34, "Golf", false, 10), indexLibrary(35, "Golf", false, 10) }),
          { { "multi", { 34, 35 } } },
          false },
        { "another sampler", single(36, "Hotel", false, 30), {}, false },
    };
    std::vector<OwnedProduct> all;
    for (const auto& c : cases)
        all.push_back(c.shown);
    deliver(all);
    open();

    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        factory->calls.clear();
        home.pages.clear();
        click(actionButton(i));
        EXPECT_EQ(factory->calls, c.screens);
        ASSERT_EQ(home.pages.size(), c.productPage ? 1u : 0u);
        if (c.productPage)
        {
            EXPECT_EQ(dynamic_cast<RecordedProductPage&>(*home.pages.front()).productName, c.shown.getName());
        }
        if (!c.screens.empty())
        {
            auto shown = factory->lastInstaller.lock();
            ASSERT_NE(shown, nullptr);
            EXPECT_EQ(home.getPresentedComponent(), shown->getView());
        }
    }
}

TEST_F(ProductsPage, RunningAndPausedProductsPauseAndResumeEachLibrary)
{
    deliver({ withStatus(indexProduct({ indexLibrary(1, "Alpha", false), indexLibrary(2, "Alpha", false) }), 1, 5),
              withStatus(indexProduct({ indexLibrary(3, "Bravo", false), indexLibrary(4, "Bravo", false) }), 2, 5),
              withStatus(single(5, "Charlie", false), 3, 0) });
    open();
    testing::InSequence order;
    EXPECT_CALL(*core, pauseDownload(1));
    EXPECT_CALL(*core, pauseDownload(2));
    EXPECT_CALL(*core, resumeDownload(3));
    EXPECT_CALL(*core, resumeDownload(4));
    click(actionButton(0));
    click(actionButton(1));
    click(actionButton(2)); // waiting: nothing
    EXPECT_TRUE(factory->calls.empty());
}

TEST_F(ProductsPage, CompletedInstallShowsDownloadsAndCancelOnlyHides)
{
    deliver({ single(1, "Alpha", false) });
    open();

    click(actionButton(0));
    auto first = factory->lastInstaller.lock();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->getView()->getParentComponent(), home.getView());
    first->cancel();
    EXPECT_TRUE(waitFor([&] { return first->getView()->getParentComponent() == nullptr; }));
    EXPECT_TRUE(home.tabs.isEmpty());

    click(actionButton(0));
    auto second = factory->lastInstaller.lock();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first.use_count(), 1) << "the page still holds the replaced screen";
    second->complete();
    EXPECT_EQ(second->getView()->getParentComponent(), nullptr);
    EXPECT_EQ(home.tabs, juce::StringArray({ "downloads" }));
}

TEST_F(ProductsPage, CellClickAndScreenReaderPressOpenTheProductPage)
{
    deliver({ single(1, "Alpha", false), single(2, "Bravo", false) });
    open();
    // A window of its own, so the press becomes real mouse events through the peer.
    struct OnDesktop
    {
        explicit OnDesktop(juce::Component& c) : window(c)
        {
            window.addToDesktop(0);
            window.setVisible(true);
        }
        ~OnDesktop() { window.removeFromDesktop(); }
        juce::Component& window;
    } onDesktop(*home.getView());
    auto* shown = cell(1);
    ASSERT_NE(shown, nullptr);
    juce::StringArray pulses;
    struct Recorder : juce::ValueTree::Listener
    {
        explicit Recorder(juce::StringArray& into) : values(into) {}
        void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& key) override
        {
            if (key.toString() == "clicked")
                values.add(tree[key].toString());
        }
        juce::StringArray& values;
    } recorder(pulses);
    shown->Orvane::SVGClass::properties.addListener(&recorder);

    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent up(juce::Desktop::getInstance().getMainMouseSource(), { 5.0f, 5.0f }, {},
                              juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                              juce::MouseInputSource::defaultRotation, 0.0f, 0.0f, shown, shown, now, { 5.0f, 5.0f },
                              now, 1, false);
    shown->mouseUp(up);
    EXPECT_EQ(pulses, juce::StringArray({ "1", "0" }));
    ASSERT_EQ(home.pages.size(), 1u);
    auto& opened = dynamic_cast<RecordedProductPage&>(*home.pages.front());
    EXPECT_EQ(opened.productName, "Bravo");
    opened.onClose();
    EXPECT_EQ(home.tabs, juce::StringArray({ "my_products" }));

    // The grid hides its cells from screen readers as a whole; the cell's own handler is what a reader that
    // reaches it would press.
    const auto handler = shown->createAccessibilityHandler();
    ASSERT_NE(handler, nullptr);
    EXPECT_TRUE(handler->getActions().invoke(juce::AccessibilityActionType::press));
    Orvane::Testing::runMessageLoopFor(20);
    EXPECT_EQ(pulses, juce::StringArray({ "1", "0", "1", "0" }));
    ASSERT_EQ(home.pages.size(), 2u);
    EXPECT_EQ(dynamic_cast<RecordedProductPage&>(*home.pages.back()).productName, "Bravo");

    shown->Orvane::SVGClass::properties.removeListener(&recorder);
}

TEST_F(ProductsPage, NothingIsPresentedOutsideTheHomeScreen)
{
    deliver({ single(1, "Alpha", false), withWarning(single(2, "Bravo", false)) });
    open();
    page->setParentController(nullptr);
    click(actionButton(0));
    click(actionButton(1));
    EXPECT_TRUE(factory->calls.empty());
    EXPECT_TRUE(home.pages.empty());
    EXPECT_EQ(home.getPresentedComponent(), nullptr);
}

TEST_F(ProductsPage, StatusUpdatesReachOnlyBuiltCellsAndLaterCellsShowTheNewState)
{
    deliver(numberedProducts(60));
    open();
    ASSERT_NE(cell(0), nullptr);
    ASSERT_EQ(cell(59), nullptr) << "the grid built a cell far out of view";
    ASSERT_EQ(page->findCellForLibraryVersion(60), nullptr);

    qwcore::LibraryDownloaderStatus running;
    running.runState = 1;
    running.phase = 5;
    running.downloadPercent = 40.0;
    const auto report = [&](std::uint64_t id) {
        context->productState->updateLibraryStatus(id, running);
        page->libraryStatusChanged(id, running);
    };

    report(1);
    EXPECT_TRUE(cell(0)->progressDial->isVisible());
    EXPECT_DOUBLE_EQ(static_cast<double>(property(cell(0)->progressDial, "value")), 0.4);
    EXPECT_EQ(property(actionButton(0), "label").toString(), "PAUSE");
    EXPECT_EQ(property(cell(0), "libraryState").toString(), "Pause");
    EXPECT_EQ(cell(0)->actionButton->getTitle(), "PAUSE " + cell(0)->getTitle());

    ChangeCounter counter;
    auto* grid = page->getProductsGrid();
    const int built = grid->getNumCellComponents();
    for (int i = 0; i < built; ++i)
    {
        counter.watch(grid->getCellControl(i)->properties);
        if (auto* button = dynamic_cast<Orvane::SVGClass*>(indexFind(grid->getCellComponent(i), "actionButton")))
            counter.watch(button->properties);
    }
    report(60);
    EXPECT_TRUE(counter.changes.isEmpty()) << counter.changes.joinIntoString(", ").toStdString();
    EXPECT_EQ(grid->getNumCellComponents(), built);
    // Nor is its record rebuilt at each report: only when its cell is built.
    EXPECT_FALSE(static_cast<bool>(grid->getViewedComponent()->records[59].properties["progressVisible"]));

    grid->scrollToCell(59);
    auto* late = cell(59);
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(property(indexFind(late, "actionButton"), "label").toString(), "PAUSE");
    EXPECT_TRUE(late->progressDial->isVisible());
    EXPECT_DOUBLE_EQ(static_cast<double>(property(late->progressDial, "value")), 0.4);
    EXPECT_EQ(late->getTitle(), "Product");
}

TEST_F(ProductsPage, AReportAboutAProductsLaterLibraryReachesTheCellOfItsFirst)
{
    // Reports that change nothing are not passed on, so the last change of any library must show by itself.
    deliver({ withStatus(
        indexProduct({ indexLibrary(11, "Choir", false, 20, 11), indexLibrary(12, "Choir", false, 20, 12) }), 1, 5,
        40.0) });
    open();
    ASSERT_NE(cell(0), nullptr);
    ASSERT_EQ(property(actionButton(0), "label").toString(), "PAUSE");

    qwcore::LibraryDownloaderStatus installed;
    installed.phase = 7;
    const auto report = [&](std::uint64_t id) {
        context->productState->updateLibraryStatus(id, installed);
        page->libraryStatusChanged(id, installed);
    };
    report(11);
    EXPECT_EQ(property(actionButton(0), "label").toString(), "PAUSE") << "the second library still runs";
    report(12);
    EXPECT_EQ(property(actionButton(0), "label").toString(), "INSTALLED");
    EXPECT_FALSE(cell(0)->progressDial->isVisible());
}

TEST_F(ProductsPage, ACellScrolledFarAwayIsFreedAndComesBackShowingTheStateItShowedLast)
{
    deliver(numberedProducts(200));
    open();
    auto* grid = page->getProductsGrid();
    ASSERT_NE(cell(0), nullptr);

    qwcore::LibraryDownloaderStatus running;
    running.runState = 1;
    running.phase = 5;
    running.downloadPercent = 40.0;
    context->productState->updateLibraryStatus(1, running);
    page->libraryStatusChanged(1, running);
    ASSERT_EQ(property(actionButton(0), "label").toString(), "PAUSE");

    grid->scrollToCell(199);
    ASSERT_NE(cell(199), nullptr);
    EXPECT_EQ(cell(0), nullptr);
    EXPECT_EQ(page->findCellForLibraryVersion(1), nullptr);
    EXPECT_LT(grid->getNumCellComponents(), 100);

    // Built again from a record made afresh: the state the cell showed, not the one the list was filled with.
    grid->scrollToCell(0);
    ASSERT_NE(cell(0), nullptr);
    EXPECT_EQ(page->findCellForLibraryVersion(1), cell(0));
    EXPECT_EQ(property(actionButton(0), "label").toString(), "PAUSE");
    EXPECT_TRUE(cell(0)->progressDial->isVisible());
    EXPECT_DOUBLE_EQ(static_cast<double>(property(cell(0)->progressDial, "value")), 0.4);
}

TEST_F(ProductsPage, AReportThatChangesNothingShownLeavesTheCellAlone)
{
    deliver({ single(1, "Alpha", false), single(2, "Bravo", false) });
    open();
    ASSERT_NE(cell(0), nullptr);
    qwcore::LibraryDownloaderStatus status;
    status.runState = 1;
    status.phase = 5;
    status.downloadPercent = 40.0;
    const auto report = [&] {
        context->productState->updateLibraryStatus(1, status);
        page->libraryStatusChanged(1, status);
    };
    report();
    ASSERT_EQ(property(actionButton(0), "label").toString(), "PAUSE");

    ChangeCounter counter;
    for (auto* component : { static_cast<juce::Component*>(cell(0)), actionButton(0), indexFind(cell(0), "sizeLabel"),
                             static_cast<juce::Component*>(cell(0)->progressDial) })
        if (auto* control = dynamic_cast<Orvane::SVGClass*>(component))
            counter.watch(control->properties);

    const struct
    {
        const char* what;
        std::function<void()> change;
        bool shown;
    } cases[] = {
        { "the same report again", [] {}, false },
        { "only the byte count moved", [&] { status.bytesDownloaded += 1000; }, false },
        { "the progress moved", [&] { status.downloadPercent = 55.0; }, true },
        { "paused", [&] { status.runState = 2; }, true },
        { "the pause reported again", [] {}, false },
    };
    for (const auto& c : cases)
    {
        counter.changes.clear();
        c.change();
        report();
        EXPECT_EQ(!counter.changes.isEmpty(), c.shown) << c.what << ": " << counter.changes.joinIntoString(", ");
    }
    EXPECT_EQ(property(actionButton(0), "label").toString(), "RESUME");
    EXPECT_DOUBLE_EQ(static_cast<double>(cell(0)->SVGClass::properties["progressPercent"]), 55.0);
}

TEST_F(ProductsPage, FailedImageRequestsAreLoggedAndTheNameShowsUntilThePackShotArrives)
{
    testsupport::TempFolder files;
    {
        juce::Image image(juce::Image::RGB, 4, 3, true);
        juce::FileOutputStream out(juce::File((files / "shot.png").string()));
        juce::PNGImageFormat png;
        ASSERT_TRUE(png.writeImageToStream(image, out));
    }
    testsupport::LoopbackServer server(
        nlohmann::json::array({ { { "path", "/shot.png" },
                                  { "status", 200 },
                                  { "body_file", (files / "shot.png").string() },
                                  { "trickle", { { "bytes", 8 }, { "interval_ms", 40 } } } } }));
    auto withImage = single(2, "Bravo", false);
    {
        auto libraries = withImage.getLibraries();
        libraries.front().image_url_pack_shot_2x = server.url("/shot.png");
        withImage.setLibraries(libraries);
    }
    deliver({ single(1, "Alpha", false), withImage });

    const testsupport::LogCapture log;
    open();
    EXPECT_TRUE(log.hasLine("[error] Image Failed to load for Alpha. Empty URL.")) << log.text();
    EXPECT_FALSE(log.contains("Image Failed to load for Bravo")) << log.text();

    const auto defaultShot = context->imageService.getCacheFolderFile("default-library-pack-shot");
    auto* name = indexFind(cell(1), "productName");
    auto* image = indexFind(cell(1), "productImage");
    EXPECT_EQ(property(image, "imageFileName").toString(), defaultShot);
    EXPECT_TRUE(name->isVisible());
    EXPECT_EQ(property(name, "value").toString(), "Bravo");

    const auto cached = context->imageService.getCachedFile(server.url("/shot.png"), 1);
    ASSERT_TRUE(waitFor([&] { return property(image, "imageFileName").toString() == cached; }));
    EXPECT_FALSE(name->isVisible());
    EXPECT_EQ(property(indexFind(cell(0), "productImage"), "imageFileName").toString(), defaultShot);
    EXPECT_TRUE(indexFind(cell(0), "productName")->isVisible());
}

TEST_F(ProductsPage, ACachedPackShotIsDecodedOnceAtTheCellsSizeAndShared)
{
    // Nothing listens at the address: the picture can only come from the cache file.
    auto product = single(1, "Alpha", false);
    {
        auto libraries = product.getLibraries();
        libraries.front().image_url_pack_shot_2x = "http://127.0.0.1:1/alpha.png";
        product.setLibraries(libraries);
    }
    const juce::File cached(context->imageService.getCachedFile("http://127.0.0.1:1/alpha.png", 1));
    ASSERT_TRUE(cached.getParentDirectory().createDirectory());
    {
        juce::Image picture(juce::Image::RGB, 464, 464, true);
        picture.clear(picture.getBounds(), juce::Colours::teal);
        juce::FileOutputStream out(cached);
        ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(picture, out));
    }
    Orvane::DecodedImageCache::shared().clear();
    deliver({ product });
    open();

    auto* view = dynamic_cast<Orvane::SVGImageView*>(indexFind(cell(0), "productImage"));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(waitFor([&] { return property(view, "imageFileName").toString() == cached.getFullPathName(); }));
    EXPECT_FALSE(indexFind(cell(0), "productName")->isVisible());
    const auto size = view->decodingSize();
    ASSERT_FALSE(size.isEmpty());
    EXPECT_LE(view->getImage().getWidth(), size.getWidth());
    // What the cell shows is the very picture the image service holds at the cell's size, not a decoding of
    // its own.
    std::optional<juce::Image> served;
    EXPECT_EQ(context->imageService.requestImage(
                  "http://127.0.0.1:1/alpha.png", 1,
                  [&](const juce::String&, const juce::String&, const juce::Image& image) { served = image; }, size),
              ImageService::imageFound);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(*served, view->getImage());
}

TEST_F(ProductsPage, OptimisationRunsThroughItsScreenAndClearsTheGuardWhenTheScreenHasGone)
{
    deliver({ optimisable(single(1, "Alpha", true)), optimisable(single(2, "Bravo", true)) });
    open();
    std::function<void(int, int)> progress;
    std::function<void(qwcore::Orvane::VeltraneOptimiseResult)> done;
    EXPECT_CALL(*core, optimiseLibraries(testing::SizeIs(1), _, _))
        .WillRepeatedly([&](const std::vector<qwcore::OwnedLibrary>&, std::function<void(int, int)> p,
                            std::function<void(qwcore::Orvane::VeltraneOptimiseResult)> d) {
            progress = std::move(p);
            done = std::move(d);
        });

    click(actionButton(0));
    ASSERT_EQ(factory->calls, std::vector<FactoryCall>({ { "optimise", { 1 } } }));
    auto screen = factory->lastOptimise.lock();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(home.getPresentedComponent(), screen->getView());
    screen->press();
    EXPECT_TRUE(context->quitGuardActive);
    ASSERT_TRUE(done != nullptr);

    std::thread([&] { progress(1, 2); }).join();
    EXPECT_TRUE(waitFor([&] { return screen->getCalls().contains("progress 1/2"); }));
    std::thread([&] { done({ "Optimised", 0 }); }).join();
    EXPECT_TRUE(waitFor([&] { return screen->getCalls().contains("result 0 Optimised"); }));
    EXPECT_EQ(screen->getCalls(), juce::StringArray({ "default", "running", "progress 1/2", "result 0 Optimised" }));
    EXPECT_FALSE(context->quitGuardActive);

    // The first product's run ends after its screen was replaced by the second product's.
    screen->press();
    EXPECT_TRUE(context->quitGuardActive);
    auto lateDone = done;
    screen.reset();
    click(actionButton(1));
    auto second = factory->lastOptimise.lock();
    ASSERT_NE(second, nullptr);
    std::thread([&] { lateDone({ "Optimised", 0 }); }).join();
    EXPECT_TRUE(waitFor([&] { return !context->quitGuardActive; }));
    EXPECT_EQ(context->quitGuardText, "");
    EXPECT_EQ(second->getCalls(), juce::StringArray({ "default" }));

    second->cancel();
    EXPECT_EQ(second->getView()->getParentComponent(), nullptr);

    // A result for a page that has gone touches nothing.
    second->press();
    auto orphanDone = done;
    second.reset();
    page.reset();
    EXPECT_CALL(*core, getOwnedProducts()).Times(0);
    std::thread([&] { orphanDone({ "Optimised", 0 }); }).join();
    Orvane::Testing::runMessageLoopFor(50);
}

TEST_F(ProductsPage, RefreshRepopulatesOnlyWhenSignedInAndOnlyALivePage)
{
    deliver({ single(1, "Alpha", false) });
    open();
    int doneCalls = 0;

    EXPECT_CALL(*core, isLoggedIn()).WillOnce(Return(false)).WillRepeatedly(Return(true));
    EXPECT_CALL(*core, refreshLibraries(_)).Times(0);
    page->refreshData([&] { ++doneCalls; });
    testing::Mock::VerifyAndClearExpectations(core.get());

    std::function<void()> callback;
    ON_CALL(*core, isLoggedIn()).WillByDefault(Return(true));
    EXPECT_CALL(*core, refreshLibraries(_)).WillRepeatedly([&](std::function<void()> c) { callback = std::move(c); });
    page->refreshData([&] { ++doneCalls; });
    deliver({ single(1, "Alpha", false), single(2, "Bravo", false) });
    std::thread([&] { callback(); }).join();
    EXPECT_TRUE(waitFor([&] { return doneCalls == 1; }));
    EXPECT_EQ(shownNames(), juce::StringArray({ "Alpha", "Bravo" }));

    page->refreshData([&] { ++doneCalls; });
    page.reset();
    std::thread([&] { callback(); }).join();
    Orvane::Testing::runMessageLoopFor(50);
    EXPECT_EQ(doneCalls, 1);
}

TEST_F(ProductsPage, SortOrderIsTakenOverOnlyWhereTheBoxOffersIt)
{
    deliver({ single(2, "Bravo", false), single(1, "Alpha", false) });
    open();
    page->setSortOrder("Download Size : Small - Large");
    EXPECT_EQ(page->getSortOrder(), "Download Size : Small - Large");
    EXPECT_EQ(property(page->getSortBox(), "selectedItem").toString(), "Download Size : Small - Large");
    EXPECT_EQ(shownNames(), juce::StringArray({ "Alpha", "Bravo" }));

    open("Kiln");
    page->setSortOrder("Download Size : Small - Large");
    EXPECT_EQ(page->getSortOrder(), "");
    EXPECT_EQ(property(page->getSortBox(), "selectedItem").toString(), "Alphabetically : A - Z");
    page->setSortOrder("Release Date : New - Old");
    EXPECT_EQ(page->getSortOrder(), "Release Date : New - Old");
}
