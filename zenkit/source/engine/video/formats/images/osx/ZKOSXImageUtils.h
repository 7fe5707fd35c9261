#pragma once

// Platform pictures to CPU images. In place of the platform's image object the media layer hands
// over an NSImage record: the picture's size and its straight-alpha RGBA rows.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zk {

class Pixels;

namespace avl {
class PixelBuffer;
}

// A picture as rows of straight-alpha R, G, B, A bytes, rowBytes apart (at least width x 4).
struct NSImage
{
    uint32_t width = 0;
    uint32_t height = 0;
    size_t rowBytes = 0;
    std::vector<uint8_t> rgba;

    // The picture of a packed 32-bit media-layer buffer (RGBA, BGRA or ARGB, straight alpha as the
    // media layer delivers it); an empty record for other formats.
    static NSImage fromPixelBuffer(const avl::PixelBuffer& buffer);
};

class OSXImageUtils
{
public:
    // A new premultiplied RGBA image (4 bytes per pixel, rows packed) owned by the caller; null for
    // an empty picture or one whose rows the record does not hold whole.
    static Pixels* NSImageToPixels(const NSImage& image);
    // The same, taking the record's bytes when its rows are packed; the record is left empty.
    static Pixels* NSImageToPixels(NSImage&& image);
};

} // namespace zk
