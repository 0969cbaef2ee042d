/*
 * Chooses at compile time, by VA_AUTOMATION, between a TestingCommandHandler and a null pointer
 * that callers must check for.
 */
#include "app/application/AutomationHandler.h"

#include "app/application/TestingCommandHandler.h"

std::unique_ptr<AutomationHandler> makeAutomationHandler(int port)
{
#if VA_AUTOMATION
    return std::make_unique<TestingCommandHandler>(port);
#else
    (void)port;
    return nullptr;
#endif
}
