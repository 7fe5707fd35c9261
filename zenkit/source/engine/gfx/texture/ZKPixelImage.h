#pragma once

// A small plain image of one pixel type, rows packed without gaps: the glyph bitmaps and signed
// distance fields of the font code. No lock: one thread fills an image, then hands it on.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace zk {

namespace pixels {

// One channel of coverage or distance.
template <typename T>
struct Alpha
{
    T a{};
};

} // namespace pixels

template <typename Pixel>
class PixelImage
{
public:
    PixelImage() = default;
    // width x height pixels, zero unless data is given, in which case as many pixels are copied
    // from it (one byte each for the 8-bit image).
    PixelImage(uint64_t w, uint64_t h, const void* data = nullptr)
    {
        setSize(w, h);
        if (data && count > 0)
            std::memcpy(pixels.data(), data, count * sizeof(Pixel));
    }

    // Every pixel zero.
    void setSize(uint64_t w, uint64_t h)
    {
        width = w;
        height = h;
        count = w * h;
        pixels.assign(count, Pixel{});
    }

    uint64_t getWidth() const { return width; }
    uint64_t getHeight() const { return height; }
    uint64_t getNumPixels() const { return count; }
    bool empty() const { return count == 0; }

    Pixel* getData() { return pixels.data(); }
    const Pixel* getData() const { return pixels.data(); }
    std::vector<Pixel>& getPixels() { return pixels; }
    const std::vector<Pixel>& getPixels() const { return pixels; }

    // Unchecked: callers stay inside width x height.
    Pixel& at(uint64_t x, uint64_t y) { return pixels[y * width + x]; }
    const Pixel& at(uint64_t x, uint64_t y) const { return pixels[y * width + x]; }

    // Box average by factor n: the result is ceil(width / n) x ceil(height / n), and pixels
    // beyond the right or bottom edge count as zero. n of 0 is taken as 1.
    PixelImage downSampled(unsigned n) const
    {
        static_assert(std::is_floating_point_v<decltype(Pixel{}.a)>, "averaging needs a float channel");
        n = std::max(n, 1u);
        PixelImage out((width + n - 1) / n, (height + n - 1) / n);
        const float area = float(n) * float(n);
        for (uint64_t j = 0; j < out.height; ++j)
            for (uint64_t i = 0; i < out.width; ++i)
            {
                float sum = 0.0f;
                const uint64_t y1 = std::min<uint64_t>(height, (j + 1) * n);
                const uint64_t x1 = std::min<uint64_t>(width, (i + 1) * n);
                for (uint64_t y = j * n; y < y1; ++y)
                    for (uint64_t x = i * n; x < x1; ++x)
                        sum += at(x, y).a;
                out.at(i, j).a = sum / area;
            }
        return out;
    }

private:
    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t count = 0;
    std::vector<Pixel> pixels;
};

using AlphaImage8 = PixelImage<pixels::Alpha<unsigned char>>;
using AlphaImageF = PixelImage<pixels::Alpha<float>>;

} // namespace zk
