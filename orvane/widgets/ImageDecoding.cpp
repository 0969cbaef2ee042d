#include "orvane/widgets/ImageDecoding.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>
#include <sys/stat.h>

namespace Orvane
{
// Named, not anonymous: sources are compiled in batches that share one file scope.
namespace imageDecodingDetail
{
// Beyond this a side is no picture of ours, and width * height * 4 would leave an int.
constexpr juce::uint32 largestSide = 16384;

const unsigned char pngSignature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };

bool startsWith(const unsigned char* data, std::size_t size, const unsigned char* prefix, std::size_t length)
{
    return size >= length && std::memcmp(data, prefix, length) == 0;
}

// Alpha as the framework keeps it: colours multiplied by it.
void premultiply(juce::Image& image)
{
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < pixels.height; ++y)
    {
        auto* line = pixels.getLinePointer(y);
        for (int x = 0; x < pixels.width; ++x)
        {
            auto* p = line + x * 4;
            const unsigned alpha = p[3];
            if (alpha == 255)
                continue;
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<juce::uint8>((p[c] * alpha + 127) / 255);
        }
    }
}

juce::Image fitted(const juce::Image& image, juce::Rectangle<int> fitWithin)
{
    if (!image.isValid() || fitWithin.isEmpty()
        || (image.getWidth() <= fitWithin.getWidth() && image.getHeight() <= fitWithin.getHeight()))
        return image;
    const double scale = std::min(fitWithin.getWidth() / static_cast<double>(image.getWidth()),
                                  fitWithin.getHeight() / static_cast<double>(image.getHeight()));
    const int width = std::max(1, juce::roundToInt(image.getWidth() * scale));
    const int height = std::max(1, juce::roundToInt(image.getHeight() * scale));
    return image.rescaled(width, height, juce::Graphics::highResamplingQuality);
}

//---------------------------------------------------------------------------------------------------------- PNG

struct PngSource
{
    const unsigned char* data;
    std::size_t size;
    std::size_t position;
};

// What the decoding keeps across libpng's error jump: it lives in the frame that calls setjmp and is reached
// only through a pointer, so its values after a jump are the ones last stored.
struct PngState
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    juce::Image image;
    std::vector<png_bytep> rows;
};

void readPngBytes(png_structp png, png_bytep target, png_size_t length)
{
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (source->size - source->position < length)
        png_error(png, "truncated");
    std::memcpy(target, source->data + source->position, length);
    source->position += length;
}

[[noreturn]] void pngFailed(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void pngWarning(png_structp, png_const_charp) {}

// Holds no object with a destructor: libpng may jump out of it.
__attribute__((noinline)) void readPng(PngState* state)
{
    auto* png = state->png;
    auto* info = state->info;
    png_read_info(png, info);
    const auto width = png_get_image_width(png, info);
    const auto height = png_get_image_height(png, info);
    if (width == 0 || height == 0 || width > largestSide || height > largestSide)
        png_error(png, "size");

    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 4)
        png_error(png, "layout");

    state->image = juce::Image(juce::Image::ARGB, static_cast<int>(width), static_cast<int>(height), false,
                               juce::SoftwareImageType());
    state->rows.resize(height);
    {
        const juce::Image::BitmapData pixels(state->image, juce::Image::BitmapData::writeOnly);
        for (juce::uint32 y = 0; y < height; ++y)
            state->rows[y] = pixels.getLinePointer(static_cast<int>(y));
    }
    png_read_image(png, state->rows.data());
    png_read_end(png, nullptr);
}

juce::Image decodePng(const unsigned char* data, std::size_t size)
{
    PngSource source{ data, size, 0 };
    PngState state;
    PngState* volatile kept = &state;
    state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFailed, pngWarning);
    if (state.png == nullptr)
        return {};
    state.info = png_create_info_struct(state.png);
    if (state.info == nullptr)
    {
        png_destroy_read_struct(&state.png, nullptr, nullptr);
        return {};
    }
    png_set_read_fn(state.png, &source, readPngBytes);

    volatile bool ok = false;
    if (setjmp(png_jmpbuf(state.png)) == 0)
    {
        readPng(kept);
        ok = true;
    }
    png_destroy_read_struct(&kept->png, &kept->info, nullptr);
    if (!ok)
        return {};
    premultiply(kept->image);
    return kept->image;
}

//--------------------------------------------------------------------------------------------------------- JPEG

struct JpegErrors
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    bool truncated;
};

[[noreturn]] void jpegFailed(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1); }

void jpegMessage(j_common_ptr info, int level)
{
    // A file that ends early is filled with grey by the library: a damaged picture, not one to keep.
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF)
        reinterpret_cast<JpegErrors*>(info->err)->truncated = true;
}

struct JpegState
{
    jpeg_decompress_struct info;
    JpegErrors errors;
    juce::Image image;
};

// Holds no object with a destructor: libjpeg may jump out of it.
__attribute__((noinline)) void readJpeg(JpegState* state, const unsigned char* data, std::size_t size,
                                        juce::Rectangle<int> fitWithin)
{
    auto* info = &state->info;
    jpeg_mem_src(info, data, static_cast<unsigned long>(size));
    jpeg_read_header(info, TRUE);
    if (info->image_width == 0 || info->image_height == 0 || info->image_width > largestSide
        || info->image_height > largestSide)
        jpegFailed(reinterpret_cast<j_common_ptr>(info));
    info->out_color_space = JCS_EXT_BGRA;
    // The library scales by eighths for free while decoding: as far down as the box allows.
    info->scale_num = 1;
    info->scale_denom = 1;
    if (!fitWithin.isEmpty())
        for (unsigned denominator : { 8u, 4u, 2u })
            if (info->image_width / denominator >= static_cast<unsigned>(fitWithin.getWidth())
                && info->image_height / denominator >= static_cast<unsigned>(fitWithin.getHeight()))
            {
                info->scale_denom = denominator;
                break;
            }
    jpeg_start_decompress(info);
    state->image = juce::Image(juce::Image::ARGB, static_cast<int>(info->output_width),
                               static_cast<int>(info->output_height), false, juce::SoftwareImageType());
    juce::uint8* first = nullptr;
    int stride = 0;
    {
        const juce::Image::BitmapData pixels(state->image, juce::Image::BitmapData::writeOnly);
        first = pixels.getLinePointer(0);
        stride = pixels.lineStride;
    }
    while (info->output_scanline < info->output_height)
    {
        JSAMPROW row = first + static_cast<std::ptrdiff_t>(info->output_scanline) * stride;
        jpeg_read_scanlines(info, &row, 1);
    }
    jpeg_finish_decompress(info);
}

juce::Image decodeJpeg(const unsigned char* data, std::size_t size, juce::Rectangle<int> fitWithin)
{
    auto state = std::make_unique<JpegState>();
    JpegState* volatile kept = state.get();
    state->info.err = jpeg_std_error(&state->errors.manager);
    state->errors.manager.error_exit = jpegFailed;
    state->errors.manager.emit_message = jpegMessage;
    state->errors.truncated = false;
    jpeg_create_decompress(&state->info);

    volatile bool ok = false;
    if (setjmp(kept->errors.jump) == 0)
    {
        readJpeg(kept, data, size, fitWithin);
        ok = !kept->errors.truncated;
    }
    jpeg_destroy_decompress(&kept->info);
    if (!ok)
        return {};
    return kept->image;
}
} // namespace imageDecodingDetail

juce::Image decodeImageData(const void* data, std::size_t size, juce::Rectangle<int> fitWithin)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (bytes == nullptr || size == 0)
        return {};
    if (imageDecodingDetail::startsWith(bytes, size, imageDecodingDetail::pngSignature,
                                        sizeof imageDecodingDetail::pngSignature))
        return imageDecodingDetail::fitted(imageDecodingDetail::decodePng(bytes, size), fitWithin);
    const unsigned char jpegStart[] = { 0xff, 0xd8, 0xff };
    if (imageDecodingDetail::startsWith(bytes, size, jpegStart, sizeof jpegStart))
        return imageDecodingDetail::fitted(imageDecodingDetail::decodeJpeg(bytes, size, fitWithin), fitWithin);
    // What is neither is left to the framework's own readers (GIF), which raise no jumps.
    juce::MemoryInputStream stream(data, size, false);
    auto* format = juce::ImageFileFormat::findImageFormatForStream(stream);
    if (format == nullptr || dynamic_cast<juce::PNGImageFormat*>(format) != nullptr
        || dynamic_cast<juce::JPEGImageFormat*>(format) != nullptr)
        return {};
    return imageDecodingDetail::fitted(format->decodeImage(stream), fitWithin);
}

juce::Image decodeImageFile(const juce::File& file, juce::Rectangle<int> fitWithin)
{
    juce::MemoryBlock content;
    if (!file.loadFileAsData(content))
        return {};
    return decodeImageData(content.getData(), content.getSize(), fitWithin);
}

//-------------------------------------------------------------------------------------------- DecodedImageCache

DecodedImageCache::DecodedImageCache(std::size_t byteLimit) : limit(byteLimit) {}

DecodedImageCache& DecodedImageCache::shared()
{
    static DecodedImageCache cache(std::size_t{ 16 } << 20);
    return cache;
}

std::size_t DecodedImageCache::bytesOf(const juce::Image& image)
{
    if (!image.isValid())
        return 0;
    return static_cast<std::size_t>(image.getWidth()) * static_cast<std::size_t>(image.getHeight())
           * static_cast<std::size_t>(image.getFormat() == juce::Image::SingleChannel ? 1 : 4);
}

juce::Image DecodedImageCache::get(const juce::String& key)
{
    const std::lock_guard guard(lock);
    const auto found = entries.find(key);
    if (found == entries.end())
        return {};
    order.splice(order.begin(), order, found->second.position);
    return found->second.image;
}

void DecodedImageCache::put(const juce::String& key, const juce::Image& image)
{
    const std::lock_guard guard(lock);
    removeLocked(key);
    const auto size = bytesOf(image);
    if (size == 0 || size > limit)
        return;
    order.push_front(key);
    entries.emplace(key, Entry{ image, order.begin() });
    bytes += size;
    while (bytes > limit && !order.empty())
        removeLocked(order.back());
}

void DecodedImageCache::remove(const juce::String& key)
{
    const std::lock_guard guard(lock);
    removeLocked(key);
}

void DecodedImageCache::removeLocked(const juce::String& key)
{
    const auto found = entries.find(key);
    if (found == entries.end())
        return;
    bytes -= bytesOf(found->second.image);
    order.erase(found->second.position);
    entries.erase(found);
}

void DecodedImageCache::clear()
{
    const std::lock_guard guard(lock);
    entries.clear();
    order.clear();
    bytes = 0;
}

std::size_t DecodedImageCache::getBytes() const
{
    const std::lock_guard guard(lock);
    return bytes;
}

juce::Image DecodedImageCache::getFile(const juce::File& file, juce::Rectangle<int> fitWithin)
{
    struct stat status = {};
    if (::stat(file.getFullPathName().toRawUTF8(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    const auto key = file.getFullPathName() + "|" + juce::String(static_cast<juce::int64>(status.st_ino)) + "|"
                     + juce::String(static_cast<juce::int64>(status.st_size)) + "|"
                     + juce::String(static_cast<juce::int64>(status.st_mtim.tv_sec)) + "."
                     + juce::String(static_cast<juce::int64>(status.st_mtim.tv_nsec)) + "|"
                     + juce::String(fitWithin.getWidth()) + "x" + juce::String(fitWithin.getHeight());
    if (auto image = get(key); image.isValid())
        return image;
    auto image = decodeImageFile(file, fitWithin);
    if (image.isValid())
        put(key, image);
    return image;
}
} // namespace Orvane
