#pragma once

namespace Orvane
{
class SVGManager;

// Registers the built-in classes of the SVG manager that live in the instrument library.
void registerInstrumentBuiltIns(SVGManager& manager);

// Makes every manager made from now on register them among its built-ins; call once at start.
void installInstrumentBuiltIns();
} // namespace Orvane
