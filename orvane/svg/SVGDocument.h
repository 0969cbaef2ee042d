#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Helpers over SVG documents: filtering a document down to named layers, finding an element by its name,
// collecting the ids that declare genres or classes, and reading property values.
namespace Orvane
{
// What filterSVGLayers does with the listed layers.
enum SVGFilterMode
{
    keepListedLayers = 0,
    dropListedLayers = 1,
};

// A new tree: mode 0 keeps the listed layers whole with the chain of their ancestors (as shallow copies),
// mode 1 keeps everything but the listed layers among the top two levels below the root; "style" elements
// are always kept. A root that is no "svg" is copied whole with the wrap flag, or else wrapped in a new
// "svg" element and filtered. With compareNames an element's name is its id up to the first ":", decoded;
// otherwise its whole id. The document is not changed.
std::unique_ptr<juce::XmlElement> filterSVGLayers(const juce::XmlElement& document, int mode,
                                                  const juce::StringArray& names, bool wrap, bool compareNames);

// Appends to the target the filtered copy of every child of the source that yields one.
void filterSVGChildren(const juce::XmlElement& source, juce::XmlElement& target, int mode,
                       const juce::StringArray& names, bool compareNames);

// The first element of the subtree in pre-order whose id matches the name (null when none, or when the name
// or element is empty). With compareNames the element's id is cut before its first ":" and decoded, and the
// name is cut before its first ":"; otherwise the whole id must equal the name. idFound receives the whole id.
const juce::XmlElement* findSVGElementByName(const juce::XmlElement* element, const juce::String& name,
                                             bool compareNames, juce::String* idFound = nullptr);
juce::XmlElement* findSVGElementByName(juce::XmlElement* element, const juce::String& name, bool compareNames,
                                       juce::String* idFound = nullptr);

// Fills the pointer with the document filtered to the one layer and tells whether the layer is in it;
// when it is not, the pointer is reset.
bool extractSVGLayer(std::shared_ptr<juce::XmlElement>& layer, const juce::XmlElement& document,
                     const juce::String& layerName, juce::String* idFound = nullptr);
bool extractSVGLayer(std::unique_ptr<juce::XmlElement>& layer, const juce::XmlElement& document,
                     const juce::String& layerName, juce::String* idFound = nullptr);

// Gives the root the id of its first child whose id starts with the layer name and ":", so that the layer's
// properties apply to what is built from the root; without one, the id of its last child (empty when none).
void adoptLayerID(juce::XmlElement& root, const juce::String& layerName);

// Every element (root included, pre-order) whose id declares "genre" (or "class"): its name part with the
// names flag, else its whole id.
juce::StringArray collectGenreIDs(const juce::XmlElement& document, bool names);
juce::StringArray collectClassIDs(const juce::XmlElement& document, bool names);

// Replaces every occurrence of the text (case-sensitive) in every text node of the tree.
void replaceTextInSVG(juce::XmlElement& document, const juce::String& text, const juce::String& replacement);

// Ids ending with "_" (the editor's uniqueness suffix), in pre-order.
juce::String findFirstIDEndingWithUnderscore(const juce::XmlElement& element);
juce::StringArray collectIDsEndingWithUnderscore(const juce::XmlElement& element);

// For an "svg" document: removes in place every element whose whole id is not listed and that has no listed
// descendant; a listed element is kept whole.
void keepSVGElementsWithIDs(const juce::StringArray& ids, juce::XmlElement& document);

// true for the text "true", false for "false", else whether the integer value is not 0.
bool varToBool(const juce::var& value);

// The float value limited to [minimum, maximum].
float varToFloatClamped(const juce::var& value, float minimum, float maximum);
} // namespace Orvane
