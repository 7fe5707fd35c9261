#pragma once

#include "core/tasks/ZKTaskHandle.h"

#include <juce_events/juce_events.h>

#include <memory>

namespace qn {

// The core library's asynchronous scheduler on JUCE: a drain is one JUCE asynchronous update, so
// every queued updatable runs on the message thread, in queue order, however often the drain was
// requested before it ran. Any thread may queue and remove.
//
// JUCE wants an AsyncUpdater deleted on the message thread, while task threads hold counted
// references to the installed scheduler and may drop the last one: make it with create(). When
// its last owner lets go, a drain not yet begun is cancelled at once (its updatables may go as
// soon as the scheduler is no longer installed), and the bridge is deleted by a message of its
// own, so neither a drain under way nor a callback that released it runs on a deleted bridge.
class JuceAsyncUpdaterBridge : public zk::AsyncScheduler, public juce::AsyncUpdater
{
public:
    static std::shared_ptr<JuceAsyncUpdaterBridge> create();
    // Makes one and puts it in zk::AsyncScheduler::asyncScheduler (releasing the one before).
    static std::shared_ptr<JuceAsyncUpdaterBridge> install();

    ~JuceAsyncUpdaterBridge() override;

    void requestDrain() override;
    bool isDrainThread() override;
    void handleAsyncUpdate() override;

protected:
    JuceAsyncUpdaterBridge() = default;

    // Wraps an instance of a derived class the way create() does.
    template <typename Bridge>
    static std::shared_ptr<Bridge> adopt(Bridge* bridge)
    {
        return std::shared_ptr<Bridge>(bridge, [](Bridge* b) { deleteOnMessageThread(b); });
    }

private:
    static void deleteOnMessageThread(JuceAsyncUpdaterBridge* bridge);
};

} // namespace qn
