/*
 * Shows a long list by keeping a light record per laid-out element and building real components
 * just for records near the view. setCellData measures one prototype per genre and fills the
 * records; layout then places them and sizes the scrolled component. A scroll runs update, which
 * builds near cells and can free far ones, and then reportVisibleCells, which compares the visible
 * cells with the last report. The number in a component's ID links cell and record, and the
 * record's created flag stops a second build. valueTreePropertyChanged sets the layout flags
 * before loading data, because filling uses them.
 */
#include "orvane/widgets/SVGCachedFlexBox.h"

#include "orvane/svg/SVGControlTree.h"
#include "orvane/svg/SVGDocument.h"
#include "orvane/svg/SVGManager.h"
#include "orvane/svg/SVGNames.h"
#include "orvane/widgets/BoxFrame.h"

#include <algorithm>
#include <map>

namespace Orvane
{
namespace
{
namespace FlexNames = SVGNames::FlexBox;
const juce::String cachedSendPos{ "sendPos" };
const juce::Identifier presetArrayKey{ "presetArray" };

// The area is half open: with x from 0 to 100, a corner at 0 is inside and one at 100 is outside.
bool cornerInside(juce::Point<int> corner, const juce::Rectangle<int>& area)
{
    return corner.x >= area.getX() && corner.y >= area.getY() && corner.x < area.getRight()
           && corner.y < area.getBottom();
}
} // namespace

// Compares ID and bounds first, then each property the record holds. Properties the component has
// beyond those do not prevent a match, and a component that is no SVGClass matches on ID and
// bounds alone.
bool SVGCachedFlexBox::CellRecord::matches(juce::Component* component) const
{
    if (component == nullptr || component->getComponentID() != id || component->getBounds() != bounds)
        return false;
    if (const auto* object = dynamic_cast<const SVGClass*>(component))
        for (const auto& entry : properties)
            if (object->properties[entry.name] != entry.value)
                return false;
    return true;
}

// ---------------------------------------------------------------------------------------------------------------

SVGCachedFlexBox::ViewedComponent::ViewedComponent(SVGCachedFlexBox* ownerBox) : owner(ownerBox) {}

SVGCachedFlexBox::ViewedComponent::~ViewedComponent() { deleteCells(); }

void SVGCachedFlexBox::ViewedComponent::deleteCells()
{
    // The map holds plain pointers to the cells, so it is emptied before they are deleted.
    cellsByRecord.clear();
    while (!cellComponents.isEmpty())
        cellComponents.removeLast();
}

juce::Component* SVGCachedFlexBox::ViewedComponent::getCellForRecord(int index) const
{
    const auto found = cellsByRecord.find(index);
    return found != cellsByRecord.end() ? found->second : nullptr;
}

// Tries the index map first and falls back to walking the children, which also finds components
// whose ID is not a record index. Turning the number back into text rejects IDs such as "07" or
// "abc", which would otherwise be looked up as 7 and 0.
bool SVGCachedFlexBox::ViewedComponent::hasChildWithID(const juce::String& id) const
{
    // A record's cell is found by its index without walking every built cell.
    if (const int index = id.getIntValue(); index >= 0 && juce::String(index) == id)
        if (const auto* cell = getCellForRecord(index); cell != nullptr && cell->getComponentID() == id)
            return true;
    for (auto* child : getChildren())
        if (child->getComponentID() == id)
            return true;
    return false;
}

// Recomputes the bounds of the records and this component's own size; cells already built are not
// moved. A spacing of zero or less means the stored spacing, and a width or height of zero or less
// means the current size. Just the one along the main axis is read.
void SVGCachedFlexBox::ViewedComponent::layout(int spacingOverride, int width, int height)
{
    const int s = spacingOverride > 0 ? spacingOverride : spacing;
    const int length = horizontal ? (width > 0 ? width : getWidth()) : (height > 0 ? height : getHeight());
    const int padding =
        horizontal || owner == nullptr ? 0 : static_cast<int>(owner->SVGClass::properties[FlexNames::topPadding]);
    const int n = static_cast<int>(records.size());
    // Without a length along the main axis the records are dropped too, not merely the cells, so
    // the component needs a size before it is filled. New records must be supplied afterwards.
    if (length <= 0 || n == 0)
    {
        records.clear();
        deleteCells();
        return;
    }

    // From here on sizes are spoken of as main (along the row) and cross, so that one loop serves
    // both orientations.
    const auto mainSize = [this](const CellRecord& r) { return horizontal ? r.getWidth() : r.getHeight(); };
    const auto crossSize = [this](const CellRecord& r) { return horizontal ? r.getHeight() : r.getWidth(); };

    int extent = wrap ? length : 0;
    const bool centring = centre && !wrap;
    auto rows = startFlexRows(n, padding, s, length, centring, [&](int i) {
        const auto& record = records[static_cast<size_t>(i)];
        return std::optional(std::pair(mainSize(record), crossSize(record)));
    });

    for (int k = 0; k < n; ++k)
    {
        auto& record = records[static_cast<size_t>(k)];
        const int w = mainSize(record);
        const int h = crossSize(record);
        // A full row must be broken before the cell is placed, or the cell would land past the end
        // of the old row. Without wrapping the total length is summed instead: three cells of 50
        // with padding 10 and spacing 5 give 65, 120 and then 170, as no spacing follows the last
        // cell.
        if (wrap)
            rows.wrapIfFull(w, length);
        else
            extent += (k == 0 ? padding : 0) + w + (k == n - 1 ? 0 : s);
        // Rows follow each other without the spacing; only cells within a row are spaced.
        rows.rowExtent = std::max(rows.rowExtent, h);
        record.setBounds(rows.cellBounds(horizontal, w, h));
        rows.position += w + s;
    }

    // Wrapped and centred content keeps the given length; a plain row grows to its summed extent,
    // which is what makes it scrollable.
    const int main = wrap || centring ? length : extent;
    const int cross = rows.depth(wrap);
    setSize(horizontal ? main : cross, horizontal ? cross : main);
}

// Passing the component's own records lays them out again without copying. Cells already built
// stay as they are.
void SVGCachedFlexBox::ViewedComponent::setCellRecords(const std::vector<CellRecord>& newRecords)
{
    if (&newRecords != &records)
        records = newRecords;
    layout(spacing, -1, -1);
}

// The caller becomes the owner of the returned component. Null means the genre gave nothing, or
// something that is no SVGClass, which is deleted here.
juce::Component* SVGCachedFlexBox::ViewedComponent::createCellComponent(const CellRecord& record)
{
    auto component = owner->manager->createComponentForGenre(record.genre, nullptr);
    auto* cell = dynamic_cast<SVGClass*>(component.get());
    if (cell == nullptr)
        return nullptr;
    // Bounds are set last, so whatever setting the properties does to them, the cell ends up where
    // the record says, as CellRecord::matches requires.
    cell->setProperties(record.properties, nullptr);
    component->setComponentID(record.id);
    component->setBounds(record.bounds);
    return component.release();
}

// Builds the batch first and adds it in one go, so the created callback hears of all its cells
// together. It is also called, with an empty array, when nothing was built.
void SVGCachedFlexBox::ViewedComponent::createCells(const std::vector<CellRecord>& toBuild)
{
    juce::Array<juce::Component*> built;
    for (const auto& record : toBuild)
    {
        if (hasChildWithID(record.id))
            continue;
        auto* cell = createCellComponent(record);
        if (cell == nullptr)
            continue; // tried again at the next update
        // The passed records are copies, so the flag has to be set on the stored record, found
        // through the ID. A negative number turns into a huge size_t and fails the range check.
        const auto index = static_cast<size_t>(record.id.getIntValue());
        if (index < records.size())
            records[index].created = true;
        built.add(cell);
    }
    addCellComponents(built);
}

// Takes ownership of the components. The whole batch is added and shown before any of it is
// registered with the control tree, and the callback comes last, so the application sees cells
// that are already in place.
void SVGCachedFlexBox::ViewedComponent::addCellComponents(const juce::Array<juce::Component*>& components)
{
    for (auto* component : components)
    {
        cellComponents.add(component);
        addAndMakeVisible(component);
        const auto& id = component->getComponentID();
        // With duplicate IDs the first component keeps the map entry.
        if (const int index = id.getIntValue(); index >= 0 && juce::String(index) == id)
            cellsByRecord.try_emplace(index, component);
    }
    if (const auto tree = owner->getControlTree())
        for (auto* component : components)
            tree->registerComponentTree(component);
    if (owner->cellsCreatedCallback)
        owner->cellsCreatedCallback(owner, components);
}

// Adds one component at a time, so a second one with the same ID in the same array is left out as
// well. A component left out is not taken over and still belongs to the caller. The created
// callback runs once for each one added.
void SVGCachedFlexBox::ViewedComponent::addCellsIfMissing(const juce::Array<juce::Component*>& components)
{
    for (auto* component : components)
        if (!hasChildWithID(component->getComponentID()))
            addCellComponents({ component });
}

// The fraction moves the point through the record along the main axis: in a horizontal box, index
// 2.5 with record 2 at x 200 and 80 wide gives x 240. An index past the last record gives the
// origin.
juce::Point<int> SVGCachedFlexBox::ViewedComponent::getPositionForIndex(float index) const
{
    const auto i = static_cast<int>(index);
    if (i < 0 || i >= static_cast<int>(records.size()))
        return {};
    const auto& bounds = records[static_cast<size_t>(i)].bounds;
    const float fraction = index - static_cast<float>(i);
    return horizontal
               ? bounds.getPosition().translated(juce::roundToInt(fraction * static_cast<float>(bounds.getWidth())), 0)
               : bounds.getPosition().translated(0,
                                                 juce::roundToInt(fraction * static_cast<float>(bounds.getHeight())));
}

// ---------------------------------------------------------------------------------------------------------------

SVGCachedFlexBox::SVGCachedFlexBox(const SVGManager& managerToUse,
                                   const std::shared_ptr<juce::XmlElement>& templateDocument,
                                   const juce::XmlElement* placingElement)
    : SVGContainer(managerToUse)
{
    // The viewed component has to exist before the properties are applied below, since the handler
    // stores the layout flags in it. The viewport owns it.
    viewport.setViewedComponent(new ViewedComponent(this), true);
    addAndMakeVisible(viewport);

    auto& p = SVGClass::properties;
    // Defaults go in before initialise, so that a value it brings replaces them, and without
    // notifying this box, which is not set up yet.
    p.setPropertyExcludingListener(this, FlexNames::hBars, true, nullptr);
    p.setPropertyExcludingListener(this, FlexNames::vBars, true, nullptr);
    p.setPropertyExcludingListener(this, FlexNames::autoScroll, false, nullptr);

    SVGClass::initialise(*this, managerToUse, templateDocument, placingElement);
    SVGCachedFlexBox::valueTreePropertyChanged(p, {});
    createHitArea(templateDocument);
    // Connected after the first properties are applied. Scrolling during construction does not
    // need it, because setCellData and scrollToCell call update themselves.
    viewport.onVisibleAreaChanged = [this](const juce::Rectangle<int>& area) {
        update(area);
        reportVisibleCells(area);
    };

    if (p.hasProperty(SVGNames::ComboBox::scrollThumbColour))
        setColour(juce::ScrollBar::thumbColourId,
                  managerToUse.parseColour(p[SVGNames::ComboBox::scrollThumbColour].toString()));
}

// The viewport and its cells are members and die after this body. The callbacks are dropped first,
// so the application is not called about a box that is half destroyed.
SVGCachedFlexBox::~SVGCachedFlexBox()
{
    visibleCells.clear();
    visibleAreaCallback = nullptr;
    visibleCellsCallback = nullptr;
    cellsCreatedCallback = nullptr;
    cellsFreedCallback = nullptr;
    while (!borderComponents.isEmpty())
        borderComponents.removeLast();
}

SVGCachedFlexBox::ViewedComponent* SVGCachedFlexBox::getViewedComponent() const
{
    return dynamic_cast<ViewedComponent*>(viewport.getViewedComponent());
}

// Removes records and cells without calling the freed callback. Emptying visibleCells keeps the
// next report from listing deleted cells as having left.
void SVGCachedFlexBox::clearCells()
{
    if (auto* viewed = getViewedComponent())
    {
        viewed->records.clear();
        viewed->deleteCells();
    }
    visibleCells.clear();
}

// An array is the list itself, an object is searched for its cells entry, and anything else leaves
// the box empty. The old content is gone in each case.
void SVGCachedFlexBox::setCellData(const juce::var& data)
{
    clearCells();
    auto* viewed = getViewedComponent();
    if (viewed == nullptr)
        return;

    if (const auto* elements = data.getArray())
    {
        const bool isHorizontal = varToBool(SVGClass::properties[FlexNames::horizontal]);
        const bool wraps = varToBool(SVGClass::properties[FlexNames::wrap]);
        // One prototype per genre, built only to measure it and deleted when the fill ends.
        std::map<juce::String, std::unique_ptr<juce::Component>> prototypes;
        int k = 0;
        for (const auto& element : *elements)
        {
            auto* object = element.getDynamicObject();
            if (object == nullptr)
                continue;
            CellRecord record;
            record.properties = object->getProperties();
            record.genre = element[SVGNames::Document::genre].toString();
            record.setId(juce::String(k++));

            // A genre that built nothing is stored as null too, so it is tried once per fill and
            // not once per element.
            auto found = prototypes.find(record.genre);
            if (found == prototypes.end())
                found = prototypes.emplace(record.genre, manager->createComponentForGenre(record.genre, nullptr)).first;
            const auto* prototype = found->second.get();
            // A genre that builds nothing has no size to lay out: no record (it still counts in "cellCount").
            if (prototype == nullptr)
                continue;
            // Only the size matters here; layout replaces the position.
            record.setBounds(prototype->getBounds());

            // A nested container has to be as long as its own content before it is built. With
            // uniform cells of 120 by 24 and 5 nested elements, a vertical box gives it a height
            // of 120, or the container's minimum height if that is larger, and a horizontal box a
            // width of 600.
            if (auto* container = dynamic_cast<SVGContainer*>(found->second.get()); container != nullptr && !wraps)
            {
                const auto uniform = container->getUniformCellBounds();
                if (uniform.getWidth() > 0 && uniform.getHeight() > 0)
                {
                    // The preset array wins over the cell data. With neither, the count is 0 and a
                    // vertical record falls back to the container's minimum height.
                    const auto* nested = element[presetArrayKey].getArray();
                    if (nested == nullptr)
                        nested = element[FlexNames::cellData].getArray();
                    const int n = nested != nullptr ? nested->size() : 0;
                    if (isHorizontal)
                        record.setSize(uniform.getWidth() * n, record.getHeight());
                    else
                        record.setSize(record.getWidth(),
                                       std::max(uniform.getHeight() * n, container->getMinimumHeight()));
                }
            }
            viewed->records.push_back(record);
        }
        viewed->layout(-1, -1, -1);
        // Set after the layout, so a listener of the count finds the records placed, though their
        // cells are not built yet.
        SVGClass::properties.setProperty(FlexNames::cellCount, elements->size(), nullptr);
    }
    else if (data.getDynamicObject() != nullptr)
    {
        // The inner call does the building, reporting and scrolling, so nothing may follow it
        // here.
        setCellData(data[FlexNames::cells]);
        return;
    }

    const auto area = viewport.getViewArea();
    update(area);
    reportVisibleCells(area);
    // A fresh fill starts at the first cell, unless a stored view position is there to decide.
    if (!SVGClass::properties.hasProperty(FlexNames::viewPos))
        scrollToCell(0);
}

// Also runs its callbacks when no cell was built. While the viewed component is hidden nothing is
// built or freed.
void SVGCachedFlexBox::update(const juce::Rectangle<int>& area)
{
    auto* viewed = getViewedComponent();
    if (viewed == nullptr)
        return;
    // One view size is added on every side: a view of 400 by 300 at the origin builds from (-400,
    // -300) over 1200 by 900.
    const juce::Rectangle<int> buildArea(area.getX() - area.getWidth(), area.getY() - area.getHeight(),
                                         area.getWidth() * 3, area.getHeight() * 3);
    std::vector<CellRecord> toBuild;
    if (viewed->isVisible())
        for (std::size_t i = 0; i < viewed->records.size(); ++i)
        {
            auto& record = viewed->records[i];
            if (record.created || !record.bounds.intersects(buildArea))
                continue;
            // The owner changes the stored record before it is copied for building, so the new
            // cell gets the fresh data. It receives a reference into the vector and must not add
            // or remove records.
            if (prepareRecordCallback)
                prepareRecordCallback(static_cast<int>(i), record);
            toBuild.push_back(record);
        }
    viewed->createCells(toBuild);
    if (freesFarCells)
        freeCellsFarFrom(area);

    if (visibleAreaCallback)
        visibleAreaCallback(this, area);
    if (SVGClass::properties[SVGNames::Control::cmd].toString() == cachedSendPos)
    {
        // Read again, because the callback above may have scrolled the view.
        const auto current = viewport.getViewArea();
        sendCommand(juce::Array<juce::var>{ current.getX(), current.getY() });
    }
}

void SVGCachedFlexBox::freeCellsFarFrom(const juce::Rectangle<int>& area)
{
    auto* viewed = getViewedComponent();
    // An empty area would intersect no record and free the whole list.
    if (viewed == nullptr || area.isEmpty() || !viewed->isVisible())
        return;
    // Larger than the area update builds in, so small scrolls back and forth do not delete and
    // rebuild the same cells. With a view 300 high at the top, cells are built down to 600 and
    // freed from 900 on.
    const auto keepArea = area.expanded(area.getWidth() * 2, area.getHeight() * 2);
    juce::Array<int> freed;
    // Runs backwards, because removing a cell shifts those after it.
    for (int i = viewed->cellComponents.size(); --i >= 0;)
    {
        auto* cell = viewed->cellComponents.getUnchecked(i);
        const auto& id = cell->getComponentID();
        const int index = id.getIntValue();
        // Cells whose ID names no record cannot be rebuilt from one, so they are kept.
        if (index < 0 || juce::String(index) != id || static_cast<std::size_t>(index) >= viewed->records.size())
            continue;
        auto& record = viewed->records[static_cast<std::size_t>(index)];
        // Where the record lies now: a relayout moves the records, not the cells already built.
        if (record.bounds.intersects(keepArea))
            continue;
        // Lets update build the cell again when the record comes near.
        record.created = false;
        // The map and visibleCells must forget the cell before the removal below deletes it. The
        // map entry may belong to another cell with the same ID, hence the comparison.
        if (viewed->getCellForRecord(index) == cell)
            viewed->cellsByRecord.erase(index);
        visibleCells.removeAllInstancesOf(cell);
        viewed->cellComponents.remove(i);
        freed.add(index);
    }
    // The cells no longer exist at this point, so the callback gets record indices.
    if (!freed.isEmpty() && cellsFreedCallback)
        cellsFreedCallback(this, freed);
}

void SVGCachedFlexBox::reportVisibleCells(const juce::Rectangle<int>& area)
{
    auto* viewed = getViewedComponent();
    if (viewed == nullptr)
        return;
    juce::Array<juce::Component*> visibleNow;
    for (int i = viewed->getNumChildComponents(); --i >= 0;)
    {
        auto* child = viewed->getChildComponent(i);
        const auto b = child->getBounds();
        if (child->isVisible()
            && (cornerInside(b.getTopLeft(), area) || cornerInside(b.getTopRight(), area)
                || cornerInside(b.getBottomLeft(), area) || cornerInside(b.getBottomRight(), area)))
            visibleNow.add(child);
    }
    // If A and B were visible last time and B and C are now, the callback gets B and C as visible
    // and A as left.
    juce::Array<juce::Component*> left;
    for (auto* cell : visibleCells)
        if (!visibleNow.contains(cell))
            left.add(cell);
    if (visibleCellsCallback)
        visibleCellsCallback(this, visibleNow, left);
    visibleCells = visibleNow;
}

void SVGCachedFlexBox::notifyCellsCreated(const juce::Array<juce::Component*>& cells)
{
    if (cellsCreatedCallback)
        cellsCreatedCallback(this, cells);
}

// The index counts cells in the order they were built, not records; out of range gives null.
juce::Component* SVGCachedFlexBox::getCellComponent(int index) const
{
    auto* viewed = getViewedComponent();
    return viewed != nullptr ? viewed->cellComponents[index] : nullptr;
}

SVGControl* SVGCachedFlexBox::getCellControl(int index) const
{
    return dynamic_cast<SVGControl*>(getCellComponent(index));
}

int SVGCachedFlexBox::getNumCellComponents() const
{
    auto* viewed = getViewedComponent();
    return viewed != nullptr ? viewed->cellComponents.size() : 0;
}

// Climbs from the component through its parents until one matches a record, so a control inside a
// cell leads to that cell. Gives -1 when none does. The match includes the properties, so a cell
// whose values differ from its record's is passed over.
int SVGCachedFlexBox::getCellIndexOf(juce::Component* component) const
{
    auto* viewed = getViewedComponent();
    if (viewed == nullptr)
        return -1;
    for (; component != nullptr; component = component->getParentComponent())
        for (const auto& record : viewed->records)
            if (record.matches(component))
                return component->getComponentID().getIntValue();
    return -1;
}

// In a box that keeps its cells, the index first names a built cell in build order, and a record
// only when no such cell exists.
void SVGCachedFlexBox::scrollToCell(int index)
{
    auto* viewed = getViewedComponent();
    if (viewed == nullptr)
        return;
    // A box that frees far cells has no lasting build order: there the index names the record.
    if (auto* cell = freesFarCells ? nullptr : viewed->cellComponents[index])
        viewport.setViewPosition(cell->getPosition());
    else if (index >= 0 && index < static_cast<int>(viewed->records.size()))
        viewport.setViewPosition(viewed->records[static_cast<size_t>(index)].bounds.getPosition());
    // Needed even if the position did not change, since the viewport then reports no new area.
    update(viewport.getViewArea());
}

void SVGCachedFlexBox::updateLayout()
{
    layOutBoxViewport(*this, SVGClass::properties, viewport, getViewedComponent(), borderLeft, borderTop, borderRight,
                      borderBottom);
}

void SVGCachedFlexBox::setBorderComponents(const juce::Array<juce::Component*>& components)
{
    replaceBoxFrame(*this, borderComponents, components);
    resized();
}

void SVGCachedFlexBox::setAccessibleDescription(const juce::String& text)
{
    setAccessible(false);
    for (auto* child : getChildren())
        child->setAccessible(false);
    // The viewport is one of the children handled above, so it gets its description after the
    // loop.
    viewport.setAccessibleDescription(text);
}

void SVGCachedFlexBox::resized()
{
    // The border sizes are passed here first, because updateLayout uses them to place the
    // viewport.
    layoutBoxFrame(*this, borderComponents, borderLeft, borderTop, borderRight, borderBottom);
    updateLayout();
}

void SVGCachedFlexBox::enablementChanged() { updateDisabledAlpha(*this); }

void SVGCachedFlexBox::paint(juce::Graphics& g) { paintBoxUnderlay(g, *this, SVGClass::properties, viewport); }

// The order matters for the first call with a null key, which applies the loaded properties
// together: layout flags come before the cell data, and the data before the view position that
// scrolls over it.
void SVGCachedFlexBox::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& key)
{
    if (tree != SVGClass::properties)
        return;
    auto& p = SVGClass::properties;
    auto* viewed = getViewedComponent();

    if (viewed != nullptr)
    {
        // Stores a value in its field and lays the records out again only if it really changed and
        // affects their places.
        const auto store = [&](const juce::Identifier& name, auto& field, auto value, bool relayout) {
            if (!isProperty(name, key))
                return;
            const bool changed = field != value;
            field = value;
            if (changed && relayout)
                viewed->layout(-1, -1, -1);
        };
        store(FlexNames::wrap, viewed->wrap, varToBool(p[FlexNames::wrap]), true);
        store(FlexNames::centre, viewed->centre, varToBool(p[FlexNames::centre]), false);
        store(FlexNames::spacing, viewed->spacing, static_cast<int>(p[FlexNames::spacing]), true);
        store(FlexNames::horizontal, viewed->horizontal, varToBool(p[FlexNames::horizontal]), true);
    }

    if (key.isNull() || key == FlexNames::vBars || key == FlexNames::hBars)
        viewport.setScrollBarsShown(varToBool(p[FlexNames::vBars]), varToBool(p[FlexNames::hBars]), false, false);

    if (isProperty(FlexNames::scrollCellID, key) && p.hasProperty(FlexNames::scrollCellID))
        scrollToCell(static_cast<int>(p[FlexNames::scrollCellID]));

    if (isProperty(SVGNames::Control::listen, key))
        updatePropertyListeners();

    // An array held in the properties wins; the resource at the URL is loaded only without one.
    const auto loadNamedCellData = [&] {
        if (p[FlexNames::cellData].isArray())
            setCellData(p[FlexNames::cellData]);
        else if (p[SVGNames::Addressing::absoluteURL].toString().isNotEmpty())
            loadCellDataResource(*this, *manager, p, FlexNames::cellData);
    };
    if (isProperty(FlexNames::cellData, key))
        loadNamedCellData();
    if (key == SVGNames::Addressing::absoluteURL && !p[FlexNames::cellData].isArray())
        loadNamedCellData();

    if (isProperty(FlexNames::viewPos, key))
        if (const auto* position = p[FlexNames::viewPos].getArray())
        {
            // A missing coordinate counts as 0.
            const int x = position->size() > 0 ? static_cast<int>((*position)[0]) : 0;
            const int y = position->size() > 1 ? static_cast<int>((*position)[1]) : 0;
            // A y of 1000 gives a step of 100, so the view stops at 100, 101, 200, 201 and so on
            // up to 1001.
            const int step = static_cast<int>(static_cast<double>(y) / 10.0);
            // Stepping passes over every record on the way, so each is built.
            for (int j = 1; j <= 10; ++j)
            {
                viewport.setViewPosition(x, j * step);
                update(viewport.getViewArea());
                viewport.setViewPosition(x, j * step + 1);
                update(viewport.getViewArea());
            }
        }

    applyProperty(*this, key, true);
}
} // namespace Orvane
