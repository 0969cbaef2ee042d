/*
 * Sorts launch arguments into typed options and builds a log text from them. parse tests each
 * argument against the known options and keeps the others as ignored. forLog passes each argument
 * through redacted, which masks a value when isSecretOption recognises its name. The single-text
 * forLog splits its input and then relies on the array version.
 */
#include "app/application/LaunchOptions.h"

namespace
{
const juce::String schemePrefix = "veltraneaudio://";

// Option names whose values are secrets; compared ignoring case, up to their "=".
bool isSecretOption(const juce::String& name)
{
    // The word may stand anywhere in the name, so "apiKey" matches, but so does "keyboard".
    const auto lower = name.toLowerCase();
    for (const char* word : { "password", "secret", "token", "key", "credential" })
        if (lower.contains(word))
            return true;
    return false;
}

juce::String redacted(const juce::String& argument)
{
    const auto schemeAt = argument.indexOfIgnoreCase(schemePrefix);
    if (schemeAt >= 0)
    {
        // A link's query may carry a secret too: its values are kept only for the harmless keys.
        auto link = argument.substring(schemeAt);
        const auto queryAt = link.indexOfChar('?');
        if (queryAt < 0)
            return link;
        juce::StringArray pairs;
        pairs.addTokens(link.substring(queryAt + 1), "&", "");
        for (auto& pair : pairs)
        {
            const auto key = pair.upToFirstOccurrenceOf("=", false, false);
            if (pair.containsChar('=') && isSecretOption(key))
                pair = key + "=<redacted>";
        }
        return link.substring(0, queryAt + 1) + pairs.joinIntoString("&");
    }
    if (argument.startsWith("-") && argument.containsChar('='))
    {
        const auto name = argument.upToFirstOccurrenceOf("=", false, false);
        if (isSecretOption(name))
            return name + "=<redacted>";
    }
    return argument;
}
} // namespace

std::optional<int> LaunchOptions::portOf(const juce::String& argument, const juce::String& prefix)
{
    if (!argument.startsWith(prefix))
        return std::nullopt;
    const auto digits = argument.substring(prefix.length());
    // At most five digits keeps the number within an int before the range is tested. Leading zeros
    // count: "00080" gives 80, while "000080" is refused.
    if (digits.isEmpty() || digits.length() > 5 || !digits.containsOnly("0123456789"))
        return std::nullopt;
    const int port = digits.getIntValue();
    if (port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

LaunchOptions LaunchOptions::parse(const juce::StringArray& arguments)
{
    LaunchOptions options;
    for (const auto& argument : arguments)
    {
        if (argument == "--skip-helper")
            options.skipHelper = true;
        else if (argument == "--commandLine")
            options.commandLine = true;
        else if (const auto port = portOf(argument, "--testing-port="))
        {
            // A later valid port is dropped without being listed as ignored. An invalid one, such
            // as "--testing-port=0", fails portOf and ends up in the ignored list.
            if (!options.testingPort)
                options.testingPort = port;
        }
        else if (const auto e2ePort = portOf(argument, "--e2e-test-port="))
        {
            if (!options.e2eTestPort)
                options.e2eTestPort = e2ePort;
        }
        else
            options.ignored.add(argument);
    }
    return options;
}

juce::String LaunchOptions::forLog(const juce::StringArray& arguments)
{
    // With a link among them, the link alone is what the log needs.
    juce::StringArray links;
    juce::StringArray shown;
    for (const auto& argument : arguments)
    {
        shown.add(redacted(argument));
        // The last entry of shown is this argument after masking, so the links are masked as well.
        if (argument.containsIgnoreCase(schemePrefix))
            links.add(shown[shown.size() - 1]);
    }
    return (links.isEmpty() ? shown : links).joinIntoString(" ");
}

juce::String LaunchOptions::forLog(const juce::String& commandLine)
{
    // The text JUCE hands over is the arguments joined by blanks, quoted where they hold one.
    juce::StringArray arguments;
    // Blanks within quotes do not split, and runs of blanks leave empty tokens, which are removed
    // next.
    arguments.addTokens(commandLine, " ", "\"");
    arguments.removeEmptyStrings();
    return forLog(arguments);
}
