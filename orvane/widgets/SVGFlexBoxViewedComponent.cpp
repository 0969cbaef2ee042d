/*
 * Owns the cells of a flex box and places them one after another along a main axis, which is the
 * width for a row and the height for a column. Adding cells, or changing direction, wrapping or
 * spacing, runs the layout; it reads the size of each cell, sets its bounds and, unless packing
 * against the end, finally sizes this component to match. The lookups use those bounds and the
 * order of the owning array, so they reflect the latest layout.
 */
#include "orvane/widgets/SVGFlexBoxViewedComponent.h"

#include "orvane/svg/SVGControlTree.h"
#include "orvane/svg/SVGDocument.h"
#include "orvane/svg/SVGNames.h"
#include "orvane/widgets/BoxFrame.h"
#include "orvane/widgets/SVGFlexBox.h"

#include <algorithm>

namespace Orvane
{
namespace
{
namespace FlexNames = SVGNames::FlexBox;

// A cell is left out of the layout when it is missing or a control marked "zeroSize"; such a control is
// shrunk to nothing on the way.
bool takesPart(juce::Component* cell)
{
    if (cell == nullptr)
        return false;
    if (const auto* control = dynamic_cast<const SVGControl*>(cell);
        control != nullptr && varToBool(control->properties[FlexNames::zeroSize]))
    {
        // The former size is not kept, so clearing the mark later does not bring it back by
        // itself.
        cell->setSize(0, 0);
        return false;
    }
    return true;
}
} // namespace

SVGFlexBoxViewedComponent::SVGFlexBoxViewedComponent(SVGFlexBox* ownerBox) : owner(ownerBox)
{
    setAccessible(false);
    setInterceptsMouseClicks(true, true);
}

// Deletes the cells while this is still a complete component, so each can detach from its parent.
SVGFlexBoxViewedComponent::~SVGFlexBoxViewedComponent() { clearCells(); }

void SVGFlexBoxViewedComponent::addCells(const juce::Array<juce::Component*>& newCells, bool reversed)
{
    if (newCells.isEmpty())
        return;

    // Numbering continues after the cells already held, so a cell appended to a filled box does not take
    // the ID (and control URL) of the first one.
    const int firstNumber = cells.size();
    const int count = newCells.size();
    for (int j = 0; j < count; ++j)
    {
        // Reversal changes the order of placement but not the number a cell gets: three cells put
        // reversed into an empty box are laid out as 2, 1, 0 and carry those IDs.
        const int index = reversed ? count - 1 - j : j;
        auto* cell = newCells.getUnchecked(index);
        if (cell == nullptr)
            continue;
        // The array becomes the owner here; a cell must not be deleted elsewhere or be added
        // twice.
        cells.add(cell);
        addAndMakeVisible(cell);
        // Numbering wins over the ID property. With both switched off the cell keeps the ID it
        // came with.
        if (autoIncIds)
            cell->setComponentID(juce::String(firstNumber + index));
        else if (const auto* object = dynamic_cast<const SVGClass*>(cell); usePropertyForIDs && object != nullptr)
            cell->setComponentID(object->properties[SVGNames::Addressing::componentID].toString());
    }

    layout(spacing, -1, -1);

    if (!autoRegisterCells || owner == nullptr)
        return;
    // Registration comes after naming, because the control URL depends on the component ID.
    if (const auto tree = owner->getControlTree())
        for (auto* cell : newCells)
            if (cell != nullptr)
                tree->registerComponentTree(cell);
}

// Deleting a cell also removes it from the child list. This component keeps its size, since
// nothing is laid out here.
void SVGFlexBoxViewedComponent::clearCells()
{
    while (!cells.isEmpty())
        cells.removeLast();
}

void SVGFlexBoxViewedComponent::layout(int spacingOverride, int width, int height)
{
    const int s = spacingOverride > 0 ? spacingOverride : spacing;
    // The length is the room along the main axis, and the axis may be the width or the height.
    const int length = horizontal ? (width > 0 ? width : getWidth()) : (height > 0 ? height : getHeight());
    // Top padding applies to columns only and needs an owner to read it from.
    const int padding =
        horizontal || owner == nullptr ? 0 : static_cast<int>(owner->SVGClass::properties[FlexNames::topPadding]);
    const int n = cells.size();
    // Without room or cells nothing is moved and the present size stays.
    if (length <= 0 || n == 0)
        return;

    const auto mainSize = [this](const juce::Component& c) { return horizontal ? c.getWidth() : c.getHeight(); };
    const auto crossSize = [this](const juce::Component& c) { return horizontal ? c.getHeight() : c.getWidth(); };

    int extent = wrap || alignFlexEnd ? length : 0;
    // Wrapping takes precedence over centring.
    const bool centring = centre && !wrap;
    // The measuring callback and the loop below both ask takesPart, so a skipped cell takes up no
    // room in either.
    auto rows = startFlexRows(n, padding, s, length, centring, [&](int i) -> std::optional<std::pair<int, int>> {
        auto* cell = cells.getUnchecked(i);
        if (!takesPart(cell))
            return std::nullopt;
        return std::pair(mainSize(*cell), crossSize(*cell));
    });

    // Counts only the cells that take part, so padding goes before the first one that is really
    // placed.
    int k = 0;
    for (auto* cell : cells)
    {
        if (!takesPart(cell))
            continue;
        const int w = mainSize(*cell);
        const int h = crossSize(*cell);

        if (alignFlexEnd)
        {
            // The first cell ends flush with the far edge: length 200 and a cell of 50 give a
            // start of 150.
            if (k == 0)
                rows.position = length - w;
        }
        else if (wrap)
        {
            // Has to come before the row extent and the bounds are worked out, so that a cell
            // moved to a new row counts there.
            rows.wrapIfFull(w, length);
        }
        else
        {
            // Adds padding before the first cell and spacing between cells. Sizes 30, 40 and 50
            // with padding 5 and spacing 10 give 45, 95 and finally 145.
            extent += (k == 0 ? padding : 0) + w + (k == n - 1 ? 0 : s);
        }
        rows.rowExtent = std::max(rows.rowExtent, h + s);

        cell->setBounds(rows.cellBounds(horizontal, w, h));
        rows.position += alignFlexEnd ? -(w + s) : w + s;
        ++k;
    }

    // Packed cells were measured from the far edge, so this component keeps its size.
    if (alignFlexEnd)
        return;
    // A wrapping box is as deep as its rows together; a single row is as deep as its deepest cell and the
    // spacing after it.
    const int main = wrap || centring ? length : extent;
    const int cross = rows.depth(wrap);
    // Turns main and cross back into width and height.
    setSize(horizontal ? main : cross, horizontal ? cross : main);
}

void SVGFlexBoxViewedComponent::setHorizontal(bool shouldBeHorizontal)
{
    if (std::exchange(horizontal, shouldBeHorizontal) != shouldBeHorizontal)
        layout(spacing, -1, -1);
}

void SVGFlexBoxViewedComponent::setWrap(bool shouldWrap)
{
    if (std::exchange(wrap, shouldWrap) != shouldWrap)
        layout(spacing, -1, -1);
}

void SVGFlexBoxViewedComponent::setSpacing(int newSpacing)
{
    if (std::exchange(spacing, newSpacing) != newSpacing)
        layout(spacing, -1, -1);
}

juce::Component* SVGFlexBoxViewedComponent::getCellContaining(juce::Component* component) const
{
    // Climbs the parents, so a label deep inside a cell leads to that cell.
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
        if (cells.contains(c))
            return c;
    return nullptr;
}

bool SVGFlexBoxViewedComponent::containsCell(juce::Component* component) const
{
    return component != nullptr && cells.contains(component);
}

int SVGFlexBoxViewedComponent::getCellIndexOf(juce::Component* component) const
{
    auto* cell = getCellContaining(component);
    return cell != nullptr ? cells.indexOf(cell) : -1;
}

juce::Component* SVGFlexBoxViewedComponent::getCellAt(juce::Point<int> position) const
{
    // Later cells are painted over earlier ones, so searching from the end finds the topmost where
    // they overlap.
    for (int i = cells.size(); --i >= 0;)
        if (auto* cell = cells.getUnchecked(i); cell != nullptr && cell->getBounds().contains(position))
            return cell;
    return nullptr;
}

juce::Point<int> SVGFlexBoxViewedComponent::getPositionForIndex(float index) const
{
    // The whole part picks the cell and the rest moves along it: index 2.5 with cell 2 at Y 100
    // and 40 high gives Y 120. Conversion cuts towards zero, so -0.5 still picks cell 0 and lands
    // half its size before it.
    const int i = static_cast<int>(index);
    const float fraction = index - static_cast<float>(i);
    const auto* cell = juce::isPositiveAndBelow(i, cells.size()) ? cells.getUnchecked(i) : nullptr;
    if (cell == nullptr)
        return {};
    const auto b = cell->getBounds();
    return horizontal ? juce::Point<int>(
               static_cast<int>(static_cast<float>(b.getX()) + fraction * static_cast<float>(b.getWidth())), b.getY())
                      : juce::Point<int>(b.getX(), static_cast<int>(static_cast<float>(b.getY())
                                                                    + fraction * static_cast<float>(b.getHeight())));
}
} // namespace Orvane
