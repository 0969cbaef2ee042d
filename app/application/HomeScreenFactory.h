#pragma once

#include "app/shell/HomeScreen.h"

#include <memory>

class QuarrowContext;

// Makes the home screen the main content shows: the tabbed home screen (NavigationViewController).
std::shared_ptr<HomeScreen> makeHomeScreen(QuarrowContext& context);
