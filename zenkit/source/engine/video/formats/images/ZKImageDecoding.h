#pragma once

// What the image decoders share: the sizes a file may claim before anything is allocated for it,
// and the named reason a file was refused (the public calls answer null or false; the status says
// why, for the caller's log).

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

namespace zk {

// Bounds on what one decoded image may cost, checked against the sizes a file declares before
// anything is allocated for it. The defaults (16384 a side, 2^28 pixels) take a 16K x 16K RGBA16
// image; a harness or a caller with less memory passes smaller ones.
struct ImageLimits
{
    uint32_t maxSide = 16384;
    uint64_t maxPixels = uint64_t(1) << 28;
    uint64_t maxBytes = uint64_t(4) << 30;

    // Sides within maxSide and non-zero, their product within maxPixels.
    bool fitsPixels(uint64_t width, uint64_t height) const
    {
        uint64_t pixels = 0;
        return width != 0 && height != 0 && width <= maxSide && height <= maxSide &&
               !__builtin_mul_overflow(width, height, &pixels) && pixels <= maxPixels;
    }

    // The pixels fit, and width x height x bytesPerPixel (and any further factor) is within
    // maxBytes and size_t; the product in out.
    bool fits(uint64_t width, uint64_t height, uint64_t bytesPerPixel, size_t& out) const
    {
        uint64_t row = 0, total = 0;
        if (!fitsPixels(width, height))
            return false;
        if (__builtin_mul_overflow(width, bytesPerPixel, &row) || __builtin_mul_overflow(row, height, &total))
            return false;
        if (total > maxBytes || total > std::numeric_limits<size_t>::max())
            return false;
        out = static_cast<size_t>(total);
        return true;
    }
};

enum class ImageResult : uint32_t
{
    Ok = 0,
    CannotOpen,   // the file does not open, is empty or is not a regular file
    NotThisFormat,// no signature of this format
    Truncated,    // the data ends before the image does
    Corrupt,      // the library refused the data (bad checksum, bad header, bad compressed data)
    TooLarge,     // the claimed size is beyond the limits (or overflows)
    Unsupported,  // a valid file in a layout this reader does not decode
};

const char* toString(ImageResult result);

struct ImageStatus
{
    ImageResult result = ImageResult::Ok;
    std::string message;

    bool ok() const { return result == ImageResult::Ok; }
    void set(ImageResult r, std::string text)
    {
        result = r;
        message = std::move(text);
    }
    // "Corrupt: IDAT: CRC error".
    std::string toString() const;
};

} // namespace zk
