#pragma once

#include "app/screens/QWInstallerBase.h"

namespace Orvane
{
class SVGDynamicGenre;
} // namespace Orvane

// Installs one library of sampler kind 20 into a content folder the customer chooses. The action button is
// worded by how the library is delivered (INSTALL for delivery media 2, else DOWNLOAD); the action is the
// same either way: judge the folder, set it as install location, start the download and install.
class SingleInstallerViewController : public QWInstallerBase
{
public:
    // Without a delivery-media code the record's own is used.
    SingleInstallerViewController(QuarrowContext& context, const qwcore::OwnedLibrary& library,
                                  const unsigned* deliveryMedia);

    // Also binds the cancel button to it.
    void setCancelHandler(CancelHandler handler) override;

    void didPressActionButton();

private:
    void setupCancelButton();
    void setupActionButton();
    void setupLocationSelector();
    void locationChosen(const juce::String& path);
    void enableAction(bool enabled);
    // A control of the inner document shown in the dynamic area.
    template <typename Widget>
    Widget* findInnerControl(const juce::String& componentID) const;

    qwcore::OwnedLibrary library;
    unsigned deliveryMedia = 0;
    Orvane::SVGDynamicGenre* dynamicArea = nullptr;
};
