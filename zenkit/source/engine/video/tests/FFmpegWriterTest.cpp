// The FFmpeg writer end to end: TLX files written from task threads in any order, read back by
// ffprobe and ffmpeg byte for byte; the order, gap, repeat and failure rules; FFmpeg's own GIF and
// H.264 encoders with audio.

#include "VideoWriterTestSupport.h"
#include "core/tests/LogCapture.h"

#include "codec/tlx/ZKVideoCodecInfoTLX.h"
#include "core/tasks/ZKTask.h"
#include "video/formats/ZKCompressor.h"
#include "video/formats/ZKVideoCodecInfoGIF.h"
#include "video/formats/ZKVideoCodecSettings.h"
#include "video/formats/ZKVideoFormatManager.h"
#include "video/formats/ZKVideoFormatWriter.h"
#include "video/formats/ffmpeg/ZKVideoFormatWriterFFMPEG.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>
#include <ostream>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using writertest::makeFrame;
using writertest::probePackets;
using writertest::probeStream;

#if defined(ZK_SANITIZER_BUILD)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif

std::unique_ptr<zk::VideoCodecInfo> tlx3(int type)
{
    auto info = std::make_unique<zk::VideoCodecInfoTLX3>();
    info->setFormatType(type);
    return info;
}

std::unique_ptr<zk::VideoCodecInfo> tlx4(int type, bool sliced)
{
    auto info = std::make_unique<zk::VideoCodecInfoTLX4>();
    info->setFormatType(type);
    info->setSliced(sliced);
    return info;
}

// s16 stereo: a sweep on the left, its negation plus a ramp on the right; every sample differs
// from its neighbours.
std::vector<int16_t> makeAudio(size_t samplesPerChannel)
{
    std::vector<int16_t> samples(samplesPerChannel * 2);
    for (size_t i = 0; i < samplesPerChannel; ++i)
    {
        const double t = double(i) / 48000.0;
        const auto left = static_cast<int16_t>(std::lround(20000.0 * std::sin(2 * M_PI * (200 + 400 * t) * t)));
        samples[i * 2] = left;
        samples[i * 2 + 1] = static_cast<int16_t>(-left / 2 + int(i % 997) - 498);
    }
    return samples;
}

struct RoundTripCase
{
    const char* name;
    std::unique_ptr<zk::VideoCodecInfo> (*info)();
    const char* tag;
    unsigned width, height, frames;
};

// Two frames for each of the 8 task threads: enough for the shuffled order to reach the writer
// from every thread, out of order, while the frames and their expected packets stay small (at
// 120 frames of 1280x720 a loaded machine killed the test for its memory). Slow types are smaller
// under the sanitizers; v3 DXT1 keeps 1280x720 but under ThreadSanitizer, which checks the
// threads, not the sizes.
constexpr unsigned kFrames = 16;
constexpr unsigned kWide = kSanitized ? 640 : 1280, kHigh = kSanitized ? 360 : 720;
const RoundTripCase kRoundTrips[] = {
    { "v3_type0", [] { return tlx3(0); }, "TLD3", kThreadSanitizer ? 640u : 1280u, kThreadSanitizer ? 360u : 720u,
      kFrames },
    { "v3_type1", [] { return tlx3(1); }, "TLD3", kWide, kHigh, kFrames },
    { "v3_type2", [] { return tlx3(2); }, "TLD3", kWide, kHigh, kFrames },
    { "v3_type3", [] { return tlx3(3); }, "TLD3", kWide, kHigh, kFrames },
    { "v3_type6", [] { return tlx3(6); }, "TLD3", kSanitized ? 320u : 1280u, kSanitized ? 180u : 720u, kFrames },
    { "v3_type1_TLDI", [] { auto i = tlx3(1); i->setFourCC(zk::CodecFourCC('T', 'L', 'D', 'I')); return i; }, "TLDI",
      kSanitized ? 320u : 1280u, kSanitized ? 180u : 720u, kFrames },
    { "v4_type0_sliced", [] { return tlx4(0, true); }, "TLD4", 1280, 720, kFrames },
    { "v4_type3_sliced", [] { return tlx4(3, true); }, "TLD4", kWide, kHigh, kFrames },
    { "v4_type1_whole", [] { return tlx4(1, false); }, "TLD4", kWide, kHigh, kFrames },
};

void PrintTo(const RoundTripCase& c, std::ostream* os)
{
    *os << c.name << " " << c.width << "x" << c.height << " x " << c.frames;
}

class FFmpegWriterRoundTrip : public testing::TestWithParam<RoundTripCase>
{
};

// Video from 8 task threads in shuffled order, s16 stereo at 48 kHz from another thread; the file
// holds every frame in order at i/30 s, each packet exactly what the compressor makes of the frame,
// and exactly the samples given.
TEST_P(FFmpegWriterRoundTrip, FromTaskThreadsInShuffledOrder)
{
    const RoundTripCase& c = GetParam();
    zk::TaskManager::Instance(8);
    std::unique_ptr<zk::VideoCodecInfo> info = c.info();
    zk::VideoCodecSettings settings(int(c.width), int(c.height), zk::FrameRate(30, 1), info.get());
    const unsigned bpp = unsigned(settings.bytesPerPixel);
    std::vector<std::vector<uint8_t>> frames(c.frames);
    writertest::parallelFor(c.frames, [&](unsigned i) { frames[i] = makeFrame(c.width, c.height, bpp, i); });
    const size_t samplesPerFrame = 1600;
    const std::vector<int16_t> audio = makeAudio(samplesPerFrame * c.frames);

    zk::File file(mediatest::scratch().file(std::string(c.name) + ".mov"));
    zk::VideoFormatManager manager;
    std::unique_ptr<zk::VideoFormatWriter> writer(manager.createWriterFor(file, settings, 2, 2, 48000));
    ASSERT_NE(writer, nullptr);
    EXPECT_TRUE(writer->isMultiThreadSafe());
    EXPECT_EQ(writer->getAudioBlockSize(), 0u);
    std::thread audioThread([&] {
        for (unsigned i = 0; i < c.frames; ++i)
            EXPECT_TRUE(writer->writeAudio(audio.data() + i * samplesPerFrame * 2, 0, samplesPerFrame));
    });
    EXPECT_TRUE(writertest::writeFromTasks(*writer, frames, writertest::shuffledOrder(c.frames, c.width + bpp),
                                           c.width * bpp));
    audioThread.join();
    EXPECT_TRUE(writer->flush(true));
    EXPECT_GT(writer->getAverageCompressionTime(), 0.0);
    writer.reset();

    const std::string path = file.getFullPath();
    EXPECT_EQ(probeStream(path, "v:0", "codec_tag_string"), c.tag);
    const std::vector<writertest::ProbedPacket> packets = probePackets(path);
    ASSERT_EQ(packets.size(), c.frames);
    const std::vector<uint8_t> bytes = writertest::readWholeFile(path);
    // What a compressor of its own makes of each frame, on as many threads.
    zk::VideoCodecSettings check(int(c.width), int(c.height), zk::FrameRate(30, 1), info.get());
    std::unique_ptr<zk::Compressor> compressor = check.createCompressor();
    ASSERT_NE(compressor, nullptr);
    std::vector<std::vector<uint8_t>> expected(c.frames);
    writertest::parallelFor(c.frames, [&](unsigned i) {
        expected[i].resize(compressor->getSafeBufferSize());
        const int size = compressor->compressFrame(expected[i].data(), frames[i].data(), unsigned(expected[i].size()),
                                                   0, c.width * bpp);
        expected[i].resize(size_t(std::max(size, 0)));
    });
    for (unsigned i = 0; i < c.frames; ++i)
    {
        EXPECT_NEAR(packets[i].ptsTime, i / 30.0, 1e-6) << "packet " << i;
        ASSERT_FALSE(expected[i].empty());
        ASSERT_EQ(size_t(packets[i].size), expected[i].size()) << "packet " << i;
        ASSERT_LE(size_t(packets[i].pos) + expected[i].size(), bytes.size());
        EXPECT_EQ(std::memcmp(bytes.data() + packets[i].pos, expected[i].data(), expected[i].size()), 0)
            << "packet " << i;
    }
    const std::string pcm =
        zk::testing::run(mediatest::command(mediatest::words("ffmpeg -nostdin -v error -i"), path,
                                            mediatest::words("-map 0:a -f s16le -")))
            .output;
    ASSERT_EQ(pcm.size(), audio.size() * 2);
    EXPECT_EQ(std::memcmp(pcm.data(), audio.data(), pcm.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Types, FFmpegWriterRoundTrip, testing::ValuesIn(kRoundTrips),
                         [](const testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; });

// One writer of 512x512 TLX3 DXT1 frames, ops in order, then the file.
enum class Op
{
    Write,        // frame `index`, expect `result`
    WrongSize,    // frame `index` at one pixel less wide
    ShortStride,  // frame `index` with a stride below width x 4
    OtherDepth,   // frame `index` as 8 bytes per pixel
    WriteAudio,   // 1024 samples
    Flush,
};

struct Step
{
    Op op;
    unsigned index;
    bool result;
    // The last frame in the file after the step; -2: not checked.
    long long lastWritten = -2;
};

struct OrderCase
{
    const char* name;
    std::vector<Step> steps;
    // Frames the finished file holds, in order; the file is not read when the path is /dev/full.
    std::vector<unsigned> inFile;
    // Text some log line holds; empty: no ERROR line at all.
    const char* logText;
    bool bgra = false;
};

// The process's file-size limit for a scope; writes beyond it fail with EFBIG instead of raising
// SIGXFSZ.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        active = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    }
    bool isActive() const { return active; }

private:
    rlimit saved{};
    void (*previousHandler)(int) = nullptr;
    bool active = false;
};

TEST(FFmpegWriter, OrderGapsRepeatsFailuresAndRefusals)
{
    constexpr unsigned w = 512, h = 512, count = 8;
    std::vector<std::vector<uint8_t>> rgba(count), bgra(count);
    for (unsigned i = 0; i < count; ++i)
    {
        rgba[i] = makeFrame(w, h, 4, i);
        bgra[i] = rgba[i];
        for (size_t p = 0; p < bgra[i].size(); p += 4)
            std::swap(bgra[i][p], bgra[i][p + 2]);
    }
    const OrderCase cases[] = {
        { "2, 0, 1 gives 0, 1, 2",
          { { Op::Write, 2, true, -1 }, { Op::Write, 0, true, 0 }, { Op::Write, 1, true, 2 } }, { 0, 1, 2 }, "" },
        { "0, 1, 3, 4 gives 0, 1 and the missing frame's line",
          { { Op::Write, 0, true, 0 }, { Op::Write, 1, true, 1 }, { Op::Write, 3, true, 1 }, { Op::Write, 4, true, 1 },
            { Op::Flush, 0, true, 1 } },
          { 0, 1 }, "frame 2 never arrived; the file ends before it and 2 later packets are dropped." },
        { "a repeated index is refused, written or waiting",
          { { Op::Write, 0, true, 0 }, { Op::Write, 0, false, 0 }, { Op::Write, 2, true, 0 }, { Op::Write, 2, false, 0 },
            { Op::Write, 1, true, 2 }, { Op::Write, 1, false, 2 } },
          { 0, 1, 2 }, "frame 1 refused: it was written already." },
        { "a frame of another size, stride or depth is refused",
          { { Op::WrongSize, 0, false, -1 }, { Op::ShortStride, 0, false, -1 }, { Op::OtherDepth, 0, false, -1 },
            { Op::Write, 0, true, 0 } },
          { 0 }, "refused: its row stride is below width x bytes per pixel" },
        { "no audio stream: audio is refused",
          { { Op::WriteAudio, 0, false }, { Op::Write, 0, true, 0 }, { Op::Write, 1, true, 1 } }, { 0, 1 }, "" },
        { "BGRA reaches the compressor as RGBA",
          { { Op::Write, 1, true, -1 }, { Op::Write, 0, true, 1 } }, { 0, 1 }, "", true },
    };
    for (const OrderCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        zktest::LogCapture log;
        zk::VideoCodecInfoTLX3 info;
        info.setFormatType(0);
        zk::VideoCodecSettings settings(w, h, zk::FrameRate(25, 1), &info);
        std::string path = mediatest::scratch().file(std::string("order_") + std::to_string(&c - cases) + ".mov");
        zk::File file(path);
        auto writer = std::make_unique<zk::VideoFormatWriterFFMPEG>(settings, file, settings.frameRate, 4, w, h, 0, 0, 0);
        ASSERT_TRUE(writer->isInitialized());
        if (c.bgra)
            writer->setInputPixelsOrder(zk::PixelsUtils::PIXELS_ORDER_BGR);
        const auto& frames = c.bgra ? bgra : rgba;
        const std::vector<uint8_t> wide = makeFrame(w, h, 8, 0);
        const std::vector<int16_t> samples(2048, 7);
        for (size_t s = 0; s < c.steps.size(); ++s)
        {
            const Step& step = c.steps[s];
            bool result = false;
            switch (step.op)
            {
            case Op::Write: result = writer->writeVideo(step.index, w, h, 4, w * 4, frames[step.index].data()); break;
            case Op::WrongSize: result = writer->writeVideo(step.index, w - 1, h, 4, w * 4, frames[step.index].data()); break;
            case Op::ShortStride: result = writer->writeVideo(step.index, w, h, 4, w * 4 - 4, frames[step.index].data()); break;
            case Op::OtherDepth: result = writer->writeVideo(step.index, w, h, 8, w * 8, wide.data()); break;
            case Op::WriteAudio: result = writer->writeAudio(samples.data(), 0, 1024); break;
            case Op::Flush: result = writer->flush(false); break;
            }
            EXPECT_EQ(result, step.result) << "step " << s;
            if (step.lastWritten != -2)
            {
                EXPECT_EQ(writer->getLastWrittenFrame(), step.lastWritten) << "step " << s;
            }
        }
        writer.reset();
        if (*c.logText)
        {
            EXPECT_TRUE(log.containsText(c.logText)) << c.logText;
        }
        else
        {
            EXPECT_TRUE(log.textsAfter("  ERROR: ").empty());
        }
        const std::vector<writertest::ProbedPacket> packets = probePackets(path);
        const std::vector<uint8_t> bytes = writertest::readWholeFile(path);
        ASSERT_EQ(packets.size(), c.inFile.size());
        EXPECT_EQ(probeStream(path, "v:0", "codec_tag_string"), "TLD3");
        std::unique_ptr<zk::Compressor> compressor = settings.createCompressor();
        std::vector<uint8_t> expected(compressor->getSafeBufferSize());
        for (size_t k = 0; k < c.inFile.size(); ++k)
        {
            const int size = compressor->compressFrame(expected.data(), rgba[c.inFile[k]].data(),
                                                       unsigned(expected.size()), 0, w * 4);
            ASSERT_EQ(packets[k].size, size) << "packet " << k;
            EXPECT_EQ(std::memcmp(bytes.data() + packets[k].pos, expected.data(), size_t(size)), 0) << "packet " << k;
        }
    }
}

// A file that stops growing (a full disk): the first packet the muxer refuses fails the file for
// good; every later write and flush fails, and the finish says how far the file got. A device that
// refuses even the header gives no writer.
TEST(FFmpegWriter, RefusedPacketFailsTheFileForGood)
{
    constexpr unsigned w = 512, h = 512, count = 8;
    zktest::LogCapture log;
    zk::VideoCodecInfoTLX3 info;
    info.setFormatType(0);
    zk::VideoCodecSettings settings(w, h, zk::FrameRate(25, 1), &info);
    std::vector<std::vector<uint8_t>> frames(count);
    for (unsigned i = 0; i < count; ++i)
        frames[i] = makeFrame(w, h, 4, i);
    std::unique_ptr<zk::Compressor> compressor = settings.createCompressor();
    std::vector<uint8_t> packet(compressor->getSafeBufferSize());
    const int first = compressor->compressFrame(packet.data(), frames[0].data(), unsigned(packet.size()), 0, w * 4);
    ASSERT_GT(first, 0);

    zk::File file(mediatest::scratch().file("size_limited.mov"));
    std::vector<bool> results;
    bool flushed = true;
    {
        // Room for the header and two frames and a bit: the third or fourth packet cannot go out.
        FileSizeLimit limit(rlim_t(2 * first + first / 2));
        ASSERT_TRUE(limit.isActive());
        zk::VideoFormatWriterFFMPEG writer(settings, file, settings.frameRate, 4, w, h, 0, 0, 0);
        ASSERT_TRUE(writer.isInitialized());
        for (unsigned i = 0; i < count; ++i)
            results.push_back(writer.writeVideo(i, w, h, 4, w * 4, frames[i].data()));
        flushed = writer.flush(true);
        EXPECT_TRUE(writer.hasFailed());
    }
    const auto firstFailure = size_t(std::find(results.begin(), results.end(), false) - results.begin());
    ASSERT_GE(firstFailure, 1u);
    ASSERT_LT(firstFailure, 5u);
    for (size_t i = firstFailure; i < results.size(); ++i)
        EXPECT_FALSE(results[i]) << "frame " << i;
    EXPECT_FALSE(flushed);
    EXPECT_TRUE(log.containsText("refused by the muxer: File too large; the file takes nothing more."));
    EXPECT_TRUE(log.containsText("frame " + std::to_string(count - 1) + " refused, the file failed earlier"));
    EXPECT_TRUE(log.containsText("flush failed, the file failed earlier"));
    EXPECT_TRUE(log.containsText("the file is incomplete ("));

    const std::string full = mediatest::scratch().file("full.mov");
    ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);
    zk::File fullFile(full);
    zk::VideoFormatManager manager;
    EXPECT_EQ(manager.createWriterFor(fullFile, settings, 0, 0, 0), nullptr);
}

// A smooth picture (no noise) that lossy codecs keep close.
std::vector<uint8_t> smoothFrame(unsigned w, unsigned h, unsigned index)
{
    std::vector<uint8_t> frame(size_t(w) * h * 4);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
        {
            uint8_t* p = &frame[(size_t(y) * w + x) * 4];
            p[0] = uint8_t((x + index * 4) * 255 / (w + 120));
            p[1] = uint8_t(y * 255 / h);
            p[2] = uint8_t(((x / 40 + y / 40) % 2) ? 200 : 40);
            p[3] = 255;
        }
    return frame;
}

// FFmpeg's own encoders through the registry: H.264 with AC-3 in QuickTime (BGRA input), GIF in a
// GIF file; late metadata is refused; ffmpeg decodes every frame, close to what was given.
TEST(FFmpegWriter, H264WithAC3AndGIFDecodeInFFmpeg)
{
    constexpr unsigned w = 320, h = 240, count = 30;
    struct Case
    {
        const char* name;
        zk::CodecFourCC fourCC;
        const char* file;
        unsigned channels;
        bool bgra;
        const char* videoCodec;
        const char* audioCodec;
        double minPsnr;
    } cases[] = {
        { "h264", zk::CodecFourCC('h', '2', '6', '4'), "h264_ac3.mov", 2, true, "h264", "ac3", 30.0 },
        { "gif", zk::CodecFourCC('g', 'i', 'f', ' '), "clip.gif", 0, false, "gif", "", 18.0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        zk::VideoCodecInfoGIF gif;
        zk::VideoCodecSettings settings(w, h, zk::FrameRate(30, 1), c.fourCC == gif.getFourCC() ? &gif : nullptr);
        settings.fourCC = c.fourCC;
        settings.quality = 1.0;
        zk::File file(mediatest::scratch().file(c.file));
        zk::VideoFormatManager manager;
        std::unique_ptr<zk::VideoFormatWriter> writer(manager.createWriterFor(file, settings, c.channels, 4, 48000));
        ASSERT_NE(writer, nullptr);
        EXPECT_FALSE(writer->isMultiThreadSafe());
        if (c.bgra)
            writer->setInputPixelsOrder(zk::PixelsUtils::PIXELS_ORDER_BGR);
        for (unsigned i = 0; i < count; ++i)
        {
            std::vector<uint8_t> frame = smoothFrame(w, h, i);
            if (c.bgra)
                for (size_t p = 0; p < frame.size(); p += 4)
                    std::swap(frame[p], frame[p + 2]);
            ASSERT_TRUE(writer->writeVideo(i, w, h, 4, w * 4, frame.data())) << "frame " << i;
            // The header is written when the file opens: metadata afterwards is refused, not
            // written as a second header into the middle of the file.
            if (i == 1)
            {
                EXPECT_FALSE(writer->writeMetadata({ { "title", "late" } }));
            }
        }
        if (c.channels != 0)
        {
            const unsigned block = writer->getAudioBlockSize();
            EXPECT_EQ(block, 1536u);
            std::vector<int32_t> samples(size_t(block) * 2);
            for (unsigned b = 0; b < 20; ++b)
            {
                for (size_t i = 0; i < samples.size(); ++i)
                    samples[i] = int32_t(std::lround(std::sin(double(b * block + i / 2) * 0.05) * 1.0e9));
                EXPECT_TRUE(writer->writeAudio(samples.data(), 0, block)) << "block " << b;
            }
        }
        EXPECT_TRUE(writer->flush(true));
        writer.reset();

        const std::string path = file.getFullPath();
        EXPECT_EQ(probeStream(path, "v:0", "codec_name"), c.videoCodec);
        EXPECT_EQ(probeStream(path, "a:0", "codec_name"), c.audioCodec);
        const zk::testing::ProcessResult check =
            zk::testing::run(mediatest::command(mediatest::words("ffmpeg -nostdin -v error -i"), path,
                                                mediatest::words("-f null -")),
                             zk::testing::Output::CaptureWithErrors);
        EXPECT_EQ(check.status, 0);
        EXPECT_EQ(check.output, "");
        const std::string decoded =
            zk::testing::run(mediatest::command(mediatest::words("ffmpeg -nostdin -v error -i"), path,
                                                mediatest::words("-f rawvideo -pix_fmt rgba -")))
                .output;
        ASSERT_EQ(decoded.size(), size_t(w) * h * 4 * count);
        for (unsigned i : { 0u, 15u, count - 1 })
        {
            const std::vector<uint8_t> frame(decoded.begin() + std::ptrdiff_t(size_t(w) * h * 4 * i),
                                             decoded.begin() + std::ptrdiff_t(size_t(w) * h * 4 * (i + 1)));
            EXPECT_GT(mediatest::psnr(frame, smoothFrame(w, h, i)), c.minPsnr) << "frame " << i;
        }
    }
}

// Three bytes per pixel (RGB or BGR) reach the compressor as opaque RGBA rows.
TEST(FFmpegWriter, ThreeBytesPerPixelBecomeOpaqueRGBA)
{
    constexpr unsigned w = 96, h = 64;
    for (bool bgr : { false, true })
    {
        SCOPED_TRACE(bgr ? "BGR" : "RGB");
        zk::VideoCodecInfoTLX3 info;
        info.setFormatType(1);
        zk::VideoCodecSettings settings(w, h, zk::FrameRate(25, 1), &info);
        std::vector<std::vector<uint8_t>> rgba(2), packed(2);
        for (unsigned i = 0; i < 2; ++i)
        {
            rgba[i] = makeFrame(w, h, 4, i);
            for (size_t p = 0; p < size_t(w) * h; ++p)
            {
                rgba[i][p * 4 + 3] = 255;
                for (int c = 0; c < 3; ++c)
                    packed[i].push_back(rgba[i][p * 4 + size_t(bgr ? 2 - c : c)]);
            }
        }
        zk::File file(mediatest::scratch().file(bgr ? "bgr24.mov" : "rgb24.mov"));
        {
            zk::VideoFormatWriterFFMPEG writer(settings, file, settings.frameRate, 3, w, h, 0, 0, 0);
            ASSERT_TRUE(writer.isInitialized());
            if (bgr)
                writer.setInputPixelsOrder(zk::PixelsUtils::PIXELS_ORDER_BGR);
            for (unsigned i = 0; i < 2; ++i)
                ASSERT_TRUE(writer.writeVideo(i, w, h, 3, w * 3, packed[i].data()));
        }
        const std::vector<writertest::ProbedPacket> packets = probePackets(file.getFullPath());
        const std::vector<uint8_t> bytes = writertest::readWholeFile(file.getFullPath());
        ASSERT_EQ(packets.size(), 2u);
        std::unique_ptr<zk::Compressor> compressor = settings.createCompressor();
        std::vector<uint8_t> expected(compressor->getSafeBufferSize());
        for (unsigned i = 0; i < 2; ++i)
        {
            const int size = compressor->compressFrame(expected.data(), rgba[i].data(), unsigned(expected.size()), 0,
                                                       w * 4);
            ASSERT_EQ(packets[i].size, size);
            EXPECT_EQ(std::memcmp(bytes.data() + packets[i].pos, expected.data(), size_t(size)), 0) << "frame " << i;
        }
    }
}

// Audio the encoder refuses is a failed write, not a quiet loss: AC-3 takes a short block only as
// the last one.
TEST(FFmpegWriter, RefusedAudioIsAFailedWrite)
{
    zk::VideoCodecSettings settings(160, 120, zk::FrameRate(25, 1));
    settings.fourCC = zk::CodecFourCC('h', '2', '6', '4');
    zk::File file(mediatest::scratch().file("ac3_refused.mov"));
    zk::VideoFormatManager manager;
    std::unique_ptr<zk::VideoFormatWriter> writer(manager.createWriterFor(file, settings, 2, 4, 48000));
    ASSERT_NE(writer, nullptr);
    const std::vector<int32_t> samples(2000 * 2, 1 << 20);
    EXPECT_TRUE(writer->writeAudio(samples.data(), 0, 1536));
    EXPECT_TRUE(writer->writeAudio(samples.data(), 0, 1000)) << "a short last block";
    EXPECT_FALSE(writer->writeAudio(samples.data(), 0, 1536)) << "nothing after the last block";
    EXPECT_FALSE(writer->writeAudio(samples.data(), 0, 2000)) << "more than a block";
}

} // namespace
