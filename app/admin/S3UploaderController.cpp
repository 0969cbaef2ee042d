/*
 * Fills the S3 page once, in its constructor, from the admin data of the core, and wires its
 * buttons. After that, control returns only through handlers: a click on cancel runs
 * cancelHandler, a click on the action button empties the output, and a newly selected path
 * reaches folderChosen(), which stores it, captions the selector and enables or disables the
 * action button. The order of the setup calls matters, because folderChosen() works on the
 * actionButton pointer that setupActionButton() finds.
 */
#include "app/admin/S3UploaderController.h"

#include "app/admin/AdminOutput.h"
#include "app/shell/QuarrowContext.h"
#include "app/shell/QuarrowInterface.h"

#include "orvane/widgets/SVGButton.h"
#include "orvane/widgets/SVGCodeEditor.h"
#include "orvane/widgets/SVGLabel.h"

S3UploaderController::S3UploaderController(QuarrowContext& contextToUse, const juce::String&)
    : QWInstallerBase(contextToUse)
{
    setView("AmazonS3View");
    if (auto* title = findControl<Orvane::SVGLabel>("titleLabel"))
        title->setProperty("value", "S3 Upload");
    if (auto* subtitle = findControl<Orvane::SVGLabel>("subtitleLabel"))
        subtitle->setProperty("value", "Amazon S3 Server settings.");

    output = findControl<Orvane::SVGCodeEditor>("outputLabel");
    AdminOutput::darkenLogPane(output);
    // cancelHandler is tested at the click, not here, so it may be set after construction or left
    // empty.
    handleClickOf(findControl<Orvane::SVGButton>("cancelButton"), [this] {
        if (cancelHandler)
            cancelHandler();
    });
    setupActionButton();

    auto& core = *context.core;
    const std::pair<const char*, const char*> values[] = {
        { "s3Key", "s3_key" }, { "s3Secret", "s3_secret" }, { "s3Bucket", "s3_bucket" }, { "s3Region", "s3_region" }
    };
    for (const auto& [labelId, key] : values)
    {
        auto* label = findControl<Orvane::SVGLabel>(labelId);
        if (label == nullptr)
            continue;
        // These are copies taken at construction; a setting changed later does not reach the
        // labels.
        juce::String shown = core.getAdminData(key);
        // The secret goes no further than this test: only the fixed mask is shown, and only when one is stored.
        if (juce::String(key) == "s3_secret")
            shown = shown.isEmpty() ? juce::String() : juce::String::fromUTF8(secretMask);
        label->setProperty("value", shown, this);
    }

    // Comes after setupActionButton(): its first folderChosen({}) has to find the button in order
    // to disable it.
    setupLocationSelector();
}

void S3UploaderController::setupActionButton()
{
    actionButton = findControl<Orvane::SVGButton>("downloadButton");
    if (actionButton == nullptr)
        return;
    actionButton->setProperty("label", "CONFIRM");
    handleClickOf(actionButton, [this] {
        if (output != nullptr)
            output->setText({});
    });
}

void S3UploaderController::setupLocationSelector()
{
    locationSelector = findControl<Orvane::SVGButton>("locationSelector");
    if (locationSelector == nullptr)
        return;
    handlePropertyChange(
        Orvane::SVGClass::getURL(*locationSelector), false, "selectedFilePath",
        [this](const juce::String&, const juce::var& value, juce::ValueTree&) { folderChosen(value.toString()); });
    locationSelector->setProperty("selectedFilePath", juce::String());
    locationSelector->setProperty("initialPath", juce::String());
    // Called directly so that the placeholder caption and the disabled button do not depend on the
    // property writes above reaching the handler.
    folderChosen({});
}

// Runs only once locationSelector has been found, which is why the pointer is used unchecked.
// "/Volumes/Master" gives the caption "Master" and an enabled button; an empty path gives the
// placeholder and a disabled one.
void S3UploaderController::folderChosen(const juce::String& path)
{
    chosenLocation = path;
    if (auto* label = locationSelector->getLabel())
        label->setProperty("value", AdminOutput::folderCaption(path, getString("INSTALLER_SELECT_LOCATION")));
    if (actionButton != nullptr)
        actionButton->setProperty("enable", path.isNotEmpty());
}
