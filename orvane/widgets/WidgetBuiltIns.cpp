/*
 * Supplies managers with the built-in widget classes by one of two routes. installWidgetBuiltIns
 * hands the registering function to SVGManager for managers made afterwards, while code that
 * already holds a manager, such as the box tests' view, calls registerWidgetBuiltIns on it
 * directly.
 */
#include "orvane/widgets/WidgetBuiltIns.h"

#include "orvane/svg/SVGManager.h"
#include "orvane/widgets/SVGComboBox.h"
#include "orvane/widgets/SVGCachedFlexBox.h"
#include "orvane/widgets/SVGCodeEditor.h"
#include "orvane/widgets/SVGDragAndDropFlexBox.h"
#include "orvane/widgets/SVGDynamicGenre.h"
#include "orvane/widgets/SVGFlexBox.h"
#include "orvane/widgets/SVGListBox.h"
#include "orvane/widgets/SVGPageSwitcher.h"
#include "orvane/widgets/SVGHtml.h"
#include "orvane/widgets/SVGImageView.h"
#include "orvane/widgets/SVGLabel.h"

namespace Orvane
{
void registerWidgetBuiltIns(SVGManager& manager)
{
    manager.registerBuiltIn<SVGFlexBox>();
    manager.registerBuiltIn<SVGDragAndDropFlexBox>();
    manager.registerBuiltIn<SVGListBox>();
    manager.registerBuiltIn<SVGPageSwitcher>();
    manager.registerBuiltIn<SVGLabel>();
    manager.registerBuiltIn<SVGHtml>();
    manager.registerBuiltIn<SVGDynamicGenre>();
    manager.registerBuiltIn<SVGComboBox>();
    manager.registerBuiltIn<SVGCachedFlexBox>();
    manager.registerBuiltIn<SVGImageView>();
    manager.registerBuiltIn<SVGCodeEditor>();
}

// Passes the function's address, so no manager needs to exist yet.
void installWidgetBuiltIns() { SVGManager::addBuiltInRegistrar(&registerWidgetBuiltIns); }
} // namespace Orvane
