#pragma once

#include <memory>

namespace zk {

class TaskManager;

// Runs the task manager's input queue on its own thread, "Input Controller".
class InputController
{
public:
    explicit InputController(TaskManager& taskManager);
    ~InputController();

    InputController(const InputController&) = delete;
    InputController& operator=(const InputController&) = delete;

    class InputThread;

private:
    std::unique_ptr<InputThread> thread;
};

} // namespace zk
