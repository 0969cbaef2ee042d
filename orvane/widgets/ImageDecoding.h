#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <list>
#include <mutex>
#include <unordered_map>

namespace Orvane
{
// Decoding of pictures that come from outside (the network, a cache folder): damaged or hostile bytes give an
// invalid image, never a crash. PNG, JPEG and GIF are read through libpng, libjpeg and giflib with their errors
// landing in the decoding frame; anything else is no picture. A picture cut short is invalid, and so is one whose
// header gives a side over `largestPictureSide`: that is checked before any pixel buffer is made, so what a
// picture costs is bounded whatever its file claims. Only a GIF's first frame is shown, clipped to its screen.
//
// With a non-empty `fitWithin` a larger picture comes back scaled down to fit inside it, keeping its shape, so
// that what is kept in memory is the size it is shown at. The pixels are reduced row by row as they are read
// (from a GIF's palette indices, one byte a pixel), so a large picture asked for small never exists whole in
// memory; only an interlaced PNG is read whole first.
constexpr int largestPictureSide = 4096;
// A file larger than any picture within the side limit could be (its pixels stored without compression) is
// not read at all.
constexpr std::size_t largestPictureFile = std::size_t{ 80 } << 20;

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
    // Keeps a picture decoded elsewhere from the file as it is now, for `getFile` to find.
    void putFile(const juce::File& file, juce::Rectangle<int> fitWithin, const juce::Image& image);
    // The file's picture when it is kept; never decodes.
    juce::Image findFile(const juce::File& file, juce::Rectangle<int> fitWithin = {});

    static std::size_t bytesOf(const juce::Image& image);

private:
    using Order = std::list<juce::String>;
    struct Entry
    {
        juce::Image image;
        Order::iterator position;
    };

    void removeLocked(const juce::String& key);
    // Empty when the file is not there.
    static juce::String fileKey(const juce::File& file, juce::Rectangle<int> fitWithin);

    const std::size_t limit;
    mutable std::mutex lock;
    Order order; // most recently used first
    std::unordered_map<juce::String, Entry> entries;
    // One picture may be kept under several keys (the image service's and its file's): its pixels count once.
    std::unordered_map<const juce::ImagePixelData*, int> keysOfPixels;
    std::size_t bytes = 0;
};
} // namespace Orvane
