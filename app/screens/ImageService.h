#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The product images of the screens, cached in the framework's memory cache and in a folder of files named
// by a hash of address and version. A request answers at once from a cache or starts a download into the
// cache folder; the handler always runs on the message thread.
class ImageService : public juce::URL::DownloadTaskListener
{
public:
    // Address as requested, full path of the cache file, and the image (invalid when the file is no image).
    using ImageHandler = std::function<void(const juce::String&, const juce::String&, const juce::Image&)>;

    enum Status
    {
        emptyUrl = 0,
        incorrectImageUrl = 1,
        invalidUrl = 2,
        badDownloadCommand = 3,
        errorDuringDownload = 4,
        imageFound = 5,
        imageFoundOnStaticContent = 6
    };

    ImageService();
    // Stops the pending downloads; no handler is called any more.
    ~ImageService() override;

    void setCacheDirectory(const juce::String& path);
    void setStaticContentUrl(const std::string& url);
    // Deletes the cache folder with its contents and creates it again; both steps always run.
    bool clearCache();

    static juce::StringArray getImageExtensions();
    // Exact case, anywhere in the text (an address may carry a query after the extension).
    static bool hasImageExtension(const juce::String& address);
    static std::uint64_t getCacheKey(const juce::String& address, std::uint64_t version);
    // Empty for an empty address; the file need not exist.
    juce::String getCachedFile(const juce::String& address, std::uint64_t version) const;
    juce::String getCacheFolderFile(const juce::String& name) const;
    // The static-content base followed by the address's path, without its query.
    juce::URL getStaticContentUrl(const juce::URL& url) const;

    // Message thread. Returns one of Status.
    int requestImage(const juce::String& address, std::uint64_t version, ImageHandler handler);
    static juce::String getStatusText(int status);

    void finished(juce::URL::DownloadTask* task, bool success) override;
    void progress(juce::URL::DownloadTask*, juce::int64, juce::int64) override {}

private:
    struct PendingDownload
    {
        juce::String path;
        juce::String address;
        std::uint64_t key = 0;
        std::unique_ptr<juce::URL::DownloadTask> task;
        ImageHandler handler;
    };

    juce::File fileForKey(std::uint64_t key) const;
    void handleDownloadFinished(juce::URL::DownloadTask* task);
    std::unique_ptr<juce::URL::DownloadTask> startDownload(juce::URL url, const juce::File& target);

    juce::File cacheDirectory;
    std::vector<PendingDownload> pendingDownloads;
    juce::String staticContentUrl;
    // A finished download posts its message through this and not through a bare pointer: a message still
    // queued when the service goes away finds it gone and is dropped.
    std::shared_ptr<ImageService*> self;
};
