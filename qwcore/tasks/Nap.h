#pragma once

namespace qwcore::Tasks
{
// The pause of the download and merge loops between two looks for work: they poll every millisecond and
// wait on no condition.
void napOneMillisecond();
} // namespace qwcore::Tasks
