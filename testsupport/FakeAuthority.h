#pragma once

#include "platform/Authority.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport
{
// An authority that answers as the test says, per uid and action (an answer for the action "" stands for
// every action of that uid; denied for what it was told nothing about). While `hold` is set it keeps every
// question open until release() or until the question is withdrawn.
class FakeAuthority : public platform::Authority
{
public:
    struct Call
    {
        platform::AuthorisationSubject subject;
        std::string action;
        bool allowInteraction = false;
    };

    void answer(uid_t uid, const std::string& action, platform::AuthorisationAnswer answer,
                std::string detail = "as the test says")
    {
        std::lock_guard lock(mutex);
        answers[{ uid, action }] = { answer, std::move(detail) };
    }
    void hold()
    {
        std::lock_guard lock(mutex);
        holding = true;
    }
    void release()
    {
        std::lock_guard lock(mutex);
        holding = false;
        changed.notify_all();
    }

    platform::AuthorisationResult check(const platform::AuthorisationSubject& subject, const std::string& action,
                                        bool allowInteraction, const platform::CancelFlag& cancel) override
    {
        std::unique_lock lock(mutex);
        recorded.push_back({ subject, action, allowInteraction });
        changed.notify_all();
        while (holding)
        {
            if (cancel.isCancelled())
            {
                ++withdrawnCount;
                changed.notify_all();
                return { platform::AuthorisationAnswer::cancelled, "withdrawn" };
            }
            changed.wait_for(lock, std::chrono::milliseconds(10));
        }
        auto found = answers.find({ subject.uid, action });
        if (found == answers.end())
            found = answers.find({ subject.uid, "" });
        if (found == answers.end())
            return { platform::AuthorisationAnswer::denied, "nobody told the fake authority" };
        return found->second;
    }

    std::vector<Call> calls()
    {
        std::lock_guard lock(mutex);
        return recorded;
    }
    // Waits until at least `count` questions have arrived.
    bool asked(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return recorded.size() >= count; });
    }
    bool withdrawn(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return withdrawnCount >= count; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::pair<uid_t, std::string>, platform::AuthorisationResult> answers;
    std::vector<Call> recorded;
    bool holding = false;
    std::size_t withdrawnCount = 0;
};
} // namespace testsupport
