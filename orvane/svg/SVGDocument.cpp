/*
 * Copies, searches and edits SVG trees held as juce::XmlElement. The filtering functions build a
 * LayerFilter and return or fill copies, so the source tree stays as it was, and extractSVGLayer
 * filters a document and then searches the result to learn whether the layer was there. The id
 * collectors walk the tree in pre-order and have SVGManager::parseID read what each id declares.
 * keepSVGElementsWithIDs, adoptLayerID and replaceTextInSVG instead change the tree they are
 * given. No state is kept between calls.
 */
#include "orvane/svg/SVGDocument.h"

#include "orvane/svg/SVGID.h"
#include "orvane/svg/SVGManager.h"
#include "orvane/svg/SVGNames.h"

namespace Orvane
{
namespace
{
// An element without an id, such as a text node, gives an empty string and is compared under that.
juce::String idOf(const juce::XmlElement& element) { return element.getStringAttribute(SVGNames::Document::id); }

bool isSVGRoot(const juce::XmlElement& element)
{
    return element.getTagNameWithoutNamespace().equalsIgnoreCase(SVGNames::Document::svg);
}

// The cut at ":" comes before the decoding, so with compareNames the id "Ok_x21_:a" is cut to
// "Ok_x21_" and compared as "Ok!".
juce::String comparedName(const juce::XmlElement& element, bool compareNames)
{
    const auto id = idOf(element);
    return compareNames ? decodeSVGID(id.upToFirstOccurrenceOf(":", false, false)) : id;
}

struct LayerFilter
{
    int mode;
    // Held by reference, so a filter must not outlive the list it was built with.
    const juce::StringArray& names;
    bool compareNames;

    // The style test comes first, so a style element stays even when its name is listed for
    // dropping. Names are compared case-sensitively. A text node has an empty name, so listing
    // layers to keep drops it unless an ancestor is copied whole.
    bool keeps(const juce::XmlElement& element) const
    {
        if (element.getTagName().equalsIgnoreCase(SVGNames::Document::style))
            return true;
        const bool listed = names.contains(comparedName(element, compareNames));
        return mode == keepListedLayers ? listed : !listed;
    }

    // Returns null when nothing of the element survives. When dropping, the names are tested on
    // the element and its direct children only, so a listed name deeper down stays in the copy.
    // When keeping, a listed element is copied whole and an unlisted one is searched further down.
    std::unique_ptr<juce::XmlElement> copyOf(const juce::XmlElement& element) const
    {
        if (keeps(element))
        {
            auto copy = std::make_unique<juce::XmlElement>(element);
            if (mode == dropListedLayers)
                for (auto* child = copy->getFirstChildElement(); child != nullptr;)
                {
                    // Taken before the removal, which deletes the child and its link to the next
                    // one.
                    auto* next = child->getNextElement();
                    if (!keeps(*child))
                        copy->removeChildElement(child, true);
                    child = next;
                }
            return copy;
        }
        if (mode == dropListedLayers)
            return nullptr;

        // The copy of an unlisted parent is made only once a child yields something, so branches
        // without a listed layer vanish instead of leaving empty groups. A style element counts as
        // a yield too and brings its chain of parents along.
        std::unique_ptr<juce::XmlElement> shallow;
        for (const auto* child : element.getChildIterator())
            if (auto childCopy = copyOf(*child))
            {
                if (shallow == nullptr)
                    shallow = shallowCopy(element);
                shallow->addChildElement(childCopy.release());
            }
        return shallow;
    }

    void appendChildren(const juce::XmlElement& source, juce::XmlElement& target) const
    {
        for (const auto* child : source.getChildIterator())
            if (auto copy = copyOf(*child))
                target.addChildElement(copy.release());
    }

    static std::unique_ptr<juce::XmlElement> shallowCopy(const juce::XmlElement& element)
    {
        auto copy = std::make_unique<juce::XmlElement>(element.getTagName());
        for (int i = 0; i < element.getNumAttributes(); ++i)
            copy->setAttribute(element.getAttributeName(i), element.getAttributeValue(i));
        return copy;
    }
};

// The callable is passed down as an lvalue, so one object with its captured state serves the whole
// walk.
template <typename Visit>
void visitPreOrder(const juce::XmlElement& element, Visit&& visit)
{
    visit(element);
    for (const auto* child : element.getChildIterator())
        visitPreOrder(*child, visit);
}

juce::StringArray collectIDsDeclaring(const juce::XmlElement& document, const juce::Identifier& key, bool names)
{
    juce::StringArray result;
    visitPreOrder(document, [&](const juce::XmlElement& element) {
        const auto id = idOf(element);
        // A new tree for each element, so that a property declared by one id is not taken as
        // declared by the next.
        juce::ValueTree properties(SVGNames::Framework::svgProperties);
        const auto name = SVGManager::parseID(id, properties, nullptr);
        if (properties.hasProperty(key))
            result.add(names ? name : id);
    });
    return result;
}

// A template because both smart pointers offer reset with a raw pointer. The document is not read
// after the reset, so it may be the very tree the pointer held before.
template <typename Pointer>
bool extractLayer(Pointer& layer, const juce::XmlElement& document, const juce::String& layerName,
                  juce::String* idFound)
{
    layer.reset(filterSVGLayers(document, keepListedLayers, juce::StringArray(layerName), true, true).release());
    // The filter returns a tree even when nothing matched, at least the root with any style
    // elements, so only a search tells whether the layer is there.
    if (findSVGElementByName(layer.get(), layerName, true, idFound) != nullptr)
        return true;
    layer.reset();
    return false;
}

// Whether the element or one of its descendants is listed; unlisted children without such are removed.
bool pruneUnlisted(juce::XmlElement& element, const juce::StringArray& ids)
{
    // Returns before looking at the children, which keeps everything below a listed element,
    // listed or not.
    if (ids.contains(idOf(element)))
        return true;
    bool keep = false;
    for (auto* child = element.getFirstChildElement(); child != nullptr;)
    {
        auto* next = child->getNextElement();
        if (pruneUnlisted(*child, ids))
            keep = true;
        else
            element.removeChildElement(child, true);
        child = next;
    }
    return keep;
}
} // namespace

std::unique_ptr<juce::XmlElement> filterSVGLayers(const juce::XmlElement& document, int mode,
                                                  const juce::StringArray& names, bool wrap, bool compareNames)
{
    // The filter is applied to the children of the root and not to the root itself, so the name of
    // the root has no effect on what is kept.
    const LayerFilter filter{ mode, names, compareNames };
    if (isSVGRoot(document))
    {
        auto result = LayerFilter::shallowCopy(document);
        filter.appendChildren(document, *result);
        return result;
    }
    if (wrap)
        return std::make_unique<juce::XmlElement>(document);

    auto result = std::make_unique<juce::XmlElement>(SVGNames::Document::svg);
    // The raw pointer stays usable because the result owns the element from the next line on. The
    // new outer root has no attributes; those of the old root remain on this inner copy.
    auto* inner = LayerFilter::shallowCopy(document).release();
    result->addChildElement(inner);
    filter.appendChildren(document, *inner);
    return result;
}

// Children the target already has stay in front of the new ones. Source and target must be
// different elements, since the target grows while the children of the source are being walked.
void filterSVGChildren(const juce::XmlElement& source, juce::XmlElement& target, int mode,
                       const juce::StringArray& names, bool compareNames)
{
    LayerFilter{ mode, names, compareNames }.appendChildren(source, target);
}

const juce::XmlElement* findSVGElementByName(const juce::XmlElement* element, const juce::String& name,
                                             bool compareNames, juce::String* idFound)
{
    // An empty name would otherwise match the first element that has no id.
    if (element == nullptr || name.isEmpty())
        return nullptr;
    const auto wanted = compareNames ? name.upToFirstOccurrenceOf(":", false, false) : name;

    const juce::XmlElement* found = nullptr;
    // A std::function because the lambda calls itself by name. Returning true ends the search at
    // every level, so the first match in pre-order wins, and the starting element is tested too.
    std::function<bool(const juce::XmlElement&)> search = [&](const juce::XmlElement& e) {
        if (comparedName(e, compareNames) == wanted)
        {
            found = &e;
            return true;
        }
        for (const auto* child : e.getChildIterator())
            if (search(*child))
                return true;
        return false;
    };
    // Without a match idFound keeps whatever the caller had in it.
    if (search(*element) && idFound != nullptr)
        *idFound = idOf(*found);
    return found;
}

juce::XmlElement* findSVGElementByName(juce::XmlElement* element, const juce::String& name, bool compareNames,
                                       juce::String* idFound)
{
    // The cast to const selects the other overload; without it this one would call itself without
    // end. Casting const away from the result is allowed because the element came in as non-const.
    return const_cast<juce::XmlElement*>(
        findSVGElementByName(static_cast<const juce::XmlElement*>(element), name, compareNames, idFound));
}

bool extractSVGLayer(std::shared_ptr<juce::XmlElement>& layer, const juce::XmlElement& document,
                     const juce::String& layerName, juce::String* idFound)
{
    return extractLayer(layer, document, layerName, idFound);
}

bool extractSVGLayer(std::unique_ptr<juce::XmlElement>& layer, const juce::XmlElement& document,
                     const juce::String& layerName, juce::String* idFound)
{
    return extractLayer(layer, document, layerName, idFound);
}

void adoptLayerID(juce::XmlElement& root, const juce::String& layerName)
{
    // With the ":" included, the layer "Knob" matches "Knob:a" but not "Knob2:a". Ids are compared
    // as written, without decoding, so an escaped id must be asked for in its escaped form.
    const auto prefix = layerName + ":";
    juce::String lastID;
    for (const auto* child : root.getChildIterator())
    {
        const auto id = idOf(*child);
        if (id.startsWith(prefix))
        {
            root.setAttribute(SVGNames::Document::id, id);
            return;
        }
        // Overwritten by each child, even with an empty id, so the fallback is the id of the very
        // last child and not the last id that has text.
        lastID = id;
    }
    root.setAttribute(SVGNames::Document::id, lastID);
}

juce::StringArray collectGenreIDs(const juce::XmlElement& document, bool names)
{
    return collectIDsDeclaring(document, SVGNames::Document::genre, names);
}

juce::StringArray collectClassIDs(const juce::XmlElement& document, bool names)
{
    return collectIDsDeclaring(document, SVGNames::Document::classKey, names);
}

void replaceTextInSVG(juce::XmlElement& document, const juce::String& text, const juce::String& replacement)
{
    // Only text nodes are changed; ids and other attributes that contain the text keep it.
    if (document.isTextElement())
    {
        document.setText(document.getText().replace(text, replacement));
        return;
    }
    for (auto* child : document.getChildIterator())
        replaceTextInSVG(*child, text, replacement);
}

juce::String findFirstIDEndingWithUnderscore(const juce::XmlElement& element)
{
    const auto ids = collectIDsEndingWithUnderscore(element);
    return ids.isEmpty() ? juce::String() : ids[0];
}

juce::StringArray collectIDsEndingWithUnderscore(const juce::XmlElement& element)
{
    juce::StringArray ids;
    visitPreOrder(element, [&](const juce::XmlElement& e) {
        if (const auto id = idOf(e); id.endsWithChar('_'))
            ids.add(id);
    });
    return ids;
}

void keepSVGElementsWithIDs(const juce::StringArray& ids, juce::XmlElement& document)
{
    if (!isSVGRoot(document))
        return;
    // Style elements get no exception here, unlike in LayerFilter, so they are removed unless
    // their ids are listed.
    for (auto* child = document.getFirstChildElement(); child != nullptr;)
    {
        auto* next = child->getNextElement();
        if (!pruneUnlisted(*child, ids))
            document.removeChildElement(child, true);
        child = next;
    }
}

// The texts are matched case-sensitively. Anything else goes through the integer conversion, so
// "True" gives 0 and thus false, and the number 0.5 is cut to 0 and is false as well.
bool varToBool(const juce::var& value)
{
    const auto text = value.toString();
    if (text == "true")
        return true;
    if (text == "false")
        return false;
    return static_cast<juce::int64>(value) != 0;
}

// NaN fails both comparisons and is returned unchanged. The minimum is tested first, so it wins
// for a low value if the limits are given in reverse.
float varToFloatClamped(const juce::var& value, float minimum, float maximum)
{
    const auto v = static_cast<float>(value);
    if (v < minimum)
        return minimum;
    if (v > maximum)
        return maximum;
    return v;
}
} // namespace Orvane
