#pragma once

#include "vacore/Filesystem/Path.h"

#include <functional>

namespace qwcore
{
// Puts a downloaded application in place of the running one.
class SelfUpdateTrigger
{
public:
    virtual ~SelfUpdateTrigger() = default;
    virtual void install(const VACore::Filesystem::Path& application) = 0;
};

// A trigger that is one function of the new application's path.
class SelfUpdateTriggerCallback : public SelfUpdateTrigger
{
public:
    using Function = std::function<void(const VACore::Filesystem::Path& application)>;

    explicit SelfUpdateTriggerCallback(Function function) : function(std::move(function)) {}
    void install(const VACore::Filesystem::Path& application) override { function(application); }

private:
    Function function;
};
} // namespace qwcore
