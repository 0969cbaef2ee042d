#pragma once

#include "orvane/svg/SVGCommandBroadcaster.h"
#include "orvane/svg/SVGControl.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Orvane
{
class SVGManager;

// The registry of the live controls of one view. Attached to a view's component tree it registers every
// SVGControl under its control URL and keeps their property trees as children of `registry` (type
// "svgControlTree"), so bindings, radio groups and the application hear every control's properties in one
// place. It owns the radio groups and the command broadcasters, holds named meter sources and runs the
// view-wide mouse behaviours (click-away, MIDI and "odest" pop-ups, the info panel, the hover pop-ups).
// It owns no control: the pop-up, info-panel and click-away entries read as null once their control has gone.
// Message thread only.
class SVGControlTree : public juce::ReferenceCountedObject, public juce::ChangeBroadcaster, public juce::MouseListener
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<SVGControlTree>;

    // A level source that VU meters read by name; whoever registers one may derive from it.
    struct MeterSource
    {
        virtual ~MeterSource() = default;
        float level = 0.0f;
        float peak = 0.0f;
    };

    using KeyboardStates = juce::HashMap<juce::String, std::shared_ptr<juce::MidiKeyboardState>>;

    // Controls whose "radio" names one group URL: at most one has "value" true. The group's own property tree
    // (type "svgRadioGroupTree", "absoluteURL" = the group URL) sits in the registry, where "selectedURL" can be
    // read and "selectedURL" or "value" (an index) set like a control's properties.
    class RadioGroupController : public juce::ReferenceCountedObject, public juce::ValueTree::Listener
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<RadioGroupController>;

        RadioGroupController(SVGControlTree* tree, const juce::String& groupURL, juce::ValueTree& registry,
                             bool declared);
        ~RadioGroupController() override;

        void addControl(juce::ValueTree member);
        // Sets "value" true on the first member with that URL; false when there is none.
        bool select(const juce::String& url);
        // Makes sure a member is selected.
        void updateSelection();
        // The member's "radioIndex", else its position; -1 when no member has the URL.
        int getIndexOfURL(const juce::String& url) const;
        void attachToRegistry();

        // (the member's "absoluteURL", its group URL: "radio" resolved against it); both empty without "radio".
        // With warn set, a "radio" text starting with neither "/" nor "../" is reported (and still resolved).
        static std::pair<juce::String, juce::String> getRadioGroupURLs(const juce::ValueTree& member, bool warn);

        void valueTreePropertyChanged(juce::ValueTree& changed, const juce::Identifier& property) override;
        void valueTreeChildRemoved(juce::ValueTree& parent, juce::ValueTree& child, int index) override;

        juce::ValueTree groupTree;
        juce::WeakReference<SVGControlTree> tree;
        juce::String groupURL;
        juce::Array<juce::ValueTree> members;
        juce::ValueTree* registry;
        juce::ValueTree lastChanged;
        bool declared;

    private:
        bool isMember(const juce::ValueTree& candidate) const { return members.contains(candidate); }
        void selectIndex(int index);
        void memberValueChanged(juce::ValueTree& member);

        JUCE_DECLARE_NON_COPYABLE(RadioGroupController)
    };

    SVGControlTree(SVGManager* manager, std::shared_ptr<KeyboardStates> keyboardStates);
    ~SVGControlTree() override;

    // Listens to the mouse over the whole top-level component and registers its component tree.
    void attachTo(juce::Component* component);
    // Registers every control at or below the component, then its radio groups, refreshes every group's
    // selection and rebuilds every control's bindings.
    void registerComponentTree(juce::Component* component);
    void registerControl(SVGControl* control, juce::Component* component);

    RadioGroupController::Ptr getRadioGroup(const juce::String& url);
    void removeRadioGroup(const juce::String& url);

    // Replaces a broadcaster of that name and announces the new one with the tree's own synchronous change
    // message.
    void addCommandBroadcaster(const juce::String& name, const juce::String& url);
    SVGCommandBroadcaster* getCommandBroadcaster(const juce::String& name) const;
    const juce::OwnedArray<SVGCommandBroadcaster>& getCommandBroadcasters() const { return commandBroadcasters; }
    void removeCommandBroadcaster(const juce::String& name);

    // An existing entry stays.
    void addMeter(const juce::String& name, std::shared_ptr<MeterSource> source);
    void removeMeter(const juce::String& name);
    void clearMeters();
    std::shared_ptr<MeterSource> getMeter(const juce::String& name) const;

    // The first tree in the registry whose "absoluteURL" is the URL (a control's properties or a radio group's
    // tree), found through an index rather than by walking the registry; invalid when there is none.
    juce::ValueTree findRegistered(const juce::String& url) const;

    // Fills the info panel with the info text of the control registered under the URL.
    void showInfo(const juce::String& url);
    void setMidiFocusURL(const juce::String& url) { midiFocusURL = url; }
    void setScriptContext(const juce::String& text) { scriptContext = text; }
    // Must be callable.
    void setArticInfoProvider(std::function<juce::String(const juce::String&)> provider);
    void setInfoText(const juce::String& key, const juce::String& text);
    // Consulted before the info texts.
    void setInfoTextOverride(const juce::String& key, const juce::String& text);
    void removeInfoTexts(const juce::StringArray& keys);
    void setPresetInfoText(const juce::String& key, const juce::String& text);
    void hideMidiPopup();
    void hideOdestPopup();
    bool isMidiPopupVisible() const;
    // A new manager forgets every registration, group, click-away control and the info panel.
    void setManager(SVGManager* newManager);

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;

    SVGManager* manager;
    juce::ValueTree registry;
    juce::HashMap<juce::String, RadioGroupController::Ptr> radioGroups{ 101 };
    juce::StringArray declaredRadioGroups;
    juce::OwnedArray<SVGCommandBroadcaster> commandBroadcasters;
    juce::HashMap<juce::String, std::shared_ptr<MeterSource>> meters{ 101 };
    juce::Array<juce::WeakReference<SVGControl>> clickAwayControls;
    juce::WeakReference<SVGControl> infoPanel;
    juce::WeakReference<SVGControl> midiPopup;
    juce::WeakReference<SVGControl> odestPopup;
    juce::WeakReference<SVGControl> presetInfoPopup;
    juce::WeakReference<SVGControl> articInfoPopup;
    juce::WeakReference<SVGControl> pitPopup;
    juce::HashMap<juce::String, juce::String> infoTexts{ 101 };
    juce::HashMap<juce::String, juce::String> presetInfoTexts{ 101 };
    juce::HashMap<juce::String, juce::String> infoTextOverrides{ 101 };
    juce::String midiFocusURL;
    juce::String scriptContext;
    std::function<juce::String(const juce::String&)> articInfoProvider;
    bool middleCIsC4 = true;
    std::shared_ptr<KeyboardStates> keyboardStates;

    // The hash stored as "URLHash": FNV-1a style over the URL's UTF-8 bytes (each taken as signed), seed
    // 0x40000000.
    static juce::uint32 hashURL(const juce::String& url);

private:
    // The registry's trees by their "absoluteURL", kept up to date from the registry's own notifications. An
    // entry may outlive its tree's place under that URL (a URL changed, a tree taken out): a look-up checks
    // each candidate and drops those that no longer answer to the URL.
    class RegistryIndex : public juce::ValueTree::Listener
    {
    public:
        explicit RegistryIndex(juce::ValueTree& registry);
        ~RegistryIndex() override;
        juce::ValueTree find(const juce::String& url);

        void valueTreeChildAdded(juce::ValueTree& parent, juce::ValueTree& child) override;
        void valueTreeChildRemoved(juce::ValueTree& parent, juce::ValueTree& child, int index) override;
        void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;

    private:
        void add(const juce::ValueTree& tree);

        juce::ValueTree& registry;
        std::unordered_map<juce::String, std::vector<juce::ValueTree>> byURL;
    };

    // The component the tree listens to; the listener goes when the tree does, so a later mouse event never
    // reaches a deleted tree.
    juce::Component::SafePointer<juce::Component> attachedTo;
    std::unique_ptr<RegistryIndex> registryIndex;

    void clearRegistrations();
    void placePopup(juce::Component& popup, const juce::MouseEvent& event) const;
    void openMidiPopup(SVGControl& clicked, const juce::MouseEvent& event, SVGControl*& justOpened);
    void openOdestPopup(SVGControl& clicked, const juce::MouseEvent& event, SVGControl*& justOpened);
    void clickAway(const juce::Component& eventComponent, const SVGControl* justOpened);
    void showHoverPopups(const juce::Component& eventComponent, const juce::ValueTree& hovered);

    JUCE_DECLARE_WEAK_REFERENCEABLE(SVGControlTree)
};
} // namespace Orvane
