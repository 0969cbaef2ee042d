#pragma once

#include "app/screens/LibraryFolderScreen.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class QuarrowInterface;

// Repairs several installed libraries one after another, all in one chosen folder (the product page's "Repair
// All Kiln"). The run goes on a worker thread of its own; a library whose repair cannot start is logged and
// the run goes on. The completion handler gets the whole list on the message thread when the run ends.
class MultiRepairViewController : public LibraryFolderScreen
{
public:
    MultiRepairViewController(QuarrowContext& context, const std::vector<qwcore::OwnedLibrary>& libraries);
    // Stops the run before its next library and waits for the current one.
    ~MultiRepairViewController() override;

    void didPressActionButton();

private:
    // An empty caption means REPAIR.
    void setupActionButton(const juce::String& caption);
    void setupLocationSelector();
    void run(std::shared_ptr<QuarrowInterface> core, Path location);
    // The folder name every chosen folder is compared with: the first library's.
    juce::String folderName() const;

    std::thread worker;
    const std::vector<qwcore::OwnedLibrary> libraries;
    std::atomic<bool> repairing{ false };
    std::atomic<bool> stopRequested{ false };
};
