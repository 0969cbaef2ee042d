#pragma once

#include <memory>

namespace Orvane
{
class ScriptEngine;

// Makes script engines with the owner's scriptable objects registered in their global scope (the SVG manager
// implements it).
class JSEngineFactory
{
public:
    virtual ~JSEngineFactory() = default;

    // A new engine that the caller owns, or null when none can be made.
    virtual std::unique_ptr<ScriptEngine> createScriptEngine() = 0;
};
} // namespace Orvane
