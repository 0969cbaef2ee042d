/*
 * Builds a row of toggle buttons from one template layer and keeps them in step with a bit pattern
 * stored as text in the property tree. The pattern changes either through valueTreePropertyChanged
 * or by a click, which goes through buttonClicked to setRange or invertRange. Both ways read the
 * text into a BigInteger, write it back and end in refreshCells, so the property is the record and
 * the buttons mirror it. Writes leave this object out of the notification, hence the explicit
 * refresh after them.
 */
#include "orvane/instrument/StepSequencerRow.h"

#include "orvane/svg/SVGDocument.h"
#include "orvane/svg/SVGManager.h"
#include "orvane/widgets/SVGButton.h"

namespace Orvane
{
namespace
{
const juce::Identifier stepClassKey{ "class" };
const juce::Identifier cellCountKey{ "cellCount" };
const juce::Identifier cellSpacingKey{ "cellSpacing" };
const juce::Identifier sequenceStateKey{ "sequenceState" };
const juce::Identifier sequencePositionKey{ "sequencePosition" };
const juce::Identifier scalingKey{ "scaling" };
const juce::Identifier indexKey{ "index" };
const juce::Identifier stepValueKey{ "value" };
const juce::Identifier modifiersKey{ "modifiers" };
const juce::String buttonLayer{ "button" };

constexpr float playingAlpha = 0.5f;
} // namespace

StepSequencerRow::StepSequencerRow(const SVGManager& managerToUse,
                                   const std::shared_ptr<juce::XmlElement>& templateDocument,
                                   const juce::XmlElement* placingElement)
    : SVGGeneric(managerToUse, templateDocument, placingElement),
      document(templateDocument)
{
    // The size has to be set before the property handler runs below, because rebuildCells divides
    // getWidth() among the cells.
    if (document != nullptr && SVGClass::properties[stepClassKey].toString() == classKeyword)
    {
        // A group template is read inside an "svg" root of its own, as the manager reads every layer.
        const bool isRoot = document->getTagNameWithoutNamespace().equalsIgnoreCase("svg");
        if (auto drawable = manager->createDrawable(*filterSVGLayers(*document, dropListedLayers, {}, isRoot, true)))
            setBounds(drawable->getBounds());
    }

    SVGClass::properties.setPropertyExcludingListener(this, cellCountKey, 4, nullptr);
    SVGClass::properties.setPropertyExcludingListener(this, cellSpacingKey, 2.0, nullptr);
    valueTreePropertyChanged(SVGClass::properties, {});
}

StepSequencerRow::~StepSequencerRow()
{
    for (auto* cell : cells)
        cell->removeListener(this);
}

void StepSequencerRow::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    SVGGeneric::valueTreePropertyChanged(tree, property);
    if (tree != SVGClass::properties)
        return;
    const auto& props = SVGClass::properties;

    if (isProperty(cellCountKey, property))
        rebuildCells(static_cast<int>(props[cellCountKey]));
    // Cell positions are computed in rebuildCells, so a new spacing shows at the next rebuild.
    if (isProperty(cellSpacingKey, property))
        cellSpacing = static_cast<float>(props[cellSpacingKey]);
    if (isProperty(sequenceStateKey, property))
    {
        // For example, "0011" becomes "11" and "000" becomes "0". The write skips this object, so
        // the handler is not entered again.
        writeState(readState()); // back in normal form
        refreshCells();
    }
    if (isProperty(sequencePositionKey, property))
        refreshCells();
}

void StepSequencerRow::setCellSpacing(float spacing) { cellSpacing = spacing; }

int StepSequencerRow::getSequencePosition() const
{
    return static_cast<int>(SVGClass::properties[sequencePositionKey]);
}

// The last character is step 0, so "110" means that steps 1 and 2 are on.
juce::BigInteger StepSequencerRow::readState() const
{
    juce::BigInteger bits;
    bits.parseString(SVGClass::properties[sequenceStateKey].toString(), 2);
    return bits;
}

void StepSequencerRow::writeState(const juce::BigInteger& bits)
{
    SVGClass::properties.setPropertyExcludingListener(this, sequenceStateKey, bits.toString(2, 1), nullptr);
}

// Replaces the cells but not the pattern, so steps hidden by a smaller count come back when the
// count grows.
void StepSequencerRow::rebuildCells(int count)
{
    removeAllChildren();
    for (auto* cell : cells)
        cell->removeListener(this);
    cells.clear();
    otherChildren.clear();

    cellCount = juce::jlimit(1, maxSteps, count);
    // A gap is counted for each cell, the last one included: 200 pixels, 4 cells and a gap of 2
    // give (200 - 8) / 4 = 48, with cells at 0, 50, 100 and 150.
    const float cellWidth =
        (static_cast<float>(getWidth()) - cellSpacing * static_cast<float>(cellCount)) / static_cast<float>(cellCount);
    float x = 0.0f;
    for (int j = 0; j < cellCount && document != nullptr; ++j)
    {
        std::unique_ptr<juce::Component> built;
        createLayerComponent(*this, *manager, *document, buttonLayer, {}, built);
        auto* cell = dynamic_cast<SVGButton*>(built.get());
        if (cell == nullptr)
        {
            // Another kind of component stays a child without being a step; a bare drawable is not a child.
            if (built != nullptr && built->getParentComponent() == this)
                otherChildren.add(built.release());
            continue;
        }
        built.release();
        cell->setProperty(scalingKey, "stretched");
        cell->setProperty(indexKey, j);
        cell->repaint();
        cell->addListener(this);
        cell->setBounds(0, 0, juce::roundToInt(cellWidth), juce::roundToInt(static_cast<float>(cell->getHeight())));
        // The bounds take whole pixels while the transform carries the fractional x, so rounding
        // errors do not add up along the row.
        cell->setTransform(juce::AffineTransform::translation(x, 0.0f));
        cell->setVisible(true);
        x += cellWidth + cellSpacing;
        cells.add(cell);
    }
    refreshCells();
}

void StepSequencerRow::refreshCells()
{
    const auto bits = readState();
    const int position = getSequencePosition();
    // There are fewer cells than cellCount when the layer yields no button. A position outside the
    // cells dims none.
    for (int i = 0; i < cellCount && i < cells.size(); ++i)
    {
        cells[i]->setProperty(stepValueKey, bits[i]);
        cells[i]->setAlpha(i == position ? playingAlpha : 1.0f);
    }
}

// The limits are taken against maxSteps, not cellCount, so steps beyond the visible cells can be
// stored too. With a = 5 and b = 2, four bits from bit 2 are changed; switched on in an empty
// pattern they give "111100".
void StepSequencerRow::setRange(int a, int b, bool on)
{
    const int low = juce::jlimit(0, maxSteps - 1, juce::jmin(a, b));
    const int high = juce::jlimit(0, maxSteps - 1, juce::jmax(a, b));
    auto bits = readState();
    bits.setRange(low, high - low + 1, on);
    writeState(bits);
    refreshCells();
}

void StepSequencerRow::invertRange(int a, int b)
{
    const int low = juce::jlimit(0, maxSteps - 1, juce::jmin(a, b));
    const int high = juce::jlimit(0, maxSteps - 1, juce::jmax(a, b));
    auto bits = readState();
    for (int i = low; i <= high; ++i)
        bits.setBit(i, !bits[i]);
    writeState(bits);
    refreshCells();
}

void StepSequencerRow::applyToRows(const std::function<void(StepSequencerRow&)>& action, bool allRows)
{
    if (!allRows)
    {
        action(*this);
        return;
    }
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return;
    // This row is among the children and gets the action in its turn. The loop walks the live
    // child list, so an action must not add or remove children of the parent.
    for (auto* child : parent->getChildren())
        if (auto* row = dynamic_cast<StepSequencerRow*>(child))
            action(*row);
}

void StepSequencerRow::buttonClicked(juce::Button* button)
{
    auto* cell = dynamic_cast<SVGButton*>(button);
    if (cell == nullptr)
        return;
    const int index = static_cast<int>(cell->SVGClass::properties[indexKey]);
    const int mods = static_cast<int>(cell->SVGClass::properties[modifiersKey]);
    const bool on = cell->getToggleState();

    // Shift is tested before the command key, and Alt combines with either. Each row starts from
    // its own lastIndex: after step 2, a Shift click that switches step 6 on sets steps 2 to 6.
    applyToRows(
        [&](StepSequencerRow& row) {
            if ((mods & juce::ModifierKeys::shiftModifier) != 0)
                row.setRange(row.lastIndex, index, on);
            else if ((mods & juce::ModifierKeys::commandModifier) != 0)
                row.invertRange(0, maxSteps - 1);
            else
                row.setRange(index, index, on);
        },
        (mods & juce::ModifierKeys::altModifier) != 0);

    // Done after the edit, which still needs the previous index. The sibling rows get the new one
    // too, so a later Shift click in another row starts from the same step.
    if (getParentComponent() != nullptr)
        applyToRows([index](StepSequencerRow& row) { row.lastIndex = index; }, true);
}
} // namespace Orvane
