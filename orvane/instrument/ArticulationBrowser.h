#pragma once

#include "orvane/widgets/SVGGeneric.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>

namespace Orvane
{
class SVGButton;
class SVGFlexBox;

// One articulation (playing technique) of an instrument.
struct ArticulationRecord
{
    juce::String patchName; // the "a_name" setting of its "ARTIC" element
    juce::String instrument;
    juce::String technique;
    juce::String category; // empty for none
    juce::String label;
    juce::String icon;
    juce::String iconColour;
    juce::String source; // handed to the editor item's matrix button; empty for none
};

// Chooses techniques per instrument and writes the choice back into an instrument's settings XML as "ARTIC"
// elements. Its layout supplies three scrolling boxes (category filter, list of all techniques, editor of the
// chosen ones) and a save button; it fills the boxes with cell descriptions whose genres the same layout
// defines. Clicks in the cells reach the owner as commands and property changes; the owner calls back in.
class ArticulationBrowser : public SVGGeneric
{
public:
    static constexpr const char* classKeyword = "ArticulationBrowser";

    using TextTable = std::map<juce::String, std::map<juce::String, juce::String>>;

    ArticulationBrowser(const SVGManager& manager, const std::shared_ptr<juce::XmlElement>& templateDocument,
                        const juce::XmlElement* placingElement);
    ~ArticulationBrowser() override;

    // Loads the records (in order), the instruments' icons and the settings document, and rebuilds everything.
    void setArticulations(const juce::Array<ArticulationRecord>& newRecords,
                          const std::map<juce::String, juce::String>& newInstrumentIcons,
                          std::unique_ptr<juce::XmlElement> settings);
    void setInstrumentShown(const juce::String& instrument, bool shown);
    void setCategoryShown(const juce::String& category, bool shown);
    void setTechniqueSelected(const juce::String& instrument, const juce::String& technique, bool selected);
    void removeTechnique(const juce::String& instrument, const juce::String& technique);
    // Changes the order of the next rebuild and of writeSettings; rebuilds nothing.
    void moveTechnique(const juce::String& instrument, int from, int to);
    void clearTechniques(const juce::String& instrument);

    // Appends the chosen articulations to the target as "ARTIC" elements. With two or more chosen, an
    // articulation the settings document already holds is written as a copy of its element (with all its
    // settings); otherwise a fresh one, inactive. The flag, when given, tells whether any copied element was
    // active. The settings document is left as it is, so every call writes the same output.
    bool* writeSettings(juce::XmlElement& target, bool* anyActive) const;

    static juce::String getSettingValue(const juce::XmlElement& artic, const juce::String& id);
    static void addSetting(juce::XmlElement& artic, const juce::String& id, const juce::String& value);

    // Follows the component IDs of the "/"-separated path from the browser down; null as soon as a step fails.
    juce::Component* findChildByPath(const juce::String& path) const;

    static juce::StringArray collectInstruments(const juce::Array<ArticulationRecord>& records);
    static juce::StringArray collectCategories(const juce::Array<ArticulationRecord>& records);
    static juce::Array<ArticulationRecord> getRecordsForInstrument(const juce::Array<ArticulationRecord>& records,
                                                                   const juce::String& instrument);

    void rebuildFilterPanel();
    void rebuildTechniqueList();
    void rebuildEditorPanel();
    void updateSaveButton();

    SVGFlexBox* filterBox = nullptr;
    SVGFlexBox* listBox = nullptr;
    SVGFlexBox* editorBox = nullptr;
    SVGButton* saveButton = nullptr;
    juce::Array<ArticulationRecord> records;
    juce::StringArray instruments;
    juce::StringArray categories;
    juce::HashMap<juce::String, juce::StringArray> selectedTechniques;
    TextTable labelTable, iconTable, iconColourTable, patchNameTable, sourceTable;
    std::map<juce::String, juce::String> instrumentIcons;
    juce::StringArray shownInstruments;
    juce::StringArray shownCategories;
    std::unique_ptr<juce::XmlElement> settingsXml;
    juce::HashMap<juce::String, juce::XmlElement*> articElementsByName;

private:
    bool hasPanels() const;
    bool instrumentPasses(const juce::String& instrument) const;
    bool categoryPasses(const juce::String& category) const;
    static juce::String lookUp(const TextTable& table, const juce::String& instrument, const juce::String& technique);
};
} // namespace Orvane
