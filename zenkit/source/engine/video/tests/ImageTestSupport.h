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
    int status = -1;
    mediatest::run("ffmpeg -nostdin -v error -y -f lavfi -i \"color=c=black:s=7x5,format=gbrap16le,"
                   "geq=r='X*9000+Y*13+1':g='Y*12000+X*7':b='(X+Y)*4000+5':a='20000+X*6000+Y*300'\" "
                   "-frames:v 1 -pix_fmt " + pixFmt + " " + path + " 2>&1",
                   &status);
    return status == 0 ? path : std::string();
}

// The ffmpeg tool's decode of an image file as raw pix_fmt bytes.
inline Bytes ffmpegRaw(const std::string& path, const std::string& pixFmt)
{
    const std::string out =
        mediatest::run("ffmpeg -nostdin -v error -i " + path + " -f rawvideo -pix_fmt " + pixFmt + " - 2>/dev/null");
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
struct PngSpec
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

inline Bytes writePng(const PngSpec& spec)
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
    png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colorType,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!spec.palette.empty())
        png_set_PLTE(png, info, spec.palette.data(), int(spec.palette.size()));
    if (spec.transparentColour)
    {
        png_color_16 c = *spec.transparentColour;
        png_set_tRNS(png, info, nullptr, 0, &c);
    }
    if (!spec.paletteAlpha.empty())
        png_set_tRNS(png, info, spec.paletteAlpha.data(), int(spec.paletteAlpha.size()), nullptr);
    png_write_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<png_bytep> rows(spec.height);
    Bytes copy = spec.rows;
    copy.resize(rowBytes * spec.height);
    for (uint32_t r = 0; r < spec.height; ++r)
        rows[r] = copy.data() + r * rowBytes;
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Log lines seen while a Capture lives (one at a time per process).
class LogCapture
{
public:
    LogCapture()
    {
        lines().clear();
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
