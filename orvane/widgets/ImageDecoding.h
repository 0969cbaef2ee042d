#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <list>
#include <mutex>
#include <unordered_map>

namespace Orvane
{
// Decoding of pictures that come from outside (the network, a cache folder): damaged or hostile bytes give an
// invalid image, never a crash. PNG and JPEG are read through libpng and libjpeg with their error jumps landing
// in the decoding frame (the framework's own readers let them land in a frame that has already returned);
// other formats go to the framework's readers.
//
// With a non-empty `fitWithin` a larger picture comes back scaled down to fit inside it, keeping its shape, so
// that what is kept in memory is the size it is shown at.
juce::Image decodeImageData(const void* data, std::size_t size, juce::Rectangle<int> fitWithin = {});
juce::Image decodeImageFile(const juce::File& file, juce::Rectangle<int> fitWithin = {});

// Decoded pictures kept by key, the least recently used let go first once their pixels pass a byte limit.
// Thread-safe.
class DecodedImageCache
{
public:
    explicit DecodedImageCache(std::size_t byteLimit);

    // The one cache of the program's screens: 16 MiB, several screenfuls of pictures at their shown size
    // besides the whole pictures of the latest requests, small enough that a long product list scrolled from
    // end to end stays within the program's memory budget.
    static DecodedImageCache& shared();

    // Invalid when absent.
    juce::Image get(const juce::String& key);
    void put(const juce::String& key, const juce::Image& image);
    void remove(const juce::String& key);
    void clear();
    std::size_t getBytes() const;

    // The file's picture fitted within the size, decoded at the first call; the key holds the file's size and
    // time, so a file written again is decoded again. Invalid (and not kept) when the file is no picture.
    juce::Image getFile(const juce::File& file, juce::Rectangle<int> fitWithin = {});

    static std::size_t bytesOf(const juce::Image& image);

private:
    using Order = std::list<juce::String>;
    struct Entry
    {
        juce::Image image;
        Order::iterator position;
    };

    void removeLocked(const juce::String& key);

    const std::size_t limit;
    mutable std::mutex lock;
    Order order; // most recently used first
    std::unordered_map<juce::String, Entry> entries;
    std::size_t bytes = 0;
};
} // namespace Orvane
