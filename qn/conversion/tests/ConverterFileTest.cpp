// One real job end to end: 2 s of 1920x1080 frames showing their numbers, with stereo audio that
// peaks at 2.0, written by the TLX writer at 1280x720 "Fit", then read back by ffprobe, ffmpeg and
// the library's FFmpeg reader.

#include "qn/conversion/tests/ConverterTestSupport.h"

#include "codec/tlx/ZKVideoCodecInfoTLX.h"
#include "video/formats/ZKVideoCodecSettings.h"
#include "video/formats/ZKVideoFormatManager.h"
#include "video/formats/ffmpeg/ZKVideoFormatFFMPEG.h"
#include "video/formats/ffmpeg/ZKVideoFormatReaderFFMPEG.h"
#include "video/tests/MediaTestSupport.h"
#include "animation/behaviour/ZKPositions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace convertertest;
using qn::ConversionTracker;

// Puts one conversion through the real writer and measures the file it leaves. The source draws
// each frame's index as black and white blocks and the test decodes those blocks at the output
// size, so a lost, repeated or misplaced frame comes back as a wrong number. One helper makes
// audio that is too loud and the other measures its peak in the result. The tracker must report
// the end, and the converter that took over the writer is destroyed, before the file is read.
constexpr int kSourceWidth = 1920, kSourceHeight = 1080, kWidth = 1280, kHeight = 720;
constexpr int kFrames = 50, kRate = 48000;

class ConverterFileTest : public ConverterFixture
{
};

// A 1 kHz tone on the left, 1.5 kHz on the right, both at amplitude 2.0, in blocks of 0.1 s.
std::vector<std::vector<float>> loudTone()
{
    // 20 blocks of 4800 stereo frames (9600 floats each) make 2 s, as long as 50 frames at 25 a
    // second.
    std::vector<std::vector<float>> blocks;
    const int perBlock = kRate / 10;
    for (int b = 0; b < 20; ++b)
    {
        std::vector<float> block;
        for (int i = 0; i < perBlock; ++i)
        {
            // Time counts from the start of the clip, not of the block, so the tones run on across
            // block edges: block 3 begins at 14400 / 48000 = 0.3 s.
            const double t = double(b * perBlock + i) / kRate;
            block.push_back(float(2.0 * std::sin(2.0 * M_PI * 1000.0 * t)));
            block.push_back(float(2.0 * std::sin(2.0 * M_PI * 1500.0 * t + 0.5)));
        }
        blocks.push_back(std::move(block));
    }
    return blocks;
}

// The overall "Peak level dB" of ffmpeg's astats; NaN when it cannot be read.
double peakLevelDB(const std::string& path)
{
    // astats prints its figures to the log on stderr at level info, hence the verbosity and the
    // capture of errors; the null muxer discards the audio itself.
    const std::string out =
        zk::testing::run(mediatest::command(mediatest::words("ffmpeg -nostdin -v info -i"), path,
                                            mediatest::words("-map 0:a -af astats -f null -")),
                         zk::testing::Output::CaptureWithErrors)
            .output;
    // astats lists each channel first with a peak line of its own; searching from this heading
    // skips those.
    const size_t overall = out.find("Overall");
    if (overall == std::string::npos)
        return std::nan("");
    const std::string key = "Peak level dB: ";
    const size_t at = out.find(key, overall);
    if (at == std::string::npos)
        return std::nan("");
    const std::string value = out.substr(at + key.size(), out.find('\n', at) - at - key.size());
    if (value.rfind("-inf", 0) == 0)
        return -INFINITY;
    char* end = nullptr;
    const double level = std::strtod(value.c_str(), &end);
    // strtod gives 0.0 for text it cannot parse, which is just the level the test hopes for, so
    // unparsed text becomes NaN and fails the comparison.
    return end == value.c_str() ? std::nan("") : level;
}

TEST_F(ConverterFileTest, TwoSecondsOfNumberedFramesAndLoudAudio)
{
    makeContexts(1);
    zk::VideoCodecInfoTLX3 info;
    zk::VideoCodecSettings settings(kWidth, kHeight, zk::FrameRate(25, 1), &info);
    zk::File file(mediatest::scratch().file("converted.mov"));
    zk::VideoFormatManager manager;
    std::unique_ptr<zk::VideoFormatWriter> writer(manager.createWriterFor(file, settings, 2, 4, kRate));
    ASSERT_NE(writer, nullptr);
    // Asked for now because the writer moves into the converter below and the pointer is null from
    // then on.
    const std::string path = writer->getOutputFile();

    auto tracker = makeTracker(path, zk::AutoSize_Fit);
    // Attached before the start, so the first state change is recorded too.
    TrackerRecorder recorder(*tracker);
    SourceOptions s;
    // Both sizes are 16:9, so "Fit" scales by 2/3 each way without bars and the blocks stay in the
    // top left corner.
    s.width = kSourceWidth;
    s.height = kSourceHeight;
    s.block = 24; // 16 at the output size
    s.claimedFrames = s.yieldedFrames = kFrames;
    s.audio = loudTone();
    auto converter = std::make_unique<IndexSource>(tracker, std::move(writer), s);
    pool.bind(*converter);
    converter->start();
    ASSERT_TRUE(recorder.waitForEnd(std::chrono::seconds(600)));
    ASSERT_EQ(tracker->getState(), ConversionTracker::Done);
    converter.reset();

    EXPECT_EQ(mediatest::probe(path, "codec_tag_string"), "TLD3");
    EXPECT_EQ(mediatest::probe(path, "width"), std::to_string(kWidth));
    EXPECT_EQ(mediatest::probe(path, "height"), std::to_string(kHeight));
    // ffprobe has no decoder for the stream, so it reads no frames: its packets count them.
    const std::string counted =
        zk::testing::run(mediatest::command(mediatest::words("ffprobe -v error -count_packets -select_streams v:0 "
                                                             "-show_entries stream=nb_read_packets -of csv=p=0"),
                                            path))
            .output;
    // The csv line may end in a separator, so the count is cut at the first comma or newline.
    EXPECT_EQ(counted.substr(0, counted.find_first_of(",\n")), std::to_string(kFrames)) << counted;
    const std::string audioCodec =
        zk::testing::run(mediatest::command(mediatest::words("ffprobe -v error -select_streams a:0 -show_entries "
                                                             "stream=codec_name -of csv=p=0"),
                                            path))
            .output;
    EXPECT_EQ(audioCodec.substr(0, audioCodec.find('\n')), "pcm_s32le");
    // The source peaks at 2.0, about +6 dB; normalised to full scale it should measure 0 dB.
    const double peak = peakLevelDB(path);
    EXPECT_NEAR(peak, 0.0, 0.1);

    // Every frame, read by the library's reader and drawn to RGBA, shows its own number.
    zk::VideoFormatFFMPEG format(false);
    std::unique_ptr<zk::VideoFormatReaderFFMPEG> reader(
        zk::VideoFormatReaderFFMPEG::create(format, zk::File(path), zk::VideoFormatReader::Purpose::Processing));
    ASSERT_TRUE(reader && reader->init(0, 0));
    ASSERT_EQ(reader->getTotalFrames(), int64_t(kFrames));
    std::vector<int> shown;
    for (int n = 0; n < kFrames; ++n)
    {
        // A frame is addressed by its share of the clip: 0 for the first, 49 / 50 = 0.98 for the
        // last.
        zk::Positions positions = zk::Positions::fromPhase(double(n) / double(kFrames));
        positions[0].flags = 0;
        ASSERT_TRUE(reader->readFrame(positions));
        zk::TextureRef texture = reader->render(*renderer);
        recycle();
        ASSERT_TRUE(texture) << "frame " << n;
        zk::TextureRef rgba = zk::Texture::createClone(*renderer, *texture, 1.0f, 1.0f);
        ASSERT_TRUE(rgba);
        const std::vector<uint8_t> pixels = rgba->getPixels();
        // indexOf reads row 8 of the 16 rows of blocks, and rows are as long as the hardware
        // width, which may exceed the picture's.
        ASSERT_GE(pixels.size(), size_t(rgba->getHardwareWidth()) * 16 * 4);
        // Frame 5 has bits 0 and 2 set, so the centres at x = 8 and x = 40 are white; a grey
        // centre would give -1.
        shown.push_back(indexOf(pixels.data(), size_t(rgba->getHardwareWidth()) * 4, 16));
    }
    std::vector<int> expected(kFrames);
    for (int n = 0; n < kFrames; ++n)
        expected[size_t(n)] = n;
    EXPECT_EQ(shown, expected);
}

} // namespace
