#include "orvane/widgets/ImageDecoding.h"

#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

// The damage-proof decoder and the byte-bounded cache of decoded pictures.
namespace imageDecodingTests
{
using Orvane::DecodedImageCache;
using Orvane::decodeImageData;

// Semi-transparent and opaque pixels, so that colour and alpha handling both show.
juce::Image sample(int width, int height)
{
    juce::Image image(juce::Image::ARGB, width, height, true);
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
    return std::string(static_cast<const char*>(out.getData()), out.getDataSize());
}

juce::Image decode(const std::string& bytes, juce::Rectangle<int> fit = {})
{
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
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x5a);
    std::string garbage = png.substr(0, 8);
    for (int i = 0; i < 600; ++i)
        garbage += static_cast<char>((i * 37 + 11) & 0xff);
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
                  { "JPEG", encoded(juce::JPEGImageFormat(), sample(400, 200)) } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(c.bytes, { 100, 100 }).getBounds(), juce::Rectangle<int>(0, 0, 100, 50));
        EXPECT_EQ(decode(c.bytes, { 1000, 1000 }).getBounds(), juce::Rectangle<int>(0, 0, 400, 200));
        EXPECT_EQ(decode(c.bytes).getBounds(), juce::Rectangle<int>(0, 0, 400, 200));
    }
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
    cache.put("huge", juce::Image(juce::Image::ARGB, 20, 20, true));
    EXPECT_FALSE(cache.get("huge").isValid());
    EXPECT_EQ(cache.getBytes(), 800u);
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
    EXPECT_EQ(cache.getFile(file, { 6, 6 }).getWidth(), 6);

    write(16);
    EXPECT_EQ(cache.getFile(file).getWidth(), 16);
    file.deleteFile();
    EXPECT_FALSE(cache.getFile(file).isValid());
}
} // namespace imageDecodingTests
