#pragma once

#include "e2e/CommandHandler.h"
#include "e2e/ComponentFinder.h"
#include "e2e/Response.h"

#include <memory>

namespace quillfen::e2e
{
// The hub of the automation channel: its connection, its chain of command handlers, its component finder.
class TestCentre
{
public:
    virtual ~TestCentre() = default;

    // Handlers are not owned; the last added answers first.
    virtual void addCommandHandler(CommandHandler* handler) = 0;
    virtual void removeCommandHandler(CommandHandler* handler) = 0;
    virtual void createNewConnection(int port) = 0;
    virtual int getPort() = 0;
    virtual void sendEvent(const Event& event) = 0;
    virtual void setComponentFinder(std::shared_ptr<ComponentFinder> finder) = 0;
};
} // namespace quillfen::e2e
