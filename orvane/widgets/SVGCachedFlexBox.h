#pragma once

#include "orvane/widgets/SVGContainer.h"
#include "orvane/widgets/SVGViewPort.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Orvane
{
// The flex box for long lists. Filling it builds one record per data element (where the cell lies, its genre
// and properties); a cell component is built only when its record comes within one view size of the visible
// area, and then stays until the next fill. The application hears of built cells, of the cells that entered
// and left the view, and of the visible area through callbacks.
class SVGCachedFlexBox : public SVGContainer, public juce::Component
{
public:
    static constexpr const char* classKeyword = "CachedFlexBox";

    struct CellRecord
    {
        void reset() { *this = CellRecord(); }
        void setBounds(juce::Rectangle<int> newBounds) { bounds = newBounds; }
        void setSize(int width, int height) { bounds.setSize(width, height); }
        int getWidth() const { return bounds.getWidth(); }
        int getHeight() const { return bounds.getHeight(); }
        void setId(const juce::String& newId) { id = newId; }
        // The component is this record's cell, where the record says and with the record's properties.
        bool matches(juce::Component* component) const;

        juce::Rectangle<int> bounds;
        juce::NamedValueSet properties;
        juce::String genre;
        juce::String id;
        bool created = false;
    };

    class ViewedComponent : public juce::Component
    {
    public:
        explicit ViewedComponent(SVGCachedFlexBox* owner);
        ~ViewedComponent() override;

        void layout(int spacingOverride, int width, int height);
        void setCellRecords(const std::vector<CellRecord>& newRecords);
        void createCells(const std::vector<CellRecord>& toBuild);
        juce::Component* createCellComponent(const CellRecord& record);
        void addCellComponents(const juce::Array<juce::Component*>& components);
        void addCellsIfMissing(const juce::Array<juce::Component*>& components);
        juce::Point<int> getPositionForIndex(float index) const;
        // Deletes every built cell, last first.
        void deleteCells();
        bool hasChildWithID(const juce::String& id) const;
        // The built cell whose component ID is that record index; null when none is built.
        juce::Component* getCellForRecord(int index) const;

        SVGCachedFlexBox* owner;
        std::vector<CellRecord> records;
        juce::OwnedArray<juce::Component> cellComponents;
        // Built cells by record index (their component ID), so a lookup does not walk every built cell.
        std::unordered_map<int, juce::Component*> cellsByRecord;
        bool horizontal = false;
        bool wrap = false;
        bool centre = false;
        int spacing = 0;
    };

    using VisibleAreaCallback = std::function<void(SVGCachedFlexBox*, const juce::Rectangle<int>&)>;
    using VisibleCellsCallback =
        std::function<void(SVGCachedFlexBox*, juce::Array<juce::Component*>, juce::Array<juce::Component*>)>;
    using CellsCreatedCallback = std::function<void(SVGCachedFlexBox*, const juce::Array<juce::Component*>&)>;
    // Called for each record whose cell is about to be built, with its index, so the owner can bring a record
    // whose data changed while it had no cell up to date first.
    using PrepareRecordCallback = std::function<void(int, CellRecord&)>;
    // Called with the record indices whose cells were freed (see setFreesFarCells).
    using CellsFreedCallback = std::function<void(SVGCachedFlexBox*, const juce::Array<int>&)>;

    SVGCachedFlexBox(const SVGManager& manager, const std::shared_ptr<juce::XmlElement>& templateDocument,
                     const juce::XmlElement* placingElement);
    ~SVGCachedFlexBox() override;

    void setCellData(const juce::var& data) override;
    void updateLayout() override;
    void resized() override;
    void enablementChanged() override;
    void paint(juce::Graphics& g) override;
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& key) override;

    void setAccessibleDescription(const juce::String& text);
    void setVisibleCellsCallback(VisibleCellsCallback callback) { visibleCellsCallback = std::move(callback); }
    void setCellsCreatedCallback(CellsCreatedCallback callback) { cellsCreatedCallback = std::move(callback); }
    void setVisibleAreaCallback(VisibleAreaCallback callback) { visibleAreaCallback = std::move(callback); }
    void setPrepareRecordCallback(PrepareRecordCallback callback) { prepareRecordCallback = std::move(callback); }
    void setCellsFreedCallback(CellsFreedCallback callback) { cellsFreedCallback = std::move(callback); }
    // With this set, an update also deletes the built cells whose records lie more than two view sizes from the
    // visible area (their records become not created, and are built again when they come near): the memory
    // and the per-cell work of a long list then follow the view, not the part of the list ever seen. The
    // remaining cells keep their build order, and scrollToCell takes its index as a record's. Off by default: a box whose users count on every cell built so
    // far staying built keeps them.
    void setFreesFarCells(bool shouldFree) { freesFarCells = shouldFree; }
    juce::Component* getCellComponent(int index) const;
    SVGControl* getCellControl(int index) const;
    int getNumCellComponents() const;
    int getCellIndexOf(juce::Component* component) const;
    void scrollToCell(int index);
    void setBorderComponents(const juce::Array<juce::Component*>& components);
    void clearCells();
    ViewedComponent* getViewedComponent() const;
    void notifyCellsCreated(const juce::Array<juce::Component*>& cells);

    // Builds the cells of the records near the area (one view size around it) and reports the area.
    void update(const juce::Rectangle<int>& area);
    // Tells which cells are visible in the area and which left it since the last report.
    void reportVisibleCells(const juce::Rectangle<int>& area);
    // Deletes the built cells whose records lie outside the area grown by two view sizes on every side.
    void freeCellsFarFrom(const juce::Rectangle<int>& area);

    SVGViewPort viewport;
    juce::OwnedArray<juce::Component> borderComponents;
    VisibleAreaCallback visibleAreaCallback;
    VisibleCellsCallback visibleCellsCallback;
    CellsCreatedCallback cellsCreatedCallback;
    PrepareRecordCallback prepareRecordCallback;
    CellsFreedCallback cellsFreedCallback;
    bool freesFarCells = false;
    juce::Array<juce::Component*> visibleCells;
    int borderLeft = 0;
    int borderTop = 0;
    int borderRight = 0;
    int borderBottom = 0;
};
} // namespace Orvane
