/*
 * Lets the customer settle on one folder and reports it to the page's owner. setupView looks up
 * the controls, registers the button handlers and fills in the texts; until it has run the control
 * pointers are null and the setters do nothing. A path reaches the page as a change of the folder
 * button's selectedFilePath property, which selectedPathChanged checks, keeps and passes on. The
 * page's completeness is the flag isValid, which is set there and not cleared again.
 */
#include "app/screens/OB_LocationSelector.h"

#include "app/screens/LocationValidity.h"
#include "app/shell/QuarrowContext.h"

#include "orvane/svg/SVGClass.h"
#include "orvane/widgets/SVGButton.h"
#include "orvane/widgets/SVGLabel.h"

#include <utility>

OB_LocationSelector::OB_LocationSelector(QuarrowContext& contextToUse, const juce::String& titleText,
                                         const juce::String& subtitleText, const juce::String& locationTextToShow,
                                         const juce::String& folderPath)
    : OnboardingPage(contextToUse),
      currentPath(folderPath),
      title(titleText),
      subtitle(subtitleText),
      locationText(locationTextToShow)
{
    setView("LocationSelector");
}

void OB_LocationSelector::setLocationChangedHandler(std::function<void(const juce::String&)> handler)
{
    onLocationChanged = std::move(handler);
}

void OB_LocationSelector::setDefaultButtonHandler(std::function<void()> handler)
{
    onDefaultButtonPressed = std::move(handler);
}

void OB_LocationSelector::setupView()
{
    titleLabel = findControl<Orvane::SVGLabel>("titleLabel");
    subtitleLabel = findControl<Orvane::SVGLabel>("subtitleLabel");
    locationLabel = findControl<Orvane::SVGLabel>("locationLabel");
    setupLocationSelector();
    setupDefaultButton();
    if (titleLabel != nullptr)
        titleLabel->setProperty("value", title);
    if (subtitleLabel != nullptr)
        subtitleLabel->setProperty("value", subtitle);
    if (locationLabel != nullptr)
        locationLabel->setProperty("value", locationText);
}

void OB_LocationSelector::setupLocationSelector()
{
    locationSelector = findControl<Orvane::SVGButton>("locationSelector");
    if (locationSelector == nullptr)
        return;
    // Registered before the starting path is written below, so that a usable starting folder runs
    // through selectedPathChanged and completes the page without a choice by the customer.
    handlePropertyChange(Orvane::SVGClass::getURL(*locationSelector), false, "selectedFilePath",
                         [this](const juce::String&, const juce::var& value, juce::ValueTree&) {
                             selectedPathChanged(value.toString());
                         });
    if (showLocationValidity(*locationSelector, currentPath, context.strings))
        locationSelector->setProperty("selectedFilePath", currentPath);
    else if (locationLabel != nullptr)
        locationLabel->setProperty("value", juce::String());
}

void OB_LocationSelector::setupDefaultButton()
{
    defaultButton = findControl<Orvane::SVGButton>("defaultButton");
    // The handler is tested at the press, so a page without one simply ignores the button.
    handleClickOf(defaultButton, [this] {
        if (onDefaultButtonPressed)
            onDefaultButtonPressed();
    });
}

void OB_LocationSelector::selectedPathChanged(const juce::String& path)
{
    auto* label = locationSelector != nullptr ? locationSelector->getLabel() : nullptr;
    // An empty path only puts the prompt back on the button; currentPath and isValid keep their
    // values, so a complete page stays complete.
    if (path.isEmpty())
    {
        if (label != nullptr)
            label->setProperty("value", getString("INSTALLER_SELECT_LOCATION"));
        return;
    }
    // A missing folder is only shown: the folder in force stays the last good one, so a later DEFAULT, NEXT
    // or FINISH never acts on a path that was refused.
    if (!showLocationValidity(*locationSelector, path, context.strings))
        return;

    currentPath = path;
    if (label != nullptr)
        label->setProperty("value", currentPath);
    if (onLocationChanged)
        onLocationChanged(currentPath);
    setInitialPath(juce::File(currentPath));
    // Set before onPageChanged, because the sequence answers that call by asking canProceed, which
    // returns this flag.
    isValid = true;
    if (onPageChanged)
        onPageChanged(true);
}

void OB_LocationSelector::setInitialPath(const juce::File& folder)
{
    if (locationSelector != nullptr)
        locationSelector->setProperty("initialPath", folder.getFullPathName());
}

// Only writes the property; the handler registered in setupLocationSelector does the checking and
// storing, so a missing folder is refused here just as it is from the chooser.
void OB_LocationSelector::setSelectedFilePath(const juce::String& path)
{
    if (locationSelector != nullptr)
        locationSelector->setProperty("selectedFilePath", path);
}

void OB_LocationSelector::setLocationText(const juce::String& text)
{
    if (locationLabel != nullptr)
        locationLabel->setProperty("value", text);
}
