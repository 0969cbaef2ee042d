/*
 * Connects a widget's property tree to the other controls of its tree and to the application.
 * Values come in through bindings that listen to the whole registry, pick out one control by its
 * URL and copy one of its properties, if wanted through a script. Values go out either as a
 * property write on another registered control or as a synchronous message on a named command
 * broadcaster. The instructions for both are read from the control's own properties at the time of
 * the call, and relative URLs in them start from the control's own URL.
 */
#include "orvane/svg/SVGControl.h"

#include "orvane/foundation/DebugLog.h"
#include "orvane/foundation/ScriptEngine.h"
#include "orvane/svg/SVGControlTree.h"
#include "orvane/svg/SVGManager.h"
#include "orvane/svg/SVGNames.h"

namespace Orvane
{
namespace
{
namespace Names = SVGNames;
using Names::Addressing::absoluteURL;

// As a URL in "listen" this repeats the URL of the group before; as a target it repeats the source
// property's name.
const juce::String repeatMark("!");
const juce::String scriptSuffix(".js");
const juce::Identifier scriptFunction("property");
} // namespace

// The script is loaded before the first copy, so that copy is mapped too, and listening starts
// last. While the source is not registered, the owner's property stays as it is until a change
// under that URL is heard.
SVGControl::PropertyListener::PropertyListener(SVGControl& ownerControl, SVGControlTree& controlTree,
                                               const juce::String& url, const juce::Identifier& watched,
                                               const juce::Identifier& target, const juce::String& scriptName)
    : owner(&ownerControl),
      tree(&controlTree),
      sourceURL(url),
      sourceProperty(watched),
      targetProperty(target)
{
    if (scriptName.isNotEmpty())
        loadScript(scriptName);

    for (const auto& child : controlTree.registry)
    {
        if (child[absoluteURL].toString() == sourceURL)
        {
            // No listener is excluded here, so the owner itself hears of its initial value.
            apply(child, nullptr);
            break;
        }
    }

    controlTree.registry.addListener(this);
}

SVGControl::PropertyListener::~PropertyListener()
{
    if (auto* controlTree = tree.get())
        controlTree->registry.removeListener(this);
    script.reset();
}

// On each failure the script stays null, and the binding then copies values unchanged.
void SVGControl::PropertyListener::loadScript(const juce::String& scriptName)
{
    const auto* controlTree = tree.get();
    const auto stream = controlTree != nullptr && controlTree->manager != nullptr
                            ? controlTree->manager->createStream(scriptName)
                            : nullptr;
    if (stream == nullptr)
    {
        debugLog("Error: Javascript file " + scriptName + " not found");
        return;
    }

    const auto text = stream->readEntireStreamAsString();
    if (text.isEmpty())
    {
        debugLog("Error: executing " + scriptName + " : script is empty");
        return;
    }

    auto engine = controlTree->manager->createEngine();
    const auto result = engine->execute(text);
    if (result.failed())
    {
        debugLog("Error: executing " + scriptName + " : " + result.getErrorMessage());
        return;
    }
    script = std::move(engine);
}

// A listener on the registry hears changes in all of its children, so both the property and the
// URL must match.
void SVGControl::PropertyListener::valueTreePropertyChanged(juce::ValueTree& changedTree,
                                                            const juce::Identifier& property)
{
    if (property == sourceProperty && changedTree[absoluteURL].toString() == sourceURL)
        apply(changedTree, this);
}

// When the script call fails, the unmapped value is still copied.
void SVGControl::PropertyListener::apply(const juce::ValueTree& source, juce::ValueTree::Listener* excluded)
{
    auto value = source[sourceProperty];
    if (script != nullptr)
    {
        const auto* controlTree = tree.get();
        const juce::var arguments[] = { value,
                                        controlTree != nullptr ? juce::var(controlTree->scriptContext) : juce::var() };
        auto result = juce::Result::ok();
        const auto mapped = script->callFunction(scriptFunction.toString(), arguments, 2, &result);
        if (result.failed())
            debugLog("Error: calling Javascript property() function : " + result.getErrorMessage());
        else
            value = mapped;
    }
    // On a live change the binding excludes itself. Without that, a binding whose source and
    // target are the same property would re-enter here each time its script returned a different
    // value.
    owner->properties.setPropertyExcludingListener(excluded, targetProperty, value, nullptr);
}

SVGControl::SVGControl(const SVGManager& managerToUse) : manager(&managerToUse) {}

SVGControl::~SVGControl()
{
    propertyListeners.clear(); // last first
    hitArea.reset();
}

// The returned pointer counts a reference, so the tree stays alive while the caller works with it,
// even if the property is changed meanwhile.
juce::ReferenceCountedObjectPtr<SVGControlTree> SVGControl::getControlTree() const
{
    return dynamic_cast<SVGControlTree*>(properties[Names::Control::tree].getObject());
}

int SVGControl::hitTestHitArea(int x, int y, const juce::AffineTransform& transform) const
{
    if (hitArea == nullptr)
        return -1;
    // The outline already carries the drawable's transform: applying it again would move the area twice.
    hitArea->setTransform(transform);
    const auto outline = hitArea->getOutlineAsPath();
    // The 1.0f is the tolerance for flattening curves, not a margin around the outline.
    return outline.contains(static_cast<float>(x), static_cast<float>(y), 1.0f) ? 1 : 0;
}

void SVGControl::createHitArea(const std::shared_ptr<juce::XmlElement>& document)
{
    const auto layer = properties[Names::Control::hit].toString();
    if (document == nullptr || layer.isEmpty())
        return;
    hitArea = manager->createTemplateLayerDrawable(document, layer);
}

// "listen" is a flat list of groups: URL, source property, target property and optionally a
// script. For example ["/a/knob", "value", "level", "map.js", "!", "enable", "!"] gives two
// bindings: the first group takes four entries, the second starts at index 4, keeps /a/knob and
// copies "enable" to "enable". One or two entries left at the end are ignored.
void SVGControl::updatePropertyListeners()
{
    propertyListeners.clear();

    const auto controlTree = getControlTree();
    const auto* listen = properties[Names::Control::listen].getArray();
    if (controlTree == nullptr || listen == nullptr)
        return;

    const int n = listen->size();
    const auto ownURL = properties[absoluteURL].toString();
    juce::String currentURL;
    for (int i = 0; n - i > 2;)
    {
        const auto entry = (*listen)[i].toString();
        if (entry != repeatMark)
            currentURL = resolveURL(ownURL, entry);
        // Reached when the first group has "!" and there is no URL to repeat; the rest of the list
        // is dropped.
        if (currentURL.isEmpty())
            return;

        const auto sourceProperty = (*listen)[i + 1].toString();
        auto targetProperty = (*listen)[i + 2].toString();
        if (targetProperty == repeatMark)
            targetProperty = sourceProperty;

        juce::String scriptName;
        // A fourth entry ending in ".js" counts as this group's script, never as the URL of the
        // next group.
        if (i + 3 < n && (*listen)[i + 3].toString().endsWithIgnoreCase(scriptSuffix))
        {
            scriptName = (*listen)[i + 3].toString();
            i += 4;
        }
        else
        {
            i += 3;
        }

        // The index has already moved on, so a group with an unusable name is skipped without
        // shifting the ones after it.
        if (juce::Identifier::isValidIdentifier(sourceProperty) && juce::Identifier::isValidIdentifier(targetProperty))
            propertyListeners.add(
                new PropertyListener(*this, *controlTree, currentURL, sourceProperty, targetProperty, scriptName));
    }
}

void SVGControl::forward()
{
    const auto* fwd = properties[Names::Generic::fwd].getArray();
    const auto controlTree = getControlTree();
    if (fwd == nullptr || fwd->size() != 3 || controlTree == nullptr)
        return;

    const auto where = (*fwd)[0].toString();
    juce::ValueTree target;
    if (where == Names::Control::tree.toString())
    {
        // The word "tree" addresses the registry's own properties instead of those of a control.
        target = controlTree->registry;
    }
    else
    {
        const auto url = resolveURL(properties[absoluteURL].toString(), where);
        target = controlTree->registry.getChildWithProperty(absoluteURL, url);
        if (!target.isValid())
        {
            debugLog("Error: missing forward location: " + url);
            return;
        }
    }

    // The value is copied before the write, so listeners that replace "fwd" or "value" during the
    // write cannot affect it.
    const auto& given = (*fwd)[2];
    const auto value =
        given.isString() && given.toString().startsWith(repeatMark) ? properties[Names::Control::value] : given;
    const auto property = (*fwd)[1].toString();
    if (juce::Identifier::isValidIdentifier(property))
        target.setProperty(property, value, nullptr);
}

void SVGControl::sendCommand(const juce::var& value)
{
    const auto controlTree = getControlTree();
    if (!properties.hasProperty(Names::Control::cmd) || controlTree == nullptr)
        return;

    const auto name = properties[Names::Control::cmd].toString();
    auto* broadcaster = controlTree->getCommandBroadcaster(name);
    if (broadcaster == nullptr)
    {
        controlTree->addCommandBroadcaster(name, {});
        broadcaster = controlTree->getCommandBroadcaster(name);
        if (broadcaster == nullptr) // a listener of the tree removed it again
            return;
    }

    // The message is delivered before the call returns, so URL and value must be in place first;
    // listeners read them from the broadcaster.
    broadcaster->url = resolveURL(properties[absoluteURL].toString(), properties[Names::Control::cmdURL].toString());
    broadcaster->setValue(value);
    broadcaster->sendSynchronousChangeMessage();
}

// A ValueTree reports only real changes: when "value" is already true, no listener is called.
void SVGControl::trigger() { properties.setProperty(Names::Control::value, true, nullptr); }

// A drawing at (12, 8) of size 40 x 20 sets the bounds to (0, 0, 40, 20) and returns (12, 8), the
// offset that createLayerComponent subtracts to place layers inside the component. When no drawing
// can be made, the bounds stay unchanged.
juce::Point<int> takeWholeTemplateSize(juce::Component& component, const SVGManager& manager,
                                       const juce::XmlElement& templateRoot, const juce::ValueTree& properties,
                                       const juce::String& keyword)
{
    if (properties[Names::Document::classKey].toString() != keyword)
        return {};
    const auto drawable = manager.createDrawable(templateRoot);
    if (drawable == nullptr)
        return {};
    component.setBounds(0, 0, drawable->getWidth(), drawable->getHeight());
    return drawable->getPosition();
}
} // namespace Orvane
