#include "app/screens/ImageService.h"

#include "vacore/Filesystem/Path.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

namespace
{
juce::Image loadImage(const juce::File& file)
{
    return juce::ImageFileFormat::loadFrom(file);
}

juce::int64 cacheHash(std::uint64_t key)
{
    return static_cast<juce::int64>(key);
}
} // namespace

ImageService::ImageService() : self(std::make_shared<ImageService*>(this)) {}

ImageService::~ImageService()
{
    // Each task's destructor stops and joins its thread, so no `finished` can arrive once this returns.
    pendingDownloads.clear();
    self.reset();
}

void ImageService::setCacheDirectory(const juce::String& path)
{
    cacheDirectory = juce::File(path);
}

void ImageService::setStaticContentUrl(const std::string& url)
{
    staticContentUrl = juce::String(url);
}

bool ImageService::clearCache()
{
    const bool deleted = VACore::Filesystem::Path(cacheDirectory).deleteRecursively();
    const bool created = cacheDirectory.createDirectory().wasOk();
    return deleted && created;
}

juce::StringArray ImageService::getImageExtensions()
{
    static const juce::StringArray extensions{".jpg", ".jpeg", ".png"};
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

std::unique_ptr<juce::URL::DownloadTask> ImageService::startDownload(juce::URL url, const juce::File& target)
{
    return url.downloadToFile(target, juce::URL::DownloadTaskOptions().withListener(this));
}

int ImageService::requestImage(const juce::String& address, std::uint64_t version, ImageHandler handler)
{
    const juce::URL url(address);
    if (url.isEmpty())
        return emptyUrl;
    if (!juce::URL::isProbablyAWebsiteURL(address))
        return incorrectImageUrl;
    if (!hasImageExtension(address))
        return invalidUrl;

    const auto key = getCacheKey(address, version);
    const auto file = fileForKey(key);
    const auto path = file.getFullPathName();

    auto image = juce::ImageCache::getFromHashCode(cacheHash(key));
    if (!image.isValid())
    {
        std::error_code error;
        const auto status = std::filesystem::status(path.toStdString(), error);
        if (!error && std::filesystem::exists(status))
        {
            if (auto loaded = loadImage(file); loaded.isValid())
            {
                juce::ImageCache::addImageToCache(loaded, cacheHash(key));
                image = juce::ImageCache::getFromHashCode(cacheHash(key));
            }
            else
            {
                VACore::Filesystem::Path(file).deleteFile();
            }
        }
    }

    if (image.isValid())
    {
        if (handler)
            handler(address, path, image);
        return imageFound;
    }

    int found = imageFound;
    auto task = startDownload(url, file);
    if (task == nullptr)
    {
        task = startDownload(getStaticContentUrl(url), file);
        if (task == nullptr)
            return badDownloadCommand;
        found = imageFoundOnStaticContent;
    }
    if (task->hadError())
        return errorDuringDownload;

    pendingDownloads.push_back({path, address, key, std::move(task), std::move(handler)});
    return found;
}

void ImageService::finished(juce::URL::DownloadTask* task, bool)
{
    juce::MessageManager::callAsync([service = std::weak_ptr<ImageService*>(self), task] {
        if (const auto alive = service.lock())
            (*alive)->handleDownloadFinished(task);
    });
}

void ImageService::handleDownloadFinished(juce::URL::DownloadTask* task)
{
    const auto found = std::find_if(pendingDownloads.begin(), pendingDownloads.end(),
                                    [task](const PendingDownload& pending) { return pending.task.get() == task; });
    if (found == pendingDownloads.end())
        return;

    // Taken out of the list before the handler runs: a handler may request another image.
    auto done = std::move(*found);
    pendingDownloads.erase(found);

    // The file's content decides, not the transfer's success flag: an error page is no image.
    const juce::File file(done.path);
    auto image = loadImage(file);
    if (image.isValid())
        juce::ImageCache::addImageToCache(image, cacheHash(done.key));
    else
        VACore::Filesystem::Path(file).deleteFile();

    if (done.handler)
        done.handler(done.address, done.path, image);
}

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
