#include "codec/tlx/ZKUvMap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using zk::uvmap::kMaxSize;
using zk::uvmap::kTransparentMax;

inline uint16_t load16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline void store16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

inline uint16_t clamp16(int64_t v) { return uint16_t(v < 0 ? 0 : (v > 65535 ? 65535 : v)); }

// ---------------------------------------------------------------------------------------------
// Encoder

class Writer
{
public:
    Writer(uint8_t* dst, size_t capacity) : dst_(dst), capacity_(capacity) {}

    void put8(uint8_t v)
    {
        if (pos_ >= capacity_)
        {
            overflow_ = true;
            return;
        }
        dst_[pos_++] = v;
    }
    void put16(uint16_t v)
    {
        put8(uint8_t(v));
        put8(uint8_t(v >> 8));
    }
    void put32(uint32_t v)
    {
        put16(uint16_t(v));
        put16(uint16_t(v >> 16));
    }
    void putCount(uint32_t c)
    {
        if (c > 0xfffe)
        {
            put16(0xffff);
            put32(c);
        }
        else
            put16(uint16_t(c));
    }
    size_t pos() const { return pos_; }
    void rewind(size_t pos) { pos_ = pos; }
    bool overflow() const { return overflow_; }

private:
    uint8_t* dst_;
    size_t capacity_;
    size_t pos_ = 0;
    bool overflow_ = false;
};

// Longest segment the encoder tries.
constexpr int kMaxSegment = 256;

struct Encoder
{
    const uint8_t* src;
    size_t stride;
    int width;
    // The two rows a decoder holds, U and V per pixel: its previous row and the row it is
    // writing. Every value is exactly what the decoder will have there (0 under transparent
    // pixels), so predictions never drift from its output.
    std::vector<int32_t> above, current;

    const uint8_t* pixel(size_t index) const
    {
        return src + (index / size_t(width)) * stride + (index % size_t(width)) * 8;
    }
    uint16_t channel(size_t index, int c) const { return load16(pixel(index) + c * 2); }
    bool transparent(size_t index) const { return channel(index, 3) <= kTransparentMax; }

    // A new row: the row just written becomes the row above when it is the previous one;
    // after a transparent row the decoder has zeros above. The new row starts all zero.
    void startRow(bool adjacent)
    {
        if (adjacent)
            above.swap(current);
        else
            std::fill(above.begin(), above.end(), 0);
        std::fill(current.begin(), current.end(), 0);
    }

    void literalSpan(Writer& out, size_t start, int x, int length)
    {
        for (int i = 0; i < length; ++i)
        {
            const uint8_t* p = pixel(start + size_t(i));
            out.put16(load16(p));
            out.put16(load16(p + 2));
            out.put16(load16(p + 6));
            current[size_t(x + i) * 2] = load16(p);
            current[size_t(x + i) * 2 + 1] = load16(p + 2);
        }
    }

    void predictedSpan(Writer& out, size_t start, int x, int length)
    {
        // A span lies within one row.
        const uint8_t* const first = pixel(start);
        auto value = [first](int c, int i) { return int32_t(load16(first + size_t(i) * 8 + size_t(c) * 2)); };
        auto abv = [&](int c, int i) { return above[size_t(x + i) * 2 + size_t(c)]; };
        auto rec = [&](int c, int i) -> int32_t& { return current[size_t(x + i) * 2 + size_t(c)]; };

        // anchor: the value the decoder gives the pixel where the channel's next segment
        // starts; difference: the source's difference to the row above there, against which
        // segments are extended.
        int32_t anchor[2], difference[2];
        int counter[2] = { 0, 0 };
        for (int c = 0; c < 2; ++c)
        {
            anchor[c] = value(c, 0);
            out.put16(uint16_t(anchor[c]));
            rec(c, 0) = anchor[c];
            difference[c] = anchor[c] - abv(c, 0);
        }
        int alphaCounter = 0;
        for (int u = 0; u < length - 1; ++u)
        {
            for (int c = 0; c < 2; ++c)
            {
                if (counter[c] != 0)
                    continue;
                rec(c, u) = anchor[c];
                // Extend while the difference to the row above stays near the one at u. The row
                // above is the decoder's, itself up to 2 units off its source, so the window is
                // wider than the error allowed; the check below keeps every pixel within 2.
                // Segments are tried up to 256 pixels: longer ones rarely pass the check, and
                // scanning to the row end from every segment start would cost time quadratic
                // in the width.
                int m = 1;
                while (m < length - u && m <= kMaxSegment && std::abs(value(c, u + m) - abv(c, u + m) - difference[c]) < 4)
                    ++m;
                int segment = m <= 2 ? 0 : m - 1;
                const size_t mark = out.pos();
                while (segment > 0)
                {
                    out.rewind(mark);
                    const int32_t end = value(c, u + segment) & 0xfffe;
                    out.put16(uint16_t(end));
                    out.put16(uint16_t(segment));
                    // The decoder's interpolation, step for step: its slope, its rounding
                    // (+2048 before the shift) and its clamp. Every pixel inside the segment
                    // must come within 2 of its source; else the segment ends just before the
                    // first that does not, and is tried again.
                    const int64_t startDifference = int64_t(anchor[c]) - abv(c, u);
                    const int64_t slope =
                        ((int64_t(end) - abv(c, u + segment)) - startDifference) * 4096 / segment;
                    int bad = 0;
                    for (int k = 1; k < segment; ++k)
                    {
                        rec(c, u + k) = clamp16(abv(c, u + k) + ((startDifference * 4096 + k * slope + 2048) >> 12));
                        if (std::abs(rec(c, u + k) - value(c, u + k)) > 2)
                        {
                            bad = k;
                            break;
                        }
                    }
                    if (bad == 0)
                    {
                        rec(c, u + segment) = end;
                        break;
                    }
                    segment = bad - 1;
                }
                if (segment == 0)
                {
                    // One pixel: the code is the next value with its low bit set.
                    out.rewind(mark);
                    const int32_t next = value(c, u + 1);
                    out.put16(uint16_t(next | 1));
                    rec(c, u + 1) = next | 1;
                    difference[c] = next - abv(c, u + 1);
                    counter[c] = 1;
                    anchor[c] = next | 1;
                    continue;
                }
                difference[c] = value(c, u + segment) - abv(c, u + segment);
                counter[c] = segment;
                anchor[c] = value(c, u + segment) & 0xfffe;
            }
            if (alphaCounter == 0)
            {
                const uint16_t a = uint16_t(value(3, u));
                if (a < 0xfc00)
                {
                    out.put8(uint8_t(a >> 8));
                    alphaCounter = 1;
                }
                else
                {
                    int k = 0;
                    while (u + k < length && value(3, u + k) >= 0xfc00)
                        ++k;
                    const int count = k - 1;
                    if (k <= 128)
                        out.put8(255), out.put8(uint8_t(count));
                    else
                        out.put8(255), out.put8(uint8_t((count >> 8) + 128)), out.put8(uint8_t(count & 0xff));
                    alphaCounter = k;
                }
            }
            --counter[0];
            --counter[1];
            --alphaCounter;
        }
        // The last pixel keeps each channel's anchor.
        rec(0, length - 1) = anchor[0];
        rec(1, length - 1) = anchor[1];
        if (alphaCounter == 0)
            out.put8(uint8_t(value(3, length - 1) >> 8));
    }
};

// ---------------------------------------------------------------------------------------------
// Decoder

class Reader
{
public:
    Reader(const uint8_t* src, size_t size) : src_(src), size_(size) {}
    // Bytes at or beyond the stream size read as zero.
    uint32_t get8()
    {
        const uint32_t v = pos_ < size_ ? src_[pos_] : 0;
        if (pos_ <= size_ + 1)
            ++pos_;
        return v;
    }
    uint32_t get16()
    {
        const uint32_t lo = get8();
        return lo | (get8() << 8);
    }
    uint32_t get32()
    {
        const uint32_t lo = get16();
        return lo | (get16() << 16);
    }
    uint32_t getCount()
    {
        const uint32_t c = get16();
        return c == 0xffff ? get32() : c;
    }
    size_t pos() const { return pos_; }
    bool overran() const { return pos_ > size_; }
    size_t size() const { return size_; }

private:
    const uint8_t* src_;
    size_t size_;
    size_t pos_ = 0;
};

// Output of one layout; channel 0 is U, 1 is V.
struct FullLayout
{
    uint8_t* dst;
    size_t total;
    static size_t bytes(size_t pixels) { return pixels * 8; }
    uint16_t uv(size_t i, int c) const { return load16(dst + i * 8 + size_t(c) * 2); }
    void setUV(size_t i, int c, uint16_t v) { store16(dst + i * 8 + size_t(c) * 2, v); }
    // a16 for the full layout, the high byte for the split one.
    void setAlpha(size_t i, uint16_t a16, uint8_t)
    {
        store16(dst + i * 8 + 4, 0);
        store16(dst + i * 8 + 6, a16);
    }
    void zero(size_t from, size_t count) { std::memset(dst + from * 8, 0, count * 8); }
};

struct SplitLayout
{
    uint8_t* dst;
    size_t total;
    static size_t bytes(size_t pixels) { return pixels * 5; }
    uint16_t uv(size_t i, int c) const { return load16(dst + i * 4 + size_t(c) * 2); }
    void setUV(size_t i, int c, uint16_t v) { store16(dst + i * 4 + size_t(c) * 2, v); }
    void setAlpha(size_t i, uint16_t, uint8_t a8) { dst[total * 4 + i] = a8; }
    void zero(size_t from, size_t count)
    {
        std::memset(dst + from * 4, 0, count * 4);
        std::memset(dst + total * 4 + from, 0, count);
    }
};

template <typename Layout>
bool predictedSpan(Layout& out, Reader& in, size_t start, int length, size_t width)
{
    uint16_t anchor[2];
    int32_t counter[2] = { 0, 0 };
    int64_t slope[2] = { 0, 0 }, accumulator[2] = { 0, 0 };
    anchor[0] = uint16_t(in.get16());
    anchor[1] = uint16_t(in.get16());
    uint32_t alphaRun = 0;
    for (int p = 0; p < length - 1; ++p)
    {
        const size_t q = start + size_t(p);
        for (int c = 0; c < 2; ++c)
        {
            const int64_t a = out.uv(q - width, c);
            if (counter[c] == 0)
            {
                out.setUV(q, c, anchor[c]);
                const uint32_t v = in.get16();
                const uint32_t n = (v & 1) ? 1 : in.get16();
                // A segment must end inside its span: a count of 0 or one past the last pixel
                // is a damaged stream.
                if (n == 0 || uint32_t(p) + n > uint32_t(length - 1))
                    return false;
                const int64_t startDifference = int64_t(anchor[c]) - a;
                const int64_t endDifference = int64_t(v) - out.uv(q + n - width, c);
                slope[c] = (endDifference - startDifference) * 4096 / int64_t(n);
                accumulator[c] = startDifference * 4096 + slope[c] + 2048;
                anchor[c] = uint16_t(v);
                counter[c] = int32_t(n);
            }
            else
            {
                out.setUV(q, c, clamp16(a + (accumulator[c] >> 12)));
                accumulator[c] += slope[c];
            }
            --counter[c];
        }
        if (alphaRun > 0)
        {
            out.setAlpha(q, 0xffff, 255);
            --alphaRun;
        }
        else
        {
            const uint32_t b = in.get8();
            if (b < 255)
                out.setAlpha(q, uint16_t(b * 257), uint8_t(b));
            else
            {
                out.setAlpha(q, 0xffff, 255);
                const uint32_t c0 = in.get8();
                alphaRun = c0 < 128 ? c0 : (((c0 - 128) << 8) | in.get8());
            }
        }
    }
    const size_t last = start + size_t(length - 1);
    out.setUV(last, 0, anchor[0]);
    out.setUV(last, 1, anchor[1]);
    if (alphaRun > 0)
        out.setAlpha(last, 0xffff, 255);
    else
    {
        const uint32_t b = in.get8();
        out.setAlpha(last, uint16_t(b * 257), uint8_t(b));
    }
    return true;
}

template <typename Layout>
size_t decode(uint8_t* dst, int width, int height, const uint8_t* stream, size_t streamSize)
{
    if (dst == nullptr || width <= 0 || height <= 0 || width > kMaxSize || height > kMaxSize ||
        (stream == nullptr && streamSize != 0))
        return 0;
    const size_t w = size_t(width);
    const size_t total = w * size_t(height);
    Layout out{ dst, total };
    Reader in(stream, streamSize);

    const uint32_t lead = in.get32();
    if (lead > total)
        return 0;
    out.zero(0, lead);
    size_t pos = lead;
    // A stream whose last span ends at a row end is followed by one more span, read past the
    // stream's end as zeros (a transparent pixel, then the end). Any other read past the end
    // means the stream was cut: failing then keeps a truncated frame from passing as whole.
    bool continuedAtRowEnd = false;
    bool pastEnd = false;
    while (pos < total)
    {
        if (in.pos() >= in.size())
        {
            if (!continuedAtRowEnd || (in.pos() > in.size() && !pastEnd))
                return 0;
            pastEnd = true;
        }
        continuedAtRowEnd = false;
        uint32_t length = in.get16();
        if (length > w)
            return 0;
        length = std::max<uint32_t>(length, 1);
        if (length > total - pos)
            return 0;
        if (pos < w || length <= 5)
        {
            for (size_t i = pos; i < pos + length; ++i)
            {
                out.setUV(i, 0, uint16_t(in.get16()));
                out.setUV(i, 1, uint16_t(in.get16()));
                const uint16_t a = uint16_t(in.get16());
                out.setAlpha(i, a, uint8_t(a >> 8));
            }
        }
        else if (!predictedSpan(out, in, pos, int(length), w))
            return 0;
        pos += length;

        const uint32_t skip = in.getCount();
        if (skip == 0)
        {
            // At a row end another span follows; anywhere else the stream ends.
            if (pos == total || pos % w != 0)
                break;
            continuedAtRowEnd = true;
            continue;
        }
        if (skip > total - pos)
            return 0;
        out.zero(pos, skip);
        pos += skip;
    }
    if (in.overran() && !pastEnd)
        return 0;
    out.zero(pos, total - pos);
    return Layout::bytes(total);
}

} // namespace

size_t UVM_compress_RGBA16(uint8_t* dst, size_t capacity, const uint8_t* src, int width, int height,
                           size_t sourceStride)
{
    if (dst == nullptr || src == nullptr || capacity < 4 || width <= 0 || height <= 0 || width > kMaxSize ||
        height > kMaxSize)
        return 0;
    const size_t w = size_t(width);
    if (sourceStride == 0)
        sourceStride = w * 8;
    if (sourceStride < w * 8)
        return 0;

    Encoder enc{ src, sourceStride, width, std::vector<int32_t>(w * 2, 0), std::vector<int32_t>(w * 2, 0) };
    Writer out(dst, capacity);
    const size_t total = w * size_t(height);

    size_t pos = 0;
    while (pos < total && enc.transparent(pos))
        ++pos;
    out.put32(uint32_t(pos));
    if (pos == total)
        return 4;

    size_t recordRow = pos / w;
    for (;;)
    {
        const size_t row = pos / w;
        const int x = int(pos % w);
        if (row != recordRow)
        {
            enc.startRow(row == recordRow + 1);
            recordRow = row;
        }
        int length = 0;
        while (x + length < width && !enc.transparent(pos + size_t(length)))
            ++length;
        out.put16(uint16_t(length));
        if (row == 0 || length <= 5)
            enc.literalSpan(out, pos, x, length);
        else
            enc.predictedSpan(out, pos, x, length);
        if (out.overflow())
            return 0;
        pos += size_t(length);

        size_t skip = 0;
        while (pos + skip < total && enc.transparent(pos + skip))
            ++skip;
        if (pos + skip == total)
            break;
        out.putCount(uint32_t(skip));
        pos += skip;
    }
    out.put16(0);
    return out.overflow() ? 0 : out.pos();
}

size_t UVM_decompress_RGBA16(uint8_t* dst, int width, int height, const uint8_t* stream, size_t streamSize)
{
    return decode<FullLayout>(dst, width, height, stream, streamSize);
}

size_t UVM_decompress_LA16A8(uint8_t* dst, int width, int height, const uint8_t* stream, size_t streamSize)
{
    return decode<SplitLayout>(dst, width, height, stream, streamSize);
}
