#include "video/formats/pixels/ZKPixels.h"

#include <cstring>

namespace zk {

Pixels::Pixels(uint32_t w, uint32_t h, uint16_t b)
    : data(size_t(w) * h * b), width(w), height(h), bpp(b), stride(size_t(w) * b)
{
}

Pixels::Pixels(uint32_t w, uint32_t h, uint16_t b, const void* source) : Pixels(w, h, b)
{
    if (source && !data.empty())
        std::memcpy(data.data(), source, data.size());
}

} // namespace zk
