#pragma once

#include <cstdint>
#include <memory>

namespace zk {

// An owned buffer of size usable bytes starting at an address that is a multiple of the
// alignment (0 counts as 1).
class AlignedMemory
{
public:
    AlignedMemory(uint32_t size, uint32_t alignment);

    AlignedMemory(const AlignedMemory&) = delete;
    AlignedMemory& operator=(const AlignedMemory&) = delete;

    uint8_t* getData() const { return aligned; }
    uint32_t getSize() const { return size; }

private:
    uint32_t size;
    uint8_t* aligned;
    std::unique_ptr<uint8_t[]> block;
};

} // namespace zk
