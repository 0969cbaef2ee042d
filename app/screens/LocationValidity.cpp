#include "app/screens/LocationValidity.h"

#include "app/shell/LocalisedStrings.h"

#include "orvane/widgets/SVGButton.h"
#include "orvane/widgets/SVGLabel.h"

bool showLocationValidity(Orvane::SVGButton& button, const juce::String& path, const LocalisedStrings& strings)
{
    // A relative or empty path would be read against the working folder; only a full path can name the folder.
    const bool valid = juce::File::isAbsolutePath(path) && juce::File(path).isDirectory();
    auto* label = button.getLabel();
    if (label == nullptr)
        return valid;

    if (valid)
    {
        label->setProperty("textColour", strings.getString("LOCATION_VALID_COLOUR"));
        label->setProperty("value", path);
        return true;
    }
    label->setProperty("textColour", strings.getString("LOCATION_INVALID_COLOUR"));
    label->setProperty("value", path.isNotEmpty() ? path + " " + strings.getString("LOCATION_DOES_NOT_EXIST")
                                                  : strings.getString("INSTALLER_SELECT_LOCATION"));
    return false;
}
