#pragma once

#include "qwcore/selfupdate/SelfUpdate.h"

#include <memory>

namespace qwcore
{
class SelfUpdateFactory
{
public:
    // A job that downloads into the settings folder under the record's file name and installs through the
    // privileged helper; its stage callbacks log. Throws VACore::Filesystem::UnsafePathError when the file
    // name is not one plain name.
    static std::shared_ptr<SelfUpdate> make(const AppUpdate& update);
};
} // namespace qwcore
