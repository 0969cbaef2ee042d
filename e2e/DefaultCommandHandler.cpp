/*
 * Looks a command's type up in a static table and runs the matching function on live JUCE
 * components, answering with a Response. Control goes from process() through the table's argument
 * and finder checks into a Call, which bundles the command with the finder for that one run. Most
 * functions then resolve a component, cast it to the framework class they need, and act on it or
 * read from it, with each mismatch answered as a failure. Nothing but the finder is kept between
 * commands. The functions touch components directly, so they belong on the message thread.
 */
#include "e2e/DefaultCommandHandler.h"

#include "e2e/ClickableComponent.h"
#include "e2e/KeyPresses.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <typeinfo>

namespace quillfen::e2e
{
namespace
{
// One command being run: its arguments and the handler's finder (null until the test centre hands one over).
struct Call
{
    // A reference and a raw pointer: a Call is valid only while process() runs, so a function that
    // defers work must copy what it needs instead of capturing the Call.
    const Command& command;
    // Owned by the handler's shared pointer, which has to stay in place until the command has
    // finished.
    ComponentFinder* finder;

    juce::String arg(const char* name) const { return command.getArg(name); }
    juce::String id() const { return arg("component-id"); }
    // Leading digits; 0 when there are none.
    int number(const char* name) const { return arg(name).getIntValue(); }

    // "component-id" below the finder's root, passing over the first "skip" matches when the command takes it.
    juce::Component* find(bool withSkip = false, bool allowHidden = false) const
    {
        // Dereferences the finder unchecked. A caller either has needsFinder set in its table row
        // or tests the finder first. The skip count passes over matches: with "skip" 2 the third
        // match is returned.
        return finder->findComponent(id(), withSkip ? number("skip") : 0, allowHidden);
    }

    // The finder's window when there is a finder; the standard window search otherwise (looking up a window
    // needs no root).
    juce::Component* window(const juce::String& windowId) const
    {
        return finder != nullptr ? finder->findWindow(windowId) : quillfen::e2e::findWindow(windowId);
    }
};

const juce::String noFinderMessage = "No component finder";

// A default-constructed Response serves as the success answer, and callers chain withData() on it
// to add results.
Response succeed() { return {}; }

Response fail(const juce::String& message) { return Response::failure(message); }

// A mouse event the framework would send: at the middle of `placed` in its parent's coordinates, delivered to
// `target`, no modifiers, full pressure, now.
juce::MouseEvent syntheticMouseEvent(juce::Component& placed, juce::Component& target, int clicks)
{
    // Only the size is taken from the screen bounds; the origin comes from getX() and getY(). A
    // component at x = 10 with width 81 gives 10 + 40 = 50, because the halving is done in
    // integers.
    const auto size = placed.getScreenBounds();
    const juce::Point<float> position(static_cast<float>(placed.getX() + size.getWidth() / 2),
                                      static_cast<float>(placed.getY() + size.getHeight() / 2));
    const auto now = juce::Time::getCurrentTime();
    // Position and time are passed twice, as the event's own and as those of the mouse-down, so
    // the event reads as a press without any drag distance or elapsed time.
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys(), 1.0f,
                            0.0f, 0.0f, 0.0f, 0.0f, &target, &target, now, position, now, clicks, false);
}

// A password character of 0 means the editor shows its text plainly; anything else marks it as
// masked. Components that are not text editors answer false.
bool isPasswordEditor(juce::Component& component)
{
    const auto* editor = dynamic_cast<juce::TextEditor*>(&component);
    return editor != nullptr && editor->getPasswordCharacter() != 0;
}

juce::AccessibilityHandler* accessibleHandler(juce::Component& component)
{
    // Null is a normal result here, so callers need a fallback. JUCE also treats a component as
    // inaccessible when one of its parents is.
    return component.isAccessible() ? component.getAccessibilityHandler() : nullptr;
}

// The typed lookups of the combo-box and slider commands: "component-id" with "skip", failing with the
// framework class's type name when the component is of another kind.
template <typename Type>
Type* findTyped(const Call& call, Response& failure)
{
    // The id is tested here, before the finder, because the combo-box rows that use this lookup
    // list no required arguments. A command lacking both is therefore told about the id first.
    if (call.id().isEmpty())
    {
        // The failure is written only on the paths that return null, so callers may read it only
        // after a null result.
        failure = fail("Missing component-id");
        return nullptr;
    }
    if (call.finder == nullptr)
    {
        failure = fail(noFinderMessage);
        return nullptr;
    }
    auto* component = call.find(true);
    if (component == nullptr)
    {
        failure = fail("Component not found: " + call.id());
        return nullptr;
    }
    // The cast also accepts classes derived from Type. The name put in the message is whatever the
    // compiler's typeid yields, which can be a mangled form, so tests should not compare it across
    // platforms.
    auto* typed = dynamic_cast<Type*>(component);
    if (typed == nullptr)
        failure = fail("Component is not a " + juce::String(typeid(Type).name()) + ": " + call.id());
    return typed;
}

// Clicking and typing

Response clickComponent(const Call& call)
{
    auto* component = call.find(true);
    if (component == nullptr)
        return fail("Component not found: " + call.id());
    // A missing count reads as 0 and means a single click; 2 and above all mean one double click.
    // Only the slider and ClickableComponent branches look at it.
    const bool twice = call.number("num-clicks") > 1;

    // The order of the casts decides for a component that fits several kinds: a Slider that is
    // also a ClickableComponent is handled as a slider and its click() is not called.
    if (auto* button = dynamic_cast<juce::Button*>(component))
    {
        // Calling the callback directly completes its work before the answer is returned.
        // triggerClick() merely posts a message, so there the click happens after this function
        // has returned.
        if (button->onClick)
        {
            // Flipped before the callback, so that a button that was off already reads as on
            // inside it. The change is silent because a notifying one would run onClick itself,
            // and the call below would then be the second.
            if (button->getClickingTogglesState())
                button->setToggleState(!button->getToggleState(), juce::dontSendNotification);
            const auto onClick = button->onClick; // the handler may replace itself
            onClick();
        }
        else
            button->triggerClick();
        return succeed();
    }
    if (auto* editor = dynamic_cast<juce::TextEditor*>(component))
    {
        editor->grabKeyboardFocus();
        return succeed();
    }
    // A label that is editable by double click alone does not match, whatever "num-clicks" says,
    // and falls through to the later branches.
    if (auto* label = dynamic_cast<juce::Label*>(component); label != nullptr && label->isEditableOnSingleClick())
    {
        label->showEditor();
        return succeed();
    }
    if (auto* slider = dynamic_cast<juce::Slider*>(component))
    {
        // No mouse-up follows.
        if (twice)
            slider->mouseDoubleClick(syntheticMouseEvent(*slider, *slider, 2));
        else
            slider->mouseDown(syntheticMouseEvent(*slider, *slider, 1));
        return succeed();
    }
    if (auto* clickable = dynamic_cast<ClickableComponent*>(component))
    {
        if (twice)
            clickable->doubleClick();
        else
            clickable->click();
        return succeed();
    }
    return fail("Component not clickable: " + call.id());
}

Response typeInLabel(const Call& call)
{
    auto* component = call.find(true);
    if (component == nullptr)
        return fail("Component not found: " + call.id());
    auto* label = dynamic_cast<juce::Label*>(component);
    if (label == nullptr || !label->isEditableOnSingleClick())
        return fail("Component was not a clickable Label: " + call.id());
    // The label has no editor until it is opened, so this must come before getCurrentTextEditor().
    label->showEditor();
    // The editor belongs to the label and is destroyed by hideEditor(), so the pointer must not be
    // used after that call.
    auto* editor = label->getCurrentTextEditor();
    if (editor == nullptr)
        return fail("Couldn't find label editor: " + call.id());
    editor->setText(call.arg("type-string"), true);
    label->hideEditor(false); // the label takes the editor's text
    label->grabKeyboardFocus();
    return succeed();
}

Response keyPress(const Call& call)
{
    const auto key = keyPressFromArgs(call.arg("key-code"), call.arg("modifiers"));
    // The two routes differ in reach. With a focus component, its keyPressed() is called directly,
    // without passing the key on to parents or key listeners. Without one, the key enters through
    // the window's peer and takes the framework's normal dispatch, starting at the focused
    // component.
    if (const auto focusId = call.arg("focus-component"); focusId.isNotEmpty())
    {
        if (call.finder == nullptr)
            return fail(noFinderMessage);
        auto* component = call.finder->findComponent(focusId, 0, false);
        if (component == nullptr)
            return fail("Component not found for key press: " + focusId);
        component->keyPressed(key); // whether it used the key makes no difference
        return succeed();
    }
    auto* window = call.window(call.arg("window-id"));
    if (window == nullptr)
        return fail("Couldn't find window");
    // Only a component that is on the desktop, itself or through a parent, has a peer.
    auto* peer = window->getPeer();
    if (peer == nullptr)
        return fail("Window doesn't have peer");
    peer->handleKeyPress(key);
    return succeed();
}

Response setTextEditorText(const Call& call)
{
    auto* component = call.find();
    if (component == nullptr)
        return fail(call.id() + " not found");
    auto* editor = dynamic_cast<juce::TextEditor*>(component);
    if (editor == nullptr)
        return fail(call.id() + " is not a juce::TextEditor");
    // The second argument makes the editor send its text-change message, so listeners react as
    // they do to typing.
    editor->setText(call.arg("value"), true);
    return succeed();
}

// Reading state

Response componentFlag(const Call& call, const char* key, const std::function<bool(juce::Component&)>& flag)
{
    // A missing component is an answer here and not a failure: "exists" and the flag are both
    // false, so a test can poll until something appears or goes away. The null test before the
    // flag call keeps the flag function from getting a null component.
    auto* component = call.find();
    return succeed().withData("exists", component != nullptr).withData(key, component != nullptr && flag(*component));
}

Response getComponentText(const Call& call)
{
    auto* component = call.find(false, static_cast<bool>(call.command.getArgValue("allow-hidden")));
    if (component == nullptr)
        return fail("No matching component");
    // The password test has to stay ahead of the getText() call; the accessibility state command
    // has its own version of the same rule.
    if (auto* editor = dynamic_cast<juce::TextEditor*>(component))
    {
        // What a password editor holds never leaves the application.
        if (editor->getPasswordCharacter() != 0)
            return fail("Component text is protected");
        return succeed().withData("text", editor->getText());
    }
    if (auto* label = dynamic_cast<juce::Label*>(component))
        return succeed().withData("text", label->getText()); // not what an open editor holds
    if (auto* button = dynamic_cast<juce::Button*>(component))
        return succeed().withData("text", button->getButtonText());
    return fail("Component doesn't have text");
}

Response getFocusComponent(const Call&)
{
    // With nothing in focus the command still succeeds, with an empty id.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    return succeed().withData("component-id", focused != nullptr ? getTestId(*focused) : juce::String());
}

Response getComponentCount(const Call& call)
{
    juce::Component* root = nullptr;
    // "root-id" takes precedence, and "window-id" is ignored when both are given. The finder is
    // used unchecked in both branches because the table row demands one.
    if (const auto rootId = call.arg("root-id"); rootId.isNotEmpty())
    {
        root = call.finder->findComponent(rootId, 0, false);
        if (root == nullptr)
            return fail("Couldn't find specified root component");
    }
    else
    {
        root = call.finder->findWindow(call.arg("window-id"));
        if (root == nullptr)
            return fail("Couldn't find window");
    }
    // The pattern in "component-id" is counted below the root. No match is a count of 0, not a
    // failure.
    return succeed().withData("count", countMatchingDescendants(*root, call.id()));
}

Response getChildCount(const Call& call)
{
    auto* component = call.find();
    if (component == nullptr)
        return fail("No matching component");
    // Direct children only, hidden ones included, unlike get-component-count, which counts showing
    // descendants at any depth.
    return succeed().withData("count", component->getNumChildComponents());
}

Response getScreenshot(const Call& call)
{
    juce::Component* component = nullptr;
    // Only a lookup by id needs the finder. A window can be captured without one, which is why the
    // table row leaves the check to this function.
    if (call.id().isNotEmpty())
    {
        if (call.finder == nullptr)
            return fail(noFinderMessage);
        component = call.find();
    }
    else
        component = call.window(call.arg("window-id"));
    if (component == nullptr)
        return fail("Component not found: " + call.id());

    // Scale 1 gives one image pixel per component unit whatever the display's scaling: a 400 by
    // 300 window yields a 400 by 300 image. An empty component yields an invalid image, caught
    // below.
    const auto image = component->createComponentSnapshot(component->getLocalBounds(), true, 1.0f);
    juce::MemoryOutputStream png;
    if (!image.isValid() || !juce::PNGImageFormat().writeImageToStream(image, png))
        return fail("Failed to snapshot component");
    // Base64 turns the binary PNG into plain text that fits in the answer.
    return succeed().withData("image", juce::Base64::toBase64(png.getData(), png.getDataSize()));
}

// Accessibility

Response getAccessibilityState(const Call& call)
{
    auto* component = call.find();
    if (component == nullptr)
        return fail(call.id() + " not found");
    auto* handler = accessibleHandler(*component);

    // Stays empty when there is no handler or when neither interface has something to show. The
    // value interface is preferred, so a control offering both reports its value and not its text.
    juce::String display;
    // A password editor's text is not shown, not even as its masking characters.
    if (handler != nullptr && !isPasswordEditor(*component))
    {
        if (auto* value = handler->getValueInterface())
            display = value->getCurrentValueAsString();
        else if (auto* text = handler->getTextInterface(); text != nullptr && !text->isDisplayingProtectedText())
            display = text->getText({ 0, text->getTotalNumCharacters() });
    }
    // Without a handler, the texts set on the component itself are reported, so a test can still
    // read them on a component that is left out of the accessibility tree.
    return succeed()
        .withData("title", handler != nullptr ? handler->getTitle() : component->getTitle())
        .withData("description", handler != nullptr ? handler->getDescription() : component->getDescription())
        .withData("help", handler != nullptr ? handler->getHelp() : component->getHelpText())
        .withData("display", display)
        .withData("accessible", component->isAccessible())
        .withData("handler", component->getAccessibilityHandler() != nullptr);
}

Response getAccessibilityParent(const Call& call)
{
    auto* component = call.find();
    if (component == nullptr)
        return fail(call.id() + " not found");
    juce::String parent;
    // The handler's parent follows the accessibility tree and may be a more distant ancestor than
    // getParentComponent(). The answer is its component ID, not its test-id, and is empty when
    // there is no parent or the parent has no ID.
    if (auto* handler = accessibleHandler(*component))
        if (auto* parentHandler = handler->getParent())
            parent = parentHandler->getComponent().getComponentID();
    return succeed().withData("parent", parent);
}

Response getAccessibilityChildren(const Call& call)
{
    // The same id is tried as a component first and then as a window, so the children of a
    // top-level window can be listed too.
    auto* component = call.find();
    if (component == nullptr)
        component = call.finder->findWindow(call.id());
    if (component == nullptr)
        return fail(call.id() + " not found");
    // Children without a component ID are added as empty strings, so the length of the list is
    // still the number of accessible children.
    juce::Array<juce::var> children;
    if (auto* handler = accessibleHandler(*component))
        for (auto* child : handler->getChildren())
            if (accessibleHandler(child->getComponent()) != nullptr)
                children.add(child->getComponent().getComponentID());
    return succeed().withData("children", children);
}

// Combo boxes and sliders

Response comboSelected(const Call& call)
{
    // This is an item ID, not an index. Text without leading digits reads as 0, which JUCE takes
    // as no selection; -1 is refused before the finder or the component is looked at.
    const auto selected = call.number("selected");
    if (call.command.type != "combo-selected-id" || selected == -1)
        return fail("Invalid value for selected - " + call.arg("selected"));
    if (call.finder == nullptr)
        return fail(noFinderMessage);
    auto* component = call.find();
    if (component == nullptr)
        return fail("No matching component");
    auto* combo = dynamic_cast<juce::ComboBox*>(component);
    if (combo == nullptr)
        return fail("Component was not a ComboBox: " + call.id());
    // The change callbacks run later from the message loop, so the answer can arrive before their
    // effects. Setting by index, further down, notifies synchronously instead.
    combo->setSelectedId(selected, juce::sendNotificationAsync);
    return succeed().withData("count", combo->getNumChildComponents());
}

Response getComboItems(const Call& call)
{
    auto* component = call.find();
    if (component == nullptr)
        return fail("No matching component");
    auto* combo = dynamic_cast<juce::ComboBox*>(component);
    if (combo == nullptr)
        return fail("Component was not a ComboBox: " + call.id());
    juce::Array<juce::var> items;
    // Indexes cover the selectable items in menu order; separators and section headings have no
    // item ID and are not counted.
    for (int i = 0; i < combo->getNumItems(); ++i)
        items.add(combo->getItemText(i));
    return succeed().withData("items", items);
}

Response getComboSelectedIndex(const Call& call)
{
    Response failure;
    auto* combo = findTyped<juce::ComboBox>(call, failure);
    // The index is -1 when no item is selected, and that is still a success.
    return combo == nullptr ? failure : succeed().withData("value", combo->getSelectedItemIndex());
}

Response getComboNumItems(const Call& call)
{
    Response failure;
    auto* combo = findTyped<juce::ComboBox>(call, failure);
    return combo == nullptr ? failure : succeed().withData("value", combo->getNumItems());
}

Response setComboSelectedIndex(const Call& call)
{
    Response failure;
    auto* combo = findTyped<juce::ComboBox>(call, failure);
    if (combo == nullptr)
        return failure;
    // One past the last index is accepted and clears the selection.
    const auto index = call.number("value");
    // With three items 0 to 3 pass and 4 fails. An empty "value" reads as 0 and so selects the
    // first item, since the table row does not require the argument.
    if (index < 0 || index > combo->getNumItems())
        return fail("ComboBox value out of range: " + juce::String(index));
    // Synchronous, so the change callbacks have finished before the answer is returned.
    combo->setSelectedItemIndex(index, juce::sendNotificationSync);
    return succeed();
}

Response setSliderValue(const Call& call)
{
    // Text that is not a number reads as 0, which then has to pass the range check like any other
    // value.
    const auto value = call.arg("value").getDoubleValue();
    Response failure;
    auto* slider = findTyped<juce::Slider>(call, failure);
    if (slider == nullptr)
        return failure;
    // Checked here because setValue() would silently clamp to the range, and the test would get a
    // success for a value that was never set. Both ends are allowed.
    if (value > slider->getMaximum() || value < slider->getMinimum())
        return fail("Slider value out of range: " + juce::String(value));
    // The slider still snaps to its interval: with a minimum of 0 and a step of 0.5, a value of
    // 1.3 is stored as 1.5, and that is what get-slider-value then returns.
    slider->setValue(value, juce::sendNotificationSync);
    return succeed();
}

Response getSliderValue(const Call& call)
{
    Response failure;
    auto* slider = findTyped<juce::Slider>(call, failure);
    return slider == nullptr ? failure : succeed().withData("value", slider->getValue());
}

// Mouse events

Response mouseOnParent(const Call& call, bool down)
{
    auto* component = call.find(true);
    if (component == nullptr)
        return fail("Component not found: " + call.id());
    // A top-level window has no parent and is answered with the same message as an unknown id.
    auto* parent = component->getParentComponent();
    if (parent == nullptr)
        return fail("Component not found: " + call.id());
    // The event carries the child's middle in the parent's coordinates, so the parent can tell
    // which child was hit: one at x = 20 with width 40 gives x = 40. The child itself receives
    // nothing. Press and release are separate commands, so a full click takes both.
    const auto event = syntheticMouseEvent(*component, *parent, 1);
    if (down)
        parent->mouseDown(event);
    else
        parent->mouseUp(event);
    return succeed();
}

Response mouseHover(const Call& call, bool enter)
{
    auto* component = call.find();
    if (component == nullptr)
        return fail("Component not found: " + call.id());
    auto* slider = dynamic_cast<juce::Slider*>(component);
    if (slider == nullptr)
        return fail((enter ? "Component has no hover interaction: " : "Not Handled: ") + call.id());
    // Zero clicks, as the pointer only moves in or out without a press.
    const auto event = syntheticMouseEvent(*slider, *slider, 0);
    if (enter)
        slider->mouseEnter(event);
    else
        slider->mouseExit(event);
    return succeed();
}

// Application commands and the rest

Response invokeMenu(const Call& call)
{
    // Null when the process was not started as a JUCEApplication, for instance when it runs as a
    // plug-in inside a host.
    auto* application = juce::JUCEApplication::getInstance();
    if (application == nullptr)
        return fail("Invalid application");
    const auto title = call.arg("title");
    if (title.isEmpty())
        return fail("Missing menu title");
    juce::Array<juce::CommandID> commands;
    application->getAllCommands(commands);
    for (const auto commandId : commands)
    {
        juce::ApplicationCommandInfo info(commandId);
        application->getCommandInfo(commandId, info);
        // The match is exact and case-sensitive, on the command's short name. If two commands
        // share it, the first one in the application's list is invoked.
        if (info.shortName == title)
        {
            // The false asks for a direct call, so the command runs before the answer is returned.
            // Success means that a command with this title was found; the result of invoke() is
            // not reported.
            application->invoke(juce::ApplicationCommandTarget::InvocationInfo(commandId), false);
            return succeed();
        }
    }
    return fail("Not handled");
}

Response grabFocus(const Call& call)
{
    if (auto* window = call.window(call.arg("window-id")))
        window->grabKeyboardFocus();
    return succeed();
}

struct Entry
{
    // Checked by process() before the function runs, so the function need not test these arguments
    // for presence.
    juce::StringArray required;
    // Whether the command always looks components up below the finder's root. The others look for a window
    // only, or check for the finder themselves where they need it.
    bool needsFinder;
    // Plain functions, lambdas and bound functions with a fixed extra argument all fit, which lets
    // one function serve a pair of commands such as mouse down and mouse up.
    std::function<Response(const Call&)> run;
};

// Built on first use and shared by every handler; each call runs with the calling handler's own finder.
const std::map<juce::String, Entry>& commandTable()
{
    using namespace std::placeholders;
    // A new command needs only a row here. Names must be unique: a map built from a list keeps the
    // first of two equal keys and drops the second without any error.
    static const std::map<juce::String, Entry> table{
        { "click-component", { { "component-id" }, true, clickComponent } },
        { "type-in-label", { { "component-id" }, true, typeInLabel } },
        { "key-press", { { "key-code" }, false, keyPress } },
        { "get-screenshot", { {}, false, getScreenshot } },
        { "get-component-visibility",
          { { "component-id" },
            true,
            [](const Call& c) {
                return componentFlag(c, "showing", [](juce::Component& x) { return x.isShowing(); });
            } } },
        { "get-component-enablement",
          { { "component-id" },
            true,
            [](const Call& c) {
                // JUCE reports a component as disabled when any of its parents is, so a false here
                // can come from an enclosing panel.
                return componentFlag(c, "enabled", [](juce::Component& x) { return x.isEnabled(); });
            } } },
        { "get-component-toggled",
          { { "component-id" },
            true,
            [](const Call& c) {
                return componentFlag(c, "toggled", [](juce::Component& x) {
                    auto* button = dynamic_cast<juce::Button*>(&x);
                    // A component that is not a button answers "exists" true and "toggled" false,
                    // not a failure.
                    return button != nullptr && button->getToggleState();
                });
            } } },
        { "get-component-text", { { "component-id" }, true, getComponentText } },
        { "get-focus-component", { {}, false, getFocusComponent } },
        { "get-component-count", { { "component-id" }, true, getComponentCount } },
        { "get-child-count", { { "component-id" }, true, getChildCount } },
        { "grab-focus", { {}, false, grabFocus } },
        // The test centre quits once the answer is on its way.
        { "quit", { {}, false, [](const Call&) { return succeed(); } } },
        { "invoke-menu", { {}, false, invokeMenu } },
        { "set-text-editor-text", { { "component-id", "value" }, true, setTextEditorText } },
        // The accessibility commands test "component-id" themselves, before the finder.
        { "get-accessibility-state", { { "component-id" }, true, getAccessibilityState } },
        { "get-accessibility-parent", { { "component-id" }, true, getAccessibilityParent } },
        { "get-accessibility-children", { { "component-id" }, true, getAccessibilityChildren } },
        { "combo-selected-id", { { "component-id", "selected" }, false, comboSelected } },
        { "combo-selected-text", { { "component-id", "selected" }, false, comboSelected } },
        { "get-combo-items", { { "component-id" }, true, getComboItems } },
        { "get-combo-box-selected-item-index", { {}, false, getComboSelectedIndex } },
        { "get-combo-box-num-items", { {}, false, getComboNumItems } },
        { "set-combo-box-selected-item-index", { {}, false, setComboSelectedIndex } },
        { "set-slider-value", { { "component-id", "value" }, false, setSliderValue } },
        { "get-slider-value", { { "component-id" }, false, getSliderValue } },
        { "mouse-down-on-parent", { { "component-id" }, true, std::bind(mouseOnParent, _1, true) } },
        { "mouse-up-on-parent", { { "component-id" }, true, std::bind(mouseOnParent, _1, false) } },
        { "mouse-over", { { "component-id" }, true, std::bind(mouseHover, _1, true) } },
        { "mouse-exit", { { "component-id" }, true, std::bind(mouseHover, _1, false) } },
    };
    return table;
}
} // namespace

// The checks run in a fixed order: known type, required arguments, then finder. A click-component
// command without an id is therefore answered with the missing argument even when there is no
// finder either.
std::optional<Response> DefaultCommandHandler::process(const Command& command)
{
    const auto& table = commandTable();
    const auto entry = table.find(command.type);
    // An empty optional means the command is not one of these, which the caller can tell apart
    // from a command that was recognised and failed.
    if (entry == table.end())
        return std::nullopt;
    if (auto missing = command.checkRequiredArgs(entry->second.required))
        return missing;
    // Functions whose rows set needsFinder use the finder without testing it, so clearing that
    // flag in a row means adding a check to its function.
    if (entry->second.needsFinder && finder == nullptr)
        return Response::failure(noFinderMessage);
    return entry->second.run(Call{ command, finder.get() });
}
} // namespace quillfen::e2e
