/*
 * Turns PNG, JPEG or GIF bytes into premultiplied ARGB images, shrunk to fit a box, and keeps
 * recent results in a cache limited by bytes. The leading bytes choose the decoder, which passes
 * its rows from top to bottom to a RowReducer that averages them down. A damaged or unsupported
 * picture comes back as an invalid image. libpng and libjpeg report errors by a long jump, so what
 * must survive one is held in a state struct owned by the function that calls setjmp. The cache
 * looks files up by identity and box size, and guards its entries with one lock.
 */
#include "orvane/widgets/ImageDecoding.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <jerror.h>
#include <sys/stat.h>

namespace Orvane
{
// Named, not anonymous: sources are compiled in batches that share one file scope.
namespace imageDecodingDetail
{
// Takes long long so that the unsigned sizes of libpng and libjpeg and the signed ones of giflib
// are compared without wrapping. The decoders call it before they allocate for a size or cast it
// to int.
bool sideAllowed(long long side) { return side > 0 && side <= largestPictureSide; }

const unsigned char pngSignature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };

bool startsWith(const unsigned char* data, std::size_t size, const unsigned char* prefix, std::size_t length)
{
    // The length test comes first, so memcmp stays within short data.
    return size >= length && std::memcmp(data, prefix, length) == 0;
}

// Alpha as the framework keeps it: colours multiplied by it.
void premultiplyRow(juce::uint8* row, int width)
{
    for (int x = 0; x < width; ++x)
    {
        auto* p = row + x * 4;
        const unsigned alpha = p[3];
        // Only a shortcut: with alpha 255 the formula below gives the colour back unchanged.
        if (alpha == 255)
            continue;
        // Adding 127 rounds to nearest: colour 200 with alpha 128 gives 25727 / 255 = 100. Alpha 0
        // turns every colour to 0.
        for (int c = 0; c < 3; ++c)
            p[c] = static_cast<juce::uint8>((p[c] * alpha + 127) / 255);
    }
}

// Shrinks only, and an empty box means no limit. The smaller ratio wins, so 4000 x 3000 in a 1000
// x 1000 box becomes 1000 x 750. The floor of 1 keeps thin pictures alive: 5000 x 2 in 100 x 100
// would otherwise round to a height of 0.
juce::Rectangle<int> fittedSize(int width, int height, juce::Rectangle<int> fitWithin)
{
    if (fitWithin.isEmpty() || (width <= fitWithin.getWidth() && height <= fitWithin.getHeight()))
        return { width, height };
    const double scale = std::min(fitWithin.getWidth() / static_cast<double>(width),
                                  fitWithin.getHeight() / static_cast<double>(height));
    return { std::max(1, juce::roundToInt(width * scale)), std::max(1, juce::roundToInt(height * scale)) };
}

// Takes a picture's rows top to bottom (premultiplied BGRA, as the framework's ARGB images keep them) and makes
// the picture at its fitted size, each pixel the mean of the source pixels it covers: only one row of sums is
// held, not the whole picture.
class RowReducer
{
public:
    RowReducer(int width, int height, juce::Rectangle<int> fitWithin)
        : sourceWidth(width),
          sourceHeight(height),
          target(fittedSize(width, height, fitWithin))
    {
        // The pixels start uncleared, which is fine because finish gives the image out only after
        // every row has been taken. A software image is asked for because first and stride are
        // used long after the BitmapData is gone; they stay valid while image holds the pixels.
        image = juce::Image(juce::Image::ARGB, target.getWidth(), target.getHeight(), false, juce::SoftwareImageType());
        const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
        first = pixels.getLinePointer(0);
        stride = pixels.lineStride;
        if (!whole())
        {
            columnOf.resize(static_cast<std::size_t>(sourceWidth));
            columnWidth.assign(static_cast<std::size_t>(target.getWidth()), 0);
            for (int x = 0; x < sourceWidth; ++x)
            {
                // Spreads the source columns as evenly as whole numbers allow: 10 columns into 4
                // gives widths 3, 2, 3, 2. The target is no wider than the source, so each target
                // column gets at least one and flush does not divide by zero. The product is
                // formed in long long so it cannot overflow int.
                const auto column = static_cast<int>(static_cast<long long>(x) * target.getWidth() / sourceWidth);
                columnOf[static_cast<std::size_t>(x)] = column;
                ++columnWidth[static_cast<std::size_t>(column)];
            }
            sums.assign(static_cast<std::size_t>(target.getWidth()) * 4, 0);
        }
    }

    void add(const juce::uint8* row)
    {
        // At full size there is nothing to average, so the row is copied straight into the image.
        // The caller's row must hold sourceWidth * 4 bytes.
        if (whole())
        {
            std::memcpy(first + static_cast<std::ptrdiff_t>(rowsTaken++) * stride, row,
                        static_cast<std::size_t>(sourceWidth) * 4);
            return;
        }
        // Rows are grouped like the columns: of 10 rows for a height of 4, rows 0 to 2 form band
        // 0, and row 3 opens band 1 and so writes band 0 out. This works only when rows arrive in
        // order.
        const auto band = static_cast<int>(static_cast<long long>(rowsTaken) * target.getHeight() / sourceHeight);
        if (band != currentBand)
            flush();
        currentBand = band;
        for (int x = 0; x < sourceWidth; ++x)
        {
            auto* sum = &sums[static_cast<std::size_t>(columnOf[static_cast<std::size_t>(x)]) * 4];
            for (int c = 0; c < 4; ++c)
                sum[c] += row[x * 4 + c];
        }
        ++rowsInBand;
        ++rowsTaken;
    }

    // Valid once every row has been given.
    juce::Image finish()
    {
        // The last band has no following row to push it out.
        if (!whole())
            flush();
        // With too few rows part of the image would be unwritten memory, so an invalid image is
        // returned.
        return rowsTaken == sourceHeight ? image : juce::Image();
    }

private:
    bool whole() const { return target.getWidth() == sourceWidth && target.getHeight() == sourceHeight; }

    void flush()
    {
        // Reached when finish is called before any row was added; the mean would then divide by
        // zero.
        if (rowsInBand == 0)
            return;
        auto* line = first + static_cast<std::ptrdiff_t>(currentBand) * stride;
        for (int column = 0; column < target.getWidth(); ++column)
        {
            const std::uint64_t count =
                static_cast<std::uint64_t>(columnWidth[static_cast<std::size_t>(column)]) * rowsInBand;
            auto* sum = &sums[static_cast<std::size_t>(column) * 4];
            for (int c = 0; c < 4; ++c)
            {
                // Half the count rounds to nearest: a sum of 10 over 4 pixels gives 3. Since the
                // colours are already multiplied by alpha, transparent pixels do not tint their
                // neighbours. The sum is then cleared for the next band.
                line[column * 4 + c] = static_cast<juce::uint8>((sum[c] + count / 2) / count);
                sum[c] = 0;
            }
        }
        rowsInBand = 0;
    }

    const int sourceWidth, sourceHeight;
    const juce::Rectangle<int> target;
    juce::Image image;
    juce::uint8* first = nullptr;
    int stride = 0;
    std::vector<int> columnOf, columnWidth;
    // 64 bits wide, since 255 times the source pixels under one target pixel passes 32 bits at
    // about 16.8 million pixels.
    std::vector<std::uint64_t> sums;
    int rowsTaken = 0, currentBand = 0;
    std::uint64_t rowsInBand = 0;
};

//---------------------------------------------------------------------------------------------------------- PNG

struct PngSource
{
    const unsigned char* data;
    std::size_t size;
    // Stays at or below size, so size - position cannot wrap.
    std::size_t position;
};

// What the decoding keeps across libpng's error jump: it lives in the frame that calls setjmp and is reached
// only through a pointer, so its values after a jump are the ones last stored.
struct PngState
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    juce::Rectangle<int> fitWithin;
    std::unique_ptr<RowReducer> reducer;
    std::vector<juce::uint8> row;
    // An interlaced picture comes whole: its passes fill every row over and over.
    juce::Image whole;
    // Point into the pixels of whole, so they are good only as long as it is.
    std::vector<png_bytep> rows;
};

void readPngBytes(png_structp png, png_bytep target, png_size_t length)
{
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    // Comparing with what is left avoids the overflow that position + length could have. png_error
    // does not return, so a short file ends the decoding here.
    if (source->size - source->position < length)
        png_error(png, "truncated");
    std::memcpy(target, source->data + source->position, length);
    source->position += length;
}

// Returns to the setjmp in decodePng. libpng requires that its error handler does not return.
[[noreturn]] void pngFailed(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Replaces libpng's default handler, which would print the warning.
void pngWarning(png_structp, png_const_charp) {}

// Kept apart from readPng so that the temporaries made here are destroyed before libpng runs again
// and may jump.
void startPngRows(PngState* state, int width, int height)
{
    state->reducer = std::make_unique<RowReducer>(width, height, state->fitWithin);
    state->row.resize(static_cast<std::size_t>(width) * 4);
}

// Separate from readPng for the same reason: the BitmapData must be gone before libpng can jump.
// The row pointers outlive it because the image is a software one.
void makeWholePng(PngState* state, int width, int height)
{
    state->whole = juce::Image(juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
    state->rows.resize(static_cast<std::size_t>(height));
    const juce::Image::BitmapData pixels(state->whole, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
        state->rows[static_cast<std::size_t>(y)] = pixels.getLinePointer(y);
}

// Holds no object with a destructor: libpng may jump out of it.
__attribute__((noinline)) void readPng(PngState* state)
{
    auto* png = state->png;
    auto* info = state->info;
    png_read_info(png, info);
    const auto width = png_get_image_width(png, info);
    const auto height = png_get_image_height(png, info);
    // png_error serves as the way out, so a refused size takes the same clean-up path as a damaged
    // file.
    if (!sideAllowed(width) || !sideAllowed(height))
        png_error(png, "size");

    // These requests bring each PNG kind to 8-bit BGRA: palettes, low-depth grey and transparency
    // chunks are expanded, 16-bit samples cut to 8, grey spread to three channels, and alpha 255
    // added where there is none. They take effect only if made before png_read_update_info.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    const bool interlaced = png_set_interlace_handling(png) > 1;
    png_read_update_info(png, info);
    // The row buffers are sized at four bytes a pixel; any other layout would not match them.
    if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 4)
        png_error(png, "layout");

    if (interlaced)
    {
        makeWholePng(state, static_cast<int>(width), static_cast<int>(height));
        png_read_image(png, state->rows.data());
    }
    else
    {
        startPngRows(state, static_cast<int>(width), static_cast<int>(height));
        for (juce::uint32 y = 0; y < height; ++y)
        {
            png_read_row(png, state->row.data(), nullptr);
            // libpng delivers plain colours, and they must be multiplied by alpha before the
            // reducer averages them.
            premultiplyRow(state->row.data(), static_cast<int>(width));
            state->reducer->add(state->row.data());
        }
    }
    // Reads on to the end of the file, so damage after the last row also makes the decoding fail.
    png_read_end(png, nullptr);
}

juce::Image reduceWhole(const juce::Image& whole, juce::Rectangle<int> fitWithin)
{
    // Premultiplies in place, so the pixels of whole are changed and it should not be used as a
    // picture afterwards.
    const juce::Image::BitmapData pixels(whole, juce::Image::BitmapData::readWrite);
    RowReducer reducer(pixels.width, pixels.height, fitWithin);
    for (int y = 0; y < pixels.height; ++y)
    {
        premultiplyRow(pixels.getLinePointer(y), pixels.width);
        reducer.add(pixels.getLinePointer(y));
    }
    return reducer.finish();
}

juce::Image decodePng(const unsigned char* data, std::size_t size, juce::Rectangle<int> fitWithin)
{
    PngSource source{ data, size, 0 };
    PngState state;
    state.fitWithin = fitWithin;
    // After a long jump, a plain local changed since setjmp has no defined value. The pointer is
    // volatile and set beforehand, so state can be reached through it on both paths.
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

    // Volatile because it is written between setjmp and a possible jump; it stays false when
    // readPng is left early.
    volatile bool ok = false;
    if (setjmp(png_jmpbuf(state.png)) == 0)
    {
        readPng(kept);
        ok = true;
    }
    // Runs after success and failure alike, so libpng's structs are released once either way.
    png_destroy_read_struct(&kept->png, &kept->info, nullptr);
    if (!ok)
        return {};
    // Only an interlaced picture fills whole; any other has gone through the reducer row by row.
    if (kept->whole.isValid())
        return reduceWhole(kept->whole, fitWithin);
    return kept->reducer != nullptr ? kept->reducer->finish() : juce::Image();
}

//--------------------------------------------------------------------------------------------------------- JPEG

struct JpegErrors
{
    // Must stay the first member: the handlers get a pointer to it and cast that back to
    // JpegErrors.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    bool truncated;
};

// Stands in for the library's own handler, which would end the process, and goes back to the
// setjmp in decodeJpeg.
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
    juce::Rectangle<int> fitWithin;
    std::unique_ptr<RowReducer> reducer;
    std::vector<juce::uint8> row;
};

// Its own function so that no temporary is alive in readJpeg when libjpeg jumps.
void startJpegRows(JpegState* state, int width, int height)
{
    state->reducer = std::make_unique<RowReducer>(width, height, state->fitWithin);
    state->row.resize(static_cast<std::size_t>(width) * 4);
}

// Holds no object with a destructor: libjpeg may jump out of it.
__attribute__((noinline)) void readJpeg(JpegState* state, const unsigned char* data, std::size_t size)
{
    auto* info = &state->info;
    const auto fitWithin = state->fitWithin;
    jpeg_mem_src(info, data, static_cast<unsigned long>(size));
    jpeg_read_header(info, TRUE);
    // Tests the full size from the header, before any scaling.
    if (!sideAllowed(info->image_width) || !sideAllowed(info->image_height))
        jpegFailed(reinterpret_cast<j_common_ptr>(info));
    // Gives the reducer's byte order directly. The fourth byte is filled with 255, so the rows
    // need no premultiplying.
    info->out_color_space = JCS_EXT_BGRA;
    // The library scales by eighths for free while decoding: as far down as the box allows.
    info->scale_num = 1;
    info->scale_denom = 1;
    // Tries the strongest reduction first and takes it only if both sides still cover the box. For
    // 4000 x 3000 and a box of 800 x 600, an eighth gives a width of 500, too small; a quarter
    // gives 1000 x 750, which the reducer then brings to 800 x 600. The choice must fall between
    // reading the header and starting the decoding.
    if (!fitWithin.isEmpty())
        for (unsigned denominator : { 8u, 4u, 2u })
            if (info->image_width / denominator >= static_cast<unsigned>(fitWithin.getWidth())
                && info->image_height / denominator >= static_cast<unsigned>(fitWithin.getHeight()))
            {
                info->scale_denom = denominator;
                break;
            }
    jpeg_start_decompress(info);
    // The output size includes the scaling and is settled by jpeg_start_decompress, so the reducer
    // cannot be made earlier.
    startJpegRows(state, static_cast<int>(info->output_width), static_cast<int>(info->output_height));
    while (info->output_scanline < info->output_height)
    {
        JSAMPROW row = state->row.data();
        jpeg_read_scanlines(info, &row, 1);
        state->reducer->add(row);
    }
    jpeg_finish_decompress(info);
}

juce::Image decodeJpeg(const unsigned char* data, std::size_t size, juce::Rectangle<int> fitWithin)
{
    auto state = std::make_unique<JpegState>();
    JpegState* volatile kept = state.get();
    state->fitWithin = fitWithin;
    // jpeg_std_error fills in every handler, so the two replacements have to follow it.
    state->info.err = jpeg_std_error(&state->errors.manager);
    state->errors.manager.error_exit = jpegFailed;
    state->errors.manager.emit_message = jpegMessage;
    state->errors.truncated = false;
    jpeg_create_decompress(&state->info);

    volatile bool ok = false;
    if (setjmp(kept->errors.jump) == 0)
    {
        readJpeg(kept, data, size);
        // A file that ended early can decode without an error, so the flag set by jpegMessage is
        // checked as well.
        ok = !kept->errors.truncated;
    }
    jpeg_destroy_decompress(&kept->info);
    if (!ok || kept->reducer == nullptr)
        return {};
    return kept->reducer->finish();
}

//---------------------------------------------------------------------------------------------------------- GIF

struct GifSource
{
    const unsigned char* data;
    std::size_t size;
    std::size_t position;
};

// giflib reports a short read as a truncated file.
int readGifBytes(GifFileType* gif, GifByteType* target, int length)
{
    auto* source = static_cast<GifSource*>(gif->UserData);
    // Copies no more than is left and treats a negative length as 0; at the end of the data it
    // returns 0.
    const auto count = std::min(static_cast<std::size_t>(std::max(length, 0)), source->size - source->position);
    std::memcpy(target, source->data + source->position, count);
    source->position += count;
    return static_cast<int>(count);
}

struct GifCloser
{
    void operator()(GifFileType* gif) const
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// The row of an interlaced frame that its i-th line fills: every 8th from 0, every 8th from 4, every 4th from 2,
// every 2nd from 1.
int interlacedRow(int line, int height)
{
    // For a height of 10 the passes hold 2, 1 and 2 lines, filling rows 0, 8, then 4, then 2, 6;
    // the other five lines fill 1, 3, 5, 7, 9. The additions round each count up, so heights that
    // are no multiple of 8 work too.
    const int firstPass = (height + 7) / 8, secondPass = (height + 3) / 8, thirdPass = (height + 1) / 4;
    if (line < firstPass)
        return line * 8;
    line -= firstPass;
    if (line < secondPass)
        return 4 + line * 8;
    line -= secondPass;
    if (line < thirdPass)
        return 2 + line * 4;
    return 1 + (line - thirdPass) * 2;
}

bool skipGifBlocks(GifFileType* gif, GifByteType* block, bool extension)
{
    // giflib sets block to null after the last sub-block, which ends the loop; a null block at the
    // start counts as success.
    while (block != nullptr)
        if ((extension ? DGifGetExtensionNext(gif, &block) : DGifGetCodeNext(gif, &block)) == GIF_ERROR)
            return false;
    return true;
}

// The first frame as palette indices, clipped to the logical screen; the rest of the file is walked through
// without decoding, so that a file cut short anywhere is found out.
struct GifFrame
{
    juce::Rectangle<int> area; // within the screen
    std::vector<GifByteType> indices;
    std::array<juce::PixelARGB, 256> colours{};
    bool present = false;
};

bool readGifFrame(GifFileType* gif, int transparent, GifFrame& frame)
{
    const auto& description = gif->Image;
    if (!sideAllowed(description.Width) || !sideAllowed(description.Height))
        return false;
    // A frame's own palette goes before the one shared by the file; with neither, the frame is
    // refused.
    const auto* map = description.ColorMap != nullptr ? description.ColorMap : gif->SColorMap;
    if (map == nullptr || map->Colors == nullptr)
        return false;
    // Indices the palette does not reach stay transparent, as does the transparent one.
    for (int i = 0; i < std::min(map->ColorCount, 256); ++i)
        if (i != transparent)
            frame.colours[static_cast<std::size_t>(i)] =
                juce::PixelARGB(255, map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue);

    const juce::Rectangle<int> placed(description.Left, description.Top, description.Width, description.Height);
    // Empty when the frame lies wholly outside the screen; no indices are stored then, but its
    // lines are still read.
    frame.area = placed.getIntersection({ 0, 0, gif->SWidth, gif->SHeight });
    frame.indices.resize(static_cast<std::size_t>(frame.area.getWidth())
                         * static_cast<std::size_t>(frame.area.getHeight()));
    std::vector<GifPixelType> line(static_cast<std::size_t>(description.Width));
    for (int i = 0; i < description.Height; ++i)
    {
        // Each line has to be decoded, even one that is clipped away, because the compressed data
        // can only be read in sequence.
        if (DGifGetLine(gif, line.data(), description.Width) == GIF_ERROR)
            return false;
        const int y =
            description.Top + (description.Interlace ? interlacedRow(i, description.Height) : i) - frame.area.getY();
        if (frame.area.isEmpty() || y < 0 || y >= frame.area.getHeight())
            continue;
        std::memcpy(
            frame.indices.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.area.getWidth()),
            line.data() + (frame.area.getX() - description.Left), static_cast<std::size_t>(frame.area.getWidth()));
    }
    // Set only when all lines were read; from then on decodeGif passes over further frames.
    frame.present = true;
    return true;
}

juce::Image decodeGif(const unsigned char* data, std::size_t size, juce::Rectangle<int> fitWithin)
{
    GifSource source{ data, size, 0 };
    int error = 0;
    // source is declared before gif and so outlives it, as giflib keeps a pointer to it.
    const std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&source, readGifBytes, &error));
    if (gif == nullptr)
        return {};
    const int width = gif->SWidth, height = gif->SHeight;
    if (!sideAllowed(width) || !sideAllowed(height))
        return {};

    GifFrame frame;
    // Matches no palette index, so without a control block each palette colour stays opaque.
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;)
    {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR)
            return {};
        if (type == TERMINATE_RECORD_TYPE)
            break;
        if (type == EXTENSION_RECORD_TYPE)
        {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR)
                return {};
            GraphicsControlBlock control{};
            // Only a control block ahead of the first frame counts, the last one if there are
            // several. block[0] is the length of the data that starts at block + 1.
            if (!frame.present && code == GRAPHICS_EXT_FUNC_CODE && block != nullptr
                && DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
                transparent = control.TransparentColor;
            if (!skipGifBlocks(gif.get(), block, true))
                return {};
        }
        else if (type == IMAGE_DESC_RECORD_TYPE)
        {
            if (DGifGetImageDesc(gif.get()) == GIF_ERROR)
                return {};
            // Later frames are passed over in compressed form, block by block, which still notices
            // a file that breaks off.
            if (frame.present)
            {
                int codeSize = 0;
                GifByteType* block = nullptr;
                if (DGifGetCode(gif.get(), &codeSize, &block) == GIF_ERROR || !skipGifBlocks(gif.get(), block, false))
                    return {};
            }
            else if (!readGifFrame(gif.get(), transparent, frame))
                return {};
        }
        else
            return {};
    }
    if (!frame.present || frame.area.isEmpty())
        return {};

    // The picture has the size of the logical screen, not of the frame; what the frame leaves
    // uncovered is transparent.
    RowReducer reducer(width, height, fitWithin);
    std::vector<juce::PixelARGB> row(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y)
    {
        std::fill(row.begin(), row.end(), juce::PixelARGB(0, 0, 0, 0));
        if (y >= frame.area.getY() && y < frame.area.getBottom())
        {
            const auto* indices =
                frame.indices.data()
                + static_cast<std::size_t>(y - frame.area.getY()) * static_cast<std::size_t>(frame.area.getWidth());
            // Indices are single bytes and there are 256 colours, so the lookup stays in range.
            for (int x = 0; x < frame.area.getWidth(); ++x)
                row[static_cast<std::size_t>(frame.area.getX() + x)] = frame.colours[indices[x]];
        }
        // Each pixel is either opaque or all zero, so the row already counts as premultiplied.
        reducer.add(reinterpret_cast<const juce::uint8*>(row.data()));
    }
    return reducer.finish();
}
} // namespace imageDecodingDetail

juce::Image decodeImageData(const void* data, std::size_t size, juce::Rectangle<int> fitWithin)
{
    namespace detail = imageDecodingDetail;
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (bytes == nullptr || size == 0)
        return {};
    // The content decides the format and no file name is consulted. Data matching none of the
    // signatures gives an invalid image.
    if (detail::startsWith(bytes, size, detail::pngSignature, sizeof detail::pngSignature))
        return detail::decodePng(bytes, size, fitWithin);
    const unsigned char jpegStart[] = { 0xff, 0xd8, 0xff };
    if (detail::startsWith(bytes, size, jpegStart, sizeof jpegStart))
        return detail::decodeJpeg(bytes, size, fitWithin);
    const unsigned char gif87[] = { 'G', 'I', 'F', '8', '7', 'a' }, gif89[] = { 'G', 'I', 'F', '8', '9', 'a' };
    if (detail::startsWith(bytes, size, gif87, sizeof gif87) || detail::startsWith(bytes, size, gif89, sizeof gif89))
        return detail::decodeGif(bytes, size, fitWithin);
    return {};
}

juce::Image decodeImageFile(const juce::File& file, juce::Rectangle<int> fitWithin)
{
    // Checked before loading, so an oversized file is not read into memory at all.
    if (file.getSize() > static_cast<juce::int64>(largestPictureFile))
        return {};
    juce::MemoryBlock content;
    if (!file.loadFileAsData(content))
        return {};
    return decodeImageData(content.getData(), content.getSize(), fitWithin);
}

//-------------------------------------------------------------------------------------------- DecodedImageCache

DecodedImageCache::DecodedImageCache(std::size_t byteLimit) : limit(byteLimit) {}

DecodedImageCache& DecodedImageCache::shared()
{
    // 16 shifted by 20 is 16,777,216 bytes. The cache is created on the first call, which C++
    // makes thread-safe for a local static.
    static DecodedImageCache cache(std::size_t{ 16 } << 20);
    return cache;
}

// Counts pixels without row padding. What matters is that an image gives the same figure each
// time, as put adds it and removeLocked subtracts it.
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
    // Moves the key to the front as the most recently used; splice keeps the stored list position
    // valid.
    order.splice(order.begin(), order, found->second.position);
    // juce::Image copies share their pixels, so drawing into the returned image would change the
    // cached one.
    return found->second.image;
}

void DecodedImageCache::put(const juce::String& key, const juce::Image& image)
{
    const std::lock_guard guard(lock);
    // Comes before the size test, so putting an invalid or oversized image still drops the older
    // entry under that key.
    removeLocked(key);
    const auto size = bytesOf(image);
    if (size == 0 || size > limit)
        return;
    order.push_front(key);
    entries.emplace(key, Entry{ image, order.begin() });
    // Pixels stored under several keys are charged once: a 100 x 100 ARGB image under two keys
    // adds 40,000 bytes, not 80,000.
    if (++keysOfPixels[image.getPixelData()] == 1)
        bytes += size;
    // Drops the least recently used entries. The new one is at the front and fits the limit by
    // itself, so it survives. Removing a key whose pixels another key shares frees nothing, and
    // the loop then goes on.
    while (bytes > limit && !order.empty())
        removeLocked(order.back());
}

void DecodedImageCache::remove(const juce::String& key)
{
    const std::lock_guard guard(lock);
    removeLocked(key);
}

// The caller must hold the lock. Bytes are given back only when the last key for the pixels goes.
void DecodedImageCache::removeLocked(const juce::String& key)
{
    const auto found = entries.find(key);
    if (found == entries.end())
        return;
    const auto sharing = keysOfPixels.find(found->second.image.getPixelData());
    if (sharing != keysOfPixels.end() && --sharing->second == 0)
    {
        keysOfPixels.erase(sharing);
        bytes -= bytesOf(found->second.image);
    }
    // When put evicts, key refers to the very list node erased here, so it must not be used after
    // this; the entry is erased by iterator.
    order.erase(found->second.position);
    entries.erase(found);
}

void DecodedImageCache::clear()
{
    const std::lock_guard guard(lock);
    entries.clear();
    order.clear();
    keysOfPixels.clear();
    bytes = 0;
}

std::size_t DecodedImageCache::getBytes() const
{
    const std::lock_guard guard(lock);
    return bytes;
}

// Inode, size and modification time are part of the key, so a replaced or edited file misses its
// old entry, which later ages out. The box's size counts but its position does not. An empty key
// means the path is missing or no regular file.
juce::String DecodedImageCache::fileKey(const juce::File& file, juce::Rectangle<int> fitWithin)
{
    struct stat status = {};
    if (::stat(file.getFullPathName().toRawUTF8(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    return file.getFullPathName() + "|" + juce::String(static_cast<juce::int64>(status.st_ino)) + "|"
           + juce::String(static_cast<juce::int64>(status.st_size)) + "|"
           + juce::String(static_cast<juce::int64>(status.st_mtim.tv_sec)) + "."
           + juce::String(static_cast<juce::int64>(status.st_mtim.tv_nsec)) + "|" + juce::String(fitWithin.getWidth())
           + "x" + juce::String(fitWithin.getHeight());
}

juce::Image DecodedImageCache::getFile(const juce::File& file, juce::Rectangle<int> fitWithin)
{
    const auto key = fileKey(file, fitWithin);
    if (key.isEmpty())
        return {};
    if (auto image = get(key); image.isValid())
        return image;
    // Decodes without holding the lock, so other threads can use the cache meanwhile; two of them
    // may decode the same file, and the later put replaces the earlier. A failed decoding is not
    // stored and is tried again next time.
    auto image = decodeImageFile(file, fitWithin);
    if (image.isValid())
        put(key, image);
    return image;
}

// Looks up only and does not decode, though a hit still counts as a use.
juce::Image DecodedImageCache::findFile(const juce::File& file, juce::Rectangle<int> fitWithin)
{
    const auto key = fileKey(file, fitWithin);
    return key.isEmpty() ? juce::Image() : get(key);
}

// The key describes the file as it is at this call, and image must have been made for the same
// box, or later lookups return the wrong size.
void DecodedImageCache::putFile(const juce::File& file, juce::Rectangle<int> fitWithin, const juce::Image& image)
{
    if (const auto key = fileKey(file, fitWithin); key.isNotEmpty())
        put(key, image);
}
} // namespace Orvane
