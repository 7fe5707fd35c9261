#pragma once

#include "core/signals/ZKBroadcaster.h"
#include "params/messaging/ZKParamInputMessage.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zk {

class TaskManager;

// Told on the applying thread just before and just after a message is applied.
class InputControllerListener
{
public:
    virtual ~InputControllerListener() = default;
    virtual void inputMessageWillBeApplied(const ParamInputMessage& message) {}
    virtual void inputMessageApplied(const ParamInputMessage& message) {}
};

// The one entry point for queued parameter operations. Any thread pushes a message; the
// controller hands it to the thread its target belongs to (its own thread "Input Controller",
// which runs the input queue every 10 ms, the message thread or the control thread), where the
// listeners hear of it and it is applied.
//
// The input queue of a task manager has one controller: the first made for it. A second one logs
// an ERROR, starts no thread and hands its input-thread messages to the first one's queue (its
// own listeners still hear of them); messages for the message and control threads go there as
// from any controller.
//
// Pushes pass a gate that stop and destruction close and wait on, so a push never runs into a
// controller being torn down. Messages queued for the input thread when it stops are applied in
// its last pass. At destruction, messages that cannot run (queued for the thread running the
// destructor) or are still unapplied after a bounded wait are counted out and logged; their tasks
// release them unapplied. Listener callbacks must not destroy the controller.
class InputController : public Broadcaster<InputControllerListener, 64ul, 64ul>
{
public:
    explicit InputController(TaskManager& taskManager);
    ~InputController();

    InputController(const InputController&) = delete;
    InputController& operator=(const InputController&) = delete;

    // Dropped silently when the input thread is not running (after stop, or during destruction).
    void pushMessage(ParamInputMessage message);
    // More than one: Begin, Middle..., End; then pushed in order.
    void pushMessageGroup(std::vector<ParamInputMessage> messages);
    // As pushMessage for each in turn, the messages moved from. When all are for the input thread
    // they go in together, with no other push between them, for the cost of about one.
    void pushMessages(ParamInputMessage* messages, size_t count);
    // Stops the input thread, waiting for it; from then on pushes are dropped.
    void stop();

    // Messages accepted and not yet applied or released. The input thread counts its messages out
    // a run at a time, once the run's last is applied: zero still means every one was.
    int32_t getNumMessagesInFlight() const;
    // False for a second controller of the same task manager.
    bool runsInputQueue() const;

    // How long destruction waits for messages that could still be applied elsewhere.
    static constexpr uint32_t kDestructionWaitMs = 500;

    class Pimpl;
    struct Shared;

private:
    std::shared_ptr<Shared> shared;
    std::unique_ptr<Pimpl> pimpl;
    bool ownsInputQueue = false;
};

} // namespace zk
