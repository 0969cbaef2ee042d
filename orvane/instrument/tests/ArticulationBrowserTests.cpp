/*
 * Exercises the articulation browser through its public methods and checks the resulting cells,
 * properties and XML. The fixture registers the widget classes and genres, and its helpers load
 * records with saved settings, then condense the list, the editor and the written output into
 * strings that a test can compare at once. The tests cover loading, filtering, choosing, ordering
 * and saving, and a layout that lacks one of its parts. Most start from the same five records,
 * either with an empty settings document or with two saved Violins articulations.
 */
#include "orvane/instrument/ArticulationBrowser.h"

#include "orvane/instrument/tests/ArticulationBrowserFixtures.h"
#include "orvane/instrument/tests/support/WidgetClassRegistration.h"
#include "orvane/svg/tests/support/ControlView.h"
#include "orvane/svg/tests/support/GuiTest.h"
#include "orvane/widgets/SVGButton.h"
#include "orvane/widgets/SVGFlexBox.h"

#include <gtest/gtest.h>

// The articulation browser: what its three panels show for the records, the settings and the filters, the
// save button, and the "ARTIC" elements it writes back.
namespace
{
using Orvane::ArticulationBrowser;
using Orvane::ArticulationRecord;
using Orvane::SVGFlexBox;
using Orvane::Testing::LogCapture;

// The first field is the patch name that "a_name" refers to in the saved settings. Spiccato and
// Pizzicato differ in category only by the case of "short", and Violins and Celli both have a
// Legato, so a lookup by technique alone would be ambiguous.
const juce::Array<ArticulationRecord> strings = [] {
    juce::Array<ArticulationRecord> records;
    records.add(ArticulationRecord{ "vln_leg", "Violins", "Legato", "Legato", "Leg", "iconLeg", "argb#ff00ff00",
                                    "legatoSource" });
    records.add(ArticulationRecord{ "vln_spc", "Violins", "Spiccato", "short", "Spc", "iconSpc", "argb#ffff0000", "" });
    records.add(ArticulationRecord{ "vln_pz", "Violins", "Pizzicato", "Short", "Pz", "iconPz", "argb#ff0000ff", "" });
    records.add(ArticulationRecord{ "vc_leg", "Celli", "Legato", "Legato", "Leg", "iconLeg", "argb#ff00ff00", "" });
    records.add(ArticulationRecord{ "vc_trem", "Celli", "Tremolo", "", "Trem", "iconTrem", "argb#ffffffff", "" });
    return records;
}();

// Spiccato (active, with a setting of its own) before Legato, as the plug-in saved them.
constexpr const char* savedViolins = R"(<INSTRUMENT>
  <ARTIC><SETTING id="a_name" value="vln_spc"/><SETTING id="a_active" value="1"/><SETTING id="a_vol" value="0.5"/></ARTIC>
  <OTHER/>
  <ARTIC><SETTING id="a_active" value="0"/><SETTING id="a_name" value="vln_leg"/></ARTIC>
</INSTRUMENT>)";

// GoogleTest constructs a new fixture for each test, so registrations and browser state do not
// carry over between tests.
struct ArticulationBrowserTest : ::testing::Test
{
    ArticulationBrowserTest()
    {
        // All registrations come before a browser is made, since its layout names these classes
        // and genres.
        Orvane::Testing::registerWidgetClasses(manager);
        for (const auto* genre : Orvane::Testing::articulationButtonGenres)
            manager.registerGenres(genre);
        for (const auto& genre : Orvane::Testing::articulationCellGenres())
            manager.registerGenres(genre);
        manager.registerClass<ArticulationBrowser>();
    }

    std::unique_ptr<ArticulationBrowser> makeBrowser(std::initializer_list<const char*> leftOut = {})
    {
        std::shared_ptr<juce::XmlElement> document =
            juce::parseXML(Orvane::Testing::articulationBrowserLayout(leftOut));
        return std::make_unique<ArticulationBrowser>(manager, document, nullptr);
    }

    std::unique_ptr<ArticulationBrowser> browserWith(const juce::String& settings,
                                                     const juce::Array<ArticulationRecord>& records = strings)
    {
        auto browser = makeBrowser();
        // The pairs map an instrument to its icon; the editor header test expects "violinIcon"
        // from here.
        browser->setArticulations(records, { { "Violins", "violinIcon" }, { "Celli", "celloIcon" } },
                                  juce::parseXML(settings));
        return browser;
    }

    // Throws instead of returning null, so a missing cell fails the test with its index and
    // callers can use the reference unchecked. The cast also gives null when the box returns no
    // component.
    static Orvane::SVGClass& cell(const SVGFlexBox& box, int index)
    {
        auto* object = dynamic_cast<Orvane::SVGClass*>(box.getCell(index));
        if (object == nullptr)
            throw std::runtime_error("no cell " + std::to_string(index));
        return *object;
    }

    // "instrument/technique" of each row of the list, with "+" when its toggle is on.
    static juce::StringArray listRows(const ArticulationBrowser& browser)
    {
        juce::StringArray rows;
        for (int i = 0; i < browser.listBox->getNumCells(); ++i)
        {
            auto& row = cell(*browser.listBox, i);
            const auto* toggle =
                dynamic_cast<Orvane::SVGButton*>(browser.listBox->getCell(i)->findChildWithID("btnToggle"));
            // The qualifier is needed because juce::Component has a private member of the same
            // name. The row above is already an SVGClass reference and needs none.
            const bool on = toggle != nullptr && Orvane::varToBool(toggle->SVGClass::properties["value"]);
            rows.add(row.properties["instrument"].toString() + "/" + row.properties["technique"].toString()
                     + (on ? "+" : ""));
        }
        return rows;
    }

    // The techniques of the editor's matrix items, per instrument: "instrument: technique, technique".
    static juce::StringArray editorItems(const ArticulationBrowser& browser)
    {
        juce::StringArray result;
        // The editor's cells come in pairs, a header and then the matrix layout of the same
        // instrument. Starting at 1 in steps of 2 visits the layouts: cells 1, 3 and so on.
        for (int i = 1; i < browser.editorBox->getNumCells(); i += 2)
        {
            auto* layout = browser.editorBox->getCell(i);
            auto* matrix = dynamic_cast<SVGFlexBox*>(layout->findChildWithID("TechniquesEditorMatrix"));
            // Returned as a visible marker, so the comparison fails with a readable text instead
            // of a crash.
            if (matrix == nullptr)
                return { "no matrix" };
            juce::StringArray techniques;
            // The technique is read from the delete button, so the helper also confirms that each
            // button knows which technique it would remove. Items without such a button are
            // skipped.
            for (int k = 0; k < matrix->getNumCells(); ++k)
                if (auto* remove = dynamic_cast<Orvane::SVGClass*>(matrix->getCell(k)->findChildWithID("deleteButton")))
                    techniques.add(remove->properties["technique"].toString());
            result.add(layout->getComponentID() + ": " + techniques.joinIntoString(", "));
        }
        return result;
    }

    static bool saveShown(const ArticulationBrowser& browser)
    {
        return Orvane::varToBool(browser.saveButton->SVGClass::properties["visible"]);
    }

    // Writes into a fresh element on each call, so two results can be compared without leftovers
    // from the first. The single-line format keeps indentation out of the expected strings.
    static juce::String written(const ArticulationBrowser& browser, bool* flag = nullptr)
    {
        juce::XmlElement target("TARGET");
        browser.writeSettings(target, flag);
        return target.toString(juce::XmlElement::TextFormat().withoutHeader().singleLine());
    }

    // Browsers are locals of the test bodies and are destroyed before this member, so the manager
    // outlives them.
    Orvane::SVGManager manager;
};

TEST_F(ArticulationBrowserTest, WithoutSavedArticulationsEverythingIsListedAndNothingChosen)
{
    auto browser = browserWith("<INSTRUMENT/>");
    // No shown instrument means no restriction: the set is empty, yet all five rows are listed.
    EXPECT_TRUE(browser->shownInstruments.isEmpty());
    EXPECT_EQ(listRows(*browser), juce::StringArray({ "Violins/Legato", "Violins/Spiccato", "Violins/Pizzicato",
                                                      "Celli/Legato", "Celli/Tremolo" }));
    EXPECT_EQ(browser->editorBox->getNumCells(), 0);
    EXPECT_FALSE(saveShown(*browser));
    EXPECT_FALSE(browser->saveButton->isVisible());

    // The filter: a header, then one tag per category; categories differing in case stay apart.
    ASSERT_EQ(browser->filterBox->getNumCells(), 2);
    EXPECT_EQ(cell(*browser->filterBox, 0).properties["genre"], juce::var("TechniquesLabelHeader"));
    EXPECT_EQ(browser->filterBox->getCell(0)->getComponentID(), "0");
    auto* tags = dynamic_cast<SVGFlexBox*>(browser->filterBox->getCell(1)->findChildWithID("TechniquesFilterTagsList"));
    ASSERT_NE(tags, nullptr);
    ASSERT_EQ(tags->getNumCells(), 3);
    juce::StringArray tagTexts;
    for (int i = 0; i < 3; ++i)
    {
        const auto& properties = cell(*tags, i).properties;
        EXPECT_EQ(properties["cmd"], juce::var("filterTechniquesByCategory"));
        EXPECT_EQ(properties["value"], juce::var(false));
        // The left side is the raw category that the filter compares, the right side the text
        // shown. "short" becomes "short=Short", so two tags can read alike and still filter
        // differently.
        tagTexts.add(properties["category"].toString() + "=" + properties["targets"][0]["value"].toString());
    }
    EXPECT_EQ(tagTexts, juce::StringArray({ "Legato=Legato", "short=Short", "Short=Short" }));
}

TEST_F(ArticulationBrowserTest, SavedArticulationsChooseTechniquesInDocumentOrder)
{
    auto browser = browserWith(savedViolins);
    EXPECT_EQ(browser->shownInstruments, juce::StringArray({ "Violins" }));
    // The list follows the order of the records, so Legato comes first, while the editor follows
    // the saved document, where Spiccato does. Celli has nothing saved and is not shown, which
    // leaves three of the five rows.
    EXPECT_EQ(listRows(*browser), juce::StringArray({ "Violins/Legato+", "Violins/Spiccato+", "Violins/Pizzicato" }));
    EXPECT_EQ(editorItems(*browser), juce::StringArray({ "Violins: Spiccato, Legato" }));
    EXPECT_TRUE(saveShown(*browser));

    // The editor's cells are named after their instrument; the header carries the instrument's icon.
    ASSERT_EQ(browser->editorBox->getNumCells(), 2);
    EXPECT_EQ(browser->editorBox->getCell(0)->getComponentID(), "Violins");
    const auto& header = cell(*browser->editorBox, 0).properties;
    EXPECT_EQ(header["genre"], juce::var("TechniquesMatrixIntsrumentHeader"));
    EXPECT_EQ(juce::JSON::toString(header["targets"], true),
              R"([{"target": "name", "property": "value", "value": "Violins"}, )"
              R"({"target": "instrumentIcon", "property": "icon", "value": "violinIcon"}])");
    // Only an item with a source addresses its matrix button.
    const auto items = cell(*browser->editorBox, 1).properties["targets"][0]["value"];
    // Item 0 is Spiccato with five targets; item 1 is Legato, whose source adds a sixth at index
    // 5.
    EXPECT_EQ(items[0]["targets"].size(), 5);
    EXPECT_EQ(juce::JSON::toString(items[1]["targets"][5], true),
              R"({"target": "matrixButton", "property": "source", "value": "legatoSource"})");

    browser->setInstrumentShown("Celli", true);
    EXPECT_EQ(listRows(*browser).size(), 5);
    EXPECT_EQ(editorItems(*browser), juce::StringArray({ "Violins: Spiccato, Legato" })); // Celli has none chosen

    browser->clearTechniques("Violins");
    // The header goes together with the matrix once an instrument has nothing chosen, so no cells
    // remain and the save button is hidden again.
    EXPECT_EQ(browser->editorBox->getNumCells(), 0);
    EXPECT_FALSE(saveShown(*browser));
}

TEST_F(ArticulationBrowserTest, TheCategoryFilterComparesCaseSensitively)
{
    auto browser = browserWith("<INSTRUMENT/>");
    browser->setCategoryShown("short", true);
    // Pizzicato has the category "Short" and stays out.
    EXPECT_EQ(listRows(*browser), juce::StringArray({ "Violins/Spiccato" }));
    browser->setCategoryShown("Legato", true);
    // A second category widens the selection, and the rows keep the order of the records, not the
    // order in which the categories were switched on.
    EXPECT_EQ(listRows(*browser), juce::StringArray({ "Violins/Legato", "Violins/Spiccato", "Celli/Legato" }));
    browser->setCategoryShown("short", false);
    browser->setCategoryShown("Legato", false);
    // Switching off the last category lifts the filter instead of emptying the list.
    EXPECT_EQ(listRows(*browser).size(), 5);
}

TEST_F(ArticulationBrowserTest, ChoosingAndRemovingTechniquesRebuildsTheEditor)
{
    auto browser = browserWith("<INSTRUMENT/>");
    browser->setTechniqueSelected("Celli", "Tremolo", true);
    browser->setTechniqueSelected("Celli", "Legato", true);
    browser->setTechniqueSelected("Celli", "Tremolo", true); // already chosen
    // The order is that of choosing: Tremolo comes first although the records list Legato before
    // it. The repeated choice neither adds a second entry nor moves the first.
    EXPECT_EQ(editorItems(*browser), juce::StringArray({ "Celli: Tremolo, Legato" }));
    EXPECT_TRUE(saveShown(*browser));
    browser->removeTechnique("Celli", "Tremolo");
    EXPECT_EQ(editorItems(*browser), juce::StringArray({ "Celli: Legato" }));
    browser->setTechniqueSelected("Celli", "Legato", false);
    EXPECT_FALSE(saveShown(*browser));
}

TEST_F(ArticulationBrowserTest, ASingleChoiceIsWrittenFreshAndInactive)
{
    auto browser = browserWith(savedViolins);
    browser->setTechniqueSelected("Violins", "Legato", false); // Spiccato alone, saved active with a volume
    // Starts true so that a false afterwards proves the call wrote to the flag.
    bool anyActive = true;
    juce::XmlElement target("TARGET");
    // The flag pointer is handed back unchanged. The last check of this test passes null, which
    // has to be accepted and returned as well.
    EXPECT_EQ(browser->writeSettings(target, &anyActive), &anyActive);
    EXPECT_FALSE(anyActive);
    // The saved element has "a_active" 1 and an "a_vol", but with one technique chosen neither is
    // carried over.
    EXPECT_EQ(
        target.toString(juce::XmlElement::TextFormat().withoutHeader().singleLine()),
        R"(<TARGET><ARTIC><SETTING id="a_name" value="vln_spc"/><SETTING id="a_active" value="0"/></ARTIC></TARGET>)");
    EXPECT_EQ(browser->writeSettings(target, nullptr), nullptr);
}

TEST_F(ArticulationBrowserTest, SeveralChoicesCopyTheSavedElementsAndEveryCallWritesTheSame)
{
    auto browser = browserWith(savedViolins);
    browser->setTechniqueSelected("Violins", "Pizzicato", true); // not saved: written fresh
    bool anyActive = false;
    const auto first = written(*browser, &anyActive);
    EXPECT_TRUE(anyActive); // Spiccato was saved active
    // The order of the settings tells copies from fresh elements: the saved Legato has "a_active"
    // before "a_name", while a fresh element starts with "a_name".
    EXPECT_EQ(
        first,
        "<TARGET>"
        R"(<ARTIC><SETTING id="a_name" value="vln_spc"/><SETTING id="a_active" value="1"/><SETTING id="a_vol" value="0.5"/></ARTIC>)"
        R"(<ARTIC><SETTING id="a_active" value="0"/><SETTING id="a_name" value="vln_leg"/></ARTIC>)"
        R"(<ARTIC><SETTING id="a_name" value="vln_pz"/><SETTING id="a_active" value="0"/></ARTIC>)"
        "</TARGET>");
    // A second call can match only if the first left its sources intact, so saved elements must be
    // copied and not moved into the target.
    EXPECT_EQ(written(*browser), first);
    // Two ARTIC elements and the unrelated OTHER.
    EXPECT_EQ(browser->settingsXml->getNumChildElements(), 3); // the settings document keeps its elements

    // Without an active saved element the flag stays false.
    browser->setTechniqueSelected("Violins", "Spiccato", false);
    // Legato and Pizzicato remain, so this is still the case of several choices, now with no
    // active one among them.
    anyActive = true;
    written(*browser, &anyActive);
    EXPECT_FALSE(anyActive);
}

TEST_F(ArticulationBrowserTest, RecordsSharingAPatchNameEachWriteTheirOwnCopy)
{
    auto records = strings;
    // Reuses the patch name of Legato, so two chosen records find the same saved element.
    records.add(ArticulationRecord{ "vln_leg", "Violins", "Legato Slow", "Legato", "LegS", "iconLeg", "", "" });
    auto browser = browserWith(savedViolins, records);
    browser->setTechniqueSelected("Violins", "Legato Slow", true);
    juce::XmlElement target("TARGET");
    browser->writeSettings(target, nullptr);
    juce::StringArray names;
    for (const auto* artic : target.getChildIterator())
        names.add(ArticulationBrowser::getSettingValue(*artic, "a_name"));
    EXPECT_EQ(names, juce::StringArray({ "vln_spc", "vln_leg", "vln_leg" }));
    // An XmlElement is owned by its parent, so one element must not appear twice among the
    // children; each record needs a copy of its own.
    EXPECT_NE(target.getChildElement(1), target.getChildElement(2));
    EXPECT_EQ(written(*browser), target.toString(juce::XmlElement::TextFormat().withoutHeader().singleLine()));
}

TEST_F(ArticulationBrowserTest, MovingATechniqueWaitsForTheNextRebuild)
{
    auto browser = browserWith(savedViolins);
    browser->moveTechnique("Violins", 0, 1);
    // The data has already changed at this point, but the cells still show the old order.
    EXPECT_EQ(editorItems(*browser), juce::StringArray({ "Violins: Spiccato, Legato" }));
    const auto output = written(*browser);
    // Writing reads the data and not the cells, so the new order is in the output before any
    // rebuild.
    EXPECT_LT(output.indexOf("vln_leg"), output.indexOf("vln_spc"));
    // Violins is already shown, so this leaves the set as it is and serves to trigger the rebuild.
    browser->setInstrumentShown("Violins", true);
    EXPECT_EQ(editorItems(*browser), juce::StringArray({ "Violins: Legato, Spiccato" }));
}

TEST_F(ArticulationBrowserTest, ALayoutLackingAPanelIsReportedAndFillsNothing)
{
    // One part is missing per pass, so each of the four has to be enough by itself to trigger the
    // error.
    for (const auto* missing :
         { "techniquesFilterPanel", "techniquesListPanel", "techniquesEditorPanel", "articSaveButton" })
    {
        SCOPED_TRACE(missing);
        // Created inside the loop, so a message from an earlier pass cannot satisfy the check.
        LogCapture log;
        auto browser = makeBrowser({ missing });
        EXPECT_TRUE(log.contains("Error: Articulation Browser items were not found in the layout"));
        // Null even in the passes where the filter panel itself exists: the boxes are taken over
        // together or not at all.
        EXPECT_EQ(browser->filterBox, nullptr);
        browser->setArticulations(strings, {}, juce::parseXML(savedViolins));
        // Runs without boxes to fill, so both this call and the one before it must cope with the
        // null pointers.
        browser->setTechniqueSelected("Violins", "Pizzicato", true);
        // The data is still kept and written.
        EXPECT_EQ(
            ArticulationBrowser::getSettingValue(*juce::parseXML(written(*browser))->getChildElement(0), "a_name"),
            "vln_spc");
        // The list panel is itself absent in one pass, hence the check; in the others its box must
        // have stayed empty.
        if (auto* panel =
                dynamic_cast<SVGFlexBox*>(browser->findChildByPath("techniquesListPanel/techniquesListScroll")))
        {
            EXPECT_EQ(panel->getNumCells(), 0);
        }
    }
}

TEST_F(ArticulationBrowserTest, HelpersCollectInFirstAppearanceOrder)
{
    EXPECT_EQ(ArticulationBrowser::collectInstruments(strings), juce::StringArray({ "Violins", "Celli" }));
    // "short" comes before "Short" because Spiccato precedes Pizzicato in the records, and the two
    // are not merged.
    EXPECT_EQ(ArticulationBrowser::collectCategories(strings), juce::StringArray({ "Legato", "short", "Short" }));
    const auto celli = ArticulationBrowser::getRecordsForInstrument(strings, "Celli");
    ASSERT_EQ(celli.size(), 2);
    EXPECT_EQ(celli[1].technique, "Tremolo");
    // Instrument names are compared with case, so "celli" finds nothing and gives an empty array.
    EXPECT_TRUE(ArticulationBrowser::getRecordsForInstrument(strings, "celli").isEmpty());
}
} // namespace
