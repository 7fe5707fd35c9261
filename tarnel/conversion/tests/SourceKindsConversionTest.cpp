// Whole jobs of the batch converter over sources as users bring them, made by the ffmpeg tool:
// codecs and containers beyond the usual QuickTime ones and colour-tagged clips keep the quality of
// FFmpeg's Hap encoder of the same source; a phone's sideways clip comes out upright; variable
// frame rates keep each flash with its beep; a track without samples is refused at once.

#include "qn/conversion/tests/ConverterTestSupport.h"

#include "qn/conversion/QNBatchConverter.h"
#include "core/tests/LogCapture.h"
#include "tarnel/coreext/ZKCoreExtSeams.h"
#include "tarnel/media/formats/QNAudioFormatManager.h"
#include "animation/behaviour/ZKPositions.h"
#include "gfx/texture/ZKTexture.h"
#include "video/formats/ffmpeg/ZKVideoFormatFFMPEG.h"
#include "video/formats/ffmpeg/ZKVideoFormatReaderFFMPEG.h"
#include "video/tests/MediaTestSupport.h"
#include "ZKVideoSourceManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace convertertest;
using qn::ConversionTracker;
namespace fs = std::filesystem;
namespace zt = zk::testing;
using Bytes = std::vector<uint8_t>;

zt::Argv joined(zt::Argv a, const zt::Argv& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The average of the frames' squared errors over red, green and blue, as decibels; 0 when a
// frame is missing or of another size.
double psnrOf(const std::vector<Bytes>& ours, const std::vector<Bytes>& reference)
{
    if (ours.size() != reference.size() || ours.empty())
        return 0.0;
    double sum = 0.0;
    size_t count = 0;
    for (size_t f = 0; f < ours.size(); ++f)
    {
        if (ours[f].size() != reference[f].size() || ours[f].empty())
            return 0.0;
        for (size_t i = 0; i < ours[f].size(); ++i)
            if (i % 4 != 3)
            {
                const double d = double(ours[f][i]) - double(reference[f][i]);
                sum += d * d;
                ++count;
            }
    }
    const double mse = sum / double(count);
    return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Every frame of a file as the ffmpeg tool decodes it (turned by its display matrix), RGBA.
std::vector<Bytes> ffmpegFrames(const std::string& path, int width, int height)
{
    const std::string all =
        zt::run(zt::command(zt::words("ffmpeg -nostdin -v error -i"), path, zt::words("-f rawvideo -pix_fmt rgba -")))
            .output;
    const size_t size = size_t(width) * size_t(height) * 4;
    std::vector<Bytes> frames;
    for (size_t at = 0; size > 0 && at + size <= all.size(); at += size)
        frames.emplace_back(all.begin() + std::ptrdiff_t(at), all.begin() + std::ptrdiff_t(at + size));
    return frames;
}

// The mono sound of a file's first audio track at 48 kHz.
std::vector<int16_t> ffmpegSound(const std::string& path)
{
    const std::string raw = zt::run(zt::command(zt::words("ffmpeg -nostdin -v error -i"), path,
                                                zt::words("-map 0:a:0 -ac 1 -ar 48000 -f s16le -")))
                                .output;
    std::vector<int16_t> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    return samples;
}

// Where each beep starts, in seconds: a loud sample after a tenth of a second of quiet.
std::vector<double> beepStarts(const std::vector<int16_t>& samples)
{
    std::vector<double> starts;
    size_t quiet = 4800;
    for (size_t i = 0; i < samples.size(); ++i)
    {
        if (std::abs(int(samples[i])) > 8000)
        {
            if (quiet >= 4800)
                starts.push_back(double(i) / 48000.0);
            quiet = 0;
        }
        else
            ++quiet;
    }
    return starts;
}

class SourceKindsConversionTest : public ConverterFixture
{
protected:
    void SetUp() override
    {
        // The application's codecs join the root it makes.
        zk::installCoreExtSeams();
        ConverterFixture::SetUp();
        root->getVideoSourceManager()->init(false);
        dir = scratchFile("kinds");
        fs::remove_all(dir);
        fs::create_directories(dir);
    }

    void TearDown() override
    {
        batch.reset();
        ConverterFixture::TearDown();
        zk::removeCoreExtSeams();
    }

    qn::BatchConverter& makeBatch()
    {
        if (!batch)
        {
            selector.reset();
            batch = std::make_unique<qn::BatchConverter>("test", std::make_shared<qn::AudioFormatManager>());
            selector.emplace(*primary);
        }
        return *batch;
    }

    std::string source(const std::string& name, const zt::Argv& arguments)
    {
        const std::string path = dir + "/" + name;
        return mediatest::ffmpegWrites(path, arguments) ? path : std::string();
    }

    // Converts with the default settings (TLX 3 Normal Quality) into the test's folder; the output
    // path, empty when the job did not end Done.
    std::string convert(const std::string& path, std::chrono::seconds limit = std::chrono::seconds(300))
    {
        qn::BatchConverter& b = makeBatch();
        zktest::LogCapture log;
        jobLog.clear();
        auto settings = zk::make_owned<qn::ConversionSettings>();
        settings->outputFileName = fs::path(path).filename().string() + "-converted.mov";
        settings->outputPath = dir;
        auto tracker = b.convert(zk::File(path), std::nullopt, settings);
        TrackerRecorder recorder(*tracker);
        b.update();
        if (tracker->getState() != ConversionTracker::Done && tracker->getState() != ConversionTracker::Aborted &&
            !recorder.waitForEnd(limit))
            return {};
        b.update();
        for (const std::string& line : log.lines())
            jobLog += line + "\n";
        return tracker->getState() == ConversionTracker::Done ? tracker->getOutputPath() : std::string();
    }

    // The log lines of the last job, for a failure's message.
    std::string jobLog;

    // Every frame of a converted file as the library's reader draws it, RGBA.
    std::vector<Bytes> ourFrames(const std::string& path)
    {
        std::vector<Bytes> frames;
        zk::VideoFormatFFMPEG format(false);
        std::unique_ptr<zk::VideoFormatReaderFFMPEG> reader(
            zk::VideoFormatReaderFFMPEG::create(format, zk::File(path), zk::VideoFormatReader::Purpose::Processing));
        if (!reader || !reader->init(0, 0))
            return frames;
        const int64_t total = reader->getTotalFrames();
        for (int64_t n = 0; n < total; ++n)
        {
            zk::Positions positions = zk::Positions::fromPhase((double(n) + 0.5) / double(total));
            positions[0].flags = 0;
            reader->readFrame(positions);
            zk::TextureRef texture = reader->onRender(*renderer);
            recycle();
            if (!texture)
                return {};
            zk::TextureRef rgba = zk::Texture::createClone(*renderer, *texture, 1.0f, 1.0f);
            if (!rgba)
                return {};
            const Bytes all = rgba->getPixels();
            Bytes rect;
            for (uint64_t y = 0; y < rgba->getHeight(); ++y)
            {
                const auto row = all.begin() + std::ptrdiff_t(y * rgba->getHardwareWidth() * 4);
                rect.insert(rect.end(), row, row + std::ptrdiff_t(rgba->getWidth() * 4));
            }
            frames.push_back(std::move(rect));
        }
        return frames;
    }

    void recycle()
    {
        for (int i = 0; i < 4; ++i)
            root->getTextureUploader()->update(0.0f);
    }

    // FFmpeg's Hap of the source against the source, both as the ffmpeg tool decodes them.
    double hapPSNR(const std::string& path, int width, int height)
    {
        const std::string hap = dir + "/" + fs::path(path).filename().string() + "-hap.mov";
        if (!mediatest::ffmpegWrites(hap, zt::command("-i", path, zt::words("-an -c:v hap"))))
            return 0.0;
        return psnrOf(ffmpegFrames(hap, width, height), ffmpegFrames(path, width, height));
    }

    std::unique_ptr<qn::BatchConverter> batch;
    std::string dir;
};

// Each source converts with every frame, at its size, within half a decibel of FFmpeg's Hap of
// the same source (a constant picture, a wrong colour matrix or range is many decibels below).
TEST_F(SourceKindsConversionTest, CodecsContainersAndColourTagsKeepHapsQuality)
{
    const zt::Argv picture = zt::words("-f lavfi -i testsrc2=size=256x128:rate=25 -frames:v 12");
    const zt::Argv tagged709 = zt::words("-colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv");
    const struct
    {
        const char* name;
        const char* file;
        zt::Argv codec;
    } cases[] = {
        { "HEVC 8-bit", "hevc8.mp4", zt::words("-c:v libx265 -x265-params log-level=error -pix_fmt yuv420p") },
        { "HEVC 10-bit 4:2:2", "hevc10.mov", zt::words("-c:v libx265 -x265-params log-level=error -pix_fmt yuv422p10le") },
        { "DNxHR", "dnxhr.mov", zt::words("-c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p") },
        { "MPEG-2", "mpeg2.mpg", zt::words("-c:v mpeg2video -q:v 2") },
        { "VP9 in MP4", "vp9.mp4", zt::words("-c:v libvpx-vp9 -b:v 2M") },
        { "H.264 in Matroska", "h264.mkv", zt::words("-c:v libx264 -pix_fmt yuv420p") },
        { "VP9 in WebM", "vp9.webm", zt::words("-c:v libvpx-vp9 -b:v 2M") },
        { "H.264 in MPEG-TS", "h264.ts", zt::words("-c:v libx264 -pix_fmt yuv420p") },
        { "H.264 BT.709", "bt709.mp4", joined(zt::words("-c:v libx264 -pix_fmt yuv420p"), tagged709) },
        { "H.264 4:2:2 limited range", "limited422.mp4", zt::words("-c:v libx264 -pix_fmt yuv422p -color_range tv") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = source(c.file, joined(picture, c.codec));
        ASSERT_FALSE(path.empty()) << "the ffmpeg tool could not make the fixture";
        const std::string output = convert(path);
        ASSERT_FALSE(output.empty()) << "the job did not end Done:\n" << jobLog;
        EXPECT_EQ(mediatest::probe(output, "width"), "256");
        EXPECT_EQ(mediatest::probe(output, "height"), "128");
        const std::vector<Bytes> ours = ourFrames(output);
        const std::vector<Bytes> theirs = ffmpegFrames(path, 256, 128);
        ASSERT_EQ(theirs.size(), 12u);
        ASSERT_EQ(ours.size(), theirs.size());
        const double hap = hapPSNR(path, 256, 128);
        ASSERT_GT(hap, 20.0) << "FFmpeg's Hap of the source could not be had";
        const double converted = psnrOf(ours, theirs);
        EXPECT_GE(converted, hap - 0.5);
        // Both figures go to the test report (--gtest_output=xml).
        RecordProperty(std::string(c.file) + " dB", std::to_string(converted) + " against Hap's " + std::to_string(hap));
    }
}

// A phone's portrait clip, stored sideways with a display matrix, converts upright in the
// portrait size, as close to the ffmpeg tool's turned decode as its Hap.
TEST_F(SourceKindsConversionTest, SidewaysPhoneClipConvertsUpright)
{
    const std::string stored = source("stored.mp4", zt::words("-f lavfi -i testsrc2=size=160x96:rate=25 -frames:v 8 "
                                                              "-c:v libx264 -pix_fmt yuv420p"));
    ASSERT_FALSE(stored.empty());
    const std::string portrait = dir + "/portrait.mp4";
    ASSERT_TRUE(mediatest::ffmpegWrites(portrait, zt::command("-i", stored, zt::words("-c copy -metadata:s:v rotate=90"))));
    const std::string output = convert(portrait);
    ASSERT_FALSE(output.empty());
    EXPECT_EQ(mediatest::probe(output, "width"), "96");
    EXPECT_EQ(mediatest::probe(output, "height"), "160");
    const std::vector<Bytes> ours = ourFrames(output);
    const std::vector<Bytes> upright = ffmpegFrames(portrait, 96, 160);
    ASSERT_EQ(upright.size(), 8u);
    ASSERT_EQ(ours.size(), upright.size());
    EXPECT_GE(psnrOf(ours, upright), hapPSNR(portrait, 96, 160) - 0.5);
}

// Variable frame rates: timestamps jittered by 11 ms about 25 fps, and 24 fps followed by 30 fps.
// The output runs on its constant grid, each frame showing the source frame whose span holds its
// time: every white flash starts within one output frame of its beep (laid frame for frame on
// the grid, the 24 fps part ran over 100 ms ahead of its sound), and no frame is missed.
TEST_F(SourceKindsConversionTest, VariableRateFlashesStayWithTheirBeeps)
{
    const std::string beep = "0.8*sin(2*PI*1000*t)*(between(t\\,%1)+between(t\\,%2)+between(t\\,%3)+between(t\\,%4))";
    auto beeps = [&](const std::vector<double>& at) {
        std::string e = beep;
        for (int i = 0; i < 4; ++i)
        {
            const std::string window = std::to_string(at[size_t(i)]) + "\\," + std::to_string(at[size_t(i)] + 0.05);
            e.replace(e.find("%" + std::to_string(i + 1)), 2, window);
        }
        return "aevalsrc=" + e + ":s=48000:d=2";
    };
    auto flashes = [](const std::vector<std::pair<double, double>>& spans) {
        std::string enable;
        for (const auto& s : spans)
            enable += (enable.empty() ? "" : "+") + std::string("between(t\\,") + std::to_string(s.first) + "\\," +
                      std::to_string(s.second) + ")";
        return "drawbox=c=white:t=fill:enable='" + enable + "'";
    };
    const std::vector<double> jitterBeeps = { 0.4, 0.8, 1.2, 1.6 };
    const std::vector<double> twoRateBeeps = { 0.25, 0.875, 1.3, 1.7 };
    const struct
    {
        const char* name;
        zt::Argv arguments;
        std::vector<double> beeps;
    } cases[] = {
        { "jittered 25 fps",
          { "-f", "lavfi", "-i", "color=c=black:s=64x48:r=25:d=2", "-f", "lavfi", "-i", beeps(jitterBeeps), "-vf",
            "settb=1/1000,setpts='(N/25+0.011+0.011*(2*mod(N\\,2)-1))/TB'," +
                flashes({ { 0.39, 0.47 }, { 0.79, 0.87 }, { 1.19, 1.27 }, { 1.59, 1.67 } }),
            "-fps_mode", "passthrough", "-enc_time_base:v", "1/1000" },
          jitterBeeps },
        { "24 then 30 fps",
          { "-f", "lavfi", "-i", "color=c=black:s=64x48:r=24:d=1", "-f", "lavfi", "-i", "color=c=black:s=64x48:r=30:d=1",
            "-f", "lavfi", "-i", beeps(twoRateBeeps), "-filter_complex",
            "[0:v][1:v]concat=n=2:v=1,settb=1/1000," +
                flashes({ { 0.24, 0.33 }, { 0.86, 0.95 }, { 1.29, 1.38 }, { 1.69, 1.78 } }) + "[v]",
            "-map", "[v]", "-map", "2:a", "-fps_mode", "passthrough", "-enc_time_base:v", "1/1000" },
          twoRateBeeps },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path =
            source(std::string(c.name).substr(0, 2) + "_vfr.mov",
                   joined(c.arguments, zt::words("-c:v libx264 -pix_fmt yuv420p -c:a pcm_s16le -t 2")));
        ASSERT_FALSE(path.empty()) << "the ffmpeg tool could not make the fixture";
        ASSERT_EQ(beepStarts(ffmpegSound(path)).size(), 4u) << "the source's beeps";

        const std::string output = convert(path);
        ASSERT_FALSE(output.empty()) << "the job did not end Done:\n" << jobLog;
        EXPECT_EQ(jobLog.find("could not be read"), std::string::npos) << jobLog;

        const std::vector<double> heard = beepStarts(ffmpegSound(output));
        ASSERT_EQ(heard.size(), 4u);
        const std::string rate = mediatest::probe(output, "r_frame_rate");
        const size_t slash = rate.find('/');
        ASSERT_NE(slash, std::string::npos) << rate;
        const double fps = std::atof(rate.substr(0, slash).c_str()) / std::atof(rate.substr(slash + 1).c_str());
        ASSERT_GT(fps, 20.0);
        // Where each flash starts: a bright frame after a dark one.
        const std::vector<Bytes> frames = ourFrames(output);
        ASSERT_GE(frames.size(), 40u);
        std::vector<int> flashStarts;
        bool bright = false;
        for (size_t n = 0; n < frames.size(); ++n)
        {
            const size_t centre = (size_t(24) * 64 + 32) * 4;
            ASSERT_GT(frames[n].size(), centre + 4);
            const bool now = frames[n][centre + 1] > 128;
            if (now && !bright)
                flashStarts.push_back(int(n));
            bright = now;
        }
        ASSERT_EQ(flashStarts.size(), 4u);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_LE(std::abs(double(flashStarts[i]) - heard[i] * fps), 1.0)
                << "flash " << i << " at output frame " << flashStarts[i] << ", its beep at " << heard[i] << " s";
    }
}

// A movie whose video track claims two seconds but holds no sample is refused at once, with its
// reason, and leaves nothing in the folder.
TEST_F(SourceKindsConversionTest, TrackWithoutSamplesIsRefusedAtOnce)
{
    const std::string whole = source("claims.mov", zt::words("-f lavfi -i color=c=red:s=64x48:r=25 -f lavfi -i "
                                                             "sine=duration=2 -map 0:v -map 1:a -t 2 -c:v mjpeg "
                                                             "-c:a pcm_s16le"));
    ASSERT_FALSE(whole.empty());
    Bytes bytes = mediatest::readFile(whole);
    fs::remove(whole);
    const std::string text(bytes.begin(), bytes.end());
    const size_t video = text.find("vide");
    ASSERT_NE(video, std::string::npos);
    for (const char* name : { "stts", "stsc", "stsz", "stco" })
    {
        const std::string table = name;
        const size_t at = text.find(table, video);
        ASSERT_NE(at, std::string::npos) << table;
        // Version and flags, then the entry count; the sample sizes' table has a size first.
        const size_t from = at + 8, to = at + (table == "stsz" ? 16 : 12);
        ASSERT_LE(to, bytes.size());
        std::fill(bytes.begin() + std::ptrdiff_t(from), bytes.begin() + std::ptrdiff_t(to), uint8_t(0));
    }
    const std::string empty = dir + "/empty_track.mov";
    std::ofstream(empty, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(convert(empty, std::chrono::seconds(60)).empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_NE(jobLog.find("video track without frames"), std::string::npos) << jobLog;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{ "empty_track.mov" });
}

} // namespace
