#pragma once

namespace Orvane
{
class SVGManager;

// Registers the built-in widget classes of this library with the manager (each also as a genre of its own).
void registerWidgetBuiltIns(SVGManager& manager);

// Makes every manager made from now on register the built-in widget classes. Programs call it once at start,
// before making managers.
void installWidgetBuiltIns();
} // namespace Orvane
