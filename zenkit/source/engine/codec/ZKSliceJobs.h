#pragma once

// Runs a list of independent jobs at once and returns when all have finished. Slices of large
// frames go through it; for now on plain threads, to move onto the task threads' groups.

#include <cstddef>
#include <functional>

namespace zk::slicejobs {

// The number of threads jobs may spread over (the task threads' count: the hardware threads
// minus two, at least two).
unsigned maxThreads();

// Calls job(i) for every i below count; the calling thread takes part. With parallel false,
// or a single job, everything runs in order on the calling thread.
void run(size_t count, const std::function<void(size_t)>& job, bool parallel);

} // namespace zk::slicejobs
