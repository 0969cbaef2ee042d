// Pictures from outside (store images, the cache folder) through the image service's decoder, whole and
// fitted within a shown size, in every format it accepts.
#include "fuzz/FuzzSupport.h"
#include "orvane/widgets/ImageDecoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto whole = Orvane::decodeImageData(data, size);
    if (whole.isValid() && (whole.getWidth() <= 0 || whole.getHeight() <= 0))
        __builtin_trap();
    const juce::Rectangle<int> shown(0, 0, 48, 32);
    const auto fitted = Orvane::decodeImageData(data, size, shown);
    if (fitted.isValid() && (fitted.getWidth() > shown.getWidth() || fitted.getHeight() > shown.getHeight()))
        __builtin_trap(); // kept larger than it is shown
    return 0;
}
