#include "app/screens/ImageService.h"

#include "orvane/widgets/ImageDecoding.h"
#include "vacore/Filesystem/Path.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

// Named, not anonymous: sources are compiled in batches that share one file scope.
namespace imageServiceDetail
{
// The service's entries in the screens' picture cache: a cache file's picture at the size asked.
juce::String memoryKey(std::uint64_t key, juce::Rectangle<int> fitWithin)
{
    return "image-service:" + juce::String(static_cast<juce::int64>(key)) + "|" + juce::String(fitWithin.getWidth())
           + "x" + juce::String(fitWithin.getHeight());
}

bool cacheFolderTakesFiles(const juce::File& folder)
{
    return folder.isDirectory() && ::access(folder.getFullPathName().toRawUTF8(), W_OK | X_OK) == 0;
}
} // namespace imageServiceDetail

ImageService::ImageService() : downloads(std::make_shared<Downloads>()), self(std::make_shared<ImageService*>(this)) {}

ImageService::~ImageService()
{
    {
        const std::lock_guard guard(downloads->lock);
        downloads->stopping = true;
        downloads->queue.clear();
        downloads->decodings.clear();
        // A transfer in its connection or its body ends at once.
        for (auto* stream : downloads->connecting)
            stream->cancel();
    }
    downloads->wake.notify_all();
    downloads->wakeDecoder.notify_all();
    for (auto& thread : threads)
        thread.join();
    // A decoding under way ends soon: the decoder's side limit bounds its work.
    if (decoder.joinable())
        decoder.join();
    // Messages already posted find the service gone.
    self.reset();
    pendingDownloads.clear();
}

void ImageService::setCacheDirectory(const juce::String& path) { cacheDirectory = juce::File(path); }

void ImageService::setStaticContentUrl(const std::string& url) { staticContentUrl = juce::String(url); }

bool ImageService::clearCache()
{
    const bool deleted = VACore::Filesystem::Path(cacheDirectory).deleteRecursively();
    const bool created = cacheDirectory.createDirectory().wasOk();
    return deleted && created;
}

juce::StringArray ImageService::getImageExtensions()
{
    static const juce::StringArray extensions{ ".jpg", ".jpeg", ".png" };
    return extensions;
}

bool ImageService::hasImageExtension(const juce::String& address)
{
    const auto extensions = getImageExtensions();
    return std::any_of(extensions.begin(), extensions.end(),
                       [&address](const juce::String& extension) { return address.contains(extension); });
}

std::uint64_t ImageService::getCacheKey(const juce::String& address, std::uint64_t version)
{
    return static_cast<std::uint64_t>((address + juce::String(version)).hashCode64());
}

juce::File ImageService::fileForKey(std::uint64_t key) const
{
    // The name is the key read as signed: a key with its top bit set gives a name starting with "-".
    return cacheDirectory.getChildFile(juce::String(static_cast<juce::int64>(key)));
}

juce::String ImageService::getCachedFile(const juce::String& address, std::uint64_t version) const
{
    const juce::URL url(address);
    if (url.isEmpty() || !url.isWellFormed())
        return {};
    return fileForKey(getCacheKey(address, version)).getFullPathName();
}

juce::String ImageService::getCacheFolderFile(const juce::String& name) const
{
    return cacheDirectory.getChildFile(name).getFullPathName();
}

juce::URL ImageService::getStaticContentUrl(const juce::URL& url) const
{
    return juce::URL(staticContentUrl + url.getSubPath(false));
}

int ImageService::requestImage(const juce::String& address, std::uint64_t version, ImageHandler handler,
                               juce::Rectangle<int> fitWithin)
{
    const juce::URL url(address);
    if (url.isEmpty())
        return emptyUrl;
    if (!juce::URL::isProbablyAWebsiteURL(address))
        return incorrectImageUrl;
    if (!hasImageExtension(address))
        return invalidUrl;

    const auto key = getCacheKey(address, version);
    const auto path = fileForKey(key).getFullPathName();

    if (const auto image = Orvane::DecodedImageCache::shared().get(imageServiceDetail::memoryKey(key, fitWithin));
        image.isValid())
    {
        if (handler)
            handler(address, path, image);
        return imageFound;
    }

    const auto pending = std::find_if(pendingDownloads.begin(), pendingDownloads.end(),
                                      [key](const PendingDownload& download) { return download.job.key == key; });
    if (pending != pendingDownloads.end())
    {
        // One decoding or download per cache file: a second request waits for the one already under way.
        pending->waiters.push_back({ address, std::move(handler), fitWithin });
        return imageFound;
    }

    Job job{ key, path, url, {}, fitWithin };
    if (const auto fallback = getStaticContentUrl(url); juce::URL::isProbablyAWebsiteURL(fallback.toString(false)))
        job.fallback = fallback;
    std::error_code error;
    const auto status = std::filesystem::status(path.toStdString(), error);
    // A file there is decoded off this thread; a damaged one is deleted there and fetched again.
    const bool onDisk = !error && std::filesystem::exists(status);
    if (!onDisk && !imageServiceDetail::cacheFolderTakesFiles(cacheDirectory))
        return badDownloadCommand;
    if (!(onDisk ? queueDecoding(job) : queueDownload(job)))
        return badDownloadCommand;
    pendingDownloads.push_back({ std::move(job), {} });
    pendingDownloads.back().waiters.push_back({ address, std::move(handler), fitWithin });
    return imageFound;
}

bool ImageService::queueDownload(const Job& job)
{
    {
        const std::lock_guard guard(downloads->lock);
        downloads->queue.push_back(job);
    }
    downloads->wake.notify_one();
    if (threads.size() < static_cast<std::size_t>(downloadThreads))
    {
        try
        {
            threads.emplace_back([this] { downloadLoop(); });
        }
        catch (const std::system_error&)
        {
            // Without any thread to run it, the download cannot start; with one, it waits its turn.
            if (threads.empty())
            {
                const std::lock_guard guard(downloads->lock);
                downloads->queue.pop_back();
                return false;
            }
        }
    }
    return true;
}

bool ImageService::queueDecoding(const Job& job)
{
    if (!decoder.joinable())
    {
        try
        {
            decoder = std::thread([this] { decodingLoop(); });
        }
        catch (const std::system_error&)
        {
            return false;
        }
    }
    {
        const std::lock_guard guard(downloads->lock);
        downloads->decodings.push_back(job);
    }
    downloads->wakeDecoder.notify_one();
    return true;
}

void ImageService::post(std::uint64_t key, const juce::Image& image, bool fromDisk)
{
    juce::MessageManager::callAsync([service = std::weak_ptr<ImageService*>(self), key, image, fromDisk] {
        if (const auto alive = service.lock())
            (*alive)->jobFinished(key, image, fromDisk);
    });
}

bool ImageService::takeJob(std::deque<Job>& queue, std::condition_variable& wake, Job& job)
{
    std::unique_lock guard(downloads->lock);
    wake.wait(guard, [this, &queue] { return downloads->stopping || !queue.empty(); });
    if (downloads->stopping)
        return false;
    // The newest first: the cells the user looks at now, not the ones scrolled past.
    job = std::move(queue.back());
    queue.pop_back();
    return true;
}

void ImageService::downloadLoop()
{
    Job job;
    while (takeJob(downloads->queue, downloads->wake, job))
        post(job.key, fetch(job), false);
}

void ImageService::decodingLoop()
{
    Job job;
    while (takeJob(downloads->decodings, downloads->wakeDecoder, job))
    {
        const juce::File file(job.path);
        // Kept under the file's key as well, where the image view that shows it looks first.
        const auto image = Orvane::DecodedImageCache::shared().getFile(file, job.fitWithin);
        // A damaged file (cut short by a crash, changed on disk) is no picture: away with it, and fetch again.
        if (!image.isValid())
            VACore::Filesystem::Path(file).deleteFile();
        post(job.key, image, true);
    }
}

juce::Image ImageService::fetch(const Job& job)
{
    const juce::File target(job.path);
    const auto partial = target.getSiblingFile(target.getFileName() + ".download");
    bool transferred = transfer(job.url, partial);
    if (!transferred && !job.fallback.isEmpty())
        transferred = transfer(job.fallback, partial);
    // The body decides, not the transfer: an error page is no image, and neither is a picture cut short.
    auto image = transferred ? Orvane::decodeImageFile(partial, job.fitWithin) : juce::Image();
    if (image.isValid())
    {
        std::error_code error;
        std::filesystem::rename(partial.getFullPathName().toStdString(), job.path.toStdString(), error);
        if (error)
            image = {};
        else
            Orvane::DecodedImageCache::shared().putFile(target, job.fitWithin, image);
    }
    if (!image.isValid())
        VACore::Filesystem::Path(partial).deleteFile();
    return image;
}

bool ImageService::transfer(const juce::URL& url, const juce::File& target)
{
    juce::WebInputStream stream(url, false);
    {
        const std::lock_guard guard(downloads->lock);
        if (downloads->stopping)
            return false;
        downloads->connecting.push_back(&stream);
    }
    const auto forget = [this, &stream] {
        const std::lock_guard guard(downloads->lock);
        auto& list = downloads->connecting;
        list.erase(std::remove(list.begin(), list.end(), &stream), list.end());
    };

    bool complete = false;
    if (stream.connect(nullptr))
    {
        target.deleteFile();
        if (juce::FileOutputStream out(target); out.openedOk())
        {
            char buffer[32768];
            std::size_t written = 0;
            bool tooLarge = false;
            for (;;)
            {
                const int read = stream.read(buffer, static_cast<int>(sizeof buffer));
                if (read <= 0)
                    break;
                // A body larger than any picture we take is not one: not kept on disk, nor read into memory.
                written += static_cast<std::size_t>(read);
                tooLarge = written > largestDownload();
                if (tooLarge || !out.write(buffer, static_cast<std::size_t>(read)))
                    break;
            }
            out.flush();
            complete = !tooLarge && stream.isExhausted() && out.getStatus().wasOk();
        }
    }
    forget();
    return complete;
}

void ImageService::jobFinished(std::uint64_t key, const juce::Image& image, bool fromDisk)
{
    const auto found = std::find_if(pendingDownloads.begin(), pendingDownloads.end(),
                                    [key](const PendingDownload& pending) { return pending.job.key == key; });
    if (found == pendingDownloads.end())
        return;
    if (fromDisk && !image.isValid())
    {
        // The cache file was no picture and is gone: the same requests now wait for its download.
        if (imageServiceDetail::cacheFolderTakesFiles(cacheDirectory) && queueDownload(found->job))
            return;
    }

    // Taken out of the list before the handlers run: a handler may request another image.
    auto done = std::move(*found);
    pendingDownloads.erase(found);
    if (image.isValid())
        Orvane::DecodedImageCache::shared().put(imageServiceDetail::memoryKey(key, done.job.fitWithin), image);
    for (auto& waiter : done.waiters)
    {
        if (image.isValid() && waiter.fitWithin != done.job.fitWithin)
        {
            // Asked for at another size: decoded again from the file now there, at that size.
            requestFromCacheFile(done.job, std::move(waiter));
            continue;
        }
        if (waiter.handler)
            waiter.handler(waiter.address, done.job.path, image);
    }
}

void ImageService::requestFromCacheFile(const Job& done, Waiter waiter)
{
    if (const auto image =
            Orvane::DecodedImageCache::shared().get(imageServiceDetail::memoryKey(done.key, waiter.fitWithin));
        image.isValid())
    {
        if (waiter.handler)
            waiter.handler(waiter.address, done.path, image);
        return;
    }
    const auto pending =
        std::find_if(pendingDownloads.begin(), pendingDownloads.end(),
                     [&done](const PendingDownload& download) { return download.job.key == done.key; });
    if (pending != pendingDownloads.end())
    {
        pending->waiters.push_back(std::move(waiter));
        return;
    }
    auto job = done;
    job.fitWithin = waiter.fitWithin;
    if (!queueDecoding(job))
    {
        if (waiter.handler)
            waiter.handler(waiter.address, done.path, {});
        return;
    }
    pendingDownloads.push_back({ std::move(job), {} });
    pendingDownloads.back().waiters.push_back(std::move(waiter));
}

std::size_t ImageService::largestDownload() { return Orvane::largestPictureFile; }

juce::String ImageService::getStatusText(int status)
{
    switch (status)
    {
    case emptyUrl: return "Empty URL.";
    case incorrectImageUrl: return "Incorrect Image URL.";
    case invalidUrl: return "Invalid URL.";
    case badDownloadCommand: return "Bad Download Command.";
    case errorDuringDownload: return "Error During Download Process.";
    case imageFound: return "Image Found.";
    case imageFoundOnStaticContent: return "Image Found on S3";
    default: return {};
    }
}
