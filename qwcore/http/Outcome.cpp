/*
 * Gives outcome types their text names and builds the outcome for each of four ways a request can
 * end.
 */
#include "qwcore/http/Outcome.h"

#include <stdexcept>

namespace qwcore
{
std::string toString(OutcomeType type)
{
    switch (type)
    {
    case OutcomeType::none: return "none";
    case OutcomeType::completed: return "completed";
    case OutcomeType::stopped: return "stopped";
    case OutcomeType::timeout: return "timeout";
    case OutcomeType::error: return "error";
    }
    // Reached by a value without a case above, such as a number cast to the enum.
    throw std::invalid_argument("Invalid OutcomeType");
}
} // namespace qwcore

namespace qwcore::Http
{
Outcome Outcome::completed(StatusCode status)
{
    // Each builder sets only the fields its ending needs; the others keep Outcome's defaults.
    Outcome o;
    o.type = OutcomeType::completed;
    o.status = status;
    return o;
}

Outcome Outcome::failure(std::int32_t errorNumber, std::string message)
{
    Outcome o;
    o.type = OutcomeType::error;
    o.error = errorNumber;
    o.message = std::move(message);
    return o;
}

Outcome Outcome::stopped()
{
    Outcome o;
    o.type = OutcomeType::stopped;
    return o;
}

Outcome Outcome::timeout()
{
    Outcome o;
    o.type = OutcomeType::timeout;
    return o;
}
} // namespace qwcore::Http
