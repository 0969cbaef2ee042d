/*
 * Draws labelled, rounded brackets beside a step grid to group its rows. The constructor needs the
 * grid child first and the label layer second; if either is missing it logs and stops, and the
 * later methods return early on the null pointers. Setting "brackets" fills a map from end row to
 * text and creates the labels. Painting walks that map in ascending order, starts each bracket
 * where the previous one ended, and also positions and colours the labels.
 */
#include "orvane/instrument/ZarnLayout.h"

#include "orvane/foundation/DebugLog.h"
#include "orvane/instrument/ZarnGrid.h"
#include "orvane/svg/SVGDocument.h"
#include "orvane/svg/SVGManager.h"
#include "orvane/widgets/SVGLabel.h"

namespace Orvane
{
namespace
{
const juce::String gridID{ "zarnGrid" };
const juce::String styleLayerName{ "styleLabel" };
const juce::Identifier bracketsKey{ "brackets" };
const juce::Identifier zarnLayoutValueKey{ "value" };
const juce::Identifier textColourKey{ "textColour" };
constexpr float cornerRadius = 8.0f;
} // namespace

ZarnLayout::ZarnLayout(const SVGManager& managerToUse, const std::shared_ptr<juce::XmlElement>& templateDocument,
                       const juce::XmlElement* placingElement)
    : SVGGeneric(managerToUse, templateDocument, placingElement)
{
    if (!findGrid())
    {
        debugLog("Error: 'zarnGrid' not found byt the ZarnLayout");
        return;
    }
    if (templateDocument == nullptr || !extractSVGLayer(styleLayer, *templateDocument, styleLayerName))
    {
        debugLog("Error: 'styleLabel' is required and must not be nullptr in this case");
        return;
    }
    adoptLayerID(*styleLayer, styleLayerName);
    // Comes last because applyBrackets returns without effect until both the grid and the style
    // layer are set.
    ZarnLayout::valueTreePropertyChanged(SVGClass::properties, {});
}

ZarnLayout::~ZarnLayout() { labels.clear(); }

bool ZarnLayout::findGrid()
{
    // The cast gives null for a missing child and for one of another type, and a failed search
    // also drops the earlier pointer.
    grid = dynamic_cast<ZarnGrid*>(findChildWithID(gridID));
    return grid != nullptr;
}

void ZarnLayout::fitToGrid()
{
    if (grid == nullptr)
        return;
    // The grid must be fitted first, since its new height is read on the next line.
    grid->fitHeightToContent();
    setSize(getWidth(), grid->getHeight());
}

void ZarnLayout::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& key)
{
    SVGGeneric::valueTreePropertyChanged(tree, key);
    if (tree == SVGClass::properties && isProperty(bracketsKey, key))
        applyBrackets();
}

void ZarnLayout::applyBrackets()
{
    const auto* pairs = SVGClass::properties[bracketsKey].getArray();
    if (pairs == nullptr || grid == nullptr || styleLayer == nullptr)
        return;
    for (int i = 0; i + 1 < pairs->size(); i += 2)
    {
        const int end = static_cast<int>((*pairs)[i + 1]);
        // A negative end means the last row: "A", 4, "B", -1 on 64 rows gives {4: A, 64: B}, so
        // the brackets cover rows 0-3 and 4-63.
        bracketTexts[end < 0 ? grid->rows : end] = (*pairs)[i].toString();
    }

    const auto drawable = manager->createDrawable(*styleLayer);
    if (drawable == nullptr)
        return;
    for (const auto& [end, text] : bracketTexts)
    {
        auto* label = labels.add(new SVGLabel(*manager, nullptr, styleLayer.get()));
        label->setSize(drawable->getWidth(), drawable->getHeight());
        label->setProperty(zarnLayoutValueKey, text);
        addAndMakeVisible(label);
    }
}

void ZarnLayout::paint(juce::Graphics& g)
{
    if (grid == nullptr)
        return;
    const auto gridPosition = grid->getPosition();
    int start = 0;
    int index = 0;
    for (const auto& [end, text] : bracketTexts)
    {
        const auto a = grid->getRowPosition(start) + gridPosition;
        const auto e = grid->getRowPosition(end - 1) + gridPosition;
        const float xa = static_cast<float>(a.x);
        const float bottom = static_cast<float>(a.y + grid->rowHeight - 3);
        const float xe = static_cast<float>(e.x);
        const float ye = static_cast<float>(e.y);

        juce::Path path;
        path.startNewSubPath(xa, bottom);
        // JUCE measures arc angles clockwise from the top, so pi to 1.5 pi runs from the bottom
        // point to the left one, 8 pixels left of xa.
        path.addCentredArc(xa, bottom - cornerRadius, cornerRadius, cornerRadius, 0.0f, juce::MathConstants<float>::pi,
                           juce::MathConstants<float>::pi * 1.5f);
        path.lineTo(xe - cornerRadius, ye + cornerRadius);
        path.addCentredArc(xe, ye + cornerRadius, cornerRadius, cornerRadius, 0.0f,
                           juce::MathConstants<float>::pi * 1.5f, juce::MathConstants<float>::twoPi);

        // OwnedArray returns null past its end, so a bracket without a label is still stroked.
        if (auto* label = labels[index])
        {
            const int textWidth = label->getFont().getStringWidth(text);
            const int bottomY = a.y + grid->rowHeight - 3;
            // Centres the label on the bracket: with a.y 100, e.y 40, row height 12 and label
            // height 20, bottomY is 109 and the top becomes 40 + 34 - 10 = 64.
            label->setTopLeftPosition(a.x - textWidth - 23, e.y + (bottomY - e.y) / 2 - label->getHeight() / 2);
        }
        const auto colour = manager->parseColour(grid->getRowColour(start));
        if (auto* label = labels[index])
            label->setProperty(textColourKey, "argb#" + colour.toString());

        g.setColour(colour.withAlpha(0.2f));
        g.strokePath(path, juce::PathStrokeType(2.0f));
        start = end;
        ++index;
    }
}
} // namespace Orvane
