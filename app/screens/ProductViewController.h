#pragma once

#include "app/shell/OwnedProduct.h"
#include "app/shell/QWViewControllerBase.h"

#include "qwcore/library/OwnedLibrary.h"
#include "qwcore/optimise/Veltrane.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class AlertDialogue;
class ConfirmationDialog;
class OptimiseViewController;
class QWInstallerBase;

namespace Orvane
{
class RotaryDial;
class SVGButton;
class SVGClass;
class SVGFlexBox;
class SVGHtml;
class SVGImageView;
class SVGLabel;
} // namespace Orvane

// The page of one product: a banner with the wide image, an info bar with the product's progress, one row per
// library (action button, repair button, file-management menu) and the product's text, all cells of one
// scroll view built once. Status updates patch the library's row and the info bar through properties only.
// The commands of the rows pause and resume through the core, present the install, locate, repair and
// optimise screens over the home screen, and reset a library after asking which kind of reset is wanted.
// Message thread only.
class ProductViewController : public QWViewControllerBase
{
public:
    // Every row's controls share these paths: the scroll view does not number its cells. A row is told apart
    // by the "index" its controls carry.
    static constexpr const char* actionButtonPath =
        "/ProductDetailsView/ProductScrollView/QWProductLibraryRow/actionButton";
    static constexpr const char* repairButtonPath =
        "/ProductDetailsView/ProductScrollView/QWProductLibraryRow/repairButton";
    static constexpr const char* fileManagementPath =
        "/ProductDetailsView/ProductScrollView/QWProductLibraryRow/fileManagementButton";

    // The command texts of the file-management menu and, at the same positions, their localised labels.
    struct FileManagementItems
    {
        juce::Array<juce::var> commands;
        juce::Array<juce::var> labels;
    };

    ProductViewController(QuarrowContext& context, const OwnedProduct& product);
    ~ProductViewController() override;

    void setCloseHandler(std::function<void()> handler);

    // Takes the product again from the product list; the rows stay, later status updates patch them.
    void repopulate() override;
    void libraryStatusChanged(std::uint64_t libraryVersionId, const qwcore::LibraryDownloaderStatus& status) override;

    juce::var makeLibraryRowData(const qwcore::OwnedLibrary& library, int index) const;
    void buildActionButtonChanges(juce::Array<juce::var>& changes, const qwcore::OwnedLibrary& library) const;
    FileManagementItems buildFileManagementItems(const qwcore::OwnedLibrary& library) const;
    // The row cell of that library; null when the page has none.
    Orvane::SVGClass* findLibraryRow(std::uint64_t libraryVersionId) const;
    void updateActionButton(Orvane::SVGClass& row, const qwcore::OwnedLibrary& library);
    void updateFileManagementButton(Orvane::SVGClass& row, int index, const qwcore::OwnedLibrary& library);
    void updateInfoBar(bool visible, double percent);

    // Runs the command a row's control carries (compared without regard to case); other texts do nothing.
    void performCommand(const qwcore::OwnedLibrary& library, const juce::String& command);
    void installLibrary(const qwcore::OwnedLibrary& library);
    void relocateLibrary(const qwcore::OwnedLibrary& library);
    void moveLibraryContent(const qwcore::OwnedLibrary& library);
    void repairLibrary(const qwcore::OwnedLibrary& library, bool fullRepair);
    // Repairs the installed libraries of the free line among these, even when there are none.
    void repairKilnLibrary(std::vector<qwcore::OwnedLibrary>& libraries);
    // Optimises every library of the product.
    void optimiseLibrary();
    // Asks whether the latest update or the entire library is to be reset, then asks the store.
    void resetLibrary(const qwcore::OwnedLibrary& library);
    void showResetLibraryError(const juce::String& message);

    const OwnedProduct& getProduct() const { return product; }
    Orvane::SVGFlexBox* getScrollView() const { return scrollView; }
    std::shared_ptr<QWInstallerBase> getChildScreen() const { return childScreen; }
    std::shared_ptr<ConfirmationDialog> getResetDialogue() const { return resetDialogue; }
    AlertDialogue* getResetErrorAlert() const { return resetErrorAlert.get(); }
    std::shared_ptr<OptimiseViewController> getOptimiseScreen() const { return optimiseScreen; }
    bool isResetRunning() const { return resetRunning; }

private:
    void setupScrollView();
    void setupHeroImage();
    void setupProductName();
    void setupCloseButton();
    void setupPercentageLabel();
    void setupTitleLabel();
    void setupProgressDial();
    void setupActionButton();
    void setupRepairButton();
    void setupFileManagmentButton();
    void setupHtmlView();

    juce::Component* findCell(const juce::String& documentId) const;
    juce::String bannerAddress() const;
    // The library at the index its control carries; false when the control has none or it is out of range.
    bool libraryAtControl(const juce::ValueTree& state, qwcore::OwnedLibrary& library) const;

    // Makes the child screen's handlers and presents it; nothing when the factory gave no screen.
    void presentChildScreen(std::shared_ptr<QWInstallerBase> screen, bool completionShowsDownloads);
    void hideOnParent(juce::Component* view, bool animate);
    void showDownloadsTab();
    void startReset(const qwcore::OwnedLibrary& library, bool entireLibrary,
                    std::weak_ptr<ConfirmationDialog> dialogue);
    void resetFinished(bool failed, const juce::String& error, const std::weak_ptr<ConfirmationDialog>& dialogue);
    void optimiseFinished(const std::weak_ptr<OptimiseViewController>& screen,
                          const qwcore::Orvane::VeltraneOptimiseResult& result);

    OwnedProduct product;
    std::shared_ptr<QWInstallerBase> childScreen;
    std::shared_ptr<ConfirmationDialog> resetDialogue;
    std::unique_ptr<AlertDialogue> resetErrorAlert;
    std::shared_ptr<OptimiseViewController> optimiseScreen;
    // A reset waits for the store off the message thread; the dialogue's buttons ask for no second one meanwhile.
    bool resetRunning = false;

    Orvane::SVGFlexBox* scrollView = nullptr;
    Orvane::SVGImageView* bannerImage = nullptr;
    Orvane::SVGLabel* productName = nullptr;
    Orvane::SVGButton* closeButton = nullptr;
    Orvane::SVGLabel* percentageLabel = nullptr;
    Orvane::SVGLabel* titleLabel = nullptr;
    Orvane::RotaryDial* progressDial = nullptr;
    Orvane::SVGHtml* htmlView = nullptr;
};
