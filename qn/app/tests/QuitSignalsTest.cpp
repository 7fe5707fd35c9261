// The system's quit requests reach the message thread as calls, and the signals get their earlier
// handlers back afterwards.

#include "qn/app/QNQuitSignals.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <vector>

namespace {

// What the earlier handler saw: a handler may only store to such a variable.
volatile sig_atomic_t earlierSignal = 0;
volatile sig_atomic_t earlierCalls = 0;

void earlierHandler(int number)
{
    earlierSignal = number;
    earlierCalls = earlierCalls + 1;
}

TEST(QuitSignals, TermAndHupReachTheMessageThreadAndTheEarlierHandlersComeBack)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const struct
    {
        const char* name;
        int number;
    } cases[] = { { "SIGTERM", SIGTERM }, { "SIGHUP", SIGHUP } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        struct sigaction earlier {}, saved {};
        earlier.sa_handler = earlierHandler;
        sigemptyset(&earlier.sa_mask);
        ASSERT_EQ(sigaction(c.number, &earlier, &saved), 0);
        earlierSignal = 0;
        earlierCalls = 0;

        std::vector<int> seen;
        bool onMessageThread = true;
        {
            qn::QuitSignals signals([&](int number) {
                seen.push_back(number);
                onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
            });
            ASSERT_TRUE(signals.isInstalled());
            ASSERT_EQ(raise(c.number), 0);
            // The handler only wrote into the pipe: nothing ran yet, and the process lives.
            EXPECT_TRUE(seen.empty());
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (seen.empty() && std::chrono::steady_clock::now() < end)
                juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
            EXPECT_EQ(seen, std::vector<int>{ c.number });
            EXPECT_TRUE(onMessageThread);
            EXPECT_EQ(earlierCalls, 0);
        }
        // Given back: the earlier handler takes the signal again.
        ASSERT_EQ(raise(c.number), 0);
        EXPECT_EQ(earlierCalls, 1);
        EXPECT_EQ(earlierSignal, c.number);
        EXPECT_EQ(seen.size(), 1u);
        sigaction(c.number, &saved, nullptr);
    }
}

} // namespace
