/*
 * Backs a widget with a value tree of properties and turns them into component state. The tree
 * starts with defaults, initialise lays the template, the placing element and a JSON file over
 * them, and applyProperty then applies everything in one pass; later it applies single keys.
 * Writers can name a listener to leave out, so an object need not react to its own writes. URLs
 * are built from the component IDs along the parent chain. Automatic arrangement has two stages:
 * updateAutoArrange reads the pairs into entries, and applyAutoArrange sets sizes and centres from
 * them.
 */
#include "orvane/svg/SVGClass.h"

#include "orvane/foundation/DebugLog.h"
#include "orvane/foundation/JSONReader.h"
#include "orvane/foundation/ValueHelpers.h"
#include "orvane/svg/SVGControl.h"
#include "orvane/svg/SVGControlTree.h"
#include "orvane/svg/SVGDocument.h"
#include "orvane/svg/SVGID.h"
#include "orvane/svg/SVGManager.h"
#include "orvane/svg/SVGNames.h"

namespace Orvane
{
namespace
{
namespace Names = SVGNames;
using Names::Addressing::absoluteURL;
using Names::Control::control;
using Names::Control::tree;

// setProperty, setPropertiesFromTree and setProperties drop these keys, so a placing element or a
// JSON file cannot replace an object's URL or its links to the control tree.
bool isReserved(const juce::Identifier& name) { return name == absoluteURL || name == tree || name == control; }

// -1 for a dimension text that is none of "width", "centreX" and "height".
int dimensionOf(const juce::String& text)
{
    if (text.equalsIgnoreCase(Names::ObjectBase::width))
        return SVGClass::widthDimension;
    if (text.equalsIgnoreCase(Names::ObjectBase::centreX))
        return SVGClass::centreDimension;
    if (text.equalsIgnoreCase(Names::ObjectBase::height))
        return SVGClass::heightDimension;
    return -1;
}

// An [width, height] array as a size; a missing element counts 0.
bool readSize(const juce::var& value, int& width, int& height)
{
    const auto* array = value.getArray();
    if (array == nullptr)
        return false;
    width = array->size() > 0 ? static_cast<int>((*array)[0]) : 0;
    height = array->size() > 1 ? static_cast<int>((*array)[1]) : 0;
    return true;
}

bool flagAt(const juce::var& value, int index)
{
    const auto* array = value.getArray();
    return array != nullptr && index < array->size() && varToBool((*array)[index]);
}
} // namespace

SVGClass::SVGClass() : properties(Names::Framework::svgProperties)
{
    properties.setProperty(Names::ObjectBase::alphaDisabled, 0.4, nullptr);
    properties.setProperty(Names::ObjectBase::enable, true, nullptr);
    properties.setProperty(Names::ObjectBase::buffered, false, nullptr);
    properties.setProperty(Names::ObjectBase::visible, true, nullptr);
    properties.setProperty(Names::ObjectBase::click, juce::Array<juce::var>{ false, false }, nullptr);
    // Listening starts once the defaults are in, so they cause no callback while the derived
    // object is still being built.
    properties.addListener(this);
}

SVGClass::~SVGClass()
{
    properties.removeListener(this);
    // The tree leaves its parent with its keys still set, so those who hear of the removal, such
    // as a radio group, can still read them. A ValueTree is a shared handle that may outlive this
    // object, which is why the links are then taken out of it.
    auto parent = properties.getParent();
    if (parent.isValid())
        parent.removeChild(properties, nullptr);
    properties.removeProperty(control, nullptr);
    properties.removeProperty(tree, nullptr);
}

void SVGClass::initialise(juce::Component& component, const SVGManager& manager,
                          const std::shared_ptr<juce::XmlElement>& templateDocument,
                          const juce::XmlElement* placingElement)
{
    if (templateDocument != nullptr)
    {
        component.setComponentID(templateDocument->getStringAttribute(Names::Document::id));
        parseComponentID(component, properties, this);
    }

    if (placingElement != nullptr)
    {
        // Read into a tree of its own first, so that the copy into properties passes the filter
        // for reserved keys.
        juce::ValueTree placing(Names::Framework::svgProperties);
        SVGManager::parseID(placingElement->getStringAttribute(Names::Document::id), placing, nullptr);
        setPropertiesFromTree(placing, this);
    }

    // Comes after the template and the placing element, so either can name the file, and the
    // file's values win over both.
    if (properties.hasProperty(Names::Control::propertiesFile))
    {
        if (const auto stream = manager.createStream(properties[Names::Control::propertiesFile].toString()))
            setPropertiesFromObject(parseJSONFromStream(*stream));
        else
            debugLog("Error: attempting to populate a container with nonexistent stream");
    }

    // The component's present click flags replace the property, so a choice made before this call
    // is not undone by the default of two false flags in the pass below.
    bool clicksOnSelf = false;
    bool clicksOnChildren = false;
    component.getInterceptsMouseClicks(clicksOnSelf, clicksOnChildren);
    properties.setPropertyExcludingListener(this, Names::ObjectBase::click,
                                            juce::Array<juce::var>{ clicksOnSelf, clicksOnChildren }, nullptr);

    applyProperty(component, {}, true);
}

void SVGClass::initialise(SVGClass& control, juce::Component& component, const SVGManager& manager,
                          const std::shared_ptr<juce::XmlElement>& templateDocument,
                          const juce::XmlElement* placingElement)
{
    control.initialise(component, manager, templateDocument, placingElement);
}

// A null name matches every key tested through matches, which makes the call a full pass; any
// other name applies that key alone. With applyEnable false the component's enabled state is left
// as it is.
void SVGClass::applyProperty(juce::Component& component, const juce::Identifier& name, bool applyEnable)
{
    namespace Base = Names::ObjectBase;
    const auto matches = [&name](const juce::Identifier& key) { return isProperty(key, name); };

    if (applyEnable && matches(Base::enable))
        component.setEnabled(varToBool(properties[Base::enable]));

    // The enabled state has not changed here. The handler is called because widgets work out their
    // alpha in it, for example through updateDisabledAlpha.
    if (matches(Base::alphaDisabled))
        component.enablementChanged();

    // Both flags have to be true, and a missing settingsVisibility counts as true: visible true
    // with settingsVisibility false hides the component.
    if (matches(Base::visible) || matches(Base::settingsVisibility))
    {
        const bool visible =
            varToBool(properties[Base::visible])
            && (!properties.hasProperty(Base::settingsVisibility) || varToBool(properties[Base::settingsVisibility]));
        component.setVisible(visible);
    }

    if (matches(Base::buffered))
        component.setBufferedToImage(varToBool(properties[Base::buffered]));

    if (matches(Base::click))
    {
        // Anything but an array of two reads its missing flags as false.
        const auto& click = properties[Base::click];
        component.setInterceptsMouseClicks(flagAt(click, 0), flagAt(click, 1));
    }

    // A line of [target, property, value] becomes one change object for the child with that ID;
    // fewer than three elements are ignored.
    if (matches(Names::Addressing::targetLine))
    {
        const auto* line = properties[Names::Addressing::targetLine].getArray();
        if (line != nullptr && line->size() > 2)
            applyTargets(component, juce::Array<juce::var>{ makePropertyChangeObject(
                                        (*line)[0].toString(), (*line)[1].toString(), (*line)[2]) });
    }

    int width = 0;
    int height = 0;
    // Resizes the enclosing base component, or this one if it is the base itself; without a base
    // the size is dropped. The plain size comes afterwards, so it wins on a base that has both.
    if (properties.hasProperty(Names::Addressing::baseSize) && matches(Names::Addressing::baseSize)
        && readSize(properties[Names::Addressing::baseSize], width, height))
    {
        auto* base = isSVGBaseComponent(&component)
                         ? &component
                         : dynamic_cast<juce::Component*>(component.findParentComponentOfClass<SVGBaseComponent>());
        if (base != nullptr)
            base->setSize(width, height);
    }

    if (properties.hasProperty(Names::Addressing::size) && matches(Names::Addressing::size)
        && readSize(properties[Names::Addressing::size], width, height))
        component.setSize(width, height);

    if (matches(tree) && properties.hasProperty(Names::Addressing::settings))
        requestSetting();

    // Compared directly and not through matches, so a full pass with a null name leaves the alpha
    // set by enablementChanged alone.
    if (name == Names::Generic::mimicDisable)
        component.setAlpha(varToBool(properties[Names::Generic::mimicDisable])
                               ? static_cast<float>(properties[Base::alphaDisabled])
                               : 1.0f);

    if (matches(Base::autoArrange))
        updateAutoArrange(component);
}

// Needs a control tree and does nothing without one. The value is set before the message goes out,
// so listeners can read it in their callback, and they have run by the time this returns.
void SVGClass::requestSetting()
{
    auto* self = dynamic_cast<SVGControl*>(this);
    const auto controlTree = self != nullptr ? self->getControlTree() : nullptr;
    if (controlTree == nullptr)
        return;

    const auto& name = Names::Framework::getValueFromSettings;
    controlTree->addCommandBroadcaster(name, properties[absoluteURL].toString());
    if (auto* broadcaster = controlTree->getCommandBroadcaster(name))
    {
        broadcaster->setValue(properties[Names::Addressing::settings]);
        broadcaster->sendSynchronousChangeMessage();
    }
}

bool SVGClass::isProperty(const juce::Identifier& key, const juce::Identifier& changed)
{
    return changed.isNull() || changed == key;
}

// Lets a caller test several keys in a row and learn at the end whether one of them matched:
// matched is only ever raised, so it has to start as false.
bool SVGClass::matchProperty(const juce::Identifier& key, const juce::Identifier& changed, bool& matched)
{
    const bool result = isProperty(key, changed);
    matched = matched || result;
    return result;
}

void SVGClass::setProperty(const juce::Identifier& key, const juce::var& value,
                           juce::ValueTree::Listener* listenerToSkip)
{
    juce::ValueTree one(Names::Framework::svgProperties);
    one.setProperty(key, value, nullptr);
    setPropertiesFromTree(one, listenerToSkip);
}

void SVGClass::setPropertiesFromTree(const juce::ValueTree& source, juce::ValueTree::Listener* listenerToSkip)
{
    for (int i = 0; i < source.getNumProperties(); ++i)
    {
        const auto name = source.getPropertyName(i);
        if (!isReserved(name))
            properties.setPropertyExcludingListener(listenerToSkip, name, source[name], nullptr);
    }
}

void SVGClass::setProperties(const juce::NamedValueSet& values, juce::ValueTree::Listener* listenerToSkip)
{
    for (const auto& value : values)
        if (!isReserved(value.name))
            properties.setPropertyExcludingListener(listenerToSkip, value.name, value.value, nullptr);
}

// A value that is no object, such as a void var, changes nothing.
void SVGClass::setPropertiesFromObject(const juce::var& object)
{
    if (auto* dynamicObject = object.getDynamicObject())
        setProperties(dynamicObject->getProperties(), this);
}

// Looks among the direct children only. The write notifies the child's own listener, so the child
// applies the change itself. The property name is checked first because juce::Identifier does not
// accept an empty or malformed one.
void SVGClass::applyTargets(juce::Component& component, const juce::var& targets)
{
    const auto* array = targets.getArray();
    if (array == nullptr)
        return;
    for (const auto& change : *array)
    {
        if (!change.isObject())
            continue;
        // Change objects: {target, property, value}.
        namespace Change = Names::PluginState;
        const auto property = change[Change::property].toString();
        auto* child = dynamic_cast<SVGControl*>(component.findChildWithID(change[Change::target].toString()));
        if (child != nullptr && juce::Identifier::isValidIdentifier(property))
            child->properties.setProperty(property, change[Change::value], nullptr);
    }
}

// Whether the widget looks disabled depends on its ancestors too, but how faint it gets is its own
// alphaDisabled.
void SVGClass::updateDisabledAlpha(juce::Component& component)
{
    component.setAlpha(
        isDisabledByAncestor(component) ? static_cast<float>(properties[Names::ObjectBase::alphaDisabled]) : 1.0f);
}

// Ancestors without an ID are left out: "knob" in an unnamed component in "panel" gives
// "/panel/knob". A component that has no ID itself has no URL, even if its parents have IDs.
juce::String SVGClass::getURL(const juce::Component& component)
{
    if (component.getComponentID().isEmpty())
        return {};
    juce::StringArray ids;
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
        if (c->getComponentID().isNotEmpty())
            ids.insert(0, c->getComponentID());
    return "/" + ids.joinIntoString("/");
}

// A URL with a leading slash is returned untouched. Any other is appended to the base, which
// counts as a folder: from "/a/b", "c" gives "/a/b/c" and "../c" gives "/a/c".
juce::String SVGClass::resolveURL(const juce::String& baseURL, const juce::String& url)
{
    if (baseURL.isEmpty() && url.isEmpty())
        return {};
    if (url.startsWithChar('/'))
        return url;
    auto result = baseURL;
    appendURL(result, url);
    return resolveEllipsesInURL(result);
}

juce::String SVGClass::resolveEllipsesInURL(const juce::String& url)
{
    if (!url.startsWithChar('/'))
        debugLog("SVGClass::resolveEllipsesInURL(): argument must be absolute URL starting with '/'");

    juce::StringArray segments;
    for (int start = 0;;)
    {
        const int slash = url.indexOfChar(start, '/');
        segments.add(url.substring(start, slash < 0 ? url.length() : slash));
        if (slash < 0)
            break;
        start = slash + 1;
    }

    // Each pass removes the leftmost ".." with the segment before it: "/a/b/../../c" becomes
    // "/a/../c" and then "/c". The search starts again each time because the positions have moved.
    for (int up = segments.indexOf(".."); up > 0; up = segments.indexOf(".."))
        segments.removeRange(up - 1, 2);

    auto joined = segments.joinIntoString("/");
    // Trailing slashes go, so "/a/" and "/a" compare equal; "/" alone becomes an empty string.
    while (joined.endsWithChar('/'))
        joined = joined.dropLastCharacters(1);
    return joined;
}

// Joins with a single slash whether or not either side brings one: "/a/" and "/b" give "/a/b". An
// empty segment leaves the URL without a trailing slash.
void SVGClass::appendURL(juce::String& url, const juce::String& segment)
{
    if (segment.isEmpty())
        return;
    if (!url.endsWithChar('/'))
        url << "/";
    url << (segment.startsWithChar('/') ? segment.substring(1) : segment);
}

// Unlike resolveURL, a leading slash does not make the URL absolute here: "/c" from a component at
// "/a/b" gives "/a/b/c".
juce::String SVGClass::resolveURLFromComponent(const juce::Component& component, const juce::String& url)
{
    auto result = getURL(component);
    appendURL(result, url);
    return resolveEllipsesInURL(result);
}

// Leaves in the slot either a component that the manager built from the layer's element, added to
// the parent but not shown, or, if that fails, the plain drawable, which is not added. The slot
// keeps ownership in both cases. An empty layer name leaves the slot alone.
void SVGClass::createLayerComponent(juce::Component& parent, const SVGManager& manager,
                                    const juce::XmlElement& document, const juce::String& layerName,
                                    juce::Point<int> offset, std::unique_ptr<juce::Component>& slot)
{
    if (layerName.isEmpty())
        return;

    // A group template is wrapped into an "svg" root (wrap flag clear), as for the manager's layer drawables;
    // copied whole it would give no drawable, and its widget no layer.
    const bool wrap = document.getTagNameWithoutNamespace().equalsIgnoreCase(SVGNames::Document::svg);
    const auto filtered = filterSVGLayers(document, keepListedLayers, juce::StringArray(layerName), wrap, true);
    slot = manager.createDrawable(*filtered);
    if (slot == nullptr)
        return;

    // Taken before the drawable is replaced, since the new component gets its place from it. With
    // an offset of (10, 5), a layer at (30, 20) lands at (20, 15).
    const auto bounds = slot->getBounds();
    if (const auto* element = findSVGElementByName(filtered.get(), layerName, true))
    {
        if (auto component = manager.createComponent(*element))
        {
            slot = std::move(component);
            slot->setBounds(bounds - offset);
            parent.addChildComponent(slot.get());
        }
    }
}

// The list holds pairs of an own dimension and a source, such as "width", "parent.width",
// "height", "knob.height". An odd number of elements rejects the whole list.
void SVGClass::updateAutoArrange(juce::Component& component)
{
    const auto* pairs = properties[Names::ObjectBase::autoArrange].getArray();
    if (pairs == nullptr || pairs->isEmpty() || pairs->size() % 2 != 0)
        return;

    for (int i = 0; i < pairs->size(); i += 2)
    {
        const auto other = (*pairs)[i + 1].toString();
        const int selfDimension = dimensionOf((*pairs)[i].toString());
        // The last dot divides the source, so an ID may contain dots. Without a dot the whole text
        // comes back, and a bare "width" would pass as a dimension, hence the separate test for
        // the dot below.
        const int otherDimension = dimensionOf(other.fromLastOccurrenceOf(".", false, false));
        if (selfDimension < 0 || otherDimension < 0 || !other.containsChar('.'))
            continue; // a pair naming no known dimension is passed over

        const auto otherID = other.upToLastOccurrenceOf(".", false, false);
        AutoArrangeEntry entry;
        entry.other = otherID.equalsIgnoreCase(Names::ObjectBase::parent) ? component.getParentComponent()
                                                                          : component.findChildWithID(otherID);
        entry.self = &component;
        entry.otherDimension = otherDimension;
        entry.selfDimension = selfDimension;
        autoArrangeEntries.add(entry);
    }
}

void SVGClass::applyAutoArrange()
{
    for (auto& entry : autoArrangeEntries)
    {
        // The source may have been missing when the pair was read, as a component under
        // construction may have no parent yet, so the parent is looked up now. If there is still
        // none, the pass ends.
        if (entry.other == nullptr)
            entry.other = entry.self->getParentComponent();
        if (entry.other == nullptr)
            return;

        const auto& other = *entry.other;
        const int value = entry.otherDimension == widthDimension    ? other.getWidth()
                          : entry.otherDimension == centreDimension ? other.getWidth() / 2
                                                                    : other.getHeight();
        auto& self = *entry.self;
        // setSize keeps the top left corner, so a width applied after centreX moves the centre
        // again; in the list, width belongs before centreX. With a parent 300 wide,
        // "parent.centreX" puts the centre at 150.
        if (entry.selfDimension == widthDimension)
            self.setSize(value, self.getHeight());
        else if (entry.selfDimension == centreDimension)
            self.setCentrePosition(value, self.getBounds().getCentreY());
        else
            self.setSize(self.getWidth(), value);
    }
}

// Null gives false.
bool isSVGBaseComponent(const juce::Component* component)
{
    return dynamic_cast<const SVGBaseComponent*>(component) != nullptr;
}

// Starts at the component itself and stops before the base component, whose own enable is not
// read. A missing enable would count as disabled, so the default set in the constructor matters.
bool isDisabledByAncestor(const juce::Component& component)
{
    for (auto* c = &component; c != nullptr && !isSVGBaseComponent(c); c = c->getParentComponent())
        if (const auto* object = dynamic_cast<const SVGClass*>(c))
            if (!static_cast<bool>(object->properties[Names::ObjectBase::enable]))
                return true;
    return false;
}

// Adds up the positions below the base component, whose own position is left out: a component at
// (5, 5) in a parent at (10, 20) directly in the base gives (15, 25).
juce::Point<int> getPositionInSVGBase(const juce::Component& component)
{
    juce::Point<int> position;
    for (auto* c = &component; c != nullptr && !isSVGBaseComponent(c); c = c->getParentComponent())
        position += c->getPosition();
    return position;
}
} // namespace Orvane
