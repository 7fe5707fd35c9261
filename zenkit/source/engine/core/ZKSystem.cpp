#include "core/ZKSystem.h"

#include <sched.h>
#include <unistd.h>

namespace zk {

uint32_t System::getNumParallelThreads()
{
    // Available first (the affinity mask, then the online processors), then all processors.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
    {
        const int available = CPU_COUNT(&set);
        if (available > 0)
            return static_cast<uint32_t>(available);
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    if (online > 0)
        return static_cast<uint32_t>(online);
    const long configured = sysconf(_SC_NPROCESSORS_CONF);
    if (configured > 0)
        return static_cast<uint32_t>(configured);
    return 1;
}

} // namespace zk
