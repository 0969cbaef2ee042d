#pragma once

#include "orvane/svg/SVGManager.h"
#include "orvane/widgets/SVGButton.h"
#include "orvane/widgets/SVGDynamicIcon.h"
#include "orvane/widgets/SVGGeneric.h"
#include "orvane/widgets/WidgetBuiltIns.h"

#include <initializer_list>

// The widget classes that the instrument widgets' fixture documents build from (the plug-ins register them
// the same way): the widget built-ins plus buttons, generic containers and dynamic icons; then the fixture's
// genre documents.
namespace Orvane::Testing
{
inline void registerWidgetClasses(SVGManager& manager, std::initializer_list<const char*> genreDocuments = {})
{
    registerWidgetBuiltIns(manager);
    manager.registerClass<SVGButton>();
    manager.registerClass<SVGGeneric>();
    manager.registerClass<SVGDynamicIcon>();
    for (const auto* document : genreDocuments)
        manager.registerGenres(document);
}
} // namespace Orvane::Testing
