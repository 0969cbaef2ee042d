#pragma once

#include "app/shell/HomeScreen.h"

#include <memory>

class QuarrowContext;

// Makes the home screen the main content shows. This build has no tabbed home screen yet: it makes the
// sign-in screen (SignInHomeScreen), which the tabbed one replaces once it exists.
std::shared_ptr<HomeScreen> makeHomeScreen(QuarrowContext& context);
