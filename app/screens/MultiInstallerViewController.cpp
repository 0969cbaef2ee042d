/*
 * Lets the customer tick several libraries, pick one folder for them and start their installs
 * together. The constructor keeps the libraries not yet installed and ticks them;
 * populateProductList() turns them into the cells of the list, and a click on a check box is
 * traced back through cellData to a library id and stored in tickStates. The action button gathers
 * the ticked libraries, has the core assess the folder and, if that passes, hands them to
 * installSelection(), which reports to completionHandler once each has been answered.
 */
#include "app/screens/MultiInstallerViewController.h"

#include "app/shell/QuarrowContext.h"
#include "app/shell/QuarrowInterface.h"

#include "orvane/foundation/ValueHelpers.h"
#include "orvane/widgets/SVGButton.h"
#include "orvane/widgets/SVGCachedFlexBox.h"
#include "orvane/widgets/SVGLabel.h"
#include "qwcore/core/Utilities.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>

namespace
{
// A cell without a library_id. It still takes up an index in the list, and the check box listener
// passes over it because the missing id reads as void.
juce::var makeCell(const juce::String& genre)
{
    auto cell = Orvane::makeDynamicObject();
    cell->setProperty("genre", genre);
    return juce::var(cell.get());
}
} // namespace

MultiInstallerViewController::MultiInstallerViewController(QuarrowContext& contextToUse,
                                                           const std::vector<qwcore::OwnedLibrary>& given)
    : QWInstallerBase(contextToUse)
{
    for (const auto& library : given)
        if (!library.is_installed)
        {
            libraries.push_back(library);
            tickStates[library.library_id] = true;
        }
    setView("MultipleProductInstaller");
    findInstallerControls();

    if (titleLabel != nullptr && !libraries.empty())
    {
        // The first rule that fits wins: one library gives its own title, a shared display_group
        // gives the group's name, a shared order_item_id gives the order text, and a mixed
        // selection gives the general title. Two libraries of one group and one order item
        // therefore show the group.
        const auto& first = libraries.front();
        juce::String title;
        if (libraries.size() == 1)
            title = first.title_without_version_number;
        else if (std::all_of(libraries.begin(), libraries.end(),
                             [&](const auto& l) { return l.display_group == first.display_group; }))
            title = first.display_group;
        else if (std::all_of(libraries.begin(), libraries.end(),
                             [&](const auto& l) { return l.order_item_id == first.order_item_id; }))
            title = getString("MULTI_INSTALLER_ORDER_NUMBER", { juce::String(first.order_id) });
        else
            title = getString("MULTI_INSTALLER_INSTALL_TITLE");
        titleLabel->setProperty("value", title);
    }
    showLabel("subtitleLabel", getString("MULTI_INSTALLER_PLEASE_SELECT_LOCATION"));
    setupActionButton();
    setupLocationSelector();
    productList = findControl<Orvane::SVGCachedFlexBox>("productsInstallScroll");
    setupCheckBoxListener();
    populateProductList(libraries);
}

void MultiInstallerViewController::setupActionButton()
{
    setupDownloadButton(getString("DOWNLOAD_BUTTON_TITLE"), [this] { didPressActionButton(); });
}

void MultiInstallerViewController::setupLocationSelector()
{
    const auto location = getDefaultLocation(false);
    if (locationSelector == nullptr)
        return;
    // Bound before the first folder is offered, so that an offer arriving as a selection already
    // has its handler.
    bindLocationSelector(locationSelector, [this](const juce::String& path) { locationChosen(path); });
    offerFirstFolder(location);
}

void MultiInstallerViewController::locationChosen(const juce::String& path)
{
    chosenLocation = juce::File(path);
    const auto destination =
        getString("MULTI_INSTALLER_FILES_DESTINATION", { getSelectedLocation().getFullPathName() });
    showChosenFolder(path, destination);
}

void MultiInstallerViewController::setupCheckBoxListener()
{
    // The pattern matches the check box of any row. For ".../productsInstallScroll/3/checkBox" the
    // last part is cut off and the index 3 is looked up in cellData, so cellData must stay in step
    // with the cells on show.
    handlePropertyChange("/MultipleProductInstaller/productsInstallScroll/[[:digit:]]+\\/checkBox", true, "value",
                         [this](const juce::String& path, const juce::var& value, juce::ValueTree&) {
                             const int index = getIndexFromPath(path.upToLastOccurrenceOf("/checkBox", false, false));
                             if (index < 0)
                                 return;
                             // Three cases end in -1 and are ignored below: an index past the end,
                             // a separator line without an id, and a group header, whose stored id
                             // is -1.
                             const juce::var id = index < cellData.size() ? cellData[index]["library_id"] : juce::var();
                             const auto libraryId = id.isVoid() ? juce::int64(-1) : static_cast<juce::int64>(id);
                             if (libraryId < 0)
                                 return;
                             setLibraryChecked(static_cast<std::uint64_t>(libraryId), static_cast<bool>(value));
                         });
}

// With y and z in group A and x alone in group B, the cells are: header A, ProductSeparatorLine,
// y, ProductLibrarySeparatorLine, z, x, ProductSeparatorLine. Only a group of two or more gets a
// header, and a click in cell 4 means z. The list is taken by value because its elements are moved
// into the groups.
void MultiInstallerViewController::populateProductList(std::vector<qwcore::OwnedLibrary> toList)
{
    if (productList == nullptr)
        return;

    // Groups in code-point order of their names; the libraries keep their order inside a group.
    std::map<juce::String, std::vector<qwcore::OwnedLibrary>> groups;
    // The key is read before push_back() takes the contents, since std::move by itself moves
    // nothing.
    for (auto& library : toList)
        groups[library.display_group].push_back(std::move(library));

    cellData.clear();
    for (const auto& [group, members] : groups)
    {
        if (members.size() >= 2)
        {
            auto header = Orvane::makeDynamicObject();
            header->setProperty("genre", "QWInstallerRow");
            header->setProperty("library_id", -1);
            header->setProperty("display_group", group);
            header->setProperty("is_group", true);
            header->setProperty(
                "targets", juce::Array<juce::var>{ Orvane::makePropertyChangeObject("label", "value", group),
                                                   Orvane::makePropertyChangeObject("checkBox", "visible", false) });
            cellData.add(juce::var(header.get()));
            cellData.add(makeCell("ProductSeparatorLine"));
        }
        for (size_t i = 0; i < members.size(); ++i)
        {
            cellData.add(makeRowData(members[i]));
            if (members.size() == 1)
                cellData.add(makeCell("ProductSeparatorLine"));
            else if (i + 1 < members.size())
                cellData.add(makeCell("ProductLibrarySeparatorLine"));
        }
    }
    productList->setCellData(juce::var(cellData));
}

juce::var MultiInstallerViewController::makeRowData(const qwcore::OwnedLibrary& library)
{
    const auto bytes = library.getBytesToDownload();
    const juce::String size = bytes != 0 ? juce::String(qwcore::formatBytes(bytes)) : juce::String();
    // Adds an unticked entry only for an id not yet known, so building the rows again keeps the
    // customer's ticks.
    const auto found = tickStates.try_emplace(library.library_id, false).first;

    auto row = Orvane::makeDynamicObject();
    row->setProperty("genre", "QWInstallerSubRow");
    row->setProperty("library_id", static_cast<juce::int64>(library.library_id));
    row->setProperty("display_group", library.display_group);
    row->setProperty("is_group", false);
    row->setProperty("targets", juce::Array<juce::var>{
                                    Orvane::makePropertyChangeObject(
                                        "label", "value", library.title_without_version_number + " (" + size + ")"),
                                    Orvane::makePropertyChangeObject("checkBox", "value", found->second) });
    return juce::var(row.get());
}

void MultiInstallerViewController::setLibraryChecked(std::uint64_t libraryId, bool ticked)
{
    // An id that is not among this screen's libraries is ignored and leaves no entry behind.
    if (std::any_of(libraries.begin(), libraries.end(), [&](const auto& l) { return l.library_id == libraryId; }))
        tickStates[libraryId] = ticked;
}

void MultiInstallerViewController::didPressActionButton()
{
    std::vector<qwcore::OwnedLibrary> selection;
    // Goes through libraries and not the cells, so the installs start in the order the libraries
    // were given, whatever the grouping on screen.
    for (const auto& library : libraries)
        if (tickStates[library.library_id])
            selection.push_back(library);
    if (selection.empty())
        return;

    assessInstallLocations(selection, getSelectedLocation().getFullPathName(), true,
                           [this](bool usable, const std::vector<qwcore::OwnedLibrary>& chosen) {
                               if (usable)
                                   installSelection(chosen);
                           });
}

void MultiInstallerViewController::installSelection(const std::vector<qwcore::OwnedLibrary>& selection)
{
    // The presenter hears of the outcome once every set-location reply is in (and any refusal was seen): so it
    // never closes the screen, and its alerts, while the core is still answering.
    struct Pending
    {
        size_t outstanding = 0;
    };
    auto pending = std::make_shared<Pending>();
    // The full count is set before the first install starts; counting up inside the loop would let
    // an immediate first reply reach zero too early. With three libraries the replies take it from
    // 3 to 0 and only the third calls completionHandler, which receives all the screen's
    // libraries, not just the selection.
    pending->outstanding = selection.size();
    const auto replied = [this, pending] {
        if (pending->outstanding == 0 || --pending->outstanding > 0)
            return;
        if (completionHandler)
            completionHandler(libraries);
    };

    for (const auto& library : selection)
    {
        try
        {
            // The reply's flag is ignored on purpose of the count: a refusal is an answer too.
            installLibrary(library, qwcore::DownloadType::full, [replied](bool) { replied(); });
        }
        catch (const std::runtime_error& error)
        {
            // One library the core refuses at once does not stop the others.
            spdlog::error("The install of {} did not start: {}", library.title_without_version_number.toStdString(),
                          error.what());
            // A library refused by an exception has to be counted as well, or outstanding would
            // not reach zero and completionHandler would not run.
            postIfAlive(replied);
        }
    }
}

// The callback runs only when the installs may go ahead, with true in both places that call it. A
// refusal leaves it uncalled, so a caller must not wait for a false. With reportProblems off, any
// code but 0 ends here without a dialogue.
void MultiInstallerViewController::assessInstallLocations(const std::vector<qwcore::OwnedLibrary>& toAssess,
                                                          const juce::String& path, bool reportProblems,
                                                          AssessCallback callback)
{
    // The core is asked by library_version_id, whereas the ticks are kept by library_id.
    std::vector<std::uint64_t> ids;
    ids.reserve(toAssess.size());
    for (const auto& library : toAssess)
        ids.push_back(library.library_version_id);
    const auto response = context.core->assessInstallLocations(ids, Path(juce::File(path)));
    if (response.code == 0)
    {
        if (callback)
            callback(true, toAssess);
        return;
    }
    if (reportProblems && response.code >= 1 && response.code <= 3)
        showMultiAssessInstallLocationError(response, toAssess, path, std::move(callback));
}

void MultiInstallerViewController::showMultiAssessInstallLocationError(
    const AssessResponse& response, const std::vector<qwcore::OwnedLibrary>& toAssess, const juce::String& path,
    AssessCallback callback)
{
    // The first handler assesses the same folder again with reporting off, so a second refusal
    // neither opens another dialogue nor starts an install. The second goes ahead without asking
    // again. Both capture copies, because the caller's selection may be gone by the time the
    // customer answers.
    presentAssessmentDialogue(
        response, false, [this, toAssess, path, callback] { assessInstallLocations(toAssess, path, false, callback); },
        [callback, toAssess] {
            if (callback)
                callback(true, toAssess);
        });
}
