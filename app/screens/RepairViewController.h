#pragma once

#include "app/screens/LibraryFolderScreen.h"

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

// Repairs one installed library: the customer points at the library's own folder and presses REPAIR; the core
// checks the library's files there and starts a repair download, quick or full. The core's call talks to the
// store, so it runs on a worker thread of the screen while the action button reads PLEASE WAIT; its result
// comes back to the message thread. The core's call returns once the repair has started.
class RepairViewController : public LibraryFolderScreen
{
public:
    RepairViewController(QuarrowContext& context, const qwcore::OwnedLibrary& library, bool fullRepair);
    // Stops the store requests of a running repair (they end within about a second) and waits for it.
    ~RepairViewController() override;

private:
    // An empty caption means REPAIR.
    void setupActionButton(const juce::String& caption);
    void setupLocationSelector();
    void repair();
    void repairEnded(const std::optional<juce::String>& failure);
    void showAlertDiag(const juce::String& message);

    qwcore::OwnedLibrary library;
    bool fullRepair = false;
    std::thread worker;
    bool repairing = false; // message thread only
    std::shared_ptr<std::atomic<bool>> stopRequested = std::make_shared<std::atomic<bool>>(false);
};
