#pragma once

#include "qn/app/QNJuceAsyncUpdaterBridge.h"
#include "core/ZKZenkit.h"
#include "qn/widgets/QNAsyncUpdatableImpl.h"
#include "core/threads/ZKThread.h"

#include <juce_events/juce_events.h>

namespace qntest {

// An engine root with its task manager for the length of a test, whose message tasks run from a
// JUCE timer as in the application: what follows style properties and other message-thread
// deliveries arrive while the test runs the loop. The test's thread is the message thread.
class EngineRoot : private juce::Timer
{
public:
    // 0x04 the task manager; 0x20 adds the input controller. With juceAsync, asynchronous
    // announcements (a parameter's asynchronous listeners) run on the JUCE loop as the
    // application wires them; parameters made before the root keep the default delivery.
    explicit EngineRoot(uint32_t bits = 0x04, bool juceAsync = false)
    {
        if (juceAsync)
        {
            zk::AsyncUpdatableImpl::creationFunc = &qn::createAsyncUpdatableImpl;
            scheduler = qn::JuceAsyncUpdaterBridge::install();
        }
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
        if (scheduler)
        {
            zk::AsyncScheduler::asyncScheduler.store(nullptr);
            scheduler.reset();
            zk::AsyncUpdatableImpl::creationFunc = &zk::createDummy;
        }
    }
    EngineRoot(const EngineRoot&) = delete;
    EngineRoot& operator=(const EngineRoot&) = delete;

    bool isSetUp() const { return ok; }
    zk::Zenkit* get() const { return root; }

private:
    void timerCallback() override { root->executeMessageTask(); }

    zk::Zenkit* root = nullptr;
    bool ok = false;
    std::shared_ptr<qn::JuceAsyncUpdaterBridge> scheduler;
};

} // namespace qntest
