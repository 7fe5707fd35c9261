#pragma once

// A task manager for queued calls, with the test's thread as the message thread; pump() runs
// what was queued for it.

#include "core/tasks/ZKTask.h"
#include "core/threads/ZKThread.h"

#include <gtest/gtest.h>

namespace zktest {

template <unsigned Workers>
class MessagePumpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        manager = &zk::TaskManager::Instance(Workers);
        zk::Thread::setMessageThreadID(zk::Thread::getCurrentThreadID());
    }
    void TearDown() override
    {
        zk::Thread::setMessageThreadID(0);
        zk::TaskManager::DeleteInstance();
    }
    void pump() { manager->executeTasks(zk::TTM_MESSAGE, 0); }

    zk::TaskManager* manager = nullptr;
};

} // namespace zktest
