#pragma once

// Still-image fixtures made at test time: PNGs by the ffmpeg tool and by libpng itself, TIFFs by
// libtiff, plus what the checks share (byte-order helpers, captured log lines).

#include "MediaTestSupport.h"

#include "core/ZKLogger.h"
#include "video/formats/images/png/ZKPNGImageFormat.h"

#include <png.h>
#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace imagetest {

using Bytes = std::vector<uint8_t>;

inline void writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The ffmpeg tool's PNG of a 7 x 5 picture with 16-bit detail in every channel and a varying
// alpha, stored as pix_fmt; empty on failure.
inline std::string ffmpegPng(const std::string& pixFmt)
{
    const std::string path = mediatest::scratch().file("ff_" + pixFmt + ".png");
    const bool ok = mediatest::ffmpegWrites(
        path, { "-f", "lavfi", "-i",
                "color=c=black:s=7x5,format=gbrap16le,"
                "geq=r='X*9000+Y*13+1':g='Y*12000+X*7':b='(X+Y)*4000+5':a='20000+X*6000+Y*300'",
                "-frames:v", "1", "-pix_fmt", pixFmt });
    return ok ? path : std::string();
}

// The ffmpeg tool's decode of an image file as raw pix_fmt bytes.
inline Bytes ffmpegRaw(const std::string& path, const std::string& pixFmt)
{
    const std::string out = zk::testing::run({ "ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "rawvideo",
                                               "-pix_fmt", pixFmt, "-" })
                                .output;
    return Bytes(out.begin(), out.end());
}

inline std::string ffprobePixFmt(const std::string& path)
{
    return mediatest::probe(path, "pix_fmt");
}

// 16-bit big-endian samples to host order.
inline Bytes swap16(const Bytes& be)
{
    Bytes out(be);
    for (size_t i = 0; i + 1 < out.size(); i += 2)
        std::swap(out[i], out[i + 1]);
    return out;
}

template <typename T>
Bytes bytesOf(const std::vector<T>& values)
{
    Bytes out(values.size() * sizeof(T));
    std::memcpy(out.data(), values.data(), out.size());
    return out;
}

template <typename T>
std::vector<T> valuesOf(const Bytes& bytes)
{
    std::vector<T> out(bytes.size() / sizeof(T));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
    return out;
}

// A PNG written by libpng with exactly the chunks asked for. Rows are given as stored (packed
// sub-byte samples, 16-bit samples big-endian).
struct PngRecipe
{
    uint32_t width = 1, height = 1;
    int bitDepth = 8;
    int colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    bool interlaced = false;
    std::vector<png_color> palette;
    std::optional<png_color_16> transparentColour;
    Bytes paletteAlpha;
    Bytes rows;
};

inline Bytes writePng(const PngRecipe& recipe)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, zk::PNGHelpers::errorCallback,
                                              zk::PNGHelpers::warningCallback);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, size_t n) {
            auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
            o->insert(o->end(), data, data + n);
        },
        [](png_structp) {});
    png_set_IHDR(png, info, recipe.width, recipe.height, recipe.bitDepth, recipe.colorType,
                 recipe.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!recipe.palette.empty())
        png_set_PLTE(png, info, recipe.palette.data(), int(recipe.palette.size()));
    if (recipe.transparentColour)
    {
        png_color_16 c = *recipe.transparentColour;
        png_set_tRNS(png, info, nullptr, 0, &c);
    }
    if (!recipe.paletteAlpha.empty())
        png_set_tRNS(png, info, recipe.paletteAlpha.data(), int(recipe.paletteAlpha.size()), nullptr);
    png_write_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<png_bytep> rows(recipe.height);
    Bytes copy = recipe.rows;
    copy.resize(rowBytes * recipe.height);
    for (uint32_t r = 0; r < recipe.height; ++r)
        rows[r] = copy.data() + r * rowBytes;
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A TIFF written by libtiff. Samples are given unpacked and interleaved (one per byte below 8 bits,
// host order above); the writer packs them, splits planes and cuts strips or tiles.
struct TiffRecipe
{
    uint32_t width = 4, height = 3;
    uint16_t bits = 8, spp = 3;
    uint16_t photometric = PHOTOMETRIC_RGB;
    bool writePhotometric = true;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    uint16_t compression = COMPRESSION_NONE;
    uint16_t orientation = 0; // 0: no tag
    bool separatePlanes = false;
    bool tiled = false;
    uint32_t tileWidth = 16, tileHeight = 16;
    uint32_t rowsPerStrip = 2;
    std::optional<std::vector<uint16_t>> extraSamples;
    std::vector<uint16_t> colourMap; // 3 x 2^bits entries: red, then green, then blue
    Bytes samples;
};

// Packs count samples of bits each (below 8), most significant bit first, from a byte boundary.
inline Bytes packSamples(const uint8_t* values, size_t count, uint16_t bits)
{
    Bytes out((count * bits + 7) / 8, 0);
    for (size_t i = 0; i < count; ++i)
    {
        const size_t bit = i * bits;
        out[bit / 8] |= uint8_t((values[i] & ((1u << bits) - 1)) << (8 - bits - bit % 8));
    }
    return out;
}

// The file's bytes; empty when libtiff refused to write them.
inline Bytes writeTiff(const TiffRecipe& s)
{
    static int counter = 0;
    const std::string path = mediatest::scratch().file("fixture_" + std::to_string(++counter) + ".tif");
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, s.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, s.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, s.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, s.spp);
    if (s.writePhotometric)
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, s.photometric);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, s.sampleFormat);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, s.compression);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, s.separatePlanes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    if (s.orientation)
        TIFFSetField(tif, TIFFTAG_ORIENTATION, s.orientation);
    if (s.extraSamples)
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(s.extraSamples->size()), s.extraSamples->data());
    if (!s.colourMap.empty())
    {
        const size_t n = s.colourMap.size() / 3;
        TIFFSetField(tif, TIFFTAG_COLORMAP, s.colourMap.data(), s.colourMap.data() + n, s.colourMap.data() + 2 * n);
    }
    if (s.tiled)
    {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, s.tileWidth);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, s.tileHeight);
    }
    else
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, s.rowsPerStrip);

    const size_t sampleBytes = s.bits >= 8 ? s.bits / 8 : 1;
    const uint16_t planes = s.separatePlanes ? s.spp : 1;
    const uint16_t perPixel = s.separatePlanes ? 1 : s.spp;
    // The samples of pixels [x, x + count) of row y in plane p, packed as the file stores them.
    const auto rowOf = [&](uint32_t y, uint32_t x, uint32_t count, uint16_t p) {
        Bytes unpacked;
        for (uint32_t i = 0; i < count; ++i)
            for (uint16_t k = 0; k < perPixel; ++k)
            {
                const bool inside = x + i < s.width && y < s.height;
                const size_t sample = (size_t(y) * s.width + x + i) * s.spp + (s.separatePlanes ? p : k);
                for (size_t b = 0; b < sampleBytes; ++b)
                    unpacked.push_back(inside ? s.samples[sample * sampleBytes + b] : 0);
            }
        return s.bits >= 8 ? unpacked : packSamples(unpacked.data(), unpacked.size(), s.bits);
    };
    bool ok = true;
    for (uint16_t p = 0; p < planes && ok; ++p)
    {
        if (!s.tiled)
        {
            for (uint32_t y = 0; y < s.height && ok; ++y)
            {
                Bytes row = rowOf(y, 0, s.width, p);
                ok = TIFFWriteScanline(tif, row.data(), y, p) >= 0;
            }
            continue;
        }
        for (uint32_t ty = 0; ty < s.height; ty += s.tileHeight)
            for (uint32_t tx = 0; tx < s.width && ok; tx += s.tileWidth)
            {
                Bytes tile;
                for (uint32_t r = 0; r < s.tileHeight; ++r)
                {
                    const Bytes row = rowOf(ty + r, tx, s.tileWidth, p);
                    tile.insert(tile.end(), row.begin(), row.end());
                }
                ok = TIFFWriteTile(tif, tile.data(), tx, ty, 0, p) >= 0;
            }
    }
    TIFFClose(tif);
    return ok ? mediatest::readFile(path) : Bytes();
}

// The byte offset of a tag's entry in the first directory of a little-endian classic TIFF, or 0.
inline size_t findTag(const Bytes& file, uint16_t tag)
{
    const auto u16 = [&](size_t o) { return o + 2 <= file.size() ? uint16_t(file[o] | file[o + 1] << 8) : 0; };
    const auto u32 = [&](size_t o) {
        if (o + 4 > file.size())
            return uint32_t(0);
        return uint32_t(file[o] | file[o + 1] << 8 | file[o + 2] << 16 | uint32_t(file[o + 3]) << 24);
    };
    if (file.size() < 8 || file[0] != 'I')
        return 0;
    const size_t ifd = u32(4);
    const uint16_t count = u16(ifd);
    for (uint16_t i = 0; i < count; ++i)
        if (u16(ifd + 2 + 12 * size_t(i)) == tag)
            return ifd + 2 + 12 * size_t(i);
    return 0;
}

// Overwrites the (inline) value of a tag's entry; false when the tag is not there.
inline bool patchTagValue(Bytes& file, uint16_t tag, uint32_t value)
{
    const size_t entry = findTag(file, tag);
    if (!entry)
        return false;
    const uint16_t type = uint16_t(file[entry + 2] | file[entry + 3] << 8);
    const size_t width = type == TIFF_SHORT ? 2 : 4;
    for (size_t b = 0; b < width; ++b)
        file[entry + 8 + b] = uint8_t(value >> (8 * b));
    return true;
}

// Log lines seen while a Capture lives (one at a time per process).
class LogCapture
{
public:
    LogCapture()
    {
        clear();
        zk::Logger::SetPrintHook(&record);
    }
    ~LogCapture() { zk::Logger::SetPrintHook(nullptr); }

    bool contains(const std::string& text) const
    {
        std::lock_guard<std::mutex> g(lock());
        for (const auto& l : lines())
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }
    void clear()
    {
        std::lock_guard<std::mutex> g(lock());
        lines().clear();
    }

private:
    static std::vector<std::string>& lines()
    {
        static std::vector<std::string> l;
        return l;
    }
    static std::mutex& lock()
    {
        static std::mutex m;
        return m;
    }
    static void record(const char* line)
    {
        std::lock_guard<std::mutex> g(lock());
        lines().push_back(line);
    }
};

} // namespace imagetest
