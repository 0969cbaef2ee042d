/*
 * Ties the HomeScreen interface to NavigationViewController, so that callers need not include that
 * class.
 */
#include "app/application/HomeScreenFactory.h"

#include "app/screens/NavigationViewController.h"

std::shared_ptr<HomeScreen> makeHomeScreen(QuarrowContext& context)
{
    return std::make_shared<NavigationViewController>(context);
}
