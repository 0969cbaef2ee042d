// The processing calls must neither allocate nor lock. This executable counts every call of the C
// allocator (which operator new also goes through) and of pthread_mutex_lock while a counter is armed.

#include "orvane/data/tests/ConvolverHarness.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <random>
#include <vector>

// These are glibc's own entry points to its allocator. The replacements below forward to them
// because calling malloc from within malloc would recurse. free is not replaced, since the blocks
// still come from glibc's heap.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* __libc_memalign(size_t, size_t);

namespace
{
// The three atomics are initialised with constants, so they are valid even for allocations made
// before other static objects are constructed.
std::atomic<bool> armed{ false };
std::atomic<long> allocations{ 0 };
std::atomic<long> locks{ 0 };

void countAllocation() noexcept
{
    if (armed.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

extern "C"
{
    void* malloc(size_t size) noexcept
    {
        countAllocation();
        return __libc_malloc(size);
    }

    void* calloc(size_t count, size_t size) noexcept
    {
        countAllocation();
        return __libc_calloc(count, size);
    }

    void* realloc(void* block, size_t size) noexcept
    {
        countAllocation();
        return __libc_realloc(block, size);
    }

    void* aligned_alloc(size_t alignment, size_t size) noexcept
    {
        countAllocation();
        return __libc_memalign(alignment, size);
    }

    int posix_memalign(void** result, size_t alignment, size_t size) noexcept
    {
        countAllocation();
        // The alignment must be a multiple of the pointer size and a power of two. 24 passes the
        // first test with 8-byte pointers but fails the second, as 24 & 23 is 16. Errors are
        // returned as codes, and *result is then not written.
        if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        void* block = __libc_memalign(alignment, size);
        if (block == nullptr)
            return ENOMEM;
        *result = block;
        return 0;
    }

    int pthread_mutex_lock(pthread_mutex_t* mutex) noexcept
    {
        using Lock = int (*)(pthread_mutex_t*);
        // The real function is looked up once, as the next definition after this one in the
        // library search order. Threads that race here store the same pointer, so no lock is
        // needed, and taking one would call this function again.
        static std::atomic<Lock> next{ nullptr };
        Lock lock = next.load(std::memory_order_acquire);
        if (lock == nullptr)
        {
            lock = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
            next.store(lock, std::memory_order_release);
        }
        if (armed.load(std::memory_order_relaxed))
            locks.fetch_add(1, std::memory_order_relaxed);
        return lock(mutex);
    }
}

namespace
{
using namespace Orvane::FreqDomain;
using Testing::EngineKind;

struct Counted
{
    long allocations;
    long locks;
};

template <typename Work>
Counted count(Work&& work)
{
    // Both counters are cleared before arming and read after disarming, so only the work itself is
    // measured. They are shared by the whole process: calls from other threads count as well, and
    // count must not be nested.
    allocations = 0;
    locks = 0;
    armed = true;
    work();
    armed = false;
    return { allocations.load(), locks.load() };
}

std::vector<float> noise(int n, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-0.01f, 0.01f);
    std::vector<float> signal(static_cast<size_t>(n));
    for (auto& s : signal)
        s = value(random);
    return signal;
}

TEST(RealTimeSafety, TheCountersSeeAllocationsAndLocks)
{
    // A compiler may remove a malloc whose block is freed at once. Calling through a volatile
    // pointer hides the target and keeps the call.
    void* (*volatile allocate)(size_t) = std::malloc;
    std::mutex mutex;
    const auto seen = count([&] {
        std::free(allocate(32));
        std::vector<float> grown;
        grown.resize(100);
        std::lock_guard guard(mutex);
    });
    // The block of 32 bytes and the vector's growth make two; the library may add more. Without
    // this test, zeros elsewhere could just mean that the replacements were never reached.
    EXPECT_GE(seen.allocations, 2);
    EXPECT_GE(seen.locks, 1);
}

class RealTimeSafety : public ::testing::TestWithParam<EngineKind>
{};

TEST_P(RealTimeSafety, TransformsAllocateNothingAndTakeNoLock)
{
    // Engines of every order and all buffers are made before counting starts, since building them
    // may allocate.
    std::vector<std::unique_ptr<FFTEngineBase>> engines;
    for (int order = FFTEngineBase::minOrder; order <= FFTEngineBase::maxOrder; ++order)
        engines.push_back(Testing::makeEngine(GetParam(), order));
    std::vector<float> a(65536, 0.5f), b(65536), scratch(65536);
    const auto seen = count([&] {
        for (auto& engine : engines)
        {
            engine->forward(b.data(), a.data(), scratch.data());
            engine->inverse(b.data(), a.data());
        }
    });
    EXPECT_EQ(seen.allocations, 0);
    EXPECT_EQ(seen.locks, 0);
}

TEST_P(RealTimeSafety, ProcessingAllocatesNothingAndTakesNoLock)
{
    Testing::ConvolverHarness h(GetParam());
    ASSERT_NE(h.convolver, nullptr) << h.error;
    h.setResponse(noise(96000, 1), noise(96000, 2)); // 2 s at 48 kHz
    auto left = noise(20000, 3), right = noise(20000, 4);
    // Sized outside the counted work, because growing the vector there would count as an
    // allocation.
    h.scratch.resize(left.size());
    bool processed = true;
    const auto seen = count([&] {
        // Every call size, a block boundary in the middle of a call, and a gain ramp.
        const int calls[] = { 64, 1, 3000, 64, 500, 4500 };
        int pos = 0;
        for (int i = 0; pos < 20000; ++i)
        {
            // The six sizes add up to 8129, so two rounds reach 16258. The third round gets to
            // 19887, and its last call is cut from 4500 to 113 samples.
            const int n = std::min(calls[i % 6], 20000 - pos);
            // The gain is chosen once per call. Calls start at 8129, 8193, 8194 and then 11194, so
            // the change to 0.5, and with it the ramp, begins at 11194.
            const float wet = pos < 10000 ? 1.0f : 0.5f;
            // The call stands before the && so that it still runs after an earlier failure.
            processed = processStereoConvolver(h.convolver, h.tailEngine(), left.data() + pos, right.data() + pos, n,
                                               h.scratch.data(), wet, 0.25f)
                        && processed;
            pos += n;
        }
    });
    EXPECT_TRUE(processed);
    EXPECT_EQ(seen.allocations, 0);
    EXPECT_EQ(seen.locks, 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, RealTimeSafety, ::testing::Values(EngineKind::fallback, EngineKind::fftw),
                         [](const auto& info) { return Testing::engineName(info.param); });
} // namespace
