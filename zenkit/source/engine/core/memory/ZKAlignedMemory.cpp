/*
 * Over-allocates a byte block and points into it at the first aligned address.
 */
#include "core/memory/ZKAlignedMemory.h"

namespace zk {

AlignedMemory::AlignedMemory(uint32_t usableSize, uint32_t alignment) : size(usableSize)
{
    if (alignment == 0)
        alignment = 1;
    block.reset(new uint8_t[size_t(size) + alignment]);
    const uintptr_t raw = reinterpret_cast<uintptr_t>(block.get());
    // With alignment 16 and a block at 40, 40 % 16 is 8, so data starts at 48. The outer % turns a
    // full step of 16 into 0.
    aligned = block.get() + (alignment - raw % alignment) % alignment;
}

} // namespace zk
