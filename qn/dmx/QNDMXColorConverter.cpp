/*
 * Converts float colour pixels to the bytes of a fixture's channels, laid out by a format string
 * with one letter per byte, and supplies gamma lookup rows. A converter is built on the first use
 * of its format, then kept in a map shared under a lock. Extractors work on the pixel itself:
 * white and amber take their share out of it, so channels run later see what is left and the
 * caller's pixels may be changed. The luminance and gamma tables are filled during static
 * initialization and only read afterwards.
 */
#include "qn/dmx/QNDMXColorConverter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

namespace qn {

namespace {

// Drops the fraction and keeps the low eight bits without clamping: 254.9 gives 254, but 256 gives
// 0 and -1 gives 255. Going through int64_t matters, as converting an out-of-range float straight
// to uint8_t is undefined.
uint8_t toByte(float x)
{
    return uint8_t(int64_t(x));
}

struct LuminanceTables
{
    std::array<float, 256> red{}, green{}, blue{};
    LuminanceTables()
    {
        for (int v = 0; v < 256; ++v)
        {
            red[size_t(v)] = 0.3f * float(v);
            green[size_t(v)] = 0.59f * float(v);
            blue[size_t(v)] = 0.11f * float(v);
        }
    }
};

const LuminanceTables luminance;

// The smallest component sets the white: (200, 150, 100.5) returns 100 and leaves (100, 50, 0.5).
uint8_t extractWhite(DMXColorConverter::Pixel& p)
{
    const float share = std::min(std::min(p.r / 255.0f, p.g / 255.0f), p.b / 255.0f);
    const uint8_t w = toByte(std::floor(share * 255.0f));
    p.r -= float(w);
    p.g -= float(w);
    p.b -= float(w);
    return w;
}

uint8_t extractAmber(DMXColorConverter::Pixel& p)
{
    // Amber is (255, 130, 0): blue never limits its share.
    const float d = std::min(std::min(p.r / 255.0f, p.g / 130.0f), 1.0f);
    // For (255, 65, 0) d is 0.5: amber is 127, and 127 comes off red and 65 off green, leaving
    // (128, 0, 0).
    const float a = std::floor(255.0f * d);
    p.r -= a;
    p.g -= std::floor(130.0f * d);
    return toByte(a);
}

uint8_t extractRed(DMXColorConverter::Pixel& p) { return toByte(p.r); }
uint8_t extractGreen(DMXColorConverter::Pixel& p) { return toByte(p.g); }
uint8_t extractBlue(DMXColorConverter::Pixel& p) { return toByte(p.b); }

// Reads what white and amber have left if they ran before. (10, 20, 30) sums to about 18.1 and
// gives 18.
uint8_t extractLuminance(DMXColorConverter::Pixel& p)
{
    const float sum = luminance.red[toByte(p.r)] + luminance.green[toByte(p.g)]
                      + luminance.blue[toByte(p.b)];
    return toByte(std::floor(sum));
}

// The complement of red, so red 55 gives 200; the pixel is not changed.
uint8_t extractCyan(DMXColorConverter::Pixel& p) { return uint8_t(255 - toByte(p.r)); }
uint8_t extractMagenta(DMXColorConverter::Pixel& p) { return uint8_t(255 - toByte(p.g)); }
uint8_t extractYellow(DMXColorConverter::Pixel& p) { return uint8_t(255 - toByte(p.b)); }

struct GammaRows
{
    std::array<std::array<uint8_t, 256>, DMXGammaTable::numRows> rows{};
    GammaRows()
    {
        for (int i = 0; i < DMXGammaTable::numRows; ++i)
        {
            // Row 0 is gamma 1.00 and each row adds 0.01. In row 100, gamma 2.0, the value 128
            // becomes 64.
            const double gamma = double(i + 100) / 100.0;
            for (int v = 0; v < 256; ++v)
                rows[size_t(i)][size_t(v)] = uint8_t(std::pow(double(v) / 255.0, gamma) * 255.0);
        }
    }
};

const GammaRows gammaRows;

} // namespace

// output needs room for 3 * count bytes; the pixels stay unchanged.
void DMXColorConverter::ColorConverterRGB::convert(size_t count, Pixel* pixels, uint8_t* output)
{
    for (size_t i = 0; i < count; ++i)
    {
        output[3 * i] = toByte(pixels[i].r);
        output[3 * i + 1] = toByte(pixels[i].g);
        output[3 * i + 2] = toByte(pixels[i].b);
    }
}

DMXColorConverter::ColorConverterGeneric::ColorConverterGeneric(const std::string& text,
                                                                const DMXColorConverter& owner)
    : format(text)
{
    // Entries follow the order of owner.channels, not of the letters in the format, and that order
    // decides which extractor sees the pixel first. A repeated letter gets an entry for each
    // position.
    for (const auto& [letter, extractor] : owner.channels)
        for (size_t j = 0; j < format.size(); ++j)
            if (format[j] == letter)
                entries.emplace_back(int(j), extractor);
    // A position whose letter has no extractor is never written by convert; everyByte records that
    // such gaps exist.
    for (size_t j = 0; j < format.size(); ++j)
        if (std::none_of(entries.begin(), entries.end(), [j](const auto& entry) { return size_t(entry.first) == j; }))
            everyByte = false;
}

void DMXColorConverter::ColorConverterGeneric::convert(size_t count, Pixel* pixels,
                                                       uint8_t* output)
{
    const size_t stride = format.size();
    // One channel is finished for every pixel before the next starts, so each pixel meets the
    // extractors in entry order. output needs format.size() bytes per pixel.
    for (const auto& [position, extractor] : entries)
        for (size_t i = 0; i < count; ++i)
            output[i * stride + size_t(position)] = extractor(pixels[i]);
}

// Letters are matched exactly, so upper-case ones find no extractor.
DMXColorConverter::DMXColorConverter()
    : channels{{'w', extractWhite}, {'a', extractAmber},     {'r', extractRed},
               {'g', extractGreen}, {'b', extractBlue},      {'l', extractLuminance},
               {'c', extractCyan},  {'m', extractMagenta},   {'y', extractYellow}}
{
}

DMXColorConverter& DMXColorConverter::getInstance()
{
    static DMXColorConverter instance;
    return instance;
}

DMXColorConverter::ColorConverter& DMXColorConverter::getConverter(const std::string& format)
{
    {
        // Formats already built need only the shared lock, so threads can look them up side by
        // side.
        std::shared_lock lock(convertersLock);
        if (auto it = converters.find(format); it != converters.end())
            return *it->second;
    }
    std::unique_lock lock(convertersLock);
    auto& slot = converters[format];
    // Looked up again because another thread may have built it between the two locks.
    if (!slot)
    {
        if (format == "rgb")
            slot = std::make_unique<ColorConverterRGB>();
        else
            slot = std::make_unique<ColorConverterGeneric>(format, *this);
    }
    // The reference outlives the lock, so an entry must not be removed or replaced while a caller
    // may still use it.
    return *slot;
}

void DMXColorConverter::convert(const std::string& format, size_t count, Pixel* pixels,
                                uint8_t* output)
{
    getConverter(format).convert(count, pixels, output);
}

int DMXGammaTable::rowForGamma(double gamma)
{
    // Only NaN differs from itself. clamp would let it through, and converting it to int is
    // undefined.
    if (!(gamma == gamma))
        return 0;
    // Rounds to the nearest hundredth, as 1.15 * 100 can land just below 115 and would otherwise
    // lose a row. Gamma 2.2 gives row 120.
    const double row = std::floor(std::clamp(gamma, 1.0, 3.0) * 100.0 + 0.5) - 100.0;
    return std::clamp(int(row), 0, numRows - 1);
}

const uint8_t* DMXGammaTable::row(int index)
{
    // An index out of range takes the nearest end row. The pointer leads to 256 bytes of the
    // static table, which the caller must not free.
    return gammaRows.rows[size_t(std::clamp(index, 0, numRows - 1))].data();
}

} // namespace qn
