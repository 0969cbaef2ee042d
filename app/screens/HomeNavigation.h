#pragma once

#include <juce_core/juce_core.h>

#include <memory>

class Controller;

// What the pages shown inside the home screen may ask of it. The home screen implements it; a page whose
// parent controller does not is not inside the home screen and presents nothing.
class HomeNavigation
{
public:
    virtual ~HomeNavigation() = default;

    // Shows the tab whose id equals the text, compared in lower case; false, changing nothing, when no
    // visible tab has that id.
    virtual bool showTab(const juce::String& id) = 0;
    // Puts the page into the content area as the current page; an empty pointer changes nothing.
    virtual void showTabController(std::shared_ptr<Controller> page) = 0;
    // Reads the admin-panel setting again and shows or hides the admin tab to match.
    virtual void updateAdminTab() = 0;
};
