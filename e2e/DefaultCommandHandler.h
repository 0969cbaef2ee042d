#pragma once

#include "e2e/CommandHandler.h"
#include "e2e/ComponentFinder.h"

#include <memory>

namespace quillfen::e2e
{
// The built-in handler of every test centre: the generic commands on the framework's own components
// (buttons, labels, text editors, combo boxes, sliders, windows, accessibility, application commands). Commands
// that look components up answer "No component finder" until the test centre hands one over.
class DefaultCommandHandler : public CommandHandler
{
public:
    std::optional<Response> process(const Command& command) override;

    void setComponentFinder(std::shared_ptr<ComponentFinder> newFinder) { finder = std::move(newFinder); }
    const std::shared_ptr<ComponentFinder>& getComponentFinder() const { return finder; }

private:
    std::shared_ptr<ComponentFinder> finder;
};
} // namespace quillfen::e2e
