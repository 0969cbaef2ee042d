/*
 * Hands the SVG manager two classes to register as built-ins, through a callback that is passed to
 * SVGManager itself instead of one particular manager.
 */
#include "orvane/instrument/InstrumentBuiltIns.h"

#include "orvane/instrument/AutoArrangerLayout.h"
#include "orvane/instrument/ZedovadiLogoAnim.h"
#include "orvane/svg/SVGManager.h"

namespace Orvane
{
void registerInstrumentBuiltIns(SVGManager& manager)
{
    manager.registerBuiltIn<AutoArrangerLayout>();
    manager.registerBuiltIn<ZedovadiLogoAnim>();
}

void installInstrumentBuiltIns() { SVGManager::addBuiltInRegistrar(&registerInstrumentBuiltIns); }
} // namespace Orvane
