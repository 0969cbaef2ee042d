// Requests of the image service served from its caches: from memory (the image is in the screens' decoded-picture
// cache, the handler runs within the call) and from disk (the cache file exists, the memory cache has let it go:
// the request returns at once and the handler runs once the service's thread has decoded the file; the time is
// until then). And the decoding of the largest pictures the decoder takes, 4096 pixels a side, at a pack shot's
// size: the longest a decoding under way can hold the program's end.
//
//   image_service_bench [benchmark options]
//   image_service_bench --probe        one disk request then 1000 memory requests, for counting file
//                                      opens: strace -f -e trace=openat image_service_bench --probe
//
// The cache folder is a temporary folder removed at the end.

#include "app/screens/ImageService.h"
#include "orvane/widgets/ImageDecoding.h"
#include "orvane/widgets/tests/PictureFixtures.h"
#include "testsupport/TempFolder.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace
{
constexpr const char* address = "https://images.test/pack-shots/solo-cello.png";

// A cache folder holding one 512 x 512 PNG as the cache file of `address`, version 1.
struct CachedImage
{
    CachedImage()
    {
        service.setCacheDirectory(folder.path().string());
        juce::Image image(juce::Image::RGB, 512, 512, true);
        juce::Graphics(image).fillCheckerBoard(image.getBounds().toFloat(), 16, 16, juce::Colours::white,
                                               juce::Colours::black);
        juce::File target(service.getCachedFile(address, 1));
        juce::FileOutputStream out(target);
        juce::PNGImageFormat().writeImageToStream(image, out);
    }

    testsupport::TempFolder folder;
    ImageService service;
};

void handlerIgnoringImage(const juce::String&, const juce::String&, const juce::Image& image)
{
    benchmark::DoNotOptimize(image.getWidth());
}

// A request, and the message loop run until its handler has been called.
bool requestAndWait(ImageService& service)
{
    bool delivered = false;
    const auto status = service.requestImage(address, 1, [&delivered](auto&&...) { delivered = true; });
    while (!delivered && status == ImageService::imageFound)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    return delivered;
}

void BM_RequestFromMemory(benchmark::State& state)
{
    CachedImage cached;
    requestAndWait(cached.service); // loads it into the memory cache
    for (auto _ : state)
        benchmark::DoNotOptimize(cached.service.requestImage(address, 1, handlerIgnoringImage));
}
BENCHMARK(BM_RequestFromMemory);

void BM_RequestFromDisk(benchmark::State& state)
{
    CachedImage cached;
    for (auto _ : state)
    {
        state.PauseTiming();
        Orvane::DecodedImageCache::shared().clear();
        state.ResumeTiming();
        benchmark::DoNotOptimize(requestAndWait(cached.service));
    }
}
BENCHMARK(BM_RequestFromDisk)->Unit(benchmark::kMicrosecond);

// 4096 x 4096 noise (which compresses worst) as PNG, progressive and interlaced, as JPEG and as GIF; asked for at
// a pack shot's size.
void BM_DecodeAtTheSideLimit(benchmark::State& state)
{
    const int side = Orvane::largestPictureSide;
    std::string bytes;
    if (state.range(0) == 2)
    {
        juce::Image image(juce::Image::RGB, side, side, false);
        juce::Random random(7);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                image.setPixelAt(x, y, juce::Colour(static_cast<juce::uint32>(random.nextInt())).withAlpha(1.0f));
        juce::MemoryOutputStream out;
        juce::JPEGImageFormat().writeImageToStream(image, out);
        bytes.assign(static_cast<const char*>(out.getData()), out.getDataSize());
    }
    else if (state.range(0) == 3)
    {
        pictureFixtures::GifPicture picture{ side, side, { 0, 0, side, side } };
        picture.pixel = [](int x, int y) { return static_cast<int>((x * 2654435761u) ^ (y * 40503u)) >> 3 & 0xff; };
        bytes = pictureFixtures::gifBytes(picture);
    }
    else
        bytes = pictureFixtures::largePng(side, side, pictureFixtures::PngContent::noise, state.range(0) == 1);
    const char* const names[] = { "PNG", "interlaced PNG", "JPEG", "GIF" };
    state.SetLabel(names[state.range(0)]);
    for (auto _ : state)
        benchmark::DoNotOptimize(Orvane::decodeImageData(bytes.data(), bytes.size(), { 464, 464 }));
}
BENCHMARK(BM_DecodeAtTheSideLimit)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

int probe()
{
    CachedImage cached;
    std::fprintf(stderr, "probe: cache file %s\n", cached.service.getCachedFile(address, 1).toRawUTF8());
    int found = requestAndWait(cached.service) ? 1 : 0;
    for (int i = 0; i < 1000; ++i)
        found += cached.service.requestImage(address, 1, handlerIgnoringImage) == ImageService::imageFound ? 1 : 0;
    std::fprintf(stderr, "probe: %d of 1001 requests answered from the caches\n", found);
    return found == 1001 ? 0 : 1;
}
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    if (argc == 2 && std::strcmp(argv[1], "--probe") == 0)
        return probe();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
