/*
 * Builds a row for one instrument out of the layers of an SVG template: background, icon, title, a
 * list of preset cells and further layers. Properties set on the row are passed on to the matching
 * layer, and the list's size in turn sets the row's height. New cells are described and announced
 * in one command; cells made before a control tree is available wait in pendingCells until the
 * "tree" property changes. While the enclosing viewport scrolls, the row listens to its content
 * and slides icon and title so that they stay in view.
 */
#include "orvane/instrument/PresetInstrumentRow.h"

#include "orvane/foundation/DebugLog.h"
#include "orvane/svg/SVGControlTree.h"
#include "orvane/svg/SVGDocument.h"
#include "orvane/svg/SVGManager.h"
#include "orvane/widgets/SVGCachedFlexBox.h"
#include "orvane/widgets/SVGDynamicIcon.h"

#include <algorithm>

namespace Orvane
{
namespace
{
const juce::String iconLayer{ "presetInstrumentIcon" };
const juce::String titleLayer{ "titleLabel" };
const juce::String listLayer{ "presetList" };
const juce::String presetRowGenre{ "PresetListBoxRow" };
const juce::String previewCommand{ "previewBuildRequested" };
const juce::String playButton{ "btnPlay" };
const juce::Identifier cmdKey{ "cmd" };
const juce::Identifier classKey{ "class" };
const juce::Identifier titleKey{ "title" };
const juce::Identifier presetIconKey{ "icon" };
const juce::Identifier hideIconKey{ "hideIcon" };
const juce::Identifier presetArrayKey{ "presetArray" };
const juce::Identifier absoluteURLKey{ "absoluteURL" };
const juce::Identifier presetTreeKey{ "tree" };
const juce::Identifier targetsKey{ "targets" };
const juce::Identifier propertyKey{ "property" };
const juce::Identifier presetValueKey{ "value" };
// Of a cell's targets, only these properties go into the announcement.
const juce::StringArray describedProperties{ "previewId", "name", "family" };

juce::Viewport* findEnclosingViewport(juce::Component& component)
{
    return component.findParentComponentOfClass<juce::Viewport>();
}
} // namespace

PresetInstrumentRow::PresetInstrumentRow(const SVGManager& managerToUse,
                                         const std::shared_ptr<juce::XmlElement>& templateDocument,
                                         const juce::XmlElement* placingElement)
    : SVGContainer(managerToUse)
{
    if (templateDocument == nullptr)
    {
        debugLog("Error: svgClassElement is required and must not be nullptr in this case");
        return;
    }
    // The row listens to itself to learn when it is placed under a viewport.
    addComponentListener(this);
    initialise(*this, managerToUse, templateDocument, placingElement);
    // Set after initialise, so it replaces a command set there, and without calling this row's own
    // property handler.
    SVGClass::properties.setPropertyExcludingListener(this, cmdKey, previewCommand, nullptr);

    // With another root tag the row has no layers; the methods below therefore check icon, title
    // and list before use.
    if (templateDocument->hasTagName("svg") || templateDocument->hasTagName("g"))
        build(templateDocument);
}

PresetInstrumentRow::~PresetInstrumentRow()
{
    // The viewport's content may outlive the row, so it must not keep a pointer to it.
    if (auto* content = watchedContent.get())
        content->removeComponentListener(this);
    removeComponentListener(this);
    pendingCells.clear();
    // The callback captures this, so it is cut before the list and the other children are
    // destroyed.
    if (auto* list = dynamic_cast<SVGCachedFlexBox*>(presetList.get()))
        list->setCellsCreatedCallback(nullptr);
    icon.reset();
    titleLabel.reset();
    presetList.reset();
    background.reset();
    otherLayers.clear();
}

void PresetInstrumentRow::build(const std::shared_ptr<juce::XmlElement>& templateDocument)
{
    const auto& document = *templateDocument;
    auto& metrics = manager->presetRowMetrics;
    // A sample row is created only while the manager has no usable size; the result is stored
    // there, so later rows skip the step.
    if (metrics.defaultRowBounds.getWidth() < 1 || metrics.defaultRowBounds.getHeight() < 1)
        if (const auto row = manager->createComponentForGenre(presetRowGenre, nullptr))
            metrics.defaultRowBounds = row->getBounds();

    juce::Point<int> offset;
    if (SVGClass::properties[classKey].toString() == classKeyword)
        if (const auto whole = manager->createDrawable(document))
        {
            setBounds(whole->getLocalBounds());
            // Drawables carry their place in the document. If the whole drawing starts at (12, 8),
            // the row starts at 0, 0 and each layer is moved back by (12, 8). For another class
            // the offset stays zero and the bounds stay as they are.
            offset = whole->getPosition();
        }

    // A group template is wrapped into an "svg" root to be filtered, as for the layer components.
    const bool wrap = document.hasTagName("svg");
    auto ids = collectGenreIDs(document, true);
    // The background is what remains when every collected layer is dropped, so the full list of
    // ids is needed here.
    if (const auto rest = filterSVGLayers(document, dropListedLayers, ids, wrap, true))
        if (auto drawable = manager->createDrawable(*rest))
        {
            drawable->setBounds(drawable->getBounds() - offset);
            background = std::move(drawable);
            addAndMakeVisible(*background);
        }

    // Removed only after the background is made: these three get their own members below, and the
    // loop over the remaining ids must not build them twice.
    ids.removeString(iconLayer);
    ids.removeString(listLayer);
    ids.removeString(titleLayer);
    createLayerComponent(*this, *manager, document, iconLayer, offset, icon);
    createLayerComponent(*this, *manager, document, titleLayer, offset, titleLabel);
    createLayerComponent(*this, *manager, document, listLayer, offset, presetList);

    // Installed before layoutPresetList hands over the cell data, so that cells created then are
    // reported too.
    if (auto* list = dynamic_cast<SVGCachedFlexBox*>(presetList.get()))
        list->setCellsCreatedCallback(
            [this](SVGCachedFlexBox*, const juce::Array<juce::Component*>& cells) { cellsCreated(cells); });

    // The resting places of icon and title. updateStickyHeader works from these and not from the
    // current positions, so shifts do not add up.
    if (icon != nullptr)
        iconPosition = icon->getPosition();
    if (titleLabel != nullptr)
        titlePosition = titleLabel->getPosition();

    for (const auto& id : ids)
    {
        // Each remaining id is cut out as a drawing of its own, which gives the bounds; a
        // component made from the element is preferred, and the drawing itself stands in when
        // there is none.
        const auto layer = filterSVGLayers(document, keepListedLayers, juce::StringArray(id), wrap, true);
        if (layer == nullptr)
            continue;
        auto drawable = manager->createDrawable(*layer);
        if (drawable == nullptr)
            continue;
        std::unique_ptr<juce::Component> component;
        if (const auto* element = findSVGElementByName(layer.get(), id, true))
            component = manager->createComponent(*element);
        if (component != nullptr)
        {
            component->setBounds(drawable->getBounds() - offset);
            otherLayers.add(component.release());
        }
        else
        {
            // addChildComponent below does not show what it adds, so a plain drawing is made
            // visible here while a component keeps its own setting.
            drawable->setVisible(true);
            otherLayers.add(drawable.release());
        }
    }
    for (auto* layer : otherLayers)
        addChildComponent(layer);

    layoutPresetList();
    createHitArea(templateDocument);
    // Taken after layoutPresetList, which may have made the row taller. A height already stored
    // for the manager is kept.
    if (metrics.defaultRowHeight == 0)
        metrics.defaultRowHeight = getHeight();
}

juce::Rectangle<int> PresetInstrumentRow::getUniformCellBounds() { return manager->presetRowMetrics.defaultRowBounds; }

// The height stored for the manager, which may differ from that of this row.
int PresetInstrumentRow::getMinimumHeight() { return manager->presetRowMetrics.defaultRowHeight; }

bool PresetInstrumentRow::iconHidden() const { return varToBool(SVGClass::properties[hideIconKey]); }

void PresetInstrumentRow::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& key)
{
    if (tree != SVGClass::properties)
        return;
    auto& p = SVGClass::properties;

    if (isProperty(titleKey, key) && p[titleKey].isString() && titleLabel != nullptr)
        if (auto* label = dynamic_cast<SVGClass*>(titleLabel.get()))
            label->setProperty(presetValueKey, p[titleKey]);
    if (isProperty(presetIconKey, key))
        if (auto* dynamicIcon = dynamic_cast<SVGDynamicIcon*>(icon.get()))
            dynamicIcon->setProperty(presetIconKey, p[presetIconKey]);
    // Checked on every change whatever its key, and after the icon property has been passed on.
    if (iconHidden())
        if (auto* dynamicIcon = dynamic_cast<SVGDynamicIcon*>(icon.get()))
        {
            dynamicIcon->setVisible(false);
            updateStickyHeader();
        }
    if (key == presetArrayKey || key == absoluteURLKey)
        layoutPresetList();
    // Cells held back by cellsCreated are announced now. Clearing the list afterwards keeps them
    // from being announced again at the next change.
    if (isProperty(presetTreeKey, key))
    {
        juce::Array<juce::Component*> live;
        for (const auto& cell : pendingCells)
            if (auto* component = cell.get()) // a cell deleted before registration is passed over
                live.add(component);
        handleCells(live);
        updateStickyHeader();
        pendingCells.clear();
    }
    applyProperty(*this, key, true);
}

void PresetInstrumentRow::layoutPresetList()
{
    auto* list = dynamic_cast<SVGCachedFlexBox*>(presetList.get());
    if (list == nullptr)
        return;
    auto* viewed = list->getViewedComponent();
    // The content gets the list's size before the cells are set, and its height is read again
    // afterwards.
    if (viewed != nullptr)
        viewed->setBounds(list->getLocalBounds());
    list->setCellData(SVGClass::properties[presetArrayKey]);
    // The list grows but does not shrink: content of 240 in a list of 180 makes list and row 240
    // high, while content of 100 leaves 180. A height of 0 changes nothing.
    const int h = std::max(viewed != nullptr ? viewed->getHeight() : 0, list->getHeight());
    if (h > 0)
    {
        list->setBounds(list->getX(), list->getY(), list->getWidth(), h);
        setBounds(0, 0, getWidth(), h);
    }
}

void PresetInstrumentRow::cellsCreated(const juce::Array<juce::Component*>& cells)
{
    // Registration needs the control tree, so without one the cells are only remembered.
    if (getControlTree() != nullptr)
    {
        handleCells(cells);
        return;
    }
    for (auto* cell : cells)
        pendingCells.add(cell);
}

void PresetInstrumentRow::handleCells(const juce::Array<juce::Component*>& cells)
{
    // The list also reports updates that made no cell; those are no new presets to announce.
    if (cells.isEmpty())
        return;
    const auto tree = getControlTree();
    juce::Array<juce::var> descriptions;
    for (auto* cell : cells)
    {
        const auto* object = dynamic_cast<const SVGClass*>(cell);
        if (object == nullptr || !object->properties.isValid())
            continue;
        // Cells without a list of targets are left out of both the announcement and the
        // registration.
        const auto* targets = object->properties[targetsKey].getArray();
        if (targets == nullptr)
            continue;

        // The juce::var below takes ownership; no path leaves the loop before that.
        auto* description = new juce::DynamicObject();
        for (const auto& target : *targets)
        {
            const auto property = target[propertyKey].toString();
            // Targets for "name" and "colour" leave only "name" in the description. A target
            // without a value gives an empty string.
            if (describedProperties.contains(property))
                description->setProperty(property, target.getProperty(presetValueKey, juce::String()));
        }
        // A cell at "row/cell3" gives "row/cell3/btnPlay". The same URL is looked up in the
        // registry, so a cell whose button is already there is not registered twice, though it is
        // still announced.
        const auto url = getURL(*cell) + "/" + playButton;
        description->setProperty(absoluteURLKey, url);
        if (tree != nullptr && !tree->registry.getChildWithProperty(absoluteURLKey, url).isValid())
            tree->registerComponentTree(cell);
        descriptions.add(juce::var(description));
    }
    // One command carries all descriptions, and it goes out even if every cell was passed over.
    sendCommand(descriptions);
}

void PresetInstrumentRow::updateStickyHeader()
{
    if (icon == nullptr || titleLabel == nullptr || watchedContent == nullptr)
        return;
    // Adds up the offsets from the icon's parent to the viewport, the viewport's own included. A
    // negative sum tells how far the row's top has moved above the edge.
    int sum = 0;
    for (auto* ancestor = icon->getParentComponent(); ancestor != nullptr; ancestor = ancestor->getParentComponent())
    {
        sum += ancestor->getY();
        if (dynamic_cast<juce::Viewport*>(ancestor) != nullptr)
            break;
    }

    const int titleHeight = titleLabel->getHeight();
    // Without the icon the title rests at the top of the row.
    const int titleBase = iconHidden() ? 0 : titlePosition.y;
    if (sum < 0)
    {
        const int rowHeight = getHeight();
        icon->setTopLeftPosition(iconPosition.x,
                                 iconPosition.y + std::min(-sum, rowHeight - (titlePosition.y + titleHeight)));
        // With a row of 150, a title at 10 and 20 high, a sum of -60 puts the title at 70. At -140
        // the shift stops at 120, so the title's lower edge meets the row's end at 150 and does
        // not leave it.
        titleLabel->setTopLeftPosition(titlePosition.x,
                                       titleBase + std::min(-sum, rowHeight - titleBase - titleHeight));
    }
    else
    {
        icon->setTopLeftPosition(iconPosition);
        titleLabel->setTopLeftPosition(titlePosition.x, titleBase);
    }
}

void PresetInstrumentRow::mouseDown(const juce::MouseEvent&) { trigger(); }

void PresetInstrumentRow::componentParentHierarchyChanged(juce::Component& component)
{
    // The watched content reports to this same listener, so its own changes of parent are ignored.
    if (&component != this)
        return;
    auto* viewport = findEnclosingViewport(*this);
    if (viewport == nullptr || viewport->getViewedComponent() == nullptr)
        return;
    // The old content is left first; otherwise a row moved to another viewport would listen to
    // both.
    if (auto* previous = watchedContent.get())
        previous->removeComponentListener(this);
    watchedContent = viewport->getViewedComponent();
    watchedContent->addComponentListener(this);
}

void PresetInstrumentRow::componentMovedOrResized(juce::Component& component, bool, bool)
{
    // A viewport scrolls by moving its content, so this is the scroll signal. The row's own moves
    // arrive here as well and are passed over.
    if (&component == watchedContent.get())
        updateStickyHeader();
}
} // namespace Orvane
