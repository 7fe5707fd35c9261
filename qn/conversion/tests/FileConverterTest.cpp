// The file converter: its frame range and trim over a reader of set length and rate, its audio
// blocks over a reader of set samples (which can fail), block-by-block resampling against one
// pass, and whole jobs over ffmpeg-made clips written by the TLX writer and read back by ffprobe
// and ffmpeg.

#include "qn/conversion/tests/ConverterTestSupport.h"

#include "codec/tlx/ZKVideoCodecInfoTLX.h"
#include "qn/conversion/QNFileConverter.h"
#include "video/formats/ZKVideoCodecSettings.h"
#include "video/formats/ZKVideoFormatManager.h"
#include "ZKVideoSourceManager.h"
#include "video/sources/formatreader/ZKVideoFormatReaderSource.h"
#include "video/tests/MediaTestSupport.h"
#include "video/tests/VideoWriterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace convertertest;
using qn::ConversionTracker;

// A reader of a set number of frames at a set rate that draws nothing; it notes the frame each
// read asks for.
class CountedReader : public zk::VideoFormatReader
{
public:
    // No file is opened, so size, rate and validity are filled in by hand. A rate of 0 or less
    // gives a frame time of 0 instead of dividing by it; at 25 frames per second it is 40 ms.
    CountedReader(int64_t frames, double rate, std::shared_ptr<std::vector<int64_t>> asked = {})
        : zk::VideoFormatReader(zk::File("/nowhere/counted.mov"), "Counted"), total(frames), read(std::move(asked))
    {
        width = 16;
        height = 16;
        valid = true;
        frameRate = rate;
        msecPerFrame = rate > 0.0 ? 1000.0 / rate : 0.0;
    }
    int64_t getTotalFrames() override { return total; }
    // The first position's phase is turned into a frame index and logged when a log was given. The
    // read then reports success with nothing drawn, so a job can step through its range without
    // any picture.
    bool readFrame(const zk::Positions& positions) override
    {
        if (read)
            read->push_back(int64_t(getFrameFromPhase(positions.first().value)));
        return true;
    }

private:
    int64_t total;
    std::shared_ptr<std::vector<int64_t>> read;
};

// Audio of a set rate, channels and length: channel c at sample i is valueAt(c, i). A read may be
// set to fail; every range asked for is noted.
class SetAudioReader : public juce::AudioFormatReader
{
public:
    // Fills the public fields of the JUCE base, which stand in for a parsed file header. The
    // 32-bit floating-point flag means the int buffers handed to readSamples hold float bits.
    SetAudioReader(double rate, int channels, int64_t length, bool failing = false,
                   std::shared_ptr<std::vector<std::pair<int64_t, int64_t>>> asked = {})
        : juce::AudioFormatReader(nullptr, "Set"), fail(failing), ranges(std::move(asked))
    {
        sampleRate = rate;
        numChannels = unsigned(channels);
        lengthInSamples = length;
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    // Channel 0 turns at 0.01 radians a sample and channel 1 at 0.013, so swapped channels show
    // up. The quicker 0.37 term makes neighbouring samples differ enough for a small shift in time
    // to be seen.
    static float valueAt(int channel, int64_t i)
    {
        return float(0.5 * std::sin(0.01 * double(i) * (1.0 + 0.3 * channel)) + 0.1 * std::sin(0.37 * double(i)));
    }

    bool readSamples(int* const* dest, int numDest, int destOffset, juce::int64 start, int n) override
    {
        // Noted before the failure check, so a failed read is logged too. The pair is half-open: a
        // read of 10 samples from 0 is { 0, 10 }.
        if (ranges)
            ranges->push_back({ start, start + n });
        if (fail)
            return false;
        // JUCE may pass a null pointer for a channel it does not want, and that channel is
        // skipped.
        for (int c = 0; c < numDest; ++c)
            if (dest[c])
                for (int i = 0; i < n; ++i)
                {
                    // Samples past the set length read as silence, while the read itself still
                    // succeeds.
                    const float v = start + i < lengthInSamples ? valueAt(c, start + i) : 0.0f;
                    // The float's bits are copied unchanged into the int buffer. A numeric
                    // conversion here would truncate the values, which lie between -0.6 and 0.6,
                    // to 0.
                    std::memcpy(dest[c] + destOffset + i, &v, sizeof v);
                }
        return true;
    }

private:
    bool fail;
    std::shared_ptr<std::vector<std::pair<int64_t, int64_t>>> ranges;
};

// The hooks in reach of the tests.
class OpenFileConverter : public qn::FileConverter
{
public:
    using qn::FileConverter::FileConverter;
    using qn::FileConverter::getNumFrames;
    using qn::FileConverter::getReadProgress;
    using qn::FileConverter::isAudioDone;
    using qn::FileConverter::isVideoDone;
    using qn::FileConverter::readAudioBlock;
    using qn::FileConverter::renderVideoFrame;
};

using SourcePtr = std::shared_ptr<zk::VideoFormatReaderSource>;

// Gives the source a deleter that goes through the graphics object manager instead of a plain
// delete. A null reader yields a null pointer, so a test can assert on the result when a clip did
// not open.
SourcePtr wrap(zk::VideoFormatReader* reader)
{
    return SourcePtr(reader ? zk::VideoFormatReaderSource::create(reader, false) : nullptr,
                     [](zk::VideoFormatReaderSource* s) { zk::GfxObject::deleteUsingManager(s); });
}

class FileConverterTest : public ConverterFixture
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first, because the next line already uses root.
        ConverterFixture::SetUp();
        root->getVideoSourceManager()->init(false);
    }

    // The case tables fill this by position, so the order of the fields matters: { 30, 30.0, {},
    // 44100.0, 44100, 2, 48000.0 } is frames, frame rate, no trim, audio rate, audio length,
    // channels, target rate. A new field belongs at the end, or those rows change meaning.
    struct Setup
    {
        int64_t frames = 100;
        double frameRate = 25.0;
        zk::optional<zk::ValueRange<double>> trim; // milliseconds
        double audioRate = 0.0;                    // no audio when 0
        int64_t audioLength = 0;
        int channels = 2;
        // Left empty, no target rate is set, and the tables then expect a ratio of 1.
        zk::optional<double> sampleRate;
        bool failingRead = false;
    };

    // The two logs are shared with the readers that the converter takes over, so a test can read
    // them while the job runs and after the converter is gone.
    struct Made
    {
        std::unique_ptr<OpenFileConverter> converter;
        std::shared_ptr<ConversionTracker> tracker;
        std::string path;
        std::shared_ptr<std::vector<std::pair<int64_t, int64_t>>> asked =
            std::make_shared<std::vector<std::pair<int64_t, int64_t>>>();
        std::shared_ptr<std::vector<int64_t>> framesRead = std::make_shared<std::vector<int64_t>>();
    };

    // Builds a job that has not been started, over the two synthetic readers and a recording
    // writer. The converter already reads its audio while it is constructed, so m.asked may be
    // filled on return.
    Made make(const Setup& s, const std::string& name = "job.mov")
    {
        Made m;
        m.path = scratchFile(name);
        auto settings = zk::make_owned<qn::ConversionSettings>();
        // The flag and the range are set together; without a trim the settings keep their
        // defaults.
        if (s.trim)
        {
            settings->trimmed = true;
            settings->trimRange = *s.trim;
        }
        settings->sampleRate = s.sampleRate;
        m.tracker = std::make_shared<ConversionTracker>(settings, m.path);
        WriterOptions w;
        w.channels = unsigned(s.channels);
        auto writer = std::make_unique<RecordingWriter>(m.path, w, std::make_shared<WriterLog>());
        // Stays null when the audio rate is 0, which is how a job without audio is made.
        std::unique_ptr<juce::AudioFormatReader> audio;
        if (s.audioRate > 0.0)
            audio = std::make_unique<SetAudioReader>(s.audioRate, s.channels, s.audioLength, s.failingRead, m.asked);
        SourcePtr source = wrap(new CountedReader(s.frames, s.frameRate, m.framesRead));
        // EXPECT and not ASSERT, since a fatal assertion returns with no value and so cannot be
        // used in a function that returns one.
        EXPECT_TRUE(source);
        m.converter = std::make_unique<OpenFileConverter>(m.tracker, std::move(audio), source, std::move(writer));
        return m;
    }

    // Every block until the audio is done (at most limit), each one's samples de-interleaved
    // after the others'.
    struct Blocks
    {
        std::vector<uint32_t> starts, sizes;
        std::vector<std::vector<float>> channels;
        bool ended = false;
        // Stays true once any block has left the read position beyond the audio end, even if later
        // blocks do not.
        bool pastEnd = false;
    };
    // Pulls blocks the way a running job would, but on the calling thread. The limit keeps a job
    // that never finishes its audio from hanging the test, and ended tells the caller whether the
    // audio really finished or the loop gave up.
    static Blocks drain(OpenFileConverter& c, int numChannels, size_t limit = 1000000)
    {
        Blocks b;
        b.channels.resize(size_t(numChannels));
        for (size_t i = 0; i < limit && !c.isAudioDone(); ++i)
        {
            qn::Converter::AudioBlock block = c.readAudioBlock();
            // A block without samples stops the loop; if the audio was not done by then, ended
            // stays false and the caller's assertion fails.
            if (!block.samples)
                break;
            b.starts.push_back(block.startSample);
            b.sizes.push_back(block.numSamples);
            EXPECT_EQ(block.samples->size(), size_t(block.numSamples) * size_t(numChannels));
            // Samples are interleaved by frame: with two channels, frame 3 of channel 1 is at
            // index 3 * 2 + 1 = 7.
            for (size_t f = 0; f < block.numSamples; ++f)
                for (int ch = 0; ch < numChannels; ++ch)
                    b.channels[size_t(ch)].push_back((*block.samples)[f * size_t(numChannels) + size_t(ch)]);
            b.pastEnd = b.pastEnd || c.getReadPosition() > c.getAudioEnd();
        }
        b.ended = c.isAudioDone();
        return b;
    }
};

TEST_F(FileConverterTest, FrameRangeAndTrim)
{
    using Range = zk::ValueRange<double>;
    // At 25 frames per second a frame lasts 40 ms, so a trim of 400 to 1000 ms gives frames 10 to
    // 25. Both 410 and 430 ms fall in frame 10, and the range is widened to 10-11. In the last
    // frame, 99, there is no room after it, so the start steps back to 98. Times outside the clip
    // are clamped: 9000 ms would be frame 225 and becomes 99, and -500 ms becomes 0.
    const struct
    {
        const char* name;
        int64_t frames;
        zk::optional<Range> trim;
        // Both ends are inclusive. A clip of one frame still gets 0 to 1, a range of two.
        uint32_t first, last;
    } cases[] = {
        { "one frame", 1, {}, 0, 1 },
        { "two frames", 2, {}, 0, 1 },
        { "hundred frames", 100, {}, 0, 99 },
        { "ten minutes", 15000, {}, 0, 14999 },
        { "ten minutes, its last minute", 15000, Range(540000.0, 600000.0), 13500, 14999 },
        { "trim inside", 100, Range(400.0, 1000.0), 10, 25 },
        { "trim in one frame", 100, Range(410.0, 430.0), 10, 11 },
        { "trim in the last frame", 100, Range(3970.0, 3990.0), 98, 99 },
        { "trim past the end", 100, Range(3000.0, 9000.0), 75, 99 },
        { "trim in one frame past the end", 100, Range(5000.0, 5010.0), 98, 99 },
        { "trim before the start", 100, Range(-500.0, 120.0), 0, 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Setup s;
        s.frames = c.frames;
        s.trim = c.trim;
        Made m = make(s);
        OpenFileConverter& job = *m.converter;
        EXPECT_EQ(m.tracker->getState(), ConversionTracker::Pending);
        EXPECT_EQ(job.getFirstFrame(), c.first);
        EXPECT_EQ(job.getLastFrame(), c.last);
        // One is added because the last frame belongs to the range: 10 to 25 is 16 frames.
        const uint64_t n = uint64_t(c.last - c.first) + 1;
        EXPECT_EQ(job.getNumFrames(), n);
        EXPECT_DOUBLE_EQ(job.getReadProgress(), 0.0);
        // The reader draws nothing, so each frame renders empty; the range still advances, and
        // each read asks for the next frame of the source (a clip of one frame gives it twice),
        // after the one read of the first frame that the source makes as it initialises.
        std::vector<int64_t> expected{ 0 };
        for (uint64_t i = 0; i < n; ++i)
        {
            // Checked before each render, so a range that ends early fails here at the frame where
            // it happens.
            ASSERT_FALSE(job.isVideoDone());
            job.renderVideoFrame(*renderer);
            EXPECT_DOUBLE_EQ(job.getReadProgress(), double(i + 1) / double(n));
            // The clamp matters for the clip of one frame: its second render would ask for frame 1
            // and gets 0 again, so the full log is 0, 0, 0.
            expected.push_back(std::min<int64_t>(int64_t(c.first + i), c.frames - 1));
        }
        EXPECT_TRUE(job.isVideoDone());
        EXPECT_EQ(*m.framesRead, expected);
    }
}

TEST_F(FileConverterTest, AudioBlocks)
{
    // Samples per block follow from the audio range spread over the video frames, rounded down.
    // 480100 samples over 250 frames give 1920, with 100 left for a last block. The trim of 1 to 2
    // s covers frames 25 to 50, which is 26, so 48000 / 26 gives 1846; 26 blocks hold 47996
    // samples and the last holds 4. Ten samples over 100 frames would round to 0, and the block
    // size is held at 1.
    const struct
    {
        const char* name;
        Setup setup;
        // Source rate over target rate, the source samples used up per output sample: 44100 /
        // 48000 = 0.91875.
        double ratio;
        int32_t perBlock;
        // Counted in output samples, unlike perBlock: 1470 source samples at 0.91875 make 1600. At
        // ratio 2 a block of one source sample is worth half an output sample, so that row leaves
        // the count unchecked.
        uint32_t firstBlockFrames; // 0: not checked
        size_t fullBlocks;         // blocks of perBlock source samples (ratio 1 only)
        uint32_t lastBlock;        // the shorter last block, 0 when none
        // In source samples, the end exclusive: 1000 ms at 48 kHz is sample 48000.
        int64_t start, end;
    } cases[] = {
        { "44.1 to 48 kHz", { 30, 30.0, {}, 44100.0, 44100, 2, 48000.0 }, 0.91875, 1470, 1600, 0, 0, 0, 44100 },
        { "10 s over 250 frames", { 250, 25.0, {}, 48000.0, 480000, 2, {} }, 1.0, 1920, 1920, 250, 0, 0, 480000 },
        { "10 s and a bit over 250 frames", { 250, 25.0, {}, 48000.0, 480100, 2, {} }, 1.0, 1920, 1920, 250, 100, 0,
          480100 },
        { "trimmed to 1-2 s", { 250, 25.0, zk::ValueRange<double>(1000.0, 2000.0), 48000.0, 480000, 2, {} }, 1.0,
          1846, 1846, 26, 4, 48000, 96000 },
        { "10 samples over 100 frames", { 100, 25.0, {}, 48000.0, 10, 1, {} }, 1.0, 1, 1, 10, 0, 0, 10 },
        { "10 samples over 100 frames, halved", { 100, 25.0, {}, 48000.0, 10, 1, 24000.0 }, 2.0, 1, 0, 0, 0, 0, 10 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Made m = make(c.setup);
        OpenFileConverter& job = *m.converter;
        ASSERT_EQ(m.tracker->getState(), ConversionTracker::Pending);
        EXPECT_DOUBLE_EQ(job.getResampleRatio(), c.ratio);
        EXPECT_EQ(job.getSamplesPerBlock(), c.perBlock);
        EXPECT_EQ(job.getAudioStart(), c.start);
        EXPECT_EQ(job.getAudioEnd(), c.end);
        // Only the range is read, each sample once.
        int64_t covered = 0;
        // This runs before any block is asked for, so it covers the reads made while the converter
        // was constructed.
        for (const auto& [from, to] : *m.asked)
        {
            EXPECT_GE(from, c.start);
            EXPECT_LE(to, c.end);
            covered += to - from;
        }
        EXPECT_EQ(covered, c.end - c.start);

        const Blocks b = drain(job, c.setup.channels);
        ASSERT_TRUE(b.ended);
        EXPECT_FALSE(b.pastEnd);
        EXPECT_EQ(job.getReadPosition(), c.end);
        // Fatal, because front() and back() below are undefined on an empty vector.
        ASSERT_FALSE(b.sizes.empty());
        if (c.firstBlockFrames)
        {
            EXPECT_EQ(b.sizes.front(), c.firstBlockFrames);
        }
        // Blocks follow one another in the output.
        for (size_t i = 1; i < b.starts.size(); ++i)
            EXPECT_EQ(b.starts[i], b.starts[i - 1] + b.sizes[i - 1]);
        const double expectedOut = double(c.end - c.start) / c.ratio;
        // The end of the last block equals the total only because the loop above has checked that
        // the blocks join up.
        const double produced = double(b.starts.back() + b.sizes.back());
        EXPECT_NEAR(produced, expectedOut, 2.0);
        // The exact comparison holds because the ratio is a literal from the table. Only at ratio
        // 1 are block sizes and sample values known without interpolation.
        if (c.ratio == 1.0)
        {
            std::vector<uint32_t> expected(c.fullBlocks, uint32_t(c.perBlock));
            if (c.lastBlock)
                expected.push_back(c.lastBlock);
            EXPECT_EQ(b.sizes, expected);
            // At the rate of the source the samples are the source's own, from the range's start,
            // every one of them and none late.
            for (int ch = 0; ch < c.setup.channels; ++ch)
            {
                // Sizes are matched first, so the loop below compares the whole range and a
                // missing tail cannot go unnoticed.
                ASSERT_EQ(b.channels[size_t(ch)].size(), size_t(c.end - c.start));
                for (size_t i = 0; i < b.channels[size_t(ch)].size(); ++i)
                    ASSERT_EQ(b.channels[size_t(ch)][i], SetAudioReader::valueAt(ch, c.start + int64_t(i)))
                        << "channel " << ch << " sample " << i;
            }
        }
        // After the last block nothing more comes.
        EXPECT_TRUE(job.isAudioDone());
        // Asking again after the end must give an empty block, not repeat or invent samples.
        EXPECT_FALSE(job.readAudioBlock().samples);
    }
}

// These jobs fail while they are being constructed, so the tracker is already at its end state
// before start() is called. Binding and starting them must then leave that state and the pool's
// count untouched.
TEST_F(FileConverterTest, JobsThatCannotConvertEndAbortedAtOnce)
{
    const struct
    {
        const char* name;
        Setup setup;
    } cases[] = {
        { "no frames", { 0, 25.0, {}, 48000.0, 48000, 2, {} } },
        { "no frames, no audio", { 0, 25.0, {}, 0.0, 0, 2, {} } },
        { "audio that cannot be read", { 50, 25.0, {}, 48000.0, 96000, 2, {}, true } },
    };
    makeContexts(1);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Made m = make(c.setup);
        EXPECT_EQ(m.tracker->getState(), ConversionTracker::Aborted);
        // An aborted job reports full progress, as a finished one does.
        EXPECT_EQ(m.tracker->getProgress(), 1.0);
        EXPECT_FALSE(std::filesystem::exists(m.path));
        pool.bind(*m.converter);
        m.converter->start();
        EXPECT_EQ(m.tracker->getState(), ConversionTracker::Aborted);
        EXPECT_EQ(pool.counts().first, 0);
        // Destroying the converter also destroys the writer it owns; the file is looked for again
        // afterwards, since that clean-up must not leave one behind.
        m.converter.reset();
        EXPECT_FALSE(std::filesystem::exists(m.path));
    }
}

// Output sample n stands at source position n × ratio, with no lag: at equal rates the samples
// themselves, at other rates the source's curve between them (the interpolator's own latency,
// two samples, would put every sample off by several hundredths).
TEST_F(FileConverterTest, BlocksResampleWithoutLag)
{
    // The frame count only sets how the audio is cut. 44100 samples over 44 frames give blocks of
    // 1002, worth about 1090.6 output samples, so the fraction has to carry from block to block.
    // With 1000 frames a block is just 44 source samples, which puts many more joins under test.
    const struct
    {
        double sourceRate, targetRate;
        int64_t frames, length;
    } cases[] = {
        { 44100.0, 48000.0, 30, 44100 },  { 44100.0, 48000.0, 44, 44100 }, { 44100.0, 48000.0, 7, 30011 },
        { 48000.0, 24000.0, 25, 48000 },  { 48000.0, 24000.0, 13, 47999 }, { 48000.0, 48000.0, 17, 40001 },
        { 44100.0, 48000.0, 1000, 44100 }, { 44100.0, 44100.0, 3, 44100 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.sourceRate) + " to " + std::to_string(c.targetRate) + ", " +
                     std::to_string(c.frames) + " frames, " + std::to_string(c.length) + " samples");
        Setup s;
        s.frames = c.frames;
        s.audioRate = c.sourceRate;
        s.audioLength = c.length;
        s.channels = 2;
        s.sampleRate = c.targetRate;
        Made m = make(s);
        const double ratio = c.sourceRate / c.targetRate;
        const Blocks b = drain(*m.converter, 2);
        ASSERT_TRUE(b.ended);
        // For example 30011 samples at 0.91875 make about 32665; the rounding of the last block is
        // allowed two samples either way.
        const double expected = double(c.length) / ratio;
        for (int ch = 0; ch < 2; ++ch)
        {
            const std::vector<float>& blocks = b.channels[size_t(ch)];
            EXPECT_NEAR(double(blocks.size()), expected, 2.0);
            // The last few lean on samples past the end, which read as silence.
            const size_t checked = blocks.size() > 4 ? blocks.size() - 4 : 0;
            for (size_t i = 0; i < checked; ++i)
            {
                // The position is worked out from the index and not summed up, so no error builds
                // up in the test itself: output sample 1000 at 0.91875 stands at 918.75.
                const double at = double(i) * ratio;
                if (ratio == 1.0)
                    ASSERT_EQ(blocks[i], SetAudioReader::valueAt(ch, int64_t(i))) << "channel " << ch << " sample " << i;
                else
                {
                    // The formula of SetAudioReader::valueAt at a fractional position; the two
                    // have to be changed together.
                    const double curve = 0.5 * std::sin(0.01 * at * (1.0 + 0.3 * ch)) + 0.1 * std::sin(0.37 * at);
                    // The curve can move by about 0.04 per source sample where it is steepest, so
                    // a shift of one sample breaks this limit while ordinary interpolation error
                    // fits in it.
                    ASSERT_NEAR(blocks[i], curve, 0.01) << "channel " << ch << " sample " << i;
                }
            }
        }
    }
}

// Real clips: testsrc2 in PNG (so that a decode compares pixel for pixel) with a 44.1 kHz stereo
// sine, the sine also as a WAV for the audio reader.
class FileConverterJobTest : public FileConverterTest
{
protected:
    // Size and frame count repeat what the ffmpeg command in clip() spells out (320x240, 25 frames
    // per second for 2 s). kRate is the output rate, deliberately not the clip's 44100, so that
    // the audio is resampled.
    static constexpr int kWidth = 320, kHeight = 240, kFrames = 50, kRate = 48000;

    // Made once per process and kept by the function's static. If ffmpeg fails the path is empty,
    // and the tests assert on that before they go on.
    static const std::string& clip()
    {
        static const std::string path = [] {
            const std::string mov = mediatest::scratch().file("job_source.mov");
            const bool made = mediatest::ffmpegWrites(
                mov, mediatest::words("-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i "
                                      "sine=frequency=440:sample_rate=44100 -t 2 -ac 2 -c:v png -c:a pcm_s16le"));
            return made ? mov : std::string();
        }();
        return path;
    }
    // Extracts the audio of the clip itself, so it first has clip() made, and gives an empty path
    // if that failed.
    static const std::string& wav()
    {
        static const std::string path = [] {
            const std::string out = mediatest::scratch().file("job_source.wav");
            if (clip().empty())
                return std::string();
            const bool made = mediatest::ffmpegWrites(out, mediatest::command("-i", clip(), mediatest::words("-map 0:a -c:a pcm_s16le")));
            return made ? out : std::string();
        }();
        return path;
    }

    std::unique_ptr<juce::AudioFormatReader> openWav()
    {
        juce::WavAudioFormat format;
        auto stream = std::make_unique<juce::FileInputStream>(juce::File(wav()));
        if (!stream->openedOk())
            return nullptr;
        // release() hands the stream over: the reader owns it on success, and the true argument
        // has JUCE delete it when no reader can be made.
        std::unique_ptr<juce::AudioFormatReader> reader(format.createReaderFor(stream.release(), true));
        return reader;
    }

    // Each call opens a reader of its own, so two converters in one test do not share a read
    // position.
    SourcePtr openClip()
    {
        return wrap(root->getVideoFormatManager()->createReaderFor(zk::File(clip()), false,
                                                                   zk::VideoFormatReader::Purpose::Processing, nullptr,
                                                                   false));
    }

    std::shared_ptr<ConversionTracker> trackerFor(const std::string& path, zk::optional<zk::ValueRange<double>> trim)
    {
        auto settings = zk::make_owned<qn::ConversionSettings>();
        settings->sampleRate = double(kRate);
        if (trim)
        {
            settings->trimmed = true;
            settings->trimRange = *trim;
        }
        return std::make_shared<ConversionTracker>(settings, path);
    }

    // The settings are given the address of the local codec info, so info has to be declared
    // before them and stay alive while they are used. The 2, the 4 and kRate agree with the two
    // channels, 32-bit samples and rate that the whole-clip test probes for.
    std::unique_ptr<zk::VideoFormatWriter> tlxWriter(const std::string& name)
    {
        zk::VideoCodecInfoTLX3 info;
        zk::VideoCodecSettings settings(kWidth, kHeight, zk::FrameRate(25, 1), &info);
        zk::File file(mediatest::scratch().file(name));
        return std::unique_ptr<zk::VideoFormatWriter>(
            root->getVideoFormatManager()->createWriterFor(file, settings, 2, 4, kRate));
    }
};

TEST_F(FileConverterJobTest, WholeClipWithResampledAudio)
{
    ASSERT_FALSE(clip().empty());
    ASSERT_FALSE(wav().empty());
    makeContexts(1);
    auto writer = tlxWriter("whole.mov");
    ASSERT_TRUE(writer);
    // Taken from the writer before it is moved into the converter, after which the pointer here is
    // null.
    const std::string path = writer->getOutputFile();
    auto tracker = trackerFor(path, {});
    // Attached before start(), so the end of the job cannot slip by unrecorded.
    TrackerRecorder recorder(*tracker);
    SourcePtr source = openClip();
    ASSERT_TRUE(source);
    ASSERT_EQ(source->getVideoFormatReader()->getFormatName(), "FFMPEG file");
    auto converter = std::make_unique<OpenFileConverter>(tracker, openWav(), source, std::move(writer));
    const int32_t block = converter->getSamplesPerBlock();
    pool.bind(*converter);
    converter->start();
    ASSERT_TRUE(recorder.waitForEnd(std::chrono::seconds(300)));
    ASSERT_EQ(tracker->getState(), ConversionTracker::Done);
    // Destroys the converter and the writer it owns before other programs open the file.
    converter.reset();

    EXPECT_EQ(mediatest::probe(path, "codec_tag_string"), "TLD3");
    const std::vector<writertest::ProbedPacket> packets = writertest::probePackets(path);
    ASSERT_EQ(packets.size(), size_t(kFrames));
    for (size_t i = 0; i < packets.size(); ++i)
        EXPECT_NEAR(packets[i].ptsTime, double(i) / 25.0, 1e-6) << i;
    EXPECT_EQ(writertest::probeStream(path, "a:0", "sample_rate"), std::to_string(kRate));
    EXPECT_EQ(writertest::probeStream(path, "a:0", "channels"), "2");
    EXPECT_EQ(writertest::probeStream(path, "a:0", "codec_name"), "pcm_s32le");

    // What the job's blocks were: the same job's audio side again, without the video.
    SourcePtr again = openClip();
    OpenFileConverter blocks(trackerFor(mediatest::scratch().file("unused.mov"), {}), openWav(), again,
                             tlxWriter("unused.mov"));
    // This second converter is never started; it has its own tracker and output name, so it leaves
    // the finished file alone.
    const Blocks expected = drain(blocks, 2);
    ASSERT_TRUE(expected.ended);
    float peak = 0.0f;
    // Finds the loudest sample over both channels; values of 100 or more are left out, so a stray
    // one cannot set the gain.
    for (const auto& ch : expected.channels)
        for (float v : ch)
            if (std::fabs(v) < 100.0f)
                peak = std::max(peak, std::fabs(v));
    // The written audio is expected to be scaled down only when it would pass full scale: a peak
    // of 1.25 gives 0.8, a peak of 1 or less leaves it as it is.
    const float gain = peak > 1.0f ? 1.0f / peak : 1.0f;

    const std::string raw =
        zk::testing::run(mediatest::command(mediatest::words("ffmpeg -nostdin -v error -i"), path,
                                            mediatest::words("-map 0:a -f f32le -")))
            .output;
    const size_t frames = raw.size() / (2 * sizeof(float));
    // The length may be off by one block at most: 88200 samples over 50 frames are 1764 a block,
    // or 0.04 s.
    EXPECT_NEAR(double(frames) / kRate, 2.0, double(block) / 44100.0);
    ASSERT_EQ(frames, expected.channels[0].size());
    std::vector<float> decoded(frames * 2);
    std::memcpy(decoded.data(), raw.data(), decoded.size() * sizeof(float));
    // One step of a signed 32-bit sample, 1 / 2^31, which is what rounding to integer PCM can
    // cost. The relative 1e-7 added below covers float rounding.
    const double step = 1.0 / 2147483648.0;
    for (size_t i = 0; i < frames; ++i)
        for (size_t ch = 0; ch < 2; ++ch)
        {
            const double want = double(expected.channels[ch][i] * gain);
            ASSERT_NEAR(double(decoded[i * 2 + ch]), want, step + std::fabs(want) * 1e-7) << "frame " << i;
        }
}

TEST_F(FileConverterJobTest, TrimmedClipStartsAtItsFrame)
{
    ASSERT_FALSE(clip().empty());
    makeContexts(1);
    const zk::ValueRange<double> trim(500.0, 1500.0);
    auto writer = tlxWriter("trimmed.mov");
    ASSERT_TRUE(writer);
    const std::string path = writer->getOutputFile();
    auto tracker = trackerFor(path, trim);
    TrackerRecorder recorder(*tracker);
    auto converter = std::make_unique<OpenFileConverter>(tracker, openWav(), openClip(), std::move(writer));
    // 500 ms falls in frame 12 (12.5) and 1500 ms in frame 37 (37.5); counted inclusively that is
    // 26.
    EXPECT_EQ(converter->getNumFrames(), 26u);
    pool.bind(*converter);
    converter->start();
    ASSERT_TRUE(recorder.waitForEnd(std::chrono::seconds(300)));
    ASSERT_EQ(tracker->getState(), ConversionTracker::Done);
    converter.reset();
    EXPECT_EQ(writertest::probePackets(path).size(), 26u);

    // The first frame the job renders is source frame 12, as ffmpeg decodes it.
    OpenFileConverter first(trackerFor(mediatest::scratch().file("first.mov"), trim), nullptr, openClip(),
                            tlxWriter("first.mov"));
    // Rendered directly on this thread, without a pool or a start; the first call gives the first
    // frame of the range.
    const zk::TextureRef texture = first.renderVideoFrame(*renderer);
    ASSERT_TRUE(texture);
    const zk::TextureRef rgba = zk::Texture::createClone(*renderer, *texture, 1.0f, 1.0f);
    ASSERT_TRUE(rgba);
    ASSERT_EQ(rgba->getWidth(), uint64_t(kWidth));
    ASSERT_EQ(rgba->getHeight(), uint64_t(kHeight));
    const std::vector<uint8_t> all = rgba->getPixels();
    std::vector<uint8_t> ours(size_t(kWidth) * kHeight * 4);
    // Rows in the pixel data are getHardwareWidth() pixels apart, which may be wider than the
    // picture. Copying row by row drops the padding, so the buffer lines up with the tightly
    // packed frame from ffmpeg.
    for (int y = 0; y < kHeight; ++y)
        std::memcpy(&ours[size_t(y) * kWidth * 4], &all[size_t(y) * rgba->getHardwareWidth() * 4], size_t(kWidth) * 4);
    const std::vector<uint8_t> want = mediatest::ffmpegFrame(clip(), 12, kWidth, kHeight);
    ASSERT_EQ(want.size(), ours.size());
    EXPECT_LE(mediatest::maxDifference(ours, want, 0x7), 2);
    // Frames next to it differ by more: the comparison tells them apart.
    EXPECT_GT(mediatest::maxDifference(ours, mediatest::ffmpegFrame(clip(), 11, kWidth, kHeight), 0x7), 2);
    EXPECT_GT(mediatest::maxDifference(ours, mediatest::ffmpegFrame(clip(), 13, kWidth, kHeight), 0x7), 2);
}

} // namespace
