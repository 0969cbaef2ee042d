#include "qwcore/api/SynchronousRequester.h"

#include "qwcore/http/SynchronousHttp.h"
#include "qwcore/http/TransferAbort.h"

#include "qwcore/core/Utilities.h"

#include <juce_core/juce_core.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <signal.h>

namespace qwcore::Api
{
namespace
{
Http::Outcome failedWithStatus(std::int64_t status)
{
    return Http::Outcome::failure(0, "Failed with status - " + std::to_string(status));
}

// libcurl and the JUCE stream count their stall limit in whole seconds.
long stallSeconds(std::uint64_t milliseconds)
{
    return static_cast<long>(std::clamp<std::uint64_t>((milliseconds + 999) / 1000, 1, 86400));
}

constexpr long longestConnectSeconds = 30;

Http::Outcome replyTooLargeOutcome()
{
    const auto text = "The store's reply is larger than " + std::to_string(maxReplyBytes >> 20) + " MiB";
    spdlog::error("{}; it was not read", text);
    return Http::Outcome::failure(0, text);
}

// The signal that wakes a thread blocked in the JUCE stream's wait; its handler does nothing, so the wait
// returns early (select() is never restarted after a handler, whatever SA_RESTART says) and the stream then
// sees that it was cancelled. Other system calls of that thread are restarted.
int streamWakeSignal()
{
    static const int wake = [] {
        const int number = SIGRTMIN + 5;
        struct sigaction action = {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(number, &action, nullptr);
        return number;
    }();
    return wake;
}

// Ends a JUCE stream from another thread: when the abort flag of the thread that reads it is set, and when its
// connection (TCP and TLS) is not made within the connect limit. The stream looks at no flag of its own while
// it waits for the server, and a cancel does not end that wait (a select() as long as the stream's connection
// time-out): after the cancel the reading thread is woken with a signal, again until it has left the stream.
class StreamWatcher
{
public:
    StreamWatcher(juce::WebInputStream& stream, std::shared_ptr<const Http::TransferAbortScope::Flag> flag,
                  const std::atomic<bool>& connected, std::chrono::milliseconds connectLimit)
        : reader(pthread_self())
    {
        const int wake = streamWakeSignal();
        const auto connectDeadline = std::chrono::steady_clock::now() + connectLimit;
        watcher = std::thread([this, &stream, &connected, flag = std::move(flag), connectDeadline, wake] {
            std::unique_lock guard(lock);
            while (!done)
            {
                const bool stop = flag != nullptr && flag->load();
                const bool late = !connected.load() && std::chrono::steady_clock::now() >= connectDeadline;
                if (stop || late)
                {
                    connectTimedOut = late && !stop;
                    stream.cancel();
                    while (!done)
                    {
                        pthread_kill(reader, wake);
                        changed.wait_for(guard, std::chrono::milliseconds(20));
                    }
                    return;
                }
                changed.wait_for(guard, std::chrono::milliseconds(50));
            }
        });
    }
    ~StreamWatcher() { finish(); }
    StreamWatcher(const StreamWatcher&) = delete;
    StreamWatcher& operator=(const StreamWatcher&) = delete;

    // The reading thread has left the stream: no more cancels or wake-ups.
    void finish()
    {
        {
            std::lock_guard guard(lock);
            done = true;
        }
        changed.notify_all();
        if (watcher.joinable())
            watcher.join();
    }
    // Whether the stream was ended for taking longer than the connect limit to connect.
    bool timedOutConnecting()
    {
        std::lock_guard guard(lock);
        return connectTimedOut;
    }

private:
    const pthread_t reader;
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    bool connectTimedOut = false;
    std::thread watcher;
};

// Reports that the request body went out (the only progress the stream reports, and the sign that its
// connection is made) and stops a stream whose thread was told to stop while it sends.
class PostProgress : public juce::WebInputStream::Listener
{
public:
    bool postDataSendProgress(juce::WebInputStream&, int bytesSent, int) override
    {
        if (bytesSent > 0)
            bodySent = true;
        return !Http::TransferAbortScope::abortRequested();
    }
    std::atomic<bool> bodySent{ false };
};
} // namespace

bool changesAccount(const std::string& method)
{
    return method == "resetLibrary" || method == "startLibraryDownload" || method == "startLibraryInstall"
           || method == "finishLibraryInstall";
}

std::string trimToJsonObject(const std::string& text)
{
    const auto first = text.find('{');
    if (first == std::string::npos)
        return {};
    const auto last = text.rfind('}');
    if (last == std::string::npos || last < first)
        return text.substr(first);
    return text.substr(first, last - first + 1);
}

SynchronousRequester::SynchronousRequester(Http::HttpInterface* connectionToUse, Http::Endpoint endpointToUse)
    : connection(connectionToUse),
      endpoint(std::move(endpointToUse))
{}

std::string SynchronousRequester::address() const
{
    const std::string scheme = endpoint.usesTls() ? "https://" : "http://";
    const std::string port = endpoint.port.empty() ? "" : ":" + endpoint.port;
    return scheme + endpoint.host + port + "/api/";
}

Http::Outcome SynchronousRequester::request(const std::string& method, const std::string& json)
{
    replyStream.str({});
    replyStream.clear();
    const auto body = "request=" + urlEncode(method) + "&data=" + urlEncode(json);
    const auto choice = endpoint.proxy.downloader;
    // An aborted request is not tried again over the next transport.
    const auto aborted = [] { return Http::TransferAbortScope::abortRequested(); };
    // A request that changes the account and reached the server may have taken effect there, answered or
    // not: sending it again would repeat the change.
    const bool sendOnce = changesAccount(method);

    replyTooLarge = false;
    if (aborted())
        return Http::Outcome::stopped();
    if (choice == 0 || choice == 1)
    {
        const auto outcome = viaCurl(body);
        if (outcome.isCompleted() || replyTooLarge)
            return outcome;
        if (aborted())
            return Http::Outcome::stopped();
        if (sendOnce && stepSentRequest)
            return outcome;
        spdlog::info("falling back to JUCE request system");
    }
    if (choice == 0 || choice == 2)
    {
        const auto outcome = viaJuce(body);
        if (outcome.isCompleted() || replyTooLarge)
            return outcome;
        if (aborted())
            return Http::Outcome::stopped();
        if (sendOnce && stepSentRequest)
            return outcome;
        spdlog::info("falling back to Asio request system");
    }
    return viaConnection(body);
}

Http::Outcome SynchronousRequester::viaCurl(const std::string& body)
{
    stepSentRequest = false;
    try
    {
        curl = std::make_unique<Http::CURLConnector<SynchronousRequester>>(this, address(), endpoint.proxy,
                                                                           Http::HeaderMap{});
        curl->setStallTimeout(std::chrono::seconds(stallSeconds(timeout)));
        curl->setReplyLimit(maxReplyBytes);
        const bool posted = curl->post(body, std::min(longestConnectSeconds, stallSeconds(timeout)));
        stepSentRequest = curl->requestSent();
        if (curl->replyLimitExceeded())
        {
            replyTooLarge = true;
            return replyTooLargeOutcome();
        }
        if (posted)
        {
            const auto reply = trimToJsonObject(curl->getResponseText());
            if (!reply.empty())
            {
                replyStream << reply;
                return Http::Outcome::completed(static_cast<Http::StatusCode>(curl->getResponseCode()));
            }
        }
        if (!posted && curl->getErrorCode() == CURLE_OPERATION_TIMEDOUT)
            return Http::Outcome::timeout();
        return failedWithStatus(curl->getResponseCode());
    }
    catch (const Http::Curl::EasyException&)
    {
        spdlog::error("Error setting up CURL request");
        return Http::Outcome::failure(0, "Error setting up CURL request");
    }
}

Http::Outcome SynchronousRequester::viaJuce(const std::string& body)
{
    const auto url = juce::URL(juce::String(address())).withPOSTData(juce::MemoryBlock(body.data(), body.size()));
    juce::WebInputStream stream(url, true);
    // The store never redirects; following one could carry the credentials off TLS.
    // The framework's connection time-out is its stall limit as well (under 100 bytes a second for that long);
    // the connection itself is held to the shorter connect limit by the watcher.
    stream.withNumRedirectsToFollow(0).withConnectionTimeout(static_cast<int>(stallSeconds(timeout) * 1000));
    PostProgress progress;
    StreamWatcher watcher(stream, Http::TransferAbortScope::currentFlag(), progress.bodySent,
                          std::chrono::seconds(std::min(longestConnectSeconds, stallSeconds(timeout))));
    juce::String text;
    if (stream.connect(&progress) && !stream.isError())
    {
        progress.bodySent = true; // the stream opens only once the server has begun its answer
        juce::MemoryBlock received;
        char buffer[65536];
        for (int got; (got = stream.read(buffer, static_cast<int>(sizeof buffer))) > 0;)
        {
            if (received.getSize() + static_cast<std::size_t>(got) > maxReplyBytes)
            {
                watcher.finish();
                stepSentRequest = true;
                replyTooLarge = true;
                return replyTooLargeOutcome();
            }
            received.append(buffer, static_cast<std::size_t>(got));
        }
        text = juce::String::createStringFromData(received.getData(), static_cast<int>(received.getSize()));
    }
    watcher.finish();
    if (Http::TransferAbortScope::abortRequested())
        return Http::Outcome::stopped();
    const bool bodySent = progress.bodySent;
    stepSentRequest = bodySent;
    if (watcher.timedOutConnecting())
        return Http::Outcome::timeout();
    const auto reply = trimToJsonObject(text.toStdString());
    if (reply.empty() && bodySent && text.isEmpty())
        return Http::Outcome::timeout(); // sent, and nothing came back within the stall limit
    if (reply.empty())
        return failedWithStatus(400);
    replyStream << reply;
    return Http::Outcome::completed(200);
}

Http::Outcome SynchronousRequester::viaConnection(const std::string& body)
{
    const auto request = Http::Request::makePost(endpoint, "/api/", body);
    std::size_t kept = 0;
    const auto onData = [this, &kept](Http::StatusCode, unsigned long, asio::streambuf* buffer) {
        const auto size = buffer->size();
        if (!replyTooLarge && size <= maxReplyBytes - kept)
        {
            replyStream.write(static_cast<const char*>(buffer->data().data()), static_cast<std::streamsize>(size));
            kept += size;
        }
        else if (!replyTooLarge.exchange(true))
            connection->cancel();
        buffer->consume(size);
    };
    Http::SynchronousHttp synchronous(*connection);
    synchronous.setTimeout(static_cast<std::int64_t>(timeout));
    synchronous.setConnectTimeout(
        std::min<std::int64_t>(longestConnectSeconds * 1000, static_cast<std::int64_t>(timeout)));
    const auto outcome = synchronous.start(request, onData, [] {});
    if (replyTooLarge)
    {
        replyStream.str({});
        return replyTooLargeOutcome();
    }
    return outcome;
}
} // namespace qwcore::Api
