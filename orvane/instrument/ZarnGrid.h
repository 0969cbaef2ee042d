#pragma once

#include "orvane/widgets/SVGFlexBox.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <bitset>
#include <memory>
#include <optional>
#include <unordered_map>

namespace Orvane
{
class SVGButton;

// A grid of step buttons for an instrument plug-in: up to 64 rows of the genre "ZarnGridRow" and up to 16
// columns, each column a zone of the MIDI keyboard in which at most one row is selected. The plug-in drives it
// through properties ("numRows", "colourArray", "zarnRanges", "zarnState", ...) and reads back the selection
// ("zarnState") and a colouring of the keyboard ("colourKeys"). While keys of a zone are held on the attached
// keyboard state, the selected cell's column lights up.
//
// Row r is the cell at index rows - 1 - r of the box, since the box shows its cells last-first.
class ZarnGrid : public SVGFlexBox,
                 public juce::Button::Listener,
                 public juce::MidiKeyboardState::Listener,
                 public juce::Timer
{
public:
    static constexpr const char* classKeyword = "ZarnGrid";
    static constexpr int maxRows = 64;
    static constexpr int maxColumns = 16;

    // Column number (1-based) to the set of allowed row numbers (bit index = row index + 1).
    using AllowedCells = std::unordered_map<int, std::bitset<128>>;

    ZarnGrid(const SVGManager& manager, const std::shared_ptr<juce::XmlElement>& templateDocument,
             const juce::XmlElement* placingElement);
    ~ZarnGrid() override;

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void buttonClicked(juce::Button* button) override;
    void handleNoteOn(juce::MidiKeyboardState* source, int channel, int note, float velocity) override;
    void handleNoteOff(juce::MidiKeyboardState* source, int channel, int note, float velocity) override;
    void timerCallback() override;

    // Switches cell (row, column) on or off; with notify the selection state is updated and written back.
    void setCell(int row, int column, bool on, bool notify);
    // Applied the next time a column's colours are restored.
    void setAllowedCells(const AllowedCells& cells);
    // Width kept, height = the content's height + 3.
    void fitHeightToContent();
    // Every cell of the row, with notification.
    void setRow(int row, bool on);
    void setRowProperty(int row, const juce::Identifier& key, const juce::var& value);
    void setColumnProperty(int column, const juce::Identifier& key, const juce::var& value);
    // The first row of the column whose button is on, other than the given row; -1 when none.
    int findSelectedRow(int column, int exceptRow = -1) const;
    // The top-left of the row's cell relative to the grid; (0, 0) when the row has no cell.
    juce::Point<int> getRowPosition(int row) const;
    juce::Component* getRowCell(int row) const;
    void clearButtons();

    SVGButton* getButton(int row, int column) const;
    juce::String getRowColour(int row) const { return rowColours[row]; }

    std::array<std::array<SVGButton*, maxColumns>, maxRows> buttons{};
    int rows = 64;
    int columns = 16;
    int rowHeight = 12;
    bool commandHeld = false;
    bool controlHeld = false;
    bool shiftHeld = false;
    bool rowsBuilt = false;
    std::atomic<bool> notesChanged{ true };
    juce::HashMap<juce::Button*, std::pair<int, int>> buttonPlaces{ 101 };
    juce::HashMap<int, juce::String> rowColours{ 101 };
    int lastRow = 0;
    int lastColumn = 0;
    juce::Array<juce::var> state;
    std::array<int, 128> zoneOfKey{};
    std::optional<AllowedCells> allowedCells;
    juce::String noSelectionColour{ "argb#1affffff" };
    std::shared_ptr<juce::MidiKeyboardState> keyboardState;

protected:
    // The modifier keys at the moment of a click; the realtime query unless a derived class knows better.
    virtual juce::ModifierKeys readModifiers() const;

private:
    void buildRows();
    void applyRowIcons();
    void applyState();
    void applyColourArray();
    void applyRanges();
    void applyEnabledColumns();
    void attachKeyboard();
    void detachKeyboard();
    void clearColumn(int column);
    void restoreColumnColours(int column);
    bool columnHasSelection(int column) const;
    juce::String columnColour(int column) const;
    void updateColourKeys();
    void writeState();
    void storeEntry(int column, const juce::Array<juce::var>& entry);
    bool isEnabled(int row, int column) const;
};
} // namespace Orvane
