#pragma once

#include "e2e/ComponentFinder.h"
#include "e2e/TestCentre.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace quillfen::e2e
{
// Opens the helper window when Command+O (Ctrl+O here; other modifiers may be down too) is pressed in the
// finder's root component. Owned by the test centre.
class TestingHelperManger : public juce::KeyListener
{
public:
    TestingHelperManger(TestCentre& testCentre, std::shared_ptr<ComponentFinder> finder);
    ~TestingHelperManger() override;

    bool keyPressed(const juce::KeyPress& key, juce::Component* originatingComponent) override;

    // A new dialog each time; earlier ones stay open.
    void openHelperWindow();

    // The dialog opened last, while it is open.
    juce::DialogWindow* getLastHelperDialog() const { return lastDialog.getComponent(); }

private:
    TestCentre& testCentre;
    juce::Component::SafePointer<juce::DialogWindow> lastDialog;
    std::shared_ptr<ComponentFinder> finder;
    juce::Component::SafePointer<juce::Component> root;
    // Every dialog opened: none may outlive the test centre it talks to.
    std::vector<juce::Component::SafePointer<juce::DialogWindow>> dialogs;
};
} // namespace quillfen::e2e
