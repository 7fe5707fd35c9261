#pragma once

#include <cstdint>

namespace zk {

// A writable sequence of bytes; positions count bytes from the start.
class OutputStream
{
public:
    virtual ~OutputStream() = default;

    // 0 on success, non-zero on failure (the standard library's seek result).
    virtual int setPosition(uint64_t position) = 0;
    // Returns how many bytes were written; a short count means an error.
    virtual uint64_t writeBytes(const void* buffer, uint64_t numBytes) = 0;
    // -1 on failure.
    virtual int64_t getPosition() const = 0;
};

} // namespace zk
