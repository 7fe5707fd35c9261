#pragma once

// Runs a list of independent jobs at once and returns when all have finished: the slices of one
// large frame. With a task manager the jobs are a task group's sub-tasks on the task threads
// (the calling thread works through queued tasks while it waits); without one, plain threads.

#include <cstddef>
#include <functional>

namespace zk::slicejobs {

// True when a task manager exists, whose threads take the jobs.
bool haveTaskThreads();

// The number of threads jobs spread over: the task manager's threads, else the hardware threads
// minus two (at least two).
unsigned maxThreads();

// Calls job(i) for every i below count. With parallel false, or a single job, everything runs
// in order on the calling thread.
void run(size_t count, const std::function<void(size_t)>& job, bool parallel);

} // namespace zk::slicejobs
