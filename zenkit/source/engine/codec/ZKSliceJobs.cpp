#include "codec/ZKSliceJobs.h"

#include <thread>
#include <vector>

namespace zk::slicejobs {

unsigned maxThreads()
{
    const unsigned hw = std::thread::hardware_concurrency();
    return hw < 5 ? 2u : hw - 2u;
}

void run(size_t count, const std::function<void(size_t)>& job, bool parallel)
{
    if (!parallel || count < 2)
    {
        for (size_t i = 0; i < count; ++i)
            job(i);
        return;
    }
    std::vector<std::thread> threads;
    threads.reserve(count - 1);
    for (size_t i = 1; i < count; ++i)
        threads.emplace_back([&job, i] { job(i); });
    job(0);
    for (std::thread& t : threads)
        t.join();
}

} // namespace zk::slicejobs
