#include "tarnel/media/QNAudioReadAheadBuffer.h"

#include "tarnel/media/tests/ReadAheadTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <utility>
#include <vector>

using readaheadtest::RampSource;
using Request = RampSource::Request;
using Range = zk::ValueRange<long long>;

namespace {

constexpr float sentinel = 777.0f;

// Reads count samples at position into a buffer of the given channels, the region starting at
// index pad with pad sentinel samples on both sides.
juce::AudioBuffer<float> readAt(const qn::AudioReadAheadBuffer& b, long long position, int count, int channels = 2,
                                int pad = 5)
{
    juce::AudioBuffer<float> out(channels, count + 2 * pad);
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill(out.getWritePointer(ch), sentinel, out.getNumSamples());
    b.readFromBuffer(juce::AudioSourceChannelInfo(&out, pad, count), position);
    return out;
}

// The window's memory from index 0 on, as stretches of source positions.
using Stretches = std::vector<std::pair<long long, int>>;

void expectContent(const juce::AudioBuffer<float>& out, const Stretches& stretches, int count, const char* name)
{
    const int pad = 5;
    int i = 0;
    for (const auto& [first, size] : stretches)
        for (int k = 0; k < size; ++k, ++i)
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ(out.getSample(ch, pad + i), RampSource::value(first + k, ch)) << name << " index " << i;
    for (; i < count; ++i)
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ(out.getSample(ch, pad + i), 0.0f) << name << " index " << i << " should be silent";
}

// Fills the whole memory with a window far from every case's, so a sample copied that the
// current window has not filled shows as a wrong value rather than as silence.
void fillElsewhere(qn::AudioReadAheadBuffer& b)
{
    b.startBuffering(500, true);
    while (b.fillNextBlock(22050))
    {
    }
}

enum class Prep
{
    start,
    unstarted,
    startThenStop,
};

struct FillCase
{
    const char* name;
    int length;
    Range loop;
    Prep prep;
    long long start;
    bool forward;
    int preFill; // a first fill whose requests are not checked; 0 for none
    int fill;
    bool result;
    std::vector<Request> requests;
    long long readPosition;
    bool active;
    int numFilled;
    std::vector<std::pair<long long, int>> offsets;
    long long windowPosition; // reading here starts at memory index 0
    Stretches content;
};

} // namespace

// Each case is checked by its source requests, its state afterwards, the offsets of a few
// positions and the whole memory read back through the window.
TEST(AudioReadAheadBuffer, FillsAndMapsLikeTheWorkedExamples)
{
    const FillCase cases[] = {
        {"forward across the loop max", 30, {100, 200}, Prep::start, 190, true, 0, 30, false,
         {{190, 0, 10}, {100, 10, 20}}, 120, false, 30, {{195, 5}, {105, 15}, {150, -40}}, 190,
         {{190, 10}, {100, 20}}},
        {"backward across the loop min", 30, {100, 200}, Prep::start, 110, false, 0, 30, false,
         {{100, 20, 10}, {180, 0, 20}}, 180, false, 30, {{185, 5}, {105, 25}}, 180, {{180, 20}, {100, 10}}},
        {"backward started on the loop min", 30, {100, 200}, Prep::start, 100, false, 0, 30, false,
         {{100, 30, 0}, {170, 0, 30}}, 170, false, 30, {{170, 0}, {199, 29}}, 170, {{170, 30}}},
        {"forward started on the loop max", 30, {100, 200}, Prep::start, 200, true, 0, 30, false,
         {{200, 0, 0}, {100, 0, 30}}, 130, false, 30, {{200, 0}, {100, 0}, {129, 29}}, 200, {{100, 30}}},
        {"forward in parts", 30, {100, 200}, Prep::start, 150, true, 0, 12, true, {{150, 0, 12}}, 162, true, 12,
         {{150, 0}, {170, 20}}, 150, {{150, 12}}},
        {"the rest of a nearly full window", 8, {0, 1000}, Prep::start, 10, true, 6, 10, false, {{16, 6, 2}}, 18,
         false, 8, {{10, 0}, {17, 7}}, 10, {{10, 8}}},
        {"an unstarted buffer", 8, {0, 1000}, Prep::unstarted, -1, true, 0, 10, false, {}, -1, false, 0, {}, 0, {}},
        {"a stopped buffer", 8, {0, 1000}, Prep::startThenStop, 10, true, 0, 10, false, {}, 10, false, 0, {}, 10, {}},
        {"a buffer of length 0", 0, {0, 1000}, Prep::start, 10, true, 0, 10, false, {}, 10, false, 0, {}, 10, {}},
        {"a negative count", 8, {0, 1000}, Prep::start, 10, true, 0, -3, true, {}, 10, true, 0, {}, 10, {}},
    };
    for (const auto& c : cases)
    {
        RampSource source(1000);
        qn::AudioReadAheadBuffer b(&source, c.length);
        if (c.prep != Prep::unstarted)
            fillElsewhere(b);
        if (!(c.loop == b.getLoopRange()))
            b.setLoopRange(c.loop);
        if (c.prep != Prep::unstarted)
            b.startBuffering(c.start, c.forward);
        if (c.prep == Prep::startThenStop)
            b.stopBuffering();
        if (c.preFill > 0)
            b.fillNextBlock(c.preFill);
        source.requests.clear();

        EXPECT_EQ(b.fillNextBlock(c.fill), c.result) << c.name;
        EXPECT_EQ(source.requests, c.requests) << c.name;
        EXPECT_EQ(b.getReadPosition(), c.readPosition) << c.name;
        EXPECT_EQ(b.isActive(), c.active) << c.name;
        EXPECT_EQ(b.getNumFilled(), c.numFilled) << c.name;
        for (const auto& [position, offset] : c.offsets)
            EXPECT_EQ(b.getBufferOffset(position), offset) << c.name << " position " << position;
        // A full or inactive buffer stays so, and asks its source nothing more.
        if (!c.result)
        {
            source.requests.clear();
            EXPECT_FALSE(b.fillNextBlock(22050)) << c.name;
            EXPECT_TRUE(source.requests.empty()) << c.name;
        }
        const int count = std::max(c.length, 16);
        expectContent(readAt(b, c.windowPosition, count), c.content, count, c.name);
    }
}

namespace {

struct LoopChangeCase
{
    const char* name;
    int length;
    long long start;
    bool forward;
    int fill;
    Range newRange;
    bool touched;
    std::optional<Request> nextRequest; // the fill after the change, when it goes on
};

} // namespace

TEST(AudioReadAheadBuffer, LoopChangesStopFillingOnlyWhenTheyTouchTheFilledPart)
{
    const LoopChangeCase cases[] = {
        {"the stored range", 50, 100, true, 10, {0, 1000}, false, Request{110, 10, 10}},
        {"a lower max, nothing filled", 50, 100, true, 0, {0, 900}, true, {}},
        {"a higher min, nothing filled", 50, 100, true, 0, {10, 1000}, true, {}},
        {"both ends outward", 50, 100, true, 20, {-50, 2000}, true, {}},
        // Filled 990 to 994 of a window that would wrap at 1000: neither end maps into it.
        {"a forward window across the max, away from its filled part", 50, 990, true, 5, {0, 2000}, false,
         Request{995, 5, 10}},
        {"backward, the new max in the filled part", 50, 500, false, 10, {0, 495}, true, {}},
    };
    for (const auto& c : cases)
    {
        RampSource source(1000);
        qn::AudioReadAheadBuffer b(&source, c.length);
        b.startBuffering(c.start, c.forward);
        if (c.fill > 0)
            b.fillNextBlock(c.fill);
        EXPECT_EQ(b.setLoopRange(c.newRange), c.touched) << c.name;
        EXPECT_TRUE(b.getLoopRange() == c.newRange) << c.name;
        EXPECT_EQ(b.isActive(), !c.touched) << c.name;
        EXPECT_EQ(b.getNumFilled(), c.fill) << c.name;
        EXPECT_EQ(b.getStartPosition(), c.start) << c.name;

        source.requests.clear();
        EXPECT_EQ(b.fillNextBlock(10), c.nextRequest.has_value()) << c.name;
        if (c.nextRequest)
        {
            ASSERT_FALSE(source.requests.empty()) << c.name;
            EXPECT_EQ(source.requests.front(), *c.nextRequest) << c.name;
        }
        else
        {
            EXPECT_TRUE(source.requests.empty()) << c.name;
        }
    }
}

namespace {

struct ReadCase
{
    const char* name;
    bool forward;
    int filled;
    long long position;
    int count;
    int channels;
};

} // namespace

// A window of 64 samples that ends or starts at 1000 with nothing wrapped, so a position's
// memory index is plain: each output sample is its position's value when the read starts inside
// the window and the sample is filled, silence otherwise.
TEST(AudioReadAheadBuffer, ReadsCopyWhatIsFilledAndClearTheRest)
{
    constexpr int length = 64;
    constexpr long long edge = 1000;
    const ReadCase cases[] = {
        {"before a forward window", true, 64, 900, 32, 2},
        {"starting before a forward window, ending in it", true, 64, 990, 32, 2},
        {"forward inside the filled part", true, 64, 1010, 20, 2},
        {"forward past the filled part", true, 20, 1010, 32, 2},
        {"forward past the window", true, 64, 1050, 32, 2},
        {"forward, nothing filled", true, 0, 1000, 16, 2},
        {"after a forward window", true, 64, 1064, 16, 2},
        {"backward, all below the filled part", false, 20, 940, 16, 2},
        {"backward, from below the filled part into it", false, 20, 970, 20, 2},
        {"backward inside the filled part", false, 64, 950, 30, 2},
        {"backward past the window", false, 64, 990, 20, 2},
        {"backward, nothing filled", false, 0, 950, 16, 2},
        {"a one-channel output", true, 64, 1000, 16, 1},
        {"a four-channel output", true, 40, 1030, 16, 4},
        {"a four-channel output, backward", false, 40, 950, 16, 4},
        {"a four-channel output outside the window", true, 64, 2000, 16, 4},
    };
    for (const auto& c : cases)
    {
        RampSource source(100000);
        qn::AudioReadAheadBuffer b(&source, length);
        fillElsewhere(b);
        b.startBuffering(edge, c.forward);
        if (c.filled > 0)
            b.fillNextBlock(c.filled);
        ASSERT_EQ(b.getNumFilled(), c.filled) << c.name;

        const long long windowStart = c.forward ? edge : edge - length;
        const long long offset = c.position - windowStart;
        const bool inWindow = offset >= 0 && offset < length;
        const int pad = 5;
        const auto out = readAt(b, c.position, c.count, c.channels, pad);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
            {
                const float got = out.getSample(ch, i);
                if (i < pad || i >= pad + c.count)
                {
                    ASSERT_EQ(got, sentinel) << c.name << ": written outside the region, channel " << ch << " index " << i;
                    continue;
                }
                const long long index = offset + (i - pad);
                const bool filled = c.forward ? index < c.filled : index >= length - c.filled;
                const bool copied = ch < 2 && inWindow && index < length && filled;
                const float want = copied ? RampSource::value(c.position + i - pad, ch) : 0.0f;
                ASSERT_EQ(got, want) << c.name << ": channel " << ch << " position " << c.position + i - pad;
            }
    }
}

// An empty or inverted loop would never end the wrap rule: filling stops at once and nothing lies
// in the window. The test's timeout catches a hang.
TEST(AudioReadAheadBuffer, EmptyAndInvertedLoopsStopFillingAndReadSilence)
{
    struct Case
    {
        const char* name;
        long long sourceLength;
        std::optional<Range> range;
        long long start;
        bool forward;
    };
    const Case cases[] = {
        {"a source of length 0", 0, {}, 0, true},
        {"a source of length 0, backward", 0, {}, 0, false},
        {"an inverted range", 1000, Range{200, 100}, 150, true},
        {"an inverted range, backward", 1000, Range{200, 100}, 150, false},
        {"an empty range", 1000, Range{300, 300}, 300, true},
    };
    for (const auto& c : cases)
    {
        RampSource source(c.sourceLength);
        qn::AudioReadAheadBuffer b(&source, 64);
        if (c.range)
            b.setLoopRange(*c.range);
        b.startBuffering(c.start, c.forward);
        EXPECT_FALSE(b.fillNextBlock(22050)) << c.name;
        EXPECT_FALSE(b.isActive()) << c.name;
        EXPECT_TRUE(source.requests.empty()) << c.name;
        for (long long p : {c.start - 1, c.start, c.start + 1, c.start + 64})
        {
            EXPECT_FALSE(b.isPositionBuffered(p, false)) << c.name << " position " << p;
            EXPECT_FALSE(b.isPositionBuffered(p, true)) << c.name << " position " << p;
            EXPECT_EQ(b.wrapPosition(p), p) << c.name;
            expectContent(readAt(b, p, 16), {}, 16, c.name);
        }
    }
}

// Offsets are worked out in 64 bits: a position 2^32 samples from the window must not alias into
// it, in a loop long enough to hold both.
TEST(AudioReadAheadBuffer, FarPositionsLieOutsideTheWindow)
{
    constexpr long long two32 = 1LL << 32;
    constexpr long long huge = std::numeric_limits<long long>::max();
    for (bool forward : {true, false})
    {
        RampSource source(1LL << 40);
        qn::AudioReadAheadBuffer b(&source, 100);
        const long long start = forward ? 5 : 105;
        b.startBuffering(start, forward);
        ASSERT_FALSE(b.fillNextBlock(100));
        const auto near = readAt(b, 5, 16);
        expectContent(near, {{5, 16}}, 16, "the window itself");
        for (long long p : {two32 + 5, two32 + 50, 5 - two32, 2 * two32 + 5, huge, -huge - 1})
        {
            const int offset = b.getBufferOffset(p);
            EXPECT_TRUE(offset < 0 || offset >= 100) << "position " << p << " maps to " << offset;
            EXPECT_FALSE(b.isPositionBuffered(p, false)) << "position " << p;
            expectContent(readAt(b, p, 16), {}, 16, forward ? "far, forward" : "far, backward");
        }
    }
}

// The wrap rule against a plain modulo in 128 bits, with distances of many loop lengths and
// ranges out to the ends of the 64-bit positions.
TEST(AudioReadAheadBuffer, WrapsAnyPositionIntoTheLoop)
{
    constexpr long long lo = std::numeric_limits<long long>::min();
    constexpr long long hi = std::numeric_limits<long long>::max();
    const Range ranges[] = {{100, 200}, {7, 8}, {-10, 10}, {lo, hi}, {lo, lo + 3}, {hi - 3, hi}, {0, 1LL << 40}};
    const long long positions[] = {0, 99, 100, 199, 200, 250, -1, 1000000000000050, -1000000000000000, lo, hi, lo + 1,
                                   hi - 1};
    RampSource source(1000);
    qn::AudioReadAheadBuffer b(&source, 16);
    for (const auto& r : ranges)
    {
        b.setLoopRange(r);
        for (long long p : positions)
        {
            const __int128 span = __int128(r.max) - r.min;
            __int128 m = (__int128(p) - r.min) % span;
            if (m < 0)
                m += span;
            const long long want = (long long)(r.min + m);
            EXPECT_EQ(b.wrapPosition(p), want) << "range [" << r.min << ", " << r.max << ") position " << p;
        }
    }
}
