#pragma once

#include "orvane/foundation/JSEngineFactory.h"
#include "orvane/foundation/StreamLibraryServer.h"
#include "orvane/svg/DrawableCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <tuple>

namespace Orvane
{
class ScriptEngine;
class SVGClass;

// The factory at the centre of the SVG UI framework: class keywords mapped to widget factories, genres (reusable
// templates from the embedded documents) mapped to their template and class keyword, the colour replacement map,
// the native objects of its script engines and the drawable cache. Everything it creates belongs to the caller;
// everything it registers it owns. Message thread only.
//
// A widget class T registered with registerClass<T>() names its keyword in a static `classKeyword` and is
// constructed from (manager, template document, placing element).
class SVGManager : public JSEngineFactory, public StreamLibraryServer
{
public:
    struct ColourHash
    {
        int generateHash(juce::Colour colour, int upperLimit) const noexcept
        {
            return static_cast<int>(colour.getARGB() % static_cast<juce::uint32>(upperLimit));
        }
    };
    using ColourMap = juce::HashMap<juce::Colour, juce::Colour, ColourHash>;

    // Builds a new widget from (manager, template document, placing element); the template is empty for a
    // keyword genre and the placing element may be null.
    using Factory = std::function<std::unique_ptr<SVGClass>(const SVGManager&, const std::shared_ptr<juce::XmlElement>&,
                                                            const juce::XmlElement*)>;

    struct GenreEntry
    {
        std::shared_ptr<juce::XmlElement> templateDocument; // empty for a keyword genre
        juce::String classKeyword;
    };

    // Row metrics that the first preset row of an instrument fills and later rows reuse.
    struct PresetRowMetrics
    {
        juce::Rectangle<int> defaultRowBounds;
        int defaultRowHeight = 0;
    };

    // A one-shot timer holding a function, owned by the manager that made it until it fires; the manager
    // drops the ones still waiting when it goes, so a late call never reaches a view that went before it.
    class DelayedLambda : public juce::Timer
    {
    public:
        DelayedLambda(const SVGManager& owner, std::function<void()> function);
        ~DelayedLambda() override;
        DelayedLambda(const DelayedLambda&) = delete;
        DelayedLambda& operator=(const DelayedLambda&) = delete;

        // Copies the function, deletes this object, then calls the copy (which may start another delayed call).
        void timerCallback() override;

        std::function<void()> callback;

    private:
        const SVGManager& manager;
    };

    // Where delayed calls take their time from: the message thread's timers, unless another clock is set.
    class DelayClock
    {
    public:
        virtual ~DelayClock() = default;
        // Calls the lambda's timerCallback once the milliseconds (1 to 10001) have passed.
        virtual void start(DelayedLambda& lambda, int milliseconds) = 0;
        // The lambda goes away without having fired.
        virtual void cancel(DelayedLambda& lambda) = 0;
    };

    // The prefix goes in front of the names of the two colour replacement resources.
    explicit SVGManager(const juce::String& resourcePrefix = {});
    ~SVGManager() override;
    SVGManager(const SVGManager&) = delete;
    SVGManager& operator=(const SVGManager&) = delete;

    // Enters T's class keyword; a keyword registered again gets the new factory, and genres registered earlier
    // with it build the new class.
    template <typename T>
    void registerClass()
    {
        classes.set(T::classKeyword,
                    [](const SVGManager& manager, const std::shared_ptr<juce::XmlElement>& templateDocument,
                       const juce::XmlElement* placingElement) -> std::unique_ptr<SVGClass> {
                        return std::make_unique<T>(manager, templateDocument, placingElement);
                    });
    }

    // A built-in class: registered with its keyword as a genre of its own, and again at every reset.
    template <typename T>
    void registerBuiltIn()
    {
        registerClass<T>();
        registerBuiltInGenre(T::classKeyword);
    }

    // The widget libraries sit above this one: they add the built-in classes they hold through a registrar,
    // once, before managers are made. Every manager's built-ins then include them. Adding one registrar
    // twice has no further effect.
    using BuiltInRegistrar = void (*)(SVGManager&);
    static void addBuiltInRegistrar(BuiltInRegistrar registrar);

    // Registers the genres of an SVG document: the root alone when its id declares a registered class,
    // otherwise every group whose id holds "::" and declares one (groups without "::" are looked into).
    // Returns how many were registered; 0 for text that is no XML or whose root is no "svg".
    int registerGenres(const juce::String& documentText);

    // A new component of the genre that the element's id places ("genre:"), with the id's name as its ID; null
    // when the genre or its class is unknown.
    std::unique_ptr<juce::Component> createComponent(const juce::XmlElement& placingElement) const;

    // A new component of the given genre. With an element its id's properties and name apply; without one the
    // text may read "ID::genre:Name" (the ID and the genre after the last ":"; other properties are ignored).
    std::unique_ptr<juce::Component> createComponentForGenre(const juce::String& genre,
                                                             const juce::XmlElement* placingElement) const;

    // As createComponentForGenre with the given properties set on the new object, then the ID when not empty.
    std::unique_ptr<juce::Component> createComponentWithID(const juce::String& genre,
                                                           const juce::XmlElement* placingElement,
                                                           const juce::ValueTree* properties,
                                                           const juce::String& componentID) const;

    // The document read as a drawable with the colour replacement map applied; null for a root that is no "svg"
    // or that yields nothing. The view box, when asked for, receives the document's.
    std::unique_ptr<juce::Drawable> createDrawable(const juce::XmlElement& document,
                                                   juce::Rectangle<float>* viewBox = nullptr) const;

    // The drawable of one layer of the document alone (a group template is wrapped into an "svg" root); null
    // when the document has no such layer.
    std::unique_ptr<juce::Drawable> createLayerDrawable(const juce::XmlElement& document,
                                                        const juce::String& layerName) const;

    // What widgets build from their genre's template document, worked out once and then shared: the cells of a
    // list are widgets of one genre made again and again. The document must not change while it is in use
    // (registered templates never do); the caches hold it, so its address is never taken by another document.
    // filterSVGLayers(document, mode, names, wrap, true), read only; null when that gives nothing.
    std::shared_ptr<const juce::XmlElement> getTemplateLayers(const std::shared_ptr<const juce::XmlElement>& document,
                                                              int mode, const juce::StringArray& names,
                                                              bool wrap = true) const;
    // collectGenreIDs(document, true).
    juce::StringArray getTemplateGenreIDs(const std::shared_ptr<const juce::XmlElement>& document) const;
    // createDrawable of the document (one that getTemplateLayers gave, or a template): read once per colour
    // map, then copied.
    std::unique_ptr<juce::Drawable>
    createTemplateLayersDrawable(const std::shared_ptr<const juce::XmlElement>& document,
                                 juce::Rectangle<float>* viewBox = nullptr) const;
    // createLayerDrawable of the document, from the shared layers and drawables.
    std::unique_ptr<juce::Drawable> createTemplateLayerDrawable(const std::shared_ptr<const juce::XmlElement>& document,
                                                                const juce::String& layerName) const;

    // A stream over the embedded resource named by the text after the last "/" with every "." made "_" (the
    // bytes are read in place); empty when there is none.
    virtual std::shared_ptr<juce::InputStream> createStream(const juce::String& name) const;
    std::shared_ptr<juce::InputStream> getResourceStream(const juce::String& name) const { return createStream(name); }

    // A new script engine holding every script object under its name.
    virtual std::unique_ptr<ScriptEngine> createEngine() const;

    // Enters a native object for script engines; null removes the name.
    void setScriptObject(const juce::String& name,
                         juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> object);

    // The names of all genres in natural order.
    juce::StringArray getGenreNames() const;
    bool hasGenre(const juce::String& name) const;

    void clearClasses();
    // Empties the genre registry and registers the built-in classes and their keyword genres again.
    void resetBuiltIns();

    // JSEngineFactory and StreamLibraryServer, by forwarding.
    std::unique_ptr<ScriptEngine> createScriptEngine() override;
    std::shared_ptr<juce::InputStream> openStream(const juce::String& name) override;

    // Sets every property the id declares on the tree, in group order, without telling the listener to skip
    // (may be null), and returns the id's name part.
    static juce::String parseID(const juce::String& id, juce::ValueTree& tree,
                                juce::ValueTree::Listener* listenerToSkip);

    // The colour a colour text stands for ("argb#AARRGGBB", "rgba#RRGGBBAA", "rgb#RRGGBB", hexadecimal digits,
    // a colour name), passed through the colour replacement map. Unreadable texts give transparent black.
    juce::Colour parseColour(const juce::String& text) const;

    juce::String resourcePrefix;

    // Colour replacement pairs (colour the artwork uses, colour to show instead).
    ColourMap colourMap{ 101 };

    juce::HashMap<juce::String, Factory> classes{ 101 };
    juce::HashMap<juce::String, GenreEntry> genres{ 101 };
    juce::HashMap<juce::String, juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject>> scriptObjects{ 101 };

    // Drawables shared by the buttons of a template; the widgets that fill it hold the manager as const.
    mutable DrawableCache drawableCache;

    // Filled by the first preset row that a (const) manager builds.
    mutable PresetRowMetrics presetRowMetrics;

    // Runs the function once, on the message thread, after the milliseconds (at most 10001; 0 or less waits
    // the timers' shortest period). Calls still waiting when the manager goes are dropped.
    void callAfterDelay(int milliseconds, std::function<void()> function) const;
    int getNumPendingDelayedCalls() const { return delayedLambdas.size(); }
    // Null goes back to the message thread's timers. Set it while no delayed call waits.
    void setDelayClock(DelayClock* clock) { delayClock = clock; }

private:
    struct TemplateLayers
    {
        std::shared_ptr<const juce::XmlElement> document; // held, so that its address stays its own
        std::shared_ptr<const juce::XmlElement> layers;
    };
    struct TemplateGenreIDs
    {
        std::shared_ptr<const juce::XmlElement> document;
        juce::StringArray ids;
    };
    struct TemplateDrawable
    {
        std::shared_ptr<const juce::XmlElement> layers;
        std::uint64_t colours = 0;
        std::unique_ptr<juce::Drawable> drawable;
        juce::Rectangle<float> viewBox;
    };
    // Bounded: a process that builds from ever new templates starts the caches afresh.
    static constexpr std::size_t maxTemplateEntries = 1024;
    mutable std::map<std::tuple<const juce::XmlElement*, int, bool, juce::String>, TemplateLayers> templateLayers;
    mutable std::map<const juce::XmlElement*, TemplateGenreIDs> templateGenreIDs;
    mutable std::map<const juce::XmlElement*, TemplateDrawable> templateDrawables;

    // The key of the colour replacement map that a drawable read with it depends on.
    std::uint64_t colourMapKey() const;
    std::unique_ptr<juce::Drawable> readDrawable(const juce::XmlElement& document,
                                                 juce::Rectangle<float>* viewBox) const;

    DelayClock* delayClock = nullptr;
    mutable juce::OwnedArray<DelayedLambda> delayedLambdas;

    void registerBuiltInGenre(const juce::String& keyword);
    void registerBuiltIns();
    void loadColourMap();
    bool tryRegisterGenre(const juce::XmlElement& element, std::shared_ptr<juce::XmlElement> templateDocument);
    int registerGroupGenres(const juce::XmlElement& parent);
    std::unique_ptr<juce::Component> instantiate(const juce::String& genre, const juce::XmlElement* placingElement,
                                                 const juce::ValueTree* properties) const;
};
} // namespace Orvane
