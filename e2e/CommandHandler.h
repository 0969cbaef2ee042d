#pragma once

#include "e2e/Command.h"
#include "e2e/Response.h"

#include <optional>

namespace quillfen::e2e
{
// Answers the commands it knows; nothing for the others, so that other handlers may answer them.
class CommandHandler
{
public:
    virtual ~CommandHandler() = default;
    virtual std::optional<Response> process(const Command& command) = 0;
};
} // namespace quillfen::e2e
