#include "e2e/Command.h"

#include "vacore/JsonNesting.h"

namespace quillfen::e2e
{
namespace
{
// The framework's JSON parser descends once per nested array or object; a peer's text nested deeper than
// any command needs is refused before it can exhaust the stack.
constexpr int maximumNesting = 256;
} // namespace

Command Command::fromJson(const juce::String& json)
{
    Command command;
    if (VACore::findJsonNestingBeyond(json.toStdString(), maximumNesting))
        return command;
    const auto parsed = juce::JSON::parse(json);
    if (!parsed.isObject())
        return command;
    command.type = parsed["type"].toString();
    // Only the hexadecimal digits count, so the dashed and the undashed form are the same uuid (the framework's
    // own parsing would also read other letters as digits).
    command.uuid = juce::Uuid(parsed["uuid"].toString().retainCharacters("0123456789abcdefABCDEF"));
    command.args = parsed["args"];
    return command;
}

bool Command::isValid() const { return type.isNotEmpty() && !uuid.isNull(); }

juce::String Command::getArg(const juce::String& name) const { return getArgValue(name).toString(); }

juce::var Command::getArgValue(const juce::String& name) const
{
    if (auto* object = args.getDynamicObject())
        for (const auto& property : object->getProperties())
            if (property.name.toString() == name)
                return property.value;
    return {};
}

std::optional<Response> Command::checkRequiredArgs(const juce::StringArray& names) const
{
    for (const auto& name : names)
        if (getArg(name).isEmpty())
            return Response::failure("Missing " + name);
    return std::nullopt;
}

juce::String Command::toString() const
{
    return "Type: " + type + "\r\n" + "Args: " + juce::JSON::toString(args) + "\r\n";
}
} // namespace quillfen::e2e
