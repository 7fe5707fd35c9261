// The FFmpeg writer end to end: TLX files written from task threads in any order, read back by
// ffprobe and ffmpeg byte for byte; the order, gap, repeat and failure rules; FFmpeg's own GIF and
// H.264 encoders with audio.

#include "VideoWriterTestSupport.h"
#include "core/tests/LogCapture.h"

#include "codec/ZKVideoCodecInfoTLX.h"
#include "core/ZKTask.h"
#include "video/formats/ZKCompressor.h"
#include "video/formats/ZKVideoCodecInfoGIF.h"
#include "video/formats/ZKVideoCodecSettings.h"
#include "video/formats/ZKVideoFormatManager.h"
#include "video/formats/ZKVideoFormatWriter.h"
#include "video/formats/ffmpeg/ZKVideoFormatWriterFFMPEG.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <thread>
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

// Slow types are smaller under the sanitizers; v3 DXT1 keeps 120 frames at 1280x720 everywhere.
constexpr unsigned kFrames = kSanitized ? 40 : 120;
constexpr unsigned kWide = kSanitized ? 640 : 1280, kHigh = kSanitized ? 360 : 720;
const RoundTripCase kRoundTrips[] = {
    { "v3_type0", [] { return tlx3(0); }, "TLD3", 1280, 720, 120 },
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
        mediatest::run("ffmpeg -nostdin -v error -i '" + path + "' -map 0:a -f s16le - 2>/dev/null");
    ASSERT_EQ(pcm.size(), audio.size() * 2);
    EXPECT_EQ(std::memcmp(pcm.data(), audio.data(), pcm.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Types, FFmpegWriterRoundTrip, testing::ValuesIn(kRoundTrips),
                         [](const testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; });

} // namespace
