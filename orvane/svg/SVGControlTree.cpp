/*
 * Keeps the registry of an SVG view's controls, keyed by URL, and runs what spans several of them:
 * radio groups, command broadcasters, meters, the info panel and the popups. Registration names
 * each component after its URL and puts the control's property tree under the registry; the mouse
 * handlers later go from the component under the mouse, by that name, back to those properties.
 * Most effects are property writes that controls react to, and such a write can run application
 * code that deletes controls or popups. Pointers are therefore held weakly and fetched again after
 * writes. Radio groups and bindings are set up after all controls of a component tree are
 * registered.
 */
#include "orvane/svg/SVGControlTree.h"

#include "orvane/foundation/DebugLog.h"
#include "orvane/foundation/ValueHelpers.h"
#include "orvane/svg/SVGDocument.h"
#include "orvane/svg/SVGManager.h"
#include "orvane/svg/SVGNames.h"

#include <algorithm>

namespace Orvane
{
namespace
{
namespace Names = SVGNames;
using Names::Addressing::absoluteURL;
using Names::ObjectBase::visible;

const juce::Identifier testID("test-id");
const juce::String defaultInfoText("This is an information panel. As you rollover widgets with your mouse, information "
                                   "related to their usage will show up here.");
const juce::String pitButtonGenre("PitButton");
const juce::String titleSeparator(" - ");

// Every component at or below the root, parent before children, children in index order. Registration can
// run application code, so callers check each entry is still alive.
void collect(juce::Component& root, juce::Array<juce::Component::SafePointer<juce::Component>>& out)
{
    out.add(&root);
    for (auto* child : root.getChildren())
        collect(*child, out);
}

// This is a snapshot: components added while a caller loops are not visited, and deleted ones read
// as null.
juce::Array<juce::Component::SafePointer<juce::Component>> walk(juce::Component& root)
{
    juce::Array<juce::Component::SafePointer<juce::Component>> components;
    collect(root, components);
    return components;
}

// The search starts with the component itself, so a view root is its own base.
juce::Component* findSVGBase(juce::Component* component)
{
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
        if (isSVGBaseComponent(c))
            return c;
    return nullptr;
}

// Texts put into the info panel's markup are shown as they are.
juce::String escapeMarkup(const juce::String& text)
{
    // The ampersand goes first; replaced last, it would turn the "&lt;" made from "<" into
    // "&amp;lt;".
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;");
}

// Replaces each "!$name!$" by the hovered control's text of that property, scanning forward so that a
// property text holding placeholders is never expanded again. A "!$" without a closing one goes with the one
// character that follows it.
juce::String substitutePlaceholders(const juce::String& body, const juce::ValueTree& control)
{
    // With cc at 74, "CC !$cc!$ now" becomes "CC 74 now". In "50!$ off" the mark is never closed:
    // it goes together with the space after it, leaving "50off".
    const auto& mark = Names::Framework::infoPlaceholder;
    juce::String result;
    int position = 0;
    for (;;)
    {
        const int open = body.indexOf(position, mark);
        if (open < 0)
            break;
        result << escapeMarkup(body.substring(position, open));
        const int close = body.indexOf(open + mark.length(), mark);
        if (close < 0)
        {
            // The limit covers a mark at the very end of the body, where no character follows it.
            position = juce::jmin(body.length(), open + mark.length() + 1);
            break;
        }
        const auto name = body.substring(open + mark.length(), close);
        // An Identifier must not be empty, so "!$!$" or a name with unusable characters is dropped
        // together with its marks.
        if (juce::Identifier::isValidIdentifier(name))
            result << escapeMarkup(control[juce::Identifier(name)].toString());
        position = close + mark.length();
    }
    return result + escapeMarkup(body.substring(position));
}

// "targets" takes a list of changes, hence the array around a single one.
juce::var oneTarget(const juce::String& target, const juce::String& property, const juce::var& value)
{
    return juce::Array<juce::var>{ makePropertyChange(target, property, value) };
}

// The buttons' listeners are not told, so clearing them triggers no action. The walk does not look
// inside a button.
void untoggleButtons(juce::Component& component)
{
    if (auto* button = dynamic_cast<juce::Button*>(&component))
    {
        button->setToggleState(false, juce::dontSendNotification);
        return;
    }
    for (auto* child : component.getChildren())
        untoggleButtons(*child);
}

// The write goes through the property, so the control's listeners hear of it; setting the same
// value again is silent.
void setVisibleProperty(SVGControl& control, bool shown) { control.properties.setProperty(visible, shown, nullptr); }
} // namespace

//==============================================================================
SVGControlTree::SVGControlTree(SVGManager* managerToUse, std::shared_ptr<KeyboardStates> states)
    : manager(managerToUse),
      registry(Names::Framework::svgControlTree),
      articInfoProvider([](const juce::String&) { return juce::String(); }),
      keyboardStates(std::move(states)),
      registryIndex(std::make_unique<RegistryIndex>(registry))
{}

// The component must not keep a pointer to this listener once it is gone.
SVGControlTree::~SVGControlTree()
{
    if (attachedTo != nullptr)
        attachedTo->removeMouseListener(this);
    commandBroadcasters.clear();
    radioGroups.clear();
    meters.clear();
    articInfoProvider = nullptr;
}

// Each byte is XORed in before the multiplication, which wraps at 32 bits. Bytes are sign-extended
// first: 0xC3 goes in as 0xFFFFFFC3, so other casts would change the hash of URLs with non-ASCII
// characters. An empty URL gives the start value 0x40000000.
juce::uint32 SVGControlTree::hashURL(const juce::String& url)
{
    juce::uint32 hash = 0x40000000u;
    for (const auto* byte = url.toRawUTF8(); *byte != 0; ++byte)
        hash = (hash ^ static_cast<juce::uint32>(static_cast<juce::int32>(static_cast<juce::int8>(*byte)))) * 16777619u;
    return hash;
}

// Attaches to the top-level component, so the given one should already sit in its window; on its
// own it counts as the top itself. The previous top stops reporting mouse events here, but its
// controls stay registered.
void SVGControlTree::attachTo(juce::Component* component)
{
    if (component == nullptr)
        return;
    auto* top = component->getTopLevelComponent();
    if (attachedTo != nullptr)
        attachedTo->removeMouseListener(this);
    attachedTo = top;
    // With true, events of nested children arrive as well, and eventComponent is the child
    // concerned.
    top->addMouseListener(this, true);
    registerComponentTree(top);
}

// The order of the passes matters. Groups and bindings find other controls by URL, so the registry
// has to be filled first; bindings come last, so their initial copy sees the selection the groups
// have settled. Each pass walks afresh, because the pass before it may have run application code
// that changed the components.
void SVGControlTree::registerComponentTree(juce::Component* component)
{
    if (component == nullptr)
        return;

    for (auto& c : walk(*component))
        if (auto* control = dynamic_cast<SVGControl*>(c.getComponent()))
            registerControl(control, c);

    for (auto& c : walk(*component))
    {
        if (auto* control = dynamic_cast<SVGControl*>(c.getComponent()))
        {
            // An empty group URL means that the control belongs to no group.
            const auto groupURL = RadioGroupController::getRadioGroupURLs(control->properties, true).second;
            if (groupURL.isNotEmpty())
                getRadioGroup(groupURL)->addControl(control->properties);
        }
    }

    // The groups are copied out of the map first, because updating a selection writes properties
    // and listeners may then add or remove groups. This takes in groups from earlier registrations
    // too.
    juce::Array<RadioGroupController::Ptr> groups;
    for (decltype(radioGroups)::Iterator it(radioGroups); it.next();)
        groups.add(it.getValue());
    for (auto& group : groups)
        if (!group->members.isEmpty())
            group->updateSelection();

    for (auto& c : walk(*component))
        if (auto* control = dynamic_cast<SVGControl*>(c.getComponent()))
            control->updatePropertyListeners();
}

// Can be called again for the same control: its addressing is refreshed and its place in the
// registry kept. A component without an ID has no URL and is not registered.
void SVGControlTree::registerControl(SVGControl* control, juce::Component* component)
{
    if (control == nullptr || component == nullptr)
        return;
    const auto url = SVGClass::getURL(*component);
    if (url.isEmpty())
        return;

    // The mouse handlers look controls up by component name, so changing the name later cuts the
    // control off from info texts and popups.
    component->setName(url);
    component->getProperties().set(testID, url);

    auto& properties = control->properties;
    // The control is left out of these first writes. It is told at "tree" below, when its URL,
    // holder and place in the registry are all set.
    properties.setPropertyExcludingListener(control, absoluteURL, url, nullptr);
    // The hash is stored with 64 bits because a 32-bit int would turn values from 0x80000000 up
    // negative.
    properties.setPropertyExcludingListener(control, Names::Addressing::URLHash, static_cast<juce::int64>(hashURL(url)),
                                            nullptr);
    properties.setPropertyExcludingListener(control, Names::Control::control,
                                            new SVGControl::Holder(control, component), nullptr);

    // getRadioGroup reads this list when it creates a group, so the declaration has to be recorded
    // before the group is first asked for.
    if (!properties[Names::ObjectBase::mradio].isVoid())
        declaredRadioGroups.add(SVGClass::resolveURL(url, properties[Names::ObjectBase::mradio].toString()));

    if (properties.getParent() != registry)
    {
        // A ValueTree can have one parent, and JUCE expects it to leave the old one before it is
        // added elsewhere.
        if (auto parent = properties.getParent(); parent.isValid())
            parent.removeChild(properties, nullptr);
        registry.appendChild(properties, nullptr);
    }

    const juce::Component::SafePointer<juce::Component> shownComponent(component);
    // Keep the control reachable: its own handler runs on "tree" and may run application code.
    const juce::WeakReference<SVGControl> alive(control);
    // The property holds a counted reference, so a property tree carrying it keeps this object
    // alive.
    properties.setProperty(Names::Control::tree, juce::var(static_cast<juce::ReferenceCountedObject*>(this)), nullptr);
    if (alive == nullptr)
        return;

    if (properties[Names::Generic::fwdClickAway].toString() == Names::Generic::sub)
        clickAwayControls.add(control);

    // With several info panels, the one registered last is used.
    if (varToBool(properties[Names::Label::infoPanel]))
        infoPanel = control;

    // Each key marks a control as the popup of that kind; a later one takes the slot over.
    const std::pair<const juce::Identifier*, juce::WeakReference<SVGControl>*> popups[] = {
        { &Names::Generic::midiPopup, &midiPopup },
        { &Names::Generic::odestPopup, &odestPopup },
        { &Names::Generic::presetInfoPopup, &presetInfoPopup },
        { &Names::Generic::articInfoPopup, &articInfoPopup },
        { &Names::Generic::pitPopup, &pitPopup },
    };
    for (const auto& [key, slot] : popups)
    {
        // Hiding a popup in an earlier round may have deleted the control, so this is checked each
        // time.
        if (alive == nullptr || !varToBool(properties[*key]))
            continue;
        *slot = control;
        setVisibleProperty(*control, false);
        // The component is hidden directly as well, because a "visible" that was already false
        // sends no change for the control to react to.
        if (shownComponent != nullptr)
            shownComponent->setVisible(false);
    }

    debugLog("Control registered: " + url);
}

//==============================================================================
SVGControlTree::RadioGroupController::Ptr SVGControlTree::getRadioGroup(const juce::String& url)
{
    // Groups are created on first request, and whether the URL was declared by "mradio" is fixed
    // at that moment.
    if (radioGroups.contains(url))
        return radioGroups[url];
    RadioGroupController::Ptr group(new RadioGroupController(this, url, registry, declaredRadioGroups.contains(url)));
    radioGroups.set(url, group);
    return group;
}

void SVGControlTree::removeRadioGroup(const juce::String& url) { radioGroups.remove(url); }

//==============================================================================
void SVGControlTree::addCommandBroadcaster(const juce::String& name, const juce::String& url)
{
    // Names are unique: a new broadcaster replaces the one of the same name, and change listeners
    // of the old one do not carry over. The tree's own change message goes out once the new one
    // can be found, so the application can attach to it there. Do not keep a pointer from
    // getCommandBroadcaster across this call.
    for (int i = 0; i < commandBroadcasters.size(); ++i)
    {
        if (commandBroadcasters[i]->getName() == name)
        {
            commandBroadcasters.remove(i);
            break;
        }
    }
    commandBroadcasters.add(new SVGCommandBroadcaster(name, url));
    sendSynchronousChangeMessage();
    debugLog("Command broadcaster added: " + name);
}

SVGCommandBroadcaster* SVGControlTree::getCommandBroadcaster(const juce::String& name) const
{
    for (auto* broadcaster : commandBroadcasters)
        if (broadcaster->getName() == name)
            return broadcaster;
    return nullptr;
}

void SVGControlTree::removeCommandBroadcaster(const juce::String& name)
{
    for (int i = 0; i < commandBroadcasters.size(); ++i)
    {
        if (commandBroadcasters[i]->getName() == name)
        {
            commandBroadcasters.remove(i); // the array gives back storage once less than half is used
            debugLog("Command broadcaster removed: " + name);
            return;
        }
    }
}

//==============================================================================
void SVGControlTree::addMeter(const juce::String& name, std::shared_ptr<MeterSource> source)
{
    // Unlike command broadcasters, the first source under a name stays; to exchange it, call
    // removeMeter first.
    if (!meters.contains(name))
        meters.set(name, std::move(source));
}

void SVGControlTree::removeMeter(const juce::String& name) { meters.remove(name); }

void SVGControlTree::clearMeters() { meters.clear(); }

std::shared_ptr<SVGControlTree::MeterSource> SVGControlTree::getMeter(const juce::String& name) const
{
    // Null when there is no meter of that name.
    return meters.contains(name) ? meters[name] : nullptr;
}

//==============================================================================
SVGControlTree::RegistryIndex::RegistryIndex(juce::ValueTree& registryToIndex) : registry(registryToIndex)
{
    // Indexes the children already present, then follows the registry through its listener calls.
    for (const auto& child : registry)
        add(child);
    registry.addListener(this);
}

SVGControlTree::RegistryIndex::~RegistryIndex() { registry.removeListener(this); }

// A tree without a URL is left out until its URL is set. The search for duplicates is needed
// because a tree that changes its URL and later returns to it may still have its old entry.
void SVGControlTree::RegistryIndex::add(const juce::ValueTree& tree)
{
    const auto url = tree[absoluteURL].toString();
    if (url.isEmpty())
        return;
    auto& trees = byURL[url];
    if (std::find(trees.begin(), trees.end(), tree) == trees.end())
        trees.push_back(tree);
}

// Entries are checked at look-up instead of being kept exact: one that has left the registry or
// changed its URL is erased here. After a change from /a to /b the tree is listed under both until
// /a is next looked up.
juce::ValueTree SVGControlTree::RegistryIndex::find(const juce::String& url)
{
    const auto found = byURL.find(url);
    if (found == byURL.end())
        return {};
    auto& trees = found->second;
    trees.erase(std::remove_if(trees.begin(), trees.end(),
                               [&](const juce::ValueTree& tree) {
                                   return tree.getParent() != registry || tree[absoluteURL].toString() != url;
                               }),
                trees.end());
    if (trees.empty())
    {
        // The empty list goes too, so URLs no longer in use do not pile up once looked up.
        byURL.erase(found);
        return {};
    }
    if (trees.size() == 1)
        return trees.front();
    // Several trees under one URL (rare): the first in the registry's order, as a walk would find it.
    return *std::min_element(trees.begin(), trees.end(), [this](const juce::ValueTree& a, const juce::ValueTree& b) {
        return registry.indexOf(a) < registry.indexOf(b);
    });
}

// The listener also hears of additions deeper down; just the registry's direct children are
// controls.
void SVGControlTree::RegistryIndex::valueTreeChildAdded(juce::ValueTree& parent, juce::ValueTree& child)
{
    if (parent == registry)
        add(child);
}

void SVGControlTree::RegistryIndex::valueTreeChildRemoved(juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (parent != registry)
        return;
    // Looks under the child's present URL. An entry left under an earlier URL stays, and find()
    // drops it because its parent is no longer the registry.
    const auto found = byURL.find(child[absoluteURL].toString());
    if (found == byURL.end())
        return;
    auto& trees = found->second;
    trees.erase(std::remove(trees.begin(), trees.end(), child), trees.end());
    if (trees.empty())
        byURL.erase(found);
}

void SVGControlTree::RegistryIndex::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    // The entry under the old URL is dropped by the next look-up of that URL.
    if (property == absoluteURL && tree.getParent() == registry)
        add(tree);
}

juce::ValueTree SVGControlTree::findRegistered(const juce::String& url) const { return registryIndex->find(url); }

// The control's "info" property is a key into the texts; an unknown URL, a missing key or an empty
// text shows the default text. The part before the first comma is the title, the rest the body:
// "Cutoff,Now !$value!$" with a value of 40 shows CUTOFF in bold, then " - Now 40". A text without
// a comma is all title.
void SVGControlTree::showInfo(const juce::String& url)
{
    auto* panel = infoPanel.get();
    if (panel == nullptr)
        return;

    const auto child = findRegistered(url);
    juce::String text;
    if (child.isValid() && child.hasProperty(Names::Control::info))
    {
        const auto key = child[Names::Control::info].toString().toUpperCase();
        // An override comes first; an empty one counts as none, and the ordinary text is used.
        text = infoTextOverrides[key];
        if (text.isEmpty())
            text = infoTexts[key];
    }

    juce::String markup;
    if (text.isNotEmpty())
    {
        const auto title = text.upToFirstOccurrenceOf(",", false, false);
        const auto body = substitutePlaceholders(text.fromFirstOccurrenceOf(",", false, false), child);
        // Upper case comes before escaping, as it would otherwise turn "&amp;" into "&AMP;".
        markup << "<body><b>" << escapeMarkup(title.toUpperCase()) << "</b>";
        if (body.isNotEmpty())
            markup << titleSeparator << body;
        markup << "</body>";
    }
    else
    {
        markup << "<body>" << defaultInfoText << "</body>";
    }
    panel->properties.setProperty(Names::Control::value, markup, nullptr);
}

// A null function is refused and the earlier provider stays, because showHoverPopups calls the
// provider without checking it.
void SVGControlTree::setArticInfoProvider(std::function<juce::String(const juce::String&)> provider)
{
    jassert(provider != nullptr);
    if (provider != nullptr)
        articInfoProvider = std::move(provider);
}

void SVGControlTree::setInfoText(const juce::String& key, const juce::String& text)
{
    // Keys are stored in upper case and looked up in upper case, so their case does not matter to
    // callers.
    infoTexts.set(key.toUpperCase(), text);
}

void SVGControlTree::setInfoTextOverride(const juce::String& key, const juce::String& text)
{
    infoTextOverrides.set(key.toUpperCase(), text);
}

void SVGControlTree::removeInfoTexts(const juce::StringArray& keys)
{
    // Overrides under the same keys stay in force.
    for (const auto& key : keys)
        infoTexts.remove(key.toUpperCase());
}

void SVGControlTree::setPresetInfoText(const juce::String& key, const juce::String& text)
{
    presetInfoTexts.set(key.toUpperCase(), text);
    const juce::String shortTight("SHORT TIGHT");
    // The text for "Short" also serves "SHORT TIGHT" unless that has one already. The key is
    // compared as given, before it is put in upper case.
    if (key == "Short" && !presetInfoTexts.contains(shortTight))
        presetInfoTexts.set(shortTight, text);
}

void SVGControlTree::hideMidiPopup()
{
    if (auto* popup = midiPopup.get())
        setVisibleProperty(*popup, false);
}

void SVGControlTree::hideOdestPopup()
{
    if (auto* popup = odestPopup.get())
        setVisibleProperty(*popup, false);
}

bool SVGControlTree::isMidiPopupVisible() const
{
    const auto* popup = midiPopup.get();
    // Reads the property, not the component's own visibility.
    return popup != nullptr && varToBool(popup->properties[visible]);
}

// A different manager starts with an empty registry. Null also clears the registrations but leaves
// the present manager in place.
void SVGControlTree::setManager(SVGManager* newManager)
{
    if (newManager == manager)
        return;
    clearRegistrations();
    if (newManager != nullptr)
        manager = newManager;
}

void SVGControlTree::clearRegistrations()
{
    // Groups go first, so they do not re-select members while the registry empties.
    radioGroups.clear();
    // The index listens to the registry and loses its entries along with the children. Command
    // broadcasters and meters are not touched.
    registry.removeAllChildren(nullptr);
    clickAwayControls.clear();
    infoPanel = nullptr;
}

//==============================================================================
void SVGControlTree::placePopup(juce::Component& popup, const juce::MouseEvent& event) const
{
    // The pointer's position is converted to the view root's coordinates. A popup that would cross
    // the right or bottom edge is moved to the other side of the pointer: in a root 400 wide, with
    // the pointer at x 350 and a popup 120 wide, 470 exceeds 400 and the popup goes to 230.
    auto position = event.getPosition() + getPositionInSVGBase(*event.eventComponent);
    if (const auto* base = findSVGBase(event.eventComponent))
    {
        if (position.x + popup.getWidth() > base->getWidth())
            position.x -= popup.getWidth();
        if (position.y + popup.getHeight() > base->getHeight())
            position.y -= popup.getHeight();
    }
    popup.setTopLeftPosition(position);
}

// The caller has checked that the popup exists. The clicked control's URL and cc (-1 when it has
// none) are written before the popup is shown, so it already refers to that control when it
// appears.
void SVGControlTree::openMidiPopup(SVGControl& clicked, const juce::MouseEvent& event, SVGControl*& justOpened)
{
    auto* popup = midiPopup.get();
    popup->properties.setProperty(Names::Generic::midiURL, clicked.properties[absoluteURL], nullptr);
    popup->properties.setProperty(Names::Control::cc, clicked.properties.getProperty(Names::Control::cc, -1), nullptr);

    popup = midiPopup.get(); // listeners of those writes may have removed it
    if (auto* component = dynamic_cast<juce::Component*>(popup))
    {
        untoggleButtons(*component);
        placePopup(*component, event);
        setVisibleProperty(*popup, true);
    }
    // Reported back so that clickAway, which handles the same mouse press, does not close the
    // popup again.
    justOpened = popup;
}

void SVGControlTree::openOdestPopup(SVGControl& clicked, const juce::MouseEvent& event, SVGControl*& justOpened)
{
    auto* popup = odestPopup.get();
    if (auto* component = dynamic_cast<juce::Component*>(popup))
    {
        placePopup(*component, event);
        setVisibleProperty(*popup, true);
        justOpened = popup;
    }

    // Showing the popup may have run code that removed it, so the pointer is read again before
    // each further write.
    popup = odestPopup.get();
    if (popup == nullptr)
        return;
    popup->properties.setProperty(Names::Generic::odestURL, clicked.properties[absoluteURL], nullptr);

    const int odestIndex = clicked.properties.getProperty(Names::Control::odestIndex, -1);
    juce::Array<juce::var> targets;
    // Sets one button per slot: an index of 2 turns "slot3Button" on and the other five off, and
    // -1 turns all six off.
    for (int k = 1; k <= 6; ++k)
        targets.add(makePropertyChange("slot" + juce::String(k) + "Button", Names::Control::value.toString(),
                                       k - 1 == odestIndex));
    if ((popup = odestPopup.get()) != nullptr)
        popup->properties.setProperty(Names::Addressing::targets, targets, nullptr);
}

// Forwards for each visible click-away control when the click landed outside it. Component names
// are URLs after registration, so "outside" is decided by comparing texts.
void SVGControlTree::clickAway(const juce::Component& eventComponent, const SVGControl* justOpened)
{
    // The name is copied at the start, because a forward may delete the clicked component.
    const auto clickedName = eventComponent.getName();
    const auto controls = clickAwayControls; // forwarding runs application code
    for (const auto& entry : controls)
    {
        auto* control = entry.get();
        if (control == nullptr || control == justOpened)
            continue;
        const auto* component = dynamic_cast<const juce::Component*>(control);
        const auto* fwd = control->properties[Names::Generic::fwd].getArray();
        if (component == nullptr || fwd == nullptr || fwd->isEmpty() || !varToBool(control->properties[visible]))
            continue;
        // A click on a component without a name ends the whole pass: no control is forwarded.
        if (clickedName.isEmpty())
            return;
        // A URL that begins with the control's own URL belongs to the control or something inside
        // it. Names beginning with the combo box part are exempt as well.
        if (clickedName.startsWith(component->getName()) || clickedName.startsWith(Names::Framework::comboBoxURLPart))
            continue;
        // A click on the very control that "fwd" writes to is left to that control.
        if (clickedName != SVGClass::resolveURL(control->properties[absoluteURL].toString(), (*fwd)[0].toString()))
            control->forward();
    }
}

// A right or Ctrl click without Shift and Alt opens the MIDI popup; with Alt, whether or not Shift
// is down, it opens the odest popup; with Shift alone it opens neither. The click-away pass
// follows for each kind of click, as long as the clicked component still exists.
void SVGControlTree::mouseDown(const juce::MouseEvent& event)
{
    const juce::Component::SafePointer<juce::Component> eventComponent(event.eventComponent);
    if (eventComponent == nullptr)
        return;

    SVGControl* justOpened = nullptr;
    const auto& mods = event.mods;
    if (mods.isRightButtonDown() || mods.isCtrlDown())
    {
        auto* clicked = dynamic_cast<SVGControl*>(eventComponent.getComponent());
        // This is false when the component is no control, which keeps the conditions below from
        // using a null pointer.
        const bool enabled = clicked != nullptr && eventComponent->isEnabled();
        if (!mods.isShiftDown() && !mods.isAltDown())
        {
            if (midiPopup != nullptr && enabled && varToBool(clicked->properties[Names::Control::midi]))
                openMidiPopup(*clicked, event, justOpened);
        }
        else if (mods.isAltDown())
        {
            if (odestPopup != nullptr && enabled && varToBool(clicked->properties[Names::Control::odest]))
                openOdestPopup(*clicked, event, justOpened);
        }
    }

    if (eventComponent != nullptr)
        clickAway(*eventComponent, justOpened);
}

void SVGControlTree::mouseEnter(const juce::MouseEvent& event)
{
    const juce::Component::SafePointer<juce::Component> eventComponent(event.eventComponent);
    if (eventComponent == nullptr)
        return;
    const auto url = eventComponent->getName();
    // Runs for components that are not registered too, which brings back the default text. Writing
    // to the panel may run application code, hence the second check of the component below.
    showInfo(url);

    const auto hovered = findRegistered(url);
    if (hovered.isValid() && eventComponent != nullptr)
        showHoverPopups(*eventComponent, hovered);
}

// The three popups are independent of each other. Each is placed and filled before it is shown,
// and its pointer is read again after each step that can run application code.
void SVGControlTree::showHoverPopups(const juce::Component& eventComponent, const juce::ValueTree& hovered)
{
    const auto position = getPositionInSVGBase(eventComponent);
    const auto eventBounds = eventComponent.getBounds(); // read now: the writes below run application code
    const auto atLeftOf = [position](juce::Component& popup) {
        popup.setTopLeftPosition(position.x - popup.getWidth(), position.y);
    };

    const auto presetKey = hovered[Names::Control::presetInfo].toString().toUpperCase();
    if (varToBool(hovered[Names::Button::presetInfoButton]) && presetKey.isNotEmpty())
    {
        const auto text = presetInfoTexts[presetKey];
        auto* popup = presetInfoPopup.get();
        // Without a text for the key, this popup stays as it is.
        if (auto* component = dynamic_cast<juce::Component*>(popup); component != nullptr && text.isNotEmpty())
        {
            atLeftOf(*component);
            popup->properties.setProperty(Names::Addressing::targets, oneTarget("label", "value", text), nullptr);
            if ((popup = presetInfoPopup.get()) != nullptr)
                setVisibleProperty(*popup, true);
        }
    }

    if (varToBool(hovered[Names::Button::articInfoButton]))
    {
        auto* popup = articInfoPopup.get();
        if (auto* component = dynamic_cast<juce::Component*>(popup))
        {
            atLeftOf(*component);
            // The provider is application code and may remove the popup, so the pointer is fetched
            // again before the text is written.
            const auto text = articInfoProvider(hovered[Names::Control::patchName].toString());
            if ((popup = articInfoPopup.get()) != nullptr)
                popup->properties.setProperty(Names::Addressing::targets, oneTarget("label", "value", text), nullptr);
            if ((popup = articInfoPopup.get()) != nullptr)
                setVisibleProperty(*popup, true);
        }
    }

    const auto* presetName = hovered[Names::Button::presetName].getArray();
    if (presetName == nullptr || presetName->isEmpty())
        return;
    // The name is made of the first one or two entries, joined without a separator.
    auto name = (*presetName)[0].toString();
    if (presetName->size() >= 2)
        name += (*presetName)[1].toString();

    auto* popup = pitPopup.get();
    auto* component = dynamic_cast<juce::Component*>(popup);
    if (!hovered[Names::Document::genre].toString().startsWith(pitButtonGenre) || name.isEmpty()
        || component == nullptr)
        return;

    // The popup goes left of the control unless that puts it at 5 or less; then it goes to the
    // right. For a popup 120 wide, a control at x 200 gives 80, while one at x 100 and 40 wide
    // gives -20 and so 140.
    int x = position.x - component->getWidth();
    if (x <= 5)
        x = position.x + eventBounds.getWidth();
    component->setTopLeftPosition(x, position.y);

    // All three changes are built before the first write, which could alter the hovered control's
    // properties. The title is what follows the last " - " ("Strings - Violin" gives "Violin"), or
    // the whole name without one; the info text is looked up by the full name.
    const juce::var changes[] = {
        oneTarget("titleLabel", "value", name.fromLastOccurrenceOf(titleSeparator, false, true)),
        oneTarget("infoLabel", "value", presetInfoTexts[name.toUpperCase()]),
        oneTarget("instrumentIcon", "icon", hovered[Names::PresetRows::icon]),
    };
    // Each write replaces the list before it, so the popup gets the changes one at a time, as
    // three notifications.
    for (const auto& change : changes)
        if ((popup = pitPopup.get()) != nullptr)
            popup->properties.setProperty(Names::Addressing::targets, change, nullptr);
    if ((popup = pitPopup.get()) != nullptr)
        setVisibleProperty(*popup, true);
}

// Hides the popups that fit the kind of control being left, whether or not entering it showed one;
// hiding a popup that is already hidden is silent.
void SVGControlTree::mouseExit(const juce::MouseEvent& event)
{
    if (event.eventComponent == nullptr)
        return;
    const auto hovered = findRegistered(event.eventComponent->getName());
    if (!hovered.isValid())
        return;

    if (varToBool(hovered[Names::Button::presetInfoButton]))
        if (auto* popup = presetInfoPopup.get())
            setVisibleProperty(*popup, false);
    if (varToBool(hovered[Names::Button::articInfoButton]))
        if (auto* popup = articInfoPopup.get())
            setVisibleProperty(*popup, false);
    if (hovered[Names::Document::genre].toString().startsWith(pitButtonGenre))
        if (auto* popup = pitPopup.get())
            setVisibleProperty(*popup, false);
}
} // namespace Orvane
