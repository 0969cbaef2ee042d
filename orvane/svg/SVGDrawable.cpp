/*
 * Makes JUCE drawables from SVG trees, keeps them for reuse and changes their colours.
 * sharedDrawableFromSVG hashes the document, looks it up in one store for the whole process and
 * calls the given reader only on a miss. Callers get copies, so recolouring one leaves the stored
 * drawable alone. The colour functions walk the child components, because a juce::Drawable is a
 * component whose parts are its children. Two of them replace a given colour by the rule in
 * replacementFor, while recolourDrawable ignores what the old colour was.
 */
#include "orvane/svg/SVGDrawable.h"

#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace Orvane
{
namespace
{
juce::Rectangle<float> readViewBox(const juce::XmlElement& document)
{
    if (document.hasAttribute("viewBox"))
    {
        juce::StringArray numbers;
        numbers.addTokens(document.getStringAttribute("viewBox"), ", \t\r\n", {});
        // Each separator splits on its own, so "0, 0, 24, 24" gives seven tokens, three of them
        // empty. Any count but four after this falls back to width and height.
        numbers.removeEmptyStrings();
        if (numbers.size() == 4)
            return { numbers[0].getFloatValue(), numbers[1].getFloatValue(), numbers[2].getFloatValue(),
                     numbers[3].getFloatValue() };
    }
    // getFloatValue reads the leading number and ignores the unit, so "24px" gives 24.
    return { 0.0f, 0.0f, document.getStringAttribute("width").getFloatValue(),
             document.getStringAttribute("height").getFloatValue() };
}

// The exact match is tested first because it takes the replacement with its own alpha. With
// original ffff0000 and replacement ff00ff00, the colour 80ff0000 matches only in the second test
// and becomes 8000ff00; a replacement of 4000ff00 would be used as it is. An empty result means
// the colour does not match.
std::optional<juce::Colour> replacementFor(juce::Colour colour, juce::Colour original, juce::Colour replacement)
{
    if (colour == original)
        return replacement;
    const auto opaque = static_cast<juce::uint8>(0xff);
    if (colour.withAlpha(opaque) == original.withAlpha(opaque))
        return replacement.isOpaque() ? replacement.withAlpha(colour.getAlpha()) : replacement;
    return std::nullopt;
}

// Gradients and images are left alone. The setter comes in as a callback so that fills and strokes
// share one rule.
bool replaceInFill(juce::FillType fill, juce::Colour original, juce::Colour replacement,
                   const std::function<void(const juce::FillType&)>& apply)
{
    if (!fill.isColour())
        return false;
    const auto colour = replacementFor(fill.colour, original, replacement);
    if (!colour)
        return false;
    apply(juce::FillType(*colour));
    return true;
}

// A path is itself a drawable, so it is visited and then searched for children of its own. The
// visitor must not add or remove children, since the child list is being iterated.
void forEachDescendantPath(juce::Drawable& drawable, const std::function<void(juce::DrawablePath&)>& visit)
{
    for (auto* child : drawable.getChildren())
    {
        if (auto* path = dynamic_cast<juce::DrawablePath*>(child))
            visit(*path);
        if (auto* childDrawable = dynamic_cast<juce::Drawable*>(child))
            forEachDescendantPath(*childDrawable, visit);
    }
}

// Opaque ff0000ff over a fill with alpha 80 gives 800000ff, while a translucent colour is used
// unchanged. The result is a solid fill even where there was a gradient.
juce::FillType recoloured(const juce::FillType& fill, juce::Colour colour)
{
    return juce::FillType(colour.getAlpha() == 0xff ? colour.withAlpha(fill.colour.getAlpha()) : colour);
}

// FNV-1a over everything that makes up an XML tree, with a separator after each piece.
struct XmlContentHash
{
    std::uint64_t value = 14695981039346656037ull;

    void add(const juce::String& text)
    {
        const auto* bytes = text.toRawUTF8();
        for (; *bytes != 0; ++bytes)
            mix(static_cast<unsigned char>(*bytes));
        // The bytes ff, fe and fd do not occur in UTF-8, so text cannot imitate these marks.
        // Without this one, "ab" followed by "c" would hash like "a" followed by "bc".
        mix(0xff);
    }
    void mix(unsigned char byte)
    {
        value ^= byte;
        value *= 1099511628211ull;
    }
    void addTree(const juce::XmlElement& element)
    {
        if (element.isTextElement())
        {
            add(element.getText());
            return;
        }
        add(element.getTagName());
        for (int i = 0; i < element.getNumAttributes(); ++i)
        {
            add(element.getAttributeName(i));
            add(element.getAttributeValue(i));
        }
        // Separates the attributes from the children, whose names and texts go through the same
        // add.
        mix(0xfe);
        for (const auto* child : element.getChildIterator())
            addTree(*child);
        // Marks the end of the element, so that two siblings hash differently from one nested in
        // the other.
        mix(0xfd);
    }
};

void keepPartState(const juce::Drawable& original, juce::Drawable& copy)
{
    copy.setVisible(original.isVisible());
    copy.setAlpha(original.getAlpha());
    copy.getProperties() = original.getProperties();
    // The copy holds a copy of each drawable child, in the same order.
    juce::Array<juce::Drawable*> copied;
    for (auto* child : copy.getChildren())
        if (auto* drawable = dynamic_cast<juce::Drawable*>(child))
            copied.add(drawable);
    // Only drawable children advance the index, so other components among them do not shift the
    // pairing. The bound guards against a copy that has fewer parts than its original.
    int next = 0;
    for (auto* child : original.getChildren())
        if (const auto* drawable = dynamic_cast<const juce::Drawable*>(child);
            drawable != nullptr && next < copied.size())
            keepPartState(*drawable, *copied[next++]);
}

// Keeps one drawable for each document and variant read. The map is touched only under the mutex,
// and the stored drawables do not leave the class, only copies of them do.
class ReadDrawables
{
public:
    std::unique_ptr<juce::Drawable> get(const juce::XmlElement& document, std::uint64_t variant,
                                        juce::Rectangle<float>* viewBox, const DrawableReader& read)
    {
        XmlContentHash hash;
        hash.addTree(document);
        // The key only narrows the search; variant 0 leaves the hash as it is.
        const auto key = hash.value ^ (variant * 0x9e3779b97f4a7c15ull);
        {
            const std::lock_guard lock(mutex);
            // Different documents can share a key, so variant and content are compared as well.
            // The false makes attribute order count, as it does in the hash. The copy is made
            // while the lock is held, because another thread could otherwise clear the map and
            // destroy the entry meanwhile.
            for (auto [at, end] = entries.equal_range(key); at != end; ++at)
                if (at->second.variant == variant && at->second.document->isEquivalentTo(&document, false))
                    return handOut(at->second, viewBox);
        }

        // Reading happens without the lock, so a slow document does not block other threads and
        // the reader may itself ask for a shared drawable. Two threads may then read the same
        // document at once; both entries are stored, and either one answers later lookups.
        Entry entry;
        entry.variant = variant;
        entry.document = std::make_unique<juce::XmlElement>(document);
        // A null drawable is stored too, so a document that gives nothing is not read again. The
        // reader gets a place for the view box even if this caller wants none, since a later one
        // may.
        entry.drawable = read(&entry.viewBox);
        // Copied before the entry is moved into the map.
        auto result = handOut(entry, viewBox);
        const std::lock_guard lock(mutex);
        // The documents of the screens are few; a process that makes drawables of ever new documents is held to
        // a bound by starting afresh.
        if (entries.size() >= maxEntries)
            entries.clear();
        entries.emplace(key, std::move(entry));
        return result;
    }

private:
    struct Entry
    {
        std::uint64_t variant = 0;
        // The store's own copy, as the caller may change or delete its document while the entry
        // lives on.
        std::unique_ptr<juce::XmlElement> document;
        std::unique_ptr<juce::Drawable> drawable;
        juce::Rectangle<float> viewBox;
    };

    static std::unique_ptr<juce::Drawable> handOut(const Entry& entry, juce::Rectangle<float>* viewBox)
    {
        if (viewBox != nullptr)
            *viewBox = entry.viewBox;
        return entry.drawable != nullptr ? copyDrawable(*entry.drawable) : nullptr;
    }

    // The entry that finds 2048 others present empties the map and is then the only one in it.
    // Copies already handed out are not affected.
    static constexpr std::size_t maxEntries = 2048;
    std::mutex mutex;
    std::unordered_multimap<std::uint64_t, Entry> entries;
};
} // namespace

std::uint64_t hashXmlContent(const juce::XmlElement& element)
{
    XmlContentHash hash;
    hash.addTree(element);
    return hash.value;
}

std::unique_ptr<juce::Drawable> copyDrawable(const juce::Drawable& drawable)
{
    auto copy = drawable.createCopy();
    if (copy != nullptr)
        keepPartState(drawable, *copy);
    return copy;
}

// All callers share one store, so those whose readers give different results for the same document
// must pass different variants; otherwise one receives the drawable of the other.
std::unique_ptr<juce::Drawable> sharedDrawableFromSVG(const juce::XmlElement& document, std::uint64_t variant,
                                                      juce::Rectangle<float>* viewBox, const DrawableReader& read)
{
    // Made once and never destroyed: its drawables must not outlive the window system at exit.
    static auto* drawables = new ReadDrawables();
    return drawables->get(document, variant, viewBox, read);
}

std::unique_ptr<juce::Drawable> createDrawableFromSVG(const juce::XmlElement& document, juce::Rectangle<float>* viewBox)
{
    auto drawable = juce::Drawable::createFromSVG(document);
    if (viewBox != nullptr)
        *viewBox = drawable != nullptr ? readViewBox(document) : juce::Rectangle<float>();
    return drawable;
}

bool replaceColourIgnoringAlpha(juce::Drawable& drawable, juce::Colour original, juce::Colour replacement)
{
    bool changed = false;
    if (auto* shape = dynamic_cast<juce::DrawableShape*>(&drawable))
    {
        changed = replaceInFill(shape->getFill(), original, replacement,
                                [shape](const juce::FillType& f) { shape->setFill(f); });
        // The call stands before "|| changed" so that it runs even when the fill has already
        // changed. The loop over the children below keeps the same order.
        changed = replaceInFill(shape->getStrokeFill(), original, replacement,
                                [shape](const juce::FillType& f) { shape->setStrokeFill(f); })
                  || changed;
    }
    else if (auto* text = dynamic_cast<juce::DrawableText*>(&drawable))
    {
        if (const auto colour = replacementFor(text->getColour(), original, replacement))
        {
            text->setColour(*colour);
            changed = true;
        }
    }

    for (auto* child : drawable.getChildren())
        if (auto* childDrawable = dynamic_cast<juce::Drawable*>(child))
            changed = replaceColourIgnoringAlpha(*childDrawable, original, replacement) || changed;
    return changed;
}

void recolourDrawable(juce::Colour colour, juce::Drawable& drawable)
{
    forEachDescendantPath(drawable, [colour](juce::DrawablePath& path) {
        // A translucent colour is applied with its own alpha, so without this test it would make
        // an invisible stroke appear. The same holds for the fill.
        if (!path.getStrokeFill().isInvisible())
            path.setStrokeFill(recoloured(path.getStrokeFill(), colour));
        if (!path.getFill().isInvisible())
            path.setFill(recoloured(path.getFill(), colour));
    });
}

void replaceDrawableColour(juce::Colour original, juce::Colour replacement, juce::Drawable* drawable)
{
    // Transparent black made opaque is plain black, so without this test every solid black path
    // would match.
    if (drawable == nullptr || original.getARGB() == 0)
        return;
    forEachDescendantPath(*drawable, [original, replacement](juce::DrawablePath& path) {
        replaceInFill(path.getFill(), original, replacement, [&path](const juce::FillType& f) { path.setFill(f); });
        replaceInFill(path.getStrokeFill(), original, replacement,
                      [&path](const juce::FillType& f) { path.setStrokeFill(f); });
    });
}
} // namespace Orvane
