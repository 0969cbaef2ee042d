#pragma once

#include "app/shell/AlertDialogue.h"
#include "app/shell/QWViewControllerBase.h"

#include "qwcore/api/AppUpdate.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace Orvane
{
class PathSlider;
class SVGButton;
class SVGDynamicIcon;
class SVGHtml;
class SVGLabel;
} // namespace Orvane

namespace qwcore
{
class SelfUpdate;
}

// The full-window screen of a required application update: it downloads and unpacks the new application
// without being asked, reports each stage, and once the update is ready installs it and quits. Every failure
// ends in an alert whose only way on is to quit.
class AutoUpdateDialogue : public QWViewControllerBase
{
public:
    AutoUpdateDialogue(QuarrowContext& context, const qwcore::AppUpdate& update);
    ~AutoUpdateDialogue() override;

    void setupDefaultState();
    void beginSelfUpdateProcess();
    void showSomethingWentWrongView(const juce::String& message);
    void showStageProgress(const juce::String& key, std::int64_t done, std::int64_t total);

    // Asks the application to quit; the running application's own request unless replaced (tests).
    std::function<void()> requestQuit;

    AlertDialogue* getAlert() const { return alertDialogue.get(); }

private:
    void install();

    std::unique_ptr<AlertDialogue> alertDialogue;
    Orvane::SVGLabel* titleLabel = nullptr;
    Orvane::SVGLabel* subTitleLabel = nullptr;
    Orvane::SVGLabel* stateLabel = nullptr;
    Orvane::SVGHtml* releaseNotes = nullptr;
    Orvane::PathSlider* progressBar = nullptr;
    Orvane::SVGDynamicIcon* dynamicIcon = nullptr;
    Orvane::SVGButton* actionButton = nullptr;
    std::shared_ptr<qwcore::SelfUpdate> selfUpdate;
    qwcore::AppUpdate appUpdate;
};
