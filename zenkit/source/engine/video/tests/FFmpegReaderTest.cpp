// The FFmpeg reader on files made by the ffmpeg program and by the library's own writer: what
// opening learns (rates, counts, sizes, the texture of each decoding path), frames fetched on
// the task threads and read back from their textures, seeks, the cached frames, misses in
// Playback and in Processing, TLX and Hap frames against independent decodes, and damaged files.

#include "MediaTestSupport.h"
#include "VideoWriterTestSupport.h"
#include "WorkerGate.h"
#include "core/tests/LogCapture.h"

#include "animation/behaviour/ZKPositions.h"
#include "codec/tlx/ZKVideoCodecInfoTLX.h"
#include "core/tasks/ZKTask.h"
#include "core/ZKZenkit.h"
#include "gfx/effectlibrary/ZKFormatConversion.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/texture/ZKPreallocationConfig.h"
#include "gfx/texture/ZKTexture.h"
#include "gfx/texture/ZKTextureUpload.h"
#include "gfx/texture/ZKTextureUploader.h"
#include "video/formats/ZKDecompressor.h"
#include "video/formats/ZKVideoCodecSettings.h"
#include "video/formats/ZKVideoFormatManager.h"
#include "video/formats/ZKVideoFormatWriter.h"
#include "video/formats/ffmpeg/ZKVideoFormatFFMPEG.h"
#include "video/formats/ffmpeg/ZKVideoFormatReaderFFMPEG.h"

#include "video/tests/ReaderRootTest.h"

#include <gtest/gtest.h>

#include <thread>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Purpose = zk::VideoFormatReader::Purpose;
using Bytes = std::vector<uint8_t>;

// A file made by the ffmpeg program in the test folder (made once per process).
std::string media(const std::string& name, const zk::testing::Argv& arguments)
{
    static std::map<std::string, std::string> made;
    if (auto it = made.find(name); it != made.end())
        return it->second;
    std::string path = mediatest::scratch().file(name);
    if (!mediatest::ffmpegWrites(path, arguments))
        path.clear();
    made[name] = path;
    return path;
}

// The ffmpeg tool's decode of a file as raw pixFmt bytes, with the filters and limits given.
std::string decoded(const std::string& path, const zk::testing::Argv& options, const std::string& pixFmt)
{
    return zk::testing::run(mediatest::command(mediatest::words("ffmpeg -nostdin -v error -i"), path, options,
                                               mediatest::words("-f rawvideo -pix_fmt"), pixFmt, "-"))
        .output;
}

// 90 frames at 30 fps, a key frame every 30; frame n is a flat colour that names it: red
// (n % 10) x 25, green (n / 10) x 25.
std::string colourCoded()
{
    return media("coded.mp4", { "-f", "lavfi", "-i", "color=c=black:s=64x48:r=30:d=3", "-vf",
                                "format=rgb24,geq=r='mod(N\\,10)*25':g='floor(N/10)*25':b=128", "-c:v", "libx264",
                                "-g", "30", "-pix_fmt", "yuv420p" });
}

// The frame a colour-coded picture names; -1 when it names none.
int frameNamedBy(const uint8_t* rgba)
{
    const int r = (rgba[0] + 12) / 25, g = (rgba[1] + 12) / 25;
    if (std::abs(rgba[0] - r * 25) > 6 || std::abs(rgba[1] - g * 25) > 6 || r > 9)
        return -1;
    return g * 10 + r;
}

Bytes fileBytes(const std::string& path)
{
    return writertest::readWholeFile(path);
}

void writeBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A TLX file from the library's writer: frames of writertest::makeFrame at 30 fps.
std::string writeTLX(const std::string& name, zk::VideoCodecInfo& info, unsigned width, unsigned height,
                     unsigned frames)
{
    zk::VideoCodecSettings settings(int(width), int(height), zk::FrameRate(30, 1), &info);
    zk::File file(mediatest::scratch().file(name));
    zk::VideoFormatManager manager;
    std::unique_ptr<zk::VideoFormatWriter> writer(manager.createWriterFor(file, settings, 0, 0, 0));
    if (!writer)
        return {};
    const unsigned bpp = unsigned(settings.bytesPerPixel);
    for (unsigned i = 0; i < frames; ++i)
    {
        const Bytes frame = writertest::makeFrame(width, height, bpp, i);
        if (!writer->writeVideo(i, width, height, bpp, width * bpp, frame.data()))
            return {};
    }
    if (!writer->flush(true))
        return {};
    writer.reset();
    return file.getFullPath();
}

std::unique_ptr<zk::VideoCodecInfo> tlxInfo(int version, int type)
{
    if (version == 3)
    {
        auto info = std::make_unique<zk::VideoCodecInfoTLX3>();
        info->setFormatType(type);
        return info;
    }
    auto info = std::make_unique<zk::VideoCodecInfoTLX4>();
    info->setFormatType(type);
    return info;
}

class FFmpegReaderTest : public zktest::ReaderRootTest
{
protected:
    std::unique_ptr<zk::VideoFormatReaderFFMPEG> open(const std::string& path, Purpose purpose)
    {
        auto reader = std::unique_ptr<zk::VideoFormatReaderFFMPEG>(
            zk::VideoFormatReaderFFMPEG::create(format, zk::File(path), purpose));
        if (reader && !reader->init(0, 0))
            reader.reset();
        return reader;
    }

    // The frame's texture after asking for it alone (no predictions).
    zk::TextureRef frameTexture(zk::VideoFormatReaderFFMPEG& reader, int64_t n, uint32_t flags = 0)
    {
        zk::Positions positions = zk::Positions::fromPhase(double(n) / double(reader.getTotalFrames()));
        positions[0].flags = flags;
        EXPECT_TRUE(reader.readFrame(positions));
        zk::TextureRef texture = reader.render(renderer());
        recycle();
        return texture;
    }

    // A texture's logical rectangle, first row first.
    static Bytes pixelsOf(zk::Texture& texture)
    {
        const uint64_t bpp = texture.getFormat().getBytesPerPixel();
        const Bytes all = texture.getPixels();
        Bytes rect;
        for (uint64_t y = 0; y < texture.getHeight(); ++y)
        {
            const auto row = all.begin() + std::ptrdiff_t(y * texture.getHardwareWidth() * bpp);
            rect.insert(rect.end(), row, row + std::ptrdiff_t(texture.getWidth() * bpp));
        }
        return rect;
    }

    // An RGBA8 texture's logical rectangle, first row first.
    static Bytes rgbaOf(zk::Texture& texture) { return pixelsOf(texture); }

    // The frame a colour-coded texture shows, from its centre.
    static int frameShown(const zk::TextureRef& texture)
    {
        if (!texture || texture->getFormat() != zk::Texture::RGBA8)
            return -2;
        const Bytes rgba = rgbaOf(*texture);
        const size_t centre = (size_t(texture->getHeight() / 2) * texture->getWidth() + texture->getWidth() / 2) * 4;
        return centre + 4 <= rgba.size() ? frameNamedBy(&rgba[centre]) : -2;
    }

    zk::VideoFormatFFMPEG format{ false };
};

// Real rate, 25/1 for a zero term, the average rate when the real one is over five times it.
TEST(FFmpegReaderRates, RealAverageAndFallback)
{
    const struct
    {
        int realNum, realDen, averageNum, averageDen;
        double rate;
        bool useAverage;
        std::vector<const char*> logged;
    } cases[] = {
        { 30, 1, 30, 1, 30.0, false, {} },
        { 0, 0, 0, 0, 25.0, false, {} },
        { 0, 0, 30, 1, 25.0, false, { "has average frame rate" } },
        { 120, 1, 20, 1, 20.0, true, { "has average frame rate", "frame rate differs too much" } },
        { 1000, 1, 0, 0, 1000.0, false, { "has average frame rate" } },
        { 30000, 1001, 2997, 100, 30000.0 / 1001.0, false, { "has average frame rate" } },
        { 125, 1, 25, 1, 125.0, false, { "has average frame rate" } },
    };
    for (const auto& c : cases)
    {
        zktest::LogCapture log;
        zk::Logger::Instance().SetTypeMask(zk::INFO | zk::WARNING | zk::ERROR | zk::DEBUG);
        bool useAverage = !c.useAverage;
        const zk::FrameRate rate =
            zk::VideoFormatReaderFFMPEG::chooseFrameRate("clip.mov", c.realNum, c.realDen, c.averageNum, c.averageDen,
                                                         useAverage);
        zk::Logger::Instance().SetTypeMask(zk::INFO | zk::WARNING | zk::ERROR);
        SCOPED_TRACE(std::to_string(c.realNum) + "/" + std::to_string(c.realDen) + " average " +
                     std::to_string(c.averageNum) + "/" + std::to_string(c.averageDen));
        EXPECT_DOUBLE_EQ(rate.getAsDouble(), c.rate);
        EXPECT_EQ(useAverage, c.useAverage);
        ASSERT_EQ(log.lines().size(), c.logged.size());
        for (size_t i = 0; i < c.logged.size(); ++i)
        {
            EXPECT_NE(log.lines()[i].find("  DEBUG: FFmpeg file clip.mov"), std::string::npos) << log.lines()[i];
            EXPECT_NE(log.lines()[i].find(c.logged[i]), std::string::npos) << log.lines()[i];
        }
    }
}

TEST_F(FFmpegReaderTest, OpeningDescribesTheMedia)
{
    const struct
    {
        const char* name;
        std::string path;
        Purpose purpose;
        int64_t frames;
        double duration;
        uint32_t originalWidth;
        uint16_t textureWidth, textureHeight;
        float pixelWidth;
        const zk::TextureFormat* textureFormat;
    } cases[] = {
        { "H.264 at 30/1", media("h264_30.mp4", mediatest::words("-f lavfi -i testsrc2=size=64x48:rate=30 -t 1 -c:v libx264")),
          Purpose::Processing, 30, 1000.0, 64, 64, 48, 1.0f, &zk::Texture::RGBA8 },
        { "single frame", media("single.mov", mediatest::words("-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 1 -c:v mjpeg")),
          Purpose::Playback, 1, 1000.0, 64, 64, 48, 1.0f, &zk::Texture::RGBA8 },
        { "anamorphic MJPEG",
          media("sar.mov", mediatest::words("-f lavfi -i testsrc2=size=1440x96:rate=25 -frames:v 4 -vf setsar=4/3 -c:v mjpeg")),
          Purpose::Playback, 4, 160.0, 1920, 1440, 96, 4.0f / 3.0f, &zk::Texture::RGBA8 },
        { "anamorphic H.264",
          media("sar.mp4", mediatest::words("-f lavfi -i testsrc2=size=1440x96:rate=25 -frames:v 4 -vf setsar=4/3 -c:v libx264")),
          Purpose::Processing, 4, 160.0, 1920, 1440, 96, 4.0f / 3.0f, &zk::Texture::RGBA8 },
        { "yuvj422p MJPEG",
          media("j422.mov", mediatest::words("-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 3 -pix_fmt yuvj422p -c:v mjpeg")),
          Purpose::Playback, 3, 120.0, 64, 64, 96, 1.0f, &zk::Texture::A8 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.path.empty());
        zktest::LogCapture log;
        zk::Logger::Instance().SetTypeMask(zk::INFO | zk::WARNING | zk::ERROR | zk::DEBUG);
        auto reader = open(c.path, c.purpose);
        zk::Logger::Instance().SetTypeMask(zk::INFO | zk::WARNING | zk::ERROR);
        ASSERT_TRUE(reader);
        EXPECT_TRUE(log.lines().empty()) << log.lines().front();
        EXPECT_EQ(reader->getFormatName(), "FFMPEG file");
        EXPECT_EQ(reader->getLoadingThread(), zk::TTM_THREADED);
        EXPECT_EQ(reader->getTotalFrames(), c.frames);
        EXPECT_NEAR(reader->getDuration(), c.duration, 1e-6);
        EXPECT_EQ(reader->getHasSeveralFrames(), c.frames > 1);
        EXPECT_EQ(reader->getOriginalWidth(), c.originalWidth);
        EXPECT_EQ(reader->getTextureWidth(), c.textureWidth);
        EXPECT_EQ(reader->getTextureHeight(), c.textureHeight);
        EXPECT_FLOAT_EQ(reader->getPixelWidth(), c.pixelWidth);
        EXPECT_EQ(reader->getTextureFormat(), c.textureFormat);
        EXPECT_FALSE(reader->getCodecName().empty());
        if (c.frames == 1)
        {
            EXPECT_EQ(reader->frameNumberToTimestamp(5), 0);
        }
        // Every frame comes out as a texture of the described size, whatever the picture's aspect.
        for (int64_t n = 0; n < c.frames; ++n)
        {
            zk::TextureRef texture = frameTexture(*reader, n);
            ASSERT_TRUE(texture) << "frame " << n;
            EXPECT_EQ(texture->getWidth(), c.textureWidth);
            EXPECT_EQ(texture->getHeight(), c.textureHeight);
            EXPECT_EQ(texture->getFormat(), *c.textureFormat);
        }
        // Two textures of the texture's size and format, two staging buffers of a frame.
        const zk::PreallocationConfig config = reader->getPreallocationConfig();
        ASSERT_EQ(config.getNumTextureConfigs(), 2);
        EXPECT_EQ(config.getTextureConfig(1), zk::TextureConfig(c.textureWidth, c.textureHeight, *c.textureFormat));
        ASSERT_EQ(config.getNumStagingBuffers(), 2);
        EXPECT_EQ(config.getStagingBufferSize(1), reader->getCodecSettings()->frameSize);
        EXPECT_EQ(config.getNumRamBuffers(), 2);
    }
}

// A reader for processing (a conversion reads every frame in turn, as fast as it decodes) takes
// frame threads past FFmpeg's own choice of at most 16, up to 24; playback keeps FFmpeg's choice.
TEST_F(FFmpegReaderTest, ProcessingDecodesOnMoreThreadsThanPlayback)
{
    const unsigned cores = std::thread::hardware_concurrency();
    if (cores <= 16)
        GTEST_SKIP() << "FFmpeg's own choice already covers " << cores << " hardware threads";
    // H.264, whose decoder has frame threads: FFmpeg gives one without them a single thread.
    const std::string path =
        media("threads.mp4", mediatest::words("-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 2 -c:v libx264"));
    ASSERT_FALSE(path.empty());
    for (Purpose purpose : { Purpose::Processing, Purpose::Playback })
    {
        SCOPED_TRACE(purpose == Purpose::Playback ? "Playback" : "Processing");
        auto reader = open(path, purpose);
        ASSERT_TRUE(reader);
        if (purpose == Purpose::Processing)
        {
            EXPECT_EQ(reader->getDecoderThreadCount(), int(std::min(cores, 24u)));
        }
        else
        {
            EXPECT_GE(reader->getDecoderThreadCount(), 1);
            EXPECT_LE(reader->getDecoderThreadCount(), 16);
        }
    }
}

// The format registry hands a movie it accepts to the FFmpeg format, whose reader opens it and
// reads each frame asked for (H.264 only for Processing, MJPEG for both).
TEST_F(FFmpegReaderTest, RegistryCreatesTheFFmpegReader)
{
    const std::string mjpeg = media("coded.mov", { "-f", "lavfi", "-i", "color=c=black:s=64x48:r=30:d=1", "-vf",
                                                   "format=rgb24,geq=r='mod(N\\,10)*25':g='floor(N/10)*25':b=128",
                                                   "-c:v", "mjpeg", "-q:v", "2", "-pix_fmt", "yuvj420p" });
    const struct
    {
        const char* name;
        std::string path;
        Purpose purpose;
        int64_t frames;
    } cases[] = {
        { "H.264, Processing", colourCoded(), Purpose::Processing, 90 },
        { "MJPEG, Playback", mjpeg, Purpose::Playback, 30 },
        { "MJPEG, Processing", mjpeg, Purpose::Processing, 30 },
    };
    zk::VideoFormatManager manager;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.path.empty());
        std::unique_ptr<zk::VideoFormatReader> created(
            manager.createReaderFor(zk::File(c.path), false, c.purpose, nullptr, false));
        auto* reader = dynamic_cast<zk::VideoFormatReaderFFMPEG*>(created.get());
        ASSERT_NE(reader, nullptr);
        ASSERT_TRUE(reader->init(0, 0));
        EXPECT_EQ(reader->getTotalFrames(), c.frames);
        EXPECT_EQ(reader->getTextureWidth(), 64);
        EXPECT_EQ(reader->getTextureHeight(), 48);
        for (int64_t n : { int64_t(0), c.frames / 2 + 1, c.frames - 1 })
            EXPECT_EQ(frameShown(frameTexture(*reader, n)), n);
    }
}

// Stacked 4:2:2 planes: Y (w x h), then Cr and Cb (w/2 x h each), as FFmpeg decodes them.
TEST_F(FFmpegReaderTest, StackedPlanesHoldLumaThenCrThenCb)
{
    const std::string path =
        media("j422.mov", mediatest::words("-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 3 -pix_fmt yuvj422p -c:v mjpeg"));
    ASSERT_FALSE(path.empty());
    auto reader = open(path, Purpose::Playback);
    ASSERT_TRUE(reader);
    const size_t w = 64, h = 48;
    EXPECT_TRUE(reader->getConversionSetup().sequentialYUV);
    for (int n = 0; n < 3; ++n)
    {
        const std::string raw = decoded(path, { "-vf", "select=eq(n\\," + std::to_string(n) + ")", "-frames:v", "1" },
                                        "yuvj422p");
        ASSERT_EQ(raw.size(), w * h * 2);
        auto cached = reader->getAndDecodeFrameNow(unsigned(n));
        ASSERT_TRUE(cached->upload);
        ASSERT_EQ(cached->state.load(), 0);
        const auto* buffer = static_cast<const uint8_t*>(cached->upload->getBuffer());
        ASSERT_NE(buffer, nullptr);
        const auto* ours = reinterpret_cast<const uint8_t*>(raw.data());
        EXPECT_EQ(std::memcmp(buffer, ours, w * h), 0) << "Y of frame " << n;
        EXPECT_EQ(std::memcmp(buffer + w * h, ours + w * h * 3 / 2, w * h / 2), 0) << "Cr of frame " << n;
        EXPECT_EQ(std::memcmp(buffer + w * h * 3 / 2, ours + w * h, w * h / 2), 0) << "Cb of frame " << n;
        recycle();

        recycle();
    }
}

// Stacked planes finished by the conversion pass (onRender): flat colours of each hue come out as
// ffmpeg converts them, so Y, Cr and Cb reach the pass in the order it reads them (a swap of the
// chroma planes is off by over 100 in red or blue).
TEST_F(FFmpegReaderTest, StackedPlanesConvertToFFmpegsColours)
{
    for (const char* colour : { "0x3080C0", "0xC04020", "0x20C060", "0xF0F0F0" })
    {
        SCOPED_TRACE(colour);
        const std::string path = media(std::string("flat_") + colour + ".mov",
                                       { "-f", "lavfi", "-i", std::string("color=c=") + colour + ":s=64x48:r=25",
                                         "-frames:v", "1", "-pix_fmt", "yuvj422p", "-c:v", "mjpeg" });
        ASSERT_FALSE(path.empty());
        auto reader = open(path, Purpose::Playback);
        ASSERT_TRUE(reader);
        ASSERT_TRUE(reader->readFrame(zk::Positions::fromPhase(0.0)));
        zk::TextureRef texture = reader->onRender(renderer());
        ASSERT_TRUE(texture);
        ASSERT_EQ(texture->getWidth(), 64u);
        ASSERT_EQ(texture->getHeight(), 48u);
        ASSERT_NE(reader->getFormatConversionPass(), nullptr);
        const Bytes converted = rgbaOf(*texture);
        const Bytes theirs = mediatest::ffmpegFrame(path, 0, 64, 48);
        ASSERT_EQ(theirs.size(), converted.size());
        // The whole frame: the outermost rows and columns border the other planes in the texture.
        int worst = 0;
        size_t worstAt = 0;
        for (size_t i = 0; i < converted.size(); ++i)
        {
            const int difference = std::abs(int(converted[i]) - int(theirs[i]));
            if (difference > worst)
            {
                worst = difference;
                worstAt = i;
            }
        }
        EXPECT_LE(worst, 3) << "pixel " << (worstAt / 4) % 64 << ", " << worstAt / 256;
        recycle();
    }
}

// Planar 4:2:2 and 4:2:0 MJPEG at odd and even sizes, down to one pixel, through the reader and
// its conversion pass. 4:2:2 is stacked in one A8 texture of the width rounded up to even and twice
// the height: Y a row each, then Cr and Cb of (w + 1) / 2 bytes a line, line after line (so the
// even sizes keep Y, Cr and Cb at 0, wh and 1.5wh); the upload must hold FFmpeg's own planes there,
// byte for byte. 4:2:0 is converted to RGBA by the scaler. Either way the picture must match
// ffmpeg's RGBA decode: smooth content keeps the nearest chroma sample (ours) and ffmpeg's
// interpolated one within a few steps, while a plane, line or chroma pair read from the wrong
// place is off by far more. Non-square pixels stretch the pass; each output pixel then shows its
// source pixel.
TEST_F(FFmpegReaderTest, PlanarPicturesMatchFFmpegsDecodeAtEverySize)
{
    const struct
    {
        int width, height;
        const char* pixelFormat;
        int sarNum, sarDen;
    } cases[] = {
        { 64, 48, "yuvj422p", 1, 1 }, { 63, 48, "yuvj422p", 1, 1 }, { 64, 47, "yuvj422p", 1, 1 },
        { 63, 47, "yuvj422p", 1, 1 }, { 33, 17, "yuvj422p", 1, 1 }, { 7, 3, "yuvj422p", 1, 1 },
        { 5, 1, "yuvj422p", 1, 1 },   { 1, 5, "yuvj422p", 1, 1 },   { 1, 1, "yuvj422p", 1, 1 },
        { 2, 1, "yuvj422p", 1, 1 },   { 63, 47, "yuvj422p", 4, 3 }, { 64, 48, "yuvj420p", 1, 1 },
        { 63, 47, "yuvj420p", 1, 1 }, { 7, 3, "yuvj420p", 1, 1 },   { 1, 1, "yuvj420p", 1, 1 },
    };
    for (const auto& c : cases)
    {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        const std::string name = std::string(c.pixelFormat) + "_" + size + "_sar" + std::to_string(c.sarNum) + ".mov";
        SCOPED_TRACE(name);
        // Chroma drawn in its own planes: gentle slopes, and value ranges unlike luma's.
        const std::string path =
            media(name, { "-f", "lavfi", "-i",
                          "nullsrc=s=" + size + ":r=25,format=" + c.pixelFormat +
                              ",geq=lum='60+2*X+Y':cb='90+2*X+Y/2':cr='200-2*Y-X',setsar=" + std::to_string(c.sarNum) +
                              "/" + std::to_string(c.sarDen),
                          "-frames:v", "1", "-c:v", "mjpeg", "-q:v", "1" });
        ASSERT_FALSE(path.empty());
        auto reader = open(path, Purpose::Playback);
        ASSERT_TRUE(reader);
        const size_t w = size_t(c.width), h = size_t(c.height);
        const bool stacked = std::string(c.pixelFormat) == "yuvj422p";
        EXPECT_EQ(reader->getConversionSetup().sequentialYUV, stacked);
        if (stacked)
        {
            const size_t chroma = (w + 1) / 2, row = chroma * 2;
            EXPECT_EQ(reader->getTextureWidth(), row);
            EXPECT_EQ(reader->getTextureHeight(), h * 2);
            const std::string raw = decoded(path, {}, "yuvj422p");
            ASSERT_EQ(raw.size(), w * h + chroma * h * 2);
            const auto* planes = reinterpret_cast<const uint8_t*>(raw.data());
            auto cached = reader->getAndDecodeFrameNow(0);
            ASSERT_TRUE(cached->upload);
            ASSERT_EQ(cached->state.load(), 0);
            const auto* buffer = static_cast<const uint8_t*>(cached->upload->getBuffer());
            ASSERT_NE(buffer, nullptr);
            for (size_t y = 0; y < h; ++y)
                ASSERT_EQ(std::memcmp(buffer + y * row, planes + y * w, w), 0) << "Y line " << y;
            EXPECT_EQ(std::memcmp(buffer + row * h, planes + w * h + chroma * h, chroma * h), 0) << "Cr";
            EXPECT_EQ(std::memcmp(buffer + row * h + chroma * h, planes + w * h, chroma * h), 0) << "Cb";
            cached.reset();
            recycle();
        }

        ASSERT_TRUE(reader->readFrame(zk::Positions::fromPhase(0.0)));
        zk::TextureRef texture = reader->onRender(renderer());
        ASSERT_TRUE(texture);
        const size_t shownWidth = reader->getOriginalWidth();
        EXPECT_EQ(shownWidth, w * size_t(c.sarNum) / size_t(c.sarDen));
        // The pass is sized to the shown width; the planes keep the decoded one.
        if (stacked)
        {
            ASSERT_NE(reader->getFormatConversionPass(), nullptr);
            EXPECT_EQ(reader->getFormatConversionPass()->planesWidth, c.width);
        }
        ASSERT_EQ(texture->getWidth(), shownWidth);
        ASSERT_EQ(texture->getHeight(), h);
        const Bytes ours = rgbaOf(*texture);
        const Bytes theirs = mediatest::ffmpegFrame(path, 0, c.width, c.height);
        ASSERT_EQ(theirs.size(), w * h * 4);
        int worst = 0;
        size_t worstX = 0, worstY = 0;
        for (size_t y = 0; y < h; ++y)
            for (size_t x = 0; x < shownWidth; ++x)
            {
                const size_t sx = size_t((double(x) + 0.5) * double(w) / double(shownWidth));
                for (size_t k = 0; k < 3; ++k)
                {
                    const int difference =
                        std::abs(int(ours[(y * shownWidth + x) * 4 + k]) - int(theirs[(y * w + sx) * 4 + k]));
                    if (difference > worst)
                        worst = difference, worstX = x, worstY = y;
                }
            }
        EXPECT_LE(worst, 6) << "worst at pixel " << worstX << ", " << worstY;
        recycle();
    }
}

// Stacked 4:2:2 planes of pictures with sharp chroma edges (testsrc2's colour fields, cut to odd
// sizes from the next even one), worst channel against FFmpeg's decoded planes, each pixel with its
// own pair's chroma by the JPEG formula: chroma read from the wrong line or pair shows at the
// edges, which gentle slopes hide. Where one side is even the same bound holds against ffmpeg's
// RGBA conversion too; with both sides odd that conversion takes swscale's general path, which
// spreads the rounded-up chroma rows over the picture (not a decode to hold the reader to).
TEST_F(FFmpegReaderTest, StackedPlanesWithSharpChromaMatchFFmpegsPlanesAtOddSizes)
{
    const struct
    {
        int width, height;
    } sizes[] = { { 63, 47 }, { 64, 47 }, { 63, 48 }, { 641, 361 }, { 1281, 721 }, { 1921, 1081 } };
    for (const auto& size : sizes)
    {
        const int w = size.width, h = size.height;
        const std::string name = "sharp422_" + std::to_string(w) + "x" + std::to_string(h) + ".mov";
        SCOPED_TRACE(name);
        const std::string path =
            media(name, { "-f", "lavfi", "-i",
                          "testsrc2=size=" + std::to_string(w + w % 2) + "x" + std::to_string(h + h % 2) +
                              ":rate=25,format=rgb24,crop=" + std::to_string(w) + ":" + std::to_string(h) + ":0:0",
                          "-frames:v", "2", "-pix_fmt", "yuvj422p", "-c:v", "mjpeg", "-q:v", "1" });
        ASSERT_FALSE(path.empty());
        ASSERT_EQ(mediatest::probe(path, "width"), std::to_string(w));
        ASSERT_EQ(mediatest::probe(path, "height"), std::to_string(h));
        auto reader = open(path, Purpose::Processing);
        ASSERT_TRUE(reader);
        ASSERT_TRUE(reader->getConversionSetup().sequentialYUV);
        const size_t chroma = size_t(w + 1) / 2, pixels = size_t(w) * size_t(h);
        for (int n = 0; n < 2; ++n)
        {
            const std::string raw =
                decoded(path, { "-vf", "select=eq(n\\," + std::to_string(n) + ")", "-frames:v", "1" }, "yuvj422p");
            ASSERT_EQ(raw.size(), pixels + chroma * size_t(h) * 2);
            const auto* planes = reinterpret_cast<const uint8_t*>(raw.data());
            Bytes expected(pixels * 4);
            for (size_t y = 0; y < size_t(h); ++y)
                for (size_t x = 0; x < size_t(w); ++x)
                {
                    const double Y = planes[y * size_t(w) + x];
                    const double cb = planes[pixels + y * chroma + x / 2] - 128.0;
                    const double cr = planes[pixels + chroma * size_t(h) + y * chroma + x / 2] - 128.0;
                    const double rgb[3] = { Y + 1.402 * cr, Y - 0.344136 * cb - 0.714136 * cr, Y + 1.772 * cb };
                    for (size_t k = 0; k < 3; ++k)
                        expected[(y * size_t(w) + x) * 4 + k] = uint8_t(std::clamp(std::lround(rgb[k]), 0L, 255L));
                    expected[(y * size_t(w) + x) * 4 + 3] = 255;
                }

            ASSERT_TRUE(reader->readFrame(zk::Positions::fromPhase(double(n) / 2.0)));
            zk::TextureRef texture = reader->onRender(renderer());
            ASSERT_TRUE(texture);
            ASSERT_EQ(texture->getWidth(), uint64_t(w));
            ASSERT_EQ(texture->getHeight(), uint64_t(h));
            const Bytes ours = rgbaOf(*texture);
            ASSERT_EQ(ours.size(), expected.size());
            const auto worstAgainst = [&](const Bytes& reference, size_t& at) {
                int worst = 0;
                for (size_t i = 0; i < ours.size(); ++i)
                    if (i % 4 != 3 && std::abs(int(ours[i]) - int(reference[i])) > worst)
                        worst = std::abs(int(ours[i]) - int(reference[i])), at = i / 4;
                return worst;
            };
            size_t at = 0;
            EXPECT_LE(worstAgainst(expected, at), 8) << "frame " << n << ", planes, at " << at % size_t(w) << ", "
                                                     << at / size_t(w);
            if (w % 2 == 0 || h % 2 == 0)
            {
                const Bytes theirs = mediatest::ffmpegFrame(path, n, w, h);
                ASSERT_EQ(theirs.size(), ours.size());
                EXPECT_LE(worstAgainst(theirs, at), 8) << "frame " << n << ", ffmpeg's RGBA, at " << at % size_t(w)
                                                       << ", " << at / size_t(w);
            }
            recycle();
        }
    }
}

TEST_F(FFmpegReaderTest, RandomOrderReturnsEachFrameAskedFor)
{
    const std::string path = colourCoded();
    ASSERT_FALSE(path.empty());
    auto reader = open(path, Purpose::Playback);
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->getTotalFrames(), 90);
    std::vector<int> order(90);
    for (int i = 0; i < 90; ++i)
        order[size_t(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    for (int n : order)
        EXPECT_EQ(frameShown(frameTexture(*reader, n)), n);

    // With a prediction the next frame is fetched ahead and taken over when asked for.
    for (int n = 40; n < 50; ++n)
    {
        zk::Positions positions({ n / 90.0, (n + 1) / 90.0 }, 33.0);
        positions.setFirstPredictedIndex(1);
        ASSERT_TRUE(reader->readFrame(positions));
        EXPECT_EQ(frameShown(reader->render(renderer())), n);
        recycle();
    }
    EXPECT_GT(reader->getAverageFrameDecompressionTime(), 0.0);
}

TEST_F(FFmpegReaderTest, SequentialFramesReadOnAndOthersSeek)
{
    const std::string path = colourCoded();
    auto reader = open(path, Purpose::Playback);
    ASSERT_TRUE(reader);
    const struct
    {
        int64_t frame;
        uint64_t seeks;
    } steps[] = { { 0, 1 }, { 1, 1 }, { 2, 1 }, { 5, 2 }, { 6, 2 },
                  // One past the next: the frame between is decoded on the way.
                  { 8, 2 }, { 7, 2 }, { 4, 3 }, { 89, 4 } };
    const uint64_t before = reader->getSeekCount();
    for (const auto& s : steps)
    {
        EXPECT_EQ(frameShown(frameTexture(*reader, s.frame)), s.frame);
        EXPECT_EQ(reader->getSeekCount() - before, s.seeks) << "after frame " << s.frame;
    }
    // Past the end is the last frame.
    auto cached = reader->getAndDecodeFrameNow(1000);
    ASSERT_TRUE(cached->upload);
    const auto* last = static_cast<const uint8_t*>(cached->upload->getBuffer());
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(frameNamedBy(last + (24 * 64 + 32) * 4), 89);
    EXPECT_EQ(frameShown(frameTexture(*reader, 100000)), 89);
}

// A reader whose first seek for frame 40 lands on the key frame at 60, past the target.
class LandingPast : public zk::VideoFormatReaderFFMPEG
{
public:
    using VideoFormatReaderFFMPEG::VideoFormatReaderFFMPEG;

    std::vector<int64_t> seeks;

protected:
    bool seekTo(int64_t microseconds) override
    {
        seeks.push_back(microseconds);
        if (seeks.size() == 1 && microseconds == frameNumberToTimestamp(40))
            return VideoFormatReaderFFMPEG::seekTo(frameNumberToTimestamp(65));
        return VideoFormatReaderFFMPEG::seekTo(microseconds);
    }
};

TEST_F(FFmpegReaderTest, SeekLandingPastTheFrameSeeksTenFramesEarlier)
{
    zk::VideoFormatReaderFFMPEG::OpenedMedia opened;
    ASSERT_TRUE(zk::VideoFormatReaderFFMPEG::open(format, zk::File(colourCoded()), opened));
    LandingPast reader(*root->getTextureUploader(), zk::File(colourCoded()), opened, Purpose::Playback);
    ASSERT_TRUE(reader.initializeCodec());
    ASSERT_TRUE(reader.init(0, 0));
    EXPECT_EQ(frameShown(frameTexture(reader, 40)), 40);
    EXPECT_EQ(reader.seeks, (std::vector<int64_t>{ reader.frameNumberToTimestamp(40), reader.frameNumberToTimestamp(30) }));
}

TEST_F(FFmpegReaderTest, JumpFlagDropsBothCachedFrames)
{
    auto reader = open(colourCoded(), Purpose::Playback);
    ASSERT_TRUE(reader);
    auto ask = [&](uint32_t flags) {
        zk::Positions positions({ 10 / 90.0, 11 / 90.0 }, 33.0);
        positions.setFirstPredictedIndex(1);
        positions[0].flags = flags;
        const uint64_t before = reader->getCachedFramesMade();
        reader->readFrame(positions);
        EXPECT_EQ(frameShown(reader->render(renderer())), 10);
        recycle();
        return reader->getCachedFramesMade() - before;
    };
    EXPECT_EQ(ask(0), 2u);      // current 10 and next 11
    EXPECT_EQ(ask(0), 0u);      // both kept
    EXPECT_EQ(ask(0x0001), 2u); // both dropped and fetched again
    EXPECT_EQ(ask(0x2000), 0u); // the next one dropped; held, nothing ahead
    EXPECT_EQ(ask(0), 1u);      // the next one again
}

// The current and the next frame are fetched by two tasks on the task threads, and the next one's
// may reach the decoder first (its thread ran while the other's waited for a core): the frame
// between is decoded on the way and kept for its own request, and neither request seeks back to
// the key frame. Here the workers are held, so both tasks queue, and asking for another next
// frame runs the queued one at once on this thread, before the current one's.
TEST_F(FFmpegReaderTest, NextFrameReachingTheDecoderFirstSeeksForNeither)
{
    for (Purpose purpose : { Purpose::Playback, Purpose::Processing })
    {
        SCOPED_TRACE(purpose == Purpose::Playback ? "Playback" : "Processing");
        auto reader = open(colourCoded(), purpose);
        ASSERT_TRUE(reader);
        auto ask = [&](int n, int next) {
            zk::Positions positions({ (n + 0.5) / 90.0, (next + 0.5) / 90.0 }, 33.0);
            positions.setFirstPredictedIndex(1);
            EXPECT_TRUE(reader->readFrame(positions));
        };
        auto shown = [&] {
            const int frame = frameShown(reader->render(renderer()));
            recycle();
            return frame;
        };
        // Read on up to frame 9, with nothing fetched ahead of it.
        for (int n = 0; n < 10; ++n)
            EXPECT_EQ(frameShown(frameTexture(*reader, n)), n);
        const uint64_t before = reader->getSeekCount();
        {
            zktest::WorkerGate gate(zk::TaskManager::Instance(4).getMaxNumTaskThreads());
            ask(10, 11);
            ask(10, 12); // frame 11's task runs here, frame 10's still queued
            EXPECT_EQ(shown(), 10);
            ask(11, 12);
            EXPECT_EQ(shown(), 11);
        }
        ask(12, 13);
        EXPECT_EQ(shown(), 12);
        EXPECT_EQ(reader->getSeekCount() - before, 0u);
    }
}

// A file whose last frames lie past its end: black in Playback; in Processing one more seek from
// ten frames earlier, then an empty texture and the error line.
TEST_F(FFmpegReaderTest, MissIsBlackInPlaybackAndEmptyInProcessing)
{
    const std::string whole = media("faststart.mov", mediatest::words("-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 30 "
                                                     "-c:v mjpeg -movflags +faststart"));
    ASSERT_FALSE(whole.empty());
    Bytes bytes = fileBytes(whole);
    const auto packets = writertest::probePackets(whole);
    ASSERT_EQ(packets.size(), 30u);
    bytes.resize(size_t(packets[20].pos));
    const std::string cut = mediatest::scratch().file("cut.mov");
    writeBytes(cut, bytes);

    for (Purpose purpose : { Purpose::Playback, Purpose::Processing })
    {
        SCOPED_TRACE(purpose == Purpose::Playback ? "Playback" : "Processing");
        auto reader = open(cut, purpose);
        ASSERT_TRUE(reader);
        ASSERT_EQ(reader->getTotalFrames(), 30);
        zk::TextureRef early = frameTexture(*reader, 5);
        ASSERT_TRUE(early);
        EXPECT_NE(rgbaOf(*early), Bytes(64 * 48 * 4, 0));

        zktest::LogCapture log;
        const uint64_t seeks = reader->getSeekCount();
        zk::TextureRef missing = frameTexture(*reader, 25);
        if (purpose == Purpose::Playback)
        {
            ASSERT_TRUE(missing);
            EXPECT_EQ(rgbaOf(*missing), Bytes(64 * 48 * 4, 0));
            EXPECT_EQ(reader->getSeekCount() - seeks, 1u);
            // Only FFmpeg's own note on the cut file ("[mov,mp4,... @ 0x...] ... partial file").
            for (const std::string& line : log.lines())
                EXPECT_NE(line.find(" @ 0x"), std::string::npos) << line;
        }
        else
        {
            EXPECT_FALSE(missing);
            EXPECT_EQ(reader->getSeekCount() - seeks, 2u);
            EXPECT_TRUE(log.containsText("frame 25 of " + cut + " could not be read")) << log.lines().size();
        }
        // The next request seeks afresh and reads.
        EXPECT_TRUE(frameTexture(*reader, 6));
    }
}

// Streams whose pictures change size or layout part way: MJPEG frames of two kinds copied into
// one file. The texture is made for the first kind; frames of the other are misses (black in
// Playback, empty with the error line in Processing), never copied into a buffer of another size.
TEST_F(FFmpegReaderTest, FramesOfAnotherSizeOrLayoutAreMisses)
{
    auto part = [](const std::string& size, const std::string& pixels) {
        return media("part_" + size + "_" + pixels + ".mov",
                     { "-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25", "-frames:v", "3", "-pix_fmt", pixels,
                       "-c:v", "mjpeg" });
    };
    auto joined = [](const std::string& name, const std::string& first, const std::string& second) {
        if (first.empty() || second.empty())
            return std::string();
        const std::string list = mediatest::scratch().file(name + ".txt");
        std::ofstream(list) << "file '" << first << "'\nfile '" << second << "'\n";
        return media(name, { "-f", "concat", "-safe", "0", "-i", list, "-c", "copy" });
    };
    const struct
    {
        const char* name;
        std::string path;
        uint16_t textureWidth, textureHeight;
        const zk::TextureFormat* textureFormat;
    } cases[] = {
        { "RGBA, smaller later", joined("shrinks.mov", part("64x48", "yuvj420p"), part("32x32", "yuvj420p")), 64, 48,
          &zk::Texture::RGBA8 },
        { "RGBA, larger later", joined("grows.mov", part("32x32", "yuvj420p"), part("64x48", "yuvj420p")), 32, 32,
          &zk::Texture::RGBA8 },
        { "stacked planes, smaller later",
          joined("shrinks422.mov", part("64x48", "yuvj422p"), part("32x32", "yuvj422p")), 64, 96, &zk::Texture::A8 },
        { "stacked planes, larger later", joined("grows422.mov", part("32x32", "yuvj422p"), part("64x48", "yuvj422p")),
          32, 64, &zk::Texture::A8 },
        { "stacked planes, then 4:2:0", joined("to420.mov", part("64x48", "yuvj422p"), part("64x48", "yuvj420p")), 64,
          96, &zk::Texture::A8 },
        { "RGBA 4:2:0, then 4:2:2", joined("to422.mov", part("64x48", "yuvj420p"), part("64x48", "yuvj422p")), 64, 48,
          &zk::Texture::RGBA8 },
    };
    for (const auto& c : cases)
    {
        ASSERT_FALSE(c.path.empty()) << c.name;
        for (Purpose purpose : { Purpose::Playback, Purpose::Processing })
        {
            SCOPED_TRACE(std::string(c.name) + (purpose == Purpose::Playback ? ", Playback" : ", Processing"));
            auto reader = open(c.path, purpose);
            ASSERT_TRUE(reader);
            ASSERT_EQ(reader->getTotalFrames(), 6);
            ASSERT_EQ(reader->getTextureFormat(), c.textureFormat);
            const Bytes black(size_t(c.textureWidth) * c.textureHeight * c.textureFormat->getBytesPerPixel(), 0);
            // Read out of order, so that each kind is reached by seeking and by reading on.
            for (int n : { 0, 4, 1, 2, 3, 5, 0 })
            {
                const bool miss = n >= 3;
                zktest::LogCapture log;
                zk::TextureRef texture = frameTexture(*reader, n);
                const bool logged =
                    log.containsText("frame " + std::to_string(n) + " of " + c.path + " could not be read");
                if (miss && purpose == Purpose::Processing)
                {
                    EXPECT_FALSE(texture) << "frame " << n;
                    EXPECT_TRUE(logged) << "frame " << n;
                    continue;
                }
                EXPECT_FALSE(logged) << "frame " << n;
                ASSERT_TRUE(texture) << "frame " << n;
                EXPECT_EQ(texture->getWidth(), c.textureWidth);
                EXPECT_EQ(texture->getHeight(), c.textureHeight);
                EXPECT_EQ(pixelsOf(*texture) == black, miss) << "frame " << n;
            }
        }
    }
}

// Every TLX type the writer makes reads back packet for packet: each frame's upload buffer is
// what the stream's decompressor makes of that packet, and every frame renders.
TEST_F(FFmpegReaderTest, TLXFramesAreTheirPacketsDecompressed)
{
    const struct
    {
        int version, type;
    } kinds[] = { { 3, 0 }, { 3, 1 }, { 3, 2 }, { 3, 3 }, { 3, 6 }, { 4, 0 }, { 4, 1 }, { 4, 2 }, { 4, 3 }, { 4, 6 } };
    const unsigned w = 72, h = 40, frames = 4;
    for (const auto& k : kinds)
    {
        const std::string name = "tlx" + std::to_string(k.version) + "_" + std::to_string(k.type) + ".mov";
        SCOPED_TRACE(name);
        auto info = tlxInfo(k.version, k.type);
        const std::string path = writeTLX(name, *info, w, h, frames);
        ASSERT_FALSE(path.empty());
        auto reader = open(path, Purpose::Processing);
        ASSERT_TRUE(reader);
        ASSERT_NE(reader->getDecompressor(), nullptr);
        EXPECT_EQ(reader->getTotalFrames(), int64_t(frames));
        EXPECT_EQ(reader->getOriginalWidth(), w);
        const zk::VideoCodecSettings& settings = *reader->getCodecSettings();
        EXPECT_EQ(settings.width, int(w));
        const Bytes bytes = fileBytes(path);
        const auto packets = writertest::probePackets(path);
        ASSERT_EQ(packets.size(), size_t(frames));
        for (unsigned n = 0; n < frames; ++n)
        {
            auto cached = reader->getAndDecodeFrameNow(n);
            ASSERT_TRUE(cached->upload);
            EXPECT_EQ(cached->state.load(), 0) << "frame " << n;
            Bytes expected(settings.frameSize);
            ASSERT_LE(size_t(packets[n].pos + packets[n].size), bytes.size());
            ASSERT_TRUE(reader->getDecompressor()->decompressFrame(expected.data(), bytes.data() + packets[n].pos,
                                                                   unsigned(packets[n].size)));
            // The textures read the block data; the frame size leaves room for a header after it.
            const auto* buffer = static_cast<const uint8_t*>(cached->upload->getBuffer());
            ASSERT_NE(buffer, nullptr);
            const size_t used = settings.blockDataSize;
            ASSERT_GT(used, 0u);
            ASSERT_LE(used, expected.size());
            const auto differs = std::mismatch(buffer, buffer + used, expected.data());
            EXPECT_EQ(differs.first - buffer, std::ptrdiff_t(used)) << "frame " << n << " of " << used << " bytes";
            recycle();
            zk::TextureRef texture = frameTexture(*reader, n);
            ASSERT_TRUE(texture) << "frame " << n;
            EXPECT_EQ(texture->getWidth(), w);
            EXPECT_EQ(texture->getHeight(), h);
        }
    }
}

// Hap and Hap Q read back within a few levels of FFmpeg's own RGBA decode.
TEST_F(FFmpegReaderTest, HapFramesMatchFFmpegsDecode)
{
    const struct
    {
        const char* format;
        int tolerance;
    } kinds[] = {
        { "hap", 2 },
        // FFmpeg truncates the interpolated Y, Co and Cg to integers before combining them; in
        // R = Y + Co - Cg the truncations add up, so a few red values land 3 away.
        { "hap_q", 3 },
    };
    const int w = 64, h = 48;
    for (const auto& k : kinds)
    {
        SCOPED_TRACE(k.format);
        const std::string path =
            media(std::string(k.format) + ".mov",
                  mediatest::command(mediatest::words("-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 3 -c:v hap -format"),
                                     std::string(k.format)));
        ASSERT_FALSE(path.empty());
        auto reader = open(path, Purpose::Playback);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->getCodecName(), "HAP");
        for (int n = 0; n < 3; ++n)
        {
            const Bytes theirs = mediatest::ffmpegFrame(path, n, w, h);
            ASSERT_EQ(theirs.size(), size_t(w * h * 4));
            zk::TextureRef texture = frameTexture(*reader, n);
            ASSERT_TRUE(texture);
            ASSERT_EQ(texture->getWidth(), uint64_t(w));
            const Bytes all = texture->getPixels();
            Bytes ours;
            for (int y = 0; y < h; ++y)
            {
                const auto row = all.begin() + std::ptrdiff_t(size_t(y) * texture->getHardwareWidth() * 4);
                ours.insert(ours.end(), row, row + w * 4);
            }
            // The worst difference of each channel, and how many values pass the tolerance.
            int worst[4] = {}, over[4] = {};
            for (size_t i = 0; i < ours.size(); ++i)
            {
                const int d = std::abs(int(ours[i]) - int(theirs[i]));
                worst[i % 4] = std::max(worst[i % 4], d);
                over[i % 4] += d > k.tolerance;
            }
            EXPECT_LE(*std::max_element(worst, worst + 4), k.tolerance)
                << "frame " << n << ": worst R G B A " << worst[0] << " " << worst[1] << " " << worst[2] << " "
                << worst[3] << ", values over " << over[0] << " " << over[1] << " " << over[2] << " " << over[3];
        }
    }
}

// Damaged files: no reader with a clear line, or a reader whose damaged frames are misses.
TEST_F(FFmpegReaderTest, DamagedFilesFailCleanly)
{
    auto info = tlxInfo(3, 1);
    const std::string good = writeTLX("damage_src.mov", *info, 64, 48, 6);
    ASSERT_FALSE(good.empty());
    // The header of a frame of another type (YACoCg10, larger than DXT5).
    auto otherInfo = tlxInfo(3, 3);
    const std::string other = writeTLX("damage_other.mov", *otherInfo, 64, 48, 1);
    ASSERT_FALSE(other.empty());
    const Bytes otherBytes = fileBytes(other);
    const auto otherPackets = writertest::probePackets(other);
    ASSERT_EQ(otherPackets.size(), 1u);
    const Bytes original = fileBytes(good);
    const auto packets = writertest::probePackets(good);
    ASSERT_EQ(packets.size(), 6u);
    auto patched = [&](const std::string& name, const std::function<void(Bytes&)>& change) {
        Bytes bytes = original;
        change(bytes);
        const std::string path = mediatest::scratch().file(name);
        writeBytes(path, bytes);
        return path;
    };
    auto at = [&](size_t packet) { return size_t(packets[packet].pos); };
    std::mt19937 noise(5);

    // A TLD4 file whose first packet cannot be read.
    auto v4Info = tlxInfo(4, 0);
    const std::string v4 = writeTLX("damage_v4.mov", *v4Info, 64, 48, 2);
    ASSERT_FALSE(v4.empty());
    const auto v4Packets = writertest::probePackets(v4);
    ASSERT_EQ(v4Packets.size(), 2u);
    Bytes v4Bytes = fileBytes(v4);
    std::memset(&v4Bytes[size_t(v4Packets[0].pos)], 0, 16);
    const std::string v4Unreadable = mediatest::scratch().file("first_v4.mov");
    writeBytes(v4Unreadable, v4Bytes);

    // A video stream without frames (and without a duration to guess them from).
    const std::string empty = media("noframes.avi", mediatest::words("-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 0 -c:v mjpeg"));

    const struct
    {
        const char* name;
        std::string path;
        bool opens;
        const char* logged;       // a line part that opening logs, when it refuses
        std::vector<int> misses;  // frames that cannot be read
    } cases[] = {
        { "truncated", patched("truncated.mov", [&](Bytes& b) { b.resize(b.size() / 2); }), false, nullptr, {} },
        { "first packet unreadable", patched("first.mov", [&](Bytes& b) { std::memset(&b[at(0)], 0, 16); }), false,
          nullptr, {} },
        { "TLD4, first packet unreadable", v4Unreadable, false, nullptr, {} },
        { "garbage packets", patched("garbage.mov", [&](Bytes& b) {
              for (size_t p : { 2u, 4u })
                  for (size_t i = 0; i < size_t(packets[p].size); ++i)
                      b[at(p) + i] = uint8_t(noise());
          }),
          true, nullptr, { 2, 4 } },
        { "garbage after a good header", patched("payload.mov", [&](Bytes& b) {
              for (size_t i = 12; i < size_t(packets[3].size); ++i)
                  b[at(3) + i] = uint8_t(noise());
          }),
          true, nullptr, { 3 } },
        { "packet claiming a larger frame", patched("larger.mov", [&](Bytes& b) {
              // A DXT5 frame names the larger YACoCg10 type, and another claims 4 GiB of payload.
              std::memcpy(&b[at(1)], &otherBytes[size_t(otherPackets[0].pos)], 4);
              std::memset(&b[at(5) + 8], 0xFF, 4);
          }),
          true, nullptr, { 1, 5 } },
        { "no frames", empty, false, "holds no video frames", {} },
        { "audio only", media("audio_only.mov", mediatest::words("-f lavfi -i sine=duration=1 -c:a pcm_s16le")), false, nullptr, {} },
        { "not a movie", patched("noise.mov", [&](Bytes& b) {
              for (auto& v : b)
                  v = uint8_t(noise());
          }),
          false, nullptr, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.path.empty());
        zktest::LogCapture log;
        auto reader = open(c.path, Purpose::Processing);
        EXPECT_EQ(bool(reader), c.opens);
        if (c.logged != nullptr)
        {
            EXPECT_TRUE(log.containsText(c.logged));
            EXPECT_TRUE(log.containsText("Escaped from error in"));
        }
        if (!reader)
            continue;
        for (int n = 0; n < 6; ++n)
        {
            const bool miss = std::find(c.misses.begin(), c.misses.end(), n) != c.misses.end();
            EXPECT_EQ(bool(frameTexture(*reader, n)), !miss) << "frame " << n;
            EXPECT_EQ(log.containsText("frame " + std::to_string(n) + " of "), miss) << "frame " << n;
        }
    }
}

} // namespace

namespace {

// Runs a program from its argument list (no shell) and returns what it wrote on stdout; status
// -1 when it could not be started.
// A file written by the ffmpeg program from its arguments, in the test folder; empty on failure.
std::string written(const std::string& name, std::vector<std::string> arguments)
{
    const std::string path = mediatest::scratch().file(name);
    return mediatest::ffmpegWrites(path, arguments) ? path : std::string();
}

std::vector<double> numbersIn(const std::string& text)
{
    std::vector<double> numbers;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty())
            numbers.push_back(std::atof(line.c_str()));
    return numbers;
}

// 60 colour-coded frames (as colourCoded) in runs of ten of one, two and three frame periods of
// 1/30 s, twice: frame N's time in periods is below.
const char* kRunsOfDurations = "settb=1/30,setpts='(60*floor(floor(N/10)/3)+(mod(floor(N/10)\\,3)*(mod(floor(N/10)\\,3)+1)/2)*10"
                               "+mod(N\\,10)*(mod(floor(N/10)\\,3)+1))/(30*TB)',format=rgb24,"
                               "geq=r='mod(N\\,10)*25':g='floor(N/10)*25':b=128";

double runsOfDurationsTime(int n)
{
    const int k = n / 10, c = k % 3, j = n % 10;
    return double(60 * (k / 3) + 10 * c * (c + 1) / 2 + j * (c + 1)) / 30.0;
}

} // namespace

// Variable-rate files: every frame in presentation order at its own time, the container's
// duration; a constant-rate file keeps its grid.
TEST_F(FFmpegReaderTest, VariableRateFramesKeepTheirOwnTimes)
{
    const std::vector<std::string> vfrInput = { "-f", "lavfi", "-i", "color=c=black:s=64x48:r=30:d=2", "-vf",
                                                kRunsOfDurations, "-fps_mode", "passthrough" };
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& more) {
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    const struct
    {
        const char* name;
        std::string path;
        bool variable;
        int frames;
        double (*time)(int); // seconds
    } cases[] = {
        { "H.264 with B-frames, runs of 1, 2 and 3 periods",
          written("vfr_h264.mp4", with(vfrInput, { "-c:v", "libx264", "-g", "30", "-pix_fmt", "yuv420p" })), true, 60,
          runsOfDurationsTime },
        { "MJPEG in QuickTime, runs of 1, 2 and 3 periods",
          written("vfr_mjpeg.mov", with(vfrInput, { "-c:v", "mjpeg", "-q:v", "3" })), true, 60, runsOfDurationsTime },
        { "constant rate H.264", colourCoded(), false, 90, [](int n) { return double(n) / 30.0; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.path.empty());
        auto reader = open(c.path, Purpose::Processing);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->hasVariableFrameRate(), c.variable);
        ASSERT_EQ(reader->getTotalFrames(), c.frames);

        // The times the file was written with, as ffprobe sees them.
        const std::vector<double> probed = numbersIn(zk::testing::run({ "ffprobe", "-v", "error", "-select_streams", "v:0",
                                                              "-show_entries", "frame=pts_time", "-of", "csv=p=0",
                                                              c.path }).output);
        ASSERT_EQ(probed.size(), size_t(c.frames));
        const std::vector<double> container =
            numbersIn(zk::testing::run({ "ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", c.path }).output);
        ASSERT_EQ(container.size(), 1u);
        const double lastStep = c.time(c.frames - 1) - c.time(c.frames - 2);
        EXPECT_NEAR(reader->getDuration(), container[0] * 1000.0, lastStep * 1000.0);
        if (!c.variable)
        {
            EXPECT_DOUBLE_EQ(reader->getDuration(), double(c.frames) * 1000.0 / 30.0);
        }

        for (int n = 0; n < c.frames; ++n)
        {
            EXPECT_NEAR(probed[size_t(n)], c.time(n), 0.001) << "frame " << n;
            EXPECT_NEAR(double(reader->frameNumberToTimestamp(n)), probed[size_t(n)] * 1e6, 1000.0) << "frame " << n;
        }
        // In order (reading on), then shuffled (seeking), each frame is the one asked for.
        std::vector<int> order(size_t(c.frames));
        for (int i = 0; i < c.frames; ++i)
            order[size_t(i)] = i;
        std::vector<int> shuffled = order;
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));
        for (const auto* sequence : { &order, &shuffled })
            for (int n : *sequence)
            {
                auto cached = reader->getAndDecodeFrameNow(static_cast<unsigned long>(n));
                ASSERT_TRUE(cached->upload);
                EXPECT_EQ(cached->state.load(), 0) << "frame " << n;
                const auto* rgba = static_cast<const uint8_t*>(cached->upload->getBuffer());
                ASSERT_NE(rgba, nullptr);
                EXPECT_EQ(frameNamedBy(rgba + (24 * 64 + 32) * 4), n);
            }
        // Through the task threads and the texture as well, positioned by time: a phase is that
        // much of the duration, and a variable-rate file's frames are not spread evenly over it.
        for (int n : { 0, 19, 20, 35, 59 })
        {
            const double at = c.variable ? c.time(n) * 1000.0 + 1.0 : (double(n) + 0.5) * reader->getMsecPerFrame();
            zk::Positions positions = zk::Positions::fromPhase(at / reader->getDuration());
            positions[0].flags = 0;
            EXPECT_TRUE(reader->readFrame(positions));
            EXPECT_EQ(reader->getCurrentFrame(), n);
            EXPECT_EQ(frameShown(reader->render(renderer())), n);
            recycle();
        }
    }
}

namespace {

std::vector<std::string> errorLines(const zktest::LogCapture& log)
{
    std::vector<std::string> errors;
    for (const std::string& line : log.lines())
        if (line.rfind("  ERROR: ", 0) == 0)
            errors.push_back(line);
    return errors;
}

} // namespace

// A TLX file whose first frame has no header the codec writes gives no reader and one ERROR line
// naming the file; the untouched files open without one.
TEST_F(FFmpegReaderTest, FirstTLXFrameWithoutAHeaderGivesNoReader)
{
    std::mt19937 noise(17);
    const struct
    {
        const char* name;
        int version, type;
        std::function<void(uint8_t* packet, size_t size)> change;
        bool opens;
    } cases[] = {
        { "version 3, untouched", 3, 1, nullptr, true },
        { "version 4, untouched", 4, 0, nullptr, true },
        { "version 3, noise", 3, 1, [&](uint8_t* p, size_t n) { std::generate(p, p + n, [&] { return uint8_t(noise()); }); }, false },
        { "version 4, noise", 4, 0, [&](uint8_t* p, size_t n) { std::generate(p, p + n, [&] { return uint8_t(noise()); }); }, false },
        { "version 3, zeros", 3, 1, [](uint8_t* p, size_t) { std::memset(p, 0, 16); }, false },
        { "version 4, payload longer than the packet", 4, 0,
          [](uint8_t* p, size_t n) {
              const uint32_t length = uint32_t(n);
              std::memcpy(p + 8, &length, 4);
          },
          false },
        { "version 4, unknown storage mode", 4, 0, [](uint8_t* p, size_t) { p[6] = 7; }, false },
        { "version 3, old header claiming more than the packet", 3, 1,
          [](uint8_t* p, size_t) {
              const uint8_t old[4] = { 0xFF, 0xFF, 0x7F, 0x43 };
              std::memcpy(p, old, 4);
          },
          false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto info = tlxInfo(c.version, c.type);
        const std::string name = std::string("first_") + std::to_string(&c - cases) + ".mov";
        const std::string path = writeTLX(name, *info, 64, 48, 3);
        ASSERT_FALSE(path.empty());
        if (c.change)
        {
            const auto packets = writertest::probePackets(path);
            ASSERT_EQ(packets.size(), 3u);
            Bytes bytes = fileBytes(path);
            ASSERT_LE(size_t(packets[0].pos + packets[0].size), bytes.size());
            c.change(&bytes[size_t(packets[0].pos)], size_t(packets[0].size));
            writeBytes(path, bytes);
        }
        for (Purpose purpose : { Purpose::Playback, Purpose::Processing })
        {
            zktest::LogCapture log;
            auto reader = open(path, purpose);
            EXPECT_EQ(bool(reader), c.opens);
            const std::vector<std::string> errors = errorLines(log);
            EXPECT_EQ(errors.size(), c.opens ? 0u : 1u);
            if (!c.opens && !errors.empty())
            {
                EXPECT_NE(errors[0].find(path), std::string::npos) << errors[0];
            }
            if (reader)
            {
                EXPECT_TRUE(frameTexture(*reader, 1));
            }
        }
    }
}

// Opening a TLX file, where FFmpeg's probe finds no decoder for the stream, writes nothing on
// stderr: FFmpeg's lines about it are in the library's log, at DEBUG.
TEST_F(FFmpegReaderTest, OpeningATLXFilePrintsNothingOnStderr)
{
    auto info = tlxInfo(3, 0);
    const std::string path = writeTLX("quiet.mov", *info, 64, 48, 2);
    ASSERT_FALSE(path.empty());
    const std::string captured = mediatest::scratch().file("stderr.txt");

    // FFmpeg's own threshold at its default, so that its probe speaks.
    const int level = av_log_get_level();
    av_log_set_level(AV_LOG_INFO);
    zktest::LogCapture log;
    const uint32_t mask = zk::Logger::Instance().GetTypeMask();
    zk::Logger::Instance().SetTypeMask(mask | zk::DEBUG);
    std::fflush(stderr);
    const int saved = dup(2);
    const int file = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(saved, 0);
    ASSERT_GE(file, 0);
    dup2(file, 2);
    auto reader = open(path, Purpose::Playback);
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(file);
    zk::Logger::Instance().SetTypeMask(mask);
    av_log_set_level(level);

    EXPECT_TRUE(reader);
    const Bytes printed = fileBytes(captured);
    EXPECT_EQ(std::string(printed.begin(), printed.end()), "");
    EXPECT_TRUE(log.containsText("  DEBUG: [mov,mp4,m4a,3gp,3g2,mj2 @ 0x")) << log.lines().size();
    EXPECT_TRUE(log.containsText("Could not find codec parameters"));
    EXPECT_TRUE(errorLines(log).empty());
    EXPECT_FALSE(log.containsText("WARNING: "));
}

// Read in order, every frame is the one asked for and only the first request seeks: the frames
// FFmpeg's decoder threads hold back are neither lost (a packet the decoder had no room for) nor
// decoded twice (the frames it gives up at the end of the file). Then backwards, each seeking.
TEST_F(FFmpegReaderTest, InOrderEveryFrameIsReadOnAndTheLastOnesToo)
{
    const struct
    {
        const char* name;
        std::string path;
        int frames;
    } cases[] = {
        { "constant rate, 64x48", colourCoded(), 90 },
        { "constant rate, 1280x720, no B-frames",
          written("coded_720.mp4", { "-f", "lavfi", "-i", "color=c=black:s=64x48:r=30:d=2", "-vf",
                                     "format=rgb24,geq=r='mod(N\\,10)*25':g='floor(N/10)*25':b=128,"
                                     "scale=1280:720:flags=neighbor",
                                     "-c:v", "libx264", "-bf", "0", "-g", "30", "-pix_fmt", "yuv420p" }),
          60 },
        { "variable rate", written("vfr_order.mp4", { "-f", "lavfi", "-i", "color=c=black:s=64x48:r=30:d=2", "-vf",
                                                      kRunsOfDurations, "-fps_mode", "passthrough", "-c:v", "libx264",
                                                      "-g", "30", "-pix_fmt", "yuv420p" }),
          60 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.path.empty());
        auto reader = open(c.path, Purpose::Processing);
        ASSERT_TRUE(reader);
        ASSERT_EQ(reader->getTotalFrames(), c.frames);
        const zk::TextureRef probe = frameTexture(*reader, 0);
        ASSERT_TRUE(probe);
        const size_t centre = (size_t(probe->getHeight() / 2) * probe->getWidth() + probe->getWidth() / 2) * 4;
        const uint64_t before = reader->getSeekCount();
        for (int n = 0; n < c.frames; ++n)
        {
            auto cached = reader->getAndDecodeFrameNow(static_cast<unsigned long>(n));
            ASSERT_TRUE(cached->upload);
            const auto* rgba = static_cast<const uint8_t*>(cached->upload->getBuffer());
            ASSERT_NE(rgba, nullptr);
            EXPECT_EQ(frameNamedBy(rgba + centre), n);
        }
        EXPECT_EQ(reader->getSeekCount() - before, 1u);
        for (int n = c.frames - 1; n >= c.frames - 20; --n)
        {
            auto cached = reader->getAndDecodeFrameNow(static_cast<unsigned long>(n));
            ASSERT_TRUE(cached->upload);
            EXPECT_EQ(frameNamedBy(static_cast<const uint8_t*>(cached->upload->getBuffer()) + centre), n);
        }
        EXPECT_GE(reader->getSeekCount() - before, 21u);
    }
}
