/*
 * Builds the settings pages as lists of rows and connects their controls to the core. A section
 * button's tag goes to showPage, whose page method hands its rows to showRows and then looks up
 * the controls it needs by row id, writes the stored state and registers handlers that pass
 * changes back. The folder pages share one route driven by a table entry. The general page also
 * depends on an administrator answer that may come after the page is up, so shownPage and
 * keptAdminAnswer decide whether it is applied or held.
 */
#include "app/screens/PreferencesController.h"

#include "app/screens/HomeNavigation.h"
#include "app/screens/ImageService.h"
#include "app/screens/PreferenceCells.h"
#include "app/shell/QuarrowContext.h"
#include "app/shell/QuarrowInterface.h"

#include "orvane/widgets/LinkOpener.h"
#include "orvane/widgets/SVGButton.h"
#include "orvane/widgets/SVGFlexBox.h"
#include "orvane/widgets/SVGFlexBoxViewedComponent.h"
#include "orvane/widgets/SVGLabel.h"
#include "qwcore/library/SettingsFolder.h"

#include <chrono>
#include <future>

#ifndef VA_PRIVACY_POLICY_URL
#error "VA_PRIVACY_POLICY_URL names the privacy-policy page; the build sets it"
#endif

namespace
{
using namespace PreferenceCells;
using Page = PreferencesController::Page;

// How long the message thread may wait for the administrator answer before the page is built without it.
constexpr auto adminAnswerWait = std::chrono::milliseconds(2);

// The section buttons, in their order: title key and page tag.
struct Section
{
    const char* titleKey;
    Page page;
};
// The order here is the order on screen. General has to stay first, because resetView shows the
// general page and switches on the button in cell 0.
constexpr Section sections[] = {
    { "PREFERENCES_GENERAL_TAB_TITLE", Page::general },
    { "PREFERENCES_DEFAULT_CONTENT_PATH_TAB_TITLE", Page::contentPath },
    { "PREFERENCES_VST2_INSTALL_PATH_TAB_TITLE", Page::vst2 },
    { "PREFERENCES_VST3_INSTALL_PATH_TAB_TITLE", Page::vst3 },
    { "PREFERENCES_AU_INSTALL_PATH_TAB_TITLE", Page::au },
    { "PREFERENCES_AAX_INSTALL_PATH_TAB_TITLE", Page::aax },
    { "PREFERENCES_TROUBLESHOOTING_TAB_TITLE", Page::troubleshooting },
    { "PREFERENCES_CRASH_REPORTING_TAB_TITLE", Page::crashReporting },
    { "PREFERENCES_ABOUT_TAB_TITLE", Page::about },
};

// Every section button reaches one handler. The view may sit inside the home screen's content area, so the
// pattern allows what its host puts in front of the view's own path.
constexpr const char* sectionButtonPattern = "(.*/)?Preferences/sectionButtons/[[:digit:]]+";

// The row id serves twice: it names the cell when the row is made and finds the button again when
// the handler is attached.
struct TroubleshootingRow
{
    const char* rowId;
    const char* titleKey;
    const char* subtitleKey;
    const char* fileName;
};
constexpr TroubleshootingRow troubleshootingRows[] = {
    { "show_properties", "PREFERENCES_SHOW_PROPERTIES_TITLE", "PREFERENCES_SHOW_PROPERTIES_SUBTITLE",
      "./Veltrane.properties" },
    { "show_log", "PREFERENCES_SHOW_LOG_TITLE", "PREFERENCES_SHOW_LOG_SUBTITLE", "./qw.log" },
    { "show_config", "PREFERENCES_SHOW_CONFIG_TITLE", "PREFERENCES_SHOW_CONFIG_SUBTITLE", "./qw.conf" },
};

// The page's number doubles as its index into locationSelectors and defaultButtons, so a folder
// page's value must stay within the size of those arrays.
int slotOf(Page page) { return static_cast<int>(page); }
} // namespace

// One folder page. Format 0 is the content folder; the others are plug-in formats of the core.
struct PreferencesController::LocationPage
{
    Page page;
    const char* rowId;
    const char* titleKey;
    const char* subtitleKey;
    // Zero is tested for before any plug-in call, since it selects the content folder functions of
    // the core instead.
    qwcore::PluginType format;
    bool browsable;  // folder chooser and DEFAULT button usable
    // When false, locationChosen only shows the path on the button and sends nothing to the core.
    bool stored;     // the core keeps a folder of this kind; otherwise only its default is shown
    bool hasDefault; // the row's DEFAULT button is wired (hidden on view-only rows)
};

const PreferencesController::LocationPage& PreferencesController::locationPage(Page page)
{
    // Static, because the handlers made in showLocationPage keep references to these entries and
    // run long after that call has returned.
    static const LocationPage pages[] = {
        { Page::contentPath, "default_content_path", "PREFERENCES_DEFAULT_CONTENT_PATH_TITLE",
          "PREFERENCES_DEFAULT_CONTENT_PATH_SUBTITLE", 0, true, true, true },
        { Page::vst2, "vst2_location_64", "PREFERENCES_VST2_INSTALL_PATH_TITLE",
          "PREFERENCES_VST2_INSTALL_PATH_SUB_TITLE", qwcore::PluginTypes::vst, true, true, true },
        { Page::vst3, "vst3_location_64", "PREFERENCES_VST3_INSTALL_PATH_TITLE",
          "PREFERENCES_VST3_INSTALL_PATH_SUB_TITLE", qwcore::PluginTypes::vst3, false, true, true },
        { Page::au, "au_location", "PREFERENCES_AU_INSTALL_PATH_TITLE", "PREFERENCES_AU_INSTALL_PATH_SUB_TITLE",
          qwcore::PluginTypes::au, false, false, false },
        { Page::aax, "aax_location", "PREFERENCES_AAX_INSTALL_PATH_TITLE", "PREFERENCES_AAX_INSTALL_PATH_SUB_TITLE",
          qwcore::PluginTypes::aax, false, false, false },
    };
    for (const auto& entry : pages)
        if (entry.page == page)
            return entry;
    // Reached only for a page without a folder entry, which is a programming error; a release
    // build carries on with the content folder.
    jassertfalse;
    return pages[0];
}

PreferencesController::PreferencesController(QuarrowContext& contextToUse, HomeNavigation& ownerToTell)
    : QWViewControllerBase(contextToUse),
      owner(ownerToTell)
{
    setView("Preferences");
    setupSectionButtons();
    pageArea = findControl<Orvane::SVGFlexBox>("interfacePageArea");
    showGeneralPage();
    // The starting value against which adminMenuChanged decides whether the home screen has to
    // rebuild its tabs.
    adminPanelShown = context.core->isAdminPanelShown();
}

PreferencesController::~PreferencesController() = default;

// Goes back to the general page first and then moves the button highlight, so the page is right
// even when the section buttons are missing.
void PreferencesController::resetView()
{
    showGeneralPage();
    if (sectionButtons == nullptr)
        return;
    if (auto* first = dynamic_cast<Orvane::SVGButton*>(sectionButtons->getCell(0)))
        first->setProperty("value", true);
}

void PreferencesController::setupSectionButtons()
{
    sectionButtons = findControl<Orvane::SVGFlexBox>("sectionButtons");
    if (sectionButtons == nullptr)
        return;
    juce::Array<juce::var> cells;
    for (const auto& section : sections)
        cells.add(makeSectionButtonCell(getString(section.titleKey), static_cast<int>(section.page)));
    sectionButtons->setCellData(cells);
    handleButtonClick(sectionButtonPattern, true,
                      Handler([this](const juce::String&, const juce::var&, juce::ValueTree& state) {
                          // A button without a tag gives -1, which matches no page, and showPage
                          // then leaves the current one in place.
                          showPage(state.hasProperty("tag") ? static_cast<int>(state["tag"]) : -1);
                      }));
}

// Returns false for an unknown tag and changes nothing; the section handler ignores the result.
bool PreferencesController::showPage(int tag)
{
    switch (tag)
    {
    case static_cast<int>(Page::general): showGeneralPage(); return true;
    case static_cast<int>(Page::contentPath): showContentPathPage(); return true;
    case static_cast<int>(Page::vst2): showVST2Page(); return true;
    case static_cast<int>(Page::vst3): showVST3Page(); return true;
    case static_cast<int>(Page::au): showAUPage(); return true;
    case static_cast<int>(Page::aax): showAAXPage(); return true;
    case static_cast<int>(Page::about): showAboutPage(); return true;
    case static_cast<int>(Page::troubleshooting): showTroubleShootingPage(); return true;
    case static_cast<int>(Page::crashReporting): showCrashReportingPage(); return true;
    default: return false;
    }
}

// Uses a kept administrator answer if there is one, otherwise asks the core. Without a finished
// greeting and a login it does not ask at all and builds the plain page. An answer within the
// short wait gives the full page at once; otherwise the plain page goes up and a background task
// asks again, adding the administrator rows only for a positive answer.
void PreferencesController::showGeneralPage()
{
    if (keptAdminAnswer.has_value())
    {
        const bool isAdmin = *keptAdminAnswer;
        // Used up by this showing, so that the next one asks the core afresh and a change of
        // account or rights is noticed.
        keptAdminAnswer.reset();
        setupGeneralPage(isAdmin);
        return;
    }
    auto core = context.core;
    if (!core->isHelloDone() || !core->isLoggedIn())
    {
        setupGeneralPage(false);
        return;
    }

    // The store may take its time: the message thread waits only briefly, and a later answer adds the rows.
    try
    {
        auto answer = core->isAdmin();
        // Waiting on or reading a future without shared state is not allowed, so valid() comes
        // first. The get() below can still throw what the check stored; the catch then leads on to
        // the late check.
        if (answer.valid()
            && answer.wait_until(std::chrono::steady_clock::now() + adminAnswerWait) == std::future_status::ready)
        {
            setupGeneralPage(answer.get());
            return;
        }
    }
    catch (const std::exception&)
    {
        // A failed check reads as "not an administrator"; the late check below asks again.
    }
    // Built before the background task starts, so shownPage is already general when a late answer
    // arrives.
    setupGeneralPage(false);
    // The task works through its own copy of the core pointer. It carries self along without using
    // it, because the controller may be destroyed while the task runs.
    core->runAsync([core, alive = weakAlive(), self = this] {
        bool isAdmin = false;
        try
        {
            auto answer = core->isAdmin();
            // Waits without a limit, which is acceptable here because this is not the message
            // thread.
            isAdmin = answer.valid() && answer.get();
        }
        catch (const std::exception&)
        {
            // A second failure is final for this showing: the plain page stays as it is.
            return;
        }
        // The page already stands without the administrator rows, so a negative answer needs no
        // rebuild.
        if (!isAdmin)
            return;
        // The liveness test and the use of self both happen on the message thread, so the
        // controller cannot go away between them as long as it is destroyed on that thread.
        juce::MessageManager::callAsync([alive, self] {
            if (isAlive(alive))
                self->adminAnswerArrived(true);
        });
    });
}

void PreferencesController::adminAnswerArrived(bool isAdmin)
{
    // Rebuilding now would take the user away from the page they are reading: the answer waits for the next
    // general page instead.
    if (shownPage == Page::general)
        setupGeneralPage(isAdmin);
    else
        keptAdminAnswer = isAdmin;
}

// The rows have to exist before any control can be found, so showRows comes between making the
// cells and connecting them. The toggle states given to the cells last only until
// setupToggleOption writes the core's values over them.
void PreferencesController::setupGeneralPage(bool isAdmin)
{
    auto& core = *context.core;
    juce::Array<juce::var> rows{
        makeToggleCell("remember_me", getString("PREFERENCES_REMEMBER_ME_TITLE"),
                       getString("PREFERENCES_REMEMBER_ME_SUBTITLE"), true),
        makeInfoCell("active_email", getString("PREFERENCES_ACTIVE_USER_TITLE"), core.getEmailAddress()),
        makeButtonCell("clear_image_cache", getString("PREFERENCES_CLEAR_CACHE_TITLE"),
                       getString("PREFERENCES_CLEAR_CACHE_SUBTITLE"), getString("PREFERENCES_CLEAR_CACHE_BUTTON_TEXT"),
                       false),
    };
    if (isAdmin)
    {
        rows.add(makeToggleCell("admin_menu", getString("ADMIN_MENU_TITLE"), getString("ADMIN_MENU_SUBTITLE"), false));
        rows.add(
            makeToggleCell("skip_updates", getString("SKIP_UPDATES_TITLE"), getString("SKIP_UPDATES_SUBTITLE"), false));
    }
    showRows(rows, Page::general);

    // Only with these rows on the page is there a control to find for them, hence the same
    // condition a second time.
    if (isAdmin)
    {
        setupToggleOption("admin_menu", core.isAdminPanelShown(), [this](bool shown) { adminMenuChanged(shown); });
        setupToggleOption("skip_updates", core.getSkipUpdates(),
                          [this](bool skip) { context.core->setSkipUpdates(skip); });
    }
    setupToggleOption("remember_me", core.isRememberMeEnabled(),
                      [this](bool enabled) { context.core->setRememberMeEnabled(enabled); });
    setupButtonOption("clear_image_cache", false, [this](bool clicked) {
        // The handler passes on any new value of the clicked property, so the action is limited to
        // the change to true.
        if (!clicked)
            return;
        // The cache is emptied before the libraries are refreshed, so the refresh does not start
        // from the old images. Nothing here depends on its end, so the callback is empty.
        context.imageService.clearCache();
        context.core->refreshLibraries([] {});
    });
}

// The choice is stored in any case, but the home screen hears of it only when it differs from the
// last known state. If the panel was shown at the start, switching it off stores false and updates
// the tabs; a second false is stored again and stops there.
void PreferencesController::adminMenuChanged(bool shown)
{
    context.core->setAdminPanelShown(shown);
    if (shown == adminPanelShown)
        return;
    // Recorded before the owner is called, so a repeated report of the same state during the tab
    // update ends at the test above.
    adminPanelShown = shown;
    owner.updateAdminTab();
}

void PreferencesController::showTroubleShootingPage()
{
    juce::Array<juce::var> rows;
    for (const auto& row : troubleshootingRows)
        rows.add(makeButtonCell(row.rowId, getString(row.titleKey), getString(row.subtitleKey),
                                getString("PREFERENCES_SHOW_FILE_BUTTON_TEXT"), false));
    showRows(rows, Page::troubleshooting);
    // A second pass is needed because the buttons exist only after showRows. The file name is
    // copied into the handler, which therefore does not depend on the loop variable.
    for (const auto& row : troubleshootingRows)
        setupButtonOption(row.rowId, false, [fileName = juce::String(row.fileName)](bool clicked) {
            if (clicked)
                qwcore::revealSettingsFile(fileName);
        });
}

void PreferencesController::showCrashReportingPage()
{
    auto& core = *context.core;
    showRows(
        { makeToggleCell("crash_reports", getString("CRASH_REPORTS_TITLE"), getString("CRASH_REPORTS_SUBTITLE"), false),
          makeButtonCell("show_privacy_policy", getString("PRIVACY_POLICY_TITLE"), getString("PRIVACY_POLICY_SUBTITLE"),
                         getString("PRIVACY_POLICY_BUTTON_TEXT"), false),
          makeButtonCell("crash_guid", getString("CRASH_REPORT_GUID_TITLE"), core.getCrashReportGuid(),
                         getString("CRASH_REPORT_GUID_BUTTON_TEXT"), true),
          makeButtonCell("regenerate_crash_guid", getString("CRASH_REPORT_REGENERATE_TITLE"),
                         getString("CRASH_REPORT_REGENERATE_SUBTITLE"),
                         getString("CRASH_REPORT_REGENERATE_BUTTON_TEXT"), false) },
        Page::crashReporting);

    // Only a consent value of exactly 1 counts as given; any other value shows the switch as off.
    setupToggleOption("crash_reports", core.getCrashReportConsent() == 1,
                      [this](bool consent) { context.core->setCrashReportConsent(consent); });
    setupButtonOption("show_privacy_policy", false, [](bool clicked) {
        if (clicked)
            Orvane::openLinkInBrowser(VA_PRIVACY_POLICY_URL);
    });
    setupButtonOption("regenerate_crash_guid", false, [this](bool clicked) {
        if (!clicked)
            return;
        // Comes before the label update, which reads the new identifier back from the core.
        context.core->regenerateCrashReportGuid();
        // Only the shown identifier changes: the page keeps its place and its other rows.
        if (auto* label = dynamic_cast<Orvane::SVGLabel*>(findRowControl("crash_guid", "secondaryLabel")))
            label->setProperty("value", context.core->getCrashReportGuid(), this);
    });
    // Copies the identifier the core holds at that moment and not the row's text, which the
    // customer can edit. After a regeneration the new one is therefore copied.
    setupButtonOption("crash_guid", false,
                      [this](bool) { juce::SystemClipboard::copyTextToClipboard(context.core->getCrashReportGuid()); });
}

void PreferencesController::showAboutPage() { showRows({ makeAboutCell() }, Page::about); }

void PreferencesController::showContentPathPage() { showLocationPage(locationPage(Page::contentPath)); }
void PreferencesController::showVST2Page() { showLocationPage(locationPage(Page::vst2)); }
void PreferencesController::showVST3Page() { showLocationPage(locationPage(Page::vst3)); }
void PreferencesController::showAUPage() { showLocationPage(locationPage(Page::au)); }
void PreferencesController::showAAXPage() { showLocationPage(locationPage(Page::aax)); }

// Builds the single row, finds its controls, registers the path handler and then writes the
// folder, which sends it through locationChosen. The entry decides the rest: whether the core's
// stored folder is asked for, whether the chooser gets a starting folder and whether a default
// button is wired. The entry must outlive the page, since the handlers hold it by reference.
void PreferencesController::showLocationPage(const LocationPage& page)
{
    // The row starts with an empty path, because no handler is registered yet to check and store a
    // folder.
    showRows({ makePathCell(page.rowId, getString(page.titleKey), getString(page.subtitleKey), {}, page.browsable) },
             page.page);

    auto* selector = dynamic_cast<Orvane::SVGButton*>(findRowControl(page.rowId, "locationSelector"));
    auto* defaultButton =
        page.hasDefault ? dynamic_cast<Orvane::SVGButton*>(findRowControl(page.rowId, "defaultButton")) : nullptr;
    // Written even when the lookup gave null, so the slot does not go on pointing to a control
    // from an earlier showing of this page.
    locationSelectors[static_cast<size_t>(slotOf(page.page))] = selector;
    defaultButtons[static_cast<size_t>(slotOf(page.page))] = defaultButton;
    if (selector == nullptr)
        return;

    handlePropertyChange(Orvane::SVGClass::getURL(*selector), false, "selectedFilePath",
                         [this, &page](const juce::String&, const juce::var& value, juce::ValueTree&) {
                             locationChosen(page, value.toString());
                         });

    // Written with the handler in place: opening the page stores the folder it shows (the default when none was
    // stored) for the kinds the core keeps.
    auto& core = *context.core;
    juce::String shown;
    // A VST3 page shows the stored folder and falls back to the default when there is none; an AU
    // page goes straight to the default, because its entry is marked as not stored.
    if (page.format == 0)
        shown = core.getContentPath().value_or(core.getDefaultContentPath()).getFullPathName();
    else if (page.stored)
        shown = core.getPluginPath(page.format, false)
                    .value_or(core.getDefaultPluginPath(page.format, false))
                    .getFullPathName();
    else
        shown = core.getDefaultPluginPath(page.format, false).getFullPathName();
    selector->setProperty("selectedFilePath", shown);
    // Makes the chooser open at the folder on show. View-only rows have their chooser disabled, so
    // they need no starting folder.
    if (page.browsable)
        selector->setProperty("initialPath", shown);

    if (defaultButton != nullptr)
        handleButtonClick(Orvane::SVGClass::getURL(*defaultButton), false,
                          [this, &page] { locationDefaultClicked(page); });
}

// Handles a path from the chooser, from the default button and from the opening of the page alike.
// A kind the core does not keep is only displayed, a path that is not absolute is dropped without
// a change, and the rest is stored and then read back for display.
void PreferencesController::locationChosen(const LocationPage& page, const juce::String& text)
{
    auto* selector = locationSelectors[static_cast<size_t>(slotOf(page.page))].getComponent();
    if (!page.stored)
    {
        if (selector != nullptr)
            if (auto* label = selector->getLabel())
                label->setProperty("value", text);
        return;
    }
    // Only a full path names a folder; anything else would be read against the working folder.
    if (!juce::File::isAbsolutePath(text))
        return;
    const QuarrowInterface::Path path{ juce::File(text) };
    auto& core = *context.core;
    // Read back after the write, so the label describes what the core actually kept. If it reports
    // no folder, the label stays as it was.
    std::optional<QuarrowInterface::Path> stored;
    if (page.format == 0)
    {
        core.setContentPath(path);
        stored = core.getContentPath();
    }
    else
    {
        // The flag selects the 32-bit folder: false writes the one on this page, true the 32-bit
        // counterpart.
        core.setPluginPath(page.format, false, path);
        // The 32-bit VST folder follows the one the user sees.
        if (page.format == qwcore::PluginTypes::vst)
            core.setPluginPath(page.format, true, path);
        stored = core.getPluginPath(page.format, false);
    }
    if (stored.has_value())
        updateLocationValidity(selector, stored->getFullPathName());
}

// Writes the default folder to the selector as if it had been chosen, which leaves the storing to
// locationChosen. Without a live selector nothing happens, neither storing nor display.
void PreferencesController::locationDefaultClicked(const LocationPage& page)
{
    auto& core = *context.core;
    const auto folder =
        (page.format == 0 ? core.getDefaultContentPath() : core.getDefaultPluginPath(page.format, false))
            .getFullPathName();
    auto* selector = locationSelectors[static_cast<size_t>(slotOf(page.page))].getComponent();
    if (selector == nullptr)
        return;
    selector->setProperty("selectedFilePath", folder);
    // The label is refreshed here as well, so its text and colour do not depend on the property
    // handler having run.
    updateLocationValidity(selector, folder);
}

// Changes only the label's text and colour; the selector's path property and the stored folder are
// left alone, so a missing folder stays selected and is merely marked. For a missing /Samples the
// label shows that path, a space and the localised notice in the invalid colour.
void PreferencesController::updateLocationValidity(Orvane::SVGButton* selector, const juce::String& path)
{
    auto* label = selector != nullptr ? selector->getLabel() : nullptr;
    if (label == nullptr)
        return;
    // A file where a folder should be is as unusable as nothing at all.
    const bool exists = juce::File::isAbsolutePath(path) && juce::File(path).isDirectory();
    label->setProperty("textColour", getString(exists ? "LOCATION_VALID_COLOUR" : "LOCATION_INVALID_COLOUR"));
    label->setProperty("value", exists ? path : path + " " + getString("LOCATION_DOES_NOT_EXIST"));
}

// Call it after showRows; a row that is not on the page is skipped silently.
void PreferencesController::setupToggleOption(juce::StringRef rowId, const juce::var& value,
                                              std::function<void(bool)> callback)
{
    auto* toggle = dynamic_cast<Orvane::SVGButton*>(findRowControl(rowId, "toggleSwitch"));
    if (toggle == nullptr)
        return;
    // The admin menu's handler tells the home screen to rebuild its tabs; showing the stored state must not.
    const bool quiet = juce::String(rowId) == "admin_menu";
    // The stored state is written before this call registers its handler, the reverse of
    // showLocationPage, where the first write is meant to reach the handler.
    toggle->setProperty("value", value, quiet ? static_cast<juce::ValueTree::Listener*>(this) : nullptr);
    handlePropertyChange(
        Orvane::SVGClass::getURL(*toggle), false, "value",
        [callback = std::move(callback)](const juce::String&, const juce::var& state, juce::ValueTree&) {
            if (callback)
                callback(static_cast<bool>(state));
        });
}

// Connects a row's text button to the callback, which receives each reported value of clicked as a
// bool and must itself tell true from false. Like the toggles, it needs the row to be built
// already.
void PreferencesController::setupButtonOption(juce::StringRef rowId, const juce::var&,
                                              std::function<void(bool)> callback)
{
    auto* button = dynamic_cast<Orvane::SVGButton*>(findRowControl(rowId, "textButton"));
    if (button == nullptr)
        return;
    handlePropertyChange(
        Orvane::SVGClass::getURL(*button), false, "clicked",
        [callback = std::move(callback)](const juce::String&, const juce::var& clicked, juce::ValueTree&) {
            if (callback)
                callback(static_cast<bool>(clicked));
        });
}

// Goes in two steps, from the page area to the row by its id and from the row to the control by
// its own. Both look at direct children only, so a control nested deeper in a row's layout would
// not be found. Any missing step gives null, which the callers' casts pass on to their own null
// tests.
juce::Component* PreferencesController::findRowControl(juce::StringRef rowId, juce::StringRef controlId) const
{
    if (pageArea == nullptr)
        return nullptr;
    auto* cells = pageArea->getViewedComponent();
    auto* row = cells != nullptr ? cells->findChildWithID(rowId) : nullptr;
    return row != nullptr ? row->findChildWithID(controlId) : nullptr;
}

void PreferencesController::showRows(const juce::Array<juce::var>& rows, Page page)
{
    // Recorded even when there is no page area, because adminAnswerArrived relies on it to know
    // whether the general page is the one to rebuild.
    shownPage = page;
    if (pageArea != nullptr)
        pageArea->setCellData(rows);
}
