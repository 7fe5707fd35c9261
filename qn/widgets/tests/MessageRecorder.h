/*
 * Records parameter input messages as short texts just before they are applied, so that a test can
 * compare what arrived and in which order. The listener callback turns a message into a Heard
 * entry and appends it under the mutex. drain sends a trigger along the same path, blocks until
 * that trigger is the newest entry, and returns the entries before it, leaving the list empty for
 * the next round. The recorder must be registered as a listener by then, or the wait runs out.
 */
#pragma once

#include "tarnel/coreext/ZKParamInputSenders.h"
#include "params/messaging/ZKInputController.h"
#include "params/parameters/ZKParamTrigger.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qntest {

// What the controller is about to apply, as "user 5", "start 1.000", "stop 0.900", "phase 0.667".
struct Heard
{
    std::string what;
    // Null when the payload has no param member. It serves for comparing addresses and does not
    // keep the parameter alive, so it must not be dereferenced.
    const void* target;
    zk::ChangeSource source;
};

class MessageRecorder : public zk::InputControllerListener
{
public:
    void inputMessageWillBeApplied(const zk::ParamInputMessage& message) override
    {
        Heard h{ describe(message), nullptr, message.source };
        std::visit(
            [&h](const auto& kind) {
                // A dynamic_cast to const void* yields the address of the whole object, so
                // pointers held through different base classes still compare equal to the
                // marker's.
                if constexpr (requires { kind.param; })
                    h.target = dynamic_cast<const void*>(kind.param.get());
            },
            message.payload);
        std::lock_guard<std::mutex> lock(mutex);
        heard.push_back(h);
        changed.notify_all();
    }

    // Waits for the marker sent after everything else: the input thread applies in push order.
    std::vector<Heard> drain(const std::shared_ptr<zk::ParamTrigger>& marker)
    {
        zk::sendParamInput<zk::ParamTriggerInput>(marker, zk::ChangeSource::System);
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate is also checked before the first wait, so a marker that has already
        // arrived is not missed. It looks at the newest entry, so no other input may follow the
        // marker.
        const bool came = changed.wait_for(lock, std::chrono::seconds(20), [&] {
            return !heard.empty() && heard.back().target == dynamic_cast<const void*>(marker.get());
        });
        EXPECT_TRUE(came) << "the marker never came";
        std::vector<Heard> result;
        result.swap(heard);
        // After a timeout the newest entry is not the marker, so it stays in the result.
        if (came)
            result.pop_back();
        return result;
    }

private:
    static std::string describe(const zk::ParamInputMessage& message)
    {
        const auto fixed = [](const char* name, double v) { return std::string(name) + " " + juce::String(v, 3).toStdString(); };
        return std::visit(
            [&](const auto& kind) -> std::string {
                using K = std::decay_t<decltype(kind)>;
                // The branches match exact payload types; a type without a branch reads as
                // "other".
                if constexpr (std::is_same_v<K, zk::ParamUserStateChange>)
                    return "user " + std::to_string(int(kind.state));
                else if constexpr (std::is_same_v<K, zk::ParamRangeStartInput>)
                    return fixed("start", kind.value);
                else if constexpr (std::is_same_v<K, zk::ParamRangeStopInput>)
                    return fixed("stop", kind.value);
                else if constexpr (std::is_same_v<K, zk::ParamPhaseInput>)
                    return fixed("phase", kind.phase);
                else if constexpr (std::is_same_v<K, zk::ParamChoiceIndexInput>)
                    return "choice " + std::to_string(kind.index);
                else if constexpr (std::is_same_v<K, zk::ParamTriggerInput>)
                    return "trigger";
                else
                    return "other";
            },
            message.payload);
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Heard> heard;
};

inline std::vector<std::string> whats(const std::vector<Heard>& heard)
{
    std::vector<std::string> out;
    for (const auto& h : heard)
        out.push_back(h.what);
    return out;
}

} // namespace qntest
