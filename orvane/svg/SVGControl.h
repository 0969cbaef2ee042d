#pragma once

#include "orvane/svg/SVGClass.h"

namespace Orvane
{
class SVGManager;

// The base of every widget class: an SVG object that keeps the manager that built it.
class SVGControl : public SVGClass
{
public:
    explicit SVGControl(const SVGManager& managerToUse) : manager(&managerToUse) {}
    ~SVGControl() override = default;

    const SVGManager* manager;
};
} // namespace Orvane
