#pragma once

#include "orvane/instrument/StepSequencerRow.h"
#include "orvane/svg/tests/support/ControlView.h"
#include "orvane/widgets/SVGButton.h"

#include <stdexcept>

// The step row's test view: a 200 x 20 row genre whose "button" layer places a toggle cell genre.
namespace Orvane::Testing
{
inline constexpr const char* stepSequencerRowGenres =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="20">
  <g id="StepSequencerRowTest::class:StepSequencerRow">
    <rect width="200" height="20" fill="#000000"/>
    <g id="button::genre:StepSequencerRowCell"><rect width="20" height="20" fill="none"/></g>
  </g>
  <g id="StepSequencerRowCell::class:Button::toggle:true">
    <g id="normal"><rect width="20" height="20" fill="#ffffff"/></g>
    <g id="normalOn"><rect width="20" height="20" fill="#ff0000"/></g>
  </g>
</svg>)";

struct StepSequencerRowView : ControlView
{
    StepSequencerRowView()
    {
        manager.registerClass<SVGButton>();
        manager.registerClass<StepSequencerRow>();
        manager.registerGenres(stepSequencerRowGenres);
    }

    // A new row of the test genre, added to the view under the ID.
    StepSequencerRow& make(const juce::String& id = "row")
    {
        auto component = manager.createComponentForGenre("StepSequencerRowTest", nullptr);
        auto* row = dynamic_cast<StepSequencerRow*>(component.get());
        if (row == nullptr)
            throw std::runtime_error("the step row genre builds no step row");
        component.release();
        rows.add(row);
        row->setComponentID(id);
        view.addAndMakeVisible(row);
        return *row;
    }

    juce::OwnedArray<StepSequencerRow> rows;
};
} // namespace Orvane::Testing
