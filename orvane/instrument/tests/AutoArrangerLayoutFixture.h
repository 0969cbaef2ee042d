#pragma once

#include "orvane/instrument/AutoArrangerLayout.h"
#include "orvane/svg/tests/support/ControlView.h"
#include "orvane/widgets/SVGButton.h"

// The arranger's test view: the instrument button and multi-voice switch genres registered under the names the
// arranger uses by default, in a view with a control tree.
namespace Orvane::Testing
{
inline constexpr const char* autoArrangerGenres = R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100">
  <g id="ZarnRandomiseButton::class:Button::toggle:true">
    <g id="normal"><rect width="100" height="30" fill="#ffffff"/></g>
    <g id="normalOn"><rect width="100" height="30" fill="#ff0000"/></g>
  </g>
  <g id="MixerChannelToggle::class:Button::toggle:true">
    <g id="normal"><rect width="40" height="20" fill="#ffffff"/></g>
    <g id="normalOn"><rect width="40" height="20" fill="#00ff00"/></g>
  </g>
  <g id="NotAButton::class:Panel"><rect width="10" height="10"/></g>
</svg>)";

struct AutoArrangerView : ControlView
{
    AutoArrangerView()
    {
        manager.registerClass<SVGButton>();
        manager.registerClass<TestPanel>();
        manager.registerGenres(autoArrangerGenres);
    }

    // An arranger of the given size, with the given properties set one by one after construction.
    AutoArrangerLayout& make(Properties properties = {}, int width = 600, int height = 200)
    {
        arranger = std::make_unique<AutoArrangerLayout>(manager, nullptr, nullptr);
        arranger->setComponentID("arranger");
        arranger->setSize(width, height);
        for (const auto& [key, value] : properties)
            arranger->setProperty(key, value);
        view.addAndMakeVisible(*arranger);
        return *arranger;
    }

    std::unique_ptr<AutoArrangerLayout> arranger;
};
} // namespace Orvane::Testing
