/*
 * Shows one picture and, on request, keeps a series of smaller copies to draw from. Property
 * changes drive it: a new file name goes through loadImage, and the copies are then rebuilt from
 * the loaded image if they are in use. At paint time chooseImage picks an entry of that series for
 * the size being drawn. The series belongs to the current image, so a change of image while
 * useMipmaps is on has to be followed by rebuildMipmaps.
 */
#include "orvane/widgets/SVGImageView.h"

#include "orvane/widgets/ImageDecoding.h"

#include "orvane/svg/SVGManager.h"
#include "orvane/svg/SVGNames.h"

namespace Orvane
{
namespace Names = SVGNames;

namespace
{
constexpr int largestUnreducedSide = 1024;

double scaleOfDisplayAt(const juce::Component& component)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint(component.getScreenPosition());
    // A scale of 0 would give an empty decoding size and a division by zero in paint, so it counts
    // as 1.
    if (display == nullptr || display->scale == 0.0)
        return 1.0;
    return display->scale;
}
} // namespace

SVGImageView::SVGImageView(const SVGManager& managerToUse, const std::shared_ptr<juce::XmlElement>& templateDocument,
                           const juce::XmlElement* placingElement)
    : juce::ImageComponent(juce::String()),
      SVGControl(managerToUse),
      displayScale(&scaleOfDisplayAt)
{
    initialise(*this, managerToUse, templateDocument, placingElement);
    valueTreePropertyChanged(SVGClass::properties, {});
    createHitArea(templateDocument);
}

SVGImageView::~SVGImageView() = default;

void SVGImageView::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& name)
{
    if (tree == SVGClass::properties)
        applyProperty(*this, name, true);

    // The file name is handled before the mipmap switch. If one call handles both, useMipmaps
    // still has its old value during loading, which is why decodingSize also reads the property
    // itself.
    if (isProperty(Names::ImageView::imageFileName, name))
    {
        loadImage(SVGClass::properties[Names::ImageView::imageFileName].toString());
        if (useMipmaps)
            rebuildMipmaps();
    }
    if (isProperty(Names::ImageView::mipmap, name))
    {
        useMipmaps = static_cast<bool>(SVGClass::properties[Names::ImageView::mipmap]);
        if (useMipmaps && imageLoaded)
            rebuildMipmaps();
    }
}

void SVGImageView::loadImage(const juce::String& text)
{
    if (text.isEmpty())
        setImage(juce::Image());
    else if (juce::File::isAbsolutePath(text))
        setImage(DecodedImageCache::shared().getFile(juce::File(text), decodingSize()));
    else if (auto stream = manager->createStream(text))
    {
        juce::MemoryBlock content;
        stream->readIntoMemoryBlock(content);
        setImage(decodeImageData(content.getData(), content.getSize()));
    }
    // Set after any attempt, including empty text and a resource without a stream, where the
    // previous image stays.
    imageLoaded = true;
}

juce::Rectangle<int> SVGImageView::decodingSize() const
{
    // The reduced copies are made from the whole picture; an unplaced view does not know its size yet.
    if (useMipmaps || static_cast<bool>(SVGClass::properties[Names::ImageView::mipmap]) || getLocalBounds().isEmpty())
        return {};
    const auto scale = displayScale ? displayScale(*this) : 1.0;
    // A view of 200 x 100 on a display with scale 1.5 asks for 300 x 150.
    return { juce::roundToInt(getWidth() * scale), juce::roundToInt(getHeight() * scale) };
}

void SVGImageView::rebuildMipmaps()
{
    mipmaps.clearQuick();
    // Entry 0 is the full picture. 2000 x 1000 is followed by 1500 x 750, 1125 x 562 and 843 x
    // 421, where the larger side first falls to 1024 or less.
    mipmaps.add(getImage());
    if (juce::jmax(getImage().getWidth(), getImage().getHeight()) <= largestUnreducedSide)
        return;
    for (;;)
    {
        const auto& last = mipmaps.getReference(mipmaps.size() - 1);
        const auto width = static_cast<int>(static_cast<float>(last.getWidth()) * 0.75f);
        const auto height = static_cast<int>(static_cast<float>(last.getHeight()) * 0.75f);
        // The new copy is finished before add runs, so the reference into the array is no longer
        // needed if the array moves its elements.
        mipmaps.add(last.rescaled(width, height, juce::Graphics::mediumResamplingQuality));
        if (juce::jmax(width, height) <= largestUnreducedSide)
            return;
    }
}

juce::Image SVGImageView::chooseImage(int targetWidth, int targetHeight) const
{
    if (!imageLoaded || !useMipmaps || mipmaps.size() <= 1)
        return getImage();
    const auto& full = mipmaps.getReference(0);
    if (full.getWidth() <= targetWidth || full.getHeight() <= targetHeight)
        return full;
    // Looks for the neighbouring pair that encloses the target in width or height and takes the
    // larger one. With the widths 2000, 1500, 1125 and 843, a target of 1200 x 600 lies between
    // 1500 and 1125 and gets the 1500 copy. A target below the smallest entry falls through to the
    // last one.
    for (int i = 0; i + 1 < mipmaps.size(); ++i)
    {
        const auto& larger = mipmaps.getReference(i);
        const auto& next = mipmaps.getReference(i + 1);
        const bool widthBetween =
            next.getWidth() <= targetWidth && targetWidth < juce::jmax(larger.getWidth(), next.getWidth());
        const bool heightBetween =
            next.getHeight() <= targetHeight && targetHeight < juce::jmax(larger.getHeight(), next.getHeight());
        if (widthBetween || heightBetween)
            return larger;
    }
    return mipmaps.getLast();
}

void SVGImageView::paint(juce::Graphics& g)
{
    if (!useMipmaps)
    {
        juce::ImageComponent::paint(g);
        return;
    }
    const auto factor = g.getInternalContext().getPhysicalPixelScaleFactor() / static_cast<float>(displayScale(*this));
    const auto image = chooseImage(static_cast<int>(static_cast<float>(getWidth()) * factor),
                                   static_cast<int>(static_cast<float>(getHeight()) * factor));
    g.setOpacity(1.0f);
    g.drawImage(image, getLocalBounds().toFloat(), getImagePlacement(), false);
}
} // namespace Orvane
