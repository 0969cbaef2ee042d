#include "app/application/AutomationHandler.h"

std::unique_ptr<AutomationHandler> makeAutomationHandler(int)
{
    return nullptr;
}
