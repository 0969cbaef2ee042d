#pragma once

#include "app/shell/QuarrowContext.h"
#include "app/shell/tests/support/TestContext.h"

#include "orvane/svg/SVGManager.h"
#include "orvane/widgets/ExpressionDial.h"
#include "orvane/widgets/SVGButton.h"
#include "orvane/widgets/SVGDynamicIcon.h"
#include "orvane/widgets/SVGGeneric.h"
#include "orvane/widgets/WidgetBuiltIns.h"

#include "BinaryData.h"

#include <memory>

// An SVG manager that knows the widget classes the dialogues' documents use and the genres of every embedded
// document, as the application's window content sets it up.
namespace ShellTesting
{
inline void registerShellViews(Orvane::SVGManager& manager)
{
    Orvane::registerWidgetBuiltIns(manager);
    manager.registerClass<Orvane::SVGGeneric>();
    manager.registerClass<Orvane::SVGButton>();
    manager.registerClass<Orvane::SVGDynamicIcon>();
    manager.registerClass<Orvane::ExpressionDial>();
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const juce::String name = BinaryData::namedResourceList[i];
        if (!name.endsWith("_svg"))
            continue;
        int size = 0;
        const char* data = BinaryData::getNamedResource(name.toRawUTF8(), size);
        manager.registerGenres(juce::String::fromUTF8(data, size));
    }
}

// A context whose SVG manager knows the shell's views.
inline std::unique_ptr<MockContext> makeContext()
{
    auto context = std::make_unique<MockContext>();
    registerShellViews(*context->svgManager);
    return context;
}
} // namespace ShellTesting
