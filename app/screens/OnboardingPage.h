#pragma once

#include "app/shell/QWViewControllerBase.h"

#include <functional>

// A page of the first-run sequence. The sequence asks each page whether the customer may go on, and the page
// tells the sequence when that may have changed.
class OnboardingPage : public QWViewControllerBase
{
public:
    explicit OnboardingPage(QuarrowContext& context);

    // Whether the customer may leave the page forwards.
    virtual bool canProceed();

    std::function<void(bool)> onPageChanged;
};
