#pragma once

#include "app/shell/QWViewControllerBase.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <optional>

class HDDBuilderViewController;
class PreparePayloadController;
class S3UploaderController;
namespace Orvane
{
class SVGFlexBox;
}

// The staff page of the home screen's "admin" tab: three section buttons, each showing a card whose OPEN
// button presents one tool over the page. A tool is made the first time it is opened and kept for the page's
// lifetime, so reopening it shows what was typed and any run it has going.
class AdminViewController : public QWViewControllerBase
{
public:
    explicit AdminViewController(QuarrowContext& context);
    ~AdminViewController() override;

    void setupSectionButtons();
    void showPayloadBuilderSettingsPage();
    void showS3UploaderPage();
    void showHDDBuilderSettingsPage();

    void presentPayloadBuilder(std::int64_t libraryId);
    void presentS3Uploader(const juce::String& folder);
    void presentHDDBuilder(std::optional<std::uint64_t> mapId);

    Orvane::SVGFlexBox* getPageArea() const { return pageArea; }
    // The card shown in the page area (its id is the card id); null when none.
    juce::Component* getShownCard() const;
    PreparePayloadController* getPayloadBuilder() const { return payloadBuilder.get(); }
    S3UploaderController* getS3Uploader() const { return s3Uploader.get(); }
    HDDBuilderViewController* getHDDBuilder() const { return hddBuilder.get(); }

private:
    void showCard(const juce::String& cardId, const juce::String& title, const juce::String& description,
                  std::function<void()> open);
    void present(Controller& tool);

    Orvane::SVGFlexBox* sectionButtons = nullptr;
    Orvane::SVGFlexBox* pageArea = nullptr;
    std::shared_ptr<HDDBuilderViewController> hddBuilder;
    std::shared_ptr<PreparePayloadController> payloadBuilder;
    std::shared_ptr<S3UploaderController> s3Uploader;
};
