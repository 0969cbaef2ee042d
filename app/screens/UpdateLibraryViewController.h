#pragma once

#include "app/screens/QWInstallerBase.h"

namespace Orvane
{
class SVGButton;
class SVGLabel;
} // namespace Orvane

// Installs a newer version of a library over the installed one: the customer points at the folder that holds
// the library, the folder is judged as install location and the new version's download starts into it.
class UpdateLibraryViewController : public QWInstallerBase
{
public:
    // The record is the newer version.
    UpdateLibraryViewController(QuarrowContext& context, const qwcore::OwnedLibrary& library);

    // Also binds the cancel button to it.
    void setCancelHandler(CancelHandler handler) override;

    void didPressActionButton();

private:
    void setupActionButton();
    void setupLocationSelector();
    void locationChosen(const juce::String& path);

    qwcore::OwnedLibrary library;
    Orvane::SVGLabel* titleLabel = nullptr;
    Orvane::SVGLabel* subtitleLabel = nullptr;
    Orvane::SVGLabel* locationLabel = nullptr;
    Orvane::SVGButton* cancelButton = nullptr;
    Orvane::SVGButton* downloadButton = nullptr;
    Orvane::SVGButton* locationSelector = nullptr;
};
