/*
 * Sets up the context's version text and its own SVG manager.
 */
#include "app/shell/QuarrowContext.h"

#include "orvane/svg/SVGManager.h"

QuarrowContext::QuarrowContext()
    : versionText("Version : 3.4.17"), svgManager(std::make_shared<Orvane::SVGManager>(juce::String()))
{
}

QuarrowContext::~QuarrowContext() = default;
