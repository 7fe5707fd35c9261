/*
 * Tests reading audio tracks through AssetReader, with the ffmpeg tool both making the files and
 * giving the reference samples. The first test reads a whole file, then its tail, then a short
 * stretch, and holds each against the matching slice of one reference decode. Samples are
 * interleaved stereo floats, so a position or length in frames is doubled wherever it indexes a
 * vector. The second test covers refused outputs, a start with no output, and cancelling. Both
 * stop at an assertion when the sound file could not be made.
 */
#include "MediaTestSupport.h"

#include "video/formats/avfoundation/media/ZKMediaAssetReader.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace zk::avl;

namespace {

// A stereo sine made by the ffmpeg tool: left 440 Hz, right 660 Hz, 2 s at 48 kHz. AAC is made
// without noise substitution: its decoder draws the noise from a generator that runs on from
// wherever decoding began, so no two starting points give the same noise.
std::string sineFile(const std::string& name, const std::string& codec)
{
    // The extension matters: the ffmpeg tool infers the container from it, so .wav and .mov give
    // different files for similar codecs.
    const std::string path = mediatest::scratch().file(name);
    // amerge joins the two mono sines into one stereo stream. The codec's words come straight
    // after -c:a, so its first word is the encoder and later ones are further options, as in "aac
    // -aac_pns 0".
    const bool made = mediatest::ffmpegWrites(
        path, mediatest::command(mediatest::words("-f lavfi -i sine=frequency=440:duration=2:sample_rate=48000 -f lavfi "
                                                  "-i sine=frequency=660:duration=2:sample_rate=48000 "
                                                  "-filter_complex amerge=inputs=2 -c:a"),
                                 mediatest::words(codec)));
    return made ? path : std::string();
}

// The ffmpeg tool's own decode of the file as interleaved float.
std::vector<float> ffmpegSamples(const std::string& path)
{
    const std::string raw =
        zk::testing::run({ "ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "f32le", "-" }).output;
    // The output is raw bytes, four to a float; the division drops an incomplete last one. The
    // copy takes f32le as it stands, so it needs a little-endian host.
    std::vector<float> out(raw.size() / sizeof(float));
    std::memcpy(out.data(), raw.data(), out.size() * sizeof(float));
    return out;
}

// What readAll saw. When setup fails it comes back as initialised, with firstSample at -1 and no
// samples, which the expectations on firstSample then catch.
struct ReadResult
{
    std::vector<float> samples;
    int64_t firstSample = -1;
    bool contiguous = true;
    AssetReader::Status status = AssetReader::Status::Unknown;
};

ReadResult readAll(const std::shared_ptr<Asset>& asset, const TimeRange& range)
{
    ReadResult r;
    auto reader = AssetReader::make(asset);
    auto tracks = asset->tracksWithMediaType(MediaType::Audio);
    if (!reader || tracks.empty())
        return r;
    auto output = AssetReaderTrackOutput::make(tracks.front(), AudioOutputSettings{});
    if (!reader->addOutput(output))
        return r;
    reader->setTimeRange(range);
    if (!reader->startReading())
        return r;
    int64_t next = -1;
    for (;;)
    {
        AudioSampleBuffer b = output->copyNextSampleBuffer();
        if (b.empty())
            break;
        // The first buffer fixes where reading began; each later one must start where the one
        // before it ended, or contiguous turns false for good.
        if (r.firstSample < 0)
            r.firstSample = b.startSample;
        else if (b.startSample != next)
            r.contiguous = false;
        next = b.startSample + b.numSamples();
        r.samples.insert(r.samples.end(), b.samples.begin(), b.samples.end());
    }
    // An empty buffer ends the loop whatever its cause, so the status is taken afterwards to tell
    // a completed read from a failed one.
    r.status = reader->status();
    return r;
}

// The largest absolute difference between b from its start and a from aFrom, counted in floats and
// not frames. Nothing checks bounds, so callers assert the sizes first.
float maxDiff(const std::vector<float>& a, size_t aFrom, const std::vector<float>& b, size_t count)
{
    float worst = 0;
    for (size_t i = 0; i < count; ++i)
        worst = std::max(worst, std::abs(a[aFrom + i] - b[i]));
    return worst;
}

} // namespace

TEST(MediaAssetReader, AudioTracksReadAsTheFfmpegToolDecodesThem)
{
    const struct
    {
        const char* name;
        const char* codec;
        // Zero demands identical floats, which the PCM cases must give; AAC decoding is allowed a
        // tiny difference.
        float tolerance;
        int bits;
    } cases[] = {
        { "sine.wav", "pcm_s16le", 0.0f, 16 },
        { "sine_pcm.mov", "pcm_s24le", 0.0f, 24 },
        { "sine_aac.mov", "aac -aac_pns 0", 1e-6f, 16 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = sineFile(c.name, c.codec);
        ASSERT_FALSE(path.empty());
        const std::vector<float> expected = ffmpegSamples(path);
        // Two seconds at 48 kHz in stereo are 192000 floats; up to 2048 frames may be missing
        // before the reference counts as cut short.
        ASSERT_GT(expected.size(), 2u * 96000u - 4096u);
        auto asset = Asset::open(path);
        ASSERT_TRUE(asset && asset->isReadable());
        auto tracks = asset->tracksWithMediaType(MediaType::Audio);
        ASSERT_EQ(tracks.size(), 1u);
        const FormatDescription& d = tracks.front().formatDescriptions().front();
        EXPECT_EQ(d.channelsPerFrame, 2);
        EXPECT_EQ(d.sampleRate, 48000);
        EXPECT_EQ(d.bitsPerChannel, c.bits);

        const ReadResult all = readAll(asset, TimeRange{});
        EXPECT_EQ(all.status, AssetReader::Status::Completed);
        EXPECT_EQ(all.firstSample, 0);
        EXPECT_TRUE(all.contiguous);
        ASSERT_EQ(all.samples.size(), expected.size());
        EXPECT_LE(maxDiff(expected, 0, all.samples, expected.size()), c.tolerance);

        // From sample 48000 on, through a seek with the decoder's pre-roll.
        const ReadResult late = readAll(asset, TimeRange{ Time::make(48000, 48000), Time::positiveInfinity() });
        EXPECT_EQ(late.firstSample, 48000);
        EXPECT_TRUE(late.contiguous);
        // The 48000 skipped frames are 96000 floats, so the tail must hold the rest of the
        // reference, and is compared from that offset.
        ASSERT_EQ(late.samples.size(), expected.size() - 2 * 48000);
        EXPECT_LE(maxDiff(expected, 2 * 48000, late.samples, late.samples.size()), c.tolerance);

        // A bounded range ends where it says.
        const ReadResult part = readAll(asset, TimeRange{ Time::make(1000, 48000), Time::make(777, 48000) });
        // The range's second value is a duration: frames 1000 to 1776 are wanted, 1554 floats,
        // compared from float 2000 of the reference.
        EXPECT_EQ(part.firstSample, 1000);
        ASSERT_EQ(part.samples.size(), 2u * 777u);
        EXPECT_LE(maxDiff(expected, 2 * 1000, part.samples, part.samples.size()), c.tolerance);
    }
}

TEST(MediaAssetReader, OutputsThatDoNotFitAndReadingAfterCancel)
{
    const std::string path = sineFile("sine_cancel.wav", "pcm_s16le");
    ASSERT_FALSE(path.empty());
    auto asset = Asset::open(path);
    ASSERT_TRUE(asset);
    const AssetTrack track = asset->tracksWithMediaType(MediaType::Audio).front();
    auto reader = AssetReader::make(asset);
    ASSERT_TRUE(reader);

    AudioOutputSettings resampled;
    resampled.sampleRate = 44100;
    // The track is 48 kHz interleaved audio, so neither another rate nor a planar layout is
    // accepted. canAddOutput only asks, which leaves this reader without outputs for the failed
    // start below.
    EXPECT_FALSE(reader->canAddOutput(*AssetReaderTrackOutput::make(track, resampled)));
    AudioOutputSettings planar;
    planar.interleaved = false;
    EXPECT_FALSE(reader->canAddOutput(*AssetReaderTrackOutput::make(track, planar)));
    EXPECT_FALSE(reader->startReading()) << "no outputs";
    EXPECT_EQ(reader->status(), AssetReader::Status::Failed);
    EXPECT_TRUE(reader->error());

    // A new reader is needed, as the first one is now in the Failed state.
    auto second = AssetReader::make(asset);
    auto output = AssetReaderTrackOutput::make(track, AudioOutputSettings{});
    ASSERT_TRUE(second->addOutput(output));
    EXPECT_FALSE(second->addOutput(output)) << "an output belongs to one reader";
    ASSERT_TRUE(second->startReading());
    // One buffer is taken first, to show that reading was under way; after the cancel the same
    // output must hand out nothing more.
    EXPECT_FALSE(output->copyNextSampleBuffer().empty());
    second->cancelReading();
    EXPECT_TRUE(output->copyNextSampleBuffer().empty());
    EXPECT_EQ(second->status(), AssetReader::Status::Cancelled);

    EXPECT_FALSE(AssetReader::make(nullptr));
}
