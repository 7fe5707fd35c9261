#pragma once

// The plain CPU image: packed bytes with width, height, bytes per pixel and row stride. Image
// files decode into it and image writers encode it; RGBA layouts hold premultiplied alpha. No
// lock: one thread changes an image at a time; copies are deep.
//
// The least form of the class the glyph atlas needs for its page files; the full image work
// replaces it with the same names.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace zk {

class Pixels
{
public:
    // Zero-filled width x height x bpp bytes; stride width x bpp.
    Pixels(uint32_t width, uint32_t height, uint16_t bpp);
    // Copies width x height x bpp bytes from source (zero fill when it is null).
    Pixels(uint32_t width, uint32_t height, uint16_t bpp, const void* source);

    uint8_t* getData() { return data.data(); }
    const uint8_t* getData() const { return data.data(); }
    size_t getDataSize() const { return data.size(); }
    uint32_t getWidth() const { return width; }
    uint32_t getHeight() const { return height; }
    size_t getStride() const { return stride; }
    uint16_t getBPP() const { return bpp; }
    void visitModifyableData(const std::function<void(uint8_t*)>& fn) { fn(data.data()); }

private:
    std::vector<uint8_t> data;
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bpp = 0;
    size_t stride = 0;
};

} // namespace zk
