// Sources as users bring them, made by the ffmpeg tool: codecs and containers beyond the usual
// QuickTime ones, colour tags, phone clips stored sideways, tracks that claim a duration without a
// frame, variable frame rates positioned by time, and files of several audio tracks. Every picture
// is compared with the ffmpeg tool's own decode of the same file.

#include "MediaTestSupport.h"
#include "core/tests/LogCapture.h"

#include "animation/behaviour/ZKPositions.h"
#include "gfx/texture/ZKTexture.h"
#include "gfx/texture/ZKTextureUpload.h"
#include "video/formats/ZKVideoFormatManager.h"
#include "video/formats/avfoundation/ZKAVFVideoFormatReader.h"
#include "video/formats/ffmpeg/ZKVideoFormatFFMPEG.h"
#include "video/formats/ffmpeg/ZKVideoFormatReaderFFMPEG.h"

#include "video/tests/ReaderRootTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Purpose = zk::VideoFormatReader::Purpose;
using Bytes = std::vector<uint8_t>;

// A file the ffmpeg tool writes in the scratch folder from the words given (once per process);
// empty when it cannot.
std::string made(const std::string& name, const zk::testing::Argv& arguments)
{
    static std::map<std::string, std::string> files;
    if (auto it = files.find(name); it != files.end())
        return it->second;
    std::string path = mediatest::scratch().file(name);
    if (!mediatest::ffmpegWrites(path, arguments))
        path.clear();
    files[name] = path;
    return path;
}

zk::testing::Argv joined(zk::testing::Argv a, const zk::testing::Argv& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// testsrc2 at 256x128 (DNxHR's smallest), 10 frames at 25 fps.
zk::testing::Argv picture() { return mediatest::words("-f lavfi -i testsrc2=size=256x128:rate=25 -frames:v 10"); }

std::vector<double> numbersIn(const std::string& text)
{
    std::vector<double> numbers;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty() && line != "N/A")
            numbers.push_back(std::atof(line.c_str()));
    return numbers;
}

// The video frames' presentation times in seconds, in presentation order, as ffprobe sees them.
std::vector<double> frameTimes(const std::string& path)
{
    std::vector<double> times = numbersIn(zk::testing::run({ "ffprobe", "-v", "error", "-select_streams", "v:0",
                                                              "-show_entries", "frame=pts_time", "-of", "csv=p=0",
                                                              path })
                                              .output);
    std::sort(times.begin(), times.end());
    return times;
}

// The frame a colour-coded picture names; -1 when it names none.
int frameNamed(const uint8_t* rgba)
{
    const int r = (rgba[0] + 12) / 25, g = (rgba[1] + 12) / 25;
    if (std::abs(rgba[0] - r * 25) > 6 || std::abs(rgba[1] - g * 25) > 6 || r > 9)
        return -1;
    return g * 10 + r;
}

class FFmpegSourcesTest : public zktest::ReaderRootTest
{
protected:
    const zk::VideoFormatFFMPEG& formatOf() const { return format; }

    // The reader the registry gives for the purpose, initialised; null when it gives none.
    std::unique_ptr<zk::VideoFormatReader> openThroughRegistry(const std::string& path, Purpose purpose)
    {
        std::unique_ptr<zk::VideoFormatReader> reader(
            manager.createReaderFor(zk::File(path), false, purpose, nullptr, false));
        if (reader && !reader->init(0, 0))
            reader.reset();
        return reader;
    }

    // Frame n as the reader finishes it (its conversion pass included), RGBA rows first row first.
    Bytes finishedFrame(zk::VideoFormatReader& reader, int64_t n)
    {
        zk::Positions positions = zk::Positions::fromPhase((double(n) + 0.5) / double(reader.getTotalFrames()));
        positions[0].flags = 0;
        reader.readFrame(positions);
        zk::TextureRef texture = reader.onRender(renderer());
        recycle();
        if (!texture || texture->getFormat() != zk::Texture::RGBA8)
            return {};
        const Bytes all = texture->getPixels();
        Bytes rect;
        for (uint64_t y = 0; y < texture->getHeight(); ++y)
        {
            const auto row = all.begin() + std::ptrdiff_t(y * texture->getHardwareWidth() * 4);
            rect.insert(rect.end(), row, row + std::ptrdiff_t(texture->getWidth() * 4));
        }
        return rect;
    }

    zk::VideoFormatManager manager;
    zk::VideoFormatFFMPEG format{ false };
};

// Codecs and containers outside the usual QuickTime ones open for conversion in the FFmpeg
// reader, with the frame count the file holds and every picture as the ffmpeg tool decodes it
// (the other reader answered them with constant pictures, or not at all). Playback keeps its
// codec list.
TEST_F(FFmpegSourcesTest, EveryCodecAndContainerFFmpegDecodesOpensForConversion)
{
    const struct
    {
        const char* name;
        std::string path;
    } cases[] = {
        { "HEVC 8-bit", made("hevc8.mp4", joined(picture(), mediatest::words("-c:v libx265 -x265-params log-level=error -pix_fmt yuv420p"))) },
        { "HEVC 10-bit 4:2:2", made("hevc10_422.mov", joined(picture(), mediatest::words("-c:v libx265 -x265-params log-level=error -pix_fmt yuv422p10le"))) },
        { "DNxHR", made("dnxhr.mov", joined(picture(), mediatest::words("-c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p"))) },
        { "MPEG-2 program stream", made("mpeg2.mpg", joined(picture(), mediatest::words("-c:v mpeg2video -q:v 2"))) },
        { "VP9 in MP4", made("vp9.mp4", joined(picture(), mediatest::words("-c:v libvpx-vp9 -b:v 2M"))) },
        { "H.264 in Matroska", made("h264.mkv", joined(picture(), mediatest::words("-c:v libx264 -pix_fmt yuv420p"))) },
        { "VP8 in WebM", made("vp8.webm", joined(picture(), mediatest::words("-c:v libvpx -b:v 2M"))) },
        { "H.264 in MPEG-TS", made("h264.ts", joined(picture(), mediatest::words("-c:v libx264 -pix_fmt yuv420p"))) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.path.empty()) << "the ffmpeg tool could not make the fixture";
        zktest::LogCapture log;
        auto reader = openThroughRegistry(c.path, Purpose::Processing);
        std::string lines;
        for (const std::string& line : log.lines())
            lines += line + "\n";
        ASSERT_TRUE(reader) << lines;
        EXPECT_NE(dynamic_cast<zk::VideoFormatReaderFFMPEG*>(reader.get()), nullptr) << reader->getFormatName() << "\n" << lines;
        EXPECT_EQ(reader->getOriginalWidth(), 256u);
        EXPECT_EQ(reader->getOriginalHeight(), 128u);
        ASSERT_EQ(reader->getTotalFrames(), int64_t(frameTimes(c.path).size()));
        for (int64_t n : { int64_t(0), int64_t(4), reader->getTotalFrames() - 1 })
        {
            const Bytes ours = finishedFrame(*reader, n);
            const Bytes theirs = mediatest::ffmpegFrame(c.path, int(n), 256, 128);
            ASSERT_FALSE(theirs.empty());
            EXPECT_GE(mediatest::psnr(ours, theirs), 40.0) << "frame " << n;
        }
    }
}

// Colour tags are honoured: the matrix and range of the stream, FFmpeg's defaults when untagged
// (BT.601, video range unless the pixel format is a full-range one), whether the scaler converts
// the picture or the conversion pass draws stacked 4:2:2 planes. A wrong matrix or range is off by
// many steps on testsrc2's saturated colours; ffmpeg's own conversion and ours differ by little.
TEST_F(FFmpegSourcesTest, ColourMatrixAndRangeFollowTheTags)
{
    const zk::testing::Argv h264 = mediatest::words("-c:v libx264 -preset ultrafast -qp 0");
    const auto tagged = [&](const char* pixFmt, const char* space, const char* range) {
        zk::testing::Argv a = joined(picture(), h264);
        a = joined(a, { "-pix_fmt", pixFmt });
        if (*space)
            a = joined(a, { "-colorspace", space, "-color_primaries", space, "-color_trc", space });
        if (*range)
            a = joined(a, { "-color_range", range });
        return a;
    };
    const struct
    {
        const char* name;
        std::string path;
        bool stacked;
    } cases[] = {
        { "4:2:0 BT.709", made("bt709_420.mp4", tagged("yuv420p", "bt709", "tv")), false },
        { "4:2:0 untagged", made("untagged_420.mp4", tagged("yuv420p", "", "")), false },
        { "4:2:0 BT.709 full range", made("bt709_420_full.mp4", tagged("yuvj420p", "bt709", "pc")), false },
        { "4:2:2 limited range", made("limited_422.mp4", tagged("yuv422p", "", "tv")), true },
        { "4:2:2 BT.709 limited range", made("bt709_422.mp4", tagged("yuv422p", "bt709", "tv")), true },
        { "4:2:2 full range", made("full_422.mov", joined(picture(), mediatest::words("-pix_fmt yuvj422p -c:v mjpeg -q:v 1"))), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.path.empty()) << "the ffmpeg tool could not make the fixture";
        auto reader = openThroughRegistry(c.path, Purpose::Processing);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->getConversionSetup().sequentialYUV, c.stacked);
        for (int64_t n : { 0, 7 })
        {
            const Bytes ours = finishedFrame(*reader, n);
            const Bytes theirs = mediatest::ffmpegFrame(c.path, int(n), 256, 128);
            ASSERT_FALSE(theirs.empty());
            EXPECT_GE(mediatest::psnr(ours, theirs), 40.0) << "frame " << n;
        }
    }
}

// A phone's portrait clip is stored sideways with a display matrix: it is read upright, in the
// portrait size, as the ffmpeg tool turns it; half a turn keeps the size.
TEST_F(FFmpegSourcesTest, DisplayMatrixTurnsThePictureUpright)
{
    const std::string stored = made("sideways.mp4", mediatest::words("-f lavfi -i testsrc2=size=160x96:rate=25 -frames:v 5 "
                                                                     "-c:v libx264 -preset ultrafast -qp 0 -pix_fmt yuv420p"));
    ASSERT_FALSE(stored.empty());
    const struct
    {
        const char* name;
        const char* tag; // the container's rotate tag (anticlockwise degrees)
        int rotation;    // clockwise quarter turns the reader applies
        uint32_t width, height;
    } cases[] = {
        { "untagged", nullptr, 0, 160, 96 },
        { "portrait, 90 degrees", "rotate=90", 270, 96, 160 },
        { "portrait, 270 degrees", "rotate=270", 90, 96, 160 },
        { "upside down", "rotate=180", 180, 160, 96 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string path = stored;
        if (c.tag != nullptr)
        {
            path = mediatest::scratch().file(std::string("turned_") + std::to_string(c.rotation) + ".mp4");
            ASSERT_TRUE(zk::testing::succeeds(
                mediatest::command(mediatest::ffmpegWords(), "-i", stored, "-c", "copy", "-metadata:s:v", c.tag, path)));
        }
        auto reader = openThroughRegistry(path, Purpose::Processing);
        ASSERT_TRUE(reader);
        auto* ffmpeg = dynamic_cast<zk::VideoFormatReaderFFMPEG*>(reader.get());
        ASSERT_NE(ffmpeg, nullptr);
        EXPECT_EQ(ffmpeg->getRotation(), c.rotation);
        EXPECT_EQ(reader->getOriginalWidth(), c.width);
        EXPECT_EQ(reader->getOriginalHeight(), c.height);
        for (int64_t n : { 0, 3 })
        {
            // The ffmpeg tool turns the picture by the matrix itself.
            const Bytes theirs = mediatest::ffmpegFrame(path, int(n), int(c.width), int(c.height));
            ASSERT_FALSE(theirs.empty());
            EXPECT_GE(mediatest::psnr(finishedFrame(*reader, n), theirs), 40.0) << "frame " << n;
        }
    }
}

// A QuickTime movie whose video track claims a duration but holds no sample gives no reader for
// conversion, from no format, at once (the other reader waited for each claimed frame); a
// fragmented file, whose index is in its fragments, still opens.
TEST_F(FFmpegSourcesTest, TrackWithoutSamplesIsRefusedAtOpening)
{
    const std::string whole = made("claims.mov", mediatest::words("-f lavfi -i color=c=red:s=64x48:r=25 -f lavfi -i "
                                                                  "sine=duration=2 -map 0:v -map 1:a -t 2 -c:v mjpeg "
                                                                  "-c:a pcm_s16le"));
    ASSERT_FALSE(whole.empty());
    // The video track's sample tables emptied; its header's duration stays.
    Bytes bytes = mediatest::readFile(whole);
    const std::string text(bytes.begin(), bytes.end());
    const size_t video = text.find("vide");
    ASSERT_NE(video, std::string::npos);
    for (const char* table : { "stts", "stsc", "stsz", "stco" })
    {
        const size_t at = text.find(table, video);
        ASSERT_NE(at, std::string::npos) << table;
        // After the name: version and flags, then the count (stsz: the sample size first).
        const size_t count = at + 8 + (std::string(table) == "stsz" ? 4 : 0);
        ASSERT_LE(count + 4, bytes.size());
        std::fill(bytes.begin() + std::ptrdiff_t(count), bytes.begin() + std::ptrdiff_t(count + 4), uint8_t(0));
        if (std::string(table) == "stsz")
            std::fill(bytes.begin() + std::ptrdiff_t(at + 8), bytes.begin() + std::ptrdiff_t(at + 12), uint8_t(0));
    }
    const std::string empty = mediatest::scratch().file("no_samples.mov");
    std::ofstream(empty, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ASSERT_NE(mediatest::probe(empty, "duration"), "") << "the track no longer claims a duration";

    const std::string fragmented = made("fragmented.mp4", mediatest::words("-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 20 "
                                                                           "-c:v libx264 -g 5 -pix_fmt yuv420p "
                                                                           "-movflags frag_keyframe+empty_moov"));
    ASSERT_FALSE(fragmented.empty());

    {
        zktest::LogCapture log;
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<zk::VideoFormatReader> reader(
            manager.createReaderFor(zk::File(empty), false, Purpose::Processing, nullptr, false));
        EXPECT_EQ(reader, nullptr);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_TRUE(log.containsText("video track without frames")) << "no line says why";
    }
    auto reader = openThroughRegistry(fragmented, Purpose::Processing);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->getTotalFrames(), 20);
    EXPECT_GE(mediatest::psnr(finishedFrame(*reader, 12), mediatest::ffmpegFrame(fragmented, 12, 64, 48)), 40.0);
}

// A file of several audio tracks says, when opened for conversion, that only the first is
// converted and which one it is; one audio track, or playback, says nothing of it.
TEST_F(FFmpegSourcesTest, SecondAudioTrackIsNamedNotDroppedUnsaid)
{
    const std::string two = made("two_tracks.mov", mediatest::words("-f lavfi -i testsrc2=size=64x48:rate=25 -f lavfi -i "
                                                                     "sine=frequency=440 -f lavfi -i sine=frequency=880 "
                                                                     "-map 0:v -map 1:a -map 2:a -t 0.4 -c:v mjpeg "
                                                                     "-c:a pcm_s16le -metadata:s:a:0 language=eng "
                                                                     "-metadata:s:a:1 language=deu"));
    const std::string one = made("one_track.mov", mediatest::words("-f lavfi -i testsrc2=size=64x48:rate=25 -f lavfi -i "
                                                                   "sine -t 0.4 -c:v mjpeg -c:a pcm_s16le"));
    ASSERT_FALSE(two.empty());
    ASSERT_FALSE(one.empty());
    const struct
    {
        std::string path;
        Purpose purpose;
        bool said;
    } cases[] = {
        { two, Purpose::Processing, true },
        { two, Purpose::Playback, false },
        { one, Purpose::Processing, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path + (c.purpose == Purpose::Processing ? " processing" : " playback"));
        zktest::LogCapture log;
        auto reader = openThroughRegistry(c.path, c.purpose);
        ASSERT_TRUE(reader);
        EXPECT_EQ(log.containsText("WARNING: " + c.path + " holds 2 audio tracks: only the first is converted (stream 1, "
                                   "pcm_s16le, 1-channel, eng)"),
                  c.said);
        EXPECT_EQ(log.containsText("audio tracks"), c.said);
    }
}

// Whether a source has alpha is said by the reader from its pixel format (so that a conversion
// can keep it), whatever the codec; the alpha type shown follows.
TEST_F(FFmpegSourcesTest, ReadersSayWhetherTheSourceHasAlpha)
{
    const zk::testing::Argv clip = mediatest::words("-f lavfi -i testsrc2=size=96x64:rate=25 -frames:v 3");
    const struct
    {
        const char* name;
        std::string path;
        bool alpha;
    } cases[] = {
        { "ProRes 4444 with alpha", made("p4444a.mov", joined(clip, mediatest::words("-c:v prores_ks -profile:v 4 -pix_fmt yuva444p10le"))), true },
        { "ProRes 4444 without", made("p4444.mov", joined(clip, mediatest::words("-c:v prores_ks -profile:v 4 -pix_fmt yuv444p10le"))), false },
        { "PNG with alpha", made("rgba_png.mov", joined(clip, mediatest::words("-c:v png -pix_fmt rgba"))), true },
        { "PNG without", made("rgb_png.mov", joined(clip, mediatest::words("-c:v png -pix_fmt rgb24"))), false },
        { "QuickTime RLE with alpha", made("argb_rle.mov", joined(clip, mediatest::words("-c:v qtrle -pix_fmt argb"))), true },
        { "HEVC 4:2:0 in Matroska", made("hevc.mkv", joined(clip, mediatest::words("-c:v libx265 -x265-params log-level=error -pix_fmt yuv420p"))), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.path.empty()) << "the ffmpeg tool could not make the fixture";
        auto reader = openThroughRegistry(c.path, Purpose::Processing);
        ASSERT_TRUE(reader);
        EXPECT_NE(dynamic_cast<zk::VideoFormatReaderFFMPEG*>(reader.get()), nullptr);
        EXPECT_EQ(reader->getHasAlpha(), c.alpha);
    }
}

// A variable-rate file (timestamps jittered by 11 ms about a 25 fps grid, and 24 fps followed by
// 30 fps) shows at every position the frame whose time span holds it, by the frame's own number
// drawn in its colours: in playback, for a thumbnail and for conversion, which also reads every
// frame in turn. Frame n is red (n % 10) x 25, green (n / 10) x 25.
TEST_F(FFmpegSourcesTest, VariableRateFramesShowAtTheirOwnTimes)
{
    const std::string coded = "format=rgb24,geq=r='mod(N\\,10)*25':g='floor(N/10)*25':b=128";
    const std::string jitter = "settb=1/1000,setpts='(N/25+0.011+0.011*(2*mod(N\\,2)-1))/TB'," + coded;
    const zk::testing::Argv jittered = { "-f", "lavfi", "-i", "color=c=black:s=64x48:r=25:d=2", "-vf", jitter,
                                         "-fps_mode", "passthrough", "-enc_time_base", "1/1000" };
    const zk::testing::Argv twoRates = { "-f", "lavfi", "-i", "color=c=black:s=64x48:r=24:d=1", "-f", "lavfi", "-i",
                                         "color=c=black:s=64x48:r=30:d=1", "-filter_complex",
                                         "[0][1]concat=n=2:v=1,settb=1/1000," + coded, "-fps_mode", "passthrough",
                                         "-enc_time_base", "1/1000" };
    const struct
    {
        const char* name;
        std::string path;
        Purpose purpose;
    } cases[] = {
        { "jittered MJPEG, playback", made("jitter.mov", joined(jittered, mediatest::words("-c:v mjpeg -q:v 2"))), Purpose::Playback },
        { "jittered MJPEG, thumbnail", made("jitter.mov", {}), Purpose::Thumbnail },
        { "jittered H.264, conversion", made("jitter.mp4", joined(jittered, mediatest::words("-c:v libx264 -pix_fmt yuv420p"))), Purpose::Processing },
        { "24 then 30 fps H.264, conversion", made("two_rates.mp4", joined(twoRates, mediatest::words("-c:v libx264 -pix_fmt yuv420p"))), Purpose::Processing },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.path.empty()) << "the ffmpeg tool could not make the fixture";
        const std::vector<double> times = frameTimes(c.path);
        ASSERT_GE(times.size(), 40u);
        std::unique_ptr<zk::VideoFormatReaderFFMPEG> reader(
            zk::VideoFormatReaderFFMPEG::create(formatOf(), zk::File(c.path), c.purpose));
        ASSERT_TRUE(reader && reader->init(0, 0));
        ASSERT_EQ(reader->getTotalFrames(), int64_t(times.size()));
        EXPECT_TRUE(reader->hasOwnFrameTimes());
        const double duration = reader->getDuration();
        for (int k = 0; k < 20; ++k)
        {
            const double phase = (double(k) + 0.37) / 20.0;
            const double at = phase * duration / 1000.0;
            int64_t expected = 0;
            while (expected + 1 < int64_t(times.size()) && times[size_t(expected + 1)] - times[0] <= at)
                ++expected;
            zk::Positions positions = zk::Positions::fromPhase(phase);
            positions[0].flags = 0;
            reader->readFrame(positions);
            EXPECT_EQ(reader->getCurrentFrame(), expected) << "at " << at << " s";
            EXPECT_EQ(reader->getFrameAtTime(at * 1000.0), expected) << "at " << at << " s";
            zk::TextureRef texture = reader->render(renderer());
            recycle();
            ASSERT_TRUE(texture) << "at " << at << " s";
            const Bytes rgba = texture->getPixels();
            const size_t centre = (size_t(24) * texture->getHardwareWidth() + 32) * 4;
            ASSERT_GT(rgba.size(), centre + 4);
            EXPECT_EQ(frameNamed(&rgba[centre]), expected) << "at " << at << " s";
        }
        if (c.purpose != Purpose::Processing)
            continue;
        // In turn, every frame is had (jittered frames were missed past the first few).
        for (int64_t n = 0; n < reader->getTotalFrames(); ++n)
        {
            auto cached = reader->getAndDecodeFrameNow(static_cast<unsigned long>(n));
            ASSERT_TRUE(cached->upload);
            ASSERT_EQ(cached->state.load(), 0) << "frame " << n;
            EXPECT_EQ(frameNamed(static_cast<const uint8_t*>(cached->upload->getBuffer()) + (24 * 64 + 32) * 4), n);
        }
    }
}

} // namespace
