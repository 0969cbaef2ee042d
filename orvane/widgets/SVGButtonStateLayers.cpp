/*
 * Cuts a button template into eight state layers and turns them into pictures for the button. The
 * work runs in order: load fills the layers, buildPictures takes a picture for each from the
 * manager's cache or parses it, and showPictures passes them on. Later steps read what earlier
 * ones left in the shared entries, so colourText, which enters the cache key, must be set before
 * buildPictures. Label properties take a separate path, from the layer ids parsed in load to
 * applyLabelState.
 */
#include "orvane/svg/SVGDocument.h"
#include "orvane/svg/SVGDrawable.h"
#include "orvane/svg/SVGID.h"
#include "orvane/svg/SVGManager.h"
#include "orvane/svg/SVGNames.h"
#include "orvane/widgets/SVGButton.h"
#include "orvane/widgets/SVGLabel.h"

namespace Orvane
{
namespace
{
namespace Layers = SVGNames::StateLayers;

// Index i here must name the same state as entries[i], since load pairs the two arrays by
// position.
const juce::Identifier stateNames[] = { Layers::normal,   Layers::over,   Layers::down,   Layers::disabled,
                                        Layers::normalOn, Layers::overOn, Layers::downOn, Layers::disabledOn };

// A fallback entry: a copy of the source's layer, its id, no picture and no properties of its own.
void copyLayer(SVGButton::StateLayer& target, const SVGButton::StateLayer& source)
{
    target.layerDocument = std::make_shared<juce::XmlElement>(*source.layerDocument);
    target.layerID = source.layerID;
    target.picture = nullptr;
    // A ValueTree is a handle to shared data, so assigning the source's tree would tie both states
    // together; a new one keeps this state's properties separate and empty.
    target.properties = juce::ValueTree(SVGNames::Framework::svgProperties);
}

// The first source that has a layer, for a missing target.
void fallBack(SVGButton::StateLayer& target, std::initializer_list<const SVGButton::StateLayer*> sources)
{
    if (target.layerDocument != nullptr)
        return;
    for (const auto* source : sources)
    {
        if (source->layerDocument != nullptr)
        {
            copyLayer(target, *source);
            return;
        }
    }
}
} // namespace

// Keeps only a pointer to the manager, which must outlive this object. The name is cut at the
// separator before decoding, so a separator produced by decoding cannot shorten it.
SVGButton::StateLayers::StateLayers(const SVGManager& managerToUse, std::shared_ptr<juce::XmlElement> document)
    : manager(&managerToUse),
      templateDocument(std::move(document))
{
    if (templateDocument != nullptr)
        name = decodeSVGID(templateDocument->getStringAttribute(SVGNames::Document::id)
                               .upToFirstOccurrenceOf(SVGNames::Document::groupSeparator, false, false));
    for (auto* layer : entries)
        layer->properties = juce::ValueTree(SVGNames::Framework::svgProperties);
}

SVGButton::StateLayers::~StateLayers() = default;

void SVGButton::StateLayers::load()
{
    if (templateDocument == nullptr)
        return;

    // A group template is wrapped into an "svg" root and filtered, as for the manager's layer drawables: copied
    // whole it would give no drawable, and the button no pictures.
    const bool isGroupTemplate =
        !templateDocument->getTagNameWithoutNamespace().equalsIgnoreCase(SVGNames::Document::svg);
    for (size_t i = 0; i < entries.size(); ++i)
    {
        auto& layer = *entries[i];
        const auto stateName = stateNames[i].toString();
        layer.layerID = {};
        if (isGroupTemplate)
        {
            layer.layerDocument =
                filterSVGLayers(*templateDocument, keepListedLayers, juce::StringArray(stateName), false, true);
            // The filter may return a document without the wanted state. Dropping it leaves the
            // null pointer that fallBack takes to mean missing.
            if (findSVGElementByName(layer.layerDocument.get(), stateName, true, &layer.layerID) == nullptr)
                layer.layerDocument.reset();
        }
        else if (!extractSVGLayer(layer.layerDocument, *templateDocument, stateName, &layer.layerID))
        {
            layer.layerID = {};
        }
    }

    // The order matters, as later calls may copy layers filled by earlier ones. With only "normal"
    // and "over" in the template, down copies over, normalOn copies normal, and overOn and downOn
    // copy normalOn. disabled has no fallback here: it stays null and gets the normal picture in
    // buildPicture, while disabledOn copies normalOn.
    fallBack(over, { &normal });
    fallBack(down, { &over, &normal });
    fallBack(normalOn, { &normal });
    fallBack(overOn, { &normalOn, &over, &normal });
    fallBack(downOn, { &normalOn, &overOn, &over, &normal });
    fallBack(disabledOn, { &disabled, &normalOn, &normal });

    for (size_t i = 0; i < entries.size(); ++i)
    {
        auto& layer = *entries[i];
        if (layer.layerDocument == nullptr)
            continue;
        // A fallback copy holds no element of this state's name, so its properties stay empty.
        if (const auto* element = findSVGElementByName(layer.layerDocument.get(), stateNames[i].toString(), true))
            SVGManager::parseID(element->getStringAttribute(SVGNames::Document::id), layer.properties, nullptr);
    }
}

void SVGButton::StateLayers::buildPicture(StateLayer& layer, const ReferenceCountedDrawablePointer::Ptr& fallback)
{
    if (layer.layerDocument == nullptr)
    {
        layer.picture = fallback;
        return;
    }

    // The layer's own content is part of the key: templates of one name and layer ids but other artwork (combo
    // boxes, say) must not show each other's pictures. It is hashed from the tree: writing each state's layer
    // out as text took most of a button's making, and a list makes a button with every cell.
    const auto key = name + ":" + layer.layerID + ":" + colourText + ":"
                     + juce::String::toHexString(static_cast<juce::int64>(hashXmlContent(*layer.layerDocument)));
    // A fallback copy has its source's layer id and content, hence the same key: a missing "over"
    // copied from "normal" finds the picture just cached for normal.
    const auto hash = static_cast<std::uint64_t>(key.hashCode64());

    const auto cached = manager->drawableCache.getFromHashCode(hash);
    ReferenceCountedDrawablePointer::Ptr picture(dynamic_cast<ReferenceCountedDrawablePointer*>(cached.get()));
    if (picture == nullptr)
    {
        picture = new ReferenceCountedDrawablePointer(manager->createDrawable(*layer.layerDocument));
        // Cached even when its drawable is null, so a layer that gives no drawable is not parsed
        // again while the entry lasts; the test below then picks the fallback.
        manager->drawableCache.addToCacheWithHashCode(picture.get(), hash);
    }

    if (picture->drawable != nullptr)
    {
        picture->drawable->setOriginWithOriginalSize({ 0.0f, 0.0f });
        layer.picture = picture;
    }
    else
    {
        layer.picture = fallback;
    }
}

void SVGButton::StateLayers::buildPictures()
{
    // Normal goes first because its picture is the fallback for the other seven. The empty
    // rectangle ensures that no state is left without a picture afterwards.
    buildPicture(normal, nullptr);
    if (normal.picture == nullptr)
        normal.picture = new ReferenceCountedDrawablePointer(std::make_unique<juce::DrawableRectangle>());
    for (size_t i = 1; i < entries.size(); ++i)
        buildPicture(*entries[i], normal.picture);
}

void SVGButton::StateLayers::showPictures(DrawableButtonBase& button)
{
    if (normal.picture == nullptr)
    {
        // This placeholder ends with the block, so the button must not keep its address.
        const juce::DrawableRectangle placeholder;
        button.setImages(&placeholder, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        return;
    }

    auto drawableOf = [](const StateLayer& layer) -> const juce::Drawable* {
        return layer.picture != nullptr ? layer.picture->drawable.get() : nullptr;
    };
    button.setImages(drawableOf(normal), drawableOf(over), drawableOf(down), drawableOf(disabled), drawableOf(normalOn),
                     drawableOf(overOn), drawableOf(downOn), drawableOf(disabledOn));
}

SVGButton::StateLayer& SVGButton::StateLayers::getCurrentLayer(const juce::Button& button)
{
    const bool on = button.getToggleState();
    // Down is tested before over because a pressed button normally has the mouse over it too.
    // Disabled is not considered here; applyLabelState handles it first.
    if (button.isDown())
        return on ? downOn : down;
    if (button.isOver())
        return on ? overOn : over;
    return on ? normalOn : normal;
}

void SVGButton::StateLayers::applyLabelState(const juce::Button& button, SVGLabel& label)
{
    juce::ValueTree* chosen = nullptr;
    float alpha = 1.0f;
    if (button.isEnabled())
    {
        chosen = &getCurrentLayer(button).properties;
    }
    else
    {
        chosen = button.getToggleState() ? &disabledOn.properties : &disabled.properties;
        // A disabled state with no properties of its own, such as one missing from the template,
        // dims the label to 0.4. The enabled path sets 1.0 again.
        alpha = chosen->getNumProperties() > 0 ? 1.0f : 0.4f;
    }

    label.setAlpha(alpha);
    label.setPropertiesFromTree(*chosen, nullptr);
    label.setAccessible(false);
}

// The two disabled states are left out, yet a disabled layer that fell back to the normal picture
// holds the same object and changes with it.
juce::Array<SVGButton::StateLayer*> SVGButton::StateLayers::colourTargets()
{
    return { &normal, &normalOn, &over, &overOn, &down, &downOn };
}

void SVGButton::StateLayers::recolourPictures(juce::Colour colour)
{
    // States can share one picture, which is then recoloured once per state, so repeating the
    // operation must be harmless. The button holds copies and shows the new colour only after
    // showPictures runs again.
    for (auto* layer : colourTargets())
        if (layer->picture != nullptr && layer->picture->drawable != nullptr)
            recolourDrawable(colour, *layer->picture->drawable);
}

void SVGButton::StateLayers::replaceColourInPictures(juce::Colour original, juce::Colour replacement)
{
    for (auto* layer : colourTargets())
        if (layer->picture != nullptr)
            replaceDrawableColour(original, replacement, layer->picture->drawable.get());
}
} // namespace Orvane
