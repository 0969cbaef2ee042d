#pragma once

#include "app/screens/QWInstallerBase.h"

#include <cstdint>
#include <map>

namespace Orvane
{
class SVGCachedFlexBox;
} // namespace Orvane

// Installs several libraries into one folder in one go: the libraries not yet installed are listed by display
// group, each with a check box; the folder is judged for the ticked ones together and each of them is then
// handed to the core.
class MultiInstallerViewController : public QWInstallerBase
{
public:
    using AssessCallback = std::function<void(bool, const std::vector<qwcore::OwnedLibrary>&)>;

    MultiInstallerViewController(QuarrowContext& context, const std::vector<qwcore::OwnedLibrary>& libraries);

    void didPressActionButton();
    // One judgement for all the libraries together (their library version ids).
    void assessInstallLocations(const std::vector<qwcore::OwnedLibrary>& libraries, const juce::String& path,
                                bool reportProblems, AssessCallback callback);
    void showMultiAssessInstallLocationError(const AssessResponse& response,
                                             const std::vector<qwcore::OwnedLibrary>& libraries,
                                             const juce::String& path, AssessCallback callback);
    // Ignores an id that none of the screen's libraries has.
    void setLibraryChecked(std::uint64_t libraryId, bool ticked);

    // The cell records last given to the list, in cell order.
    const juce::Array<juce::var>& getCellData() const { return cellData; }

private:
    void setupActionButton();
    void setupLocationSelector();
    void setupCheckBoxListener();
    void populateProductList(std::vector<qwcore::OwnedLibrary> libraries);
    juce::var makeRowData(const qwcore::OwnedLibrary& library);
    void locationChosen(const juce::String& path);
    void installSelection(const std::vector<qwcore::OwnedLibrary>& selection);

    std::vector<qwcore::OwnedLibrary> libraries;
    std::map<std::uint64_t, bool> tickStates;
    juce::Array<juce::var> cellData;
    Orvane::SVGCachedFlexBox* productList = nullptr;
};
