#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Orvane
{
class WaitObjectBase
{
public:
    virtual ~WaitObjectBase() = default;
    // Negative milliseconds wait without limit.
    virtual bool wait(int milliseconds) = 0;
    // Negative nanoseconds wait without limit. True when signalled within the time.
    virtual bool waitNanoseconds(std::int64_t nanoseconds) = 0;
    virtual void signal() = 0;
    virtual void reset() = 0;
};

// An event that waiters on any thread block on until it is signalled. Auto-reset (the default): a
// successful wait consumes the signal, so one signal releases one waiter. Manual-reset: the signal stays
// until reset.
class WaitObject : public WaitObjectBase
{
public:
    explicit WaitObject(bool manualReset = false) : manualReset(manualReset) {}

    bool wait(int milliseconds) override;
    bool waitNanoseconds(std::int64_t nanoseconds) override;
    void signal() override;
    void reset() override;

private:
    const bool manualReset;
    std::mutex mutex;
    std::condition_variable condition;
    bool signalled = false;
};
} // namespace Orvane
