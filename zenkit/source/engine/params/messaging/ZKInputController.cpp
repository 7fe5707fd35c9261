#include "params/messaging/ZKInputController.h"

#include "core/ZKLogger.h"
#include "core/ZKTask.h"
#include "core/ZKThread.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

namespace zk {

// A message between its push and its application. Linked into the shared list while it waits,
// so that destruction can release the messages that will never run.
struct InputController::Pending
{
    Pending* prev = nullptr;
    Pending* next = nullptr;
    bool linked = false;
    TaskThreadMode mode = TTM_INPUT;
    std::optional<ParamInputMessage> message;
};

// What the task bodies reach: it outlives the controller for as long as a queued task holds it.
struct InputController::Shared
{
    // "InputController gate": pushes, the start of each application and destruction.
    std::mutex gate;
    InputController* owner = nullptr; // null once the controller is going
    TaskManager* taskManager = nullptr;
    bool accepting = false;
    // Applications past their start: raised under the gate, lowered without it.
    std::atomic<int> running{ 0 };
    Pending head; // the list's sentinel
    std::atomic<int32_t> inFlight{ 0 };

    Shared() { head.prev = head.next = &head; }

    void link(Pending& p)
    {
        p.prev = head.prev;
        p.next = &head;
        head.prev->next = &p;
        head.prev = &p;
        p.linked = true;
    }
    void unlink(Pending& p)
    {
        p.prev->next = p.next;
        p.next->prev = p.prev;
        p.prev = p.next = nullptr;
        p.linked = false;
    }

    // On the applying thread.
    void run(Pending& pending)
    {
        InputController* controller;
        std::optional<ParamInputMessage> message;
        {
            std::lock_guard<std::mutex> lock(gate);
            if (!pending.linked)
                return; // released by the destructor, counted out there
            unlink(pending);
            controller = owner;
            message.swap(pending.message);
            running.fetch_add(1, std::memory_order_acq_rel);
        }
        controller->callListeners(&InputControllerListener::inputMessageWillBeApplied, *message, CallType::forced);
        message->apply();
        controller->callListeners(&InputControllerListener::inputMessageApplied, *message, CallType::forced);
        // Its references to parameters go before the message counts as done.
        message.reset();
        inFlight.fetch_sub(1, std::memory_order_acq_rel);
        running.fetch_sub(1, std::memory_order_acq_rel);
    }
};

class InputController::Pimpl : public Thread
{
public:
    explicit Pimpl(TaskManager& manager) : Thread("Unnamed ZenKit Thread"), taskManager(manager) {}
    ~Pimpl() override { stopThreadNow(); }

    void run() override
    {
        Thread::inputThreadID.store(Thread::getCurrentThreadID());
        while (!threadShouldStop())
        {
            taskManager.executeTasks(TTM_INPUT, 0.0);
            wait(10);
        }
    }

    TaskManager& taskManager;
};

InputController::InputController(TaskManager& taskManager)
    : shared(std::make_shared<Shared>()), pimpl(std::make_unique<Pimpl>(taskManager))
{
    shared->owner = this;
    shared->taskManager = &taskManager;
    pimpl->setThreadName("Input Controller");
    {
        std::lock_guard<std::mutex> lock(shared->gate);
        shared->accepting = pimpl->startThread(5);
    }
    Logger::Instance().Print(INFO, "Created InputController");
}

InputController::~InputController()
{
    {
        std::lock_guard<std::mutex> lock(shared->gate);
        shared->accepting = false; // no push gets in from here on
    }
    if (!pimpl->stopThreadWithin(500))
        logPrint(ERROR, "InputController: thread '%s' did not stop within 500 ms; it is left to end its pass.",
                 pimpl->getThreadName().c_str());

    // Wait, bounded, for messages that some other thread can still apply. Those queued for the
    // stopped input thread, or for the thread we run on, never will.
    const bool onMessage = Thread::isThisMessageThread();
    const bool onControl = Thread::isThisControlThread();
    auto runnable = [&] {
        int n = shared->running.load(std::memory_order_acquire);
        for (Pending* p = shared->head.next; p != &shared->head; p = p->next)
            if (p->mode != TTM_INPUT && !(p->mode == TTM_MESSAGE && onMessage) && !(p->mode == TTM_CONTROL && onControl))
                ++n;
        return n;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDestructionWaitMs);
    std::vector<ParamInputMessage> released;
    {
        std::unique_lock<std::mutex> lock(shared->gate);
        while (runnable() > 0 && std::chrono::steady_clock::now() < deadline)
        {
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            lock.lock();
        }
        // The rest are released here; a task that runs later finds its message gone.
        while (shared->head.next != &shared->head)
        {
            Pending& p = *shared->head.next;
            shared->unlink(p);
            if (p.message)
                released.push_back(std::move(*p.message));
            p.message.reset();
            shared->inFlight.fetch_sub(1, std::memory_order_acq_rel);
        }
        shared->owner = nullptr;
    }
    // Applications under way still use this controller's listeners; no new one can start.
    while (shared->running.load(std::memory_order_acquire) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!released.empty())
        logPrint(WARNING, "InputController: released %zu message(s) that could no longer be applied.",
                 released.size());
    released.clear(); // outside the gate: a parameter may go with its last message
    pimpl.reset();
}

void InputController::pushMessage(ParamInputMessage message)
{
    const ParamBase::ThreadAffinity affinity = message.threadAffinity();
    const TaskThreadMode mode = affinity == ParamBase::ThreadAffinity::Message   ? TTM_MESSAGE
                                : affinity == ParamBase::ThreadAffinity::Control ? TTM_CONTROL
                                                                                  : TTM_INPUT;
    // From here on only locals: once the gate is released, the controller may be going.
    std::shared_ptr<Shared> state = shared;
    auto pending = std::make_shared<Pending>();
    pending->mode = mode;
    pending->message.emplace(std::move(message));
    {
        std::lock_guard<std::mutex> lock(state->gate);
        if (!state->accepting)
            return;
        state->link(*pending);
        state->inFlight.fetch_add(1, std::memory_order_acq_rel);
    }
    TaskManager& taskManager = *state->taskManager;
    // The task keeps the shared state and the record alive, whatever becomes of the controller.
    Task::Function body = [state, pending] { state->run(*pending); };
    switch (mode)
    {
    case TTM_MESSAGE: MessageThread::execute(std::move(body), false, TaskPriority::HANDLE_INPUT_MESSAGE); break;
    case TTM_CONTROL: ControlThread::execute(std::move(body), false, TaskPriority::HANDLE_INPUT_MESSAGE); break;
    default: taskManager.fireTask(TTM_INPUT, std::move(body), false, TaskPriority::HANDLE_INPUT_MESSAGE);
    }
}

void InputController::pushMessageGroup(std::vector<ParamInputMessage> messages)
{
    if (messages.size() > 1)
    {
        for (ParamInputMessage& m : messages)
            m.group = MessageGroup::Middle;
        messages.front().group = MessageGroup::Begin;
        messages.back().group = MessageGroup::End;
    }
    for (ParamInputMessage& m : messages)
        pushMessage(std::move(m));
}

void InputController::stop()
{
    {
        std::lock_guard<std::mutex> lock(shared->gate);
        shared->accepting = false;
    }
    pimpl->stopThreadNow();
}

int32_t InputController::getNumMessagesInFlight() const
{
    return shared->inFlight.load(std::memory_order_acquire);
}

} // namespace zk
