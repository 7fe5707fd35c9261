/*
 * Decides whether optional allocations still fit in memory, using the totals that SystemMonitor
 * reports.
 */
#include "core/memory/ZKMemoryBudget.h"

#include "gfx/ZKSystemMonitor.h"

#include <algorithm>

namespace zk {

float MemoryBudget::budgetMB(float maxMemoryMB)
{
    // The 2 GB reserve wins above 10240 MB: 16384 gives 14336 rather than 13107.2, while 8192
    // gives 6553.6 rather than 6144.
    return std::max(maxMemoryMB - 2048.0f, 0.8f * maxMemoryMB);
}

bool MemoryBudget::allows(uint64_t bytes, float maxMemoryMB, float usedMemoryMB)
{
    const float requestMB = static_cast<float>(bytes) / 1024.0f / 1024.0f;
    return budgetMB(maxMemoryMB) > requestMB + usedMemoryMB;
}

float SystemMonitor::getMaxPinnedMemoryMB() const
{
    return getMaxMemoryMB() * 0.5f;
}

bool SystemMonitor::canDoNonEssentialAllocation(uint64_t bytes) const
{
    return MemoryBudget::allows(bytes, getMaxMemoryMB(), getUsedMemoryMB());
}

} // namespace zk
