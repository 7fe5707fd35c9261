#include "params/ZKInputController.h"

#include "core/ZKLogger.h"
#include "core/ZKTask.h"
#include "core/ZKThread.h"

namespace zk {

class InputController::InputThread : public Thread
{
public:
    explicit InputThread(TaskManager& m) : Thread("Input Controller"), manager(m) {}
    ~InputThread() override { stopThreadNow(); }

    void run() override
    {
        Thread::inputThreadID = Thread::getCurrentThreadID();
        while (!threadShouldStop())
        {
            manager.executeTasks(TTM_INPUT, 0);
            wait(10);
        }
    }

private:
    TaskManager& manager;
};

InputController::InputController(TaskManager& taskManager) : thread(std::make_unique<InputThread>(taskManager))
{
    thread->startThread(5);
    Logger::Instance().Print(INFO, "Created InputController");
}

InputController::~InputController()
{
    // A cooperative stop: the thread finishes its current pass of the input queue.
    if (!thread->stopThreadNow(500))
        thread->stopThreadNow();
    thread.reset();
}

} // namespace zk
