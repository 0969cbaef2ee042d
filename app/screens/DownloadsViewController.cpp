/*
 * Shows the downloads page and keeps it in step with the product state. refreshDownloads rebuilds
 * everything: it asks DownloadRows for the rows, sets the quit guard and hands the rows to the
 * list, whose cells prepareBuiltCells then equips. libraryStatusChanged changes one built row in
 * place, and falls back to a rebuild when a library enters the page or changes phase or run state.
 * User input comes back through the pause/resume property handler and mouseUp. The members rows
 * and libraries hold what was last drawn and translate between list positions and library records.
 */
#include "app/screens/DownloadsViewController.h"

#include "app/screens/DownloadRows.h"
#include "app/screens/ProductStateController.h"
#include "app/shell/QuarrowContext.h"
#include "app/shell/QuarrowInterface.h"

#include "orvane/foundation/BoundedXml.h"
#include "orvane/widgets/SVGCachedFlexBox.h"
#include "orvane/widgets/SVGLabel.h"
#include "qwcore/library/SettingsFolder.h"

namespace
{
// These must stay equal to the phase values in DownloadRows.cpp, which decides by them what is
// shown.
constexpr std::int32_t phaseDownloading = 5;
constexpr std::int32_t phaseInstalling = 6;
constexpr std::int32_t phaseFailed = 8;

juce::Component* findDescendant(juce::Component* parent, const juce::String& id)
{
    if (parent == nullptr)
        return nullptr;
    for (auto* child : parent->getChildren())
    {
        if (child->getComponentID() == id)
            return child;
        if (auto* found = findDescendant(child, id))
            return found;
    }
    return nullptr;
}

juce::String escapeForMarkup(const juce::String& text)
{
    // The ampersand has to go first; done later, it would escape the ampersands that the other
    // replacements put in.
    return text.replace("&", "&amp;")
        .replace("<", "&lt;")
        .replace(">", "&gt;")
        .replace("\"", "&quot;")
        .replace("'", "&apos;");
}

// The first link target in the markup; empty when there is none.
juce::String firstLinkIn(const juce::String& markup)
{
    // The row's markup holds store texts: read like any markup from outside.
    const auto document = Orvane::BoundedXml::parse(markup);
    // Markup that does not parse counts as having no link, and an empty target matches nothing in
    // openFailedRowLink.
    if (document == nullptr)
        return {};
    // Searches depth first, in document order. A std::function is needed so that the lambda can
    // call itself, and an empty href lets the search go on.
    std::function<juce::String(const juce::XmlElement&)> find =
        [&find](const juce::XmlElement& element) -> juce::String {
        if (element.hasTagName("a") && element.hasAttribute("href"))
            return element.getStringAttribute("href");
        for (auto* child : element.getChildIterator())
            if (auto target = find(*child); target.isNotEmpty())
                return target;
        return {};
    };
    return find(*document);
}
} // namespace

DownloadsViewController::DownloadsViewController(QuarrowContext& contextToUse) : QWViewControllerBase(contextToUse)
{
    setView("DownloadsView");
    if (auto* view = getView())
        view->setAccessible(false);
    setupDownloadsList();
    setupEmptyLabel();
    setupDownloadPauseResumeButton();
    refreshDownloads();
}

DownloadsViewController::~DownloadsViewController()
{
    // The info controls would otherwise keep a pointer to a destroyed listener. Entries can be
    // null, so each is checked.
    for (auto& listened : linkListeners)
        if (listened != nullptr)
            listened->removeMouseListener(this);
}

void DownloadsViewController::setupDownloadsList()
{
    downloadsList = findControl<Orvane::SVGCachedFlexBox>("downloadsList");
    if (downloadsList == nullptr)
        return;
    downloadsList->setAccessibleDescription("Downloads list");
    // Cells are built only near the visible area, so those built later by scrolling need the same preparation.
    downloadsList->setCellsCreatedCallback(
        [this](Orvane::SVGCachedFlexBox*, const juce::Array<juce::Component*>&) { prepareBuiltCells(); });
}

void DownloadsViewController::setupEmptyLabel()
{
    emptyLabel = findControl<Orvane::SVGLabel>("emptyLabel");
    if (emptyLabel == nullptr)
        return;
    emptyLabel->setProperty("value", getString("NO_DOWNLOADS_IN_PROGRESS_TITLE"));
    emptyLabel->setProperty("visible", false);
}

void DownloadsViewController::setupDownloadPauseResumeButton()
{
    handlePropertyChange(pauseResumePattern, true, "value",
                         [this](const juce::String& path, const juce::var& value, juce::ValueTree&) {
                             pauseResumeChanged(path, value);
                         });
}

void DownloadsViewController::resetView() { refreshDownloads(); }

juce::String DownloadsViewController::logPath() const
{
    return qwcore::getSettingsFolder().getChildFile("qw.log").getFullPathName();
}

juce::String DownloadsViewController::failedText() const
{
    // The path goes into markup: a folder name with "&" or "<" would otherwise break the whole text.
    return getString("FAILED_TITLE", juce::StringArray(escapeForMarkup(logPath())));
}

void DownloadsViewController::refreshDownloads()
{
    const auto all =
        context.productState != nullptr ? context.productState->getAllLibraries() : std::vector<qwcore::OwnedLibrary>{};
    const auto groups = DownloadRows::sortIntoGroups(all);
    // Keeps the statuses as drawn, which libraryStatusChanged compares with each new one to choose
    // between an update in place and a rebuild.
    libraries = groups.shownInOrder(all);

    const DownloadRows::Texts texts{ getString("INSTALLING_TITLE"), getString("DOWNLOADING_TITLE"),
                                     getString("PREPARING_TITLE"), failedText() };
    rows = DownloadRows::makeRows(groups, texts);

    // Only work that a quit would cut short holds the guard; failed rows have nothing left running.
    const bool busy = groups.workInProgress();
    // Called with false as well, so the guard is released by the first refresh after the last
    // active download has ended.
    context.setQuitGuard(QuarrowContext::QuitGuardHolder::downloads, busy, getString("DOWNLOADS_IN_PROGRESS_TITLE"));

    if (emptyLabel != nullptr)
        emptyLabel->setProperty("visible", rows.isEmpty());
    if (downloadsList != nullptr)
    {
        ++rebuildCount;
        // rows is assigned before this call because prepareBuiltCells, which the list also calls
        // back for new cells, reads titles from it.
        downloadsList->setCellData(rows);
        prepareBuiltCells();
    }
}

void DownloadsViewController::prepareBuiltCells()
{
    if (downloadsList == nullptr)
        return;
    for (int i = 0; i < downloadsList->getNumCellComponents(); ++i)
    {
        auto* cell = downloadsList->getCellComponent(i);
        auto* control = downloadsList->getCellControl(i);
        if (cell == nullptr || control == nullptr)
            continue;
        cell->setAccessible(false);
        if (control->properties["genre"].toString() != "DownloadRow")
            continue;
        // The position among the built cells is not the row number; the cell's component ID is.
        // With the rows above scrolled out, built cell 0 may be row 7, and the range check drops
        // an ID that does not fit rows.
        const int row = cell->getComponentID().getIntValue();
        if (!juce::isPositiveAndBelow(row, rows.size()))
            continue;
        if (auto* image = findDescendant(cell, "productImage"))
            image->setAccessible(false);
        if (auto* toggle = dynamic_cast<juce::Button*>(findDescendant(cell, "pauseResume")))
            toggle->setDescription(
                DownloadRows::toggleDescription(toggle->getToggleState(), rows[row]["title"].toString()));
        // The list of known controls keeps a control from being added again each time this method
        // runs over the same cells.
        if (auto* info = findDescendant(cell, "downloadInfo"); info != nullptr && !linkListeners.contains(info))
        {
            info->addMouseListener(this, false);
            linkListeners.add(info);
        }
    }
}

juce::Component* DownloadsViewController::cellForRow(int row) const
{
    if (downloadsList == nullptr)
        return nullptr;
    for (int i = 0; i < downloadsList->getNumCellComponents(); ++i)
        if (auto* cell = downloadsList->getCellComponent(i);
            cell != nullptr && cell->getComponentID() == juce::String(row))
            return cell;
    return nullptr;
}

int DownloadsViewController::getRowIndexForUrl(const juce::String& url) const
{
    return DownloadRows::findRow(rows, "url", url);
}

int DownloadsViewController::getRowIndexForLibraryVersionId(std::uint64_t libraryVersionId) const
{
    return DownloadRows::findRow(rows, "library_version_id", static_cast<juce::int64>(libraryVersionId));
}

void DownloadsViewController::libraryStatusChanged(std::uint64_t libraryVersionId,
                                                   const qwcore::LibraryDownloaderStatus& status)
{
    const int row = getRowIndexForLibraryVersionId(libraryVersionId);
    auto* cell = row >= 0 ? dynamic_cast<Orvane::SVGClass*>(cellForRow(row)) : nullptr;
    if (row < 0)
    {
        // A library without a row can only get one through a rebuild; a status in another phase is
        // ignored here.
        if (status.phase == phaseDownloading || status.phase == phaseInstalling || status.phase == phaseFailed)
            refreshDownloads();
        return;
    }
    if (cell == nullptr || context.productState == nullptr)
        return;
    // The row texts are taken from this record, not from the status passed in, so the product
    // state has to hold the new status before this method is called.
    const auto* record = context.productState->findLibrary(libraryVersionId);
    if (record == nullptr)
        return;
    for (auto& shown : libraries)
    {
        if (shown.library_version_id != libraryVersionId)
            continue;
        // Compared before the stored status is overwritten, or the difference would be lost.
        if (DownloadRows::changesGroupOrRunState(shown.status, status))
        {
            refreshDownloads();
            return;
        }
        shown.status = status;
        break;
    }
    // The row's own toggle is rewritten below; without its handler that write cannot pause or resume anything.
    removeHandler(pauseResumePattern);
    const DownloadRows::Texts texts{ getString("INSTALLING_TITLE"), getString("DOWNLOADING_TITLE"),
                                     getString("PREPARING_TITLE"), failedText() };
    juce::Array<juce::var> changes;
    DownloadRows::appendRowChanges(*record, texts, changes);
    cell->setProperty("targets", changes, this);
    // Puts the handler back, or later toggle clicks would go unheard.
    setupDownloadPauseResumeButton();
}

void DownloadsViewController::pauseResumeChanged(const juce::String& path, const juce::var& value)
{
    const int row = getIndexFromPath(path.replace("/pauseResume", ""));
    if (row < 0)
        return;
    // The id was stored as a signed value; casting back through the same type restores the full
    // unsigned range. A row without an id gives 0.
    const auto id =
        static_cast<std::uint64_t>(static_cast<juce::int64>(rows[row].getProperty("library_version_id", 0)));
    const bool running = static_cast<bool>(value);
    if (context.core != nullptr)
    {
        if (running)
            context.core->resumeDownload(id);
        else
            context.core->pauseDownload(id);
    }
    // The cell may be missing, in which case findDescendant returns null and only the core call
    // takes effect.
    if (auto* toggle = dynamic_cast<juce::Button*>(findDescendant(cellForRow(row), "pauseResume")))
        toggle->setDescription(DownloadRows::flipToggleDescription(toggle->getDescription(), running));
}

// With the log at /x/qw.log, the link has to read //x/qw.log.
bool DownloadsViewController::openFailedRowLink(const juce::String& link)
{
    // The failed text links to "/" followed by the log's absolute path; only that exact target opens anything,
    // and only the folder that holds the log, never the link's own text.
    if (link != "/" + logPath())
        return false;
    qwcore::revealSettingsFile("./qw.log");
    return true;
}

void DownloadsViewController::mouseUp(const juce::MouseEvent& event)
{
    // The HTML control makes only web links clickable; the failed row's link to the log is the page's own.
    auto* info = dynamic_cast<Orvane::SVGClass*>(event.eventComponent);
    // The link is read from the control's markup, not from the point clicked, so a click anywhere
    // on the info text counts, while a drag does not.
    if (info == nullptr || event.mouseWasDraggedSinceMouseDown())
        return;
    openFailedRowLink(firstLinkIn(info->properties["value"].toString()));
}
