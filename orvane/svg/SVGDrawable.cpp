#include "orvane/svg/SVGDrawable.h"

#include <functional>
#include <optional>

namespace Orvane
{
namespace
{
juce::Rectangle<float> readViewBox(const juce::XmlElement& document)
{
    if (document.hasAttribute("viewBox"))
    {
        juce::StringArray numbers;
        numbers.addTokens(document.getStringAttribute("viewBox"), ", \t\r\n", {});
        numbers.removeEmptyStrings();
        if (numbers.size() == 4)
            return { numbers[0].getFloatValue(), numbers[1].getFloatValue(), numbers[2].getFloatValue(),
                     numbers[3].getFloatValue() };
    }
    return { 0.0f, 0.0f, document.getStringAttribute("width").getFloatValue(),
             document.getStringAttribute("height").getFloatValue() };
}

std::optional<juce::Colour> replacementFor(juce::Colour colour, juce::Colour original, juce::Colour replacement)
{
    if (colour == original)
        return replacement;
    const auto opaque = static_cast<juce::uint8>(0xff);
    if (colour.withAlpha(opaque) == original.withAlpha(opaque))
        return replacement.isOpaque() ? replacement.withAlpha(colour.getAlpha()) : replacement;
    return std::nullopt;
}

bool replaceInFill(juce::FillType fill, juce::Colour original, juce::Colour replacement,
                   const std::function<void(const juce::FillType&)>& apply)
{
    if (! fill.isColour())
        return false;
    const auto colour = replacementFor(fill.colour, original, replacement);
    if (! colour)
        return false;
    apply(juce::FillType(*colour));
    return true;
}

void forEachDescendantPath(juce::Drawable& drawable, const std::function<void(juce::DrawablePath&)>& visit)
{
    for (auto* child : drawable.getChildren())
    {
        if (auto* path = dynamic_cast<juce::DrawablePath*>(child))
            visit(*path);
        if (auto* childDrawable = dynamic_cast<juce::Drawable*>(child))
            forEachDescendantPath(*childDrawable, visit);
    }
}

juce::FillType recoloured(const juce::FillType& fill, juce::Colour colour)
{
    return juce::FillType(colour.getAlpha() == 0xff ? colour.withAlpha(fill.colour.getAlpha()) : colour);
}
} // namespace

std::unique_ptr<juce::Drawable> createDrawableFromSVG(const juce::XmlElement& document, juce::Rectangle<float>* viewBox)
{
    auto drawable = juce::Drawable::createFromSVG(document);
    if (viewBox != nullptr)
        *viewBox = drawable != nullptr ? readViewBox(document) : juce::Rectangle<float>();
    return drawable;
}

bool replaceColourIgnoringAlpha(juce::Drawable& drawable, juce::Colour original, juce::Colour replacement)
{
    bool changed = false;
    if (auto* shape = dynamic_cast<juce::DrawableShape*>(&drawable))
    {
        changed = replaceInFill(shape->getFill(), original, replacement,
                                [shape](const juce::FillType& f) { shape->setFill(f); });
        changed = replaceInFill(shape->getStrokeFill(), original, replacement,
                                [shape](const juce::FillType& f) { shape->setStrokeFill(f); })
                  || changed;
    }
    else if (auto* text = dynamic_cast<juce::DrawableText*>(&drawable))
    {
        if (const auto colour = replacementFor(text->getColour(), original, replacement))
        {
            text->setColour(*colour);
            changed = true;
        }
    }

    for (auto* child : drawable.getChildren())
        if (auto* childDrawable = dynamic_cast<juce::Drawable*>(child))
            changed = replaceColourIgnoringAlpha(*childDrawable, original, replacement) || changed;
    return changed;
}

void recolourDrawable(juce::Colour colour, juce::Drawable& drawable)
{
    forEachDescendantPath(drawable, [colour](juce::DrawablePath& path) {
        if (! path.getStrokeFill().isInvisible())
            path.setStrokeFill(recoloured(path.getStrokeFill(), colour));
        if (! path.getFill().isInvisible())
            path.setFill(recoloured(path.getFill(), colour));
    });
}

void replaceDrawableColour(juce::Colour original, juce::Colour replacement, juce::Drawable* drawable)
{
    if (drawable == nullptr || original.getARGB() == 0)
        return;
    forEachDescendantPath(*drawable, [original, replacement](juce::DrawablePath& path) {
        replaceInFill(path.getFill(), original, replacement, [&path](const juce::FillType& f) { path.setFill(f); });
        replaceInFill(path.getStrokeFill(), original, replacement,
                      [&path](const juce::FillType& f) { path.setStrokeFill(f); });
    });
}
} // namespace Orvane
