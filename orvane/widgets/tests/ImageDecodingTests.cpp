/*
 * Checks decodeImageData on intact, damaged and oversized PNG, JPEG and GIF data, and
 * DecodedImageCache on its byte count and on files that change. The pictures are made on the spot:
 * sample paints them, encoded writes them with JUCE's formats, and pictureFixtures supplies the
 * GIFs and the very large PNGs. Failure shows as an invalid image. Memory use is measured in a
 * forked child that sends its result back through a pipe, so that one decoding can be judged by
 * itself.
 */
#include "orvane/widgets/ImageDecoding.h"

#include "orvane/widgets/tests/PictureFixtures.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

// The damage-proof decoder and the byte-bounded cache of decoded pictures.
namespace imageDecodingTests
{
using Orvane::DecodedImageCache;
using Orvane::decodeImageData;
using namespace pictureFixtures;

// Semi-transparent and opaque pixels, so that colour and alpha handling both show.
juce::Image sample(int width, int height)
{
    juce::Image image(juce::Image::ARGB, width, height, true);
    // The colour channels wrap round at 256. Every third column is opaque; elsewhere alpha is 40
    // plus the row, at most 239 for the tallest sample here, 200 rows.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt(x, y,
                             juce::Colour(static_cast<juce::uint8>(x * 7), static_cast<juce::uint8>(y * 5),
                                          static_cast<juce::uint8>(x + y),
                                          static_cast<juce::uint8>(x % 3 == 0 ? 255 : 40 + y)));
    return image;
}

std::string encoded(juce::ImageFileFormat&& format, const juce::Image& image)
{
    juce::MemoryOutputStream out;
    format.writeImageToStream(image, out);
    // The length is passed along because encoded pictures contain zero bytes.
    return std::string(static_cast<const char*>(out.getData()), out.getDataSize());
}

juce::Image decode(const std::string& bytes, juce::Rectangle<int> fit = {})
{
    // An empty fit, the default, asks for the picture at its full size.
    return decodeImageData(bytes.data(), bytes.size(), fit);
}

TEST(ImageDecoding, PngPixelsComeBackAsWritten)
{
    const auto original = sample(37, 23);
    const auto decoded = decode(encoded(juce::PNGImageFormat(), original));
    ASSERT_TRUE(decoded.isValid());
    ASSERT_EQ(decoded.getBounds(), original.getBounds());
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x)
        {
            const auto want = original.getPixelAt(x, y), got = decoded.getPixelAt(x, y);
            // Alpha is stored as it is and must match exactly. Colours are stored multiplied by
            // alpha: at alpha 40 one stored step is 255 / 40, about 6.4 levels, so rounding can
            // shift a colour by about 3.
            ASSERT_EQ(got.getAlpha(), want.getAlpha()) << x << "," << y;
            // Colours survive the round trip through premultiplied storage to within rounding.
            ASSERT_NEAR(got.getRed(), want.getRed(), 3) << x << "," << y;
            ASSERT_NEAR(got.getGreen(), want.getGreen(), 3) << x << "," << y;
        }
}

TEST(ImageDecoding, DamagedPicturesAreInvalid)
{
    const auto png = encoded(juce::PNGImageFormat(), sample(120, 90));
    const auto jpeg = encoded(juce::JPEGImageFormat(), sample(120, 90));
    std::string flipped = png;
    // PNG chunks carry a checksum, so a single changed byte can be found even where the data would
    // still unpack.
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x5a);
    // The first 8 bytes are the PNG signature. The JPEG case below cuts them off again and puts
    // the same filler behind a JPEG's first 3 bytes.
    std::string garbage = png.substr(0, 8);
    for (int i = 0; i < 600; ++i)
        garbage += static_cast<char>((i * 37 + 11) & 0xff);
    // A picture cut short counts as invalid as a whole, even though its first rows could be read.
    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        { "PNG truncated", png.substr(0, png.size() * 9 / 10) },
        { "PNG cut inside its header", png.substr(0, 20) },
        { "PNG with a flipped byte", flipped },
        { "PNG signature and garbage", garbage },
        { "JPEG truncated", jpeg.substr(0, jpeg.size() * 6 / 10) },
        { "JPEG start and garbage", jpeg.substr(0, 3) + garbage.substr(8) },
        { "an HTML page", "<html><body>Service unavailable</body></html>" },
        { "nothing", "" },
    };
    for (const auto& c : cases)
        EXPECT_FALSE(decode(c.bytes).isValid()) << c.name;
    // The intact ones, for contrast.
    EXPECT_TRUE(decode(png).isValid());
    EXPECT_TRUE(decode(jpeg).isValid());
}

TEST(ImageDecoding, LargerPicturesAreFittedIntoTheBoxKeepingTheirShape)
{
    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = { { "PNG", encoded(juce::PNGImageFormat(), sample(400, 200)) },
                  { "JPEG", encoded(juce::JPEGImageFormat(), sample(400, 200)) },
                  { "GIF", gifBytes({ 400, 200, { 0, 0, 400, 200 } }) } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The smaller ratio decides: 100 / 400 against 100 / 200 gives a quarter, so 100 x 50. A
        // box larger than the picture does not enlarge it.
        EXPECT_EQ(decode(c.bytes, { 100, 100 }).getBounds(), juce::Rectangle<int>(0, 0, 100, 50));
        EXPECT_EQ(decode(c.bytes, { 1000, 1000 }).getBounds(), juce::Rectangle<int>(0, 0, 400, 200));
        EXPECT_EQ(decode(c.bytes).getBounds(), juce::Rectangle<int>(0, 0, 400, 200));
    }

    // Each pixel of the reduced picture is the mean of those it covers: quarters of red, blue, opaque white
    // and half-transparent black, reduced to 2 x 2.
    juce::Image quarters(juce::Image::ARGB, 8, 8, true);
    quarters.clear({ 0, 0, 4, 4 }, juce::Colours::red);
    quarters.clear({ 4, 0, 4, 4 }, juce::Colours::blue);
    quarters.clear({ 0, 4, 4, 4 }, juce::Colours::white);
    quarters.clear({ 4, 4, 4, 4 }, juce::Colours::black.withAlpha(static_cast<juce::uint8>(128)));
    // Each result pixel covers exactly one 4 x 4 quarter of a single colour, so the mean equals
    // that colour, and anything mixed in from a neighbour would show.
    const auto reduced = decode(encoded(juce::PNGImageFormat(), quarters), { 2, 2 });
    ASSERT_EQ(reduced.getBounds(), juce::Rectangle<int>(0, 0, 2, 2));
    EXPECT_EQ(reduced.getPixelAt(0, 0), juce::Colours::red);
    EXPECT_EQ(reduced.getPixelAt(1, 0), juce::Colours::blue);
    EXPECT_EQ(reduced.getPixelAt(0, 1), juce::Colours::white);
    EXPECT_EQ(reduced.getPixelAt(1, 1).getAlpha(), 128);
}

TEST(ImageDecoding, GifFirstFrameIsReadWithItsPaletteTransparencyAndInterlacing)
{
    for (const bool interlaced : { false, true })
    {
        SCOPED_TRACE(interlaced ? "interlaced" : "progressive");
        GifPicture picture{ 37, 23, { 0, 0, 37, 23 }, interlaced, 9 };
        // Two further frames follow the first and must leave no trace in the result.
        picture.extraFrames = 2;
        const auto decoded = decode(gifBytes(picture));
        ASSERT_TRUE(decoded.isValid());
        ASSERT_EQ(decoded.getBounds(), juce::Rectangle<int>(0, 0, 37, 23));
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 37; ++x)
            {
                const int index = picture.pixel(x, y);
                // Index 9 is this picture's transparent one. Comparing the whole ARGB value
                // demands zero colour there, not just zero alpha.
                const auto want = index == 9 ? juce::Colour() : paletteColour(index);
                ASSERT_EQ(decoded.getPixelAt(x, y).getARGB(), want.getARGB()) << x << "," << y;
            }
    }
}

TEST(ImageDecoding, GifFrameReachingPastItsScreenIsClippedToIt)
{
    // A 40 x 30 screen with a 20 x 20 frame at (30, 20): what lies outside the frame is transparent, what lies
    // outside the screen is dropped.
    GifPicture picture{ 40, 30, { 30, 20, 20, 20 } };
    const auto decoded = decode(gifBytes(picture));
    ASSERT_TRUE(decoded.isValid());
    ASSERT_EQ(decoded.getBounds(), juce::Rectangle<int>(0, 0, 40, 30));
    // Screen position (35, 25) less the frame's corner (30, 20) is frame pixel (5, 5). The last
    // screen pixel (39, 29) is frame pixel (9, 9), so only 10 x 10 of the frame remain.
    EXPECT_EQ(decoded.getPixelAt(35, 25).getARGB(), paletteColour(picture.pixel(5, 5)).getARGB());
    EXPECT_EQ(decoded.getPixelAt(39, 29).getARGB(), paletteColour(picture.pixel(9, 9)).getARGB());
    EXPECT_EQ(decoded.getPixelAt(5, 5).getAlpha(), 0);
    EXPECT_EQ(decoded.getPixelAt(29, 25).getAlpha(), 0);
}

TEST(ImageDecoding, DamagedOrOversizedGifsAreInvalid)
{
    GifPicture picture{ 120, 90, { 0, 0, 120, 90 } };
    // An irregular pattern packs badly, which gives the cuts below a long stretch of data to fall
    // into.
    picture.pixel = [](int x, int y) { return (x * x + y * 13 + (x ^ y)) & 0xff; };
    const auto intact = gifBytes(picture);
    ASSERT_TRUE(decode(intact).isValid());
    const auto frame = gifFrameStart(intact);
    ASSERT_EQ(intact[frame], ',');

    auto codeSize24 = intact;
    // The separator, four 16-bit numbers and a flags byte take 10 bytes; the LZW code size comes
    // next when the frame has no palette of its own. GIF codes have at most 12 bits, so 24 is
    // impossible.
    codeSize24[frame + 10] = 24;
    // The smallest GIF there is, then claiming a 65535 x 65535 frame (and screen): some 50 bytes asking for
    // gigabytes.
    auto huge = gifBytes({ 1, 1, { 0, 0, 1, 1 } });
    // Screen width and height follow the 6-byte signature, at 6 and 8. In the frame's descriptor
    // they are at 5 and 7, after the separator and the position.
    putShort(huge, 6, 65535);
    putShort(huge, 8, 65535);
    putShort(huge, gifFrameStart(huge) + 5, 65535);
    putShort(huge, gifFrameStart(huge) + 7, 65535);
    // One frame over the side limit on a screen within it.
    auto hugeFrame = intact;
    putShort(hugeFrame, frame + 5, 4097);
    GifPicture wide{ 4097, 2, { 0, 0, 4097, 2 } };

    struct Case
    {
        std::string name;
        std::string bytes;
    };
    // Dropping the one-byte trailer is enough for a refusal, although all the pixel data is there.
    std::vector<Case> cases{ { "LZW code size 24", codeSize24 },
                             { "65535 x 65535", huge },
                             { "frame over the side limit", hugeFrame },
                             { "screen over the side limit", gifBytes(wide) },
                             { "without its trailer", intact.substr(0, intact.size() - 1) } };
    for (const int percent : { 10, 20, 30, 40, 50, 70, 90, 99 })
        cases.push_back(
            { "truncated at " + std::to_string(percent) + " %", intact.substr(0, intact.size() * percent / 100) });
    for (const auto& c : cases)
        EXPECT_FALSE(decode(c.bytes).isValid()) << c.name;
}

// ------------------------------------------------------------------------------------------- size limit

struct MeasuredDecoding
{
    // These defaults remain when the child sends nothing, so a failed run reads as an invalid
    // picture.
    bool valid = false;
    int width = 0, height = 0;
    long growthKiB = 0; // the peak resident size during the decoding, over the size before it
};

// Decodes in a child process of its own, whose peak resident size (getrusage) is the decoding's alone.
MeasuredDecoding decodeMeasured(const std::string& bytes, juce::Rectangle<int> fit)
{
    int channel[2];
    EXPECT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    if (child == 0)
    {
        // The peak never falls during a process's life, so in the parent an earlier, larger
        // decoding would hide the growth of this one.
        rusage before{}, after{};
        ::getrusage(RUSAGE_SELF, &before);
        const auto image = decodeImageData(bytes.data(), bytes.size(), fit);
        ::getrusage(RUSAGE_SELF, &after);
        const MeasuredDecoding result{ image.isValid(), image.getWidth(), image.getHeight(),
                                       after.ru_maxrss - before.ru_maxrss };
        // The small struct fits the pipe's buffer, so the child does not block. It leaves by
        // _exit, which skips the exit handlers and test teardown inherited from the parent.
        [[maybe_unused]] const auto written = ::write(channel[1], &result, sizeof result);
        ::_exit(0);
    }
    ::close(channel[1]);
    // The parent has closed its own writing end first. Otherwise the read would wait for ever if
    // the child died without writing.
    MeasuredDecoding result;
    const auto got = ::read(channel[0], &result, sizeof result);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal fails here with its status, while the test process itself goes on.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the decoding child ended with " << status;
    EXPECT_EQ(got, static_cast<ssize_t>(sizeof result));
    return result;
}

TEST(ImageDecoding, PicturesOverTheSideLimitAreRefusedFromTheirHeader)
{
    // 4096 pixels a side is the limit: over it a picture is invalid, found out before its pixels are read.
    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = { { "PNG 16384 x 16384", largePng(16384, 16384, PngContent::black) },
                  { "PNG 4097 x 4097", largePng(4097, 4097, PngContent::black) },
                  { "PNG 4097 x 1", largePng(4097, 1) } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto measured = decodeMeasured(c.bytes, { 300, 300 });
        EXPECT_FALSE(measured.valid);
        // Decoded whole, the largest of these would take 16384 x 16384 x 4 bytes, 1 GiB.
        EXPECT_LT(measured.growthKiB, 100 * 1024);
    }
}

TEST(ImageDecoding, APngAtTheSideLimitAskedForSmallIsReducedWhileItIsRead)
{
    // Whole, it would take 64 MiB; read row by row into its 300 x 300 result it takes a few.
    const auto measured = decodeMeasured(largePng(4096, 4096), { 300, 300 });
    EXPECT_TRUE(measured.valid);
    EXPECT_EQ(measured.width, 300);
    EXPECT_EQ(measured.height, 300);
    // The 300 x 300 result itself needs 360,000 bytes, so the allowance is mostly for row buffers
    // and the decoder's own state.
    EXPECT_LT(measured.growthKiB, 16 * 1024);
}

TEST(DecodedImageCacheTest, KeepsTheMostRecentlyUsedWithinItsByteLimit)
{
    // Room for two 10 x 10 pictures (400 bytes each).
    DecodedImageCache cache(800);
    const auto picture = [] { return juce::Image(juce::Image::ARGB, 10, 10, true); };
    cache.put("a", picture());
    cache.put("b", picture());
    EXPECT_TRUE(cache.get("a").isValid()); // "a" is now the more recent
    cache.put("c", picture());
    EXPECT_TRUE(cache.get("a").isValid());
    EXPECT_FALSE(cache.get("b").isValid());
    EXPECT_TRUE(cache.get("c").isValid());
    EXPECT_EQ(cache.getBytes(), 800u);
    // Replacing an entry counts it once; one larger than the whole limit is not kept.
    cache.put("c", picture());
    EXPECT_EQ(cache.getBytes(), 800u);
    // At 1,600 bytes it exceeds the limit of 800 by itself. It is turned away without pushing out
    // the entries already held, so the count stays the same.
    cache.put("huge", juce::Image(juce::Image::ARGB, 20, 20, true));
    EXPECT_FALSE(cache.get("huge").isValid());
    EXPECT_EQ(cache.getBytes(), 800u);

    // One picture under two keys counts once, until both have gone.
    cache.clear();
    // Copies of a juce::Image share their pixels, so both keys lead to the same 400 bytes.
    const auto shared = picture();
    cache.put("one", shared);
    cache.put("other", shared);
    EXPECT_EQ(cache.getBytes(), 400u);
    cache.remove("one");
    EXPECT_EQ(cache.getBytes(), 400u);
    cache.remove("other");
    EXPECT_EQ(cache.getBytes(), 0u);
}

TEST(DecodedImageCacheTest, AFileIsDecodedAgainOnlyWhenItChanges)
{
    testsupport::TempFolder folder;
    const juce::File file((folder / "picture.png").string());
    const auto write = [&file](int width) {
        file.deleteFile();
        const auto bytes = encoded(juce::PNGImageFormat(), sample(width, 8));
        ASSERT_TRUE(file.replaceWithData(bytes.data(), bytes.size()));
    };
    DecodedImageCache cache(1 << 20);
    write(12);
    const auto first = cache.getFile(file);
    ASSERT_EQ(first.getWidth(), 12);
    EXPECT_EQ(cache.getFile(file), first); // the same pixels, not a second decoding
    // Asking with a box gives a picture of its own size, 12 x 8 halved to 6 x 4, although the full
    // one is already held.
    EXPECT_EQ(cache.getFile(file, { 6, 6 }).getWidth(), 6);

    // Nothing tells the cache about the new file: getFile has to notice the change by itself.
    write(16);
    EXPECT_EQ(cache.getFile(file).getWidth(), 16);
    // A picture decoded earlier must not outlive its file.
    file.deleteFile();
    EXPECT_FALSE(cache.getFile(file).isValid());
}
} // namespace imageDecodingTests
