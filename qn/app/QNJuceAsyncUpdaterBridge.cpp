#include "qn/app/QNJuceAsyncUpdaterBridge.h"

namespace qn {

std::shared_ptr<JuceAsyncUpdaterBridge> JuceAsyncUpdaterBridge::create()
{
    return adopt(new JuceAsyncUpdaterBridge);
}

std::shared_ptr<JuceAsyncUpdaterBridge> JuceAsyncUpdaterBridge::install()
{
    auto bridge = create();
    zk::AsyncScheduler::asyncScheduler.store(bridge);
    return bridge;
}

// The JUCE base cancels a drain that was requested and has not run.
JuceAsyncUpdaterBridge::~JuceAsyncUpdaterBridge() = default;

void JuceAsyncUpdaterBridge::requestDrain()
{
    triggerAsyncUpdate();
}

bool JuceAsyncUpdaterBridge::isDrainThread()
{
    // Never creates a message manager from a worker's question.
    return juce::MessageManager::existsAndIsCurrentThread();
}

void JuceAsyncUpdaterBridge::handleAsyncUpdate()
{
    handleAsyncUpdateInternal();
}

void JuceAsyncUpdaterBridge::deleteOnMessageThread(JuceAsyncUpdaterBridge* bridge)
{
    bridge->cancelPendingUpdate();
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
    {
        delete bridge;
        return;
    }
    // The message holds the only reference: the bridge goes where the message goes, after it ran
    // on the message thread, or here when the queue refuses it, or with the queue at shutdown.
    std::shared_ptr<JuceAsyncUpdaterBridge> holder(bridge);
    juce::MessageManager::callAsync([holder = std::move(holder)] {});
}

} // namespace qn
