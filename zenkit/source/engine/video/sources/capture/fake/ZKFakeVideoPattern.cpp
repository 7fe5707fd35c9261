/*
 * Fills frame buffers with test pictures and computes checksums over bytes. The bar fills take
 * their colours from one table, built on first use, and pick a bar for each column through
 * barForColumn; they draw the top row and copy it downwards, while the field fill writes row by
 * row because its luma alternates.
 */
#include "video/sources/capture/fake/ZKFakeVideoPattern.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zk::fake {

namespace {

uint8_t clampRound(double v)
{
    return static_cast<uint8_t>(std::clamp(std::floor(v + 0.5), 0.0, 255.0));
}

BarColour makeBar(bool r, bool g, bool b)
{
    const double level = 0.75;
    const double R = r ? level : 0.0, G = g ? level : 0.0, B = b ? level : 0.0;
    const double Y = 0.2126 * R + 0.7152 * G + 0.0722 * B;
    BarColour c{};
    c.r = clampRound(R * 255.0);
    c.g = clampRound(G * 255.0);
    c.b = clampRound(B * 255.0);
    c.y = clampRound(16.0 + 219.0 * Y);
    // The divisor 1.8556 is 2 * (1 - 0.0722), which keeps Cb within 16 to 240. For the blue bar Y
    // is 0.05415, so Cb is 128 + 224 * 0.375 = 212.
    c.cb = clampRound(128.0 + 224.0 * (B - Y) / 1.8556);
    c.cr = clampRound(128.0 + 224.0 * (R - Y) / 1.5748);
    return c;
}

} // namespace

const std::array<BarColour, 8>& colourBars()
{
    static const std::array<BarColour, 8> bars = {
        makeBar(true, true, true),  makeBar(true, true, false), makeBar(false, true, true),
        makeBar(false, true, false), makeBar(true, false, true), makeBar(true, false, false),
        makeBar(false, false, true), makeBar(false, false, false),
    };
    return bars;
}

int barForColumn(int x, int width)
{
    if (width <= 0)
        return 0;
    // Widened so that x * 8 cannot overflow int. At width 1920, column 239 gives 0 and column 240
    // gives 1; the cap keeps columns past the right edge inside the table.
    return static_cast<int>(std::min<int64_t>(7, int64_t(x) * 8 / width));
}

void fillBarsUYVY(uint8_t* bytes, int width, int height, size_t rowBytes)
{
    if (!bytes || width <= 0 || height <= 0)
        return;
    const auto& bars = colourBars();
    uint8_t* row0 = bytes;
    for (int x = 0; x < width; x += 2)
    {
        const BarColour& a = bars[barForColumn(x, width)];
        const BarColour& b = bars[barForColumn(std::min(x + 1, width - 1), width)];
        uint8_t* p = row0 + size_t(x) * 2;
        p[0] = a.cb;
        p[1] = a.y;
        // An odd width ends on half a pair: writing Cr and the second luma there would run past
        // width * 2 bytes.
        if (x + 1 < width)
        {
            p[2] = a.cr;
            p[3] = b.y;
        }
    }
    const size_t used = size_t(width) * 2;
    // rowBytes must be at least used, or the copies would overlap their source.
    for (int y = 1; y < height; ++y)
        std::memcpy(bytes + size_t(y) * rowBytes, row0, used);
}

void fillBarsBGRA(uint8_t* bytes, int width, int height, size_t rowBytes)
{
    if (!bytes || width <= 0 || height <= 0)
        return;
    const auto& bars = colourBars();
    for (int x = 0; x < width; ++x)
    {
        const BarColour& c = bars[barForColumn(x, width)];
        uint8_t* p = bytes + size_t(x) * 4;
        p[0] = c.b;
        p[1] = c.g;
        p[2] = c.r;
        p[3] = 255;
    }
    for (int y = 1; y < height; ++y)
        std::memcpy(bytes + size_t(y) * rowBytes, bytes, size_t(width) * 4);
}

void fillFieldsUYVY(uint8_t* bytes, int width, int height, size_t rowBytes, bool lowerFieldFirst, uint8_t firstLuma,
                    uint8_t secondLuma)
{
    if (!bytes || width <= 0 || height <= 0)
        return;
    for (int y = 0; y < height; ++y)
    {
        const bool upperRow = (y % 2) == 0;
        // With lowerFieldFirst, row 0 gives true != true, so it gets secondLuma, and row 1 gets
        // firstLuma.
        const bool firstField = upperRow != lowerFieldFirst;
        const uint8_t luma = firstField ? firstLuma : secondLuma;
        uint8_t* row = bytes + size_t(y) * rowBytes;
        for (int x = 0; x < width; ++x)
        {
            row[size_t(x) * 2] = 0x80;
            row[size_t(x) * 2 + 1] = luma;
        }
    }
}

void fillBlackUYVY(uint8_t* bytes, size_t length)
{
    for (size_t i = 0; i + 1 < length; i += 2)
    {
        bytes[i] = 0x80;
        bytes[i + 1] = 0x10;
    }
    // An odd length ends on a chroma position: for 5, byte 4 gets 0x80.
    if (length % 2)
        bytes[length - 1] = 0x80;
}

uint64_t checksum(const uint8_t* bytes, size_t length)
{
    uint64_t h = 0xcbf29ce484222325ull;
    size_t i = 0;
    for (; i + 8 <= length; i += 8)
    {
        uint64_t word;
        // memcpy allows unaligned input. The word takes the machine's byte order, so sums differ
        // between byte orders.
        std::memcpy(&word, bytes + i, 8);
        h ^= word;
        h *= 0x100000001b3ull;
    }
    for (; i < length; ++i)
    {
        h ^= bytes[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

} // namespace zk::fake
