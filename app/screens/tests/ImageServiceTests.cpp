#include "app/screens/ImageService.h"
#include "orvane/widgets/ImageDecoding.h"
#include "orvane/widgets/tests/PictureFixtures.h"
#include "qwcore/http/tests/support/LoopbackServer.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

namespace fs = std::filesystem;
using testsupport::LoopbackServer;
using testsupport::TempFolder;

namespace
{
// What a handler was given.
struct Delivery
{
    juce::String address;
    juce::String path;
    juce::Image image;
};

// A loopback port that nothing listens on: bound once to learn a free number, then closed.
int closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

void writeImage(juce::ImageFileFormat& format, const fs::path& file, int width, int height)
{
    juce::Image image(juce::Image::RGB, width, height, true);
    image.clear(image.getBounds(), juce::Colours::orange);
    juce::File target(file.string());
    target.deleteFile();
    juce::FileOutputStream out(target);
    ASSERT_TRUE(format.writeImageToStream(image, out));
}

class ImageServiceTest : public testing::Test
{
protected:
    static void SetUpTestSuite() { juce::MessageManager::getInstance(); }

    void SetUp() override
    {
        Orvane::DecodedImageCache::shared().clear();
        juce::PNGImageFormat png;
        juce::JPEGImageFormat jpeg;
        writeImage(png, files / "shot.png", 4, 3);
        writeImage(jpeg, files / "shot.jpg", 5, 2);
        std::ofstream(files / "error.html") << "<html><body>Service unavailable</body></html>";
        service->setCacheDirectory((cache / "cache").string());
        ASSERT_TRUE(service->clearCache());
    }

    static nlohmann::json serving(const std::string& path, const fs::path& file,
                                  nlohmann::json extra = nlohmann::json::object())
    {
        nlohmann::json reply{ { "path", path }, { "status", 200 }, { "body_file", file.string() } };
        reply.update(extra);
        return reply;
    }

    // Runs the message loop until the condition holds or a few seconds pass.
    template <typename Condition>
    static bool pumpUntil(Condition condition, int milliseconds = 10000)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
        while (!condition() && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        return condition();
    }

    ImageService::ImageHandler recordInto(std::optional<Delivery>& delivery)
    {
        return [&delivery](const juce::String& address, const juce::String& path, const juce::Image& image) {
            delivery = Delivery{ address, path, image };
        };
    }

    TempFolder files;
    TempFolder cache;
    std::unique_ptr<ImageService> service = std::make_unique<ImageService>();
};
} // namespace

TEST_F(ImageServiceTest, RefusesAddressesBeforeAnyWork)
{
    const struct
    {
        const char* address;
        int status;
    } cases[] = { { "", 0 }, { "a b", 1 }, { "https://img.test/shot.gif", 2 }, { "https://img.test/shot.PNG", 2 } };
    for (const auto& c : cases)
    {
        bool called = false;
        EXPECT_EQ(service->requestImage(c.address, 1, [&](auto&&...) { called = true; }), c.status) << c.address;
        EXPECT_FALSE(called);
    }
    EXPECT_TRUE(ImageService::hasImageExtension("https://img.test/shot.png?width=100"));
    EXPECT_EQ(ImageService::getStatusText(6), "Image Found on S3");
    EXPECT_EQ(ImageService::getStatusText(4), "Error During Download Process.");
    EXPECT_TRUE(fs::is_empty(cache / "cache"));
}

TEST_F(ImageServiceTest, CacheFilesAreNamedByAddressAndVersion)
{
    // "a" then "1": 97 * 101 + 49.
    EXPECT_EQ(ImageService::getCacheKey("a", 1), 9846u);
    const auto first = service->getCachedFile("https://img.test/shot.png", 1);
    const auto second = service->getCachedFile("https://img.test/shot.png", 2);
    EXPECT_NE(first, second);
    EXPECT_EQ(juce::File(first).getParentDirectory().getFullPathName(), juce::String((cache / "cache").string()));
    EXPECT_EQ(service->getCachedFile("", 1), "");
}

TEST_F(ImageServiceTest, DownloadedImagesAreServedFromMemoryThenFromDisk)
{
    LoopbackServer server(
        nlohmann::json::array({ serving("/shot.png", files / "shot.png"), serving("/shot.jpg", files / "shot.jpg") }));
    const struct
    {
        const char* path;
        int width;
    } images[] = { { "/shot.png", 4 }, { "/shot.jpg", 5 } };
    std::size_t requestsSeen = 0;
    for (const auto& image : images)
    {
        SCOPED_TRACE(image.path);
        const juce::String address = server.url(image.path);
        std::optional<Delivery> delivered;
        ASSERT_EQ(service->requestImage(address, 3, recordInto(delivered)), 5);
        ASSERT_TRUE(pumpUntil([&] { return delivered.has_value(); }));
        EXPECT_EQ(delivered->address, address);
        EXPECT_EQ(delivered->path, service->getCachedFile(address, 3));
        ASSERT_TRUE(delivered->image.isValid());
        EXPECT_EQ(delivered->image.getWidth(), image.width);
        EXPECT_TRUE(juce::File(delivered->path).existsAsFile());
        EXPECT_EQ(server.requests().size(), ++requestsSeen);
        delivered.reset();

        // From memory: the handler runs before the call returns.
        std::optional<Delivery> again;
        EXPECT_EQ(service->requestImage(address, 3, recordInto(again)), 5);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->image.getWidth(), image.width);
        again.reset();

        // From disk, once the memory cache let the image go: decoded off the message thread, so not in the call.
        Orvane::DecodedImageCache::shared().clear();
        std::optional<Delivery> fromDisk;
        EXPECT_EQ(service->requestImage(address, 3, recordInto(fromDisk)), 5);
        EXPECT_FALSE(fromDisk.has_value());
        ASSERT_TRUE(pumpUntil([&] { return fromDisk.has_value(); }));
        EXPECT_EQ(fromDisk->image.getWidth(), image.width);
        fromDisk.reset();
        // Decoded once: the disk hit went into the memory cache, which answers without the file.
        fs::remove(service->getCachedFile(address, 3).toStdString());
        std::optional<Delivery> fromMemory;
        EXPECT_EQ(service->requestImage(address, 3, recordInto(fromMemory)), 5);
        ASSERT_TRUE(fromMemory.has_value());
        EXPECT_EQ(fromMemory->image.getWidth(), image.width);
        EXPECT_EQ(server.requests().size(), requestsSeen);
    }
}

TEST_F(ImageServiceTest, BodiesThatAreNoImageLeaveNoFile)
{
    LoopbackServer server(nlohmann::json::array({ serving("/error.png", files / "error.html"),
                                                  { { "path", "/missing.png" },
                                                    { "status", 404 },
                                                    { "reason", "Not Found" },
                                                    { "body", "<html>not here</html>" } } }));
    for (const char* path : { "/error.png", "/missing.png" })
    {
        SCOPED_TRACE(path);
        const juce::String address = server.url(path);
        std::optional<Delivery> delivered;
        ASSERT_EQ(service->requestImage(address, 1, recordInto(delivered)), 5);
        ASSERT_TRUE(pumpUntil([&] { return delivered.has_value(); }));
        EXPECT_FALSE(delivered->image.isValid());
        EXPECT_FALSE(fs::exists(service->getCachedFile(address, 1).toStdString()));
    }
}

TEST_F(ImageServiceTest, TwoVersionsOfOneAddressAreTwoFiles)
{
    LoopbackServer server(nlohmann::json::array({ serving("/shot.png", files / "shot.png") }));
    const juce::String address = server.url("/shot.png");
    int delivered = 0;
    const auto count = [&](auto&&...) { ++delivered; };
    ASSERT_EQ(service->requestImage(address, 1, count), 5);
    ASSERT_EQ(service->requestImage(address, 2, count), 5);
    ASSERT_TRUE(pumpUntil([&] { return delivered == 2; }));
    EXPECT_TRUE(fs::exists(service->getCachedFile(address, 1).toStdString()));
    EXPECT_TRUE(fs::exists(service->getCachedFile(address, 2).toStdString()));
    EXPECT_EQ(std::distance(fs::directory_iterator(cache / "cache"), fs::directory_iterator()), 2);
}

namespace damagedImages
{
// The ways a picture arrives damaged: cut short (as by a crash while writing it), one byte changed, or a
// picture's signature followed by anything.
struct Damage
{
    const char* name;
    std::string (*apply)(const std::string& intact);
};

const Damage all[] = {
    { "truncated", [](const std::string& intact) { return intact.substr(0, intact.size() * 9 / 10); } },
    { "flipped byte",
      [](const std::string& intact) {
          auto damaged = intact;
          damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x5a);
          return damaged;
      } },
    { "signature and garbage",
      [](const std::string& intact) {
          std::string damaged = intact.substr(0, 8);
          for (int i = 0; i < 600; ++i)
              damaged += static_cast<char>((i * 37 + 11) & 0xff);
          return damaged;
      } },
    // A CDN's error page can be a GIF whatever the address's extension says.
    { "a GIF cut short",
      [](const std::string&) {
          const auto gif = pictureFixtures::gifBytes({ 120, 90, { 0, 0, 120, 90 } });
          return gif.substr(0, gif.size() / 3);
      } },
    { "a PNG of 16384 x 16384",
      [](const std::string&) { return pictureFixtures::largePng(16384, 16384, pictureFixtures::PngContent::black); } },
};

std::string readBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

void writeBytes(const fs::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// A picture large enough that the damage lands in its pixel data.
std::string largePng()
{
    juce::Image image(juce::Image::ARGB, 120, 90, true);
    {
        juce::Graphics g(image);
        g.setGradientFill(juce::ColourGradient(juce::Colours::navy, 0, 0, juce::Colours::gold, 120, 90, false));
        g.fillAll();
    }
    for (int i = 0; i < 40; ++i)
        image.setPixelAt((i * 17) % 120, (i * 29) % 90,
                         juce::Colour(0xff000000u | static_cast<juce::uint32>(i * 0x010305)));
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream(image, out);
    return std::string(static_cast<const char*>(out.getData()), out.getDataSize());
}
} // namespace damagedImages

TEST_F(ImageServiceTest, DamagedCacheFileIsRemovedAndFetchedAgain)
{
    const auto intact = damagedImages::largePng();
    damagedImages::writeBytes(files / "large.png", intact);
    LoopbackServer server(nlohmann::json::array({ serving("/large.png", files / "large.png") }));
    const juce::String address = server.url("/large.png");
    std::uint64_t version = 1;
    for (const auto& damage : damagedImages::all)
    {
        SCOPED_TRACE(damage.name);
        const fs::path cached = service->getCachedFile(address, ++version).toStdString();
        damagedImages::writeBytes(cached, damage.apply(intact));
        const auto requestsBefore = server.requests().size();
        std::optional<Delivery> delivered;
        ASSERT_EQ(service->requestImage(address, version, recordInto(delivered)), 5);
        EXPECT_FALSE(delivered.has_value()); // not from disk
        ASSERT_TRUE(pumpUntil([&] { return delivered.has_value(); }));
        ASSERT_TRUE(delivered->image.isValid());
        EXPECT_EQ(delivered->image.getWidth(), 120);
        EXPECT_EQ(server.requests().size(), requestsBefore + 1);
        EXPECT_EQ(damagedImages::readBytes(cached), intact);
    }
}

TEST_F(ImageServiceTest, DamagedDownloadIsInvalidAndLeavesNothingInTheCache)
{
    const auto intact = damagedImages::largePng();
    nlohmann::json replies = nlohmann::json::array();
    for (std::size_t i = 0; i < std::size(damagedImages::all); ++i)
    {
        const auto served = files / ("damaged" + std::to_string(i) + ".png");
        damagedImages::writeBytes(served, damagedImages::all[i].apply(intact));
        replies.push_back(serving("/damaged" + std::to_string(i) + ".png", served));
    }
    LoopbackServer server(replies);
    for (std::size_t i = 0; i < std::size(damagedImages::all); ++i)
    {
        SCOPED_TRACE(damagedImages::all[i].name);
        const juce::String address = server.url("/damaged" + std::to_string(i) + ".png");
        std::optional<Delivery> delivered;
        ASSERT_EQ(service->requestImage(address, 1, recordInto(delivered)), 5);
        ASSERT_TRUE(pumpUntil([&] { return delivered.has_value(); }));
        EXPECT_FALSE(delivered->image.isValid());
        EXPECT_EQ(delivered->path, service->getCachedFile(address, 1));
    }
    // Neither the damaged pictures nor their partial downloads are kept.
    EXPECT_TRUE(fs::is_empty(cache / "cache"));
}

TEST_F(ImageServiceTest, DownloadsRunAFewAtATimeAndNeverHoldTheCaller)
{
    // A server that takes every request and never answers: a request that waited for its connection would
    // never return.
    LoopbackServer server(
        nlohmann::json::array({ { { "path_prefix", "/" }, { "status", 200 }, { "body", "x" }, { "hang_after", 0 } } }));
    const int requested = ImageService::downloadThreads + 3;
    bool called = false;
    for (int i = 0; i < requested; ++i)
        ASSERT_EQ(service->requestImage(server.url("/shot" + std::to_string(i) + ".png"), 1,
                                        [&](auto&&...) { called = true; }),
                  5);
    // A second request for an image under way waits for that download.
    ASSERT_EQ(service->requestImage(server.url("/shot0.png"), 1, [&](auto&&...) { called = true; }), 5);
    EXPECT_EQ(service->getPendingCount(), static_cast<std::size_t>(requested));
    const auto atOnce = static_cast<std::size_t>(ImageService::downloadThreads);
    ASSERT_TRUE(pumpUntil([&] { return server.requests().size() >= atOnce; }));
    juce::MessageManager::getInstance()->runDispatchLoopUntil(300);
    EXPECT_EQ(server.requests().size(), atOnce);
    EXPECT_FALSE(called);
    // Going away stops the transfers under way and calls nothing.
    service.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    EXPECT_FALSE(called);
}

TEST_F(ImageServiceTest, SecondRequestWhileDownloadingSharesTheDownload)
{
    LoopbackServer server(nlohmann::json::array({ serving("/shot.png", files / "shot.png", { { "delay_ms", 200 } }) }));
    const juce::String address = server.url("/shot.png");
    std::optional<Delivery> first, second, third;
    ASSERT_EQ(service->requestImage(address, 1, recordInto(first)), 5);
    ASSERT_EQ(service->requestImage(address, 1, recordInto(second)), 5);
    // Asked at another size: the same download, then the file decoded at that size.
    ASSERT_EQ(service->requestImage(address, 1, recordInto(third), { 2, 2 }), 5);
    ASSERT_TRUE(pumpUntil([&] { return first.has_value() && second.has_value() && third.has_value(); }));
    EXPECT_EQ(first->image.getWidth(), 4);
    EXPECT_EQ(second->image.getWidth(), 4);
    EXPECT_EQ(third->image.getBounds(), juce::Rectangle<int>(0, 0, 2, 2));
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ImageServiceTest, ACacheFileIsDecodedOutsideTheCallAtTheSizeAskedAndKeptForItsView)
{
    // Nothing listens at this address: what is delivered comes from the file.
    const juce::String address = "http://127.0.0.1:" + juce::String(closedPort()) + "/img/large.png";
    const juce::File cached(service->getCachedFile(address, 1));
    damagedImages::writeBytes(cached.getFullPathName().toStdString(), damagedImages::largePng());
    const juce::Rectangle<int> cell(60, 60);

    std::optional<Delivery> delivered;
    ASSERT_EQ(service->requestImage(address, 1, recordInto(delivered), cell), 5);
    EXPECT_FALSE(delivered.has_value());
    ASSERT_TRUE(pumpUntil([&] { return delivered.has_value(); }));
    ASSERT_EQ(delivered->image.getBounds(), juce::Rectangle<int>(0, 0, 60, 45));
    EXPECT_EQ(delivered->path, cached.getFullPathName());
    // The image view that shows the file at that size finds the same pixels: one decoding serves both.
    EXPECT_EQ(Orvane::DecodedImageCache::shared().findFile(cached, cell), delivered->image);

    // Asked again at that size, from memory within the call; whole, from the file again.
    std::optional<Delivery> again, whole;
    ASSERT_EQ(service->requestImage(address, 1, recordInto(again), cell), 5);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->image, delivered->image);
    ASSERT_EQ(service->requestImage(address, 1, recordInto(whole)), 5);
    ASSERT_TRUE(pumpUntil([&] { return whole.has_value(); }));
    EXPECT_EQ(whole->image.getBounds(), juce::Rectangle<int>(0, 0, 120, 90));
    EXPECT_TRUE(cached.existsAsFile());
}

TEST_F(ImageServiceTest, RefusedConnectionEndsWithoutAnImage)
{
    // Connecting happens on a download thread: the failure reaches the handler, from the address and from the
    // static-content endpoint alike.
    service->setStaticContentUrl("http://127.0.0.1:" + std::to_string(closedPort()) + "/static/");
    const juce::String address = "http://127.0.0.1:" + juce::String(closedPort()) + "/img/shot.png";
    std::optional<Delivery> delivered;
    ASSERT_EQ(service->requestImage(address, 1, recordInto(delivered)), 5);
    ASSERT_TRUE(pumpUntil([&] { return delivered.has_value(); }));
    EXPECT_FALSE(delivered->image.isValid());
    EXPECT_TRUE(fs::is_empty(cache / "cache"));
}

TEST_F(ImageServiceTest, NoDownloadWithoutAWritableCacheFolder)
{
    LoopbackServer server(nlohmann::json::array({ serving("/content/img/shot.png", files / "shot.png") }));
    service->setStaticContentUrl(server.url("/content/"));
    const juce::String address = server.url("/img/shot.png?width=100");
    EXPECT_EQ(service->getStaticContentUrl(juce::URL(address)).toString(true).toStdString(),
              server.url("/content/img/shot.png"));

    fs::remove_all(cache / "cache");
    bool called = false;
    EXPECT_EQ(service->requestImage(address, 1, [&](auto&&...) { called = true; }), 3);
    EXPECT_FALSE(called);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ImageServiceTest, SlowDownloadEndsWithTheServiceAndCallsNothing)
{
    LoopbackServer server(nlohmann::json::array(
        { serving("/slow.png", files / "shot.png", { { "trickle", { { "bytes", 4 }, { "interval_ms", 200 } } } }) }));
    bool called = false;
    ASSERT_EQ(service->requestImage(server.url("/slow.png"), 1, [&](auto&&...) { called = true; }), 5);
    EXPECT_FALSE(called); // the request did not wait for the body
    service.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    EXPECT_FALSE(called);
}

TEST_F(ImageServiceTest, FinishedMessageQueuedForAGoneServiceIsDropped)
{
    LoopbackServer server(nlohmann::json::array({ serving("/shot.png", files / "shot.png") }));
    const juce::String address = server.url("/shot.png");
    bool called = false;
    ASSERT_EQ(service->requestImage(address, 1, [&](auto&&...) { called = true; }), 5);

    // Let the download finish and post its message without running the message loop, then drop the
    // service before the message is handled.
    const auto size = fs::file_size(files / "shot.png");
    const fs::path target = service->getCachedFile(address, 1).toStdString();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(fs::exists(target) && fs::file_size(target) == size) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    service.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    EXPECT_FALSE(called);
}

TEST_F(ImageServiceTest, ClearCacheRecreatesTheFolder)
{
    const auto folder = cache / "cache";
    std::ofstream(folder / "123") << "old";
    EXPECT_TRUE(service->clearCache());
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));

    fs::remove_all(folder);
    EXPECT_TRUE(service->clearCache());
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(service->getCacheFolderFile("default-library-pack-shot"),
              juce::String((folder / "default-library-pack-shot").string()));
}
