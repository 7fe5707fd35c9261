#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <functional>

namespace qntest {

// The widget tests run on JUCE's message loop: a global test environment (JuceLoop.cpp) holds
// the GUI initialiser, so the test thread is the message thread. Nothing here needs a display.

// Dispatches messages until done() holds or the deadline passes; returns done().
inline bool runLoopUntil(const std::function<bool()>& done,
                         std::chrono::milliseconds deadline = std::chrono::seconds(10))
{
    auto* mm = juce::MessageManager::getInstance();
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done())
    {
        if (std::chrono::steady_clock::now() >= end)
            return done();
        mm->runDispatchLoopUntil(2);
    }
    return true;
}

// Posts a marker and dispatches until it arrives: messages posted before it have been delivered.
inline bool flushMessages()
{
    auto reached = std::make_shared<std::atomic<bool>>(false);
    juce::MessageManager::callAsync([reached] { reached->store(true); });
    return runLoopUntil([&] { return reached->load(); });
}

} // namespace qntest
