#pragma once

#include "app/shell/QuarrowContext.h"
#include "app/shell/QuarrowInterface.h"
#include "app/shell/tests/support/QWMockCore.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempFolder.h"

#include <memory>
#include <optional>

namespace ShellTesting
{
// What a test context needs before the context itself: a command manager for the menu and, unless the test
// has pointed VA_SETTINGS_DIR somewhere already, a settings folder of its own.
struct ContextPlaces
{
    explicit ContextPlaces(bool ownSettingsFolder)
    {
        if (ownSettingsFolder)
        {
            folder.emplace();
            environment.emplace("VA_SETTINGS_DIR", (folder->path() / "Settings").string());
        }
    }

    std::optional<testsupport::TempFolder> folder;
    std::optional<testsupport::ScopedEnvironment> environment;
    juce::ApplicationCommandManager commandManager;
};

// The application context over a test core (the mock core unless one is given), its settings in a
// temporary folder. Links app_context.
class MockContext : private ContextPlaces, public QuarrowContext
{
public:
    explicit MockContext(const juce::StringArray& mockArguments = {})
        : MockContext(std::make_shared<QWMockCore>(mockArguments))
    {}
    explicit MockContext(std::shared_ptr<QuarrowInterface> testCore, bool ownSettingsFolder = true)
        : ContextPlaces(ownSettingsFolder),
          QuarrowContext(commandManager, std::move(testCore))
    {}
};
} // namespace ShellTesting
