/*
 * Makes a page block the way forward by default, so a derived page has to override canProceed
 * before the customer can pass it.
 */
#include "app/screens/OnboardingPage.h"

OnboardingPage::OnboardingPage(QuarrowContext& context) : QWViewControllerBase(context) {}

bool OnboardingPage::canProceed() { return false; }
