/*
 * Watches the finder's root component for a shortcut and puts a new helper window in a dialog each
 * time it is pressed. Root and dialogs are held by safe pointers because either may be deleted
 * elsewhere first. The destructor takes the listener off and deletes the dialogs that are still
 * open.
 */
#include "e2e/TestingHelperManger.h"

#include "e2e/TestingHelperWindow.h"

namespace quillfen::e2e
{
TestingHelperManger::TestingHelperManger(TestCentre& centre, std::shared_ptr<ComponentFinder> finderToUse)
    : testCentre(centre),
      finder(std::move(finderToUse))
{
    if (finder != nullptr && finder->root != nullptr)
    {
        // Kept apart from the finder so that the destructor removes the listener from the
        // component it was added to, even if the finder's root has changed.
        root = finder->root;
        finder->root->addKeyListener(this);
    }
}

TestingHelperManger::~TestingHelperManger()
{
    if (auto* component = root.getComponent())
        component->removeKeyListener(this);
    for (auto& dialog : dialogs)
        if (auto* open = dialog.getComponent())
        {
            // Detaching has to come before the delete, which destroys the window too: the window's
            // destructor reopens a connection on any centre it still points to.
            if (auto* window = dynamic_cast<TestingHelperWindow*>(open->getContentComponent()))
                window->detachFromTestCentre();
            delete open;
        }
}

bool TestingHelperManger::keyPressed(const juce::KeyPress& key, juce::Component*)
{
    // The letter's code comes in either case: with Ctrl held, X11 reports the lower-case one.
    if (juce::CharacterFunctions::toUpperCase(static_cast<juce::juce_wchar>(key.getKeyCode())) != 'O'
        || !key.getModifiers().isCommandDown())
        return false;
    openHelperWindow();
    return true;
}

void TestingHelperManger::openHelperWindow()
{
    // Constructing the window already moves the centre's connection to the helper port, before any
    // dialog is visible.
    auto window = std::make_unique<TestingHelperWindow>(testCentre, finder);
    window->setSize(500, 600);
    window->setWantsKeyboardFocus(false);

    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned(window.release());
    options.dialogTitle = "Testing Helper Window";
    options.dialogBackgroundColour = juce::Colours::lightgrey;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = true;
    auto* dialog = options.create();

    // A dialog that was closed and deleted leaves a null pointer behind; dropping those keeps the
    // list from growing with each opening.
    std::erase_if(dialogs, [](const auto& open) { return open == nullptr; });
    dialogs.emplace_back(dialog);
    lastDialog = dialog;
    dialog->addToDesktop();
    dialog->setVisible(true);
    dialog->centreWithSize(500, 600);
}
} // namespace quillfen::e2e
