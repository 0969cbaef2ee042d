#pragma once

#include "app/application/AutomationHandler.h"

#include "e2e/CommandHandler.h"
#include "e2e/ComponentFinder.h"
#include "e2e/TestCentre.h"

#include <memory>

// The application's own automation commands: they know its folder chooser, flex boxes, product cells and SVG
// combo boxes. It owns the channel's test centre and answers before the kit's default handler; commands it does
// not know (and combo commands on other kinds of component) are left to that handler. Message thread only.
class TestingCommandHandler : public quillfen::e2e::CommandHandler, public AutomationHandler
{
public:
    // -1: the channel connects only when the launch arguments give "--e2e-test-port=".
    explicit TestingCommandHandler(int port);
    ~TestingCommandHandler() override;

    void setComponentFinder(std::shared_ptr<quillfen::e2e::ComponentFinder> finder);
    std::optional<quillfen::e2e::Response> process(const quillfen::e2e::Command& command) override;

    // Makes the application's finder below the root and hands it over.
    void setRoot(juce::Component& root) override;

    quillfen::e2e::TestCentre* getTestCentre() const { return testCentre.get(); }
    const std::shared_ptr<quillfen::e2e::ComponentFinder>& getComponentFinder() const { return componentFinder; }

private:
    std::unique_ptr<quillfen::e2e::TestCentre> testCentre;
    std::shared_ptr<quillfen::e2e::ComponentFinder> componentFinder;
};
