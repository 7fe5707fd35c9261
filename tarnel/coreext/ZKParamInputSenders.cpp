#include "coreext/ZKParamInputSenders.h"

#include "core/ZKZenkit.h"
#include "params/messaging/ZKInputController.h"

namespace zk {

namespace detail {

InputController* findInputController()
{
    // Never makes a root: a send during shutdown, or before any root, pushes nothing.
    const Zenkit* root = Zenkit::getInstanceWithoutCreating();
    return root ? root->getInputController() : nullptr;
}

void push(InputController& controller, ParamInputMessage&& message)
{
    controller.pushMessage(std::move(message));
}

void push(InputController& controller, std::vector<ParamInputMessage>&& messages)
{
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
        controller->pushMessage(ParamInputMessage(std::move(message)));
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
        controller->pushMessageGroup(std::move(wrapped));
}

} // namespace zk
