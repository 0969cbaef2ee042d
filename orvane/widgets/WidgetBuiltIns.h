#pragma once

namespace Orvane
{
class SVGManager;

// Registers the built-in classes of the SVG manager that live in the widget library.
void registerWidgetBuiltIns(SVGManager& manager);

// Makes every manager made from now on register them among its built-ins; call once at start.
void installWidgetBuiltIns();
} // namespace Orvane
