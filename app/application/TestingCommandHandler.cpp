#include "app/application/TestingCommandHandler.h"

#include "app/application/ComponentFinder.h"
#include "app/screens/ProductCell.h"

#include "e2e/E2ETestCentre.h"
#include "orvane/widgets/SVGCachedFlexBox.h"
#include "orvane/widgets/SVGComboBox.h"
#include "orvane/widgets/SVGFileChooserButton.h"
#include "orvane/widgets/SVGFlexBox.h"
#include "orvane/widgets/SVGHtml.h"
#include "orvane/widgets/SVGLabel.h"

#include <functional>
#include <map>

namespace
{
using quillfen::e2e::Command;
using quillfen::e2e::Response;
using Answer = std::optional<Response>;

const juce::String noFinderMessage = "No component finder";
const juce::String noMatchMessage = "No matching component";

// One command: its required arguments and what it does with the component the "component-id" names.
struct Entry
{
    juce::StringArray required;
    std::function<Answer(const Command&, juce::Component*)> run;
    // Runs before the look-up (and before the finder is needed).
    std::function<Answer(const Command&)> precheck = {};
};

Answer productCellProperty(juce::Component* component, const char* property)
{
    if (component == nullptr)
        return Response::failure(noMatchMessage);
    auto* cell = dynamic_cast<Orvane::ProductCell*>(component);
    if (cell == nullptr)
        return Response::failure("Found component wasn't a product cell");
    return Response().withData("text", cell->Orvane::SVGClass::properties[juce::Identifier(property)].toString());
}

// The combo commands act on the application's SVG combo box only; any other kind is left to the default handler,
// which knows the framework's combo box under the same names.
Answer onComboBox(juce::Component* component, const std::function<Response(juce::ValueTree&)>& action)
{
    if (component == nullptr)
        return Response::failure(noMatchMessage);
    auto* combo = dynamic_cast<Orvane::SVGComboBox*>(component);
    if (combo == nullptr)
        return std::nullopt;
    return action(combo->Orvane::SVGClass::properties);
}

// Whether the label's text, drawn as the label draws it, loses characters: the look and feel's fitted text (which
// ends a text that does not fit with an ellipsis), or the wrapped layout of a label with line spacing, taller
// than the label.
bool labelTextIsCut(juce::Label& label, const juce::String& text, bool wrapped)
{
    if (text.isEmpty() || label.getWidth() <= 0 || label.getHeight() <= 0)
        return false;
    const auto font = label.getLookAndFeel().getLabelFont(label);
    if (wrapped)
    {
        juce::AttributedString attributed;
        attributed.append(text, font);
        juce::TextLayout layout;
        layout.createLayout(attributed, static_cast<float>(label.getWidth()));
        return layout.getHeight() > static_cast<float>(label.getHeight()) + 1.0f;
    }
    const auto area = label.getLookAndFeel().getLabelBorderSize(label).subtractedFrom(label.getLocalBounds());
    juce::GlyphArrangement arrangement;
    arrangement.addFittedText(font, text, static_cast<float>(area.getX()), static_cast<float>(area.getY()),
                              static_cast<float>(area.getWidth()), static_cast<float>(area.getHeight()),
                              label.getJustificationType(),
                              juce::jmax(1, static_cast<int>(static_cast<float>(area.getHeight()) / font.getHeight())),
                              label.getMinimumHorizontalScale());
    juce::String drawn;
    for (int i = 0; i < arrangement.getNumGlyphs(); ++i)
        drawn << juce::String::charToString(arrangement.getGlyph(i).getCharacter());
    return drawn.removeCharacters(" \t\r\n") != text.removeCharacters(" \t\r\n");
}

// Whether the markup's layout reaches past the view: lines below its bottom, or a line wider than it.
bool htmlTextIsCut(Orvane::SVGHtml& html)
{
    const auto& layout = html.textLayout;
    if (layout.getNumLines() == 0)
        return false;
    if (layout.getHeight() > static_cast<float>(html.getHeight()) + 1.0f)
        return true;
    for (int i = 0; i < layout.getNumLines(); ++i)
        if (layout.getLine(i).getLineBoundsX().getLength() > static_cast<float>(html.getWidth()) + 1.0f)
            return true;
    return false;
}

// The id path of a component below the root: the component IDs on the way, empty ones left out.
juce::String idPathOf(juce::Component& component, juce::Component& root)
{
    juce::StringArray ids;
    for (auto* c = &component; c != nullptr && c != &root; c = c->getParentComponent())
        if (c->getComponentID().isNotEmpty())
            ids.insert(0, c->getComponentID());
    return ids.joinIntoString("/");
}

// A component a user acts on or reads: a button, slider, combo box, text field or text.
bool isControl(juce::Component& component)
{
    return dynamic_cast<juce::Button*>(&component) != nullptr || dynamic_cast<juce::Slider*>(&component) != nullptr
           || dynamic_cast<juce::ComboBox*>(&component) != nullptr
           || dynamic_cast<Orvane::SVGComboBox*>(&component) != nullptr
           || dynamic_cast<juce::TextEditor*>(&component) != nullptr
           || dynamic_cast<juce::Label*>(&component) != nullptr
           || dynamic_cast<Orvane::SVGHtml*>(&component) != nullptr;
}

// The component drawn last at the point (window coordinates), whether or not it takes clicks there: the deepest
// visible child, latest in the drawing order, whose bounds hold it.
juce::Component* topmostAt(juce::Component& parent, juce::Point<int> point)
{
    for (int i = parent.getNumChildComponents(); --i >= 0;)
    {
        auto* child = parent.getChildComponent(i);
        // Through the child's transform: the SVG screens scale their layers.
        const auto local = child->getLocalPoint(&parent, point);
        if (child->isVisible() && child->getAlpha() > 0.0f && child->getLocalBounds().contains(local))
            return topmostAt(*child, local);
    }
    return &parent;
}

// Whether the component (with its children) puts any colour on the point (window coordinates): a view that is
// transparent there, such as a picture's box larger than the picture, covers nothing.
bool drawsAt(juce::Component& component, juce::Component& window, juce::Point<int> point)
{
    const auto local = component.getLocalPoint(&window, point);
    const auto image = component.createComponentSnapshot({ local.x, local.y, 1, 1 }, true, 1.0f);
    return image.isValid() && image.getPixelAt(0, 0).getAlpha() > 16;
}

// What lies over the component where `top` is: nothing (`top` is the component, a part or an owner of it); the
// outermost control there when that control lies beside it; or a view laid over it (second: true).
std::pair<juce::Component*, bool> coveringControl(juce::Component& component, juce::Component& top)
{
    if (&top == &component || component.isParentOf(&top) || top.isParentOf(&component))
        return { nullptr, false };
    // The outermost control on the way from the top component to the owner it shares with this one; any other view
    // on that way is a layer over both.
    juce::Component* control = nullptr;
    juce::Component* branch = &top;
    bool layered = false;
    for (auto* c = &top; c != nullptr && !c->isParentOf(&component); c = c->getParentComponent())
    {
        branch = c;
        if (isControl(*c))
        {
            control = c;
            layered = false;
        }
        else if (control != nullptr)
        {
            layered = true;
        }
    }
    if (control == nullptr || layered)
        return { branch, true };
    return { control, false };
}

bool takesClicks(juce::Component& component)
{
    bool self = false, children = false;
    component.getInterceptsMouseClicks(self, children);
    return self || children;
}

// Every control a user sees below the root, as the window shows it: texts with the text drawn (a placeholder
// when it stands for an empty text), whether that text is cut by its box, and the control that takes the click
// at a control's centre when it is neither the control nor one of its parts or owners. A control under a view
// laid over it (a dialogue) is not seen whole: "under" names that view.
struct ControlLister
{
    juce::Component& root;
    juce::Component& window;
    juce::Array<juce::var> controls;

    void visit(juce::Component& component, juce::Rectangle<int> clip, float alpha)
    {
        if (!component.isVisible())
            return;
        alpha *= component.getAlpha();
        const auto area = window.getLocalArea(&component, component.getLocalBounds());
        const auto shown = area.getIntersection(clip);
        if (shown.isEmpty() || alpha < 0.02f)
            return;
        describe(component, area, shown, alpha);
        for (auto* child : component.getChildren())
            visit(*child, shown, alpha);
    }

    void describe(juce::Component& component, juce::Rectangle<int> area, juce::Rectangle<int> shown, float alpha)
    {
        juce::String kind, text;
        bool interactive = false, cut = false, placeholder = false, madeUp = false;
        if (auto* label = dynamic_cast<juce::Label*>(&component))
        {
            kind = "label";
            text = label->getText();
            bool wrapped = false;
            if (auto* svg = dynamic_cast<Orvane::SVGLabel*>(label))
            {
                const auto& state = svg->Orvane::SVGClass::properties;
                wrapped = state.hasProperty("leading");
                madeUp = state["passwordChar"].toString().isNotEmpty() && text.isNotEmpty();
                if (text.isEmpty() && state.hasProperty("placeholder") && !label->isBeingEdited())
                {
                    text = state["placeholder"].toString();
                    placeholder = true;
                    wrapped = false;
                }
            }
            interactive = label->isEditableOnSingleClick() || label->isEditableOnDoubleClick();
            cut = !madeUp && labelTextIsCut(*label, text, wrapped);
        }
        else if (auto* html = dynamic_cast<Orvane::SVGHtml*>(&component))
        {
            kind = "html";
            text = html->attributedText.getText();
            cut = htmlTextIsCut(*html);
        }
        else if (auto* editor = dynamic_cast<juce::TextEditor*>(&component))
        {
            kind = "editor";
            text = editor->getText();
            interactive = !editor->isReadOnly();
        }
        else if (dynamic_cast<juce::Button*>(&component) != nullptr)
        {
            kind = "button";
            interactive = true;
        }
        else if (dynamic_cast<juce::Slider*>(&component) != nullptr)
        {
            kind = "slider";
            interactive = true;
        }
        else if (dynamic_cast<juce::ComboBox*>(&component) != nullptr
                 || dynamic_cast<Orvane::SVGComboBox*>(&component) != nullptr)
        {
            kind = "combo";
            interactive = true;
        }
        if (kind.isEmpty())
            return;
        interactive = interactive && takesClicks(component);

        // What is drawn over the control: at its centre a control beside it (a fault of the layout), or anywhere (on
        // a grid of points over it) a view laid over it (a dialogue, the login page over the home screen), under
        // which it is not seen whole.
        juce::String coveredBy, under;
        // A view drawn over any of a grid of points: the control is not seen whole there.
        const auto inner = shown.reduced(juce::jmin(2, shown.getWidth() / 4), juce::jmin(2, shown.getHeight() / 4));
        for (const auto fy : { 0.5f, 0.0f, 1.0f })
            for (const auto fx : { 0.5f, 0.0f, 0.25f, 0.75f, 1.0f })
            {
                const juce::Point<int> point(
                    inner.getX() + juce::roundToInt(fx * static_cast<float>(inner.getWidth() - 1)),
                    inner.getY() + juce::roundToInt(fy * static_cast<float>(inner.getHeight() - 1)));
                const auto [over, layer] = coveringControl(component, *topmostAt(window, point));
                if (over != nullptr && layer && under.isEmpty() && drawsAt(*over, window, point))
                    under = idPathOf(*over, root) + " at " + point.toString();
            }
        // A control beside it that takes the click at its centre.
        if (auto* hit = window.getComponentAt(inner.getCentre()))
            if (const auto [over, layer] = coveringControl(component, *hit); over != nullptr && !layer)
                coveredBy = idPathOf(*over, root);

        auto* entry = new juce::DynamicObject();
        entry->setProperty("id", idPathOf(component, root));
        entry->setProperty("kind", kind);
        entry->setProperty("text", text.trim());
        entry->setProperty("placeholder", placeholder);
        entry->setProperty("hidden-text", madeUp);
        entry->setProperty("cut", cut);
        entry->setProperty("interactive", interactive);
        entry->setProperty("enabled", component.isEnabled());
        entry->setProperty("alpha", alpha);
        entry->setProperty("x", shown.getX());
        entry->setProperty("y", shown.getY());
        entry->setProperty("width", shown.getWidth());
        entry->setProperty("height", shown.getHeight());
        entry->setProperty("whole-width", area.getWidth());
        entry->setProperty("whole-height", area.getHeight());
        if (coveredBy.isNotEmpty())
            entry->setProperty("covered-by", coveredBy);
        if (under.isNotEmpty())
            entry->setProperty("under", under);
        controls.add(juce::var(entry));
    }
};

const std::map<juce::String, Entry>& commandTable()
{
    static const std::map<juce::String, Entry> table{
        { "selector-set-location",
          { { "component-id", "location" },
            [](const Command& command, juce::Component* component) -> Answer {
                const auto id = command.getArg("component-id");
                if (component == nullptr)
                    return Response::failure("Component not found: " + id);
                auto* selector = dynamic_cast<Orvane::SVGFileChooserButton*>(component);
                if (selector == nullptr)
                    return Response::failure("Component was not a LocationSelector: " + id);
                // The same write a folder choice makes, so the screens' selection handlers react alike.
                selector->Orvane::SVGClass::properties.setProperty("selectedFilePath", command.getArg("location"),
                                                                   nullptr);
                return Response();
            } } },
        { "get-child-count",
          { { "component-id" },
            [](const Command&, juce::Component* component) -> Answer {
                if (component == nullptr)
                    return Response::failure(noMatchMessage);
                int count = component->getNumChildComponents();
                // A cached box holds components only for the cells near the visible area.
                if (auto* cached = dynamic_cast<Orvane::SVGCachedFlexBox*>(component))
                    count = cached->getNumCellComponents();
                else if (auto* box = dynamic_cast<Orvane::SVGFlexBox*>(component))
                    count = box->getNumCells();
                return Response().withData("count", count);
            } } },
        { "get-product-name",
          { { "component-id" },
            [](const Command&, juce::Component* component) {
                return productCellProperty(component, "productNameId");
            } } },
        { "get-library-version-id",
          { { "component-id" },
            [](const Command&, juce::Component* component) {
                return productCellProperty(component, "libraryVersionId");
            } } },
        { "get-size-in-bytes",
          { { "component-id" },
            [](const Command&, juce::Component* component) {
                return productCellProperty(component, "sizeInBytes");
            } } },
        // Where the component lies in its window, so that a check can cut it out of a screenshot of the whole
        // window as it is drawn (a snapshot of the component alone is painted again, unclipped).
        { "get-component-bounds",
          { { "component-id" },
            [](const Command&, juce::Component* component) -> Answer {
                if (component == nullptr)
                    return Response::failure(noMatchMessage);
                auto* window = component->getTopLevelComponent();
                const auto area = window->getLocalArea(component, component->getLocalBounds());
                // What the window shows of it: the parents clip a child that reaches past them (a row wider
                // than its list, a cell half scrolled out).
                auto shown = area.getIntersection(window->getLocalBounds());
                for (auto* parent = component->getParentComponent(); parent != nullptr && parent != window;
                     parent = parent->getParentComponent())
                    shown = shown.getIntersection(window->getLocalArea(parent, parent->getLocalBounds()));
                return Response()
                    .withData("x", area.getX())
                    .withData("y", area.getY())
                    .withData("width", area.getWidth())
                    .withData("height", area.getHeight())
                    .withData("shown-x", shown.getX())
                    .withData("shown-y", shown.getY())
                    .withData("shown-width", shown.getWidth())
                    .withData("shown-height", shown.getHeight())
                    .withData("window-width", window->getWidth())
                    .withData("window-height", window->getHeight());
            } } },
        // Every control the window shows below the component (see ControlLister; the whole content without a
        // "component-id"), for a check of the whole screen as drawn.
        { "get-visible-controls",
          { {},
            [](const Command&, juce::Component* component) -> Answer {
                if (component == nullptr)
                    return Response::failure(noMatchMessage);
                auto* window = component->getTopLevelComponent();
                ControlLister lister{ *component, *window, {} };
                const auto clip = component == window ? window->getLocalBounds()
                                                      : window->getLocalArea(component, component->getLocalBounds());
                lister.visit(*component, window->getLocalBounds().getIntersection(clip), 1.0f);
                return Response()
                    .withData("controls", lister.controls)
                    .withData("window-width", window->getWidth())
                    .withData("window-height", window->getHeight());
            } } },
        { "combo-selected-id",
          { { "component-id", "selected" },
            [](const Command& command, juce::Component* component) {
                return onComboBox(component, [&](juce::ValueTree& state) {
                    state.setProperty("selectedIndex", command.getArg("selected").getIntValue(), nullptr);
                    return Response();
                });
            },
            [](const Command& command) -> Answer {
                if (command.getArg("selected").getIntValue() == -1)
                    return Response::failure("Invalid value for selected - " + command.getArg("selected"));
                return std::nullopt;
            } } },
        { "combo-selected-text",
          { { "component-id", "selected" },
            [](const Command& command, juce::Component* component) {
                return onComboBox(component, [&](juce::ValueTree& state) {
                    state.setProperty("selectedItem", command.getArg("selected"), nullptr);
                    return Response();
                });
            } } },
        { "get-combo-items",
          { { "component-id" },
            [](const Command&, juce::Component* component) {
                return onComboBox(component,
                                  [](juce::ValueTree& state) { return Response().withData("items", state["items"]); });
            } } },
    };
    return table;
}
} // namespace

TestingCommandHandler::TestingCommandHandler(int port)
    : testCentre(std::make_unique<quillfen::e2e::E2ETestCentre>(port, false, 0))
{
    testCentre->addCommandHandler(this);
}

TestingCommandHandler::~TestingCommandHandler()
{
    testCentre->removeCommandHandler(this);
    componentFinder.reset();
    testCentre.reset();
}

void TestingCommandHandler::setComponentFinder(std::shared_ptr<quillfen::e2e::ComponentFinder> finder)
{
    componentFinder = std::move(finder);
    if (testCentre != nullptr)
        testCentre->setComponentFinder(componentFinder);
}

void TestingCommandHandler::setRoot(juce::Component& root)
{
    setComponentFinder(std::make_shared<ComponentFinder>(&root));
}

std::optional<Response> TestingCommandHandler::process(const Command& command)
{
    const auto& table = commandTable();
    const auto entry = table.find(command.type);
    if (entry == table.end())
        return std::nullopt;
    if (auto missing = command.checkRequiredArgs(entry->second.required))
        return missing;
    if (entry->second.precheck)
        if (auto failure = entry->second.precheck(command))
            return failure;
    // Commands can arrive before the finder is handed over: answer plainly rather than look anything up.
    if (componentFinder == nullptr)
        return Response::failure(noFinderMessage);
    const auto id = command.getArg("component-id");
    if (id.isEmpty() && entry->second.required.isEmpty())
        return entry->second.run(command, componentFinder->root);
    return entry->second.run(command, componentFinder->findComponent(id, 0, false));
}
