/*
 * Exercises the manager that turns SVG documents into named genres and genres into components. A
 * test registers classes first, then documents whose ids name those classes, and finally asks for
 * components by genre name, by genre text or by a placing element. Properties flow from class
 * defaults through template, properties file and placing element, each later source overriding the
 * earlier ones. The remaining tests cover what the manager lends to its components: embedded
 * streams, script engines, colour replacements and drawables cached per template.
 */
#include "orvane/foundation/DebugLog.h"
#include "orvane/foundation/ScriptEngine.h"
#include "orvane/svg/SVGDocument.h"
#include "orvane/svg/SVGManager.h"

#include "orvane/svg/tests/support/GuiTest.h"
#include "orvane/svg/tests/support/TestWidgets.h"

#include "BinaryData.h"

#include <gtest/gtest.h>

namespace
{
using Orvane::SVGManager;
using Orvane::Testing::TestButton;
using Orvane::Testing::TestPanel;

// Each test gets a manager of its own that knows the keywords "Button" and "Panel". A genre can
// only be registered for a keyword with a class, so this has to come before the documents.
struct ManagerWithClasses : ::testing::Test
{
    ManagerWithClasses()
    {
        manager.registerClass<TestButton>();
        manager.registerClass<TestPanel>();
    }

    // Null when the component is missing or of another class. The component stays owned by the
    // unique pointer, so the result is good only as long as that pointer lives.
    template <typename T>
    static T* as(const std::unique_ptr<juce::Component>& component)
    {
        return dynamic_cast<T*>(component.get());
    }

    SVGManager manager;
};

TEST_F(ManagerWithClasses, RegistersGenresByTheShapeOfTheDocument)
{
    // A document, the number of genres it must add and the names that must then be known.
    struct Case
    {
        const char* document;
        int count;
        juce::StringArray genres;
    };
    const Case cases[] = {
        // The root is the genre; groups inside it are parts of it.
        { "<svg id=\"InstallerCancelButton::class:Button\"><g id=\"inner::class:Button\"/></svg>",
          1,
          { "InstallerCancelButton" } },
        // Layer root: groups with "::" are tried and not looked into; groups without it are looked into;
        // other elements are passed over; placing a genre is no genre; an unknown class hides what it holds.
        { "<svg id=\"Layer_1\">"
          "<g id=\"AlertIcon::class:_Button::icon:1\"><g id=\"Nested::class:Button\"/></g>"
          "<g id=\"Group_1_\"><g><g id=\"Deep::class:Panel\"/></g>"
          "<g id=\"ActionButton::genre:InstallerCancelButton\"/></g>"
          "<g id=\"Odd::class:Nope\"><g id=\"Hidden::class:Button\"/></g>"
          "<rect id=\"Shape::class:Button\"/><path><g id=\"UnderPath::class:Button\"/></path>"
          "</svg>",
          2,
          { "AlertIcon", "Deep" } },
        { "<SVG id=\"Upper::class:Button\"/>", 1, { "Upper" } }, // tags ignore case
        { "<svg id=\"::class:Button\"/>", 0, {} },               // no name
        { "<g id=\"Group::class:Button\"/>", 0, {} },            // the root must be "svg"
        { "<svg id=\"Broken::class:Button\"><g></svg>", 0, {} }, // no XML
        { "no document at all", 0, {} },
    };
    for (const auto& c : cases)
    {
        // Drops the genres of the previous case but keeps the registered classes, which the
        // fixture adds only once. Without it the names of earlier cases would pile up in the list.
        manager.resetBuiltIns();
        // In the second document only AlertIcon and Deep count: Nested lies inside a genre,
        // ActionButton merely places one, Odd has an unknown class and takes Hidden with it, and
        // the shapes are no groups.
        EXPECT_EQ(manager.registerGenres(c.document), c.count) << c.document;
        auto expected = c.genres;
        // The manager lists its genres in natural order, so the expected names are put into the
        // same order.
        expected.sortNatural();
        EXPECT_EQ(manager.getGenreNames(), expected) << c.document;
    }
}

TEST_F(ManagerWithClasses, LogsEachRegisteredGenre)
{
    juce::StringArray logged;
    // Receives the log texts while it exists. It is declared after the list it writes to and
    // therefore goes away before it.
    const Orvane::ScopedDebugLogSink sink([&](const juce::String& text) { logged.add(text); });
    // The log line names the class but no further properties: the "x:1" of B does not appear in
    // it.
    manager.registerGenres("<svg id=\"Layer_1\"><g id=\"A::class:Button\"/><g id=\"B::class:Panel::x:1\"/></svg>");
    EXPECT_EQ(logged,
              juce::StringArray("Registering genre: 'A' (class:Button)", "Registering genre: 'B' (class:Panel)"));
}

// A string literal cannot be a template argument, so the keyword is kept in a named array.
inline constexpr char registrarKeyword[] = "RegistrarProbe";
using RegistrarProbe = Orvane::Testing::RecordingWidget<registrarKeyword>;

// A named function rather than a lambda, so that the very same pointer can be added twice further
// down.
void registerProbe(Orvane::SVGManager& m) { m.registerBuiltIn<RegistrarProbe>(); }

// The core holds no built-in classes of its own; those of the libraries above it arrive through registrars.
TEST(ManagerBuiltIns, BuiltInKeywordsAreGenresWithoutTemplate)
{
    // Registrars belong to the class and not to one manager. They are applied when a manager is
    // made, so this has to stand before the next line.
    Orvane::SVGManager::addBuiltInRegistrar(&registerProbe);
    Orvane::SVGManager manager;
    manager.registerClass<TestButton>();
    manager.registerGenres("<svg id=\"Layer_1\"><g id=\"Tile10::class:Button\"/><g id=\"Tile9::class:Button\"/></svg>");
    // Natural order puts Tile9 before Tile10; a plain text comparison would put them the other way
    // round because "1" sorts before "9". The keyword is listed although no document registered
    // it.
    EXPECT_EQ(manager.getGenreNames(), juce::StringArray("RegistrarProbe", "Tile9", "Tile10"));

    const auto component = manager.createComponentForGenre("RegistrarProbe", nullptr);
    ASSERT_NE(dynamic_cast<RegistrarProbe*>(component.get()), nullptr);
    // There is no template whose root could lend its name, so the id stays empty.
    EXPECT_TRUE(component->getComponentID().isEmpty());

    // A keyword genre placed by an element takes the element's properties with notification.
    const auto placing = juce::parseXML("<g id=\"probe::genre:RegistrarProbe::size:40:30::visible:false\"/>");
    const auto placed = manager.createComponent(*placing);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->getComponentID(), "probe");
    // The two values of "size" become width and height, while the position stays at the origin.
    EXPECT_EQ(placed->getBounds(), juce::Rectangle<int>(0, 0, 40, 30));
    EXPECT_FALSE(placed->isVisible());

    // Both tiles disappear, and the registrar's keyword is in place again afterwards.
    manager.resetBuiltIns();
    EXPECT_EQ(manager.getGenreNames(), juce::StringArray("RegistrarProbe"));
    EXPECT_FALSE(manager.hasGenre("Tile9"));

    manager.clearClasses();
    EXPECT_TRUE(manager.hasGenre("RegistrarProbe"));
    // Clearing the classes leaves the genre's name known but takes away what would build it, so
    // hasGenre alone does not promise a component.
    EXPECT_EQ(manager.createComponentForGenre("RegistrarProbe", nullptr), nullptr);
}

// Built-in classes of the libraries above the core join every manager made after their registrar was added, and
// come back with every reset.
TEST(ManagerBuiltIns, RegistrarsAddBuiltInsToEveryManager)
{
    // Adding the same registrar twice must not list its keyword twice, as the single name below
    // shows.
    Orvane::SVGManager::addBuiltInRegistrar(&registerProbe);
    Orvane::SVGManager::addBuiltInRegistrar(&registerProbe);
    Orvane::SVGManager manager;
    EXPECT_EQ(manager.getGenreNames(), juce::StringArray("RegistrarProbe"));
    const auto probe = manager.createComponentForGenre("RegistrarProbe", nullptr);
    EXPECT_NE(dynamic_cast<RegistrarProbe*>(probe.get()), nullptr);

    // A built-in keyword can also serve as the class of a genre from a document. Such a genre is
    // dropped by the reset, unlike the keyword itself.
    manager.registerGenres("<svg id=\"Layer_1\"><g id=\"Tile9::class:RegistrarProbe\"/></svg>");
    manager.resetBuiltIns();
    EXPECT_EQ(manager.getGenreNames(), juce::StringArray("RegistrarProbe"));
}

// Registered under the same keyword as TestButton.
class OtherButton : public TestButton
{
public:
    using TestButton::TestButton;
};

TEST_F(ManagerWithClasses, ClassRegisteredAgainBuildsEarlierGenres)
{
    // The genre is registered while "Button" still means TestButton.
    ASSERT_EQ(manager.registerGenres("<svg id=\"Ok::class:Button\"/>"), 1);
    EXPECT_EQ(as<OtherButton>(manager.createComponentForGenre("Ok", nullptr)), nullptr);
    // The genre refers to its class by keyword and finds it when a component is built, so a
    // replaced class takes effect for templates that were registered before.
    manager.registerClass<OtherButton>();
    EXPECT_NE(as<OtherButton>(manager.createComponentForGenre("Ok", nullptr)), nullptr);
}

TEST_F(ManagerWithClasses, GenreTextsWithoutElementNameTheID)
{
    ASSERT_EQ(manager.registerGenres("<svg id=\"DownloadProgressBar::class:Button::label:bar\"/>"), 1);

    // The part before "::" becomes the component's id, and the "genre" value picks the template. A
    // text without "::", as further down, is itself the genre's name.
    const auto progress = manager.createComponentForGenre("progress::genre:DownloadProgressBar", nullptr);
    ASSERT_NE(as<TestButton>(progress), nullptr);
    EXPECT_EQ(progress->getComponentID(), "progress");

    const auto plain = manager.createComponentForGenre("DownloadProgressBar", nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->getComponentID(), "DownloadProgressBar"); // the template root's name
    EXPECT_EQ(as<TestButton>(plain)->get("label"), "bar");

    // Other properties in the text are ignored.
    const auto extra = manager.createComponentForGenre("p::label:ignored::genre:DownloadProgressBar", nullptr);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(as<TestButton>(extra)->get("label"), "bar");

    // An empty text, an unknown name, an unknown genre value and an empty one all end in null
    // rather than in some default component.
    for (const char* unknown : { "", "Missing", "x::genre:Missing", "x::genre:" })
        EXPECT_EQ(manager.createComponentForGenre(unknown, nullptr), nullptr) << unknown;
}

TEST_F(ManagerWithClasses, PlacingElementOverridesPropertiesFileOverridesTemplate)
{
    // Each key shows one level: the file sets "a" and "b" over the template, "c" exists only in
    // the template, and "label" appears in neither, so it keeps the class default. The folder in
    // the file's path plays no part in finding the resource.
    ASSERT_EQ(manager.registerGenres("<svg id=\"Tile::class:Button::a:template::b:template::c:template"
                                     "::click:false:false::propertiesFile:folder/TileProperties.json\"/>"),
              1);

    // The template's "click" gives way to the component's own flags at set-up.
    const auto fromTemplate = manager.createComponentForGenre("Tile", nullptr);
    auto* tile = as<TestButton>(fromTemplate);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->get("a"), "file");
    EXPECT_EQ(tile->get("b"), "file");
    EXPECT_EQ(tile->get("c"), "template");
    EXPECT_EQ(tile->get("label"), "class default");
    EXPECT_FALSE(tile->SVGClass::properties.hasProperty("tree"));
    EXPECT_FALSE(tile->SVGClass::properties.hasProperty("absoluteURL"));
    // Both start as false, the value the template asks for, so a true below can only have been
    // written by the call.
    bool clicksOnSelf = false;
    bool clicksOnChildren = false;
    tile->getInterceptsMouseClicks(clicksOnSelf, clicksOnChildren);
    EXPECT_TRUE(clicksOnSelf);
    // The property holds the component's actual flags as an array of two, so the template's pair
    // of false values has been overwritten and not merely ignored.
    EXPECT_EQ(tile->get("click"), juce::var(juce::Array<juce::var>{ clicksOnSelf, clicksOnChildren }));
    EXPECT_TRUE(tile->seen.isEmpty()) << "set-up tells the object nothing";

    // Overrides "a", which the file had set, and "label", which had only a class default, and
    // gives "click" as self false and children true.
    const auto placing = juce::parseXML("<g id=\"placed::genre:Tile::a:placing::label:mine::click:false:true\"/>");
    // Two ways to the same result: the first takes the genre from the element, the second has it
    // named separately. The braced list keeps both components alive throughout the loop, so the
    // raw pointers taken from them stay valid.
    for (const auto& placed :
         { manager.createComponent(*placing), manager.createComponentForGenre("Tile", placing.get()) })
    {
        auto* button = as<TestButton>(placed);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(placed->getComponentID(), "placed");
        EXPECT_EQ(button->get("a"), "placing");
        EXPECT_EQ(button->get("b"), "file");
        EXPECT_EQ(button->get("c"), "template");
        EXPECT_EQ(button->get("label"), "mine"); // ids override class defaults
        // The start values are the opposite of what is expected, so both must be written by the
        // call to pass.
        bool self = true;
        bool children = false;
        placed->getInterceptsMouseClicks(self, children);
        EXPECT_FALSE(self);
        // "label" is not among the changes heard below. It already had the value "mine" after
        // set-up, and setting an equal value notifies no one.
        EXPECT_TRUE(children);
        // Set again with notification: only what differs from the set-up is heard (the file had overridden
        // "a", and "click" came from the component).
        EXPECT_EQ(button->seen, juce::StringArray("a", "click"));
    }

    // Without a name of its own, the component keeps the template root's name.
    const auto unnamed = juce::parseXML("<g id=\"::genre:Tile\"/>");
    // An id that begins with "::" has an empty name part, which must not wipe out the name taken
    // from the template.
    const auto component = manager.createComponent(*unnamed);
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(component->getComponentID(), "Tile");

    // The element's own genre is not used by createComponentForGenre, and createComponentWithID sets the ID.
    EXPECT_EQ(manager.createComponentForGenre("Missing", placing.get()), nullptr);
    // Values handed in directly also rank above the properties file: "b" would otherwise be
    // "file".
    juce::ValueTree values("svgProperties");
    values.setProperty("b", "given", nullptr);
    const auto withID = manager.createComponentWithID("Tile", nullptr, &values, "chosen");
    ASSERT_NE(withID, nullptr);
    EXPECT_EQ(withID->getComponentID(), "chosen");
    EXPECT_EQ(as<TestButton>(withID)->get("b"), "given");
}

TEST_F(ManagerWithClasses, MissingPropertiesFileIsReported)
{
    juce::StringArray logged;
    // Has to be in place before the component is made, since the message is written while the
    // properties file is looked for.
    const Orvane::ScopedDebugLogSink sink([&](const juce::String& text) { logged.add(text); });
    ASSERT_EQ(manager.registerGenres("<svg id=\"Tile::class:Button::a:template::propertiesFile:Nowhere.json\"/>"), 1);
    const auto tile = manager.createComponentForGenre("Tile", nullptr);
    ASSERT_NE(tile, nullptr);
    // A missing file costs only its own properties. The component is built, and the template's
    // values remain in force.
    EXPECT_EQ(as<TestButton>(tile)->get("a"), "template");
    EXPECT_TRUE(logged.contains("Error: attempting to populate a container with nonexistent stream"));
}

TEST_F(ManagerWithClasses, BuildsAScreenOfCells)
{
    // The screen places three cells, but the middle one names an unknown genre and is left out
    // without stopping the others. That makes "second" the cell at index 1. The count is 2 because
    // placing a cell registers nothing.
    ASSERT_EQ(manager.registerGenres("<svg id=\"Layer_1\">"
                                     "<g id=\"Cell::class:Button\"><rect width=\"10\" height=\"10\"/></g>"
                                     "<g id=\"Screen::class:Panel\"><g id=\"first::genre:Cell\"/>"
                                     "<g id=\"::genre:Missing\"/><g id=\"second::genre:Cell::enable:false\"/></g>"
                                     "</svg>"),
              2);
    const auto screen = manager.createComponentForGenre("Screen", nullptr);
    auto* panel = as<TestPanel>(screen);
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->cells.size(), 2);
    // The URL is built from the ids of the ancestors, each behind a slash, so it also shows that
    // the cell is a child of the screen.
    EXPECT_EQ(Orvane::SVGClass::getURL(*panel->cells[1]), "/Screen/second");
    // The placing element's "enable:false" has reached the component itself and is not just stored
    // as a property.
    EXPECT_FALSE(panel->cells[1]->isEnabled());
    // Every cell shares the template the registry holds.
    EXPECT_EQ(dynamic_cast<TestButton*>(panel->cells[0])->templateUsed,
              dynamic_cast<TestButton*>(panel->cells[1])->templateUsed);
}

TEST(ManagerStreams, OpenEmbeddedResourcesByTheirLastSegment)
{
    const SVGManager manager("Prefix plays no part");
    int size = 0;
    const char* bytes = BinaryData::getNamedResource("TileProperties_json", size);
    // Embedded resources are kept under names in which the dot is an underscore. The bytes fetched
    // here directly are the reference for the streams below.
    ASSERT_NE(bytes, nullptr);

    // Only the segment after the last slash counts, and it may be written as the file name or as
    // the resource name.
    for (const char* name : { "TileProperties.json", "folder/TileProperties.json", "a/b/TileProperties_json" })
    {
        const auto stream = manager.createStream(name);
        ASSERT_NE(stream, nullptr) << name;
        EXPECT_EQ(stream->readEntireStreamAsString(), juce::String::fromUTF8(bytes, size)) << name;
    }
    // A trailing slash leaves an empty last segment, and a name without its extension is not
    // completed, so neither finds anything.
    for (const char* name : { "", "Missing.json", "TileProperties.json/", "TileProperties" })
        EXPECT_EQ(manager.createStream(name), nullptr) << name;

    EXPECT_NE(manager.getResourceStream("x/TileProperties.json"), nullptr);
    SVGManager& server = const_cast<SVGManager&>(manager);
    // The same resource reached through the base class by which other libraries see the manager.
    EXPECT_NE(static_cast<Orvane::StreamLibraryServer&>(server).openStream("TileProperties.json"), nullptr);
}

TEST(ManagerScripts, EnginesReceiveEveryScriptObject)
{
    SVGManager manager;
    // Reference counted, so the object lives on for an engine that still uses it after the manager
    // has let it go.
    juce::DynamicObject::Ptr host = new juce::DynamicObject();
    host->setProperty("answer", 42);
    manager.setScriptObject("host", host.get());

    // An engine receives the script objects that are set at the time it is made.
    const auto engine = manager.createEngine();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(static_cast<int>(engine->evaluate("host.answer")), 42);

    // The factory interface must lead to an engine with the same objects: 42 + 1.
    const auto fromFactory = static_cast<Orvane::JSEngineFactory&>(manager).createScriptEngine();
    ASSERT_NE(fromFactory, nullptr);
    EXPECT_EQ(static_cast<int>(fromFactory->evaluate("host.answer + 1")), 43);

    // A null object removes the name, but only for engines made from now on. The engine from above
    // keeps its host, as the last check shows.
    manager.setScriptObject("host", nullptr);
    EXPECT_EQ(manager.createEngine()->evaluate("typeof host").toString(), "undefined");
    EXPECT_EQ(engine->evaluate("typeof host").toString(), "object");
}

TEST(ManagerColours, ReplacementPairsComeFromRolesInBothResources)
{
    // The prefix selects the colour resources, and a pair arises where the two resources give a
    // colour for the same role. The old colour is the key, the new one the value.
    const SVGManager manager("Test");
    EXPECT_EQ(manager.resourcePrefix, "Test");
    ASSERT_EQ(manager.colourMap.size(), 2);
    EXPECT_EQ(manager.colourMap[juce::Colour(0xff112233)], juce::Colour(0xffaabbcc));
    EXPECT_EQ(manager.colourMap[juce::Colour(0xff445566)], juce::Colour(0x80ddeeff));
    // Parsing a colour goes through the map as well, so an id that names ff112233 ends up with the
    // replacement.
    EXPECT_EQ(manager.parseColour("argb#ff112233"), juce::Colour(0xffaabbcc));

    // One fill that the map knows and one it does not: #112233 becomes ffaabbcc, and #123456 must
    // pass unchanged.
    const auto document =
        juce::parseXML("<svg width=\"10\" height=\"10\"><rect width=\"4\" height=\"4\" fill=\"#112233\"/>"
                       "<rect width=\"4\" height=\"4\" fill=\"#123456\"/></svg>");
    juce::Rectangle<float> viewBox;
    const auto drawable = manager.createDrawable(*document, &viewBox);
    ASSERT_NE(drawable, nullptr);
    EXPECT_EQ(viewBox, juce::Rectangle<float>(0, 0, 10, 10));
    juce::StringArray fills;
    for (auto* child : drawable->getChildren())
        if (auto* shape = dynamic_cast<juce::DrawableShape*>(child))
            fills.add(shape->getFill().colour.toString());
    EXPECT_EQ(fills, juce::StringArray("ffaabbcc", "ff123456"));

    // A prefix without resources and the default prefix both give an empty map, not an error.
    EXPECT_EQ(SVGManager("Nothing").colourMap.size(), 0);
    EXPECT_EQ(SVGManager().colourMap.size(), 0);
}

TEST(ManagerDrawables, LayerDrawablesOfDocumentsAndGroupTemplates)
{
    const SVGManager manager;
    // The layer "thumb::x:1" must be found as "thumb", so the search compares the name part of an
    // id and not the whole text.
    const auto group =
        juce::parseXML("<g id=\"Knob::class:Button\"><g id=\"thumb::x:1\"><rect width=\"5\" height=\"5\"/></g>"
                       "<g id=\"track\"><rect width=\"50\" height=\"5\"/><rect width=\"50\" height=\"5\"/></g></g>");
    // The same group one level deeper, as in a layer document. The XML header is left off because
    // a declaration may not stand inside an element.
    const auto document =
        juce::parseXML("<svg>" + group->toString(juce::XmlElement::TextFormat().withoutHeader()) + "</svg>");

    for (const auto* source : { group.get(), document.get() })
    {
        const auto thumb = manager.createLayerDrawable(*source, "thumb");
        ASSERT_NE(thumb, nullptr);
        // The bounds of the single 5 by 5 rectangle show that only this layer was drawn; the track
        // would have made it 50 wide.
        EXPECT_EQ(thumb->getDrawableBounds(), juce::Rectangle<float>(0, 0, 5, 5));
        const auto track = manager.createLayerDrawable(*source, "track");
        ASSERT_NE(track, nullptr);
        EXPECT_EQ(track->getDrawableBounds().getWidth(), 50.0f);
        EXPECT_EQ(manager.createLayerDrawable(*source, "missing"), nullptr);
    }
    EXPECT_EQ(manager.createDrawable(*group), nullptr); // a group is no document
}

// Lists fills depth first, beginning with the children. The fill of the drawable passed in is not
// included, so it suits composites, such as the layer drawables below, and would give nothing for
// a lone shape.
juce::StringArray templateTestFills(const juce::Drawable& drawable)
{
    juce::StringArray fills;
    for (auto* child : drawable.getChildren())
    {
        if (auto* shape = dynamic_cast<juce::DrawableShape*>(child))
            fills.add(shape->getFill().colour.toString());
        if (auto* inner = dynamic_cast<juce::Drawable*>(child))
            fills.addArray(templateTestFills(*inner));
    }
    return fills;
}

// Widgets of one genre share what they build from its template: the same filtered layers, and drawables that
// match what the unshared calls give, each a copy of its own, read again when the colour map changes.
TEST(ManagerDrawables, TemplateLayersAreSharedAndMatchTheUnsharedOnes)
{
    SVGManager manager;
    // Held by shared pointers because the caching calls take the template in that form, while
    // createLayerDrawable takes a plain reference.
    const std::shared_ptr<juce::XmlElement> group = juce::parseXML(
        "<g id=\"Knob::class:Button\"><g id=\"thumb::x:1\"><rect width=\"5\" height=\"5\" fill=\"#112233\"/></g>"
        "<g id=\"track\"><rect width=\"50\" height=\"5\" fill=\"#445566\"/></g></g>");
    const std::shared_ptr<juce::XmlElement> document =
        juce::parseXML("<svg>" + group->toString(juce::XmlElement::TextFormat().withoutHeader()) + "</svg>");

    for (const auto& source : { group, document })
    {
        const auto kept = manager.getTemplateLayers(source, Orvane::keepListedLayers, juce::StringArray("track"));
        ASSERT_NE(kept, nullptr);
        // The same pointer, not just an equal tree: the second request must be answered with the
        // layers already filtered.
        EXPECT_EQ(manager.getTemplateLayers(source, Orvane::keepListedLayers, juce::StringArray("track")), kept);
        // The final false makes the order of attributes count, so the cached tree must match the
        // freshly filtered one in that respect too.
        EXPECT_TRUE(kept->isEquivalentTo(
            Orvane::filterSVGLayers(*source, Orvane::keepListedLayers, juce::StringArray("track"), true, true).get(),
            false));
        // The same template and the same names with the opposite mode, so the mode has to be part
        // of what a stored result is found by.
        EXPECT_NE(manager.getTemplateLayers(source, Orvane::dropListedLayers, juce::StringArray("track")), kept);

        for (const auto* layer : { "thumb", "track" })
        {
            const auto shared = manager.createTemplateLayerDrawable(source, layer);
            const auto unshared = manager.createLayerDrawable(*source, layer);
            ASSERT_NE(shared, nullptr) << layer;
            ASSERT_NE(unshared, nullptr) << layer;
            EXPECT_EQ(shared->getDrawableBounds(), unshared->getDrawableBounds()) << layer;
            EXPECT_EQ(templateTestFills(*shared), templateTestFills(*unshared)) << layer;
            // The earlier drawable is still alive, so a new one cannot happen to get its address
            // and the comparison is conclusive.
            EXPECT_NE(manager.createTemplateLayerDrawable(source, layer), shared) << layer; // a copy each time
        }
        EXPECT_EQ(manager.createTemplateLayerDrawable(source, "missing"), nullptr);
    }

    // A change of the colour map is seen by the next drawable, not hidden behind the first one read.
    const auto before = manager.createTemplateLayerDrawable(document, "thumb");
    ASSERT_NE(before, nullptr);
    // The map is still empty here, so the first reading keeps the colour of the document. It also
    // leaves a stored drawable behind that the next request must not return.
    EXPECT_EQ(templateTestFills(*before), juce::StringArray("ff112233"));
    manager.colourMap.set(juce::Colour(0xff112233), juce::Colour(0xffaabbcc));
    const auto after = manager.createTemplateLayerDrawable(document, "thumb");
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(templateTestFills(*after), juce::StringArray("ffaabbcc"));

    // Two maps that swap their new colours between the same old ones are different maps.
    for (const auto& [thumb, track] : { std::pair(0xffaabbccu, 0xffddeeffu), std::pair(0xffddeeffu, 0xffaabbccu) })
    {
        // The first pass maps 112233 to aabbcc and 445566 to ddeeff, the second exchanges the two
        // new colours. A key that merely mixed old and new colours without regard to the pairing
        // would be equal for both passes, and the second would get the thumb of the first.
        manager.colourMap.set(juce::Colour(0xff112233), juce::Colour(thumb));
        manager.colourMap.set(juce::Colour(0xff445566), juce::Colour(track));
        const auto swapped = manager.createTemplateLayerDrawable(document, "thumb");
        ASSERT_NE(swapped, nullptr);
        // Widened to 64 bits while still unsigned, so the hexadecimal text has exactly the eight
        // digits of the colour.
        EXPECT_EQ(templateTestFills(*swapped), juce::StringArray(juce::String::toHexString((juce::int64)thumb)));
    }

    // The ids kept for a template must equal those collected afresh from its tree.
    EXPECT_EQ(manager.getTemplateGenreIDs(document), Orvane::collectGenreIDs(*document, true));
    // A missing template gives null, so callers without one need no check of their own before
    // asking.
    EXPECT_EQ(manager.getTemplateLayers(nullptr, Orvane::keepListedLayers, {}), nullptr);
}
} // namespace
