#include "orvane/foundation/LargeStack.h"

#include <cstdint>
#include <exception>
#include <new>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

namespace Orvane
{
namespace
{
struct Call
{
    const std::function<void()>* function = nullptr;
    std::exception_ptr error;
    ucontext_t caller{};
    ucontext_t callee{};
};

// makecontext passes int arguments only: the pointer travels in two halves.
void enter(unsigned high, unsigned low)
{
    auto* call = reinterpret_cast<Call*>((static_cast<std::uintptr_t>(high) << 32) | static_cast<std::uintptr_t>(low));
    try
    {
        (*call->function)();
    }
    catch (...)
    {
        // Exceptions never unwind past the stack they were thrown on.
        call->error = std::current_exception();
    }
}

// The mapping of one call's stack, with an inaccessible page below it so that an overflow faults instead of
// writing into whatever lies there.
class StackMapping
{
public:
    explicit StackMapping(std::size_t bytes)
    {
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        size = (bytes + page - 1) / page * page + page;
        base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                      -1, 0);
        if (base == MAP_FAILED || ::mprotect(base, page, PROT_NONE) != 0)
        {
            if (base != MAP_FAILED)
                ::munmap(base, size);
            throw std::bad_alloc();
        }
    }
    ~StackMapping() { ::munmap(base, size); }
    StackMapping(const StackMapping&) = delete;
    StackMapping& operator=(const StackMapping&) = delete;

    void* base = nullptr;
    std::size_t size = 0;
};
} // namespace

void runOnLargeStack(std::size_t stackBytes, const std::function<void()>& function)
{
    StackMapping stack(stackBytes);
    Call call;
    call.function = &function;
    if (::getcontext(&call.callee) != 0)
        throw std::bad_alloc();
    call.callee.uc_stack.ss_sp = stack.base;
    call.callee.uc_stack.ss_size = stack.size;
    call.callee.uc_link = &call.caller;
    const auto address = reinterpret_cast<std::uintptr_t>(&call);
    ::makecontext(&call.callee, reinterpret_cast<void (*)()>(&enter), 2, static_cast<unsigned>(address >> 32),
                  static_cast<unsigned>(address & 0xffffffffu));
    if (::swapcontext(&call.caller, &call.callee) != 0)
        throw std::bad_alloc();
    if (call.error)
        std::rethrow_exception(call.error);
}
} // namespace Orvane
