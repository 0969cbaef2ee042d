#include "app/application/TestingCommandHandler.h"

#include "app/application/ComponentFinder.h"
#include "app/screens/ProductCell.h"

#include "e2e/E2ETestCentre.h"
#include "orvane/widgets/SVGCachedFlexBox.h"
#include "orvane/widgets/SVGComboBox.h"
#include "orvane/widgets/SVGFileChooserButton.h"
#include "orvane/widgets/SVGFlexBox.h"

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
    return entry->second.run(command, componentFinder->findComponent(command.getArg("component-id"), 0, false));
}
