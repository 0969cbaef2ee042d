// Requests of the image service served from its caches: from memory (the image is in the screens' decoded-picture
// cache) and from disk (the cache file exists, the memory cache has let it go).
//
//   image_service_bench [benchmark options]
//   image_service_bench --probe        one disk request then 1000 memory requests, for counting file
//                                      opens: strace -f -e trace=openat image_service_bench --probe
//
// The cache folder is a temporary folder removed at the end.

#include "app/screens/ImageService.h"
#include "orvane/widgets/ImageDecoding.h"
#include "testsupport/TempFolder.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstring>
#include <memory>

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

void BM_RequestFromMemory(benchmark::State& state)
{
    CachedImage cached;
    cached.service.requestImage(address, 1, handlerIgnoringImage); // loads it into the memory cache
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
        benchmark::DoNotOptimize(cached.service.requestImage(address, 1, handlerIgnoringImage));
    }
}
BENCHMARK(BM_RequestFromDisk)->Unit(benchmark::kMicrosecond);

int probe()
{
    CachedImage cached;
    std::fprintf(stderr, "probe: cache file %s\n", cached.service.getCachedFile(address, 1).toRawUTF8());
    int found = 0;
    for (int i = 0; i < 1001; ++i)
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
