#include "orvane/widgets/LinkOpener.h"

#include "platform/Spawn.h"

#include <string>
#include <thread>
#include <vector>

namespace Orvane
{
bool isOpenableLink(const juce::String& target)
{
    return target.startsWithIgnoreCase("http://") || target.startsWithIgnoreCase("https://")
           || target.startsWithIgnoreCase("mailto:");
}

bool openLinkInBrowser(const juce::String& target)
{
    if (!isOpenableLink(target))
        return false;

    std::vector<std::string> arguments{ "xdg-open", target.toStdString() };
    // A browser may take its time: the message thread does not wait, and the thread reaps the child.
    std::thread([arguments = std::move(arguments)] {
        platform::SpawnOptions options;
        options.input = platform::SpawnOptions::Stream::discard;
        platform::spawnAndWait(arguments, options);
    }).detach();
    return true;
}
} // namespace Orvane
