#pragma once

#include "qwcore/http/HttpInterface.h"

#include <asio/buffer.hpp>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport
{
// A test-only connection standing in for the own HTTP client: each request takes the next scripted
// answer (a reply text completed with a status, a failure, or a stall that lasts until cancel) and the
// requests are kept for the test to read.
class StandInConnection : public qwcore::Http::HttpInterface
{
public:
    struct Answer
    {
        enum Kind
        {
            reply,
            fail,
            stall
        } kind = reply;
        std::string text;
        qwcore::Http::StatusCode status = 200;
    };

    struct Shared
    {
        std::mutex mutex;
        std::deque<Answer> answers;
        std::vector<qwcore::Http::Request> requests;
    };

    explicit StandInConnection(std::shared_ptr<Shared> shared) : shared(std::move(shared)) {}

    std::uint64_t bytesTransferred() override { return transferred; }

    qwcore::Http::Outcome request(const qwcore::Http::Request& request, DataCallback onData,
                                  StartedCallback onStarted) override
    {
        {
            std::lock_guard guard(mutex);
            cancelled = false; // a cancel ends only the request that is running
        }
        Answer answer;
        {
            std::lock_guard guard(shared->mutex);
            shared->requests.push_back(request);
            if (!shared->answers.empty())
            {
                answer = shared->answers.front();
                shared->answers.pop_front();
            }
            else
                answer = { Answer::fail, {}, 0 };
        }
        onStarted();
        if (answer.kind == Answer::fail)
            return qwcore::Http::Outcome::failure(0, "stand-in refused");
        if (answer.kind == Answer::stall)
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return cancelled; });
            return qwcore::Http::Outcome::stopped();
        }
        asio::streambuf buffer;
        buffer.sputn(answer.text.data(), static_cast<std::streamsize>(answer.text.size()));
        transferred += answer.text.size();
        onData(answer.status, answer.text.size(), &buffer);
        return qwcore::Http::Outcome::completed(answer.status);
    }

    void cancel() override
    {
        std::lock_guard guard(mutex);
        cancelled = true;
        wake.notify_all();
    }

private:
    std::shared_ptr<Shared> shared;
    std::atomic<std::uint64_t> transferred{ 0 };
    std::mutex mutex;
    std::condition_variable wake;
    bool cancelled = false;
};
} // namespace testsupport
