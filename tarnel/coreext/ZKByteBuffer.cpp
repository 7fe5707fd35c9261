/*
 * Every copy goes through copyFrom, which makes a fresh array; moves hand the array over and leave
 * the source null with size 0. The pointer and the size change together, so null and 0 go hand in
 * hand.
 */
#include "tarnel/coreext/ZKByteBuffer.h"

#include <cstring>
#include <utility>

namespace zk {

ByteBuffer::ByteBuffer(const void* source, unsigned long count)
{
    // The members' own initialisers have already run, so the delete[] in copyFrom meets null here.
    copyFrom(source, count);
}

ByteBuffer::ByteBuffer(const ByteBuffer& other)
{
    copyFrom(other.data, other.size);
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data(std::exchange(other.data, nullptr)), size(std::exchange(other.size, 0))
{
}

ByteBuffer& ByteBuffer::operator=(const ByteBuffer& other)
{
    if (this != &other)
        copyFrom(other.data, other.size);
    return *this;
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept
{
    if (this != &other)
    {
        delete[] data;
        data = std::exchange(other.data, nullptr);
        size = std::exchange(other.size, 0);
    }
    return *this;
}

ByteBuffer::~ByteBuffer()
{
    delete[] data;
}

void ByteBuffer::copyFrom(const void* source, uint64_t count)
{
    // The new array is made before the old one goes, so a failed allocation leaves the buffer.
    uint8_t* copy = (count != 0 && source) ? new uint8_t[count] : nullptr;
    if (copy)
        std::memcpy(copy, source, count);
    delete[] data;
    data = copy;
    size = copy ? count : 0;
}

} // namespace zk
