#pragma once

#include "app/shell/QWViewControllerBase.h"

#include "qwcore/library/OwnedLibrary.h"

#include <functional>
#include <vector>

// The base of the install, update, repair, locate, optimise and admin-tool screens that other screens present
// over the home view. The presenter hands in what happens when the user cancels the screen and when the work
// it started is under way; the screen calls them.
class QWInstallerBase : public QWViewControllerBase
{
public:
    using CancelHandler = std::function<void()>;
    using CompletionHandler = std::function<void(std::vector<qwcore::OwnedLibrary>)>;

    using QWViewControllerBase::QWViewControllerBase;

    void setCancelHandler(CancelHandler handler) { cancelHandler = std::move(handler); }
    void setCompletionHandler(CompletionHandler handler) { completionHandler = std::move(handler); }

protected:
    CancelHandler cancelHandler;
    CompletionHandler completionHandler;
};
