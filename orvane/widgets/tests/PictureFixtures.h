#pragma once

// Pictures written by the real encoders (giflib, libpng) for the tests of the picture decoder and of the
// services that take pictures from outside.

#include <gif_lib.h>
#include <juce_graphics/juce_graphics.h>
#include <png.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace pictureFixtures
{
// A GIF written by giflib: a palette of 256 shades, one frame placed at `frame` on a screen of the given size
// (the frame may reach past it), its pixels the palette index `pixel` gives.
struct GifPicture
{
    int screenWidth = 0, screenHeight = 0;
    juce::Rectangle<int> frame;
    bool interlaced = false;
    int transparent = NO_TRANSPARENT_COLOR;
    std::function<int(int, int)> pixel = [](int x, int y) { return (x * 3 + y * 7) & 0xff; };
    int extraFrames = 0;
};

inline juce::Colour paletteColour(int index)
{
    return juce::Colour(static_cast<juce::uint8>(index), static_cast<juce::uint8>(255 - index),
                        static_cast<juce::uint8>(index * 5));
}

inline std::string gifBytes(const GifPicture& picture)
{
    std::string bytes;
    int error = 0;
    auto* gif = EGifOpen(
        &bytes,
        [](GifFileType* file, const GifByteType* data, int length) {
            static_cast<std::string*>(file->UserData)
                ->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
            return length;
        },
        &error);
    if (gif == nullptr)
        return {};
    bool ok = true;
    GifColorType colours[256];
    for (int i = 0; i < 256; ++i)
    {
        const auto colour = paletteColour(i);
        colours[i] = { colour.getRed(), colour.getGreen(), colour.getBlue() };
    }
    auto* map = GifMakeMapObject(256, colours);
    EGifSetGifVersion(gif, true);
    ok = ok && EGifPutScreenDesc(gif, picture.screenWidth, picture.screenHeight, 8, 0, map) == GIF_OK;
    for (int frameNumber = 0; frameNumber <= picture.extraFrames; ++frameNumber)
    {
        if (picture.transparent != NO_TRANSPARENT_COLOR)
        {
            GraphicsControlBlock control{};
            control.TransparentColor = picture.transparent;
            GifByteType extension[4];
            const auto length = EGifGCBToExtension(&control, extension);
            ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) == GIF_OK;
        }
        const auto& frame = picture.frame;
        ok = ok
             && EGifPutImageDesc(gif, frame.getX(), frame.getY(), frame.getWidth(), frame.getHeight(),
                                 picture.interlaced, nullptr)
                    == GIF_OK;
        std::vector<int> order;
        if (picture.interlaced)
            for (const auto& [start, step] : { std::pair{ 0, 8 }, { 4, 8 }, { 2, 4 }, { 1, 2 } })
                for (int y = start; y < frame.getHeight(); y += step)
                    order.push_back(y);
        else
            for (int y = 0; y < frame.getHeight(); ++y)
                order.push_back(y);
        std::vector<GifPixelType> line(static_cast<std::size_t>(frame.getWidth()));
        for (const int y : order)
        {
            for (int x = 0; x < frame.getWidth(); ++x)
                line[static_cast<std::size_t>(x)] = static_cast<GifPixelType>(picture.pixel(x, y) + frameNumber);
            ok = ok && EGifPutLine(gif, line.data(), frame.getWidth()) == GIF_OK;
        }
    }
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    GifFreeMapObject(map);
    // Empty when giflib refused the picture: no test takes that for a GIF.
    return ok ? bytes : std::string();
}

// Where the first image descriptor (",") starts: after the 13-byte header, the global palette and the
// extensions before it.
inline std::size_t gifFrameStart(const std::string& gif)
{
    const auto flags = static_cast<unsigned char>(gif[10]);
    std::size_t at = 13 + ((flags & 0x80) != 0 ? 3u * (2u << (flags & 7)) : 0u);
    while (gif[at] == '!')
    {
        at += 2;
        while (gif[at] != 0)
            at += 1 + static_cast<unsigned char>(gif[at]);
        ++at;
    }
    return at;
}

inline void putShort(std::string& bytes, std::size_t at, int value)
{
    bytes[at] = static_cast<char>(value & 0xff);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xff);
}

// What a PNG of `largePng` shows: an RGB gradient; black in one bit a pixel (quick to write at any size); or
// RGB noise, which compresses worst.
enum class PngContent
{
    gradient,
    black,
    noise
};

// A PNG of the given size written by libpng one row at a time (an interlaced one row by row for each pass), so
// that even a 16384 x 16384 one costs no more than a row.
inline std::string largePng(int width, int height, PngContent content = PngContent::gradient, bool interlaced = false)
{
    std::string bytes;
    auto* png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    auto* info = png_create_info_struct(png);
    png_set_write_fn(
        png, &bytes,
        [](png_structp p, png_bytep data, png_size_t length) {
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), length);
        },
        nullptr);
    png_set_compression_level(png, 1);
    const bool black = content == PngContent::black;
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), black ? 1 : 8,
                 black ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const int passes = png_set_interlace_handling(png);
    std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
    std::uint32_t noise = 7;
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width && !black; ++x)
            {
                auto* pixel = &row[static_cast<std::size_t>(x) * 3];
                for (int c = 0; c < 3; ++c)
                {
                    noise = noise * 1664525u + 1013904223u;
                    pixel[c] = static_cast<png_byte>(noise >> 24);
                }
                if (content == PngContent::gradient)
                {
                    pixel[0] = static_cast<png_byte>(x * 255 / width);
                    pixel[1] = static_cast<png_byte>(y * 255 / height);
                    pixel[2] = 128;
                }
            }
            png_write_row(png, row.data());
        }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}
} // namespace pictureFixtures
