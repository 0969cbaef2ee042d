#pragma once

#include "app/shell/QuarrowContext.h"
#include "app/shell/tests/gui/ShellViews.h"
#include "app/shell/tests/support/MockQuarrowInterface.h"

#include "orvane/svg/tests/support/GuiTest.h"
#include "orvane/widgets/SVGFileChooserButton.h"

#include <gmock/gmock.h>

#include <functional>
#include <memory>

// A context over the embedded documents with a GMock core, as the screens' tests need it.
namespace ScreenTesting
{
inline std::unique_ptr<ShellTesting::MockContext> makeContext(std::shared_ptr<MockQuarrowInterface> core)
{
    auto context = std::make_unique<ShellTesting::MockContext>(std::move(core));
    context->svgManager->registerClass<Orvane::SVGFileChooserButton>();
    ShellTesting::registerShellViews(*context->svgManager);
    return context;
}

// Runs the message loop until the condition holds or the time is up; answers the condition.
inline bool waitFor(const std::function<bool()>& condition, int milliseconds = 5000)
{
    for (int waited = 0; waited < milliseconds && !condition(); waited += 10)
        Orvane::Testing::runMessageLoopFor(10);
    return condition();
}

// A click as the customer makes it: refused by a disabled button, toggling a toggle button.
inline void click(juce::Component* component)
{
    auto* button = dynamic_cast<juce::Button*>(component);
    ASSERT_NE(button, nullptr);
    button->triggerClick();
    Orvane::Testing::runMessageLoopFor(20);
}
} // namespace ScreenTesting
