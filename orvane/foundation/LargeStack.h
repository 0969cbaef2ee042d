#pragma once

#include <cstddef>
#include <functional>

namespace Orvane
{
// Runs the function on a stack of its own of the given size, on the calling thread (so thread-bound checks
// such as the message-thread one still hold). The stack is reserved, not committed: only the depth actually
// used costs memory, and it is returned afterwards. An exception of the function is passed on to the caller;
// std::bad_alloc when no stack can be reserved.
void runOnLargeStack(std::size_t stackBytes, const std::function<void()>& function);
} // namespace Orvane
