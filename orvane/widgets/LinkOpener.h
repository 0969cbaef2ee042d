#pragma once

#include <juce_core/juce_core.h>

namespace Orvane
{
// Whether a link target may go to the web browser: http, https and mailto links only.
bool isOpenableLink(const juce::String& target);

// Hands an openable link to "xdg-open" (looked up in PATH) as its only argument, never through a shell, and
// returns without waiting for it. Any other target is refused: false, and nothing is started.
bool openLinkInBrowser(const juce::String& target);
} // namespace Orvane
