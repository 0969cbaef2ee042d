/*
 * Builds widgets from ids written in SVG elements: an id is split into a name and typed
 * properties, its genre property picks a registered genre, and the genre's class keyword picks the
 * factory that makes the component. Classes have to be registered before the documents whose
 * genres use them, because a genre with an unknown class is refused. Drawables are read with the
 * colour replacement map applied; those made from templates are kept in bounded caches and handed
 * out as copies. Delayed calls wait in timers that the manager owns, and scripts get their native
 * objects when an engine is created.
 */
#include "orvane/svg/SVGManager.h"

#include "orvane/foundation/DebugLog.h"
#include "orvane/foundation/JSONReader.h"
#include "orvane/foundation/ScriptEngine.h"
#include "orvane/svg/EmbeddedResources.h"
#include "orvane/svg/SVGClass.h"
#include "orvane/svg/SVGDocument.h"
#include "orvane/svg/SVGDrawable.h"
#include "orvane/svg/SVGID.h"
#include "orvane/svg/SVGNames.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <vector>
#include <limits>
#include <cmath>
#include <string>

namespace Orvane
{
namespace
{
// Divides an id into its name and its property groups; inside a group a single ":" divides the key
// and the values.
const juce::String groupSeparator("::");

// The colour roles of the two colour replacement resources, in the order they are mapped.
const char* const colourRoles[] = {
    "backgroundColour",
    "mainTextColour",
    "popupColour",
    "popupTextColour",
    "normalButtonTextColour",
    "normalButtonTextOnColour",
    "labelTextColour",
    "inputBackgroundColour",
    "globalControlsTextColour",
    "globalControlsBackgroundColour",
    "controlPopupColour",
    "controlPopupTextColour",
    "mainPopupsColour",
    "buttonDotColour",
    "presetBarColour",
    "iioHighlightsColour",
    "oNormalColour",
    "oOverColour",
    "iconColour",
};

// The resource's text parsed as JSON; void when it is missing or empty.
juce::var readJSONResource(const juce::String& name)
{
    int size = 0;
    const char* data = BinaryData::getNamedResource(name.toRawUTF8(), size);
    if (data == nullptr || size <= 0)
        return {};
    return parseJSON(juce::String::fromUTF8(data, size));
}

// The namespace prefix and the case are ignored, so "svg:SVG" counts as well.
bool isSVGTag(const juce::XmlElement& element)
{
    return element.getTagNameWithoutNamespace().equalsIgnoreCase(SVGNames::Document::svg);
}

bool isGroupTag(const juce::XmlElement& element)
{
    return element.getTagNameWithoutNamespace().equalsIgnoreCase(SVGNames::Document::g);
}

juce::String elementID(const juce::XmlElement& element) { return element.getStringAttribute(SVGNames::Document::id); }

// The name-part rule: trimmed, cut before the first ":", decoded (a space the decoding makes at an end stays).
juce::String namePart(const juce::String& text)
{
    // Cutting comes before decoding, so a ":" that decoding brings in stays part of the name: "
    // Play:2 " gives "Play".
    return decodeSVGID(text.trim().upToFirstOccurrenceOf(":", false, false));
}

// The text is the abbreviation and the word the full form, so "y" and "YE" both match "yes". Empty
// text is ruled out because every word starts with it.
bool isPrefixOfIgnoringCase(const juce::String& text, const char* word)
{
    return text.isNotEmpty() && juce::String(word).startsWithIgnoreCase(text);
}

// The longest prefix of digits (optionally signed, optionally with one fractional part) that makes a number.
juce::var typeNumber(const juce::String& text)
{
    // The caller passes only non-empty text made of digits, "." and "-". Reading stops at the
    // first character that doesn't fit and the rest is dropped, so "12-3" gives 12 and "1.2.3"
    // gives 1.2.
    const std::string s = text.toStdString();
    size_t end = (s[0] == '-') ? 1 : 0;
    size_t digits = 0;
    while (end < s.size() && s[end] >= '0' && s[end] <= '9')
        ++end, ++digits;

    // A "." anywhere in the text makes the result a double, even when reading stops before it:
    // "1-2.5" gives 1.0, not the integer 1.
    if (!text.containsChar('.'))
    {
        std::int64_t value = 0;
        if (digits == 0 || std::from_chars(s.data(), s.data() + end, value).ec != std::errc())
            return text; // no digits, or beyond 64 bits
        // The smallest fitting integer type is chosen: 2147483647 stays an int, 2147483648 becomes
        // an int64.
        if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
            return static_cast<int>(value);
        return static_cast<juce::int64>(value);
    }

    // Digits on either side of the point are enough: ".5" gives 0.5 and "5." gives 5.0, while "."
    // alone has no digits and stays text.
    if (end < s.size() && s[end] == '.')
    {
        ++end;
        while (end < s.size() && s[end] >= '0' && s[end] <= '9')
            ++end, ++digits;
    }
    double value = 0.0;
    if (digits == 0 || std::from_chars(s.data(), s.data() + end, value).ec != std::errc() || !std::isfinite(value))
        return text;
    return value;
}

// Types a decoded, trimmed value text: numbers, then prefixes of true/yes and false/no, else the text.
juce::var typeValue(const juce::String& text)
{
    // Numbers are tried first, so "1" and "0" become integers and not booleans. Single letters are
    // enough for booleans: "t" and "y" give true, "f" and "n" give false.
    if (text.isNotEmpty() && text.containsOnly(".-0123456789"))
        return typeNumber(text);
    if (isPrefixOfIgnoringCase(text, "true") || isPrefixOfIgnoringCase(text, "yes"))
        return true;
    if (isPrefixOfIgnoringCase(text, "false") || isPrefixOfIgnoringCase(text, "no"))
        return false;
    return text;
}

// Trimming follows decoding here, so spaces that decoding puts at the ends are removed, unlike in
// namePart.
juce::var readValue(const juce::String& text) { return typeValue(decodeSVGID(text).trim()); }

// Splits the way a line reader splits lines: an empty text after the last ":" is no item.
juce::var readValues(const juce::String& values)
{
    // One value gives a plain var and several give an array: "10:20" becomes [10, 20], and each
    // item is typed by itself, so "10:yes" becomes [10, true].
    if (!values.containsChar(':'))
        return readValue(values);

    juce::StringArray items;
    items.addTokens(values, ":", {});
    if (items.size() > 0 && items[items.size() - 1].isEmpty())
        items.remove(items.size() - 1);
    // Reached by a text such as "5:", whose empty last item has just been dropped; the result is
    // the plain 5, not an array of one.
    if (items.size() == 1)
        return readValue(items[0]);

    juce::Array<juce::var> array;
    for (const auto& item : items)
        array.add(readValue(item));
    return array;
}

// Alpha has to match too. The walk goes on after a match with the new colour, so a pair met later
// can replace it again.
juce::Colour applyExactReplacements(const SVGManager::ColourMap& map, juce::Colour colour)
{
    for (SVGManager::ColourMap::Iterator it(map); it.next();)
        if (it.getKey() == colour)
            colour = it.getValue();
    return colour;
}

// Stops at the first pair that matches exactly or apart from alpha, so a replacement is never
// replaced again.
juce::Colour applyFirstReplacement(const SVGManager::ColourMap& map, juce::Colour colour)
{
    const auto opaque = colour.withAlpha(static_cast<juce::uint8>(0xff));
    for (SVGManager::ColourMap::Iterator it(map); it.next();)
    {
        if (it.getKey() == colour)
            return it.getValue();
        if (it.getKey().withAlpha(static_cast<juce::uint8>(0xff)) == opaque)
        {
            // With ffff0000 mapped to ff00ff00, the colour 80ff0000 becomes 8000ff00: an opaque
            // replacement takes over the alpha asked for, a translucent one keeps its own.
            const auto replacement = it.getValue();
            return replacement.isOpaque() ? replacement.withAlpha(colour.getAlpha()) : replacement;
        }
    }
    return colour;
}
} // namespace

// Walks the id from left to right and writes each group straight into the tree, so a key given
// twice keeps its last value. "Play::genre:button::size:10:20" returns "Play" and sets genre to
// "button" and size to [10, 20].
juce::String SVGManager::parseID(const juce::String& id, juce::ValueTree& tree,
                                 juce::ValueTree::Listener* listenerToSkip)
{
    // An id without "::" declares nothing: the tree stays as it was and only the name is returned.
    const int firstSeparator = id.indexOf(groupSeparator);
    if (firstSeparator < 0)
        return namePart(id);

    const auto name = id.substring(0, firstSeparator).trim();
    auto rest = id.substring(firstSeparator + groupSeparator.length()).trim();
    for (;;)
    {
        const int next = rest.indexOf(groupSeparator);
        const auto group = next < 0 ? rest : rest.substring(0, next);
        // Only the first ":" ends the key; later ones belong to the value text and separate list
        // items there.
        const int colon = group.indexOfChar(':');
        // Groups without ":" (editor suffixes, stray words) and groups without a key set nothing.
        if (colon > 0)
            tree.setPropertyExcludingListener(listenerToSkip, juce::Identifier(group.substring(0, colon)),
                                              readValues(group.substring(colon + 1)), nullptr);
        if (next < 0)
            break;
        // An id that ends in "::" leaves an empty last group, which has no ":" and so sets
        // nothing.
        rest = rest.substring(next + groupSeparator.length());
    }
    return namePart(name);
}

// Tries a colour name first, then the prefixed forms, then bare digits. Each numeric form is
// rewritten as AARRGGBB, the order Colour::fromString reads.
juce::Colour SVGManager::parseColour(const juce::String& text) const
{
    if (text.isEmpty())
        return {};

    // Zero is the fallback handed in, so a non-zero result means the name is known. Names are
    // replaced on exact matches only, whereas numeric colours also match apart from alpha.
    const auto named = juce::Colours::findColourForName(text, juce::Colour());
    if (named.getARGB() != 0)
        return applyExactReplacements(colourMap, named);
    // Too short for a prefixed form or for the padding below, so "fff" and "#fff" give transparent
    // black.
    if (text.length() <= 4)
        return {};

    const auto head = text.substring(0, 4);
    const auto fromHash = text.fromFirstOccurrenceOf("#", true, false);
    juce::String hex;
    // "rgba" and "argb" both contain "rgb", so the plain "rgb" test has to come last.
    if (head.contains("rgba"))
    {
        // A full value is "#" and eight digits, nine characters. A shorter one is logged and read
        // as it stands.
        if (fromHash.length() < 9)
        {
            debugLog("Colour property RGBA format too short : '" + fromHash + ")");
            hex = fromHash;
        }
        else
        {
            // Moves the alpha from the end to the front: "#11223380" becomes "#80112233".
            hex = "#" + fromHash.substring(7, 9) + fromHash.substring(1, 7);
        }
    }
    else if (head.contains("argb"))
    {
        hex = fromHash;
    }
    else if (head.contains("rgb"))
    {
        // Adds the missing alpha as opaque: "#112233" becomes "#ff112233".
        hex = fromHash.replace("#", "#ff");
    }
    else
    {
        // Short values are padded with zeros on the left and six digits get an opaque alpha:
        // "12345" becomes "012345", then "ff012345". Eight digits already carry their alpha in
        // front.
        hex = text.startsWithChar('#') ? text.substring(1) : text;
        if (hex.length() < 6)
            hex = juce::String::repeatedString("0", 6 - hex.length()) + hex;
        if (hex.length() == 6)
            hex = "ff" + hex;
    }
    return applyFirstReplacement(colourMap, juce::Colour::fromString(hex));
}

// The prefix has to be set before loadColourMap, which builds the resource names from it.
// Registrars run in the body, when all members exist.
SVGManager::SVGManager(const juce::String& prefix) : resourcePrefix(prefix)
{
    resetBuiltIns();
    loadColourMap();
}

// The waiting lambdas go first because their destructors still read the manager's clock. A clock
// that has been set must therefore outlive the calls waiting on it.
SVGManager::~SVGManager() { delayedLambdas.clear(); }

SVGManager::DelayedLambda::DelayedLambda(const SVGManager& owner, std::function<void()> function)
    : callback(std::move(function)),
      manager(owner)
{}

// This runs after firing as well, since timerCallback deletes the lambda, so a clock must accept
// cancel for a lambda it is just calling. The clock has to be the one that started the lambda, or
// its entry would stay behind.
SVGManager::DelayedLambda::~DelayedLambda()
{
    if (manager.delayClock != nullptr)
        manager.delayClock->cancel(*this);
    else
        stopTimer();
}

void SVGManager::DelayedLambda::timerCallback()
{
    // The callback member dies with this object, so a local copy is what gets called. Past the
    // removal no member may be touched.
    auto function = callback;
    manager.delayedLambdas.removeObject(this); // deletes this
    if (function)
        function();
}

void SVGManager::callAfterDelay(int milliseconds, std::function<void()> function) const
{
    // The lambda joins the owning array before it starts, so timerCallback can find and delete it
    // however soon it fires.
    auto* lambda = delayedLambdas.add(new DelayedLambda(*this, std::move(function)));
    // Brings the delay into the range a clock is promised: 0 becomes 1 and 20000 becomes 10001.
    const int interval = juce::jlimit(1, 10001, milliseconds);
    if (delayClock != nullptr)
        delayClock->start(*lambda, interval);
    else
        lambda->startTimer(interval);
}

namespace
{
// Guards the registrar list, which all managers of the process share.
std::mutex registrarLock;

std::vector<SVGManager::BuiltInRegistrar>& builtInRegistrars()
{
    // Made on first use, so a registrar added during the static initialisation of another source
    // file finds the list ready.
    static std::vector<SVGManager::BuiltInRegistrar> registrars;
    return registrars;
}
} // namespace

// Null and repeated registrars are ignored. A new one reaches managers that are made or reset
// afterwards, not those already built.
void SVGManager::addBuiltInRegistrar(BuiltInRegistrar registrar)
{
    const std::lock_guard<std::mutex> lock(registrarLock);
    auto& registrars = builtInRegistrars();
    if (registrar != nullptr && std::find(registrars.begin(), registrars.end(), registrar) == registrars.end())
        registrars.push_back(registrar);
}

// The genre bears the keyword's own name and has no template, so its factory receives an empty
// template document.
void SVGManager::registerBuiltInGenre(const juce::String& keyword) { genres.set(keyword, GenreEntry{ {}, keyword }); }

void SVGManager::registerBuiltIns()
{
    // The registrars run on a copy, outside the lock: one that called addBuiltInRegistrar would
    // otherwise lock the same mutex twice on one thread. A registrar added meanwhile counts from
    // the next reset.
    std::vector<BuiltInRegistrar> registrars;
    {
        const std::lock_guard<std::mutex> lock(registrarLock);
        registrars = builtInRegistrars();
    }
    for (auto* registrar : registrars)
        registrar(*this);
}

// Genres read from documents are lost here and must be registered again. Classes stay, and the
// built-in ones are entered anew.
void SVGManager::resetBuiltIns()
{
    genres.clear();
    registerBuiltIns();
}

// The genres stay listed, but instantiate gives null for them until their classes are registered
// again.
void SVGManager::clearClasses() { classes.clear(); }

void SVGManager::loadColourMap()
{
    const auto artwork = readJSONResource(resourcePrefix + "KeyColours_json");
    const auto shown = readJSONResource(resourcePrefix + "ProductColours_json");
    // Both tables are needed to form pairs; if either is missing, the map stays as it is.
    if (!artwork.isObject() || !shown.isObject())
        return;
    // A role pairs its artwork colour with its shown colour. When two roles share an artwork
    // colour, the later one in the list wins: ff202020 mapped to ff101010 and then to ff303030
    // ends as ff303030.
    for (const auto* role : colourRoles)
    {
        const juce::Identifier key(role);
        if (artwork.hasProperty(key) && shown.hasProperty(key))
            colourMap.set(juce::Colour::fromString(artwork[key].toString()),
                          juce::Colour::fromString(shown[key].toString()));
    }
}

// The id is parsed into a scratch tree just to read its name and class. A genre already registered
// under that name is replaced.
bool SVGManager::tryRegisterGenre(const juce::XmlElement& element, std::shared_ptr<juce::XmlElement> templateDocument)
{
    juce::ValueTree declared(SVGNames::Framework::svgProperties);
    const auto name = parseID(elementID(element), declared, nullptr);
    const auto classKeyword = declared[SVGNames::Document::classKey].toString();
    if (name.isEmpty() || !declared.hasProperty(SVGNames::Document::classKey) || !classes.contains(classKeyword))
        return false;

    // A whole document is shared as it is. A single group is copied, so that the template outlives
    // the parsed document it came from.
    genres.set(name, GenreEntry{ templateDocument != nullptr ? std::move(templateDocument)
                                                             : std::make_shared<juce::XmlElement>(element),
                                 classKeyword });
    debugLog("Registering genre: '" + name + "' (class:" + classKeyword + ")");
    return true;
}

// Searches depth first, passing through groups whose ids hold no "::".
int SVGManager::registerGroupGenres(const juce::XmlElement& parent)
{
    int count = 0;
    for (const auto* child : parent.getChildIterator())
    {
        if (!isGroupTag(*child))
            continue;
        // A group with "::" is not searched even when it is refused, so genres nested in it are
        // not found.
        if (elementID(*child).contains(groupSeparator))
            count += tryRegisterGenre(*child, nullptr) ? 1 : 0; // a genre's own groups are parts of it
        else
            count += registerGroupGenres(*child);
    }
    return count;
}

int SVGManager::registerGenres(const juce::String& documentText)
{
    // Reads the outer element only, which rejects other texts before the whole document is parsed.
    const auto outer = juce::XmlDocument(documentText).getDocumentElement(true);
    if (outer == nullptr || !isSVGTag(*outer))
        return 0;

    std::shared_ptr<juce::XmlElement> document = juce::XmlDocument(documentText).getDocumentElement();
    if (document == nullptr)
        return 0;
    // A root that declares a genre takes the whole document as its template, and the groups in it
    // are then not registered by themselves.
    if (tryRegisterGenre(*document, document))
        return 1;
    return registerGroupGenres(*document);
}

// All creation functions end here. The genre leads to its entry, the entry's keyword to the
// factory, and an unknown genre, a removed class or a factory that returns null gives null.
std::unique_ptr<juce::Component> SVGManager::instantiate(const juce::String& genre,
                                                         const juce::XmlElement* placingElement,
                                                         const juce::ValueTree* placingProperties) const
{
    if (genre.isEmpty() || !genres.contains(genre))
        return nullptr;
    // This is a copy, so it keeps the template alive even if the genre is replaced while the
    // factory runs.
    const auto entry = genres[genre];
    if (!classes.contains(entry.classKeyword))
        return nullptr;

    auto object = classes[entry.classKeyword](*this, entry.templateDocument, placingElement);
    if (object == nullptr)
        return nullptr;
    // Set again with every listener told, so the placing element's values override the class defaults.
    if (placingProperties != nullptr)
        object->setPropertiesFromTree(*placingProperties, nullptr);

    // A widget has to be a juce::Component as well as an SVGClass. Ownership is released only
    // after the cast succeeds, so an object that is no component is still deleted.
    auto* component = dynamic_cast<juce::Component*>(object.get());
    if (component == nullptr)
        return nullptr;
    object.release();
    return std::unique_ptr<juce::Component>(component);
}

// For the id "Play::genre:button" this builds the genre "button" and gives the component the ID
// "Play". Without a genre property the lookup text is empty and the result is null.
std::unique_ptr<juce::Component> SVGManager::createComponent(const juce::XmlElement& placingElement) const
{
    juce::ValueTree placing(SVGNames::Framework::svgProperties);
    const auto name = parseID(elementID(placingElement), placing, nullptr);
    auto component = instantiate(placing[SVGNames::Document::genre].toString(), &placingElement, &placing);
    if (component != nullptr && name.isNotEmpty())
        component->setComponentID(name);
    return component;
}

std::unique_ptr<juce::Component> SVGManager::createComponentForGenre(const juce::String& genre,
                                                                     const juce::XmlElement* placingElement) const
{
    // The genre argument decides what is built; a genre named in the element's id is just one of
    // the properties passed on.
    if (placingElement != nullptr)
    {
        juce::ValueTree placing(SVGNames::Framework::svgProperties);
        const auto name = parseID(elementID(*placingElement), placing, nullptr);
        return createComponentWithID(genre, placingElement, &placing, name);
    }

    // "Play::genre:button" is cut at its last ":" for the genre "button" and at its first "::" for
    // the ID "Play".
    if (genre.contains(groupSeparator))
        return createComponentWithID(genre.fromLastOccurrenceOf(":", false, false), nullptr, nullptr,
                                     genre.upToFirstOccurrenceOf(groupSeparator, false, false));
    return instantiate(genre, nullptr, nullptr);
}

std::unique_ptr<juce::Component> SVGManager::createComponentWithID(const juce::String& genre,
                                                                   const juce::XmlElement* placingElement,
                                                                   const juce::ValueTree* placingProperties,
                                                                   const juce::String& componentID) const
{
    auto component = instantiate(genre, placingElement, placingProperties);
    if (component != nullptr && componentID.isNotEmpty())
        component->setComponentID(componentID);
    return component;
}

std::uint64_t SVGManager::colourMapKey() const
{
    // Each replacement is mixed into the key in the order of the colours replaced: a sum of the pairs would give
    // two maps that swap their new colours between the same old ones one key, and one map the other's drawables.
    std::vector<std::uint64_t> pairs;
    pairs.reserve(static_cast<size_t>(colourMap.size()));
    // The replaced colour fills the upper 32 bits and the new one the lower, so sorting the
    // numbers orders the pairs by replaced colour.
    for (ColourMap::Iterator it(colourMap); it.next();)
        pairs.push_back(static_cast<std::uint64_t>(it.getKey().getARGB()) << 32 | it.getValue().getARGB());
    // The hash map's own order can depend on how it was filled; sorting gives maps with equal
    // contents the same key.
    std::sort(pairs.begin(), pairs.end());

    const auto mix = [](std::uint64_t x) { // the finaliser of splitmix64
        x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
        x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
        return x ^ (x >> 31);
    };
    std::uint64_t key = mix(pairs.size());
    for (const auto pair : pairs)
        key = mix(key ^ pair);
    return key;
}

// Reads the document anew on each call and runs the replacement pairs over the drawable one after
// the other. The functions that call it do the caching.
std::unique_ptr<juce::Drawable> SVGManager::readDrawable(const juce::XmlElement& document,
                                                         juce::Rectangle<float>* viewBox) const
{
    auto drawable = createDrawableFromSVG(document, viewBox);
    if (drawable != nullptr)
        for (ColourMap::Iterator it(colourMap); it.next();)
            replaceColourIgnoringAlpha(*drawable, it.getKey(), it.getValue());
    return drawable;
}

std::unique_ptr<juce::Drawable> SVGManager::createDrawable(const juce::XmlElement& document,
                                                           juce::Rectangle<float>* viewBox) const
{
    // The result depends on the document and on the colour replacements, so both make up the key.
    return sharedDrawableFromSVG(document, colourMapKey(), viewBox, [this, &document](juce::Rectangle<float>* box) {
        // The document is captured by reference, so this function is valid only while
        // createDrawable runs.
        return readDrawable(document, box);
    });
}

std::shared_ptr<const juce::XmlElement>
SVGManager::getTemplateLayers(const std::shared_ptr<const juce::XmlElement>& document, int mode,
                              const juce::StringArray& names, bool wrap) const
{
    if (document == nullptr)
        return nullptr;
    // The names count in their order, so the same names listed differently make a separate entry.
    auto key = std::make_tuple(document.get(), mode, wrap, names.joinIntoString("\n"));
    if (const auto found = templateLayers.find(key); found != templateLayers.end())
        return found->second.layers;
    // Clearing drops only the cache's own references; layers already handed out live on through
    // their shared pointers.
    if (templateLayers.size() >= maxTemplateEntries)
        templateLayers.clear();
    // A null result is stored too, so a filter that gives nothing runs once per key.
    std::shared_ptr<const juce::XmlElement> layers = filterSVGLayers(*document, mode, names, wrap, true);
    templateLayers.emplace(std::move(key), TemplateLayers{ document, layers });
    return layers;
}

// Keyed by the document's address alone; the entry holds the document, so that address can't be
// reused while the entry exists.
juce::StringArray SVGManager::getTemplateGenreIDs(const std::shared_ptr<const juce::XmlElement>& document) const
{
    if (document == nullptr)
        return {};
    if (const auto found = templateGenreIDs.find(document.get()); found != templateGenreIDs.end())
        return found->second.ids;
    if (templateGenreIDs.size() >= maxTemplateEntries)
        templateGenreIDs.clear();
    auto ids = collectGenreIDs(*document, true);
    templateGenreIDs.emplace(document.get(), TemplateGenreIDs{ document, ids });
    return ids;
}

std::unique_ptr<juce::Drawable>
SVGManager::createTemplateLayerDrawable(const std::shared_ptr<const juce::XmlElement>& document,
                                        const juce::String& layerName) const
{
    if (document == nullptr)
        return nullptr;
    const auto layers =
        getTemplateLayers(document, keepListedLayers, juce::StringArray(layerName), isSVGTag(*document));
    // The filtered layers can exist without holding the named one, so its presence is checked
    // before anything is read.
    if (layers == nullptr || findSVGElementByName(layers.get(), layerName, true) == nullptr)
        return nullptr;
    return createTemplateLayersDrawable(layers);
}

std::unique_ptr<juce::Drawable>
SVGManager::createTemplateLayersDrawable(const std::shared_ptr<const juce::XmlElement>& layers,
                                         juce::Rectangle<float>* viewBox) const
{
    if (layers == nullptr)
        return nullptr;
    // The map is public and may change between calls, so its key is worked out each time and
    // compared with the one stored in the entry.
    const auto colours = colourMapKey();
    auto found = templateDrawables.find(layers.get());
    if (found == templateDrawables.end() || found->second.colours != colours)
    {
        // An entry read with other colours is replaced alone and doesn't raise the count; the full
        // clearing happens only when a new key would pass the bound.
        if (found != templateDrawables.end())
            templateDrawables.erase(found);
        else if (templateDrawables.size() >= maxTemplateEntries)
            templateDrawables.clear();
        TemplateDrawable entry;
        entry.layers = layers;
        entry.colours = colours;
        // The view box is stored with the drawable, so later calls can return it without reading
        // the document again.
        entry.drawable = readDrawable(*layers, &entry.viewBox);
        found = templateDrawables.emplace(layers.get(), std::move(entry)).first;
    }
    if (viewBox != nullptr)
        *viewBox = found->second.viewBox;
    // The caller gets a copy it may change freely while the cached original stays as read. A
    // failed read is cached as null.
    return found->second.drawable != nullptr ? copyDrawable(*found->second.drawable) : nullptr;
}

// For documents that are not shared templates: the layers are filtered on each call, and the
// drawable then goes through createDrawable.
std::unique_ptr<juce::Drawable> SVGManager::createLayerDrawable(const juce::XmlElement& document,
                                                                const juce::String& layerName) const
{
    const auto filtered =
        filterSVGLayers(document, keepListedLayers, juce::StringArray(layerName), isSVGTag(document), true);
    if (findSVGElementByName(filtered.get(), layerName, true) == nullptr)
        return nullptr;
    return createDrawable(*filtered);
}

std::shared_ptr<juce::InputStream> SVGManager::createStream(const juce::String& name) const
{
    // "images/knob.svg" becomes "knob_svg"; a name without "/" is used whole.
    const auto resourceName = name.fromLastOccurrenceOf("/", false, false).replaceCharacter('.', '_');
    int size = 0;
    const char* data = BinaryData::getNamedResource(resourceName.toRawUTF8(), size);
    if (data == nullptr)
        return {};
    // False means the bytes are not copied, which works because embedded data lasts as long as the
    // program.
    return std::make_shared<juce::MemoryInputStream>(data, static_cast<size_t>(size), false);
}

std::unique_ptr<ScriptEngine> SVGManager::createEngine() const
{
    auto engine = std::make_unique<ScriptEngine>();
    // Objects are handed over only at creation, so later changes don't reach this engine. Those
    // that are no DynamicObject, or whose name is no valid identifier, such as "my object", are
    // passed over.
    for (decltype(scriptObjects)::Iterator it(scriptObjects); it.next();)
        if (auto* object = dynamic_cast<juce::DynamicObject*>(it.getValue().get());
            object != nullptr && juce::Identifier::isValidIdentifier(it.getKey()))
            engine->registerNativeObject(it.getKey(), object);
    return engine;
}

// Calls the virtual createEngine, so a subclass that overrides that one changes both ways of
// getting an engine.
std::unique_ptr<ScriptEngine> SVGManager::createScriptEngine() { return createEngine(); }

std::shared_ptr<juce::InputStream> SVGManager::openStream(const juce::String& name) { return createStream(name); }

// Takes effect in engines created afterwards.
void SVGManager::setScriptObject(const juce::String& name,
                                 juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> object)
{
    if (object == nullptr)
        scriptObjects.remove(name);
    else
        scriptObjects.set(name, std::move(object));
}

juce::StringArray SVGManager::getGenreNames() const
{
    juce::StringArray names;
    for (decltype(genres)::Iterator it(genres); it.next();)
        names.add(it.getKey());
    // The registry has no useful order of its own; natural sorting puts "Row2" before "Row10".
    names.sortNatural();
    return names;
}

// True means the name is registered, not that a component can be made, since its class may have
// been cleared.
bool SVGManager::hasGenre(const juce::String& name) const { return genres.contains(name); }
} // namespace Orvane
