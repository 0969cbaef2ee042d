#pragma once

#include "qwcore/http/Outcome.h"

namespace qwcore::Tasks
{
// The result of every task step and task future: none 0, completed 1, stopped 2, timeout 3, error 4.
using TaskOutcome = OutcomeType;
} // namespace qwcore::Tasks
