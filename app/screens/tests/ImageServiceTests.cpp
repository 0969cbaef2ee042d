#include "app/screens/ImageService.h"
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
        juce::ImageCache::releaseUnusedImages();
        juce::PNGImageFormat png;
        juce::JPEGImageFormat jpeg;
        writeImage(png, files / "shot.png", 4, 3);
        writeImage(jpeg, files / "shot.jpg", 5, 2);
        std::ofstream(files / "error.html") << "<html><body>Service unavailable</body></html>";
        service->setCacheDirectory((cache / "cache").string());
        ASSERT_TRUE(service->clearCache());
    }

    static nlohmann::json serving(const std::string& path, const fs::path& file, nlohmann::json extra = nlohmann::json::object())
    {
        nlohmann::json reply{{"path", path}, {"status", 200}, {"body_file", file.string()}};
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
            delivery = Delivery{address, path, image};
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
    } cases[] = {{"", 0}, {"a b", 1}, {"https://img.test/shot.gif", 2}, {"https://img.test/shot.PNG", 2}};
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
    LoopbackServer server(nlohmann::json::array({serving("/shot.png", files / "shot.png"), serving("/shot.jpg", files / "shot.jpg")}));
    const struct
    {
        const char* path;
        int width;
    } images[] = {{"/shot.png", 4}, {"/shot.jpg", 5}};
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

        // From disk, once the memory cache let the image go.
        juce::ImageCache::releaseUnusedImages();
        ASSERT_FALSE(juce::ImageCache::getFromHashCode(static_cast<juce::int64>(ImageService::getCacheKey(address, 3))).isValid());
        std::optional<Delivery> fromDisk;
        EXPECT_EQ(service->requestImage(address, 3, recordInto(fromDisk)), 5);
        ASSERT_TRUE(fromDisk.has_value());
        EXPECT_EQ(fromDisk->image.getWidth(), image.width);
        fromDisk.reset();
        // Decoded once: the disk hit went into the memory cache.
        EXPECT_TRUE(juce::ImageCache::getFromHashCode(static_cast<juce::int64>(ImageService::getCacheKey(address, 3))).isValid());
        EXPECT_EQ(server.requests().size(), requestsSeen);
    }
}

TEST_F(ImageServiceTest, BodiesThatAreNoImageLeaveNoFile)
{
    LoopbackServer server(nlohmann::json::array(
        {serving("/error.png", files / "error.html"),
         {{"path", "/missing.png"}, {"status", 404}, {"reason", "Not Found"}, {"body", "<html>not here</html>"}}}));
    for (const char* path : {"/error.png", "/missing.png"})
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
    LoopbackServer server(nlohmann::json::array({serving("/shot.png", files / "shot.png")}));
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

TEST_F(ImageServiceTest, UnreadableCacheFileIsReplacedByADownload)
{
    LoopbackServer server(nlohmann::json::array({serving("/shot.png", files / "shot.png")}));
    const juce::String address = server.url("/shot.png");
    const fs::path cached = service->getCachedFile(address, 1).toStdString();
    std::ofstream(cached) << "truncated";
    std::optional<Delivery> delivered;
    ASSERT_EQ(service->requestImage(address, 1, recordInto(delivered)), 5);
    EXPECT_FALSE(delivered.has_value()); // not from disk
    ASSERT_TRUE(pumpUntil([&] { return delivered.has_value(); }));
    EXPECT_TRUE(delivered->image.isValid());
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ImageServiceTest, RefusedConnectionEndsWithoutAnImage)
{
    // JUCE's curl transport starts a task even when the connection is refused and reports the failure
    // from the task: at once (4) or through the handler.
    const juce::String address = "http://127.0.0.1:" + juce::String(closedPort()) + "/img/shot.png";
    std::optional<Delivery> delivered;
    const int status = service->requestImage(address, 1, recordInto(delivered));
    ASSERT_TRUE(status == 4 || status == 5) << status;
    if (status == 5)
    {
        ASSERT_TRUE(pumpUntil([&] { return delivered.has_value(); }));
        EXPECT_FALSE(delivered->image.isValid());
    }
    EXPECT_FALSE(fs::exists(service->getCachedFile(address, 1).toStdString()));
}

TEST_F(ImageServiceTest, NoDownloadWithoutAWritableCacheFolder)
{
    LoopbackServer server(nlohmann::json::array({serving("/content/img/shot.png", files / "shot.png")}));
    service->setStaticContentUrl(server.url("/content/"));
    const juce::String address = server.url("/img/shot.png?width=100");
    EXPECT_EQ(service->getStaticContentUrl(juce::URL(address)).toString(true).toStdString(), server.url("/content/img/shot.png"));

    fs::remove_all(cache / "cache");
    bool called = false;
    EXPECT_EQ(service->requestImage(address, 1, [&](auto&&...) { called = true; }), 3);
    EXPECT_FALSE(called);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ImageServiceTest, SlowDownloadEndsWithTheServiceAndCallsNothing)
{
    LoopbackServer server(nlohmann::json::array(
        {serving("/slow.png", files / "shot.png", {{"trickle", {{"bytes", 4}, {"interval_ms", 200}}}})}));
    bool called = false;
    ASSERT_EQ(service->requestImage(server.url("/slow.png"), 1, [&](auto&&...) { called = true; }), 5);
    EXPECT_FALSE(called); // the request did not wait for the body
    service.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    EXPECT_FALSE(called);
}

TEST_F(ImageServiceTest, FinishedMessageQueuedForAGoneServiceIsDropped)
{
    LoopbackServer server(nlohmann::json::array({serving("/shot.png", files / "shot.png")}));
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
    EXPECT_EQ(service->getCacheFolderFile("default-library-pack-shot"), juce::String((folder / "default-library-pack-shot").string()));
}
