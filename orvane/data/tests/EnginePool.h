/*
 * Creates an engine the first time its order is asked for and returns that same object on later
 * requests. The map holds each engine through a unique_ptr, so pointers handed out stay valid as
 * more orders are added, until the pool is destroyed.
 */
#pragma once

// Engines by kind and order for tests and benchmarks; the pool owns what its factory hands out.

#include "orvane/data/FFTWEngine.h"
#include "orvane/data/FallbackFFTEngine.h"
#include "orvane/data/HeadConvolver.h"

#include <map>
#include <memory>
#include <string>

namespace Orvane::FreqDomain::Testing
{
enum class EngineKind
{
    fallback,
    fftw
};

inline std::string engineName(EngineKind kind) { return kind == EngineKind::fallback ? "Fallback" : "FFTW"; }

inline std::unique_ptr<FFTEngineBase> makeEngine(EngineKind kind, int order)
{
    if (kind == EngineKind::fallback)
        return std::make_unique<Fallback::FFTEngineImpl>(order);
    return std::make_unique<FFTW::FFTEngineImpl>(order);
}

class EnginePool
{
public:
    explicit EnginePool(EngineKind kind) : kind(kind) {}

    FFTEngineBase& get(int order)
    {
        auto& slot = engines[order];
        if (slot == nullptr)
            slot = makeEngine(kind, order);
        return *slot;
    }

    // The returned function keeps this pool's address, so it must not be called once the pool is
    // gone.
    FFTEngineFactory factory()
    {
        return [this](int order) { return &get(order); };
    }

private:
    EngineKind kind;
    std::map<int, std::unique_ptr<FFTEngineBase>> engines;
};
} // namespace Orvane::FreqDomain::Testing
