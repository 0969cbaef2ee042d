#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The product images of the screens, kept decoded in the screens' byte-bounded picture cache and as files in a
// folder, named by a hash of address and version. A request answers at once from the picture cache; otherwise
// it queues the decoding of the cache file, or a download into the cache folder when there is no file or it is
// no picture. The handler always runs on the message thread.
//
// Nothing is decoded on the message thread: cache files are decoded on a thread of the service's own, and
// downloads run on a few more, the most recently requested first (the cells just shown), so a request never
// waits for the disk or the network, not even for connecting. A picture is decoded at the size the screen shows
// it, and kept at that size both under the service's key and under its file's (where the screen's image view
// finds it): one decoding serves both. A download is written under a temporary name, checked by decoding, and
// only then renamed into place: the cache folder holds whole pictures only.
class ImageService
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

    // Downloads running at once.
    static constexpr int downloadThreads = 4;

    ImageService();
    // Stops the pending downloads; no handler is called any more.
    ~ImageService();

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

    // Message thread. Returns one of Status: 0 to 2 for a refused address, 3 when the cache folder cannot take
    // a download, otherwise 5 (found in memory, the handler has run; or the cache file's decoding or the download
    // is queued). Whether a download can connect is known only later: a download that fails, from the address and
    // from the static-content endpoint, reaches the handler with an invalid image. With a non-empty `fitWithin`
    // the picture comes fitted within it (the size the screen shows it at).
    int requestImage(const juce::String& address, std::uint64_t version, ImageHandler handler,
                     juce::Rectangle<int> fitWithin = {});
    static juce::String getStatusText(int status);

    // Message thread: decodings and downloads queued or running.
    std::size_t getPendingCount() const { return pendingDownloads.size(); }

    // The largest body a download may have: more than any picture within the decoder's side limit needs.
    static std::size_t largestDownload();

private:
    struct Waiter
    {
        juce::String address;
        ImageHandler handler;
        juce::Rectangle<int> fitWithin;
    };
    struct Job
    {
        std::uint64_t key = 0;
        juce::String path;
        juce::URL url;
        juce::URL fallback;
        juce::Rectangle<int> fitWithin;
    };
    // One per cache file: its decoding or its download, and the requests waiting for it.
    struct PendingDownload
    {
        Job job;
        std::vector<Waiter> waiters;
    };
    // Shared with the service's threads.
    struct Downloads
    {
        std::mutex lock;
        std::condition_variable wake, wakeDecoder;
        std::deque<Job> queue, decodings;
        std::vector<juce::WebInputStream*> connecting;
        bool stopping = false;
    };

    juce::File fileForKey(std::uint64_t key) const;
    // Message thread: false when no thread can take the job (it is not queued then).
    bool queueDownload(const Job& job);
    bool queueDecoding(const Job& job);
    // A service thread: waits for the next job of its queue; false when the service stops.
    bool takeJob(std::deque<Job>& queue, std::condition_variable& wake, Job& job);
    void downloadLoop();
    void decodingLoop();
    // Download thread: the picture fetched into the job's file, invalid when none could be fetched.
    juce::Image fetch(const Job& job);
    bool transfer(const juce::URL& url, const juce::File& target);
    // Message thread: the job of the cache file `key` has ended; `fromDisk` when it was the decoding of the
    // file that was there, which is downloaded again when it was no picture.
    void jobFinished(std::uint64_t key, const juce::Image& image, bool fromDisk);
    void post(std::uint64_t key, const juce::Image& image, bool fromDisk);
    // Message thread: a waiter of a finished job that asked for another size.
    void requestFromCacheFile(const Job& done, Waiter waiter);

    juce::File cacheDirectory;
    std::vector<PendingDownload> pendingDownloads;
    juce::String staticContentUrl;
    std::shared_ptr<Downloads> downloads;
    std::vector<std::thread> threads;
    std::thread decoder;
    // A finished download posts its message through this and not through a bare pointer: a message still
    // queued when the service goes away finds it gone and is dropped.
    std::shared_ptr<ImageService*> self;
};
