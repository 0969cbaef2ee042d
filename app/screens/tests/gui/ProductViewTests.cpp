/*
 * Checks the product page against a mock core and a recording screen factory, so that no real
 * installer, download or optimisation runs. A test opens the page over a few library records, then
 * clicks its controls, sends a command text or reports a new library status. The effect is read
 * from the properties of the page's controls, the calls the mock core expects, the factory's list
 * of requested screens, and the home screen, which shows what is presented. Work that ends on
 * another thread is awaited with waitFor, since its result reaches the page later.
 */
#include "app/screens/ProductViewController.h"

#include "app/screens/HomeNavigation.h"
#include "app/screens/OptimiseViewController.h"
#include "app/screens/ProductStateController.h"
#include "app/screens/QWInstallerBase.h"
#include "app/screens/ScreenFactory.h"
#include "app/screens/tests/gui/ScreenContext.h"
#include "app/shell/AlertDialogue.h"
#include "app/shell/ConfirmationDialog.h"
#include "app/shell/DialogueText.h"
#include "app/shell/tests/support/ProductRecords.h"

#include "orvane/svg/SVGClass.h"
#include "orvane/widgets/RotaryDial.h"
#include "orvane/widgets/SVGComboBox.h"
#include "orvane/widgets/SVGFlexBox.h"
#include "orvane/widgets/SVGHtml.h"
#include "orvane/widgets/SVGImageView.h"
#include "testsupport/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <list>
#include <map>
#include <mutex>
#include <thread>

using testing::_;
using testing::NiceMock;
using testing::Return;

namespace
{
// ------------------------------------------------------------------------------------------- fixtures

// An install, locate or repair screen as the factory would make it: a plain view, and the two handlers the
// presenting page gives it, which a test calls as the screen would.
class FakeInstaller : public QWInstallerBase
{
public:
    // The view is a bare component with a size: the page only has to present and hide it, so
    // nothing needs to be drawn.
    FakeInstaller(QuarrowContext& context, juce::String kindToUse, std::vector<qwcore::OwnedLibrary> librariesToUse)
        : QWInstallerBase(context),
          kind(std::move(kindToUse)),
          libraries(std::move(librariesToUse))
    {
        installView(std::make_unique<juce::Component>());
        getView()->setSize(400, 300);
    }

    // Both simply run what the page has installed, so they may be called only once the page has
    // presented the screen. complete() hands back the same libraries the screen was made for.
    void cancel() { cancelHandler(); }
    void complete() { completionHandler(libraries); }

    juce::String kind;
    std::vector<qwcore::OwnedLibrary> libraries;
};

// The optimise screen's declared operations, recorded. Like the real screen it holds the quit guard while it
// runs and gives it back when it shows the result.
class FakeOptimise : public OptimiseViewController
{
public:
    // The base class gets the same library that is kept in shownLibrary, so the real constructor
    // runs and only the state changes below are replaced.
    FakeOptimise(QuarrowContext& contextToUse, const qwcore::OwnedLibrary& library)
        : OptimiseViewController(contextToUse, library),
          shownLibrary(library)
    {}

    void setupDefaultState() override { record("default"); }
    void setActionHandler(std::function<void()> handler) override { action = std::move(handler); }
    void showInProgressState(bool freeLine) override
    {
        record(freeLine ? "running free line" : "running");
        // The guard is taken in the name of the optimisation and released in showResult(). A
        // screen destroyed between the two leaves it set, and then the page's own code has to lift
        // it; a test below depends on this.
        context.setQuitGuard(QuarrowContext::QuitGuardHolder::optimisation, true, "optimisation");
    }
    void updateProgress(int done, int total) override
    {
        record("progress " + juce::String(done) + "/" + juce::String(total));
        // Once false it stays false, so one progress call on a wrong thread is remembered even if
        // later ones arrive correctly.
        progressOnMessageThread = progressOnMessageThread && juce::MessageManager::existsAndIsCurrentThread();
    }
    void showResult(const qwcore::Orvane::VeltraneOptimiseResult& result) override
    {
        record("result " + juce::String(result.code));
        context.setQuitGuard(QuarrowContext::QuitGuardHolder::optimisation, false);
    }
    void cancel() { cancelHandler(); }

    // Returns a copy made under the lock, so the caller can compare it at leisure while further
    // calls are recorded.
    juce::StringArray calls() const
    {
        std::lock_guard lock(mutex);
        return log;
    }

    qwcore::OwnedLibrary shownLibrary;
    // Set by the page through setActionHandler(). A test calls it to start the run, as the
    // screen's button would.
    std::function<void()> action;
    bool progressOnMessageThread = true;

private:
    void record(const juce::String& call)
    {
        std::lock_guard lock(mutex);
        log.add(call);
    }

    // Core results may come from another thread. With the lock, a call made on the wrong thread
    // ends as a failed check and does not corrupt the log.
    mutable std::mutex mutex;
    juce::StringArray log;
};

// Gives the version ids in list order, for example "1,2", and "" for an empty list, which appears
// as "MultiRepair []" in the factory's record.
juce::String ids(const std::vector<qwcore::OwnedLibrary>& libraries)
{
    juce::StringArray list;
    for (const auto& library : libraries)
        list.add(juce::String(static_cast<juce::int64>(library.library_version_id)));
    return list.joinIntoString(",");
}

// Records which screen was asked for, with what, and keeps no screen alive: the page owns what it presents.
class RecordingFactory : public ScreenFactory
{
public:
    // Each factory method turns its arguments into one text, so a single string comparison checks
    // the kind of screen, its options and its libraries together.
    std::shared_ptr<QWInstallerBase> makeBasicInstaller(QuarrowContext& c, const qwcore::OwnedLibrary& l) override
    {
        return make(c, "BasicInstaller", { l });
    }
    std::shared_ptr<QWInstallerBase> makeMultiInstaller(QuarrowContext& c,
                                                        const std::vector<qwcore::OwnedLibrary>& l) override
    {
        return make(c, "MultiInstaller", l);
    }
    std::shared_ptr<QWInstallerBase> makeSingleInstaller(QuarrowContext& c, const qwcore::OwnedLibrary& l,
                                                         const int* medium) override
    {
        // Only whether a medium was passed is recorded, not its value. Null stands in the log as
        // "own media".
        return make(c, medium == nullptr ? "SingleInstaller own media" : "SingleInstaller medium", { l });
    }
    std::shared_ptr<QWInstallerBase> makeUpdateInstaller(QuarrowContext& c, const qwcore::OwnedLibrary& l) override
    {
        return make(c, "UpdateInstaller", { l });
    }
    std::shared_ptr<QWInstallerBase> makeLocateLibrary(QuarrowContext& c, const qwcore::OwnedLibrary& l,
                                                       int mode) override
    {
        return make(c, "LocateLibrary mode " + juce::String(mode), { l });
    }
    std::shared_ptr<QWInstallerBase> makeRepair(QuarrowContext& c, const qwcore::OwnedLibrary& l, int full) override
    {
        return make(c, "Repair full " + juce::String(full), { l });
    }
    std::shared_ptr<QWInstallerBase> makeMultiRepair(QuarrowContext& c,
                                                     const std::vector<qwcore::OwnedLibrary>& l) override
    {
        return make(c, "MultiRepair", l);
    }
    std::shared_ptr<OptimiseViewController> makeOptimise(QuarrowContext& c, const qwcore::OwnedLibrary& l) override
    {
        // The optimise screen does not go through make(), because tests need it as a FakeOptimise
        // with its own weak pointer and its entry has no brackets: "Optimise 1".
        auto screen = std::make_shared<FakeOptimise>(c, l);
        calls.add("Optimise " + ids({ l }));
        lastOptimise = screen;
        return screen;
    }
    // The remaining screens come back null and leave no entry in `calls`.
    std::shared_ptr<QWViewControllerBase> makeAdminPanel(QuarrowContext&) override { return {}; }
    std::shared_ptr<HDDBuilderViewController> makeHddBuilder(QuarrowContext&, std::optional<std::uint64_t>) override
    {
        return {};
    }
    std::shared_ptr<QWInstallerBase> makePreparePayload(QuarrowContext&, std::int64_t, const juce::String&) override
    {
        return {};
    }

    juce::StringArray calls;
    // Weak, so that recording a screen does not prolong its life: lock() gives null as soon as the
    // page and the test have let go of it. Tests that replace or destroy a screen rely on that.
    std::weak_ptr<FakeInstaller> last;
    std::weak_ptr<FakeOptimise> lastOptimise;

private:
    // Builds the entry as the kind followed by the ids in brackets, such as "Repair full 0 [1]".
    // The local pointer is returned, so the page becomes the owner while `last` only watches.
    std::shared_ptr<QWInstallerBase> make(QuarrowContext& c, const juce::String& kind,
                                          const std::vector<qwcore::OwnedLibrary>& libraries)
    {
        calls.add(kind + " [" + ids(libraries) + "]");
        auto screen = std::make_shared<FakeInstaller>(c, kind, libraries);
        last = screen;
        return screen;
    }
};

// The home screen as the page sees it: the parent controller that presents its screens and shows tabs.
class HomeParent : public QWViewControllerBase, public HomeNavigation
{
public:
    explicit HomeParent(QuarrowContext& contextToUse) : QWViewControllerBase(contextToUse)
    {
        installView(std::make_unique<juce::Component>());
        getView()->setSize(1024, 760);
    }

    // Notes the tab and reports success, so the page goes on as if the tab had been shown. The
    // order of the requests is kept.
    bool showTab(const juce::String& id) override
    {
        tabs.add(id);
        return true;
    }
    void showTabController(std::shared_ptr<Controller>) override {}
    void updateAdminTab() override {}

    // True while the component is a direct child of this view; being invisible makes no
    // difference. Null gives false, so a screen without a view counts as not presented.
    bool presents(juce::Component* component) const
    {
        return component != nullptr && component->getParentComponent() == getView();
    }

    juce::StringArray tabs;
};

// A library of the page: version 1.2.0, 2.5 GB, range "Strings".
qwcore::OwnedLibrary makeRecord(std::uint64_t id, std::int32_t sampler, std::int32_t phase, std::int32_t runState)
{
    // The id serves as both ids of the record. The 2,500,000,000 bytes become "2.50 GB" in the
    // row's label, and "Grand Strings" becomes the product's name.
    auto record = testsupport::makeLibrary({ id, id, 3, false, "", 2'500'000'000, false, 0, "Grand Strings" });
    record.title_without_version_number = "Library " + juce::String(static_cast<juce::int64>(id));
    record.version_number = "1.2.0";
    record.range_name = "Strings";
    record.sampler = sampler;
    record.status.phase = phase;
    record.status.runState = runState;
    // Phase 7 alone makes a record installed, whatever its run state. The tests use phase 0 for a
    // library before any download and phase 5 for one in progress, where run states 1, 2 and 3
    // give PAUSE, RESUME and WAITING.
    record.is_installed = phase == 7;
    return record;
}

// Sampler 20 is the default because it gives the full menu with Repair, Locate, Optimise and
// Reset; with 10 an installed library offers Reset only.
qwcore::OwnedLibrary installed(std::uint64_t id, std::int32_t sampler = 20) { return makeRecord(id, sampler, 7, 0); }

OwnedProduct productOf(const std::vector<qwcore::OwnedLibrary>& libraries)
{
    OwnedProduct product;
    product.setLibraries(libraries);
    return product;
}

// For controls that may sit deeper in the view, whereas control() below finds direct children
// only. A null parent gives null, so calls can be chained without a check in between.
juce::Component* findDeep(juce::Component* parent, const juce::String& id)
{
    return parent != nullptr ? Orvane::findChildByComponentID(parent, id) : nullptr;
}

// The page inside a stand-in home screen, over a product list the mock core delivers.
class ProductPage : public testing::Test
{
protected:
    ProductPage()
    {
        context = std::make_unique<ShellTesting::MockContext>(core);
        // The info bar's dial is of a class the main content component adds; it must be known before the genres.
        context->svgManager->registerClass<Orvane::RotaryDial>();
        ShellTesting::registerShellViews(*context->svgManager);
        // The product state and the factory are put into the context before a page exists, because
        // the page gets them only through the context it is built with.
        context->productState = std::make_shared<ProductStateController>(core);
        context->screenFactory = factory;
        home = std::make_unique<HomeParent>(*context);
    }

    // The core's product list from now on.
    void deliver(const std::vector<qwcore::OwnedLibrary>& libraries)
    {
        // The default answer is replaced first and then read by refresh(); the other way round the
        // state would keep the former list. An EXPECT_CALL for the same method, as some tests set
        // later, takes precedence over this default.
        ON_CALL(*core, getOwnedProducts()).WillByDefault(Return(std::vector<OwnedProduct>{ productOf(libraries) }));
        context->productState->refresh();
    }

    // The state must hold the libraries before the page is built over them. On a second call the
    // new page is made before the old one is destroyed; calling page.reset() first avoids that
    // overlap. The parent is set before the page is used, since without one it presents nothing.
    void open(const std::vector<qwcore::OwnedLibrary>& libraries)
    {
        deliver(libraries);
        page = std::make_unique<ProductViewController>(*context, productOf(libraries));
        page->setParentController(home.get());
        home->getView()->addAndMakeVisible(page->getView());
        page->getView()->setBounds(0, 0, 1024, 685);
    }

    // The cells' ids in display order, which lets a test compare the whole layout as one string.
    juce::StringArray cellIds() const
    {
        juce::StringArray list;
        for (int i = 0; i < page->getScrollView()->getNumCells(); ++i)
            list.add(page->getScrollView()->getCell(i)->getComponentID());
        return list;
    }

    // Counts library rows only. With the cells banner, info bar, row, separator, row, the index 1
    // gives cell 4, because `seen` moves on only when the id matches. Null if there are fewer
    // rows.
    juce::Component* row(int index) const
    {
        int seen = 0;
        for (int i = 0; i < page->getScrollView()->getNumCells(); ++i)
            if (auto* cell = page->getScrollView()->getCell(i);
                cell->getComponentID() == "QWProductLibraryRow" && seen++ == index)
                return cell;
        return nullptr;
    }

    // Gives the first cell with the id, so it suits cells that occur once, such as the info bar;
    // for library rows use row().
    juce::Component* cell(const juce::String& id) const
    {
        for (int i = 0; i < page->getScrollView()->getNumCells(); ++i)
            if (auto* found = page->getScrollView()->getCell(i); found->getComponentID() == id)
                return found;
        return nullptr;
    }

    // The text the product's HTML view shows.
    juce::String shownDescription() const
    {
        auto* view = dynamic_cast<Orvane::SVGHtml*>(control(cell("ProductHTML"), "htmlView"));
        return view != nullptr ? view->attributedText.getText() : juce::String("(no HTML view)");
    }

    // Looks at direct children only and gives null for a missing parent, a missing child or a
    // child that is no SVGClass.
    Orvane::SVGClass* control(juce::Component* parent, const juce::String& id) const
    {
        return dynamic_cast<Orvane::SVGClass*>(parent != nullptr ? parent->findChildWithID(id) : nullptr);
    }

    // A missing row or control gives a void var, which reads as an empty text, 0 or false. An
    // expected false or empty value therefore does not prove that the control exists.
    juce::var property(int rowIndex, const juce::String& id, const juce::String& name) const
    {
        auto* found = control(row(rowIndex), id);
        return found != nullptr ? found->properties[juce::Identifier(name)] : juce::var();
    }

    // A value that is no array gives an empty list, the same result as an empty array.
    juce::StringArray texts(const juce::var& array) const
    {
        juce::StringArray list;
        if (const auto* items = array.getArray())
            for (const auto& item : *items)
                list.add(item.toString());
        return list;
    }

    // Chooses the menu item as the combo box does: the position, then its label.
    void choose(int rowIndex, int position)
    {
        // The label is taken from the menu's present items, so the position must match what the
        // library's state offers: in the full menu 2 is Optimise and 3 is Reset. The assertion
        // leaves only this helper; the calling test goes on after a failure.
        auto* menu = control(row(rowIndex), "fileManagementButton");
        ASSERT_NE(menu, nullptr);
        menu->properties.setProperty("selectedIndex", position, nullptr);
        menu->properties.setProperty("selectedItem", texts(menu->properties["items"])[position], nullptr);
    }

    void clickRowButton(int rowIndex, const juce::String& id)
    {
        ScreenTesting::click(row(rowIndex) != nullptr ? row(rowIndex)->findChildWithID(id) : nullptr);
    }

    // A NiceMock keeps quiet about calls that no test has set an expectation for, so each test
    // states only the core calls it cares about.
    std::shared_ptr<NiceMock<MockQuarrowInterface>> core = std::make_shared<NiceMock<MockQuarrowInterface>>();
    std::shared_ptr<RecordingFactory> factory = std::make_shared<RecordingFactory>();
    std::unique_ptr<ShellTesting::MockContext> context;
    std::unique_ptr<HomeParent> home;
    // Declared last and so destroyed first, while the home screen, the context and the core it
    // uses are still there.
    std::unique_ptr<ProductViewController> page;
};
} // namespace

// ------------------------------------------------------------------------------------------- rows

// The store writes descriptions as fragments: every part shows, not only the first element. A whole document
// keeps its formatting.
TEST_F(ProductPage, TheWholeDescriptionShows)
{
    struct Case
    {
        juce::String html;
        juce::String shown;
    };
    // The first case leaves its paragraph open and mixes elements with loose text; all of it has
    // to appear, with a line break for the <br>. The last has leading spaces and upper-case tags
    // around a whole document, and must show "AB" just like the lower-case form.
    const Case cases[] = {
        { juce::String::fromUTF8("<h2>Title</h2>Lead<p>\xe2\x80\xa2 one<br>\xe2\x80\xa2 two"),
          juce::String::fromUTF8("\n\nTitle\rLead\n\xe2\x80\xa2 one\n\xe2\x80\xa2 two") },
        { "Plain words", "Plain words" },
        { "<b>Bold</b>", "Bold" },
        { "  <HTML><body>A<b>B</b></body></HTML>", "AB" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.html);
        auto first = installed(1);
        first.html = c.html;
        open({ first });
        EXPECT_EQ(shownDescription(), c.shown);
    }
    auto first = installed(1);
    first.html = "<html><body>A<b>B</b></body></html>";
    open({ first });
    auto* view = dynamic_cast<Orvane::SVGHtml*>(control(cell("ProductHTML"), "htmlView"));
    ASSERT_NE(view, nullptr);
    // Plain "A" and bold "B" make two runs of attributes, so index 1 is the bold one. Text alone
    // would not show whether the formatting survived.
    ASSERT_EQ(view->attributedText.getNumAttributes(), 2);
    EXPECT_TRUE(view->attributedText.getAttribute(1).font.isBold());
}

TEST_F(ProductPage, CellsAreBannerInfoBarRowsEachFollowedByASeparatorAndTheText)
{
    auto first = installed(1);
    first.html = "<p>About the strings</p>";
    // One installed and one not yet downloaded library: neither is in progress, which is why the
    // dial is expected to be hidden further down.
    open({ first, makeRecord(2, 20, 0, 0) });
    EXPECT_EQ(cellIds().joinIntoString(" "),
              "ProductBannerView ProductInfoBar QWProductLibraryRow ProductLibrarySeparatorLine "
              "QWProductLibraryRow ProductLibrarySeparatorLine ProductHTML");
    // Put together from the title, the version and the size: 2,500,000,000 / 10^9 = 2.50 GB, so a
    // gigabyte is decimal here.
    EXPECT_EQ(property(0, "label", "value").toString(), "Library 1 (1.2.0 / 2.50 GB)");
    // Every row's button carries the position of its library, counted from 0, so the second row
    // has 1.
    EXPECT_EQ(static_cast<int>(property(1, "actionButton", "index")), 1);
    EXPECT_EQ(control(cell("ProductInfoBar"), "titleLabel")->properties["value"].toString(), "Grand Strings");
    EXPECT_EQ(shownDescription(), "\nAbout the strings");
    EXPECT_FALSE(control(cell("ProductInfoBar"), "progressDial")->properties["visible"]);
    EXPECT_EQ(page->getView()->getDescription(), "Product Info page for Grand Strings");

    int closed = 0;
    page->setCloseHandler([&closed] { ++closed; });
    auto* close = findDeep(cell("ProductBannerView"), "closeButton");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->getDescription(), "Return to products List");
    ScreenTesting::click(close);
    EXPECT_EQ(closed, 1);

    // Without bytes to download the row gives the version only.
    auto small = installed(3);
    // Both sizes must be zero; with only the first cleared, the fallback could still supply a
    // figure.
    small.bytes_to_download = 0;
    small.size_fallback = 0;
    // The row data is built directly for a record the open page does not contain, so no second
    // page is needed. The label is the first of the targets.
    EXPECT_EQ(page->makeLibraryRowData(small, 0)["targets"][0]["value"].toString(), "Library 3 (1.2.0)");
}

TEST_F(ProductPage, MenuActionButtonAndRepairButtonFollowTheLibrary)
{
    // `commands` are the texts the page acts on and `labels` those the customer reads. They are
    // kept apart because they can differ, as with "Repair All Kiln" and "Repair all KILN".
    struct Case
    {
        const char* name;
        std::function<qwcore::OwnedLibrary()> make;
        const char* commands;
        const char* labels;
        const char* actionLabel;
        const char* state;
        bool enabled;
        const char* colours;
        bool repairVisible;
    };
    // The colour list has three entries with an empty one in the middle, which gives the two
    // commas in a row when joined.
    const char* normal = "0xffbcccd4,,0xffbcccd4";
    // Most cases change a single thing on a base record, so a failure points at one rule. Being
    // free line or in the range "VA Recordings" removes Optimise, sampler 10 leaves Reset alone,
    // and a library in phase 5 has no menu at all.
    const Case cases[] = {
        { "installed, sampler 20", [] { return installed(1); }, "Repair,Locate,Optimise,Reset",
          "Repair,Locate,Optimise,Reset", "INSTALLED", "Installed", false, normal, true },
        { "installed free line",
          [] {
              auto l = installed(1);
              l.is_kiln = true;
              return l;
          },
          "Repair,Repair All Kiln,Locate,Reset", "Repair,Repair all KILN,Locate,Reset", "INSTALLED", "Installed", false,
          normal, true },
        { "installed VA Recordings",
          [] {
              auto l = installed(1);
              l.range_name = "VA Recordings";
              return l;
          },
          "Repair,Locate,Reset", "Repair,Locate,Reset", "INSTALLED", "Installed", false, normal, true },
        { "installed, sampler 10", [] { return installed(1, 10); }, "Reset", "Reset", "INSTALLED", "Installed", false,
          normal, false },
        { "before any download", [] { return makeRecord(1, 20, 0, 0); }, "Repair,Locate", "Repair,Locate", "INSTALL",
          "Install", true, normal, false },
        { "downloading", [] { return makeRecord(1, 20, 5, 1); }, "", "", "PAUSE", "Pause", true, normal, false },
        { "paused", [] { return makeRecord(1, 20, 5, 2); }, "", "", "RESUME", "Resume", true, normal, false },
        { "waiting", [] { return makeRecord(1, 20, 5, 3); }, "", "", "WAITING", "Waiting", true, normal, false },
        { "folder warnings",
          [] {
              auto l = installed(1);
              l.folderWarnings->set("grand", { { "/missing", "Folder not found" } });
              return l;
          },
          "Repair,Locate,Optimise,Reset", "Repair,Locate,Optimise,Reset", "!", "!", true, "0x7fff0000,,0xffff0000",
          true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The previous case's page goes before the next one is built, so nothing of its rows is
        // left in the home view.
        page.reset();
        open({ c.make() });
        EXPECT_EQ(texts(property(0, "fileManagementButton", "commandArray")).joinIntoString(","), c.commands);
        EXPECT_EQ(texts(property(0, "fileManagementButton", "items")).joinIntoString(","), c.labels);
        // An empty menu must also be disabled, so the expected flag is derived from the commands
        // and needs no column of its own.
        EXPECT_EQ(static_cast<bool>(property(0, "fileManagementButton", "enable")),
                  juce::String(c.commands).isNotEmpty());
        EXPECT_EQ(property(0, "actionButton", "label").toString(), c.actionLabel);
        EXPECT_EQ(property(0, "actionButton", "libraryState").toString(), c.state);
        EXPECT_EQ(static_cast<bool>(property(0, "actionButton", "enable")), c.enabled);
        EXPECT_EQ(texts(property(0, "actionButton", "buttonStateColours")).joinIntoString(","), c.colours);
        EXPECT_EQ(static_cast<bool>(property(0, "repairButton", "visible")), c.repairVisible);
        // The property could be right while the component itself was never updated, so the real
        // visibility is checked as well.
        EXPECT_EQ(row(0)->findChildWithID("repairButton")->isVisible(), c.repairVisible);
    }
}

// Run state 4 has no text of its own: the button keeps what the earlier state wrote, here PAUSE
// from run state 1.
TEST_F(ProductPage, AStoppingLibraryKeepsItsTextAndIsOnlyEnabled)
{
    open({ makeRecord(1, 20, 5, 1) });
    auto stopping = makeRecord(1, 20, 5, 4).status;
    page->libraryStatusChanged(1, stopping);
    EXPECT_EQ(property(0, "actionButton", "label").toString(), "PAUSE");
    EXPECT_EQ(property(0, "actionButton", "libraryState").toString(), "Pause");
    EXPECT_TRUE(static_cast<bool>(property(0, "actionButton", "enable")));

    juce::Array<juce::var> changes;
    page->buildActionButtonChanges(changes, makeRecord(1, 20, 5, 4));
    // The single entry is the point: a change for the label or the state would overwrite the text
    // that has to stay.
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0]["property"].toString(), "enable");
}

// Follows one library from not downloaded, through a running download, to installed, and checks
// after each step that the first row and the libraries of other products are left alone.
TEST_F(ProductPage, StatusUpdatesPatchTheRowAndTheInfoBar)
{
    open({ installed(1), makeRecord(2, 20, 0, 0) });
    auto downloading = makeRecord(2, 20, 5, 1).status;
    downloading.downloadPercent = 99.9;
    page->libraryStatusChanged(2, downloading);

    auto* percentage = control(cell("ProductInfoBar"), "percentageLabel");
    auto* dial = control(cell("ProductInfoBar"), "progressDial");
    // 99.9 is cut to 99 and not rounded to 100, so the label does not announce the end too early.
    // The dial takes the exact share, 99.9 / 100 = 0.999.
    EXPECT_EQ(percentage->properties["value"].toString(), "99 %");
    EXPECT_TRUE(static_cast<bool>(percentage->properties["visible"]));
    EXPECT_DOUBLE_EQ(static_cast<double>(dial->properties["value"]), 0.999);
    EXPECT_TRUE(static_cast<bool>(dial->properties["visible"]));
    EXPECT_EQ(property(1, "actionButton", "label").toString(), "PAUSE");
    // A library in progress offers no file commands, so its menu is emptied and disabled by the
    // same update that changes the button.
    EXPECT_TRUE(texts(property(1, "fileManagementButton", "commandArray")).isEmpty());
    EXPECT_FALSE(static_cast<bool>(property(1, "fileManagementButton", "enable")));
    EXPECT_EQ(property(0, "actionButton", "label").toString(), "INSTALLED");
    // The page's own product must take the new status too, because later commands and row data are
    // based on it.
    EXPECT_EQ(page->getProduct().getLibraries()[1].status.runState, 1);

    // Everything installed: the info bar goes away.
    page->libraryStatusChanged(2, installed(2).status);
    EXPECT_FALSE(static_cast<bool>(percentage->properties["visible"]));
    EXPECT_FALSE(static_cast<bool>(dial->properties["visible"]));
    EXPECT_EQ(property(1, "actionButton", "label").toString(), "INSTALLED");
    EXPECT_EQ(texts(property(1, "fileManagementButton", "commandArray")).joinIntoString(","),
              "Repair,Locate,Optimise,Reset");

    // Another product's library changes nothing here.
    page->libraryStatusChanged(99, downloading);
    // The status passed for id 99 is the downloading one, so using it without checking the id
    // would bring the percentage back.
    EXPECT_FALSE(static_cast<bool>(percentage->properties["visible"]));
}

TEST_F(ProductPage, IdsSharingTheirLow32BitsPatchTheirOwnRows)
{
    // 2^32 + 5 = 4294967301, whose low 32 bits are 5, the id of the first library. If the id were
    // cut to 32 bits anywhere, the update would land in row 0.
    constexpr std::uint64_t high = (std::uint64_t{ 1 } << 32) + 5;
    open({ makeRecord(5, 20, 5, 1), makeRecord(high, 20, 5, 1) });
    page->libraryStatusChanged(high, makeRecord(high, 20, 5, 2).status);
    EXPECT_EQ(page->findLibraryRow(high), dynamic_cast<Orvane::SVGClass*>(row(1)));
    EXPECT_EQ(property(0, "actionButton", "label").toString(), "PAUSE");
    EXPECT_EQ(property(1, "actionButton", "label").toString(), "RESUME");
}

namespace
{
// Counts the property writes of every control of a view, by the cell they sit in.
class WriteCounter : public juce::ValueTree::Listener
{
public:
    // The handles are unregistered before the counter goes, so no tree can call a listener that no
    // longer exists.
    ~WriteCounter() override { forget(); }

    // Walks the whole component tree. Only SVGClass controls add their id to the place, while
    // other components are passed through, which gives places such as
    // "/ProductScrollView/row1/actionButton". Controls with the same path share one count.
    void watch(juce::Component& component, const juce::String& place)
    {
        for (auto* child : component.getChildren())
        {
            auto childPlace = place;
            if (auto* control = dynamic_cast<Orvane::SVGClass*>(child))
            {
                childPlace = place + "/" + child->getComponentID();
                // Listeners belong to the tree handle they were added to: the handle kept here is the one.
                watched.push_back({ control->properties, childPlace });
                watched.back().first.addListener(this);
            }
            watch(*child, childPlace);
        }
    }
    // Ends the watch but keeps the counts in `writes`, so they can be examined after the handles
    // are gone.
    void forget()
    {
        for (auto& entry : watched)
            entry.first.removeListener(this);
        watched.clear();
    }
    // JUCE reports a property only when its value really changes, so writing an equal value is not
    // counted. Trees compare equal when they share the same data, which is how the changed tree
    // finds its place.
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier&) override
    {
        for (const auto& entry : watched)
            if (entry.first == tree)
                ++writes[entry.second];
    }

    // A list, because its entries never move. A growing vector would copy the handles to new
    // places, and a copied ValueTree does not take its listeners along.
    std::list<std::pair<juce::ValueTree, juce::String>> watched;
    std::map<juce::String, int> writes;
};
} // namespace

TEST_F(ProductPage, AStatusUpdateWritesOneRowAndTheInfoBarOnly)
{
    open({ makeRecord(1, 20, 5, 1), makeRecord(2, 20, 5, 1), makeRecord(3, 20, 5, 1) });
    // The cell pointers from before the update; comparing them at the end shows whether a cell was
    // replaced instead of patched.
    juce::Array<juce::Component*> before;
    for (int i = 0; i < page->getScrollView()->getNumCells(); ++i)
        before.add(page->getScrollView()->getCell(i));
    // The rows carry their index in their own place name, so writes are told apart by row.
    const juce::Array<juce::Component*> rows{ row(0), row(1), row(2) };
    for (int i = 0; i < 3; ++i)
        rows[i]->setComponentID("row" + juce::String(i));
    WriteCounter counter;
    counter.watch(*page->getView(), "");
    // The usual id is restored before the update, so the page meets its rows as it made them. The
    // places already noted keep the row numbers.
    for (auto* each : rows)
        each->setComponentID("QWProductLibraryRow");
    // Taken now because forget() empties the list. The check against 20 below guards against a
    // walk that found hardly any controls and would so let the test pass without looking.
    const auto watchedControls = counter.watched.size();

    // Going from running to paused turns PAUSE into RESUME, and 40 % changes the info bar, so both
    // permitted places have something to write.
    auto status = makeRecord(2, 20, 5, 2).status;
    status.downloadPercent = 40.0;
    page->libraryStatusChanged(2, status);
    counter.forget();

    EXPECT_GT(watchedControls, 20u);
    ASSERT_FALSE(counter.writes.empty());
    for (const auto& [place, count] : counter.writes)
        EXPECT_TRUE(place.contains("/row1") || place.endsWith("/percentageLabel") || place.endsWith("/progressDial"))
            << place << " written " << count << " times";
    // Reading a place that was never written gives 0 and fails the check. Both the row's own
    // properties and those of its button must have changed.
    EXPECT_GT(counter.writes["/ProductScrollView/row1"], 0);
    EXPECT_GT(counter.writes["/ProductScrollView/row1/actionButton"], 0);
    for (int i = 0; i < page->getScrollView()->getNumCells(); ++i)
        EXPECT_EQ(page->getScrollView()->getCell(i), before[i]) << "cell " << i << " was rebuilt";
}

TEST_F(ProductPage, AClickBeyondTheLibrariesAfterRepopulateDoesNothing)
{
    open({ installed(1), installed(2), installed(3) });
    deliver({ installed(1) });
    page->repopulate();
    ASSERT_EQ(page->getProduct().getLibraries().size(), 1u);
    // Banner, info bar and text make 3, and three rows with a separator each make 6. The page has
    // one library left but still shows three rows.
    EXPECT_EQ(cellIds().size(), 9); // the rows stay

    // Row 2 now points past the only library, so its index has to be checked against the present
    // product, for the button and for the menu.
    clickRowButton(2, "repairButton");
    choose(2, 0);
    EXPECT_TRUE(factory->calls.isEmpty()) << factory->calls.joinIntoString("; ").toStdString();

    // The first row still fits a library, which shows that the earlier clicks were ignored for
    // their index and not because the rows had stopped working.
    clickRowButton(0, "repairButton");
    EXPECT_EQ(factory->calls.joinIntoString("; "), "Repair full 0 [1]");
}

TEST_F(ProductPage, NoBannerAddressShowsTheNameAndLogsWhy)
{
    testsupport::LogCapture log;
    auto library = installed(1);
    // Title and group name differ on purpose: the banner must show the group, while the log line
    // names the title.
    library.title_without_version_number = "Glass Piano";
    library.display_group = "Glass Piano Collection";
    open({ library });
    auto* name = control(cell("ProductBannerView"), "productName");
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(static_cast<bool>(name->properties["visible"]));
    EXPECT_EQ(name->properties["value"].toString(), "Glass Piano Collection");
    EXPECT_TRUE(log.contains("[error] Image Failed to load for Glass Piano. Empty URL.")) << log.text();
    // The image stays fully transparent, so it does not cover the name shown in its place.
    EXPECT_EQ(findDeep(page->getView(), "bannerImage")->getAlpha(), 0.0f);
}

TEST_F(ProductPage, ACachedBannerFadesInAndTheNameStaysHidden)
{
    testsupport::LogCapture log;
    auto library = installed(1);
    library.image_url_cinemascope_1x = "https://images.example.com/banner-1x.png";
    library.image_url_cinemascope_2x = "https://images.example.com/banner-2x.png";
    // The picture is stored exactly where the image service looks for the 2x address, so the page
    // can take it from the cache.
    const auto cached = juce::File(context->imageService.getCachedFile(library.image_url_cinemascope_2x, 3));
    ASSERT_TRUE(cached.getParentDirectory().createDirectory());
    {
        // The inner block closes the stream before the page opens, so the decoder finds a complete
        // file.
        juce::Image picture(juce::Image::RGB, 40, 12, true);
        juce::FileOutputStream out(cached);
        ASSERT_TRUE(out.openedOk());
        ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(picture, out));
    }
    open({ library });

    auto* banner = findDeep(cell("ProductBannerView"), "bannerImage");
    ASSERT_NE(banner, nullptr);
    // The cache file is decoded off the message thread: the banner is set when that ends.
    EXPECT_TRUE(ScreenTesting::waitFor([&] {
        return dynamic_cast<Orvane::SVGClass*>(banner)->properties["imageFileName"].toString()
               == cached.getFullPathName();
    }));
    EXPECT_TRUE(dynamic_cast<Orvane::SVGImageView*>(banner)->getImage().isValid());
    // Full opacity is the end of the fade and comes some time after the picture is set, so it has
    // a wait of its own.
    EXPECT_TRUE(ScreenTesting::waitFor([&] { return banner->getAlpha() == 1.0f; }));
    EXPECT_FALSE(static_cast<bool>(control(cell("ProductBannerView"), "productName")->properties["visible"]));
    EXPECT_EQ(log.text().find("Image Failed"), std::string::npos) << log.text();
}

// ------------------------------------------------------------------------------------------- commands

TEST_F(ProductPage, PauseAndResumeInAnyCaseOtherTextsDoNothing)
{
    open({ makeRecord(7, 20, 5, 1) });
    // A copy, so the commands do not depend on a reference into the page's product.
    const auto library = page->getProduct().getFirstLibrary();
    EXPECT_CALL(*core, pauseDownload(7)).Times(2);
    EXPECT_CALL(*core, resumeDownload(7)).Times(1);
    page->performCommand(library, "pause");
    page->performCommand(library, "Pause");
    page->performCommand(library, "RESUME");
    // These are button states and words that no command answers to. Since the expected core calls
    // are counted exactly, an extra pause or resume would fail as well.
    for (const char* text : { "Stopping", "!", "", "Installed", "Waiting", "Uninstall", "Update" })
        page->performCommand(library, text);
    EXPECT_TRUE(factory->calls.isEmpty());
    EXPECT_EQ(page->getResetDialogue(), nullptr);
}

TEST_F(ProductPage, RowControlsRunTheirCommands)
{
    // One running and one not yet downloaded library, so the same button means Pause in the first
    // row and Install in the second.
    open({ makeRecord(1, 20, 5, 1), makeRecord(2, 20, 0, 0) });
    EXPECT_CALL(*core, pauseDownload(1)).Times(1);
    clickRowButton(0, "actionButton");
    clickRowButton(1, "actionButton");
    // Before any download the menu is Repair, Locate, so position 1 is Locate.
    choose(1, 1);
    EXPECT_EQ(factory->calls.joinIntoString("; "), "SingleInstaller own media [2]; LocateLibrary mode 0 [2]");

    // A warning button is pressed without effect.
    auto warned = installed(3);
    warned.folderWarnings->set("grand", { { "/missing", "Folder not found" } });
    page.reset();
    // Without clearing the list, the entries of the first page would hide whether the warning
    // button asked for a screen.
    factory->calls.clear();
    open({ warned });
    // gMock tries the newest expectation first, so from here on any pause fails the test,
    // including one for library 1.
    EXPECT_CALL(*core, pauseDownload(_)).Times(0);
    clickRowButton(0, "actionButton");
    EXPECT_TRUE(factory->calls.isEmpty());
}

TEST_F(ProductPage, InstallPicksTheScreenBySamplerKind)
{
    open({ makeRecord(1, 10, 0, 0), makeRecord(2, 20, 0, 0), makeRecord(3, 30, 0, 0) });
    for (const auto& library : page->getProduct().getLibraries())
        page->performCommand(library, "Install");
    // Sampler 10 gets the basic installer and 20 the single one without a medium. Sampler 30 gets
    // none, so there are two entries for three commands.
    EXPECT_EQ(factory->calls.joinIntoString("; "), "BasicInstaller [1]; SingleInstaller own media [2]");
    // The second screen replaced the first; the third command presented nothing and kept it.
    EXPECT_EQ(page->getChildScreen(), factory->last.lock());
}

// Cancel must close the screen without changing the tab for every command. Completion closes it
// too, and leads to the downloads only where `showsDownloads` is set.
TEST_F(ProductPage, CompletedInstallAndRepairEndOnDownloadsLocateAndMoveOnlyClose)
{
    struct Case
    {
        const char* command;
        const char* screen;
        bool showsDownloads;
    };
    const Case cases[] = {
        { "Install", "SingleInstaller own media [1]", true }, { "Repair", "Repair full 0 [1]", true },
        { "Full Repair", "Repair full 1 [1]", true },         { "Locate", "LocateLibrary mode 0 [1]", false },
        { "Move", "LocateLibrary mode 1 [1]", false },
    };
    open({ makeRecord(1, 20, 0, 0) });
    const auto library = page->getProduct().getFirstLibrary();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.command);
        factory->calls.clear();
        home->tabs.clear();
        page->performCommand(library, c.command);
        EXPECT_EQ(factory->calls.joinIntoString("; "), c.screen);
        // Holding the screen keeps it alive for the checks after the page has hidden it.
        auto screen = factory->last.lock();
        ASSERT_NE(screen, nullptr);
        EXPECT_TRUE(home->presents(screen->getView()));

        screen->cancel();
        EXPECT_TRUE(ScreenTesting::waitFor([&] { return !home->presents(screen->getView()); }));
        EXPECT_TRUE(home->tabs.isEmpty());

        // Cancel has just taken the screen away. It is put back by hand so that complete() can be
        // tried on the same screen, and its disappearance afterwards is due to complete().
        home->showComponent(screen->getView(), false);
        screen->complete();
        EXPECT_TRUE(ScreenTesting::waitFor([&] { return !home->presents(screen->getView()); }));
        EXPECT_EQ(home->tabs.joinIntoString(","), c.showsDownloads ? "downloads" : "");
    }
}

TEST_F(ProductPage, RepairAllKilnKeepsTheInstalledFreeLineLibrariesEvenWhenNone)
{
    open({ installed(1) });
    auto kilnInstalled = installed(5);
    kilnInstalled.is_kiln = true;
    auto kilnNotInstalled = makeRecord(6, 20, 0, 0);
    kilnNotInstalled.is_kiln = true;
    // The first answer holds an installed library that is not free line, one that is both, and a
    // free line one not installed; only 5 meets both conditions. The second answer has no match,
    // yet the screen is still made, with an empty list.
    EXPECT_CALL(*core, getOwnedLibraries())
        .WillOnce(Return(std::vector<qwcore::OwnedLibrary>{ installed(4), kilnInstalled, kilnNotInstalled }))
        .WillOnce(Return(std::vector<qwcore::OwnedLibrary>{ installed(4), kilnNotInstalled }));
    // Called for library 1, which is not free line itself: the candidates come from all owned
    // libraries of the core, not from the page's product. The lower-case text shows that case does
    // not matter.
    page->performCommand(page->getProduct().getFirstLibrary(), "repair all kiln");
    page->performCommand(page->getProduct().getFirstLibrary(), "Repair All Kiln");
    EXPECT_EQ(factory->calls.joinIntoString("; "), "MultiRepair [5]; MultiRepair []");
    EXPECT_TRUE(home->presents(factory->last.lock()->getView()));
}

// With no parent to present them, screens are not even requested from the factory. The error alert
// is different: it is made, but it is placed nowhere.
TEST_F(ProductPage, WithoutAParentNothingIsPresented)
{
    open({ installed(1) });
    page->setParentController(nullptr);
    for (const char* command : { "Install", "Locate", "Move", "Repair", "Repair All Kiln", "Optimise", "Reset" })
        page->performCommand(page->getProduct().getFirstLibrary(), command);
    EXPECT_TRUE(factory->calls.isEmpty());
    EXPECT_EQ(page->getResetDialogue(), nullptr);
    page->showResetLibraryError("refused");
    ASSERT_NE(page->getResetErrorAlert(), nullptr);
    EXPECT_FALSE(home->presents(page->getResetErrorAlert()->getView()));
}

TEST_F(ProductPage, OptimiseOnTheSecondLibraryOptimisesTheWholeProduct)
{
    open({ installed(1), installed(2) });
    // The mock keeps both callbacks and returns, so the run stays open until the test itself
    // reports progress and the end.
    std::function<void(int, int)> progress;
    std::function<void(qwcore::Orvane::VeltraneOptimiseResult)> done;
    EXPECT_CALL(*core, optimiseLibraries(_, _, _))
        .WillOnce([&](const std::vector<qwcore::OwnedLibrary>& libraries, std::function<void(int, int)> p,
                      std::function<void(qwcore::Orvane::VeltraneOptimiseResult)> d) {
            EXPECT_EQ(ids(libraries), "1,2");
            progress = std::move(p);
            done = std::move(d);
        });
    choose(1, 2); // "Optimise" on the second row
    // The screen is made for the product's first library although the second row was used, and the
    // core receives both libraries, as the mock's check of "1,2" shows.
    EXPECT_EQ(factory->calls.joinIntoString("; "), "Optimise 1");
    auto screen = factory->lastOptimise.lock();
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(home->presents(screen->getView()));
    EXPECT_EQ(screen->calls().joinIntoString(","), "default");

    // Up to here the screen has only its default state. The core is asked, and the quit guard
    // taken, when the action runs.
    screen->action();
    ASSERT_TRUE(done != nullptr);
    EXPECT_TRUE(context->quitGuardActive);
    // Both arrive on a core thread.
    std::thread([&] {
        progress(3, 10);
        done({ "", 0 });
    }).join();
    // Set after the thread has ended but before waiting: the result is handled while waitFor lets
    // messages run, and the product list must then be read once again.
    EXPECT_CALL(*core, getOwnedProducts())
        .WillOnce(Return(std::vector<OwnedProduct>{ productOf({ installed(1), installed(2) }) }));
    EXPECT_TRUE(ScreenTesting::waitFor([&] { return screen->calls().contains("result 0"); }));
    // The order matters as much as the content: progress has to be shown before the result that
    // follows it.
    EXPECT_EQ(screen->calls().joinIntoString(","), "default,running,progress 3/10,result 0");
    EXPECT_TRUE(screen->progressOnMessageThread);
    EXPECT_FALSE(context->quitGuardActive);

    // Cancel hides the screen at once.
    home->showComponent(screen->getView(), false);
    screen->cancel();
    EXPECT_FALSE(home->presents(screen->getView()));
}

// Covers two ways for a screen to vanish during a run: another screen replaces it, or the whole
// page is destroyed. The guard must outlast the screen and end with the run.
TEST_F(ProductPage, AnOptimisationEndingAfterItsScreenIsGoneClearsTheQuitGuard)
{
    auto kiln = installed(1);
    kiln.is_kiln = true;
    open({ kiln });
    std::function<void(qwcore::Orvane::VeltraneOptimiseResult)> done;
    EXPECT_CALL(*core, optimiseLibraries(_, _, _)).WillOnce([&](auto, auto, auto d) { done = std::move(d); });
    page->optimiseLibrary();
    auto first = factory->lastOptimise.lock();
    first->action();
    EXPECT_EQ(first->calls().joinIntoString(","), "default,running free line");
    ASSERT_TRUE(context->quitGuardActive);
    // The test's own pointer would keep the first screen alive after its replacement, and the case
    // of a missing screen would not arise.
    first.reset();

    page->optimiseLibrary(); // replaces the running screen
    ASSERT_TRUE(factory->lastOptimise.lock() != nullptr);
    std::thread([&] { done({ "", 0 }); }).join();
    EXPECT_TRUE(ScreenTesting::waitFor([&] { return !context->quitGuardActive; }));
    // The late result belongs to the first run, so the new screen must not show it; its log still
    // has the default state only.
    EXPECT_EQ(factory->lastOptimise.lock()->calls().joinIntoString(","), "default");

    // After the page (and with it the screen) has gone, the run's end still lifts the guard.
    EXPECT_CALL(*core, optimiseLibraries(_, _, _)).WillOnce([&](auto, auto, auto d) { done = std::move(d); });
    // Starts the run on the replacement screen, so `done` now belongs to that run and the guard is
    // taken again.
    factory->lastOptimise.lock()->action();
    ASSERT_TRUE(context->quitGuardActive);
    page.reset();
    EXPECT_TRUE(context->quitGuardActive) << "the run goes on without its page";
    std::thread([&] { done({ "", 0 }); }).join();
    EXPECT_TRUE(ScreenTesting::waitFor([&] { return !context->quitGuardActive; }));
    // The reason text has to go along with the guard and not remain from the finished run.
    EXPECT_EQ(context->quitGuardText, "");
}

// Here the core throws within the call itself, so no callback will ever come. The page has to turn
// the exception into a result with code -1, and showing that result also releases the guard.
TEST_F(ProductPage, AnOptimisationTheCoreRefusesEndsInTheErrorDisplay)
{
    open({ installed(1) });
    EXPECT_CALL(*core, optimiseLibraries(_, _, _)).WillOnce([](auto, auto, auto) -> void {
        throw std::logic_error("Say hello first");
    });
    page->optimiseLibrary();
    auto screen = factory->lastOptimise.lock();
    ASSERT_NE(screen, nullptr);
    screen->action();
    EXPECT_EQ(screen->calls().joinIntoString(","), "default,running,result -1");
    EXPECT_FALSE(context->quitGuardActive);
}

// ------------------------------------------------------------------------------------------- reset

namespace
{
// A control that is not found gives "(missing)", which no expected text equals, so a wrong id
// cannot pass as an empty value.
juce::String labelOf(juce::Component* view, const juce::String& id, const juce::String& property = "value")
{
    auto* found = dynamic_cast<Orvane::SVGClass*>(findDeep(view, id));
    return found != nullptr ? found->properties[juce::Identifier(property)].toString() : juce::String("(missing)");
}
} // namespace

TEST_F(ProductPage, AResetRefusedByTheCoreShowsItsTextBehindBack)
{
    open({ installed(1) });
    // The tag, the quote and the ampersand show that a message from the core is put in as plain
    // text and not read as markup.
    const juce::String refusal = "You can't reset <b>this</b> library & that one";
    // Starts as true, so the later check for false also proves that the core was called. It is
    // atomic because the call arrives on another thread than the one that reads it.
    std::atomic<bool> onMessageThread{ true };
    // The flag says how much is reset: true, from the second button, means the entire library, and
    // false, from the first, the latest update.
    EXPECT_CALL(*core, resetLibrary(_, true)).WillOnce([&](const qwcore::OwnedLibrary& library, bool) {
        onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
        EXPECT_EQ(library.library_version_id, 1u);
        throw std::logic_error(refusal.toStdString());
    });
    choose(0, 3); // "Reset"
    auto dialogue = page->getResetDialogue();
    ASSERT_NE(dialogue, nullptr);
    EXPECT_TRUE(home->presents(dialogue->getView()));
    EXPECT_EQ(labelOf(dialogue->getView(), "titleLabel"), "Reset latest update or entire library?");
    EXPECT_EQ(labelOf(dialogue->getView(), "actionButton1", "label"), "LATEST UPDATE");
    EXPECT_EQ(labelOf(dialogue->getView(), "actionButton2", "label"), "ENTIRE LIBRARY");

    ScreenTesting::click(dialogue->getView()->findChildWithID("actionButton2"));
    // The exception is raised away from the message thread and has to be carried back before the
    // alert can be made, so the alert is not there right after the click.
    ASSERT_TRUE(ScreenTesting::waitFor([&] { return page->getResetErrorAlert() != nullptr; }));
    EXPECT_FALSE(onMessageThread);
    auto* alert = page->getResetErrorAlert()->getView();
    EXPECT_TRUE(home->presents(alert));
    EXPECT_EQ(labelOf(alert, "TitleLabel"), "Reset Library");
    EXPECT_EQ(labelOf(alert, "SubTitleLabel"), DialogueText::plainMessageHtml(refusal));
    EXPECT_EQ(labelOf(alert, "ActionButton", "label"), "BACK");
    // A refused reset does not close the dialogue; it remains behind the alert, and BACK uncovers
    // it for another try.
    EXPECT_TRUE(home->presents(dialogue->getView()));

    ScreenTesting::click(alert->findChildWithID("ActionButton"));
    EXPECT_FALSE(home->presents(alert));
    EXPECT_TRUE(home->presents(dialogue->getView()));
}

TEST_F(ProductPage, LatestUpdateHidesTheDialogueThenRefreshesTheProduct)
{
    open({ installed(1) });
    std::atomic<bool> onMessageThread{ true };
    EXPECT_CALL(*core, resetLibrary(_, false)).WillOnce([&](const qwcore::OwnedLibrary&, bool) {
        onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
    });
    // The same library as the core would list it after the reset: phase 0 instead of 7.
    auto reset = makeRecord(1, 20, 0, 0);
    // Exactly one reading of the product list is expected, so neither a missing nor a repeated
    // refresh would pass.
    EXPECT_CALL(*core, getOwnedProducts()).WillOnce(Return(std::vector<OwnedProduct>{ productOf({ reset }) }));
    page->performCommand(page->getProduct().getFirstLibrary(), "RESET");
    auto dialogue = page->getResetDialogue();
    ScreenTesting::click(dialogue->getView()->findChildWithID("actionButton1"));
    // Both conditions are awaited together, because the end of the reset and the closing of the
    // dialogue need not fall in the same moment.
    EXPECT_TRUE(
        ScreenTesting::waitFor([&] { return !page->isResetRunning() && !home->presents(dialogue->getView()); }));
    EXPECT_FALSE(onMessageThread);
    EXPECT_EQ(page->getResetErrorAlert(), nullptr);
    // The page was opened with phase 7, so 0 can come only from the list read after the reset.
    EXPECT_EQ(page->getProduct().getFirstLibrary().status.phase, 0);

    // Cancel only closes the dialogue.
    page->performCommand(page->getProduct().getFirstLibrary(), "Reset");
    dialogue = page->getResetDialogue();
    ScreenTesting::click(dialogue->getView()->findChildWithID("cancelButton"));
    EXPECT_TRUE(ScreenTesting::waitFor([&] { return !home->presents(dialogue->getView()); }));
}
