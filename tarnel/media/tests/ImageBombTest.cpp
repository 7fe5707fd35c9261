// Stills that declare far more pixels than their bytes can hold: each is refused through the image
// format the importer and the thumbnailer open stills with, before the decoder allocates for it.
// The files are made here, a few kilobytes each; the peak RSS is measured around each call.

#include "core/ZKLogger.h"
#include "core/ZKZenkit.h"
#include "gfx/texture/ZKPixelsUtils.h"
#include "tarnel/coreext/ZKCoreExtSeams.h"
#include "tarnel/coreext/ZKTJPEGImageFormatReader.h"
#include "video/formats/images/ZKImageVideoFormat.h"
#include "video/formats/pixels/ZKPixels.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>
#include <zlib.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr long kBoundKB = 64 * 1024;

void put16be(Bytes& b, uint32_t v)
{
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
void put32be(Bytes& b, uint32_t v)
{
    put16be(b, v >> 16);
    put16be(b, v & 0xFFFF);
}
void put16le(Bytes& b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32le(Bytes& b, uint32_t v)
{
    put16le(b, v & 0xFFFF);
    put16le(b, v >> 16);
}

// A zlib stream of total zero bytes, made in small pieces so the generator itself stays small.
Bytes deflateZeros(uint64_t total)
{
    z_stream z{};
    if (deflateInit(&z, 9) != Z_OK)
        return {};
    const Bytes zeros(1 << 16, 0);
    Bytes out;
    uint8_t chunk[1 << 16];
    uint64_t left = total;
    int flush = Z_NO_FLUSH;
    do
    {
        if (z.avail_in == 0 && flush == Z_NO_FLUSH)
        {
            const uint64_t n = std::min<uint64_t>(left, zeros.size());
            z.next_in = const_cast<Bytef*>(zeros.data());
            z.avail_in = uInt(n);
            left -= n;
            if (left == 0)
                flush = Z_FINISH;
        }
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        const int result = deflate(&z, flush);
        out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
        if (result == Z_STREAM_END)
            break;
        if (result != Z_OK && result != Z_BUF_ERROR)
        {
            out.clear();
            break;
        }
    } while (true);
    deflateEnd(&z);
    return out;
}

void pngChunk(Bytes& png, const char* type, const Bytes& body)
{
    put32be(png, uint32_t(body.size()));
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), body.begin(), body.end());
    put32be(png, uint32_t(crc32(0, png.data() + start, uInt(png.size() - start))));
}

// A whole, valid 1-bit grey PNG of width x height, all black.
Bytes onePixelBitPNG(uint32_t width, uint32_t height)
{
    Bytes png = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
    Bytes header;
    put32be(header, width);
    put32be(header, height);
    header.insert(header.end(), { 1, 0, 0, 0, 0 });
    pngChunk(png, "IHDR", header);
    const uint64_t rowBytes = 1 + (uint64_t(width) + 7) / 8;
    pngChunk(png, "IDAT", deflateZeros(rowBytes * height));
    pngChunk(png, "IEND", {});
    return png;
}

// A 1-bit TIFF of one strip: deflated zero rows, or with declaredBytes set an uncompressed strip
// whose byte count (and data) is that many bytes.
Bytes oneBitTIFF(uint32_t width, uint32_t height, uint32_t declaredBytes = 0)
{
    const uint64_t rowBytes = (uint64_t(width) + 7) / 8;
    const Bytes strip = declaredBytes ? Bytes(declaredBytes, 0) : deflateZeros(rowBytes * height);
    Bytes tiff = { 'I', 'I', 42, 0 };
    put32le(tiff, 8);
    constexpr uint32_t kEntries = 9;
    // The strip right after the directory.
    const uint32_t stripOffset = 8 + 2 + kEntries * 12 + 4;
    const struct
    {
        uint16_t tag, type;
        uint32_t value;
    } entries[kEntries] = {
        { 256, 4, width },                   // width
        { 257, 4, height },                  // length
        { 258, 3, 1 },                       // bits per sample
        { 259, 3, declaredBytes ? 1u : 8u }, // compression: none or deflate
        { 262, 3, 1 },                       // black is zero
        { 273, 4, stripOffset },             // strip offset
        { 277, 3, 1 },                       // samples per pixel
        { 278, 4, height },                  // rows per strip
        { 279, 4, uint32_t(strip.size()) },  // strip byte count
    };
    put16le(tiff, kEntries);
    for (const auto& e : entries)
    {
        put16le(tiff, e.tag);
        put16le(tiff, e.type);
        put32le(tiff, 1);
        if (e.type == 3)
        {
            put16le(tiff, e.value);
            put16le(tiff, 0);
        }
        else
            put32le(tiff, e.value);
    }
    put32le(tiff, 0);
    tiff.insert(tiff.end(), strip.begin(), strip.end());
    return tiff;
}

// A real 32 x 32 JPEG (grey or colour) whose frame header then claims width x height.
Bytes jpegClaiming(uint32_t width, uint32_t height, bool grey)
{
    tjhandle handle = tjInitCompress();
    if (!handle)
        return {};
    const int side = 32, channels = grey ? 1 : 3;
    Bytes pixels(size_t(side * side * channels));
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 7);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int ok = tjCompress2(handle, pixels.data(), side, side * channels, side, grey ? TJPF_GRAY : TJPF_RGB, &out,
                               &size, grey ? TJSAMP_GRAY : TJSAMP_420, 90, 0);
    Bytes jpeg;
    if (ok == 0)
        jpeg.assign(out, out + size);
    tjFree(out);
    tjDestroy(handle);
    for (size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0)
        {
            jpeg[i + 5] = uint8_t(height >> 8), jpeg[i + 6] = uint8_t(height);
            jpeg[i + 7] = uint8_t(width >> 8), jpeg[i + 8] = uint8_t(width);
            return jpeg;
        }
    return {};
}

long currentRssKB()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long peakRssKB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Sets the process's peak RSS back to its current RSS, so the next peak is this call's.
bool resetPeakRss()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear) && peakRssKB() <= currentRssKB() + 1024;
}

std::mutex logLock;
std::vector<std::string> logLines;
void keepLine(const char* line)
{
    std::lock_guard<std::mutex> guard(logLock);
    logLines.emplace_back(line);
}

class ImageBombTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zk_bombs_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        zk::installCoreExtSeams();
        root = zk::Zenkit::create(0);
        ASSERT_TRUE(root->setup());
        previousHook = zk::logPrintHook.exchange(keepLine);
    }

    void TearDown() override
    {
        zk::logPrintHook = previousHook;
        if (root)
            root->shutdown();
        zk::Zenkit::deleteInstance();
        zk::removeCoreExtSeams();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    std::string write(const std::string& name, const Bytes& bytes)
    {
        const std::string path = dir + "/" + name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return out ? path : std::string();
    }

    std::string dir;
    zk::Zenkit* root = nullptr;
    zk::LogPrintHook previousHook = nullptr;
};

TEST_F(ImageBombTest, DeclaredSizesBeyondTheBytesAreRefusedBeforeAllocating)
{
    const struct
    {
        const char* name;
        std::function<Bytes()> make;
        const char* declared; // as the refusal names it
    } cases[] = {
        { "jpeg 30000.jpg", [] { return jpegClaiming(30000, 30000, false); }, "30000 x 30000" },
        { "jpeg grey 30000.jpeg", [] { return jpegClaiming(30000, 30000, true); }, "30000 x 30000" },
        // Within the pixel limit, but a few hundred bytes of scan data for four million blocks.
        { "jpeg 16000 short scan.jpg", [] { return jpegClaiming(16000, 16000, true); }, "16000 x 16000" },
        { "png 1-bit 30000.png", [] { return onePixelBitPNG(30000, 30000); }, "30000x30000" },
        { "tiff 1-bit deflate 30000.tif", [] { return oneBitTIFF(30000, 30000); }, "30000x30000" },
        // Strip byte counts far short of an uncompressed 16000 x 16000 image.
        { "tiff 1-bit short strip 16000.tiff", [] { return oneBitTIFF(16000, 16000, 4096); }, "16000x16000" },
    };
    const bool measured = resetPeakRss();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Bytes bytes = c.make();
        ASSERT_FALSE(bytes.empty());
        ASSERT_LT(bytes.size(), size_t(256) << 10) << "the fixture is no small file";
        const std::string path = write(c.name, bytes);
        ASSERT_FALSE(path.empty());
        {
            std::lock_guard<std::mutex> guard(logLock);
            logLines.clear();
        }

        zk::ImageVideoFormat format;
        const long before = currentRssKB();
        resetPeakRss();
        std::unique_ptr<zk::VideoFormatReader> reader(format.createReaderFor(zk::File(path)));
        const long throughFormat = peakRssKB() - before;
        EXPECT_EQ(reader, nullptr);

        resetPeakRss();
        zk::ImageStatus status;
        const std::unique_ptr<zk::Pixels> pixels = zk::PixelsUtils::pixelsFromFile(zk::File(path), true, &status);
        const long throughLoader = peakRssKB() - before;
        EXPECT_EQ(pixels, nullptr);
        EXPECT_TRUE(status.result == zk::ImageResult::TooLarge || status.result == zk::ImageResult::Truncated)
            << status.toString();
        if (measured)
        {
            EXPECT_LT(throughFormat, kBoundKB) << "KB of peak RSS growth opening through the image format";
            EXPECT_LT(throughLoader, kBoundKB) << "KB of peak RSS growth through the still loader";
        }

        // The refusal is logged with the file and the size it declared.
        std::lock_guard<std::mutex> guard(logLock);
        bool named = false;
        for (const std::string& line : logLines)
            named = named || (line.find(path) != std::string::npos && line.find(c.declared) != std::string::npos);
        EXPECT_TRUE(named) << "no log line names " << path << " and " << c.declared;
    }
    if (!measured)
        GTEST_SKIP() << "the kernel does not let this process reset its peak RSS (/proc/self/clear_refs): "
                        "refusals checked, memory not measured";
}

// The generic reader is tried after the application's reader refuses a file only when the refusal
// was not about the declared size.
TEST_F(ImageBombTest, TheGenericReaderFollowsOnlyRefusalsOtherThanSize)
{
    const std::string path = write("fine.jpg", jpegClaiming(32, 32, false));
    ASSERT_FALSE(path.empty());
    const struct
    {
        zk::ImageResult refusal;
        bool opens;
    } cases[] = {
        { zk::ImageResult::TooLarge, false },
        { zk::ImageResult::Truncated, false },
        { zk::ImageResult::Corrupt, true },
        { zk::ImageResult::Unsupported, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(zk::toString(c.refusal));
        int made = 0;
        zk::ImageVideoFormat::setReaderMaker(
            "jpg", [&](const zk::File& file, const zk::ImageLimits&, zk::ImageStatus& status) {
                ++made;
                status.set(c.refusal, "refused by the test");
                // A reader that does not open: its file is not there.
                return std::unique_ptr<zk::VideoFormatReader>(std::make_unique<zk::TJPEGImageFormatReader>(
                    zk::File(file.getFullPath() + ".missing")));
            });
        zk::ImageVideoFormat format;
        std::unique_ptr<zk::VideoFormatReader> reader(format.createReaderFor(zk::File(path)));
        EXPECT_EQ(made, 1);
        EXPECT_EQ(reader != nullptr, c.opens);
    }
}

// The caller's limit is the one applied: a 300 x 200 still opens under the default and is refused
// under a limit of 256 a side or of 50,000 pixels.
TEST_F(ImageBombTest, TheCallersLimitsDecide)
{
    const std::string jpeg = write("small.jpg", jpegClaiming(32, 32, false));
    const std::string png = write("small.png", onePixelBitPNG(300, 200));
    const std::string tiff = write("small.tif", oneBitTIFF(300, 200));
    zk::ImageLimits side, pixels;
    side.maxSide = 256;
    pixels.maxPixels = 50000;
    zk::ImageLimits tiny;
    tiny.maxSide = 16;
    const struct
    {
        const char* name;
        std::string path;
        zk::ImageLimits limits;
        bool opens;
    } cases[] = {
        { "jpeg default", jpeg, zk::ImageLimits(), true },  { "jpeg 16 a side", jpeg, tiny, false },
        { "png default", png, zk::ImageLimits(), true },    { "png 256 a side", png, side, false },
        { "png 50000 pixels", png, pixels, false },         { "tiff default", tiff, zk::ImageLimits(), true },
        { "tiff 256 a side", tiff, side, false },           { "tiff 50000 pixels", tiff, pixels, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        zk::ImageVideoFormat format;
        format.setLimits(c.limits);
        std::unique_ptr<zk::VideoFormatReader> reader(format.createReaderFor(zk::File(c.path)));
        EXPECT_EQ(reader != nullptr, c.opens);
    }
}

} // namespace
