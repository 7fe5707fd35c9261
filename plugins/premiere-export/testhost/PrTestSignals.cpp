/*
 * Computes test pictures and sound purely from frame, position, channel and sample index, so an
 * expected value can be recomputed at will instead of being stored. The second channel of each
 * pixel carries the low 16 bits of the frame number as bright or dark columns, which
 * decodeFrameNumber reads back from a finished picture. The OnBlack variants derive from the plain
 * pixels, so both change together. The remaining helpers count audio channels and convert text. No
 * mutable state is shared, so calls may come in any order.
 */
#include "PrTestSignals.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace prtest {

namespace {

constexpr int kCellWidth = 8;
constexpr int kBits = 16;

// Cell 0 holds the lowest bit: frame 5 (binary 101) lights columns 0 to 7 and 16 to 23. Columns
// from 128 on are always dark.
bool frameBit(int64_t frame, int x)
{
    const int cell = x / kCellWidth;
    return cell < kBits && ((static_cast<uint64_t>(frame) >> cell) & 1) != 0;
}

} // namespace

std::array<uint8_t, 4> hostPixel8(int64_t frame, int x, int row)
{
    return { static_cast<uint8_t>(x * 5 + frame * 3), static_cast<uint8_t>(frameBit(frame, x) ? 224 : 32),
             static_cast<uint8_t>(row * 7 + 11 + frame), static_cast<uint8_t>(192 + ((x + 3 * row) & 63)) };
}

std::array<uint16_t, 4> hostPixel16(int64_t frame, int x, int row)
{
    // The first three pixels pin values at the ends of the 0 to 32768 range; green still carries
    // the frame bit, so decoding is unaffected.
    if (row == 0 && x < 3) {
        const uint16_t green = frameBit(frame, x) ? 28672 : 4096;
        static const uint16_t blue[] = { 100, 0, 1 }, red[] = { 32767, 32766, 32768 }, alpha[] = { 32768, 32767, 24576 };
        return { blue[x], green, red[x], alpha[x] };
    }
    // Modulo 32769 keeps 32768 itself reachable.
    return { static_cast<uint16_t>((x * 97 + frame * 13) % 32769), static_cast<uint16_t>(frameBit(frame, x) ? 28672 : 4096),
             static_cast<uint16_t>((row * 211 + 5 + frame) % 32769),
             static_cast<uint16_t>(24576 + (x * 37 + row * 11) % 8193) };
}

std::array<uint8_t, 4> hostPixel8OnBlack(int64_t frame, int x, int row)
{
    std::array<uint8_t, 4> p = hostPixel8(frame, x, row);
    // Rounds to nearest. A bright 224 under the lowest alpha, 192, becomes 169, still above half
    // of 255, so the frame number survives. Alpha is replaced only afterwards because the loop
    // multiplies by it.
    for (int c = 0; c < 3; ++c)
        p[c] = static_cast<uint8_t>((p[c] * p[3] + 127) / 255);
    p[3] = 255;
    return p;
}

std::array<uint16_t, 4> hostPixel16OnBlack(int64_t frame, int x, int row)
{
    std::array<uint16_t, 4> p = hostPixel16(frame, x, row);
    for (int c = 0; c < 3; ++c)
        p[c] = static_cast<uint16_t>((static_cast<uint32_t>(p[c]) * p[3] + 16384) / 32768);
    p[3] = 32768;
    return p;
}

// Averages each cell over all rows, so small errors in single pixels do not flip a bit. Narrow
// pictures hold fewer bits: at width 64 only 8 fit, and frame 300 reads as 44.
int64_t decodeFrameNumber(const void* pixels, int width, int height, size_t rowBytes, int bytesPerChannel,
                          unsigned maxValue)
{
    const auto* bytes = static_cast<const uint8_t*>(pixels);
    int64_t frame = 0;
    const int cells = std::min(kBits, width / kCellWidth);
    for (int cell = 0; cell < cells; ++cell) {
        double sum = 0.0;
        for (int y = 0; y < height; ++y)
            for (int x = cell * kCellWidth; x < (cell + 1) * kCellWidth; ++x) {
                const uint8_t* p = bytes + static_cast<size_t>(y) * rowBytes +
                                   (static_cast<size_t>(x) * 4 + 1) * static_cast<size_t>(bytesPerChannel);
                // Two-byte samples are read low byte first.
                sum += bytesPerChannel == 2 ? (p[0] | (p[1] << 8)) : p[0];
            }
        if (sum / (static_cast<double>(height) * kCellWidth) > maxValue / 2.0)
            frame |= int64_t(1) << cell;
    }
    return frame;
}

float hostSample(int channel, int64_t index)
{
    static const float exact[] = { 1.5f, -2.0f, 0.5f, -0.5f, 1.0f, -1.0f, 0.25f, 0.0f, 3.0f, -1.25f, 0.99999f, -0.00001f };
    constexpr int64_t kExact = sizeof exact / sizeof exact[0];
    // Every fifth sample is an exact table value, some beyond ±1: channel 1, index 10 gives entry
    // 3, -0.5.
    if (index % 5 == 0)
        return exact[(index / 5 + channel) % kExact];
    return static_cast<float>(1.75 * std::sin(0.01 * static_cast<double>(index) + channel));
}

int channelsOfType(int32_t channelType)
{
    switch (channelType) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 6;
    case 4: return 2;
    default: return 0;
    }
}

std::u16string utf16(const std::string& utf8)
{
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        uint32_t code = c;
        int extra = 0;
        if (c >= 0xF0) {
            code = c & 0x07;
            extra = 3;
        } else if (c >= 0xE0) {
            code = c & 0x0F;
            extra = 2;
        } else if (c >= 0xC0) {
            code = c & 0x1F;
            extra = 1;
        }
        ++i;
        for (int k = 0; k < extra && i < utf8.size(); ++k, ++i)
            code = (code << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
        // Codes above 0xFFFF become a surrogate pair: 0x1F600 gives 0xD83D, 0xDE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
    }
    return out;
}

std::string utf8(const std::u16string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t code = text[i];
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size()) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            // Skips the second half of the pair, already merged into code.
            ++i;
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

// Stops at the first zero or after capacity units, so unterminated text is fine; null gives an
// empty string.
std::u16string fromHostText(const uint16_t* text, size_t capacity)
{
    std::u16string out;
    for (size_t i = 0; text && i < capacity && text[i]; ++i)
        out += static_cast<char16_t>(text[i]);
    return out;
}

} // namespace prtest
