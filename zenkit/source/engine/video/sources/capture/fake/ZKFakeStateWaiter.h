#pragma once

// Lets a test wait, without sleeping blind, for a fake device to reach a state: the fake bumps
// a version after every change and the waiter re-checks the test's condition each time.
// The time limit only guards against a hang; a test that reaches it has failed.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace zk::fake {

class StateWaiter
{
public:
    static constexpr std::chrono::milliseconds defaultLimit{ 20000 };

    // Called by the fake after each change of state.
    void bump()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++version;
        }
        changed.notify_all();
    }

    // True as soon as the condition holds; false when the limit passes first. The condition is
    // evaluated without the waiter's lock, so it may call the fake's getters.
    bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = defaultLimit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;)
        {
            uint64_t seen;
            {
                std::lock_guard<std::mutex> lock(mutex);
                seen = version;
            }
            if (condition())
                return true;
            std::unique_lock<std::mutex> lock(mutex);
            if (!changed.wait_until(lock, deadline, [&] { return version != seen; }))
                return condition();
        }
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t version = 0;
};

} // namespace zk::fake
