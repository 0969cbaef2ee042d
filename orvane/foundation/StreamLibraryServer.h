#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace Orvane
{
// Opens the application's named resources (the SVG manager implements it over the embedded resources).
class StreamLibraryServer
{
public:
    virtual ~StreamLibraryServer() = default;

    // A stream over the named resource, or an empty pointer when there is none.
    virtual std::shared_ptr<juce::InputStream> openStream(const juce::String& name) = 0;
};
} // namespace Orvane
