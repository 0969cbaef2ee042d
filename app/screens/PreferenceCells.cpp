/*
 * Turns plain values into the data objects from which the settings rows are built. The row
 * functions collect property changes for named controls and pass them to makeCell, which wraps
 * them with the row's layout name and id. Nothing here touches a live control; the settings screen
 * finds the controls by the same ids after the rows exist.
 */
#include "app/screens/PreferenceCells.h"

#include "app/shell/AppConstants.h"
#include "orvane/foundation/ValueHelpers.h"

#include "BinaryData.h"

namespace PreferenceCells
{
namespace
{
constexpr const char* productName = "Veltrane Audio";

// Empty ids and empty target lists are left out altogether, so a reader of the cell sees a missing
// property rather than an empty one.
juce::var makeCell(const juce::String& genre, const juce::String& id, const juce::Array<juce::var>& targets)
{
    // The object is reference counted, and the var returned below takes it over; no delete is
    // needed.
    auto* object = new juce::DynamicObject();
    object->setProperty("genre", genre);
    if (id.isNotEmpty())
        object->setProperty("componentID", id);
    if (!targets.isEmpty())
        object->setProperty("targets", targets);
    return juce::var(object);
}

juce::var change(const juce::String& target, const juce::String& property, const juce::var& value)
{
    return Orvane::makePropertyChangeObject(target, property, value);
}
} // namespace

juce::var makeToggleCell(const juce::String& id, const juce::String& title, const juce::String& subtitle, bool state)
{
    return makeCell("SettingsToggleLayout", id,
                    { change("toggleSwitch", "cmd", "settingsToggleInfo"),
                      change("toggleSwitch", "cmdURL", "/Prefrences/InfoLabel"),
                      change("toggleSwitch", "settings", "defaultShowInfo"), change("toggleSwitch", "value", state),
                      change("label", "value", title), change("secondaryLabel", "value", subtitle) });
}

juce::var makeInfoCell(const juce::String& id, const juce::String& title, const juce::String& text)
{
    return makeCell("InfoItemLayout", id, { change("label", "value", title), change("secondaryLabel", "value", text) });
}

juce::var makeButtonCell(const juce::String& id, const juce::String& title, const juce::String& subtitle,
                         const juce::String& buttonText, bool editableSubtitle)
{
    // The control names must match the ids in the row's layout; the settings screen looks up
    // textButton and secondaryLabel by these names too.
    juce::Array<juce::var> targets{ change("textButton", "label", buttonText), change("label", "value", title),
                                    change("secondaryLabel", "value", subtitle) };
    if (editableSubtitle)
        targets.add(change("secondaryLabel", "editSingleClick", true));
    return makeCell("SettingsButtonLayout", id, targets);
}

juce::var makePathCell(const juce::String& id, const juce::String& title, const juce::String& subtitle,
                       const juce::String& path, bool browsable)
{
    // The path may be empty: the settings screen passes none and writes the folder later, once its
    // own handler is registered.
    juce::Array<juce::var> targets{ change("label", "value", title), change("secondaryLabel", "value", subtitle),
                                    change("locationSelector", "selectedFilePath", path) };
    if (!browsable)
    {
        targets.add(change("locationSelector", "enable", false));
        targets.add(change("defaultButton", "visible", false));
    }
    return makeCell(browsable ? "PathBrowseLayout" : "PathViewLayout", id, targets);
}

juce::var makeSectionButtonCell(const juce::String& title, int tag)
{
    auto cell = makeCell("SettingsSectionButton", {}, {});
    // Not null, because makeCell always wraps a new object. The label, radio and tag go on the
    // cell itself instead of into targets, and the tag is what the section handler later reads to
    // choose the page.
    auto* object = cell.getDynamicObject();
    object->setProperty("label", title);
    object->setProperty("radio", "../sectionButtonsGroup");
    object->setProperty("tag", tag);
    return cell;
}

juce::String makeAboutHtml(const char* document, int size)
{
    if (document == nullptr || size <= 0)
        return {};
    const auto prefix =
        juce::String("<html>") + productName + " version " + AppConstants::applicationVersion + "<br><br>";
    // The size bounds the read, so the document needs no terminating null. The match is exact and
    // case-sensitive: an opening tag with attributes or capitals gets no heading.
    return juce::String::fromUTF8(document, size).replace("<html>", prefix);
}

juce::var makeAboutCell()
{
    // For an unknown name the resource lookup returns null and a size of 0, which makeAboutHtml
    // turns into an empty text.
    int size = 0;
    const char* document = BinaryData::getNamedResource("AboutText_html", size);
    return makeAboutCell(document, size);
}

juce::var makeAboutCell(const char* document, int size)
{
    const auto html = makeAboutHtml(document, size);
    if (html.isEmpty())
        return makeCell("AboutHTML", {}, {});
    return makeCell("AboutHTML", {}, { change("aboutHTMLView", "value", html) });
}
} // namespace PreferenceCells
