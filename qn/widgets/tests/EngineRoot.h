#pragma once

#include "core/ZKZenkit.h"
#include "core/threads/ZKThread.h"

#include <juce_events/juce_events.h>

namespace qntest {

// An engine root with its task manager for the length of a test, whose message tasks run from a
// JUCE timer as in the application: what follows style properties and other message-thread
// deliveries arrive while the test runs the loop. The test's thread is the message thread.
class EngineRoot : private juce::Timer
{
public:
    // 0x04 the task manager; 0x20 adds the input controller.
    explicit EngineRoot(uint32_t bits = 0x04)
    {
        root = zk::Zenkit::create(bits);
        ok = root != nullptr && root->setup();
        zk::Thread::setMessageThreadID(zk::Thread::getCurrentThreadID());
        if (ok)
            startTimer(17);
    }
    ~EngineRoot() override
    {
        stopTimer();
        if (root)
        {
            root->shutdown();
            zk::Zenkit::deleteInstance();
        }
        zk::Thread::setMessageThreadID(0);
    }
    EngineRoot(const EngineRoot&) = delete;
    EngineRoot& operator=(const EngineRoot&) = delete;

    bool isSetUp() const { return ok; }
    zk::Zenkit* get() const { return root; }

private:
    void timerCallback() override { root->executeMessageTask(); }

    zk::Zenkit* root = nullptr;
    bool ok = false;
};

} // namespace qntest
