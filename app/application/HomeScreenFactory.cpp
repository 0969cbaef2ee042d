#include "app/application/HomeScreenFactory.h"

#include "app/application/SignInHomeScreen.h"

std::shared_ptr<HomeScreen> makeHomeScreen(QuarrowContext& context)
{
    return std::make_shared<SignInHomeScreen>(context);
}
