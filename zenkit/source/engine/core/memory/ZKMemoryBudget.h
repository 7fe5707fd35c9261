#pragma once

#include <cstdint>

namespace zk::MemoryBudget {

// The memory that may be used before non-essential allocations are refused: the larger of
// all but 2 GB and 80 % of the machine's memory.
float budgetMB(float maxMemoryMB);

// Whether an allocation of bytes fits under the budget with usedMB already in use.
bool allows(uint64_t bytes, float maxMemoryMB, float usedMemoryMB);

} // namespace zk::MemoryBudget
