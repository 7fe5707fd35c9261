#pragma once

// A seekable std::istream over bytes someone else owns (which must outlive it); nothing is copied.

#include <cstddef>
#include <istream>
#include <streambuf>

namespace zk {

class MemoryStreamBuffer : public std::streambuf
{
public:
    MemoryStreamBuffer(const void* data, size_t size)
    {
        // The get area is only read from; streambuf merely lacks a const form.
        char* begin = const_cast<char*>(static_cast<const char*>(data));
        setg(begin, begin, begin + size);
    }

protected:
    pos_type seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode which) override
    {
        if (!(which & std::ios_base::in))
            return pos_type(off_type(-1));
        off_type base = 0;
        if (dir == std::ios_base::cur)
            base = gptr() - eback();
        else if (dir == std::ios_base::end)
            base = egptr() - eback();
        const off_type target = base + offset;
        if (target < 0 || target > egptr() - eback())
            return pos_type(off_type(-1));
        setg(eback(), eback() + target, egptr());
        return pos_type(target);
    }

    pos_type seekpos(pos_type position, std::ios_base::openmode which) override
    {
        return seekoff(off_type(position), std::ios_base::beg, which);
    }
};

class MemoryInputStream : public std::istream
{
public:
    MemoryInputStream(const void* data, size_t size) : std::istream(nullptr), buffer(data, size) { rdbuf(&buffer); }

private:
    MemoryStreamBuffer buffer;
};

} // namespace zk
