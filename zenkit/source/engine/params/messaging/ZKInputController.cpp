#include "params/messaging/ZKInputController.h"

#include "core/ZKLogger.h"
#include "core/tasks/ZKTask.h"
#include "core/threads/ZKThread.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

namespace zk {

// What the task bodies reach: it outlives the controller for as long as a queued task holds it.
//
// The gate is a reader-writer gate without a mutex: a push enters as a reader (pushers), looks
// at accepting and leaves after handing its task on; stop and destruction close it and wait until
// no push is inside. The same pattern (announce, then look) keeps applications and destruction
// apart through running and closed. All four are sequentially consistent, so of two threads that
// each announce and then look, at least one sees the other.
struct InputController::Shared
{
    std::atomic<int> pushers{ 0 };
    std::atomic<bool> accepting{ false };
    std::atomic<int> running{ 0 };
    std::atomic<bool> closed{ false };
    // Accepted and not yet started, per thread mode (input, message, control).
    std::atomic<int> pending[3] = { 0, 0, 0 };
    std::atomic<int32_t> inFlight{ 0 };
    InputController* owner = nullptr; // fixed; read only by applications that passed the gate
    TaskManager* taskManager = nullptr;

    // Messages for the input thread wait here, in push order; one task in the input queue at a
    // time runs all that have gathered, so the queue sees a task per batch instead of per message.
    // The batch is a list of chunks of fixed capacity, filled front to back: a push never moves
    // what is queued, and holds the lock for as long as its own messages take, however long the
    // batch has grown while the input thread applied the one before.
    static constexpr size_t kChunkSize = 128;
    using Chunk = std::vector<ParamInputMessage>;
    std::mutex batchLock;
    std::vector<Chunk> batch;
    // Chunks applied and emptied: pushes fill storage that was used before rather than fresh
    // pages, the one emptied longest ago first. The input thread writes a chunk as it releases its
    // messages, and a push into one it emptied last would wait at the unlock for each of its lines
    // to come over from that core; the earlier ones have mostly left it. They stay for as many
    // messages as were ever queued at once.
    std::deque<Chunk> freeChunks;
    // The list of the batch last applied, so that the next one does not grow its list from nothing.
    std::vector<Chunk> spare;
    bool drainQueued = false;

    // Under batchLock.
    void append(ParamInputMessage&& message)
    {
        if (batch.empty() || batch.back().size() == kChunkSize)
        {
            if (freeChunks.empty())
            {
                batch.emplace_back();
                batch.back().reserve(kChunkSize);
            }
            else
            {
                batch.push_back(std::move(freeChunks.front()));
                freeChunks.pop_front();
            }
        }
        batch.back().push_back(std::move(message));
    }

    static int slot(TaskThreadMode mode) { return mode == TTM_MESSAGE ? 1 : mode == TTM_CONTROL ? 2 : 0; }

    // On the applying thread. A message that comes too late goes with its task, unapplied.
    void run(const ParamInputMessage& bound, TaskThreadMode mode)
    {
        pending[slot(mode)].fetch_sub(1, std::memory_order_seq_cst);
        running.fetch_add(1, std::memory_order_seq_cst);
        if (closed.load(std::memory_order_seq_cst))
        {
            running.fetch_sub(1, std::memory_order_seq_cst);
            return;
        }
        apply(bound);
        running.fetch_sub(1, std::memory_order_seq_cst);
    }

    // Between the listeners' two calls.
    void applyOnly(const ParamInputMessage& bound)
    {
        owner->callListeners(&InputControllerListener::inputMessageWillBeApplied, bound, CallType::forced);
        bound.apply();
        owner->callListeners(&InputControllerListener::inputMessageApplied, bound, CallType::forced);
    }

    // Counted out of the messages in flight once the listeners' calls are made.
    void apply(const ParamInputMessage& bound)
    {
        applyOnly(bound);
        inFlight.fetch_sub(1, std::memory_order_acq_rel);
    }

    // On the input thread: applies the messages gathered so far. Those pushed meanwhile queue the
    // next task.
    void drainInput()
    {
        std::vector<Chunk> work;
        {
            std::lock_guard<std::mutex> hold(batchLock);
            work.swap(batch);
            batch.swap(spare);
            drainQueued = false;
        }
        int count = 0;
        for (const Chunk& chunk : work)
            count += static_cast<int>(chunk.size());
        // As run does for one message, once for the batch.
        pending[0].fetch_sub(count, std::memory_order_seq_cst);
        running.fetch_add(1, std::memory_order_seq_cst);
        // Counted out a chunk at a time: a count per message would take the line it shares with
        // the pushers' counts from them for every message.
        if (!closed.load(std::memory_order_seq_cst))
            for (const Chunk& chunk : work)
            {
                for (const ParamInputMessage& message : chunk)
                    applyOnly(message);
                inFlight.fetch_sub(static_cast<int32_t>(chunk.size()), std::memory_order_acq_rel);
            }
        running.fetch_sub(1, std::memory_order_seq_cst);
        // The messages' references go here, outside the lock; their storage goes back to the pushes.
        for (Chunk& chunk : work)
            chunk.clear();
        std::lock_guard<std::mutex> hold(batchLock);
        for (Chunk& chunk : work)
            freeChunks.push_back(std::move(chunk));
        work.clear();
        // Hands the list back: to the batch when it is still empty, else as the spare.
        if (batch.empty() && batch.capacity() < work.capacity())
            batch.swap(work);
        else if (spare.capacity() < work.capacity())
            spare.swap(work);
    }

    // Inside the gate: the messages join the batch together, in order; the first to find no
    // drain queued queues one.
    void queueForInputThread(ParamInputMessage* messages, size_t count, const std::shared_ptr<Shared>& self)
    {
        const int n = static_cast<int>(count);
        inFlight.fetch_add(n, std::memory_order_acq_rel);
        pending[slot(TTM_INPUT)].fetch_add(n, std::memory_order_seq_cst);
        bool fire;
        {
            std::lock_guard<std::mutex> hold(batchLock);
            for (size_t i = 0; i < count; ++i)
                append(std::move(messages[i]));
            fire = !drainQueued;
            drainQueued = true;
        }
        // The task keeps the shared state, and with it the batch, whatever becomes of the
        // controller.
        if (fire)
            taskManager->fireTask(
                TTM_INPUT, [keep = self] { keep->drainInput(); }, false, TaskPriority::HANDLE_INPUT_MESSAGE);
    }

    // Closes the gate and waits until no push is inside it.
    void closeGate()
    {
        accepting.store(false, std::memory_order_seq_cst);
        while (pushers.load(std::memory_order_seq_cst) != 0)
            std::this_thread::yield();
    }
};

namespace {

// The task managers whose input queue a controller runs. The input queue has one consumer: a
// second controller on the same manager would apply messages to one parameter on two threads.
std::mutex claimsLock;
std::vector<const TaskManager*> claims;

bool claimInputQueue(const TaskManager& manager)
{
    std::lock_guard<std::mutex> hold(claimsLock);
    if (std::find(claims.begin(), claims.end(), &manager) != claims.end())
        return false;
    claims.push_back(&manager);
    return true;
}

void releaseInputQueue(const TaskManager& manager)
{
    std::lock_guard<std::mutex> hold(claimsLock);
    claims.erase(std::remove(claims.begin(), claims.end(), &manager), claims.end());
}

} // namespace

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
        // The gate is closed before a stop: what was queued until then is applied here, so no
        // message waits for a thread that has gone.
        taskManager.executeTasks(TTM_INPUT, 0.0);
    }

    TaskManager& taskManager;
};

InputController::InputController(TaskManager& taskManager)
    : shared(std::make_shared<Shared>()), pimpl(std::make_unique<Pimpl>(taskManager))
{
    shared->owner = this;
    shared->taskManager = &taskManager;
    pimpl->setThreadName("Input Controller");
    ownsInputQueue = claimInputQueue(taskManager);
    if (ownsInputQueue)
    {
        shared->accepting.store(pimpl->startThread(5), std::memory_order_seq_cst);
    }
    else
    {
        // Its messages for the input thread go to the queue that the first controller runs.
        logPrint(ERROR, "InputController: the task manager has an input controller already; this one runs no input "
                        "thread and hands its input messages to that one's.");
        shared->accepting.store(true, std::memory_order_seq_cst);
    }
    Logger::Instance().Print(INFO, "Created InputController");
}

InputController::~InputController()
{
    shared->closeGate();
    if (ownsInputQueue && !pimpl->stopThreadWithin(500))
        logPrint(ERROR, "InputController: thread '%s' did not stop within 500 ms; it is left to end its pass.",
                 pimpl->getThreadName().c_str());

    // Wait, bounded, for messages that another thread can still apply; those for the thread we run
    // on cannot be applied while we wait.
    const bool onMessage = Thread::isThisMessageThread();
    const bool onControl = Thread::isThisControlThread();
    auto runnable = [&] {
        return shared->running.load() + shared->pending[0].load() + (onMessage ? 0 : shared->pending[1].load()) +
               (onControl ? 0 : shared->pending[2].load());
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDestructionWaitMs);
    while (runnable() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // From here no application starts; those under way still use our listeners.
    shared->closed.store(true, std::memory_order_seq_cst);
    while (shared->running.load(std::memory_order_seq_cst) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int left = shared->pending[0].load() + shared->pending[1].load() + shared->pending[2].load();
    if (left > 0)
        logPrint(WARNING,
                 "InputController: %d message(s) will not be applied; they are released with their queued tasks.",
                 left);
    shared->inFlight.store(0);
    pimpl.reset();
    if (ownsInputQueue)
        releaseInputQueue(*shared->taskManager);
}

void InputController::pushMessage(ParamInputMessage message)
{
    // Inside the gate the controller, and with it the shared state, stays; the last touch of
    // either is leaving the gate. Tasks take their own reference. (No reference is taken per push:
    // four producers counting one shared count would contend for it.)
    Shared* const state = shared.get();
    state->pushers.fetch_add(1, std::memory_order_seq_cst);
    if (!state->accepting.load(std::memory_order_seq_cst))
    {
        state->pushers.fetch_sub(1, std::memory_order_seq_cst);
        return;
    }
    const ParamBase::ThreadAffinity affinity = message.threadAffinity();
    const TaskThreadMode mode = affinity == ParamBase::ThreadAffinity::Message   ? TTM_MESSAGE
                                : affinity == ParamBase::ThreadAffinity::Control ? TTM_CONTROL
                                                                                  : TTM_INPUT;
    if (mode == TTM_INPUT)
    {
        state->queueForInputThread(&message, 1, shared);
        state->pushers.fetch_sub(1, std::memory_order_seq_cst);
        return;
    }
    state->inFlight.fetch_add(1, std::memory_order_acq_rel);
    state->pending[Shared::slot(mode)].fetch_add(1, std::memory_order_seq_cst);
    // The task keeps the shared state and its copy of the message, whatever becomes of the
    // controller; the message's references go with the task.
    Task::Function body = [keep = shared, bound = std::move(message), mode] { keep->run(bound, mode); };
    if (mode == TTM_MESSAGE)
        MessageThread::execute(std::move(body), false, TaskPriority::HANDLE_INPUT_MESSAGE);
    else
        ControlThread::execute(std::move(body), false, TaskPriority::HANDLE_INPUT_MESSAGE);
    state->pushers.fetch_sub(1, std::memory_order_seq_cst);
}

void InputController::pushMessages(ParamInputMessage* messages, size_t count)
{
    const auto forInputThread = [](const ParamInputMessage& m) {
        const ParamBase::ThreadAffinity affinity = m.threadAffinity();
        return affinity != ParamBase::ThreadAffinity::Message && affinity != ParamBase::ThreadAffinity::Control;
    };
    if (count < 2 || !std::all_of(messages, messages + count, forInputThread))
    {
        for (size_t i = 0; i < count; ++i)
            pushMessage(std::move(messages[i]));
        return;
    }
    // pushMessage's input-thread path, once for all of them.
    Shared* const state = shared.get();
    state->pushers.fetch_add(1, std::memory_order_seq_cst);
    if (!state->accepting.load(std::memory_order_seq_cst))
    {
        state->pushers.fetch_sub(1, std::memory_order_seq_cst);
        return;
    }
    state->queueForInputThread(messages, count, shared);
    state->pushers.fetch_sub(1, std::memory_order_seq_cst);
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
    shared->closeGate();
    if (ownsInputQueue)
        pimpl->stopThreadNow();
}

bool InputController::runsInputQueue() const
{
    return ownsInputQueue;
}

int32_t InputController::getNumMessagesInFlight() const
{
    return shared->inFlight.load(std::memory_order_acquire);
}

} // namespace zk
