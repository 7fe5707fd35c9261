/*
 * Feeds audio file sources blocks of per-sample transport positions and compares the rendered
 * samples with values computed from the known contents of generated files. A test opens a source,
 * prepares it, then plays blocks in order: update takes the positions, getNextAudioBlock renders
 * them, and the play position and started state carry over to the next block. Resampled output is
 * held bit for bit against a reference chain of JUCE's resampler. The creation tests add a current
 * audio context whose registry counts live sources; deletions are queued there, so the queue has
 * to be run before a count of zero can be expected.
 */
#include "video/tests/MediaTestSupport.h"

#include "tarnel/media/tests/AllocationCounter.h"
#include "tarnel/media/tests/AudioContextTestSupport.h"
#include "core/tasks/ZKDeferredDeletion.h"
#include "core/xml/ZKXmlUtils.h"
#include "tarnel/media/QNAudioFileSource.h"
#include "tarnel/media/QNAudioScrubbingSource.h"
#include "tarnel/media/QNAudioUtils.h"
#include "tarnel/media/ZKAudioObjectInitializer.h"
#include "tarnel/media/formats/QNAudioFormatManager.h"
#include "params/parameters/ZKParamContainer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <fstream>
#include <random>
#include <thread>

namespace {

// A float WAV, so gains read back exactly: 1.0 on both channels.
std::string dcFile()
{
    // The bar separates one expression a channel. With a constant 1.0 in the file, an output
    // sample is the gain itself, so the fade test compares output with fadeGain directly.
    return mediatest::generated("dc.wav", "-f lavfi -i aevalsrc=1|1:s=48000:d=1 -c:a pcm_f32le");
}

using mediatest::rampFile;
using mediatest::rampLength;
using mediatest::rampValue;

using TestContext = mediatest::TestAudioContext;

// A source over its own reader, outside any registry.
std::unique_ptr<qn::AudioFileSource> openSource(const std::string& path)
{
    // Static, so one manager serves every call and outlives the sources the tests hold as locals.
    static qn::AudioFormatManager formats;
    juce::AudioFormatReader* reader = formats.createReaderFor(juce::File(path));
    // A null result lets ASSERT_TRUE(source) end the test before a null reader gets to the
    // constructor.
    if (!reader)
        return nullptr;
    return std::make_unique<qn::AudioFileSource>(reader, juce::File(path), true);
}

// What block puts on one entry. The value is a fraction of the file's length: 0.5 means the
// middle, and the cases below show -0.2 landing on sample 0 and 1.0 on the last sample.
struct Event
{
    int index;
    uint32_t flags;
    double value = 0.0;
};

// One block of positions as the transport hands them over: one entry a sample.
zk::Positions block(int n, const std::vector<Event>& events, int32_t wrapMode = 0, double speed = 1.0)
{
    zk::Positions p(static_cast<size_t>(n));
    p.setSize(static_cast<size_t>(n));
    // Entries that no event names keep a default Position.
    for (int i = 0; i < n; ++i)
        p[static_cast<size_t>(i)] = zk::Position{};
    // An event replaces the flags of its entry and does not add to them. Of two events on one
    // index the later wins, so flags meant to act together have to be joined in a single event.
    for (const Event& e : events)
    {
        p[static_cast<size_t>(e.index)].flags = e.flags;
        p[static_cast<size_t>(e.index)].value = e.value;
    }
    p.setWrapMode(wrapMode);
    // The speed. The source multiplies it with the file's rate over the device's rate to get its
    // resampling ratio.
    p.userFactor = speed;
    return p;
}

// A block that does not advance, as the transport marks it: every entry NotPlaying, the first
// one also carrying the events given.
std::vector<Event> stillBlock(uint32_t firstEvents, double value = 0.0)
{
    // Both flags go into one event, because a second event on index 0 would overwrite the first.
    std::vector<Event> events{ { 0, firstEvents | qn::AudioFileSource::notPlayingFlag, value } };
    // 512 entries, so the result fits blocks of that size; a shorter block would be indexed past
    // its end.
    for (int i = 1; i < 512; ++i)
        events.push_back({ i, qn::AudioFileSource::notPlayingFlag });
    return events;
}

// NotPlaying on the entries from..to - 1 alone.
std::vector<Event> silentRun(int from, int to)
{
    std::vector<Event> events;
    for (int i = from; i < to; ++i)
        events.push_back({ i, qn::AudioFileSource::notPlayingFlag });
    return events;
}

// Samples the source leaves unwritten keep this value, so a range expected to be silent passes
// only if zeros were really written to it.
constexpr float sentinel = 7.0f;

// Feeds one block through update and getNextAudioBlock into a buffer full of the sentinel.
juce::AudioBuffer<float> play(qn::AudioFileSource& source, const zk::Positions& positions, int channels = 2)
{
    juce::AudioBuffer<float> out(channels, int(positions.size()));
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill(out.getWritePointer(ch), sentinel, out.getNumSamples());
    // update comes first: it hands over the positions that the rendering of this same block goes
    // by.
    source.update(zk::TimeInfo(), positions);
    source.getNextAudioBlock(juce::AudioSourceChannelInfo(out));
    return out;
}

// The gain i samples after a start. With fadeLength 192 it is 0 at i = 0, 0.5 - 0.5 * cos(pi / 2)
// = 0.5 at i = 96, and 1 from i = 192 on.
float fadeGain(int i, int fadeLength)
{
    if (i >= fadeLength)
        return 1.0f;
    // Worked out in double and narrowed at the end, which is why faded samples are compared with
    // ASSERT_FLOAT_EQ and not bit for bit.
    return float(0.5 - 0.5 * std::cos(juce::MathConstants<double>::pi * i / fadeLength));
}

// Drops the object manager singleton before and after each test, so nothing it holds passes from
// one test to the next.
class MediaAudioFileSourceTest : public ::testing::Test
{
protected:
    void SetUp() override { zk::AudioObjectManager::deleteInstance(); }
    void TearDown() override { zk::AudioObjectManager::deleteInstance(); }
};

TEST_F(MediaAudioFileSourceTest, FadeInIsARaisedCosineOfFourMilliseconds)
{
    const std::string dc = dcFile();
    ASSERT_FALSE(dc.empty());
    // The file is stereo; the mono pass checks that an output with fewer channels gets the same
    // fade.
    for (int channels : { 2, 1 })
    {
        SCOPED_TRACE(channels);
        auto source = openSource(dc);
        ASSERT_TRUE(source);
        source->prepareToPlay(512, 48000.0);
        // 0.004 s at 48000 samples a second is 192 samples.
        EXPECT_EQ(source->getFadeLength(), 192);
        const auto out = play(*source, block(512, { { 0, qn::AudioFileSource::startedFlag, 0.0 } }), channels);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_FLOAT_EQ(out.getSample(ch, i), fadeGain(i, 192)) << "channel " << ch << " sample " << i;
        // No fade is left for the next block.
        const auto next = play(*source, block(512, {}), channels);
        // An exact comparison: past the fade the gain has to be 1 itself, not merely close to it.
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ(next.getSample(0, i), 1.0f) << i;
    }
}

// What a range of the last block holds: silence, or the ramp from a file sample on (wrapping at
// the file's end), faded in from the range's start or not.
struct Span
{
    // The range is half open. { 100, 512, 0, true } covers output samples 100 to 511, with file
    // sample 0 heard at output sample 100 and the fade counted from there.
    int from;
    int to;
    long long firstSample; // -1: silence
    bool faded;
};

TEST_F(MediaAudioFileSourceTest, PositionFlagsStartStopMoveAndSilenceInsideABlock)
{
    const std::string ramp = rampFile();
    ASSERT_FALSE(ramp.empty());
    using S = qn::AudioFileSource;
    // The earlier blocks only bring the source into a state; their output is not checked. The last
    // block is compared over the expected spans, and samples outside those spans are left
    // unchecked.
    struct Case
    {
        const char* name;
        std::vector<std::vector<Event>> earlierBlocks;
        std::vector<Event> lastBlock;
        std::vector<Span> expected;
        // The transport flags every entry of a silent run: from here to the end of the block.
        int notPlayingFrom = -1;
    };
    // One started block of 512 moves the file position to 512, hence the 512 in many spans.
    // Silence does not hold the position back: after a silent run over entries 0 to 99 of the
    // second block, entry 100 plays file sample 512 + 100 = 612. A start at 1.0 plays the last
    // sample once and then wraps to sample 0.
    const Case cases[] = {
        { "Started at 1.0 moves to the last sample", {}, { { 0, S::startedFlag, 1.0 } },
          { { 0, 512, rampLength - 1, true } } },
        { "Started at -0.2 moves to sample 0", {}, { { 0, S::startedFlag, -0.2 } }, { { 0, 512, 0, true } } },
        { "Started at 0.5 moves to the middle", {}, { { 0, S::startedFlag, 0.5 } },
          { { 0, 512, rampLength / 2, true } } },
        { "a block without flags while playing is rendered whole", { { { 0, S::startedFlag, 0.0 } } }, {},
          { { 0, 512, 512, false } } },
        { "Started at sample 100 clears before it and fades from it", {}, { { 100, S::startedFlag, 0.0 } },
          { { 0, 100, -1, false }, { 100, 512, 0, true } } },
        // At the file's own rate the jump lands on its entry: no resampler holds samples read
        // ahead from before it.
        { "ChangedPosition jumps without a fade", { { { 0, S::startedFlag, 0.0 } } },
          { { 200, S::changedPositionFlag, 0.25 } },
          { { 0, 200, 512, false }, { 200, 512, rampLength / 4, false } } },
        { "NotPlaying on the last entries silences them and what precedes them",
          { { { 0, S::startedFlag, 0.0 } } },
          {}, { { 0, 512, -1, false } }, 400 },
        { "NotPlaying after an event silences from the event on", { { { 0, S::startedFlag, 0.0 } } },
          { { 100, S::changedPositionFlag, 0.5 } }, { { 0, 100, 512, false }, { 100, 512, -1, false } }, 300 },
        { "Stopped clears what follows", { { { 0, S::startedFlag, 0.0 } } }, { { 200, S::stoppedFlag } },
          { { 0, 200, 512, false }, { 200, 512, -1, false } } },
        // Events on entries that do not advance still count; only their samples are silent.
        { "Started while not advancing plays, faded, once the clock moves", { stillBlock(S::startedFlag, 0.25) }, {},
          { { 0, 512, rampLength / 4, true } } },
        { "Started at sample 100 while not advancing keeps the block silent", {},
          { { 100, S::startedFlag | S::notPlayingFlag, 0.0 } }, { { 0, 512, -1, false } }, 101 },
        { "Stopped while not advancing makes the next start fade in",
          { { { 0, S::startedFlag, 0.0 } }, stillBlock(S::stoppedFlag) }, { { 0, S::startedFlag, 0.5 } },
          { { 0, 512, rampLength / 2, true } } },
        { "ChangedPosition while not advancing moves for when play goes on",
          { { { 0, S::startedFlag, 0.0 } }, stillBlock(S::changedPositionFlag, 0.5) }, {},
          { { 0, 512, rampLength / 2, false } } },
        // The unflagged entry that ends the run, not a flagged one, lets the rest of the block sound.
        { "a silent run that ends inside the block plays on after it", { { { 0, S::startedFlag, 0.0 } } },
          silentRun(0, 100), { { 100, 512, 612, false } } },
        { "stopped and unflagged stays silent", { { { 0, S::startedFlag, 0.0 } }, { { 0, S::stoppedFlag } } }, {},
          { { 0, 512, -1, false } } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new source for each case, so no position or started state leaks in from the case
        // before.
        auto source = openSource(ramp);
        ASSERT_TRUE(source);
        source->prepareToPlay(512, 48000.0);
        for (const auto& events : c.earlierBlocks)
            play(*source, block(512, events));
        std::vector<Event> last = c.lastBlock;
        // With the default of -1 the loop ends at once. The case with an event on entry 100 begins
        // its run at 101, since a NotPlaying event on 100 would replace the Started flag there.
        for (int i = c.notPlayingFrom; i >= 0 && i < 512; ++i)
            last.push_back({ i, S::notPlayingFlag });
        const auto out = play(*source, block(512, last));
        for (const Span& span : c.expected)
            for (int i = span.from; i < span.to; ++i)
                for (int ch = 0; ch < 2; ++ch)
                {
                    float expected = 0.0f;
                    // The modulo follows the wrap at the file's end: with firstSample at
                    // rampLength - 1, sample i = 1 of the span expects file sample 0. The fade
                    // index counts from the span's start, not from the block's.
                    if (span.firstSample >= 0)
                        expected = rampValue((span.firstSample + i - span.from) % rampLength, ch) *
                                   (span.faded ? fadeGain(i - span.from, 192) : 1.0f);
                    ASSERT_FLOAT_EQ(out.getSample(ch, i), expected) << "channel " << ch << " sample " << i;
                }
    }
}

// Counts the calls and keeps the source that came with the last one, so a test can check both how
// often and for whom it was told.
struct FinishCounter : qn::AudioFileSourceListener
{
    void audioFileSourceFinished(qn::AudioFileSource* source) override
    {
        ++calls;
        last = source;
    }
    int calls = 0;
    qn::AudioFileSource* last = nullptr;
};

TEST_F(MediaAudioFileSourceTest, IsFinishedTellsListenersOnlyWhenPlayingOnceAndClearing)
{
    const std::string ramp = rampFile();
    ASSERT_FALSE(ramp.empty());
    // Of these wrap modes, 3 alone is expected to report the end; the same finished bits under 0,
    // 1 and 4 must stay without a call.
    for (int32_t wrapMode : { 0, 1, 3, 4 })
    {
        SCOPED_TRACE(wrapMode);
        auto source = openSource(ramp);
        ASSERT_TRUE(source);
        FinishCounter listener;
        source->addListener(listener, false);
        source->prepareToPlay(512, 48000.0);
        play(*source, block(512, { { 0, qn::AudioFileSource::startedFlag, 0.0 } }, wrapMode));
        // Starting is no finish, so nothing may have been reported yet in any of the modes.
        EXPECT_EQ(listener.calls, 0);
        // Both finished bits in one block still make one call.
        play(*source, block(512, { { 300, 128 }, { 301, 256 } }, wrapMode));
        EXPECT_EQ(listener.calls, wrapMode == 3 ? 1 : 0);
        if (wrapMode == 3)
        {
            EXPECT_EQ(listener.last, source.get());
        }
        // The listener is declared after the source and so is destroyed before it. Removing it
        // here keeps the source from holding on to a dead listener.
        source->removeListener(listener);
    }
}

// Checks the ratio first by its reported value and then by its effect on where a known step in the
// file comes out.
TEST_F(MediaAudioFileSourceTest, ResamplesAtSpeedTimesTheRateRatio)
{
    // A step from 0 to 1 at file sample 44100 of a 44100 Hz file.
    const std::string step = mediatest::generated("step44100.wav", "-f lavfi -i aevalsrc=gte(n\\,44100):s=44100:d=2 -c:a pcm_f32le");
    ASSERT_FALSE(step.empty());
    auto source = openSource(step);
    ASSERT_TRUE(source);
    source->prepareToPlay(480, 48000.0);

    struct Case
    {
        double speed;
        // File samples used for each output sample. Speed 1 gives 44100 / 48000 = 0.91875 and
        // speed 2 gives 1.8375, while zero and negative speeds are held at a tiny positive ratio.
        double ratio;
    } cases[] = { { 1.0, 44100.0 / 48000.0 }, { 2.0, 2 * 44100.0 / 48000.0 }, { 0.0, 0.00001 }, { -1.0, 0.00001 } };
    for (const Case& c : cases)
    {
        // The ratio is read after a block has been played at that speed; the audio itself is of no
        // interest here.
        play(*source, block(480, {}, 0, c.speed));
        EXPECT_DOUBLE_EQ(source->getResamplingRatio(), c.ratio) << c.speed;
    }

    // 48000 output samples take the 44100 file samples before the step: it shows at output
    // sample 48000, within one.
    auto fresh = openSource(step);
    fresh->prepareToPlay(480, 48000.0);
    // Stays -1 if the step never shows, which then fails the EXPECT_NEAR below.
    int stepAt = -1;
    // 110 blocks of 480 reach output sample 52800. The step is due at the start of block 100, so
    // there is room for it to come late and still be found.
    for (int b = 0; b < 110 && stepAt < 0; ++b)
    {
        const auto out =
            play(*fresh, block(480, b == 0 ? std::vector<Event>{ { 0, qn::AudioFileSource::startedFlag, 0.0 } }
                                           : std::vector<Event>{}));
        // Interpolation can smear the step over neighbouring samples, so the first sample at or
        // above half height counts as the step.
        for (int i = 0; i < 480 && stepAt < 0; ++i)
            if (out.getSample(0, i) >= 0.5f)
                stepAt = b * 480 + i;
    }
    EXPECT_NEAR(stepAt, 48000, 1);
}

// A float WAV of the given samples, the same on both channels, at 48000 Hz.
std::string floatWav(const std::string& name, const std::vector<float>& samples)
{
    // Written by hand so that the exact bits of each sample are under the test's control. The
    // result is an empty string if writing failed.
    const std::string path = mediatest::scratch().file(name);
    std::ofstream out(path, std::ios::binary);
    // WAV fields are little-endian, lowest byte first: 48000 is 0xbb80 and goes out as 80 bb 00
    // 00.
    const auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.put(char((v >> (8 * i)) & 0xff));
    };
    const auto u16 = [&](uint16_t v) {
        out.put(char(v & 0xff));
        out.put(char(v >> 8));
    };
    // Two channels of four bytes for each sample: 4800 samples make 38400 bytes.
    const uint32_t bytes = uint32_t(samples.size() * 2 * sizeof(float));
    out.write("RIFF", 4);
    // The RIFF size counts what follows it: 4 bytes for WAVE, 24 for the fmt chunk with its
    // header, and 8 for the data header, 36 in all, plus the samples.
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(3); // IEEE float
    u16(2);
    u32(48000);
    // Bytes a second: a frame of two 4-byte samples is 8 bytes.
    u32(48000 * 8);
    u16(8);
    u16(32);
    out.write("data", 4);
    u32(bytes);
    // The bytes go out as they lie in memory, so negative zeros, NaNs and denormals reach the file
    // unchanged. On a little-endian host that is also the order WAV wants.
    for (float v : samples)
        for (int ch = 0; ch < 2; ++ch)
            out.write(reinterpret_cast<const char*>(&v), sizeof(v));
    // The stream closes as the function returns, so the caller finds the file complete.
    return out ? path : std::string();
}

// Lets samples be compared by bit pattern. With == a NaN would differ from itself and -0 would
// pass for +0.
uint32_t bitsOf(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, sizeof(b));
    return b;
}

TEST_F(MediaAudioFileSourceTest, AtTheFilesOwnRateEverySampleComesOutAsTheFileHasIt)
{
    // Values a resampler's interpolation a + 0 * (b - a) does not keep: -0 before a positive
    // sample turns +0, and the sample before an infinite one turns NaN.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 1e-40f and its negative are denormals, which arithmetic that flushes small values would turn
    // into zero.
    const std::vector<float> pattern = { 0.25f, -0.0f, 0.5f, 0.75f, inf, -0.5f, -inf, 0.125f, nan, -0.0f,
                                         1e-40f, -1e-40f, 0.0f, -1.0f };
    std::vector<float> samples;
    // The leading 192 zeros sit under the fade-in, where a gain other than 1 would alter real
    // values.
    for (int i = 0; i < 4800; ++i)
        samples.push_back(i < 192 ? 0.0f : pattern[size_t(i) % pattern.size()]);
    const std::string path = floatWav("specials.wav", samples);
    ASSERT_FALSE(path.empty());
    auto source = openSource(path);
    ASSERT_TRUE(source);
    source->prepareToPlay(512, 48000.0);
    // The fade-in covers the first 192 samples, which are silent.
    for (int b = 0; b * 512 < int(samples.size()) - 512; ++b)
    {
        const auto out = play(*source, block(512, b == 0 ? std::vector<Event>{ { 0, qn::AudioFileSource::startedFlag, 0.0 } }
                                                        : std::vector<Event>{}));
        for (int i = 0; i < 512; ++i)
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ(bitsOf(out.getSample(ch, i)), bitsOf(samples[size_t(b * 512 + i)]))
                    << "block " << b << " sample " << i << " channel " << ch;
    }
}

// The old chain in miniature: JUCE's resampler straight over a scrubbing source of the file,
// started at sample 0.
struct ResampledReference
{
    // Deliberately sends every block through the resampler, even at ratio 1, so its filter and
    // interpolation state is always that of an unbroken run.
    explicit ResampledReference(const std::string& path)
    {
        static qn::AudioFormatManager formats;
        // The true makes the reader source own and delete the reader.
        auto input = std::make_shared<juce::AudioFormatReaderSource>(formats.createReaderFor(juce::File(path)), true);
        scrubber = std::make_unique<qn::AudioScrubbingSource>(std::move(input));
        // The false leaves the scrubber with its unique_ptr; the resampler only points to it.
        resampler = std::make_unique<juce::ResamplingAudioSource>(scrubber.get(), false, 2);
        // Preparing the resampler also prepares the scrubber beneath it.
        resampler->prepareToPlay(512, 48000.0);
        scrubber->start();
        scrubber->setNextReadPosition(0);
    }
    juce::AudioBuffer<float> next(double ratio)
    {
        juce::AudioBuffer<float> out(2, 512);
        resampler->setResamplingRatio(ratio);
        resampler->getNextAudioBlock(juce::AudioSourceChannelInfo(out));
        return out;
    }
    // Declared before the resampler and therefore destroyed after it, so the resampler's raw
    // pointer stays valid for its whole life.
    std::unique_ptr<qn::AudioScrubbingSource> scrubber;
    std::unique_ptr<juce::ResamplingAudioSource> resampler;
};

TEST_F(MediaAudioFileSourceTest, SpeedLeavingOneResamplesOnAsTheResamplerAlwaysDid)
{
    // A sine with a click, so a filter that starts from the wrong state shows.
    const std::string tone =
        mediatest::generated("tone48000.wav", "-f lavfi -i aevalsrc=0.5*sin(2*PI*997*t)+0.25*eq(n\\,3000):s=48000:d=1 -ac 2 -c:a pcm_f32le");
    ASSERT_FALSE(tone.empty());
    // Speeds a block; the file is at the device's rate, so 1 plays directly.
    const std::vector<std::vector<double>> cases = {
        { 1, 1, 1, 1, 1, 1, 1, 1 },
        { 1, 1, 2, 2, 2, 2, 2, 2 },      // down: the filter runs on the input
        { 1, 1, 1, 0.5, 0.5, 0.5, 0.5 }, // up: on the output
        { 1, 0.75, 0.75, 1.25, 1, 1, 1 },
        { 1, 1, 1.00005, 1.00005, 1.00005, 1.00005 }, // near 1: no filter, interpolation
        { 1.5, 1, 1, 1, 1, 1, 1, 1 },
        { 1, 1, 1, 1.5, 1, 1, 1, 1 },
    };
    // Each case checks a change of speed against a resampler that has been running since sample 0.
    // In { 1, 1, 2, ... } blocks 0 and 1 play directly, yet block 2 must sound as if the resampler
    // had already worked through those 1024 samples. The click at file sample 3000 falls in block
    // 3, which covers 2048 to 3071.
    for (const auto& speeds : cases)
    {
        std::string name;
        for (double v : speeds)
            name += std::to_string(v) + " ";
        SCOPED_TRACE(name);
        auto source = openSource(tone);
        ASSERT_TRUE(source);
        source->prepareToPlay(512, 48000.0);
        // Built anew for each case, so both chains start at sample 0 and take the same sequence of
        // ratios.
        ResampledReference reference(tone);
        for (size_t b = 0; b < speeds.size(); ++b)
        {
            const std::vector<Event> events =
                b == 0 ? std::vector<Event>{ { 0, qn::AudioFileSource::startedFlag, 0.0 } } : std::vector<Event>{};
            const zk::Positions positions = block(512, events, 0, speeds[b]);
            // The buffer and the positions are made before the counter is armed, so the count
            // covers getNextAudioBlock alone.
            juce::AudioBuffer<float> out(2, 512);
            source->update(zk::TimeInfo(), positions);
            mediatest::AllocationCounter::arm();
            source->getNextAudioBlock(juce::AudioSourceChannelInfo(out));
            EXPECT_EQ(mediatest::AllocationCounter::disarm(), 0u) << "block " << b;
            // File and device both run at 48000 Hz, so the speed is the ratio.
            const auto expected = reference.next(speeds[b]);
            // The first block fades in over 192 samples; the reference does not.
            for (int i = b == 0 ? 192 : 0; i < 512; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    ASSERT_EQ(bitsOf(out.getSample(ch, i)), bitsOf(expected.getSample(ch, i)))
                        << "block " << b << " sample " << i << " channel " << ch;
        }
    }
}

TEST_F(MediaAudioFileSourceTest, RepeatedPreparationWithTheSameValuesAllocatesNothing)
{
    auto source = openSource(rampFile());
    ASSERT_TRUE(source);
    // The first preparation may allocate, so it comes before the counter is armed.
    source->prepareToPlay(512, 48000.0);
    mediatest::AllocationCounter::arm();
    source->prepareToPlay(512, 48000.0);
    source->prepareToPlay(512, 48000.0);
    EXPECT_EQ(mediatest::AllocationCounter::disarm(), 0u);
    // Another rate remakes the fade.
    source->prepareToPlay(512, 44100.0);
    // 0.004 * 44100 is 176.4, cut to whole samples.
    EXPECT_EQ(source->getFadeLength(), 176);
}

TEST_F(MediaAudioFileSourceTest, InfoTextNamesFormatRateChannelsDurationAndTempo)
{
    const std::string stereo =
        mediatest::generated("info_stereo.wav", "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2.5 -ac 2 -c:a pcm_s16le");
    const std::string mono =
        mediatest::generated("info_mono.wav", "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2.5 -ac 1 -c:a pcm_s16le");
    ASSERT_FALSE(stereo.empty());
    ASSERT_FALSE(mono.empty());
    struct Case
    {
        // A reference to one of the two paths above, which outlive the array.
        const std::string& file;
        double tempo; // 0: no analysis
        const char* expected;
    } cases[] = {
        { stereo, 0.0, "WAV file, 44.100kHz, Stereo\r\n00:00:02.500" },
        { stereo, 120.0, "WAV file, 44.100kHz, Stereo\r\n00:00:02.500, 120.00 BPM" },
        { stereo, -1.0, "WAV file, 44.100kHz, Stereo\r\n00:00:02.500, BPM Unknown" },
        { mono, 0.0, "WAV file, 44.100kHz, Mono\r\n00:00:02.500" },
    };
    for (const Case& c : cases)
    {
        auto source = openSource(c.file);
        ASSERT_TRUE(source);
        // A tempo of 0 leaves the source without an analysis, and the text then has no BPM part. A
        // tempo of -1 does set an analysis, which is shown as BPM Unknown.
        if (c.tempo != 0.0)
            source->setAnalysis(std::make_shared<qn::AudioFileAnalysis>(qn::AudioFileAnalysis{ c.tempo }));
        EXPECT_EQ(qn::getAudioSourceInfoText(source.get()), juce::String(c.expected));
        // The duration is in milliseconds: 2.5 s of audio gives 2500.
        EXPECT_DOUBLE_EQ(source->getDuration(), 2500.0);
    }
    EXPECT_EQ(qn::getAudioSourceInfoText(nullptr), juce::String());
}

// ---------------------------------------------------------------------------------------------

class MediaAudioSourceCreationTest : public MediaAudioFileSourceTest
{
protected:
    // The base class clears the manager first; then the context becomes current, so that sources
    // created by the test register with its registry.
    void SetUp() override
    {
        MediaAudioFileSourceTest::SetUp();
        qn::setCurrentAudioContext(&context);
    }
    void TearDown() override
    {
        // Taking the context back also clears it as the current one, and the next check relies on
        // that. This runs before the context member is destroyed, so no pointer to it stays
        // behind.
        EXPECT_EQ(qn::takeCurrentAudioContext(), &context);
        EXPECT_FALSE(qn::hasCurrentAudioObjectInitializer());
        MediaAudioFileSourceTest::TearDown();
    }
    // Runs the deletions queued for the message thread, on a thread of their own.
    void deleteQueued()
    {
        // The join matters: callers read the registry count right after this returns, and the
        // deletions have to be done by then.
        std::thread message([] { zk::AudioObjectManager::getInstance().deleteObjects(); });
        message.join();
    }

    TestContext context;
};

TEST_F(MediaAudioSourceCreationTest, SavedStateMakesASourceThatReadsItsParams)
{
    const std::string ramp = rampFile();
    ASSERT_FALSE(ramp.empty());
    ASSERT_EQ(qn::getCurrentAudioObjectInitializer(), &context.registry);

    // A source writes its file and its container.
    std::string saved;
    {
        std::shared_ptr<qn::AudioFileSource> original(qn::AudioFileSource::createForFile(juce::File(ramp)),
                                                      zk::deleteAudioObject);
        ASSERT_TRUE(original);
        EXPECT_EQ(context.registry.getNumObjects(), 1u);
        // A parameter of its own, so the container that gets saved is not empty.
        original->getParams()->addParamDouble("Gain", 1.0, false);
        saved = zk::XmlUtils::writeXmlToString(*original, true);
    }
    // Runs whatever deletion the end of the scope left waiting, so that the count after it is
    // final.
    deleteQueued();
    EXPECT_EQ(context.registry.getNumObjects(), 0u);
    EXPECT_NE(saved.find("<AudioFileSource name=\"AudioFileSource\" FileName=\"" + ramp + "\">"), std::string::npos)
        << saved;
    EXPECT_NE(saved.find("<Params name=\"Params\">"), std::string::npos) << saved;

    const std::string state =
        "<AudioFileSource FileName=\"" + ramp + "\"><Params name=\"Params\" altName=\"Saved\"/></AudioFileSource>";
    // The nodes belong to the document, so it has to stay alive while the source is created from
    // its first node.
    auto document = zk::XmlUtils::loadXmlFromString(state, false);
    ASSERT_TRUE(document);
    std::shared_ptr<qn::AudioSource> made = qn::createAudioSourceFromXmlInCurrentContext(document->first_node());
    ASSERT_TRUE(made);
    auto* file = dynamic_cast<qn::AudioFileSource*>(made.get());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->getFile().getFullPathName().toStdString(), ramp);
    // The alternative name appears only in the XML, so finding it here shows that the Params
    // element was read into the source.
    EXPECT_EQ(made->getParams()->getAltName(), "Saved");
    EXPECT_EQ(context.registry.getNumObjects(), 1u);

    // Dropped on another thread, it waits for the message thread, still registered.
    std::thread audio([dropped = std::move(made)]() mutable { dropped.reset(); });
    // The reference was moved into the thread, so after the join nobody holds the source. Its
    // registration still lasts until the queue is run.
    audio.join();
    EXPECT_EQ(context.registry.getNumObjects(), 1u);
    deleteQueued();
    EXPECT_EQ(context.registry.getNumObjects(), 0u);
}

TEST_F(MediaAudioSourceCreationTest, StatesThatNameNoReadableFileGiveNoSource)
{
    const std::string ramp = rampFile();
    const std::string noise = mediatest::scratch().file("noise.wav");
    {
        // The fixed seed gives the same bytes on every run. The enclosing scope closes the stream,
        // so the file is complete before a source is asked to read it.
        std::mt19937 random(73);
        std::ofstream out(noise, std::ios::binary);
        for (int i = 0; i < 4096; ++i)
            out.put(char(random()));
    }
    // A header with an empty data chunk.
    const std::string empty = mediatest::scratch().file("empty.wav");
    {
        const unsigned char header[44] = { 'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                           16, 0, 0, 0, 1, 0, 2, 0, 0x44, 0xac, 0, 0, 0x10, 0xb1, 2, 0,
                                           4, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0 };
        std::ofstream out(empty, std::ios::binary);
        out.write(reinterpret_cast<const char*>(header), sizeof(header));
    }
    const std::string cases[] = {
        "<AudioFileSource FileName=\"" + ramp + "\"/>",
        "<VideoSource FileName=\"" + ramp + "\"/>",
        "<AudioFileSource/>",
        "<AudioFileSource FileName=\"" + noise + "\"/>",
        "<AudioFileSource FileName=\"" + empty + "\"/>",
        "<AudioFileSource FileName=\"" + mediatest::scratch().file("missing.wav") + "\"/>",
        "<AudioFileSource FileName=\"\"/>",
        "<AudioFileSource FileName=\"relative.wav\"/>",
    };
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(cases[i]);
        auto document = zk::XmlUtils::loadXmlFromString(cases[i], false);
        ASSERT_TRUE(document);
        auto made = qn::createAudioSourceFromXmlInCurrentContext(document->first_node());
        // Entry 0 is the control: it has the right element name and a readable file. The others
        // each break one of these, so a null result is put down to that one change.
        EXPECT_EQ(made != nullptr, i == 0);
        EXPECT_EQ(qn::AudioFileSource::createForFile(juce::File(noise)), nullptr);
    }
    // Clears the source made by entry 0. The zero count then also shows that the failed attempts
    // left nothing registered.
    deleteQueued();
    EXPECT_EQ(context.registry.getNumObjects(), 0u);
}

// A second description for the map test. The creating and saving methods return null because that
// test looks at the map's entries and never makes a source from them.
struct OtherKindInfo : qn::AudioSource::CreationInfo
{
    OtherKindInfo() : qn::AudioSource::CreationInfo(7, "OtherSource", "Other") {}
    qn::AudioSource* createAudioSource(const std::string&) override { return nullptr; }
    qn::AudioSource* createAudioSourceFromXML(const zk::XmlNode*) override { return nullptr; }
    qn::AudioSource* createAudioSource(std::weak_ptr<zk::XmlState>) override { return nullptr; }
    zk::XmlNode* saveSourceToXML(zk::XmlPool&, zk::XmlCapable*) override { return nullptr; }
};

TEST_F(MediaAudioSourceCreationTest, CreationMapKeepsTheFirstInfoOfADescriptionAndFiltersByKind)
{
    qn::AudioSourceCreationMap map;
    qn::fillAudioSourceCreationMap(map);
    // Kept to compare identity later: the map must still hold this same info, not an equal one.
    const auto fileInfo = map.at("AudioFileSource");
    qn::addAudioSourceCreationInfo(map, new OtherKindInfo());
    // Has the same description as the info already there, so it must be turned away and the size
    // stays at 2, one file entry and one other.
    qn::addAudioSourceCreationInfo(map, new qn::AudioFileSource::CreationInfo());
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.at("AudioFileSource"), fileInfo);

    const auto files = qn::getAudioSourceCreationInfosOfKind(map, 3);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files.begin()->first, "AudioFileSource");
    EXPECT_EQ(files.begin()->second->getDisplayName(), "Audio File");
    EXPECT_EQ(files.begin()->second->getUniqueId(), "AUDIO_GENERATOR_SRC");
    EXPECT_EQ(files.begin()->second->getCategoryName(), "Audio");
    // No info in the map is of kind 4, and the filter answers with an empty map.
    EXPECT_TRUE(qn::getAudioSourceCreationInfosOfKind(map, 4).empty());
}

TEST_F(MediaAudioFileSourceTest, EventDumpNamesTheFlagsOfEveryFlaggedEntry)
{
    mediatest::TempDir folder;
    const juce::File target(folder.file("events.txt"));
    // The index in the list is the entry number in the dump, and entries with no flags are
    // skipped. Entry 1 with 1 | 4 gives Started ChangedPosition. Bits without a name add nothing:
    // entry 3 sets three bits and prints two names.
    ASSERT_TRUE(qn::AudioFileSource::writePositionEvents({ 0, 1 | 4, 0, 128 | 512 | 0x40, 1024 | 8192 }, target));
    // The second call appends to the same file, each dump closed by an empty line, so both show up
    // in the text below.
    ASSERT_TRUE(qn::AudioFileSource::writePositionEvents({ 2 }, target));
    EXPECT_EQ(target.loadFileAsString(),
              "1: Started ChangedPosition \n3: IsFinished NotPlaying \n4: DurationIsZero \n\n0: Stopped \n\n");
    // The parent folder does not exist, so the file cannot be opened and the failure comes back as
    // false.
    EXPECT_FALSE(qn::AudioFileSource::writePositionEvents({ 1 }, juce::File(folder.file("missing/events.txt"))));
}

} // namespace
