#pragma once

#include <cstdint>

namespace zk {

// A readable sequence of bytes; positions and sizes count bytes from the start.
class InputStream
{
public:
    virtual ~InputStream() = default;

    // 0 on success, non-zero on failure (the standard library's seek result).
    virtual int setPosition(uint64_t position) = 0;
    // Reads up to numBytes; returns how many were read.
    virtual uint64_t readBytes(void* buffer, uint64_t numBytes) = 0;
    // -1 on failure.
    virtual int64_t getPosition() const = 0;
    virtual uint64_t getTotalSize() const = 0;
};

} // namespace zk
