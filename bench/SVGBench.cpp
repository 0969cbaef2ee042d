// Building a screen from an embedded SVG document: registering the document's genres (parsing its text) and
// building a grid of 40 product tiles, each with its artwork drawable and a child component from a layer.
#include "orvane/svg/SVGClass.h"
#include "orvane/svg/SVGControl.h"
#include "orvane/svg/SVGManager.h"

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
// A widget as the containers and buttons are: set-up from its template, shared keys applied on change.
class Widget : public juce::Component, public Orvane::SVGControl
{
public:
    Widget(const Orvane::SVGManager& managerToUse, const std::shared_ptr<juce::XmlElement>& templateDocument,
           const juce::XmlElement* placingElement)
        : SVGControl(managerToUse)
    {
        if (templateDocument != nullptr)
            initialise(*this, managerToUse, templateDocument, placingElement);
    }

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override
    {
        if (tree == SVGClass::properties)
            applyProperty(*this, property, true);
    }
};

// A tile draws its "face" layer and places the component of its "progress" layer.
class Tile : public Widget
{
public:
    static constexpr const char* classKeyword = "Tile";

    Tile(const Orvane::SVGManager& managerToUse, const std::shared_ptr<juce::XmlElement>& templateDocument,
         const juce::XmlElement* placingElement)
        : Widget(managerToUse, templateDocument, placingElement)
    {
        setSize(180, 240);
        if (templateDocument == nullptr)
            return;
        createLayerComponent(*this, managerToUse, *templateDocument, "face", {}, face);
        if (face != nullptr)
            addAndMakeVisible(*face);
        createLayerComponent(*this, managerToUse, *templateDocument, "progress", {}, progress);
    }

    std::unique_ptr<juce::Component> face, progress;
};

// A grid lays the components its groups place out in rows.
class Grid : public Widget
{
public:
    static constexpr const char* classKeyword = "Grid";

    Grid(const Orvane::SVGManager& managerToUse, const std::shared_ptr<juce::XmlElement>& templateDocument,
         const juce::XmlElement* placingElement)
        : Widget(managerToUse, templateDocument, placingElement)
    {
        if (templateDocument == nullptr)
            return;
        juce::Point<int> position;
        for (const auto* child : templateDocument->getChildIterator())
        {
            auto* cell = cells.add(managerToUse.createComponent(*child).release());
            if (cell == nullptr)
                continue;
            if (position.x + cell->getWidth() > getWidth())
                position = { 0, position.y + cell->getHeight() + 19 };
            cell->setTopLeftPosition(position);
            position.x += cell->getWidth() + 19;
            addAndMakeVisible(cell);
        }
    }

    juce::OwnedArray<juce::Component> cells;
};

void BM_BuildScreenOfFortyTiles(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    for (auto _ : state)
    {
        Orvane::SVGManager manager;
        manager.registerClass<Tile>();
        manager.registerClass<Grid>();
        const auto stream = manager.createStream("TileScreen.svg");
        if (stream == nullptr || manager.registerGenres(stream->readEntireStreamAsString()) != 3)
        {
            state.SkipWithError("the screen document did not register its genres");
            return;
        }
        const auto screen = manager.createComponentForGenre("ProductGrid", nullptr);
        const auto* grid = dynamic_cast<Grid*>(screen.get());
        const auto* tile = grid != nullptr ? dynamic_cast<Tile*>(grid->cells.getFirst()) : nullptr;
        if (grid == nullptr || grid->cells.size() != 40 || tile == nullptr || tile->face == nullptr
            || dynamic_cast<Tile*>(tile->progress.get()) == nullptr)
        {
            state.SkipWithError("the grid did not build 40 complete tiles");
            return;
        }
        benchmark::DoNotOptimize(grid->cells.getLast()->getBounds());
    }
}
BENCHMARK(BM_BuildScreenOfFortyTiles)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
