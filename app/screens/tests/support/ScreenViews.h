#pragma once

#include "app/screens/ProductCell.h"

#include "orvane/svg/SVGManager.h"
#include "orvane/widgets/RotaryDial.h"
#include "orvane/widgets/SVGButton.h"
#include "orvane/widgets/SVGGeneric.h"
#include "orvane/widgets/WidgetBuiltIns.h"

#include "BinaryData.h"

// An SVG manager that knows the widget classes the screens' documents use and the genres of every embedded
// document, as the application's window content sets it up.
namespace ScreenTesting
{
inline void registerScreenViews(Orvane::SVGManager& manager)
{
    Orvane::registerWidgetBuiltIns(manager);
    manager.registerClass<Orvane::SVGGeneric>();
    manager.registerClass<Orvane::SVGButton>();
    manager.registerClass<Orvane::RotaryDial>();
    manager.registerClass<Orvane::ProductCell>();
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
} // namespace ScreenTesting
