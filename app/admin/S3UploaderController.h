#pragma once

#include "app/screens/QWInstallerBase.h"

#include <juce_core/juce_core.h>

namespace Orvane
{
class SVGButton;
class SVGCodeEditor;
} // namespace Orvane

// The admin panel's S3 page: shows the four S3 settings that the payload builder and the command line upload
// with (the secret masked), as they were when the page was made. It starts no transfer; its hidden action
// button only clears its hidden output.
class S3UploaderController : public QWInstallerBase
{
public:
    // The folder is not used: the page uploads nothing.
    S3UploaderController(QuarrowContext& context, const juce::String& folder);

    void setupActionButton();
    void setupLocationSelector();

    // What the secret's label shows whatever the secret is: its length is not given away either.
    static constexpr const char* secretMask = "\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2"
                                              "\xe2\x80\xa2\xe2\x80\xa2";

private:
    void folderChosen(const juce::String& path);

    juce::String chosenLocation;
    Orvane::SVGButton* actionButton = nullptr;
    Orvane::SVGCodeEditor* output = nullptr;
};
