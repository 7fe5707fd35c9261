#pragma once

#include <cstdint>

namespace zk {

// An owning copy of a block of bytes, so that a message can keep a payload (an OSC blob) apart
// from its caller's memory and be copied. Empty buffers hold no array. Copies and assignments
// copy the bytes; a moved-from buffer is empty.
class ByteBuffer
{
public:
    // Copies size bytes from data (a null data copies nothing).
    ByteBuffer(const void* data, unsigned long size);
    ByteBuffer(const ByteBuffer& other);
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(const ByteBuffer& other);
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ~ByteBuffer();

    // Null when empty.
    const uint8_t* getData() const { return data; }
    uint64_t getSize() const { return size; }

private:
    void copyFrom(const void* source, uint64_t count);

    uint8_t* data = nullptr;
    uint64_t size = 0;
};

} // namespace zk
