/*
 * Keeps a grid of toggle buttons in which a column has at most one selected row, and derives
 * colour ranges for keyboard keys from the selection. buildRows must come first: it makes the
 * cells, caches their buttons and empties the selection. Clicks, given states and whole-row edits
 * then pass through setCell, which updates the buttons, the state array and "colourKeys". In that
 * array entry c + 1 belongs to column c and its element r + 1 to row r; entry 0 belongs to no
 * column. Note callbacks raise a flag that the timer turns into highlights.
 */
#include "orvane/instrument/ZarnGrid.h"

#include "orvane/foundation/ValueHelpers.h"
#include "orvane/svg/SVGControlTree.h"
#include "orvane/svg/SVGDocument.h"
#include "orvane/widgets/SVGButton.h"
#include "orvane/widgets/SVGDynamicIcon.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Orvane
{
namespace
{
const juce::Identifier numRowsKey{ "numRows" };
const juce::Identifier rowIconKey{ "zarnRowIcon" };
const juce::Identifier stateKey{ "zarnState" };
const juce::Identifier colourArrayKey{ "colourArray" };
const juce::Identifier rangesKey{ "zarnRanges" };
const juce::Identifier keyboardKey{ "keyboard" };
const juce::Identifier treeKey{ "tree" };
const juce::Identifier enabledColumnsKey{ "zarnEnabledColumns" };
const juce::Identifier noSelectionColourKey{ "noSelectionColour" };
const juce::Identifier cellDataKey{ "cellData" };
const juce::Identifier colourKeysKey{ "colourKeys" };
const juce::Identifier gridNameKey{ "gridName" };
const juce::Identifier reversedKey{ "reversed" };
const juce::Identifier vBarsKey{ "vBars" };
const juce::Identifier buttonColourKey{ "buttonColour" };
const juce::Identifier showHighlightKey{ "showHighlight" };
const juce::Identifier enableKey{ "enable" };
const juce::Identifier iconKey{ "icon" };

const juce::String rowGenre{ "ZarnGridRow" };
const juce::String rowButtonPrefix{ "zarnRowButton" };
const juce::String defaultRowColour{ "argb#ff00e1b2" };
const juce::String heldColour{ "argb#ffbdccd4" };
const juce::String transparent{ "argb#00000000" };

juce::var cellObject(std::initializer_list<std::pair<juce::Identifier, juce::var>> properties)
{
    auto* object = new juce::DynamicObject();
    for (const auto& [key, value] : properties)
        object->setProperty(key, value);
    return juce::var(object);
}

// A fresh copy of one selection entry: entries are juce::var arrays, which share their storage between copies.
// Changing one in place would also change the value last written to "zarnState", so the tree would see no
// change when the new state is written.
juce::Array<juce::var> entryCopy(const juce::var& entry)
{
    if (const auto* elements = entry.getArray())
        return *elements;
    return {};
}

// A non-array entry or an index past its end counts as not set, so entries may be shorter than the
// number of rows.
bool elementIsSet(const juce::var& entry, int index)
{
    const auto* elements = entry.getArray();
    return elements != nullptr && index < elements->size() && static_cast<int>((*elements)[index]) != 0;
}
} // namespace

ZarnGrid::ZarnGrid(const SVGManager& managerToUse, const std::shared_ptr<juce::XmlElement>& templateDocument,
                   const juce::XmlElement* placingElement)
    : SVGFlexBox(managerToUse, templateDocument, placingElement, nullptr)
{
    auto& p = SVGClass::properties;
    p.setPropertyExcludingListener(this, reversedKey, true, nullptr);
    p.setPropertyExcludingListener(this, vBarsKey, false, nullptr);
    ZarnGrid::valueTreePropertyChanged(p, {});
    scrollToEnd();
    startTimerHz(30);
}

ZarnGrid::~ZarnGrid()
{
    stopTimer();
    detachKeyboard();
    clearButtons();
}

juce::ModifierKeys ZarnGrid::readModifiers() const { return juce::ModifierKeys::getCurrentModifiersRealtime(); }

void ZarnGrid::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& key)
{
    SVGFlexBox::valueTreePropertyChanged(tree, key);
    if (tree != SVGClass::properties)
        return;

    // The row count goes first, since branches below work on the buttons and row colours that
    // buildRows sets up.
    if (isProperty(numRowsKey, key))
        buildRows();
    if (isProperty(rowIconKey, key))
        applyRowIcons();
    if (isProperty(stateKey, key))
        applyState();
    if (isProperty(colourArrayKey, key))
        applyColourArray();
    if (isProperty(rangesKey, key))
        applyRanges();
    if (isProperty(keyboardKey, key) || isProperty(treeKey, key))
        attachKeyboard();
    if (isProperty(enabledColumnsKey, key))
        applyEnabledColumns();
    if (isProperty(noSelectionColourKey, key) && SVGClass::properties.hasProperty(noSelectionColourKey))
        noSelectionColour = SVGClass::properties[noSelectionColourKey].toString();
}

// Starts over with new rows: the old buttons are dropped, the colours go back to the default and
// an empty selection is written to "zarnState". A selection therefore has to be given after the
// row count, not before.
void ZarnGrid::buildRows()
{
    auto& p = SVGClass::properties;
    const bool given = p.hasProperty(numRowsKey);
    rows = given ? std::clamp(static_cast<int>(p[numRowsKey]), 0, maxRows) : 16;

    clearButtons();

    juce::Array<juce::var> cells;
    const auto gridName = p.hasProperty(gridNameKey) ? " - " + p[gridNameKey].toString() : juce::String();
    for (int i = 0; i < rows; ++i)
    {
        const int number = i + 1;
        juce::Array<juce::var> targets{ makePropertyChange("rowNumberLabel", "value", number),
                                        makePropertyChange("volFader", "zarnId", number),
                                        makePropertyChange("panFader", "zarnId", number),
                                        makePropertyChange("fxTickBox", "zarnId", number) };
        for (int k = 1; k <= maxColumns; ++k)
            targets.add(makePropertyChange(rowButtonPrefix + juce::String(k), "zarnId", number));
        cells.add(cellObject(
            { { "genre", rowGenre }, { "info", "Zarn " + juce::String(number) + gridName }, { "targets", targets } }));
    }
    p.setPropertyExcludingListener(this, cellDataKey, cells, nullptr);
    setCellData(cells);

    rowColours.clear();
    for (int r = 0; r < rows; ++r)
    {
        auto* cell = getRowCell(r);
        if (cell == nullptr)
            continue;
        if (r == 0)
            rowHeight = cell->getHeight();
        rowColours.set(r, defaultRowColour);
        const int last = std::min(cell->getNumChildComponents(), maxColumns);
        for (int k = 1; k <= last; ++k)
        {
            auto* button = dynamic_cast<SVGButton*>(cell->findChildWithID(rowButtonPrefix + juce::String(k)));
            if (button == nullptr)
                continue;
            buttons[static_cast<size_t>(r)][static_cast<size_t>(k - 1)] = button;
            button->addListener(this);
            buttonPlaces.set(button, { r, k - 1 });
            columns = k;
        }
    }

    // Eight columns give nine entries, each an array with the single element -1, the mark of a
    // column that has not been set yet.
    state.clearQuick();
    for (int c = 0; c <= columns; ++c)
        state.add(juce::Array<juce::var>{ -1 });
    rowsBuilt = true;
    writeState();
    fitHeightToContent();
}

void ZarnGrid::applyRowIcons()
{
    const auto* icons = SVGClass::properties[rowIconKey].getArray();
    if (icons == nullptr)
        return;
    for (int r = 0; r < std::min(rows, icons->size()); ++r)
        if (auto* cell = getRowCell(r))
            if (auto* icon = dynamic_cast<SVGDynamicIcon*>(cell->findChildWithID(rowIconKey.toString())))
                icon->setProperty(iconKey, (*icons)[r]);
}

// Copies the given selection and shows it, without notification because the property already holds
// this value. An entry {0, 0, 1} at position 1 has its first set element at index 2 and selects
// row 1 of column 0; later set elements of the entry are passed over.
void ZarnGrid::applyState()
{
    const auto* given = SVGClass::properties[stateKey].getArray();
    if (given == nullptr)
        return;
    state.clearQuick();
    for (const auto& entry : *given)
        state.add(entry.isArray() ? juce::var(entryCopy(entry)) : entry);

    for (int c = 0; c + 1 < state.size(); ++c)
    {
        const auto* elements = state.getReference(c + 1).getArray();
        if (elements == nullptr)
            continue;
        for (int index = 1; index < elements->size(); ++index)
            if (static_cast<bool>((*elements)[index]))
            {
                setCell(index - 1, c, true, false);
                break;
            }
    }
}

// The array holds pairs of a colour and the row before which it ends, with -1 for the end of the
// grid. With 16 rows, {A, 4, B, -1} gives A to rows 0 to 3 and B to rows 4 to 15. An end at or
// before the start colours nothing. The buttons take up the new colours in restoreColumnColours.
void ZarnGrid::applyColourArray()
{
    const auto* pairs = SVGClass::properties[colourArrayKey].getArray();
    if (!rowsBuilt || pairs == nullptr)
        return;
    int start = 0;
    for (int i = 0; i + 1 < pairs->size(); i += 2)
    {
        const auto colour = (*pairs)[i].toString();
        int end = static_cast<int>((*pairs)[i + 1]);
        if (end == -1)
            end = rows;
        for (int r = start; r < end; ++r)
            rowColours.set(r, colour);
        if (end > start)
            start = end;
    }
}

// Element k is the zone of MIDI key k: 0 for none, otherwise a column number counted from 1. Keys
// beyond the end of the array get 0.
void ZarnGrid::applyRanges()
{
    const auto* keys = SVGClass::properties[rangesKey].getArray();
    if (keys == nullptr)
        return;
    for (int k = 0; k < 128; ++k)
        zoneOfKey[static_cast<size_t>(k)] = k < keys->size() ? static_cast<int>((*keys)[k]) : 0;
}

// The list holds column numbers counted from 1; columns in it are left as they are.
void ZarnGrid::applyEnabledColumns()
{
    const auto* enabled = SVGClass::properties[enabledColumnsKey].getArray();
    if (enabled == nullptr)
        return;
    for (int c = 0; c < columns; ++c)
    {
        if (enabled->contains(c + 1))
            continue;
        // The selection is cleared first because setCell ignores disabled cells and could not take
        // it back after the next step.
        const int selected = findSelectedRow(c);
        if (selected >= 0)
            setCell(selected, c, false, true);
        setColumnProperty(c, enableKey, false);
    }
}

void ZarnGrid::attachKeyboard()
{
    const auto name = SVGClass::properties[keyboardKey].toString();
    if (name.isEmpty())
        return;
    detachKeyboard();
    const auto tree = getControlTree();
    if (tree == nullptr || tree->keyboardStates == nullptr)
        return;
    keyboardState = tree->keyboardStates->contains(name) ? (*tree->keyboardStates)[name] : nullptr;
    if (keyboardState != nullptr)
        keyboardState->addListener(this);
}

void ZarnGrid::detachKeyboard()
{
    if (keyboardState != nullptr)
        keyboardState->removeListener(this);
}

bool ZarnGrid::isEnabled(int row, int column) const
{
    const auto* button = getButton(row, column);
    return button != nullptr && varToBool(button->SVGClass::properties.getProperty(enableKey, true));
}

// Selects or clears one cell and keeps the column to a single selected row. Cells out of range,
// disabled or without a button are left alone. With notify the change is recorded in state and
// "zarnState"; the buttons are switched silently either way, since a click message would lead back
// into buttonClicked.
void ZarnGrid::setCell(int row, int column, bool on, bool notify)
{
    if (row < 0 || column < 0 || row >= rows || column >= columns || !isEnabled(row, column))
        return;

    if (on)
    {
        // The cell's own row is left out of the search because a click has already toggled its
        // button. With no other row selected, the column may still wear noSelectionColour from its
        // last clearing, so the row colours are put back.
        if (findSelectedRow(column, row) >= 0)
            clearColumn(column);
        else
            restoreColumnColours(column);
        getButton(row, column)->setToggleState(true, juce::dontSendNotification);

        if (notify)
        {
            // The old selection goes to 0 and the new one to 1. Row 2 in an untouched column turns
            // {-1} into {0, 0, 0, 1}; moving on to row 0 gives {0, 1, 0, 0}.
            auto entry = entryCopy(state[column + 1]);
            int selected = -1;
            for (int index = 1; index < entry.size(); ++index)
                if (static_cast<int>(entry[index]) == 1)
                {
                    selected = index;
                    break;
                }
            if (selected >= 0)
                entry.set(selected, 0);
            else
                entry.set(0, 0);
            while (entry.size() <= row + 1)
                entry.add(0);
            entry.set(row + 1, 1);
            storeEntry(column, entry);
        }
    }
    else
    {
        if (notify && elementIsSet(state[column + 1], row + 1))
        {
            auto entry = entryCopy(state[column + 1]);
            entry.set(row + 1, 0);
            storeEntry(column, entry);
        }
        setColumnProperty(column, buttonColourKey, noSelectionColour);
        clearColumn(column);
    }

    if (notify)
        writeState();
    updateColourKeys();
}

void ZarnGrid::clearColumn(int column)
{
    for (int r = 0; r < maxRows; ++r)
        if (auto* button = getButton(r, column); button != nullptr && button->getToggleState())
            button->setToggleState(false, juce::dontSendNotification);
}

// Gives the column its row colours again, then disables the cells that allowedCells leaves out, in
// the whole grid and not just this column. Columns and rows count from 1 there: row 0 of column 0
// is bit 1 under key 1. A column without a key is disabled altogether.
void ZarnGrid::restoreColumnColours(int column)
{
    for (int r = 0; r < maxRows; ++r)
        if (auto* button = getButton(r, column))
            button->setProperty(buttonColourKey, rowColours[r]);
    if (!allowedCells.has_value())
        return;
    for (int c = 0; c < maxColumns; ++c)
    {
        const auto found = allowedCells->find(c + 1);
        for (int r = 0; r < maxRows; ++r)
        {
            auto* button = getButton(r, c);
            if (button == nullptr)
                continue;
            if (found == allowedCells->end() || !found->second.test(static_cast<size_t>(r + 1)))
                button->setProperty(enableKey, false);
        }
    }
}

bool ZarnGrid::columnHasSelection(int column) const { return findSelectedRow(column) >= 0; }

juce::String ZarnGrid::columnColour(int column) const
{
    if (column >= columns)
        return noSelectionColour;
    const int row = findSelectedRow(column);
    if (row < 0)
        return noSelectionColour;
    return rowColours[row];
}

// Joins neighbouring keys of one zone into a triple of first key, last key and colour. If keys 36
// to 47 form zone 1 and column 0 has a row of the default colour selected, the triple is 36, 47,
// "argb#6d00e1b2". A zone whose column has no selection gets the transparent colour; keys without
// a zone get no triple.
void ZarnGrid::updateColourKeys()
{
    juce::Array<juce::var> triples;
    int key = 0;
    while (key < 128)
    {
        const int zone = zoneOfKey[static_cast<size_t>(key)];
        if (zone <= 0)
        {
            ++key;
            continue;
        }
        int last = key;
        while (last + 1 < 128 && zoneOfKey[static_cast<size_t>(last + 1)] == zone)
            ++last;
        auto colour = columnColour(zone - 1);
        colour = colour == noSelectionColour ? transparent : colour.replace("#ff", "#6d");
        triples.add(key);
        triples.add(last);
        triples.add(colour);
        key = last + 1;
    }
    SVGClass::properties.setPropertyExcludingListener(this, colourKeysKey, triples, nullptr);
}

// Array::set appends when the index lies past the end, so without the padding the entry could land
// at another column's position.
void ZarnGrid::storeEntry(int column, const juce::Array<juce::var>& entry)
{
    // A state given through "zarnState" may be shorter than the columns.
    while (state.size() <= column + 1)
        state.add(juce::var());
    state.set(column + 1, entry);
}

void ZarnGrid::writeState() { SVGClass::properties.setPropertyExcludingListener(this, stateKey, state, nullptr); }

// The button already has its new toggle state here. A plain click edits one cell, Command or Ctrl
// the same row in every column, and Shift draws a line of selected cells from the last cell
// clicked without Shift.
void ZarnGrid::buttonClicked(juce::Button* button)
{
    const auto modifiers = readModifiers();
    commandHeld = modifiers.isCommandDown();
    controlHeld = modifiers.isCtrlDown();
    shiftHeld = modifiers.isShiftDown();

    if (!buttonPlaces.contains(button))
        return;
    const auto [row, column] = buttonPlaces[button];
    const bool on = button->getToggleState();

    if (shiftHeld)
    {
        // Two cells of one column cannot form such a line, as a column holds one selection, and
        // steps would be 0 in the divisions below.
        if (column == lastColumn)
        {
            button->setToggleState(false, juce::dontSendNotification);
            return;
        }
        const int steps = std::abs(column - lastColumn);
        // One cell per column, with the row offset truncated: from row 0, column 0 to row 2,
        // column 4 there are 4 steps and rowStep is 0.5, so columns 0 to 4 get rows 0, 0, 1, 1 and
        // 2.
        const float rowStep = static_cast<float>(row - lastRow) / static_cast<float>(steps);
        const float columnStep = static_cast<float>(column - lastColumn) / static_cast<float>(steps);
        for (int i = 0; i <= steps; ++i)
            setCell(lastRow + static_cast<int>(rowStep * static_cast<float>(i)),
                    lastColumn + static_cast<int>(columnStep * static_cast<float>(i)), true, true);
        return;
    }

    lastRow = row;
    lastColumn = column;
    if (commandHeld || controlHeld)
        for (int c = 0; c < columns; ++c)
            setCell(row, c, on, true);
    else
        setCell(row, column, on, true);
}

// MIDI callbacks may come on another thread than the message thread, so they just raise a flag and
// leave the components to the timer.
void ZarnGrid::handleNoteOn(juce::MidiKeyboardState*, int, int, float) { notesChanged = true; }

void ZarnGrid::handleNoteOff(juce::MidiKeyboardState*, int, int, float) { notesChanged = true; }

void ZarnGrid::timerCallback()
{
    if (!notesChanged || keyboardState == nullptr)
        return;
    // Lowered before the keys are read, so that a note arriving during the scan raises it again
    // and is seen at the next tick.
    notesChanged = false;

    std::array<bool, maxColumns> held{};
    for (int k = 0; k < 128; ++k)
    {
        const int zone = zoneOfKey[static_cast<size_t>(k)];
        if (zone > 0 && zone <= maxColumns && keyboardState->isNoteOnForChannels(0xffff, k))
            held[static_cast<size_t>(zone - 1)] = true;
    }

    for (int c = 0; c < columns; ++c)
    {
        // A column without a selection keeps its noSelectionColour, whether its keys are held or
        // not.
        if (!columnHasSelection(c))
            continue;
        if (held[static_cast<size_t>(c)])
        {
            setColumnProperty(c, buttonColourKey, heldColour);
            setColumnProperty(c, showHighlightKey, true);
        }
        else
        {
            restoreColumnColours(c);
            setColumnProperty(c, showHighlightKey, false);
        }
    }
}

// Just stored here; it takes effect the next time restoreColumnColours runs.
void ZarnGrid::setAllowedCells(const AllowedCells& cells) { allowedCells = cells; }

void ZarnGrid::fitHeightToContent()
{
    if (const auto* viewed = getViewedComponent())
        setSize(getWidth(), viewed->getHeight() + 3);
}

// Switching a row on moves each column's selection to it, except where the cell is disabled.
void ZarnGrid::setRow(int row, bool on)
{
    for (int c = 0; c < columns; ++c)
        setCell(row, c, on, true);
}

void ZarnGrid::setRowProperty(int row, const juce::Identifier& key, const juce::var& value)
{
    for (int c = 0; c < maxColumns; ++c)
        if (auto* button = getButton(row, c))
            button->setProperty(key, value);
}

void ZarnGrid::setColumnProperty(int column, const juce::Identifier& key, const juce::var& value)
{
    for (int r = 0; r < maxRows; ++r)
        if (auto* button = getButton(r, column))
            button->setProperty(key, value);
}

// Goes by the buttons' toggle states, not by the state array, and returns the lowest matching row
// or -1.
int ZarnGrid::findSelectedRow(int column, int exceptRow) const
{
    for (int r = 0; r < maxRows; ++r)
        if (r != exceptRow)
            if (const auto* button = getButton(r, column); button != nullptr && button->getToggleState())
                return r;
    return -1;
}

// The cells run opposite to the row numbers: with 16 rows, row 0 is cell 15.
juce::Component* ZarnGrid::getRowCell(int row) const
{
    if (row < 0 || row >= rows)
        return nullptr;
    return getCell(rows - 1 - row);
}

juce::Point<int> ZarnGrid::getRowPosition(int row) const
{
    if (const auto* cell = getRowCell(row))
        return getLocalPoint(cell, juce::Point<int>());
    return {};
}

// Must run while the buttons still exist: buildRows calls it before the cells are replaced, the
// destructor before the base class is destroyed.
void ZarnGrid::clearButtons()
{
    for (auto& row : buttons)
        for (auto*& button : row)
        {
            if (button != nullptr)
                button->removeListener(this);
            button = nullptr;
        }
    buttonPlaces.clear();
}

// The bounds are those of the whole array, not of rows and columns, so loops may run to maxRows
// and maxColumns and skip the null pointers.
SVGButton* ZarnGrid::getButton(int row, int column) const
{
    if (row < 0 || column < 0 || row >= maxRows || column >= maxColumns)
        return nullptr;
    return buttons[static_cast<size_t>(row)][static_cast<size_t>(column)];
}
} // namespace Orvane
