#include "orvane/instrument/ArticulationBrowser.h"

#include "orvane/foundation/DebugLog.h"
#include "orvane/foundation/ValueHelpers.h"
#include "orvane/widgets/SVGButton.h"
#include "orvane/widgets/SVGFlexBox.h"

namespace Orvane
{
namespace
{
const juce::String filterPath{ "techniquesFilterPanel/techniquesFilterScroll" };
const juce::String listPath{ "techniquesListPanel/techniquesListScroll" };
const juce::String editorPath{ "techniquesEditorPanel/techniquesEditorScroll" };
const juce::String saveButtonID{ "articSaveButton" };
const juce::String articTag{ "ARTIC" };
const juce::String settingTag{ "SETTING" };
const juce::String nameSetting{ "a_name" };
const juce::String activeSetting{ "a_active" };

using Property = std::pair<const char*, juce::var>;

juce::var cell(std::initializer_list<Property> properties, const juce::Array<juce::var>& targets)
{
    auto* object = new juce::DynamicObject();
    for (const auto& [key, value] : properties)
        object->setProperty(key, value);
    object->setProperty("targets", targets);
    return juce::var(object);
}

juce::String capitalised(const juce::String& text)
{
    return text.substring(0, 1).toUpperCase() + text.substring(1).toLowerCase();
}
} // namespace

ArticulationBrowser::ArticulationBrowser(const SVGManager& managerToUse,
                                         const std::shared_ptr<juce::XmlElement>& templateDocument,
                                         const juce::XmlElement* placingElement)
    : SVGGeneric(managerToUse, templateDocument, placingElement)
{
    auto* filter = dynamic_cast<SVGFlexBox*>(findChildByPath(filterPath));
    auto* list = dynamic_cast<SVGFlexBox*>(findChildByPath(listPath));
    auto* editor = dynamic_cast<SVGFlexBox*>(findChildByPath(editorPath));
    auto* save = dynamic_cast<SVGButton*>(findChildByPath(saveButtonID));
    if (filter == nullptr || list == nullptr || editor == nullptr || save == nullptr)
    {
        debugLog("Error: Articulation Browser items were not found in the layout");
        return;
    }
    filterBox = filter;
    listBox = list;
    editorBox = editor;
    saveButton = save;
    // Editor cells are addressed by instrument name, not by position.
    editorBox->setProperty("autoIncIds", false);
    editorBox->setProperty("usePropertyForIDs", true);
}

ArticulationBrowser::~ArticulationBrowser() = default;

bool ArticulationBrowser::hasPanels() const
{
    return filterBox != nullptr && listBox != nullptr && editorBox != nullptr && saveButton != nullptr;
}

juce::Component* ArticulationBrowser::findChildByPath(const juce::String& path) const
{
    const juce::Component* current = this;
    for (const auto& token : juce::StringArray::fromTokens(path, "/", {}))
    {
        current = current->findChildWithID(token);
        if (current == nullptr)
            return nullptr;
    }
    return const_cast<juce::Component*>(current);
}

juce::StringArray ArticulationBrowser::collectInstruments(const juce::Array<ArticulationRecord>& list)
{
    juce::StringArray result;
    for (const auto& record : list)
        result.addIfNotAlreadyThere(record.instrument);
    return result;
}

juce::StringArray ArticulationBrowser::collectCategories(const juce::Array<ArticulationRecord>& list)
{
    juce::StringArray result;
    for (const auto& record : list)
        if (record.category.isNotEmpty())
            result.addIfNotAlreadyThere(record.category);
    return result;
}

juce::Array<ArticulationRecord>
ArticulationBrowser::getRecordsForInstrument(const juce::Array<ArticulationRecord>& list,
                                             const juce::String& instrument)
{
    juce::Array<ArticulationRecord> result;
    for (const auto& record : list)
        if (record.instrument == instrument)
            result.add(record);
    return result;
}

juce::String ArticulationBrowser::lookUp(const TextTable& table, const juce::String& instrument,
                                         const juce::String& technique)
{
    const auto row = table.find(instrument);
    if (row == table.end())
        return {};
    const auto entry = row->second.find(technique);
    return entry != row->second.end() ? entry->second : juce::String();
}

void ArticulationBrowser::setArticulations(const juce::Array<ArticulationRecord>& newRecords,
                                           const std::map<juce::String, juce::String>& newInstrumentIcons,
                                           std::unique_ptr<juce::XmlElement> settings)
{
    articElementsByName.clear();
    shownInstruments.clear();
    shownCategories.clear();
    selectedTechniques.clear();
    settingsXml = std::move(settings);
    records = newRecords;

    instruments = collectInstruments(records);
    categories = collectCategories(records);
    instrumentIcons = newInstrumentIcons;

    labelTable.clear();
    iconTable.clear();
    iconColourTable.clear();
    patchNameTable.clear();
    sourceTable.clear();
    for (const auto& record : records)
    {
        labelTable[record.instrument][record.technique] = record.label;
        iconTable[record.instrument][record.technique] = record.icon;
        patchNameTable[record.instrument][record.technique] = record.patchName;
        iconColourTable[record.instrument][record.technique] = record.iconColour;
        sourceTable[record.instrument][record.technique] = record.source;
    }

    if (settingsXml != nullptr)
        for (auto* artic : settingsXml->getChildWithTagNameIterator(articTag))
            for (const auto* setting : artic->getChildWithTagNameIterator(settingTag))
            {
                if (setting->getStringAttribute("id") != nameSetting)
                    continue;
                const auto name = setting->getStringAttribute("value");
                articElementsByName.set(name, artic);
                for (const auto& record : records)
                {
                    if (record.patchName != name)
                        continue;
                    auto chosen = selectedTechniques[record.instrument];
                    chosen.addIfNotAlreadyThere(record.technique);
                    selectedTechniques.set(record.instrument, chosen);
                    shownInstruments.addIfNotAlreadyThere(record.instrument);
                }
            }

    rebuildFilterPanel();
    rebuildTechniqueList();
    rebuildEditorPanel();
    updateSaveButton();
}

void ArticulationBrowser::setInstrumentShown(const juce::String& instrument, bool shown)
{
    if (shown)
        shownInstruments.addIfNotAlreadyThere(instrument);
    else
        shownInstruments.removeString(instrument);
    rebuildFilterPanel();
    rebuildTechniqueList();
    rebuildEditorPanel();
}

void ArticulationBrowser::setCategoryShown(const juce::String& category, bool shown)
{
    if (shown)
        shownCategories.addIfNotAlreadyThere(category);
    else
        shownCategories.removeString(category);
    rebuildFilterPanel();
    rebuildTechniqueList();
    rebuildEditorPanel();
}

void ArticulationBrowser::setTechniqueSelected(const juce::String& instrument, const juce::String& technique,
                                               bool selected)
{
    auto chosen = selectedTechniques[instrument];
    if (selected)
        chosen.addIfNotAlreadyThere(technique);
    else
        chosen.removeString(technique);
    selectedTechniques.set(instrument, chosen);
    rebuildEditorPanel();
    updateSaveButton();
}

void ArticulationBrowser::removeTechnique(const juce::String& instrument, const juce::String& technique)
{
    auto chosen = selectedTechniques[instrument];
    chosen.removeString(technique);
    selectedTechniques.set(instrument, chosen);
    rebuildEditorPanel();
    updateSaveButton();
    rebuildTechniqueList();
    updateSaveButton();
}

void ArticulationBrowser::moveTechnique(const juce::String& instrument, int from, int to)
{
    auto chosen = selectedTechniques[instrument];
    chosen.move(from, to);
    selectedTechniques.set(instrument, chosen);
}

void ArticulationBrowser::clearTechniques(const juce::String& instrument)
{
    selectedTechniques.set(instrument, {});
    rebuildTechniqueList();
    rebuildEditorPanel();
    updateSaveButton();
}

bool ArticulationBrowser::instrumentPasses(const juce::String& instrument) const
{
    return shownInstruments.isEmpty() || shownInstruments.contains(instrument);
}

bool ArticulationBrowser::categoryPasses(const juce::String& category) const
{
    return shownCategories.isEmpty() || shownCategories.contains(category);
}

void ArticulationBrowser::rebuildFilterPanel()
{
    if (!hasPanels())
        return;
    juce::Array<juce::var> tags;
    for (const auto& category : categories)
        tags.add(cell({ { "genre", "TechniquesFilterTag" },
                        { "category", category },
                        { "value", shownCategories.contains(category) },
                        { "cmd", "filterTechniquesByCategory" } },
                      { makePropertyChange("label", "value", capitalised(category)) }));

    juce::Array<juce::var> cells;
    cells.add(cell({ { "genre", "TechniquesLabelHeader" }, { "componentID", "categories" } },
                   { makePropertyChange("name", "value", "CATEGORIES") }));
    cells.add(cell({ { "genre", "TechniquesFilterTagsListLayout" } },
                   { makePropertyChange("TechniquesFilterTagsList", "cellData", tags) }));
    filterBox->setCellData(cells);
}

void ArticulationBrowser::rebuildTechniqueList()
{
    if (!hasPanels())
        return;
    juce::Array<juce::var> cells;
    for (const auto& instrument : instruments)
    {
        if (!instrumentPasses(instrument))
            continue;
        const auto chosen = selectedTechniques[instrument];
        for (const auto& record : records)
        {
            if (record.instrument != instrument || !categoryPasses(record.category))
                continue;
            const auto& technique = record.technique;
            const auto patchName = lookUp(patchNameTable, instrument, technique);
            cells.add(cell({ { "genre", "TechniquesListRowItem" },
                             { "instrument", instrument },
                             { "technique", technique },
                             { "patchName", patchName } },
                           { makePropertyChange("instrumentName", "value", instrument),
                             makePropertyChange("techniqueName", "value", technique),
                             makePropertyChange("techniqueIcon", "icon", lookUp(iconTable, instrument, technique)),
                             makePropertyChange("btnToggle", "value", chosen.contains(technique)),
                             makePropertyChange("btnToggle", "instrument", instrument),
                             makePropertyChange("btnToggle", "technique", technique),
                             makePropertyChange("btnInfo", "patchName", patchName) }));
        }
    }
    listBox->setCellData(cells);
}

void ArticulationBrowser::rebuildEditorPanel()
{
    if (!hasPanels())
        return;
    juce::Array<juce::var> cells;
    for (const auto& instrument : instruments)
    {
        const auto chosen = selectedTechniques[instrument];
        if (!instrumentPasses(instrument) || chosen.isEmpty())
            continue;
        const auto icon = instrumentIcons.count(instrument) != 0 ? instrumentIcons.at(instrument) : juce::String();
        cells.add(cell(
            { { "genre", "TechniquesMatrixIntsrumentHeader" },
              { "componentID", instrument },
              { "instrument", instrument } },
            { makePropertyChange("name", "value", instrument), makePropertyChange("instrumentIcon", "icon", icon) }));

        juce::Array<juce::var> items;
        for (const auto& technique : chosen)
        {
            juce::Array<juce::var> targets{
                makePropertyChange("label", "value", lookUp(labelTable, instrument, technique)),
                makePropertyChange("dynamicIcon", "icon", lookUp(iconTable, instrument, technique)),
                makePropertyChange("dynamicIcon", "iconColour", lookUp(iconColourTable, instrument, technique)),
                makePropertyChange("deleteButton", "instrument", instrument),
                makePropertyChange("deleteButton", "technique", technique),
            };
            const auto source = lookUp(sourceTable, instrument, technique);
            if (source.isNotEmpty())
                targets.add(makePropertyChange("matrixButton", "source", source));
            items.add(cell({ { "genre", "TechniquesMatrixItem" } }, targets));
        }
        cells.add(cell({ { "genre", "TechniquesEditorMatrixLayout" },
                         { "componentID", instrument },
                         { "instrument", instrument } },
                       { makePropertyChange("TechniquesEditorMatrix", "cellData", items) }));
    }
    editorBox->setCellData(cells);
}

void ArticulationBrowser::updateSaveButton()
{
    if (!hasPanels())
        return;
    bool anyChosen = false;
    for (juce::HashMap<juce::String, juce::StringArray>::Iterator it(selectedTechniques); it.next();)
        anyChosen = anyChosen || !it.getValue().isEmpty();
    saveButton->setProperty("visible", anyChosen);
}

bool* ArticulationBrowser::writeSettings(juce::XmlElement& target, bool* anyActive) const
{
    int total = 0;
    for (juce::HashMap<juce::String, juce::StringArray>::Iterator it(selectedTechniques); it.next();)
        total += it.getValue().size();

    bool active = false;
    for (juce::HashMap<juce::String, juce::StringArray>::Iterator it(selectedTechniques); it.next();)
    {
        const auto instrument = it.getKey();
        for (const auto& technique : it.getValue())
            for (const auto& record : records)
            {
                if (record.instrument != instrument || record.technique != technique)
                    continue;
                if (total >= 2 && articElementsByName.contains(record.patchName))
                {
                    // A copy: the settings document keeps its element, so a second call (or a second record
                    // with the same patch name) writes it again instead of moving one element twice.
                    const auto* existing = articElementsByName[record.patchName];
                    active = active || getSettingValue(*existing, activeSetting) != "0";
                    target.addChildElement(new juce::XmlElement(*existing));
                }
                else
                {
                    auto* fresh = target.createNewChildElement(articTag);
                    addSetting(*fresh, nameSetting, record.patchName);
                    addSetting(*fresh, activeSetting, "0");
                }
            }
    }
    if (anyActive != nullptr)
        *anyActive = active;
    return anyActive;
}

juce::String ArticulationBrowser::getSettingValue(const juce::XmlElement& artic, const juce::String& id)
{
    for (const auto* setting : artic.getChildWithTagNameIterator(settingTag))
        if (setting->getStringAttribute("id") == id)
            return setting->getStringAttribute("value");
    return {};
}

void ArticulationBrowser::addSetting(juce::XmlElement& artic, const juce::String& id, const juce::String& value)
{
    auto* setting = artic.createNewChildElement(settingTag);
    setting->setAttribute("id", id);
    setting->setAttribute("value", value);
}
} // namespace Orvane
