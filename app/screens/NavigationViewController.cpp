/*
 * Runs the home screen: it keeps one page per tab, puts the chosen one into the content view and
 * brings up the login, first-run, consent, installer and dialogue views when they are due. Library
 * reports come in on the core's status thread, wait in a mailbox and reach the product state and
 * then the shown page on the message thread. A link is held as text until the user is signed in
 * and the first-run screens are done, then read, and carried out after a library refresh. Answers
 * from other threads come back through posted messages that check whether the screen still exists.
 */
#include "app/screens/NavigationViewController.h"

#include "app/screens/CustomLabelAccessibilityHandler.h"
#include "app/screens/DownloadsViewController.h"
#include "app/screens/LoginController.h"
#include "app/screens/OB_LocationSelector.h"
#include "app/screens/OnboardingController.h"
#include "app/screens/PreferencesController.h"
#include "app/screens/ProductsIndexViewController.h"
#include "app/screens/ProductStateController.h"
#include "app/screens/QWInstallerBase.h"
#include "app/screens/ScreenFactory.h"
#include "app/shell/AlertDialogue.h"
#include "app/shell/ConfirmationDialog.h"
#include "app/shell/MainMenu.h"
#include "app/shell/QuarrowContext.h"
#include "app/shell/QuarrowInterface.h"
#include "app/shell/QuarrowMenu.h"
#include "app/shell/SentryConsentController.h"

#include "orvane/svg/SVGControlTree.h"
#include "orvane/widgets/SVGComboBox.h"
#include "orvane/widgets/SVGFlexBox.h"
#include "orvane/widgets/SVGLabel.h"

#include <algorithm>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

namespace
{
const juce::String navigationViewName = "HomeView";
const juce::String tabGroupURL = "/HomeView/tabMenu/tabMenuButton";
// The tab's index is appended, so the third tab is "/HomeView/tabMenu/2". showTab writes this form
// and the selection handler turns it back into an index.
const juce::String tabCellURLPrefix = "/HomeView/tabMenu/";
const juce::String searchFieldURL = "/HomeView/searchArea/searchField";
const juce::String linkMarker = "veltraneaudio://";
constexpr int tabRadioGroupId = 4660;
constexpr std::uint64_t statusIntervalMs = 500;

// Depth-first search by component id: a child is compared before its own descendants, and the
// first match wins. The root itself is not compared. A null root gives null, so a caller may pass
// on the result of a lookup that failed.
juce::Component* navigationFindDescendant(juce::Component* root, const juce::String& componentID)
{
    if (root == nullptr)
        return nullptr;
    for (auto* child : root->getChildren())
    {
        if (child->getComponentID() == componentID)
            return child;
        if (auto* found = navigationFindDescendant(child, componentID))
            return found;
    }
    return nullptr;
}

// Whether a file-system object exists at the path; an error reading its status counts as missing.
bool existsOnDisk(const VACore::Filesystem::Path& path)
{
    std::error_code error;
    const auto status = std::filesystem::status(path.fsPath(), error);
    return !error && std::filesystem::exists(status);
}

// Removes the default folder once another one is chosen, but only if the first-run page made it.
// The paths are compared as text, so both must be full path names. deleteFile does not delete
// recursively: a default folder that has gained files stays, the failure is logged, and created
// remains true so that the next choice tries again.
void removeCreatedDefault(NavigationViewController::DefaultFolder& folder, const juce::String& chosen)
{
    if (chosen == folder.path || !folder.created)
        return;
    if (juce::File(folder.path).deleteFile())
        folder.created = false; // gone: a later choice has nothing left to remove
    else
        spdlog::error("Unable to remove directory: {}", folder.path.toStdString());
}
} // namespace

// Hands reports from the status thread, which puts, to the message thread, which takes. One mutex
// guards all the fields. Two rules hold between calls: waitingAt gives each waiting library's
// index in waiting, so both are emptied together, and messagePosted is true from the put that
// returned true until take or messageLost.
struct NavigationViewController::StatusMailbox
{
    // Status thread: keeps a report that differs from the one last passed on for its library. True when the
    // caller is to post the message that takes the waiting reports (none is on its way yet).
    bool put(std::uint64_t id, qwcore::LibraryDownloaderStatus status)
    {
        const std::lock_guard lock(mutex);
        if (passAllAgain)
        {
            // With nothing remembered, the lookup below fails for each library once, so its next
            // report goes through even when unchanged. Reports already waiting are kept.
            passedOn.clear();
            passAllAgain = false;
        }
        // An unchanged report still goes now and then: what a cell shows also follows what no report carries (an
        // optimisation check that has answered meanwhile), which the page reads when it takes a report.
        if (const auto last = passedOn.find(id); last != passedOn.end() && sameReport(last->second.status, status)
                                                 && ++last->second.unchangedSince < passUnchangedEvery)
            return false;
        // After a report is passed on, three unchanged ones bring the counter to 1, 2 and 3 and
        // are dropped; the fourth makes it 4, fails the test above and gets here, which sets the
        // counter back to 0. The comparison goes by the last report accepted, not the last one
        // taken: if A was taken, B waits and A comes again, A must replace B or the page would be
        // left with B. The copy is made before the status is moved away below.
        passedOn.insert_or_assign(id, Passed{ status, 0 });
        // A library that already waits keeps its place in the order and only its status is
        // replaced, so the list holds at most one entry per library however long the message
        // thread is busy.
        if (const auto slot = waitingAt.find(id); slot != waitingAt.end())
            waiting[slot->second].second = std::move(status);
        else
        {
            waitingAt.emplace(id, waiting.size());
            waiting.emplace_back(id, std::move(status));
        }
        if (messagePosted)
            return false;
        messagePosted = true;
        return true;
    }

    // Message thread: the waiting reports, each library once with its latest report, in the order they came.
    std::vector<std::pair<std::uint64_t, qwcore::LibraryDownloaderStatus>> take()
    {
        const std::lock_guard lock(mutex);
        // Cleared under the same lock that empties the list: a report put after this posts a
        // message of its own, so none is left waiting without a message on its way.
        messagePosted = false;
        // The indices point into the list that is given away on the next line; kept, they would
        // send later reports to slots that no longer exist.
        waitingAt.clear();
        return std::exchange(waiting, {});
    }

    // A message that could not be posted leaves the next report to post one.
    void messageLost()
    {
        // The reports gathered so far stay in the list and travel with the next message that does
        // get posted.
        const std::lock_guard lock(mutex);
        messagePosted = false;
    }

    // Every library's next report is passed on again, changed or not: the product list was made anew, or
    // another page is shown, and they start from the core's word.
    void requestAll()
    {
        const std::lock_guard lock(mutex);
        passAllAgain = true;
    }

    // Decides what counts as a change. A status field that is not compared here reaches the page
    // late, with the fourth report that seems unchanged or after requestAll, so a new field that a
    // page shows belongs in this list too.
    static bool sameReport(const qwcore::LibraryDownloaderStatus& a, const qwcore::LibraryDownloaderStatus& b)
    {
        return a.runState == b.runState && a.phase == b.phase
               && a.transferIdleOrCloudFront == b.transferIdleOrCloudFront && a.shortText == b.shortText
               && a.longText == b.longText && a.estimateText == b.estimateText && a.downloadPercent == b.downloadPercent
               && a.bytesDownloaded == b.bytesDownloaded && a.bytesTotal == b.bytesTotal
               && a.installPercent == b.installPercent && a.bytesUnzipped == b.bytesUnzipped
               && a.bytesToUnzip == b.bytesToUnzip;
    }

    std::mutex mutex;
    struct Passed
    {
        qwcore::LibraryDownloaderStatus status;
        int unchangedSince = 0; // unchanged reports dropped since it was passed on
    };
    // Every fourth unchanged report of a library is passed on: with the core's 500 ms tick, every 2 s.
    static constexpr int passUnchangedEvery = 4;
    // The last report accepted for each library, whether or not the message thread has taken it
    // yet.
    std::unordered_map<std::uint64_t, Passed> passedOn;
    std::vector<std::pair<std::uint64_t, qwcore::LibraryDownloaderStatus>> waiting;
    // Library id to index in waiting.
    std::unordered_map<std::uint64_t, std::size_t> waitingAt;
    bool messagePosted = false;
    // Set by requestAll and used up by the next put, whichever library that is for.
    bool passAllAgain = false;
};

// The order matters: the view must be loaded before any control is looked up in it, and the tabs
// and the search area must exist before a tab is shown. showTab then sets the current page, which
// repopulate refreshes before it chooses the default tab, so an account with free-line products
// alone ends up on the "kiln" tab.
NavigationViewController::NavigationViewController(QuarrowContext& contextToUse) : QWViewControllerBase(contextToUse)
{
    if (context.menu != nullptr)
        if (auto* commands = context.menu->getCommandManager())
            commands->addListener(this);
    setView(navigationViewName);
    contentView = findControl<juce::Component>("contentView");
    setupTabMenu();
    setupSearchField();
    setupSettingsMenu();
    setupQWStatusListener();
    showTab("my_products");
    repopulate();
    if (auto* view = getView())
        view->setAccessible(false);
}

NavigationViewController::~NavigationViewController()
{
    showTab("my_products");
    // The command manager keeps a plain pointer to its listener, so the screen has to take itself
    // off the list before it goes.
    if (context.menu != nullptr)
        if (auto* commands = context.menu->getCommandManager())
            commands->removeListener(this);
}

// ---------------------------------------------------------------------------------------------------------------
// Tabs

void NavigationViewController::setupTabMenu()
{
    tabMenu = findControl<Orvane::SVGFlexBox>("tabMenu");
    if (tabMenu != nullptr)
        tabMenu->setAccessibleDescription("Tab menu");

    // Gives a factory for one grid page. The view name is captured by value, as the returned
    // function outlives this call; the same page class serves both product tabs and differs only
    // in that name.
    const auto grid = [this](const juce::String& gridView) {
        return [this, gridView]() -> std::shared_ptr<Controller> {
            return std::make_shared<ProductsIndexViewController>(context, gridView);
        };
    };
    addTab("NAVIGATION_MY_PRODUCTS_TITLE", "my_products", grid("MyProducts"), false);
    addTab("NAVIGATION_MY_KILN_TITLE", "kiln", grid("Kiln"), false);
    addTab(
        "NAVIGATION_DOWNLOADS_TITLE", "downloads",
        [this] { return std::make_shared<DownloadsViewController>(context); }, false);
    addTab(
        "NAVIGATION_PREFERENCES_TITLE", "preference",
        [this] { return std::make_shared<PreferencesController>(context, *this); }, false);
    // The tab that can be hidden has to stay last. The menu gets cells for the shown tabs alone,
    // while showTab and selectTabAtIndex count through the whole list; with "admin" at index 4,
    // cells 0 to 3 match their tabs either way. A hidden tab further forward would shift all those
    // behind it.
    addTab(
        "NAVIGATION_ADMIN_TITLE", "admin",
        [this]() -> std::shared_ptr<Controller> {
            return context.screenFactory != nullptr ? context.screenFactory->makeAdminPanel(context) : nullptr;
        },
        true);

    adminHighlight = findControl<juce::Component>("adminHighlight");
    if (adminHighlight != nullptr)
        adminHighlight->setVisible(false);
    rebuildTabMenu();
    handleSelectionChange(tabGroupURL, [this](const juce::String& url) { selectTabAtIndex(getIndexFromPath(url)); });
}

// The page is built here, not on first showing, and lives as long as the tab, so changing tabs
// only swaps views and a page keeps its state. makePage may give null, as "admin" does without a
// screen factory; such a tab has a cell once it is not hidden, but showTabController ignores it.
void NavigationViewController::addTab(const juce::String& titleKey, const juce::String& id,
                                      const std::function<std::shared_ptr<Controller>()>& makePage, bool hidden)
{
    tabs.push_back(NavigationTab{ getString(titleKey), id, makePage(), hidden });
}

// Compares ids exactly, while showTab ignores case. The pointer leads into the tabs vector and
// holds only until a tab is added.
NavigationViewController::NavigationTab* NavigationViewController::findTab(const juce::String& id)
{
    for (auto& tab : tabs)
        if (tab.id == id)
            return &tab;
    return nullptr;
}

// Makes the cells anew from the tabs that are not hidden, then shows the current tab again. That
// tab is found by its page, not by the selected URL. If it has just become hidden, showTab refuses
// it and its page stays in the content view until a caller shows another, as updateAdminTab does.
void NavigationViewController::rebuildTabMenu()
{
    juce::String shownId;
    for (const auto& tab : tabs)
        if (tab.page != nullptr && tab.page == currentPage)
        {
            shownId = tab.id;
            break;
        }

    if (tabMenu != nullptr)
    {
        juce::Array<juce::var> cells;
        // Filled in step with the cell data, so that shown[i] is the tab behind cell i when titles
        // and descriptions are set below.
        std::vector<const NavigationTab*> shown;
        for (const auto& tab : tabs)
        {
            if (tab.hidden)
                continue;
            auto* cell = new juce::DynamicObject();
            cell->setProperty("genre", "QWTabButton");
            cell->setProperty("label", tab.title);
            cell->setProperty("toggle", true);
            cell->setProperty("radio", "../tabMenuButton");
            cells.add(juce::var(cell));
            shown.push_back(&tab);
        }

        // Group 0 means no radio group in JUCE: the buttons of the old row leave the group before
        // the cell data is replaced, and those of the new row join it below.
        for (int i = 0; i < tabMenu->getNumCells(); ++i)
            if (auto* button = dynamic_cast<juce::Button*>(tabMenu->getCell(i)))
                button->setRadioGroupId(0);
        tabMenu->setCellData(cells);

        for (size_t i = 0; i < shown.size(); ++i)
        {
            auto* cell = tabMenu->getCell(static_cast<int>(i));
            if (cell == nullptr)
                continue;
            cell->setTitle(shown[i]->title);
            cell->setDescription("Open " + shown[i]->title + " Page");
            if (auto* button = dynamic_cast<juce::Button*>(cell))
                button->setRadioGroupId(tabRadioGroupId, juce::sendNotification);
        }
    }

    if (shownId.isNotEmpty())
        showTab(shownId);
}

// Selects a tab by id, ignoring case, and shows its page: "Downloads" finds "downloads" and
// selects "/HomeView/tabMenu/2". False means that the id is unknown or the tab hidden, and then
// nothing has changed; repopulate and dispatchDeepLink rely on that to try a name that came from a
// link.
bool NavigationViewController::showTab(const juce::String& id)
{
    const auto wanted = id.toLowerCase();
    for (size_t i = 0; i < tabs.size(); ++i)
    {
        if (tabs[i].id.toLowerCase() != wanted)
            continue;
        if (tabs[i].hidden)
            return false;
        const auto page = tabs[i].page; // the selection handler may show it first
        getControlTree()
            .getRadioGroup(tabGroupURL)
            ->groupTree.setProperty("selectedURL", tabCellURLPrefix + juce::String(static_cast<int>(i)), nullptr);
        // A ValueTree property set to the value it already has notifies nobody, so the selection
        // handler cannot be counted on. Without this call, showing the selected tab again, as
        // rebuildTabMenu does, would do nothing.
        showTabController(page);
        return true;
    }
    return false;
}

juce::String NavigationViewController::getSelectedTabURL() const
{
    return getControlTree().getRadioGroup(tabGroupURL)->groupTree["selectedURL"].toString();
}

// Takes the index that the handler reads from the selected URL. One outside the list is ignored.
void NavigationViewController::selectTabAtIndex(int index)
{
    if (index >= 0 && index < static_cast<int>(tabs.size()))
        showTabController(tabs[static_cast<size_t>(index)].page);
}

// Puts the page's view into the content view without making it the current page, which
// showDefaultTab uses to fill grids. removeAllChildren only detaches the earlier view; the page
// that owns it keeps it for the next time. A page without a view leaves the earlier one in place.
void NavigationViewController::placeInContentView(Controller& page)
{
    page.setParentController(this);
    if (contentView != nullptr)
    {
        if (auto* pageView = page.getView())
        {
            pageView->setBounds(contentView->getLocalBounds());
            contentView->removeAllChildren();
            contentView->addAndMakeVisible(pageView);
        }
        contentView->setAccessible(false);
    }
    page.resetView();
}

// Makes the page current and gives it what the screen remembers. A null page changes nothing. The
// parameter is a copy, so the page stays alive while the current one is replaced.
void NavigationViewController::showTabController(std::shared_ptr<Controller> page)
{
    if (page == nullptr)
        return;

    // Read before currentPage changes, as it comes from the grid being left. The order is carried
    // over only from grid to grid: with "downloads" shown in between there is no grid to ask, and
    // the next grid keeps its own order.
    juce::String sortOrder;
    if (auto* shownGrid = dynamic_cast<ProductsIndexViewController*>(currentPage.get()))
        sortOrder = shownGrid->getSortOrder();

    currentPage = page;
    placeInContentView(*page);
    if (statusMailbox != nullptr)
        statusMailbox->requestAll(); // the page hears every library's state at the next tick

    if (searchArea != nullptr)
    {
        const auto* screen = dynamic_cast<QWViewControllerBase*>(page.get());
        searchArea->setVisible(screen != nullptr && screen->isSearchable());
    }

    if (auto* grid = dynamic_cast<ProductsIndexViewController*>(page.get()))
    {
        if (sortOrder.isNotEmpty())
            grid->setSortOrder(sortOrder);
        // The field's text may have changed while another page was shown, so a grid gets the
        // present text each time it appears.
        page->setSearchText(searchText);
    }
}

// Chooses between the two product tabs by what the account holds. Five free-line products and no
// others give "kiln"; one other product, or nothing at all, gives "my_products".
void NavigationViewController::showDefaultTab()
{
    const auto countProducts = [this](const juce::String& id) -> std::size_t {
        auto* tab = findTab(id);
        auto* grid = tab != nullptr ? dynamic_cast<ProductsIndexViewController*>(tab->page.get()) : nullptr;
        if (grid == nullptr)
            return 0;
        if (grid->getProducts().empty())
        {
            // The grid's view goes into the content view here although the page is not made
            // current. The showTab at the end is therefore needed even when the tab does not
            // change: it puts the chosen page back.
            placeInContentView(*tab->page);
            tab->page->repopulate();
            // The free line's page fills its list only from a search (its repopulate empties it): without this
            // an account with free-line products alone would never be shown them first.
            tab->page->setSearchText(searchText);
        }
        // The owned grid lists free-line products too: the choice still goes by the products that are not.
        if (id == "kiln")
            return grid->getProducts().size();
        // A product without libraries has no flag to read and counts as owned. Five listed
        // products whose first library is free-line give 0, even though the grid is not empty.
        return static_cast<std::size_t>(
            std::count_if(grid->getProducts().begin(), grid->getProducts().end(), [](const OwnedProduct& product) {
                return product.getLibraries().empty() || !product.getFirstLibrary().is_kiln;
            }));
    };
    const auto owned = countProducts("my_products");
    const auto freeLine = countProducts("kiln");
    showTab(freeLine > 0 && owned == 0 ? "kiln" : "my_products");
}

void NavigationViewController::repopulate()
{
    // Within the sign-in sequence the loading view's end shows the home view again, which repopulates: the
    // page read its list a moment before, on the same call, and reading it again would only build it twice.
    if (currentPage != nullptr && !signInRepopulated)
        currentPage->repopulate();
    updateEmailLabel();
    // Signed out, this hides the admin tab before the next step chooses what to show. Signed in,
    // the answer arrives later and rebuilds the menu around the tab shown by then.
    queueAdminCheck();
    // A tab a link has just named stays shown through the refresh that ends the link's loading view.
    if (tabNamedByLink.isEmpty() || !showTab(tabNamedByLink))
        showDefaultTab();
    showSentryConsentController();
}

// ---------------------------------------------------------------------------------------------------------------
// Admin tab

bool NavigationViewController::isSignedIn() const
{
    try
    {
        // The hello comes first: the login state is asked for only once it is done. An exception
        // from either call counts as signed out, so callers need no handling of their own.
        return context.core->isHelloDone() && context.core->isLoggedIn();
    }
    catch (const std::exception&)
    {
        return false;
    }
}

// Calls then on the message thread, and only on a yes. Signed out, on a no, on an error or when
// the screen is gone, nothing is called and the caller is not told. Whatever should hold without a
// yes must therefore be set up before the call.
void NavigationViewController::whenAdmin(std::function<void()> then)
{
    if (!isSignedIn())
        return;
    std::future<bool> answer;
    try
    {
        answer = context.core->isAdmin();
    }
    catch (const std::exception& e)
    {
        spdlog::error("The administrator question failed: {}", e.what());
        return;
    }
    // The store may take its time. The answer is waited for on a thread of its own, which no library refresh
    // empties; it holds only the answer (the core keeps and joins the thread that gives it) and comes back to
    // the message thread only while the screen exists.
    std::thread([answer = std::move(answer), alive = weakAlive(), then = std::move(then)]() mutable {
        bool admin = false;
        try
        {
            // get throws whatever stopped the core from answering. An exception leaving a thread
            // function would end the program, so it is caught here and taken as a no.
            admin = answer.valid() && answer.get();
        }
        catch (const std::exception&)
        {
            admin = false; // no answer: not an administrator
        }
        if (!admin || !isAlive(alive))
            return;
        // The first check spares a useless message. This second one is the one that protects then,
        // which may use the screen: the screen can go while the message is still queued.
        juce::MessageManager::callAsync([alive, then = std::move(then)] {
            if (isAlive(alive) && then)
                then();
        });
    }).detach();
}

void NavigationViewController::queueAdminCheck()
{
    // Signed out, the tab goes at once. Signed in, it stays as it is until the store's answer: only a yes
    // comes back, and then the admin-panel setting decides.
    if (!isSignedIn())
    {
        adminCheckAnswered(false);
        return;
    }
    // The setting is read when the answer arrives, not when the question is asked, so a change
    // made meanwhile counts.
    whenAdmin([this] { adminCheckAnswered(context.core->isAdminPanelShown()); });
}

// Applies the answer while staying on the current tab, which rebuildTabMenu shows again.
// updateAdminTab does much the same but moves to the preferences.
void NavigationViewController::adminCheckAnswered(bool shown)
{
    if (contentView != nullptr)
    {
        if (auto* tab = findTab("admin"))
            tab->hidden = !shown;
        rebuildTabMenu();
    }
    if (adminHighlight != nullptr)
        adminHighlight->setVisible(shown);
}

void NavigationViewController::updateAdminTab()
{
    const bool shown = context.core->isAdminPanelShown();
    // The flag has to change before rebuildTabMenu runs, as the cells are made from it. Going to
    // "preference" afterwards also gets the user off the admin page when its tab has just been
    // hidden.
    if (auto* tab = findTab("admin"))
        tab->hidden = !shown;
    // The band marks admin mode: it comes and goes with the tab, not only at the next start.
    if (adminHighlight != nullptr)
        adminHighlight->setVisible(shown);
    rebuildTabMenu();
    showTab("preference");
}

// ---------------------------------------------------------------------------------------------------------------
// Search, settings menu, commands, e-mail label

void NavigationViewController::setupSearchField()
{
    searchArea = findControl<juce::Component>("searchArea");
    // With no search area the search gives null and the function ends below, so from there on both
    // pointers are known to be set.
    searchField = dynamic_cast<Orvane::SVGLabel*>(navigationFindDescendant(searchArea, "searchField"));
    if (searchField == nullptr)
        return;
    // Emptied before the handler is attached, so that this first value is not taken for a search.
    searchField->setProperty("value", juce::String());
    handlePropertyChange(searchFieldURL, false, "textChange",
                         [this](const juce::String&, const juce::var& value, juce::ValueTree&) {
                             // Kept as well as passed on: a grid shown later is given this text by
                             // showTabController.
                             searchText = value.toString();
                             if (currentPage != nullptr)
                                 currentPage->setSearchText(searchText);
                         });

    searchArea->setAccessible(false);
    for (auto* child : searchArea->getChildren())
        if (child != searchField)
            child->setAccessible(false);
    searchField->handlerFactory = [](Orvane::SVGLabel* label) -> juce::AccessibilityHandler* {
        return new Accessibility::CustomLabelAccessibilityHandler(*label, "Product Search");
    };
    // JUCE caches a component's accessibility handler. Dropping the cached one makes the next
    // request go through the factory set above.
    searchField->invalidateAccessibilityHandler();
    searchField->setDescription("Product Search");
}

void NavigationViewController::setupSettingsMenu()
{
    settingsButton = findControl<Orvane::SVGComboBox>("settingsButton");
    if (settingsButton == nullptr)
        return;
    settingsButton->setVisible(false);
    // didSelectSetting compares these texts literally, so "Logout" and "Refresh" must stay the
    // same in both places. The version entry is there to be read: picking it matches neither.
    settingsButton->setProperty("items", juce::Array<juce::var>{ "Logout", "Refresh", context.versionText });
    handlePropertyChange(
        Orvane::SVGClass::getURL(*settingsButton), false, "selectedItem",
        [this](const juce::String&, const juce::var& value, juce::ValueTree&) { didSelectSetting(value.toString()); });
}

void NavigationViewController::resetMainMenu()
{
    installMainMenu(context.menu.get());
    if (context.menu != nullptr)
        context.menu->updateCommandStatus();
}

// Serves both the settings box and the main menu's commands. Either action needs a signed-in user,
// and "Refresh" also needs a product grid as the current page; on other tabs it does nothing.
void NavigationViewController::didSelectSetting(const juce::String& text)
{
    if (text == "Logout")
    {
        if (!isSignedIn())
            return;
        context.core->logout();
        showLoginView(true);
        // Runs after the logout, so the core already reports signed out: the e-mail label is
        // emptied and hidden and the admin tab goes.
        repopulate();
        resetMainMenu();
    }
    else if (text == "Refresh")
    {
        auto* grid = dynamic_cast<ProductsIndexViewController*>(currentPage.get());
        if (!isSignedIn() || grid == nullptr)
            return;
        if (context.showLoading)
            context.showLoading(true);
        // The callback holds the context instead of this, so ending the loading view touches no
        // member of the screen.
        grid->refreshData([shell = &context] {
            if (shell->loadingFinished)
                shell->loadingFinished();
        });
    }
}

// Commands other than these two are passed over; the menu reports them to its listeners as well.
void NavigationViewController::applicationCommandInvoked(const juce::ApplicationCommandTarget::InvocationInfo& info)
{
    if (info.commandID == QuarrowMenu::logoutCommand)
        didSelectSetting("Logout");
    else if (info.commandID == QuarrowMenu::refreshCommand)
        didSelectSetting("Refresh");
}

void NavigationViewController::updateEmailLabel()
{
    emailLabel = findControl<Orvane::SVGLabel>("emailLabel");
    if (emailLabel == nullptr)
        return;
    emailLabel->setFont(emailLabel->getFont().withHeight(10.0f));
    const bool signedIn = isSignedIn();
    juce::String address;
    // The core is asked for an address only when signed in. Otherwise the label gets a single
    // space and is hidden, so no former address is left in it.
    if (signedIn)
        address = context.core->getEmailAddress();
    emailLabel->setProperty("value", address + " ");
    emailLabel->setVisible(signedIn);
    emailLabel->setDescription("Current logged in user");
}

// ---------------------------------------------------------------------------------------------------------------
// Library status

void NavigationViewController::setupQWStatusListener()
{
    // The core reports every library at every tick. Reports that changed nothing are dropped on the status
    // thread, and the others wait in the mailbox for one message at a time: however long the message thread
    // takes, the queue holds at most one status message, which carries every report gathered meanwhile.
    statusMailbox = std::make_shared<StatusMailbox>();
    // The weak pointer lets the listener stay behind in the product state without keeping the
    // mailbox alive; once the screen has gone, it finds nothing and does nothing.
    if (context.productState != nullptr)
        context.productState->setRefreshListener([mailbox = std::weak_ptr(statusMailbox)] {
            if (const auto shared = mailbox.lock())
                shared->requestAll();
        });
    // Runs on the status thread. It shares ownership of the mailbox, so a report that comes while
    // the screen is going still has a valid one. self is used only inside the posted message,
    // after the alive check. A true from put is a duty: post the message or call messageLost, or
    // else messagePosted stays set and no later report would post one.
    context.core->setLibraryStatusUpdateCallback(statusIntervalMs,
                                                 [alive = weakAlive(), self = this, mailbox = statusMailbox](
                                                     std::uint64_t id, qwcore::LibraryDownloaderStatus status) {
                                                     if (!isAlive(alive) || !mailbox->put(id, std::move(status)))
                                                         return;
                                                     if (!juce::MessageManager::callAsync([alive, self] {
                                                             if (isAlive(alive))
                                                                 self->libraryStatusesArrived();
                                                         }))
                                                         mailbox->messageLost();
                                                 });
}

// The reports are taken out in one go, so the mailbox is not locked while pages work on them and
// the status thread can keep adding. The list belongs to the loop, not to the screen. Handling a
// report may end the screen, hence the check before each one.
void NavigationViewController::libraryStatusesArrived()
{
    const auto alive = weakAlive();
    for (const auto& [id, status] : statusMailbox->take())
    {
        if (!isAlive(alive))
            return;
        libraryStatusArrived(id, status);
    }
}

void NavigationViewController::libraryStatusArrived(std::uint64_t libraryVersionId,
                                                    const qwcore::LibraryDownloaderStatus& status)
{
    // The product state comes first, so that a page which looks the library up there on being told
    // finds the new status.
    if (context.productState != nullptr)
        context.productState->updateLibraryStatus(libraryVersionId, status);
    if (auto* page = dynamic_cast<QWViewControllerBase*>(currentPage.get()))
        page->libraryStatusChanged(libraryVersionId, status);
}

// ---------------------------------------------------------------------------------------------------------------
// Sign-in, first run and consent

void NavigationViewController::showLoginView(bool animate)
{
    // Kept until a sign-in succeeds; signInSucceeded lets it go, so the next logout builds a new
    // one. Asked for again before that, the same controller is reused and gets its handlers anew.
    if (loginController == nullptr)
        loginController = std::make_unique<LoginController>(context);
    loginController->onLoginStarted = [shell = &context] {
        if (shell->showLoading)
            shell->showLoading(true);
    };
    loginController->onLoginFailed = [shell = &context] {
        if (shell->loadingFinished)
            shell->loadingFinished();
    };
    loginController->onLoginSuccess = [this] { signInSucceeded(); };
    loginController->resetView();
    spdlog::info("Login screen shown");
    if (auto* view = loginController->getView())
    {
        view->setAlpha(0.0f);
        showComponent(view, animate);
    }
}

void NavigationViewController::hideLoginView(bool animate)
{
    if (loginController == nullptr)
        return;
    hideComponent(loginController->getView(), animate);
    updateEmailLabel();
}

// Follows a login: the home view is refreshed, the login view hidden and the loading view ended,
// and then come the first-run and consent screens. A held link is carried out here only if neither
// of those is up; otherwise the handler that ends the screen does it.
void NavigationViewController::signInSucceeded()
{
    repopulate();
    for (const auto* id : { "background_1_", "background", "adminHighlight" })
        if (auto* control = findControl<juce::Component>(id))
            control->setAccessible(false);
    resetMainMenu();
    if (loginController != nullptr)
    {
        hideComponent(loginController->getView(), false);
        updateEmailLabel();
    }
    if (context.loadingFinished)
    {
        // Ending the loading view leads back into repopulate. The setter raises the flag for that
        // call and puts the old value back at the end of the block, so later refreshes read the
        // page again.
        const juce::ScopedValueSetter<bool> justRepopulated(signInRepopulated, true);
        context.loadingFinished();
    }

    // Two separate calls, not one condition, so that the consent question is asked even when the
    // first-run pages are shown. With both up, each one's handler tries the held link; the first
    // to carry it out clears it, and the second finds an empty text and does nothing.
    const bool firstRun = showOnboardingController();
    const bool consent = showSentryConsentController();
    if (!firstRun && !consent)
        handleUrlArguments(heldDeepLink);

    // The login screen is still running the handler that got here: it goes once that has returned.
    juce::MessageManager::callAsync([alive = weakAlive(), self = this] {
        if (isAlive(alive))
            self->loginController.reset();
    });
}

// Makes the folder if it is missing and notes in created whether it was missing.
// removeCreatedDefault goes by that note, so a folder the user already had is not deleted when
// another is chosen.
void NavigationViewController::createDefaultDirectory(DefaultFolder& folder)
{
    const juce::File directory(folder.path);
    if (directory.exists())
    {
        folder.created = false;
        return;
    }
    folder.created = true;
    if (!directory.createDirectory())
        spdlog::error("Unable to create default content directory: {}", folder.path.toStdString());
}

// Finds a folder for the file chooser to open in by walking up until one exists. For
// "/data/audio/new/lib" with only "/data/audio" present, it gives "/data/audio". An empty or
// relative path gives the home folder, and so does a walk that ends at the root.
juce::File NavigationViewController::nearestExistingFolder(const juce::String& path)
{
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    if (path.isEmpty() || !juce::File::isAbsolutePath(path))
        return home;
    juce::File folder(path);
    while (!folder.isDirectory())
    {
        const auto parent = folder.getParentDirectory();
        // The root is its own parent in JUCE. Without this exit the loop would not end when the
        // root itself is missing, such as a drive that is not connected.
        if (parent == folder)
            break;
        folder = parent;
    }
    return folder.getParentDirectory() == folder ? home : folder;
}

// Builds a page for each location that still has to be settled and shows them together; false
// means there was none. The content folder is asked for when it is not set or no longer on disk,
// the plug-in folder only when it is not set.
bool NavigationViewController::showOnboardingController()
{
    using Path = QuarrowInterface::Path;
    auto core = context.core;
    std::vector<std::shared_ptr<OnboardingPage>> pages;

    const auto contentPath = core->getContentPath();
    if (!contentPath.has_value() || !existsOnDisk(*contentPath))
    {
        // Shared by the page's two handlers, since both change created: choosing another folder
        // removes the default, and the default button makes it again.
        auto folder = std::make_shared<DefaultFolder>();
        folder->path = core->getDefaultContentPath().getFullPathName();
        createDefaultDirectory(*folder);
        auto page = std::make_shared<OB_LocationSelector>(context, getString("PREFERENCES_DEFAULT_CONTENT_PATH_TITLE"),
                                                          getString("PREFERENCES_DEFAULT_CONTENT_PATH_SUBTITLE"),
                                                          juce::String(), folder->path);
        // The handlers are stored in the page. A strong pointer to the page inside one of them
        // would keep it alive for good, so they hold a weak one.
        std::weak_ptr<OB_LocationSelector> weakPage = page;
        page->setLocationChangedHandler([core, folder](const juce::String& chosen) {
            // Brought to the same full form as folder->path, because removeCreatedDefault compares
            // the two as text.
            const auto chosenPath = juce::File(chosen).getFullPathName();
            core->setContentPath(Path(juce::File(chosenPath)));
            removeCreatedDefault(*folder, chosenPath);
        });
        page->setDefaultButtonHandler([core, folder, weakPage] {
            core->setContentPath(core->getDefaultContentPath());
            createDefaultDirectory(*folder);
            if (auto shown = weakPage.lock())
                shown->setSelectedFilePath(folder->path);
        });
        page->setupView();
        page->setInitialPath(nearestExistingFolder(folder->path));
        pages.push_back(page);
    }

    if (!core->getPluginPath(qwcore::PluginTypes::vst, false).has_value())
    {
        auto folder = std::make_shared<DefaultFolder>();
        folder->path = core->getDefaultPluginPath(qwcore::PluginTypes::vst, false).getFullPathName();
        createDefaultDirectory(*folder);
        auto page = std::make_shared<OB_LocationSelector>(context, getString("PREFERENCES_VST2_INSTALL_PATH_TITLE"),
                                                          getString("PREFERENCES_VST2_INSTALL_PATH_SUB_TITLE"),
                                                          juce::String(), folder->path);
        std::weak_ptr<OB_LocationSelector> weakPage = page;
        page->setLocationChangedHandler([core, folder, weakPage](const juce::String& chosen) {
            const auto chosenPath = juce::File(chosen).getFullPathName();
            const Path plugins(juce::File{ chosenPath });
            // One choice is stored for both values of the flag, while the test that brings up this
            // page asks about false alone.
            core->setPluginPath(qwcore::PluginTypes::vst, false, plugins);
            core->setPluginPath(qwcore::PluginTypes::vst, true, plugins);
            removeCreatedDefault(*folder, chosenPath);
            if (auto shown = weakPage.lock())
                shown->setLocationText(chosenPath);
        });
        page->setDefaultButtonHandler([core, folder, weakPage] {
            const Path plugins(juce::File{ folder->path });
            core->setPluginPath(qwcore::PluginTypes::vst, false, plugins);
            core->setPluginPath(qwcore::PluginTypes::vst, true, plugins);
            // An earlier choice may have removed the default folder, so it is made again before
            // the page shows it as selected.
            createDefaultDirectory(*folder);
            if (auto shown = weakPage.lock())
                shown->setSelectedFilePath(folder->path);
        });
        page->setupView();
        page->setInitialPath(nearestExistingFolder(folder->path));
        pages.push_back(page);
    }

    if (pages.empty())
        return false;
    onboardingPages = pages;
    onboardingController = std::make_shared<OnboardingController>(context, pages);
    // Weak for the same reason as the pages: the controller stores this handler, and the member
    // above is what keeps the controller alive.
    std::weak_ptr<OnboardingController> weakScreen = onboardingController;
    onboardingController->setCompletionHandler([this, weakScreen] {
        if (auto screen = weakScreen.lock())
            hideComponent(screen->getView(), true);
        handleUrlArguments(heldDeepLink);
    });
    showComponent(onboardingController->getView(), false);
    return true;
}

// A consent value of -1 means not answered yet. Until an answer is stored, each repopulate comes
// here and builds the screen anew in place of the earlier one. The handler may hold a plain
// pointer, as it belongs to the screen it points to.
bool NavigationViewController::showSentryConsentController()
{
    if (context.core->getCrashReportConsent() != -1)
        return false;
    sentryConsentController = std::make_unique<SentryConsentController>(context);
    auto* screen = sentryConsentController.get();
    sentryConsentController->completionHandler = [this, screen](bool consent) {
        context.core->setCrashReportConsent(consent);
        hideComponent(screen->getView(), true);
        handleUrlArguments(heldDeepLink);
    };
    showComponent(sentryConsentController->getView(), false);
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Links

NavigationViewController::DeepLinkRequest NavigationViewController::readDeepLinkRequest(const juce::URL& url)
{
    // Reads the parameters in the order they stand in the link.
    // "screen_id=installer&library_id=5&library_ids=12,34" gives the screen "installer" and the
    // libraries 5, 12 and 34: single and listed ids add up, while a repeated screen_id or order_id
    // replaces the earlier one. An empty order_id gives -1, empty ids are left out and unknown
    // names are ignored.
    DeepLinkRequest request;
    const auto& names = url.getParameterNames();
    const auto& values = url.getParameterValues();
    const auto list = [](const juce::String& value) { return juce::StringArray::fromTokens(value, ",", "\""); };
    for (int i = 0; i < names.size() && i < values.size(); ++i)
    {
        const auto& name = names[i];
        const auto& value = values[i];
        if (name == "screen_id")
            request.screenId = value;
        else if (name == "order_id")
            request.orderId = value.isEmpty() ? -1 : value.getIntValue();
        else if (name == "library_id" && value.isNotEmpty())
            request.libraryIds.push_back(value.getIntValue());
        else if (name == "library_ids" && value.isNotEmpty())
            for (const auto& token : list(value))
                request.libraryIds.push_back(token.getIntValue());
        else if (name == "map_id" && value.isNotEmpty())
            request.mapIds.push_back(static_cast<std::uint32_t>(value.getIntValue()));
        else if (name == "map_ids" && value.isNotEmpty())
            for (const auto& token : list(value))
                request.mapIds.push_back(static_cast<std::uint32_t>(token.getIntValue()));
    }
    return request;
}

// Takes any text that contains a link and returns true only once the refresh leading to
// dispatchDeepLink has been asked for. The text is stored first: if nobody is signed in, the login
// view appears and signInSucceeded comes back with the stored text.
bool NavigationViewController::handleUrlArguments(const juce::String& text)
{
    if (text.isEmpty())
        return false;
    heldDeepLink = text;
    const auto marker = text.indexOf(linkMarker);
    if (marker < 0)
        return false;
    // What stands before the marker is cut off, so the link may be part of a longer text.
    const juce::URL url(text.substring(marker));
    if (!isSignedIn())
    {
        showLoginView(false);
        return false;
    }
    const auto request = readDeepLinkRequest(url);
    if (request.screenId.isEmpty())
        return false;

    if (context.showLoading)
        context.showLoading(true);
    context.core->refreshLibraries([alive = weakAlive(), self = this, request] {
        juce::MessageManager::callAsync([alive, self, request] {
            if (isAlive(alive))
                self->dispatchDeepLink(request);
        });
    });
    // The request has been copied out by now. text may be a reference to this very member, as it
    // is when a held link is replayed, so it must not be read after this line.
    heldDeepLink.clear();
    return true;
}

// Runs on the message thread after the core's refresh. The product state and the pages are brought
// up to date first, as the screens opened here pick their libraries from that state. An id that is
// none of the four special ones is tried as a tab name.
void NavigationViewController::dispatchDeepLink(const DeepLinkRequest& request)
{
    if (context.productState != nullptr)
        context.productState->refresh();
    repopulate();
    if (request.screenId == "installer")
        showOrderScreen(request.screenId, request.orderId, request.libraryIds);
    else if (request.screenId == "download_all_kiln")
        downloadAllKilnLibraries(request.screenId);
    else if (request.screenId == "hdbuilder")
        presentHDDBuilder(request.mapIds);
    else if (request.screenId == "payloadbuilder")
        presentPayloadBuilder(request.libraryIds);
    else if (showTab(request.screenId))
        tabNamedByLink = request.screenId;
    // tabNamedByLink has to be set before this call, which leads to another repopulate that would
    // otherwise go to the default tab, and cleared after it, so that later refreshes choose
    // freely.
    if (context.loadingFinished)
        context.loadingFinished();
    tabNamedByLink.clear();
}

// Picks libraries by order or by id and opens an installer for them. With one id named, the first
// library in the list that fits either way is taken, installed or not. With none or several, all
// those that fit are taken, less the installed ones. The result tells whether the request could be
// acted on, not whether a screen opened: an empty selection still gives true.
bool NavigationViewController::showOrderScreen(const juce::String& screenId, std::int64_t orderId,
                                               const std::vector<std::int64_t>& libraryIds)
{
    if (screenId.isEmpty())
        return false;
    if (screenId != "installer")
        return true;
    if (context.productState == nullptr)
        return false;
    const auto libraries = context.productState->getAllLibraries();
    const auto ofOrder = [orderId](const qwcore::OwnedLibrary& library) {
        return static_cast<std::int64_t>(library.order_id) == orderId;
    };
    const auto named = [&libraryIds](const qwcore::OwnedLibrary& library) {
        for (const auto id : libraryIds)
            if (static_cast<std::int64_t>(library.library_id) == id)
                return true;
        return false;
    };

    if (libraryIds.size() == 1)
    {
        const qwcore::OwnedLibrary* first = nullptr;
        for (const auto& library : libraries)
            if (ofOrder(library) || named(library))
            {
                first = &library;
                break;
            }
        if (first == nullptr)
            return false;
        if (first->is_installed)
        {
            // Copied because first points into a list that ends with this function, long before
            // the user answers the dialogue.
            const auto versionId = first->library_version_id;
            resetLibrary(*first, [this, versionId] {
                if (context.productState == nullptr)
                    return;
                // Looked up again by id: resetFinished has refreshed the product state by now,
                // while the copy from before the reset would still say installed.
                if (const auto* found = context.productState->findLibrary(versionId))
                    installLibraries({ *found });
            });
        }
        else
        {
            installLibraries({ *first });
        }
        return true;
    }

    std::vector<qwcore::OwnedLibrary> toInstall;
    for (const auto& library : libraries)
        if (!library.is_installed && (ofOrder(library) || named(library)))
            toInstall.push_back(library);
    installLibraries(toInstall);
    return true;
}

bool NavigationViewController::downloadAllKilnLibraries(const juce::String& screenId)
{
    if (screenId.isEmpty())
        return false;
    if (screenId == "download_all_kiln" && context.productState != nullptr)
    {
        std::vector<qwcore::OwnedLibrary> freeLine;
        for (const auto& library : context.productState->getAllLibraries())
            if (library.is_kiln && !library.is_installed)
                freeLine.push_back(library);
        installLibraries(freeLine);
    }
    return true;
}

// One library gets the basic installer, two or more get the multi installer, and an empty list
// opens nothing. The member keeps the screen alive; its handlers hold it weakly, as they are
// stored in it.
void NavigationViewController::installLibraries(const std::vector<qwcore::OwnedLibrary>& libraries)
{
    if (libraries.empty() || context.screenFactory == nullptr)
        return;
    auto screen = libraries.size() == 1 ? context.screenFactory->makeBasicInstaller(context, libraries.front())
                                        : context.screenFactory->makeMultiInstaller(context, libraries);
    if (screen == nullptr)
        return;
    installer = screen;
    // The first library speaks for the whole list when a cancel decides whether to go back to
    // "kiln".
    const bool freeLine = libraries.front().is_kiln;
    std::weak_ptr<QWInstallerBase> weakScreen = screen;
    screen->setCancelHandler([this, weakScreen, freeLine] {
        if (auto shown = weakScreen.lock())
            hideComponent(shown->getView(), true);
        if (freeLine)
            showTab("kiln");
    });
    screen->setCompletionHandler([this, weakScreen](std::vector<qwcore::OwnedLibrary>) {
        if (auto shown = weakScreen.lock())
            hideComponent(shown->getView(), true);
        showTab("downloads");
    });
    showComponent(screen->getView(), false);
}

// Asks for confirmation, resets on a thread and calls then only if the reset succeeded. After a
// cancel or a failure it is not called. The plain dialogue pointer in the handlers leads to the
// dialogue that stores them. The library is captured by value, since the reference may be gone
// when the button is pressed.
void NavigationViewController::resetLibrary(const qwcore::OwnedLibrary& library, std::function<void()> then)
{
    resetDialogue = std::make_unique<ConfirmationDialog>(context);
    auto* dialogue = resetDialogue.get();
    dialogue->setTitle(getString("RESET_LIBRARY_TITLE"));
    dialogue->setSubtitle(getString(library.is_kiln ? "RESET_LIBRARY_KILN_SUB_TITLE" : "RESET_LIBRARY_SUB_TITLE"));
    dialogue->setAction1Text(getString("RESET_LIBRARY_ENTIRE_LIBRARY_BUTTON_TITLE"));
    dialogue->setAction2Handler({});
    dialogue->setCancelHandler([this, dialogue] { hideComponent(dialogue->getView(), false); });
    dialogue->setAction1Handler([this, library, then] {
        // The dialogue stays up while the reset runs, so a second press must not start another
        // one. resetFinished clears the flag, after a failure too.
        if (resetRunning)
            return;
        resetRunning = true;
        // The store may take its time: the reset runs on a thread of its own, which no library refresh empties,
        // and its outcome comes back to the message thread only while the screen exists.
        std::thread([core = context.core, library, then, alive = weakAlive(), self = this] {
            bool failed = false;
            juce::String error;
            try
            {
                core->resetLibrary(library, true);
            }
            catch (const std::exception& e)
            {
                // Carried over as text, since the exception itself ends with this thread and the
                // alert has to be made on the message thread.
                failed = true;
                error = juce::String::fromUTF8(e.what());
            }
            juce::MessageManager::callAsync([alive, self, library, then, failed, error] {
                if (isAlive(alive))
                    self->resetFinished(library, then, failed, error);
            });
        }).detach();
    });
    showComponent(dialogue->getView(), true);
}

// Back on the message thread. After a failure the dialogue gives way to the error alert and the
// state is left as it was. After a success the product state is refreshed before the pages, and
// then comes last, so that it finds the library as it is after the reset.
void NavigationViewController::resetFinished(const qwcore::OwnedLibrary&, const std::function<void()>& then,
                                             bool failed, const juce::String& error)
{
    resetRunning = false;
    auto* dialogueView = resetDialogue != nullptr ? resetDialogue->getView() : nullptr;
    if (failed)
    {
        hideComponent(dialogueView, false);
        showResetLibraryError(error);
        return;
    }
    if (context.productState != nullptr)
        context.productState->refresh();
    repopulate();
    hideComponent(dialogueView, false);
    if (then)
        then();
}

void NavigationViewController::showResetLibraryError(const juce::String& message)
{
    resetErrorAlert = std::make_unique<AlertDialogue>(context);
    auto* alert = resetErrorAlert.get();
    alert->setTitle(getString("RESET_LIBRARY_ERROR_TITLE"));
    // The core's text comes from the store: shown as it stands, never read as markup.
    alert->setSubtitlePlainText(message);
    alert->setActionButtonText(getString("BACK_BUTTON_TITLE"));
    alert->setActionHandler([this, alert] { hideComponent(alert->getView(), false); });
    showComponent(alert->getView(), true);
    if (auto* view = alert->getView())
        view->setAlwaysOnTop(true);
}

// Opens the builder for the first map id; further ids are not used, and an empty list does
// nothing. Everything else waits for whenAdmin, so without a yes no screen appears.
void NavigationViewController::presentHDDBuilder(const std::vector<std::uint32_t>& mapIds)
{
    if (mapIds.empty())
        return;
    const auto mapId = mapIds.front();
    whenAdmin([this, mapId] {
        auto factory = context.screenFactory;
        if (factory == nullptr)
            return;
        // The builder is made once and kept. showHddBuilderMap is called each time, so a later
        // link can bring up another map in the same builder.
        if (hddBuilder == nullptr)
            hddBuilder = factory->makeHddBuilder(context, mapId);
        hddBuilderScreen = factory->showHddBuilderMap(hddBuilder, mapId);
        if (hddBuilderScreen == nullptr)
            return;
        auto* view = hddBuilderScreen->getView();
        hddBuilderScreen->setCancelHandler([this, view] { hideComponent(view, false); });
        showComponent(view, true);
    });
}

// Goes by the first library id and, like presentHDDBuilder, waits for whenAdmin before it makes or
// shows anything. Without a screen factory there is no builder, and the request ends quietly.
void NavigationViewController::presentPayloadBuilder(const std::vector<std::int64_t>& libraryIds)
{
    if (libraryIds.empty())
        return;
    const auto libraryId = libraryIds.front();
    whenAdmin([this, libraryId] {
        if (payloadBuilder == nullptr && context.screenFactory != nullptr)
            payloadBuilder = context.screenFactory->makePreparePayload(context, libraryId, juce::String());
        if (payloadBuilder == nullptr)
            return;
        auto* view = payloadBuilder->getView();
        payloadBuilder->setCancelHandler([this, view] { hideComponent(view, false); });
        showComponent(view, true);
    });
}
