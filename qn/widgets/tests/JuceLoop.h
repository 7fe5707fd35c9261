#pragma once

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace qntest {

// The UI library's tests run on JUCE's message loop: gtest_main owns main(), so the GUI
// initialiser lives in a test environment registered at static initialisation, and the thread
// that runs the tests is the message thread. Nothing here needs a display.
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { initialiser.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};

// One registration per program, however many of its files include this.
inline ::testing::Environment* const juceEnvironment = ::testing::AddGlobalTestEnvironment(new JuceEnvironment);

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
