/*
 * Keeps one member of a radio group switched on and mirrors the choice in the group's own tree.
 * The group listens at the registry, so changes of its own tree and of its members arrive in one
 * callback: a write to the group selects a member, and a member's change updates the group and
 * switches the others off. Writes that answer a change leave this listener out, which keeps the
 * two directions from chasing each other. The group asks its control tree to remove it when its
 * last member leaves.
 */
#include "orvane/foundation/DebugLog.h"
#include "orvane/foundation/ValueHelpers.h"
#include "orvane/svg/SVGControlTree.h"
#include "orvane/svg/SVGDocument.h"
#include "orvane/svg/SVGNames.h"

namespace Orvane
{
namespace
{
namespace Names = SVGNames;
using Names::Addressing::absoluteURL;
using Names::Control::selectedURL;
using Names::Control::value;
} // namespace

using RadioGroupController = SVGControlTree::RadioGroupController;

// The registry is kept as a pointer because JUCE holds listeners per ValueTree object, and the
// destructor has to remove this one from the same object. The URL is set before the group is
// appended, so whoever hears of the new child can read it.
RadioGroupController::RadioGroupController(SVGControlTree* controlTree, const juce::String& url,
                                           juce::ValueTree& registryTree, bool isDeclared)
    : groupTree(Names::Framework::svgRadioGroupTree),
      tree(controlTree),
      groupURL(url),
      registry(&registryTree),
      declared(isDeclared)
{
    groupTree.setProperty(absoluteURL, groupURL, nullptr);
    debugLog("Radio group registered: " + groupURL);
    registry->addListener(this);
    registry->appendChild(groupTree, nullptr);
}

RadioGroupController::~RadioGroupController()
{
    if (tree == nullptr) // the registry went with its tree
        return;
    registry->removeListener(this);
    registry->removeChild(groupTree, nullptr);
}

// Returns the member's own URL and the URL of its group. A member at "/panel/a" with radio
// "../mode" gives "/panel/a" and "/panel/mode"; one without the radio property gives two empty
// strings. The warning is only logged, and the text is resolved all the same.
std::pair<juce::String, juce::String> RadioGroupController::getRadioGroupURLs(const juce::ValueTree& member, bool warn)
{
    if (!member.hasProperty(Names::Button::radio))
        return {};
    const auto radio = member[Names::Button::radio].toString();
    if (warn && !radio.startsWith("/") && !radio.startsWith("../"))
        debugLog(
            "Warning: radio group URL starts with neither '/' for an absolute URL nor '../' as a URL relative to the "
            "containing component: "
            + radio);
    const auto url = member[absoluteURL].toString();
    return { url, SVGClass::resolveURL(url, radio) };
}

// A selection may be set on the group before its member exists, so it is applied as soon as the
// matching member joins. A selected URL on the group is tried before its index value.
void RadioGroupController::addControl(juce::ValueTree member)
{
    members.addIfNotAlreadyThere(member);
    if (groupTree.hasProperty(selectedURL) && member[absoluteURL].toString() == groupTree[selectedURL].toString())
        select(groupTree[selectedURL].toString());
    else if (groupTree.hasProperty(value) && members.indexOf(member) == static_cast<int>(groupTree[value]))
        select(member[absoluteURL].toString());
}

// Only switches the member on; the others go off when that change comes back to
// memberValueChanged. The loop ends right after the write, since the handlers it runs may change
// the member list.
bool RadioGroupController::select(const juce::String& url)
{
    if (url.isEmpty())
        return false;
    for (auto member : members)
    {
        if (member[absoluteURL].toString() == url)
        {
            member.setProperty(value, true, nullptr);
            return true;
        }
    }
    return false;
}

// A declared group with a chosen URL goes by that alone, even when no member carries it yet. A
// single member is switched on. Otherwise a member that is on ends the search, and if none is, the
// last changed one is switched on, or else the first that still belongs.
void RadioGroupController::updateSelection()
{
    if (declared && groupTree.hasProperty(selectedURL))
    {
        select(groupTree[selectedURL].toString());
        return;
    }
    if (members.size() == 1)
    {
        auto only = members.getFirst();
        only.setProperty(value, true, nullptr);
        return;
    }

    auto candidate = lastChanged;
    for (const auto& member : members)
    {
        // A member whose radio property now names another group does not count here.
        if (getRadioGroupURLs(member, false).second != groupURL)
            continue;
        if (varToBool(member[value]))
            return;
        if (!candidate.isValid())
            candidate = member;
    }
    if (candidate.isValid())
        candidate.setProperty(value, true, nullptr);
}

// An explicit radioIndex is preferred to the position in the list, as in selectIndex; -1 means no
// member has the URL.
int RadioGroupController::getIndexOfURL(const juce::String& url) const
{
    for (int i = 0; i < members.size(); ++i)
    {
        const auto& member = members.getReference(i);
        if (member[absoluteURL].toString() == url)
            return member.hasProperty(Names::ObjectBase::radioIndex)
                       ? static_cast<int>(member[Names::ObjectBase::radioIndex])
                       : i;
    }
    return -1;
}

void RadioGroupController::attachToRegistry()
{
    if (tree == nullptr)
        return;
    registry->addListener(this);
    if (groupTree.getParent() != *registry)
        registry->appendChild(groupTree, nullptr);
}

// With two members of which the first has radioIndex 5, index 5 finds the first by its property
// and index 1 finds the second by its position.
void RadioGroupController::selectIndex(int index)
{
    juce::String url;
    for (const auto& member : members)
    {
        if (member.hasProperty(Names::ObjectBase::radioIndex)
            && static_cast<int>(member[Names::ObjectBase::radioIndex]) == index)
        {
            url = member[absoluteURL].toString();
            break;
        }
    }
    if (url.isEmpty() && index >= 0 && index < members.size())
        url = members.getReference(index)[absoluteURL].toString();
    if (url.isNotEmpty() && url != groupTree[selectedURL].toString())
        select(url);
}

void RadioGroupController::memberValueChanged(juce::ValueTree& member)
{
    lastChanged = member;
    // A member that was switched off while no other is on is switched on again by updateSelection,
    // because it is the last changed one. This keeps a group from ending up without a selection.
    if (!varToBool(member[value]))
    {
        if (!members.isEmpty())
            updateSelection();
        return;
    }

    const auto current = members; // members' handlers run application code
    for (auto other : current)
    {
        if (getRadioGroupURLs(other, false).second != groupURL)
            continue;
        // Both writes skip this listener: the new URL would otherwise be selected again, and a
        // member going off would be taken for one the user switched off. The size is read from the
        // live list, which handlers may have shortened.
        if (other == member)
            groupTree.setPropertyExcludingListener(this, selectedURL, other[absoluteURL], nullptr);
        else if (members.size() >= 2)
            other.setPropertyExcludingListener(this, value, false, nullptr);
    }
}

void RadioGroupController::valueTreePropertyChanged(juce::ValueTree& changed, const juce::Identifier& property)
{
    const Ptr keepAlive(this); // a member's handler may remove the group's last member
    if (changed == groupTree)
    {
        if (property == selectedURL)
            select(groupTree[selectedURL].toString());
        else if (property == value)
            selectIndex(static_cast<int>(groupTree[value]));
        return;
    }
    if (property == value && isMember(changed))
        memberValueChanged(changed);
}

void RadioGroupController::valueTreeChildRemoved(juce::ValueTree&, juce::ValueTree& child, int)
{
    if (child.getType() != Names::Framework::svgProperties || !isMember(child))
        return;

    const Ptr keepAlive(this);
    // The member leaves the list first, so that updateSelection cannot choose it. A declared group
    // keeps its selection as it is, for a member that may join later.
    members.removeFirstMatchingValue(child);
    if (lastChanged == child)
        lastChanged = {}; // a member that left is no candidate for the selection
    if (!members.isEmpty())
    {
        if (!declared)
            updateSelection();
    }
    else if (auto* controlTree = tree.get())
    {
        // This may give up the last outside reference to the group; keepAlive holds it until the
        // method returns.
        controlTree->removeRadioGroup(groupURL);
    }
}
} // namespace Orvane
