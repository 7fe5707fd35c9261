#include "tarnel/coreext/ZKParamInputSenders.h"

#include "core/ZKZenkit.h"
#include "params/messaging/ZKInputController.h"

#include <utility>
#include <vector>

namespace zk {

namespace {

// The thread's live batch, and its messages: kept with their storage, so that a batch a message
// does not allocate.
struct Gathered
{
    bool active = false;
    InputController* controller = nullptr;
    std::vector<ParamInputMessage> messages;

    // Applying a message can send again on this thread (a message-thread parameter is applied
    // inside the push): those sends go straight to the controller, as they would without a batch,
    // and never into the storage being pushed.
    void pushAll()
    {
        InputController* to = std::exchange(controller, nullptr);
        if (messages.empty() || !to)
        {
            messages.clear();
            return;
        }
        std::vector<ParamInputMessage> out;
        out.swap(messages);
        const bool was = std::exchange(active, false);
        to->pushMessages(out.data(), out.size());
        active = was;
        out.clear();
        if (messages.empty() && messages.capacity() < out.capacity())
            messages.swap(out);
    }
};

thread_local Gathered gathered;

} // namespace

ParamInputBatch::ParamInputBatch() : outermost(!gathered.active)
{
    gathered.active = true;
}

ParamInputBatch::~ParamInputBatch()
{
    if (!outermost)
        return;
    gathered.pushAll();
    gathered.active = false;
}

void ParamInputBatch::flush()
{
    gathered.pushAll();
}

namespace detail {

InputController* findInputController()
{
    // Never makes a root: a send during shutdown, or before any root, pushes nothing.
    const Zenkit* root = Zenkit::getInstanceWithoutCreating();
    return root ? root->getInputController() : nullptr;
}

std::vector<ParamInputMessage>* batchFor(InputController& controller)
{
    if (!gathered.active)
        return nullptr;
    if (gathered.controller != &controller)
        gathered.pushAll();
    gathered.controller = &controller;
    return &gathered.messages;
}

void push(InputController& controller, ParamInputMessage&& message)
{
    if (std::vector<ParamInputMessage>* batch = batchFor(controller))
        batch->push_back(std::move(message));
    else
        controller.pushMessage(std::move(message));
}

void push(InputController& controller, std::vector<ParamInputMessage>&& messages)
{
    gathered.pushAll();
    controller.pushMessageGroup(std::move(messages));
}

void sendDurationTrigger(const ParamBase* target, ChangeSource source, const optional<double>& time,
                         MessageGroup group)
{
    if (const auto* duration = dynamic_cast<const ParamDuration*>(target))
        sendParamInput<ParamTriggerInput>(duration->getDisableScaling(), source, time, group);
}

} // namespace detail

void sendHeapInput(std::unique_ptr<HeapInputMessage> message)
{
    if (!message || !message->param)
        return;
    if (InputController* controller = detail::findInputController())
        detail::push(*controller, ParamInputMessage(std::move(message)));
}

void sendHeapInputGroup(std::vector<std::unique_ptr<HeapInputMessage>> messages)
{
    InputController* controller = detail::findInputController();
    if (!controller)
        return;
    std::vector<ParamInputMessage> wrapped;
    wrapped.reserve(messages.size());
    for (std::unique_ptr<HeapInputMessage>& message : messages)
        if (message && message->param)
            wrapped.emplace_back(std::move(message));
    if (!wrapped.empty())
        detail::push(*controller, std::move(wrapped));
}

} // namespace zk
