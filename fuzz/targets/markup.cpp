// Markup from outside through the bounded XML reader: the HTML widget's text path (release notes, product
// descriptions: wrapped as a fragment, normalised, read within the widget's bounds, then every element,
// attribute and text walked as the conversion to styled text walks them) and the download rows' link search
// (the reader's default bounds). What the check accepts is exactly what is read.
#include "fuzz/FuzzSupport.h"
#include "orvane/foundation/BoundedXml.h"
#include "orvane/widgets/SVGHtml.h"

namespace
{
using Orvane::SVGHtml;
namespace BoundedXml = Orvane::BoundedXml;

// Everything the widget reads of a document; recursion is bounded by the reader's depth limit.
std::size_t walk(const juce::XmlElement& element)
{
    std::size_t seen = static_cast<std::size_t>(element.getTagName().length());
    for (int i = 0; i < element.getNumAttributes(); ++i)
        seen += static_cast<std::size_t>(element.getAttributeName(i).length() + element.getAttributeValue(i).length());
    if (element.isTextElement())
        seen += static_cast<std::size_t>(element.getText().length());
    seen += static_cast<std::size_t>(element.getAllSubText().length());
    for (const auto* child : element.getChildIterator())
        seen += walk(*child);
    return seen;
}

void read(const juce::String& text, const BoundedXml::Limits& limits)
{
    const bool accepted = BoundedXml::isAccepted(text, limits);
    const auto document = BoundedXml::parse(text, limits);
    if (document != nullptr && !accepted)
        __builtin_trap(); // read although the check refused it
    if (document != nullptr)
        (void)walk(*document);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto raw = fuzzsupport::bytes(data, size);
    // Markup reaches the program as framework text made by its readers (the JSON library's strings, files read
    // as text), never as unchecked bytes.
    const auto markup = juce::String::createStringFromData(raw.data(), static_cast<int>(raw.size()));

    auto text = SVGHtml::wrapFragment(markup);
    SVGHtml::normaliseMarkup(text);
    read(text, { SVGHtml::maxMarkupBytes, SVGHtml::maxMarkupDepth });

    read(markup, {});
    return 0;
}
