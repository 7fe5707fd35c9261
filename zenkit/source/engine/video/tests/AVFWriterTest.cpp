// The AVFoundation-shaped writer over the media layer's asset writer: codecs and tags, exact
// frame times at rational rates, the pixel layouts it takes (3, 4 and 8 bytes, any stride),
// refusals (busy input, other frame sizes, no writer) and replacing an earlier file. Files are
// checked with ffprobe and decoded with the ffmpeg tool.

#include "MediaTestSupport.h"

#include "video/formats/ZKVideoCodecSettings.h"
#include "video/formats/ZKVideoFormatManager.h"
#include "video/formats/avfoundation/ZKAVFAssetWriter.h"
#include "video/formats/avfoundation/ZKAVFVideoFormat.h"
#include "video/formats/avfoundation/ZKAVFVideoFormatWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Retries while the input is busy (the caller's side of the bounded queue); false when the
// writer refused for another reason or stayed busy for 30 s.
bool writeWhenReady(zk::VideoFormatWriter& writer, unsigned long long index, unsigned width, unsigned height,
                    unsigned depth, unsigned stride, const void* data)
{
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (writer.isBusy())
    {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return writer.writeVideo(index, width, height, depth, stride, data);
}

zk::VideoCodecSettings settingsFor(const char* fourCC, unsigned width, unsigned height, zk::FrameRate rate,
                                   unsigned depth)
{
    zk::VideoCodecSettings settings(int(width), int(height), rate);
    settings.fourCC = zk::CodecFourCC::fromString(fourCC);
    settings.bytesPerPixel = int32_t(depth);
    return settings;
}

// Left half one colour, right half another, rows stride bytes apart with the padding filled
// with 0xAB. Colours are R, G, B, A of 8 bits; 8-byte pixels carry them x 257 as host-order
// 16-bit R, G, B, A; 3 and 4 bytes are B, G, R(, A).
std::vector<uint8_t> twoColourFrame(unsigned width, unsigned height, unsigned depth, unsigned stride,
                                    const uint8_t left[4], const uint8_t right[4])
{
    std::vector<uint8_t> frame(size_t(stride) * height, 0xAB);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
        {
            const uint8_t* c = x < width / 2 ? left : right;
            uint8_t* p = &frame[size_t(y) * stride + size_t(x) * depth];
            if (depth == 8)
            {
                for (int i = 0; i < 4; ++i)
                {
                    const uint16_t wide = uint16_t(c[i] * 257);
                    std::memcpy(p + 2 * i, &wide, 2);
                }
            }
            else
            {
                p[0] = c[2], p[1] = c[1], p[2] = c[0];
                if (depth == 4)
                    p[3] = c[3];
            }
        }
    return frame;
}

} // namespace

TEST(AVFWriter, SixtyFullHDFramesAtNTSCRateThroughTheRegistry)
{
    mediatest::TempDir dir;
    const std::string path = dir.file("ntsc.mov");
    zk::File file(path);
    const unsigned width = 1920, height = 1080;
    auto settings = settingsFor("apcn", width, height, zk::FrameRate(30000, 1001), 4);
    zk::VideoFormatManager manager;
    std::unique_ptr<zk::VideoFormatWriter> writer(manager.createWriterFor(file, settings, 0, 0, 0));
    ASSERT_TRUE(writer);
    ASSERT_TRUE(dynamic_cast<zk::AVFVideoFormatWriter*>(writer.get())) << "a ProRes FourCC reaches this writer";
    EXPECT_EQ(writer->getFormatName(), "MOV");
    EXPECT_FALSE(writer->isMultiThreadSafe());
    const uint8_t a[4] = { 200, 40, 90, 255 }, b[4] = { 20, 180, 60, 255 };
    const auto frame = twoColourFrame(width, height, 4, width * 4, a, b);
    for (unsigned i = 0; i < 60; ++i)
        ASSERT_TRUE(writeWhenReady(*writer, i, width, height, 4, width * 4, frame.data())) << i;
    writer.reset();

    EXPECT_EQ(mediatest::probe(path, "codec_name"), "prores");
    EXPECT_EQ(mediatest::probe(path, "codec_tag_string"), "apcn");
    EXPECT_EQ(mediatest::probe(path, "r_frame_rate"), "30000/1001");
    const auto times = mediatest::packetTimes(path);
    ASSERT_EQ(times.size(), 60u);
    for (size_t i = 0; i < times.size(); ++i)
        EXPECT_NEAR(std::atof(times[i].c_str()), double(i) * 1001.0 / 30000.0, 1e-6) << i;
}

// Each codec of the writer: tag, decoding, colours in the right channels at any stride, alpha.
TEST(AVFWriter, CodecsLayoutsAndStrides)
{
    const struct
    {
        const char* fourCC;
        unsigned depth;
        unsigned padding; // stride beyond width x depth
        const char* codec;
        const char* tag;
        bool alpha;
        int tolerance;
    } cases[] = {
        { "apcn", 4, 0, "prores", "apcn", false, 4 },  { "apcn", 4, 20, "prores", "apcn", false, 4 },
        { "apcn", 3, 9, "prores", "apcn", false, 4 },  { "apch", 8, 0, "prores", "ap4h", true, 4 },
        { "apch", 4, 12, "prores", "ap4h", true, 4 },  { "h264", 4, 8, "h264", "avc1", false, 8 },
        { "jpeg", 3, 0, "mjpeg", "jpeg", false, 8 },
    };
    const unsigned width = 64, height = 48;
    const uint8_t left[4] = { 220, 40, 100, 128 }, right[4] = { 30, 160, 230, 255 };
    mediatest::TempDir dir;
    zk::AVFVideoFormat format;
    for (const auto& c : cases)
    {
        const std::string label = std::string(c.fourCC) + "/" + std::to_string(c.depth) + "/+" + std::to_string(c.padding);
        const std::string path = dir.file(label.substr(0, 4) + std::to_string(c.depth) + "_" + std::to_string(c.padding) + ".mov");
        zk::File file(path);
        auto settings = settingsFor(c.fourCC, width, height, zk::FrameRate(25, 1), c.depth);
        std::unique_ptr<zk::VideoFormatWriter> writer(format.createWriterFor(
            file, settings.frameRate, c.depth, width, height, 0, settings, 0, 0, 0));
        ASSERT_TRUE(writer && writer->isInitialized()) << label;
        const unsigned stride = width * c.depth + c.padding;
        const auto frame = twoColourFrame(width, height, c.depth, stride, left, right);
        for (unsigned i = 0; i < 5; ++i)
            ASSERT_TRUE(writeWhenReady(*writer, i, width, height, c.depth, stride, frame.data())) << label << " " << i;
        writer.reset();

        EXPECT_EQ(mediatest::probe(path, "codec_name"), c.codec) << label;
        EXPECT_EQ(mediatest::probe(path, "codec_tag_string"), c.tag) << label;
        EXPECT_EQ(mediatest::packetTimes(path).size(), 5u) << label;
        EXPECT_EQ(mediatest::probe(path, "pix_fmt").rfind("yuva", 0) == 0, c.alpha) << label;
        const auto rgba = mediatest::ffmpegFrame(path, 2, int(width), int(height));
        ASSERT_FALSE(rgba.empty()) << label;
        for (unsigned y : { 3u, 24u, 44u })
            for (unsigned x : { 6u, 56u })
            {
                const uint8_t* want = x < width / 2 ? left : right;
                const uint8_t* got = &rgba[(size_t(y) * width + x) * 4];
                // Without alpha in the file the picture is opaque; 3-byte rows have none to give.
                const int wantAlpha = c.alpha && c.depth != 3 ? want[3] : 255;
                for (int ch = 0; ch < 3; ++ch)
                    EXPECT_NEAR(got[ch], want[ch], c.tolerance) << label << " at " << x << "," << y << " channel " << ch;
                EXPECT_NEAR(got[3], wantAlpha, 2) << label << " at " << x << "," << y;
            }
    }
}

TEST(AVFWriter, SixteenBitPixelsReachTheEncoderAsBigEndianARGB)
{
    const uint16_t rgba[4] = { 0x0102, 0x0304, 0x0506, 0x0708 };
    uint8_t pixel[8];
    std::memcpy(pixel, rgba, 8);
    zk::AVFAssetWriter::toARGB64BigEndian(pixel, 1);
    const uint8_t want[8] = { 0x07, 0x08, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06 };
    EXPECT_EQ(std::memcmp(pixel, want, 8), 0);
}

// Every frame not appended answers false: a busy input, a frame of another size or depth, a
// writer that could not be made.
TEST(AVFWriter, FramesNotAppendedAnswerFalse)
{
    mediatest::TempDir dir;
    const std::string path = dir.file("busy.mov");
    const unsigned width = 64, height = 48;
    auto settings = settingsFor("apcn", width, height, zk::FrameRate(25, 1), 4);
    std::atomic<bool> hold{ true }, held{ false };
    zk::avl::AssetWriter::Options options;
    options.queueCapacity = 1;
    options.beforeEncode = [&hold, &held](int64_t) {
        held.store(true);
        while (hold.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    zk::File file(path);
    auto writer = std::make_unique<zk::AVFVideoFormatWriter>(file, settings.frameRate, 4, width, height, settings, 0, 0,
                                                             0, options);
    const uint8_t a[4] = { 1, 2, 3, 255 };
    const auto frame = twoColourFrame(width, height, 4, width * 4, a, a);
    const auto small = twoColourFrame(width / 2, height, 4, width * 2, a, a);

    EXPECT_FALSE(writer->write(0, width / 2, height, 4, width * 2, small.data())) << "another size";
    EXPECT_FALSE(writer->write(0, width, height, 3, width * 4, frame.data())) << "another depth";
    EXPECT_FALSE(writer->write(0, width, height, 4, width * 4 - 1, frame.data())) << "a stride below the row";

    // Frame 0 goes to the held worker, frame 1 fills the queue; then the input stays busy. Busy
    // counts only once the worker holds a frame: before that it may still empty the queue.
    unsigned accepted = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!(held.load() && writer->isBusy()) && Clock::now() < deadline)
    {
        if (writer->writeVideo(accepted, width, height, 4, width * 4, frame.data()))
            ++accepted;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(writer->isBusy());
    EXPECT_FALSE(writer->writeVideo(accepted, width, height, 4, width * 4, frame.data()));
    EXPECT_FALSE(writer->write(accepted, width, height, 4, width * 4, frame.data())) << "refused by the input";
    hold.store(false);
    ASSERT_TRUE(writeWhenReady(*writer, accepted, width, height, 4, width * 4, frame.data()));
    ++accepted;
    writer.reset();
    EXPECT_EQ(mediatest::packetTimes(path).size(), accepted);

    // No folder to write in: no asset writer, so no frame is taken.
    zk::File nowhere(dir.file("missing/out.mov"));
    zk::AVFVideoFormatWriter orphan(nowhere, zk::FrameRate(25, 1), 4, width, height, settings, 0, 0, 0);
    EXPECT_FALSE(orphan.writeVideo(0, width, height, 4, width * 4, frame.data()));
    EXPECT_FALSE(orphan.writeVideo(1, width, height, 4, width * 4, frame.data()));

    // No frame rate: nothing could be timed.
    zk::File untimed(dir.file("untimed.mov"));
    zk::AVFVideoFormatWriter noRate(untimed, zk::FrameRate(0, 0), 4, width, height, settings, 0, 0, 0);
    EXPECT_FALSE(noRate.isInitialized());
}

TEST(AVFWriter, ASecondWriterReplacesTheFile)
{
    mediatest::TempDir dir;
    const std::string path = dir.file("again.mov");
    const unsigned width = 32, height = 16;
    auto settings = settingsFor("apcn", width, height, zk::FrameRate(25, 1), 4);
    const uint8_t a[4] = { 9, 9, 9, 255 };
    const auto frame = twoColourFrame(width, height, 4, width * 4, a, a);
    zk::AVFVideoFormat format;
    for (unsigned frames : { 6u, 2u })
    {
        zk::File file(path);
        std::unique_ptr<zk::VideoFormatWriter> writer(
            format.createWriterFor(file, settings.frameRate, 4, width, height, 0, settings, 0, 0, 0));
        ASSERT_TRUE(writer);
        for (unsigned i = 0; i < frames; ++i)
            ASSERT_TRUE(writeWhenReady(*writer, i, width, height, 4, width * 4, frame.data()));
        writer.reset();
        EXPECT_EQ(mediatest::packetTimes(path).size(), frames);
    }
}
