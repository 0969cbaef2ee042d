/*
 * Fills a scrolling viewport with cells and maps a tree of properties onto layout flags, scroll
 * bars, cell data and view position. A whole set of cells, whether read from the template, built
 * from data or handed over, goes through the viewed component's clearCells and addCells, then
 * fitToContent, then the cell count. A resize lays out the frame, then the viewport, and may end
 * in fitToContent resizing the box once more under a guard flag. View movements come back through
 * reportViewPosition, which compares them with the last area it saw.
 */
#include "orvane/widgets/SVGFlexBox.h"

#include "orvane/svg/SVGDocument.h"
#include "orvane/svg/SVGManager.h"
#include "orvane/svg/SVGNames.h"
#include "orvane/widgets/BoxFrame.h"

#include <algorithm>
#include <utility>

namespace Orvane
{
namespace
{
namespace FlexNames = SVGNames::FlexBox;
// Read when a whole set of cells is put in; addCell passes false instead and appends in the given
// order.
const juce::Identifier flexReversedKey{ "reversed" };
// The value "cmd" must hold for reportViewPosition to send anything.
const juce::String flexSendPos{ "sendPos" };

// Builds the two-element array [x, y], the same shape that "viewPos" is read from.
juce::Array<juce::var> pair(int x, int y) { return { x, y }; }
} // namespace

SVGFlexBox::SVGFlexBox(const SVGManager& managerToUse, const std::shared_ptr<juce::XmlElement>& templateDocument,
                       const juce::XmlElement* placingElement, SVGFlexBoxViewedComponent* viewedComponent)
    : SVGContainer(managerToUse)
{
    // The final true gives the viewport ownership. The default viewed component gets this box as
    // its owner, through which it reads the top padding and reaches the control tree.
    viewport.setViewedComponent(viewedComponent != nullptr ? viewedComponent : new SVGFlexBoxViewedComponent(this),
                                true);
    addAndMakeVisible(viewport);

    // The defaults go in before initialise runs and without calling this box's own listener. The
    // call with an empty key further down then applies the settings in one pass.
    auto& p = SVGClass::properties;
    p.setPropertyExcludingListener(this, SVGNames::Generic::resizeToFitContent, false, nullptr);
    p.setPropertyExcludingListener(this, FlexNames::hBars, true, nullptr);
    p.setPropertyExcludingListener(this, FlexNames::hScroll, false, nullptr);
    p.setPropertyExcludingListener(this, FlexNames::vBars, true, nullptr);
    p.setPropertyExcludingListener(this, FlexNames::vScroll, false, nullptr);
    p.setPropertyExcludingListener(this, FlexNames::autoIncIds, true, nullptr);
    p.setPropertyExcludingListener(this, FlexNames::autoScroll, false, nullptr);

    viewport.onVisibleAreaChanged = [this](const juce::Rectangle<int>& area) { reportViewPosition(area); };

    SVGClass::initialise(*this, managerToUse, templateDocument, placingElement);
    // The class name is spelled out because a virtual call made during construction cannot reach a
    // derived override; that part of the object does not exist yet.
    SVGFlexBox::valueTreePropertyChanged(p, {});
    createHitArea(templateDocument);

    // The box takes the template's size before the cells are built. The size change runs resized,
    // which lays out the viewport, and the viewed component places no cells while its main length
    // is 0.
    if (templateDocument != nullptr)
    {
        if (const auto drawable = managerToUse.createDrawable(*templateDocument))
            setBounds(drawable->getLocalBounds());
        buildTemplateCells(*templateDocument);
    }

    // Looked up once, at construction. Without the property the thumb keeps the colour that the
    // look and feel gives it.
    if (p.hasProperty(SVGNames::ComboBox::scrollThumbColour))
        setColour(juce::ScrollBar::thumbColourId,
                  managerToUse.parseColour(p[SVGNames::ComboBox::scrollThumbColour].toString()));
}

// Deletes the frame pieces from last to first while the box is still whole, so each can detach
// from its parent. The viewport goes later with the other members and takes the viewed component
// and its cells along.
SVGFlexBox::~SVGFlexBox()
{
    while (!borderComponents.isEmpty())
        borderComponents.removeLast();
}

// For each genre ID in the cells group, cuts the template down to that one layer, draws it to
// learn its bounds, and builds the genre's component from it. The finished list goes to
// setCellComponents.
void SVGFlexBox::buildTemplateCells(const juce::XmlElement& templateDocument)
{
    const juce::XmlElement* group = nullptr;
    // Looks at direct children and does not stop at a match, so the last group with this ID wins.
    for (const auto* child : templateDocument.getChildIterator())
        if (child->getStringAttribute(SVGNames::Document::id) == FlexNames::cells.toString())
            group = child;
    if (group == nullptr)
        return;

    // Plain pointers without an owner until setCellComponents takes them over, so no early return
    // may be put between here and that call.
    juce::Array<juce::Component*> built;
    for (const auto& name : collectGenreIDs(*group, true))
    {
        const auto copy = filterSVGLayers(templateDocument, keepListedLayers, juce::StringArray(name), true, true);
        auto drawable = manager->createDrawable(*copy);
        if (drawable == nullptr)
            continue;

        std::unique_ptr<juce::Component> component;
        if (const auto* element = findSVGElementByName(copy.get(), name, true))
            component = manager->createComponent(*element);
        if (component == nullptr)
        {
            // When no component can be built, the drawing itself becomes the cell, which keeps the
            // place in the order filled.
            built.add(drawable.release());
            continue;
        }
        // This name lasts only while "autoIncIds" is off; with it on, addCells replaces the ID by
        // a number.
        if (name.isNotEmpty())
            component->setComponentID(name);
        component->setBounds(drawable->getBounds());
        built.add(component.release());
    }
    setCellComponents(built);
}

// Takes an array of cell objects, or an object that holds such an array under the cells key.
// Anything else leaves the box empty, since the old cells are deleted before the data is looked
// at.
void SVGFlexBox::setCellData(const juce::var& data)
{
    auto* viewed = getViewedComponent();
    if (viewed == nullptr)
        return;
    viewed->clearCells();

    const auto* elements = data.getArray();
    if (elements == nullptr)
    {
        // Unwraps one level and starts again. A missing key yields a void value, which is neither
        // array nor object, so the recursion ends there.
        if (data.getDynamicObject() != nullptr)
            setCellData(data[FlexNames::cells]);
        return;
    }

    juce::Array<juce::Component*> collected;
    for (const auto& element : *elements)
    {
        auto* object = element.getDynamicObject();
        // Entries that are not objects are skipped, so cell indices can be lower than array
        // indices: [object, 5, object] gives cells 0 and 1 when both objects can be built.
        if (object == nullptr)
            continue;
        auto component = manager->createComponentForGenre(element[SVGNames::Document::genre].toString(), nullptr);
        if (auto* cell = dynamic_cast<SVGClass*>(component.get()))
        {
            // The properties go on before addCells, because naming and layout there already read
            // values such as the component ID and "zeroSize".
            cell->setProperties(object->getProperties(), nullptr);
            collected.add(component.release());
        }
    }

    // The layout inside addCells gives the viewed component its size, so fitToContent has to
    // follow it. The count is set last, so a listener to it finds the cells in place.
    viewed->addCells(collected, varToBool(SVGClass::properties[flexReversedKey]));
    fitToContent();
    SVGClass::properties.setProperty(FlexNames::cellCount, collected.size(), nullptr);
}

// Takes ownership whatever happens: without a viewed component the cells are deleted at once. Do
// not pass cells that the box already holds, because clearCells would delete them before they are
// added again.
void SVGFlexBox::setCellComponents(const juce::Array<juce::Component*>& components)
{
    auto* viewed = getViewedComponent();
    if (viewed == nullptr)
    {
        for (auto* component : components)
            delete component;
        return;
    }
    viewed->clearCells();
    viewed->addCells(components, varToBool(SVGClass::properties[flexReversedKey]));
    fitToContent();
    SVGClass::properties.setProperty(FlexNames::cellCount, components.size(), nullptr);
}

void SVGFlexBox::updateLayout()
{
    layOutBoxViewport(*this, SVGClass::properties, viewport, getViewedComponent(), borderLeft, borderTop, borderRight,
                      borderBottom);
    fitToContent();
}

void SVGFlexBox::fitToContent()
{
    const auto& p = SVGClass::properties;
    auto* viewed = getViewedComponent();
    // A box that may scroll without bars in either direction keeps its own size, as does one whose
    // resize is already under way.
    if (fittingToContent || viewed == nullptr || !varToBool(p[SVGNames::Generic::resizeToFitContent])
        || varToBool(p[FlexNames::vScroll]) || varToBool(p[FlexNames::hScroll]))
        return;
    // setSize calls resized before it returns, and that leads through updateLayout back into this
    // method. The flag ends that inner call, and it is restored when the scope closes.
    const juce::ScopedValueSetter<bool> fitting(fittingToContent, true);
    setSize(viewed->getWidth(), viewed->getHeight());
}

void SVGFlexBox::setBorderComponents(const juce::Array<juce::Component*>& components)
{
    replaceBoxFrame(*this, borderComponents, components);
    layoutFrame();
}

void SVGFlexBox::layoutFrame()
{
    layoutBoxFrame(*this, borderComponents, borderLeft, borderTop, borderRight, borderBottom);
}

// Switches off the box and its direct children, the viewport among them, and then puts the text on
// the viewport. Children added afterwards are not touched.
void SVGFlexBox::setAccessibleDescription(const juce::String& text)
{
    setAccessible(false);
    for (auto* child : getChildren())
        child->setAccessible(false);
    viewport.setAccessibleDescription(text);
}

void SVGFlexBox::scrollToCell(int index, float seconds)
{
    auto* viewed = getViewedComponent();
    auto* cell = viewed != nullptr ? viewed->getChildComponent(index) : nullptr;
    if (cell == nullptr)
        return;

    if (seconds <= 0.0f)
    {
        viewport.setViewPosition(cell->getPosition());
        return;
    }

    // The target is the summed main-axis size of the cells in front. With cells 40 and 60 high
    // before index 2, the offset is 100 and the viewed component slides to Y -100.
    int offset = 0;
    for (int i = 0; i < index; ++i)
        if (const auto* before = viewed->getChildComponent(i))
            offset += viewed->horizontal ? before->getWidth() : before->getHeight();
    auto bounds = viewed->getBounds();
    if (viewed->horizontal)
        bounds.setX(-offset);
    else
        bounds.setY(-offset);
    // Moves the viewed component itself instead of calling setViewPosition and returns at once.
    // 0.5 seconds become 500 ms; the motion uses no proxy image and slows down towards its end.
    juce::Desktop::getInstance().getAnimator().animateComponent(viewed, bounds, 1.0f,
                                                                static_cast<int>(seconds * 1000.0f), false, 1.0, 0.1);
}

void SVGFlexBox::scrollToEnd()
{
    // Goes back to the left edge as well. Content 500 high in a box 200 high gives Y 300.
    if (const auto* viewed = getViewedComponent())
        viewport.setViewPosition(0, viewed->getHeight() - getHeight());
}

int SVGFlexBox::getNumCells() const
{
    const auto* viewed = getViewedComponent();
    return viewed != nullptr ? viewed->getNumChildComponents() : 0;
}

// Returns null for an index out of range. This counts child components while getCellIndexOf
// searches the cell array; addCells appends to both in step, so the two agree until something such
// as toFront reorders the children.
juce::Component* SVGFlexBox::getCell(int index) const
{
    const auto* viewed = getViewedComponent();
    return viewed != nullptr ? viewed->getChildComponent(index) : nullptr;
}

// Null also for a cell that is a plain drawing and not a control.
SVGControl* SVGFlexBox::getCellControl(int index) const { return dynamic_cast<SVGControl*>(getCell(index)); }

int SVGFlexBox::getCellIndexOf(juce::Component* component) const
{
    const auto* viewed = getViewedComponent();
    return viewed != nullptr ? viewed->getCellIndexOf(component) : -1;
}

void SVGFlexBox::setAutoRegisterCells(bool shouldRegister)
{
    if (auto* viewed = getViewedComponent())
        viewed->setAutoRegisterCells(shouldRegister);
}

// Hands the cell over to the viewed component, which lays out again. Unlike the calls that replace
// a whole set, this neither fits the box to its content nor sets the cell count.
void SVGFlexBox::addCell(juce::Component* cell)
{
    if (auto* viewed = getViewedComponent())
        viewed->addCells({ cell }, false);
}

void SVGFlexBox::clearCells()
{
    if (auto* viewed = getViewedComponent())
        viewed->clearCells();
}

// Null when the viewport holds nothing or a component of another type, which is why the callers
// test the result.
SVGFlexBoxViewedComponent* SVGFlexBox::getViewedComponent() const
{
    return dynamic_cast<SVGFlexBoxViewedComponent*>(viewport.getViewedComponent());
}

// Works from layout flags to scroll bars to data, so that in the pass with an empty key new cells
// are built with the flags already set.
void SVGFlexBox::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& key)
{
    auto& p = SVGClass::properties;
    // A value tree listener also hears changes in subtrees; those are not settings of this box.
    if (tree != p)
        return;

    if (auto* viewed = getViewedComponent())
    {
        const auto flag = [&p](const juce::Identifier& name) { return varToBool(p[name]); };
        if (isProperty(FlexNames::wrap, key))
            viewed->setWrap(flag(FlexNames::wrap));
        if (isProperty(FlexNames::centre, key))
            viewed->setCentre(flag(FlexNames::centre));
        if (isProperty(FlexNames::autoIncIds, key))
            viewed->setAutoIncIds(flag(FlexNames::autoIncIds));
        if (isProperty(FlexNames::usePropertyForIDs, key))
            viewed->setUsePropertyForIDs(flag(FlexNames::usePropertyForIDs));
        if (isProperty(FlexNames::spacing, key))
            viewed->setSpacing(static_cast<int>(p[FlexNames::spacing]));
        if (isProperty(FlexNames::horizontal, key))
            viewed->setHorizontal(flag(FlexNames::horizontal));
        if (isProperty(FlexNames::alignFlexEnd, key))
            viewed->setAlignFlexEnd(flag(FlexNames::alignFlexEnd));
    }

    // The arguments go vertical before horizontal. The first pair shows the bars, the second
    // allows scrolling in a direction that has no bar.
    if (key.isNull() || key == FlexNames::vBars || key == FlexNames::vScroll || key == FlexNames::hBars
        || key == FlexNames::hScroll)
        viewport.setScrollBarsShown(varToBool(p[FlexNames::vBars]), varToBool(p[FlexNames::hBars]),
                                    varToBool(p[FlexNames::vScroll]), varToBool(p[FlexNames::hScroll]));

    // The value is used as a child index. The hasProperty test matters in the empty-key pass,
    // where a missing value would convert to 0 and scroll to the first cell.
    if (isProperty(FlexNames::scrollCellID, key) && p.hasProperty(FlexNames::scrollCellID))
        if (const auto* cell = getCell(static_cast<int>(p[FlexNames::scrollCellID])))
            viewport.setViewPosition(cell->getPosition());

    if (isProperty(SVGNames::Control::listen, key))
        updatePropertyListeners();

    if (isProperty(FlexNames::cellData, key))
    {
        // An array is used directly; any other value is left to the resource loader.
        if (p[FlexNames::cellData].isArray())
            setCellData(p[FlexNames::cellData]);
        else
            loadCellDataResource(*this, *manager, p, FlexNames::cellData);
    }

    if (isProperty(FlexNames::viewPos, key))
    {
        if (const auto* position = p[FlexNames::viewPos].getArray())
        {
            // Missing entries count as 0, so [30] means (30, 0).
            const int x = position->size() > 0 ? static_cast<int>((*position)[0]) : 0;
            const int y = position->size() > 1 ? static_cast<int>((*position)[1]) : 0;
            // A position command runs application code, which may take the box away.
            const juce::Component::SafePointer<juce::Component> alive(this);
            viewport.setViewPosition(x, y);
            reportViewPosition(viewport.getViewArea());
            if (alive == nullptr)
                return;
            // A report is sent only for a changed position, so a view already at (x, y) sends
            // nothing above. The one-pixel step makes a difference: from (0, 50) the report
            // carries [0, 51] if the content reaches that far.
            viewport.setViewPosition(x, y + 1);
            reportViewPosition(viewport.getViewArea());
            if (alive == nullptr)
                return;
        }
    }

    // Runs after the box's own branches and is not reached once a position command has deleted the
    // box.
    applyProperty(*this, key, true);
}

void SVGFlexBox::reportViewPosition(const juce::Rectangle<int>& area)
{
    // The new area is stored before anything is sent, so a nested call compares against it. A last
    // position of (0, 0) counts as no earlier position: moving from (0, 0) to (0, 20) sends
    // nothing, going on to (0, 45) sends [0, 45].
    const auto last = std::exchange(lastViewArea, area).getPosition();
    if (last != juce::Point<int>() && last != area.getPosition()
        && SVGClass::properties[SVGNames::Control::cmd].toString() == flexSendPos)
    {
        const auto current = viewport.getViewArea();
        sendCommand(pair(current.getX(), current.getY()));
    }
}

void SVGFlexBox::resized()
{
    layoutFrame();
    updateLayout();
}

void SVGFlexBox::parentHierarchyChanged() { applyAutoArrange(); }

void SVGFlexBox::enablementChanged() { updateDisabledAlpha(*this); }

// JUCE paints children after their parent, so this lies beneath the viewport and the frame.
void SVGFlexBox::paint(juce::Graphics& g) { paintBoxUnderlay(g, *this, SVGClass::properties, viewport); }
} // namespace Orvane
