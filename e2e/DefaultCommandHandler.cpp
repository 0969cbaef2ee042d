#include "e2e/DefaultCommandHandler.h"

#include <functional>
#include <map>

namespace quillfen::e2e
{
namespace
{
using Operation = std::function<Response(const Command&, const std::shared_ptr<ComponentFinder>&)>;

// Built on first use and shared by every handler; each call runs with the calling handler's own finder.
const std::map<juce::String, Operation>& commandTable()
{
    static const std::map<juce::String, Operation> table{
        // The test centre quits once the answer is on its way.
        { "quit", [](const Command&, const std::shared_ptr<ComponentFinder>&) { return Response(); } },
    };
    return table;
}
} // namespace

std::optional<Response> DefaultCommandHandler::process(const Command& command)
{
    const auto& table = commandTable();
    if (const auto entry = table.find(command.type); entry != table.end())
        return entry->second(command, finder);
    return std::nullopt;
}
} // namespace quillfen::e2e
