#include "orvane/widgets/WidgetBuiltIns.h"

#include "orvane/svg/SVGManager.h"
#include "orvane/widgets/SVGHtml.h"
#include "orvane/widgets/SVGLabel.h"

namespace Orvane
{
void registerWidgetBuiltIns(SVGManager& manager)
{
    manager.registerBuiltIn<SVGLabel>();
    manager.registerBuiltIn<SVGHtml>();
}

void installWidgetBuiltIns()
{
    SVGManager::addBuiltInRegistrar(&registerWidgetBuiltIns);
}
} // namespace Orvane
