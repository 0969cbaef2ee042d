/*
 * Splits a message into lines and wraps it as a small HTML document, either as given or escaped
 * first.
 */
#include "app/shell/DialogueText.h"

namespace DialogueText
{
juce::String messageHtml(const juce::String& text, const juce::String& link)
{
    juce::String body;
    for (const auto& line : juce::StringArray::fromTokens(text, "\n", ""))
    {
        if (link.isNotEmpty())
            body << "<a href=\"" << link << "\">" << line << "</a>";
        else
            body << line;
        body << "<p>";
    }
    return "<html>\n<body>\n<p>" + body + "</body>\n</html>";
}

juce::String escapeHtml(const juce::String& text)
{
    // The ampersand must go first: replaced last, it would turn the "&lt;" just written for "<"
    // into "&amp;lt;".
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace("\"", "&quot;");
}

juce::String plainMessageHtml(const juce::String& text, const juce::String& link)
{
    return messageHtml(escapeHtml(text), escapeHtml(link));
}
} // namespace DialogueText
