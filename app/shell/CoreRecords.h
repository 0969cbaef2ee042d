#pragma once

// Stand-ins for the core service's small result records that the screens receive by value, and forward
// declarations of the core's jobs that the screens only ever hold through shared pointers. The core's own
// definitions replace everything in this header once they are part of the build; until then these keep the
// user interface compilable against the same names and fields.

#include "qwcore/admin/HdFolderBuilder.h"
#include "qwcore/api/AppUpdate.h"
#include "qwcore/api/Responses.h"
#include "qwcore/optimise/Veltrane.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace qwcore
{
class SelfUpdate;
class PreparePayload;

// The result of a login: the store's message and a success flag (non-zero on success).
struct SimpleResponse
{
    SimpleResponse(int status, std::string text) : message(std::move(text)), success(status) {}

    std::string message;
    int success = 0;
};

// Setting an install location answers with the same record.
using SetInstallLocationResponse = SimpleResponse;

// The result of greeting the store, with the application update it may demand.
struct HelloResponse
{
    HelloResponse(bool ok, std::string text) : success(ok), message(std::move(text)) {}

    std::optional<AppUpdate> getRequiredUpdate() const { return requiredUpdate; }

    // The store's hello reply as the screens see it: its success flag, error text and required update.
    static HelloResponse fromApi(const Api::HelloResponse& reply)
    {
        HelloResponse result(reply.isSuccess(), reply.getErrorMessage());
        result.requiredUpdate = reply.getRequiredUpdate();
        return result;
    }

    bool success = false;
    std::string message;
    std::optional<AppUpdate> requiredUpdate;
};

// The hard-drive builder's mode, under the name the core interface uses.
using HdFolderBuilderCopyOrRename = HdFolderBuilder::CopyOrRename;
} // namespace qwcore
