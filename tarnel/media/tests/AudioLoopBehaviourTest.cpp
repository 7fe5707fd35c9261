/*
 * Checks how a playback position moves, turns or stops at the ends of its range when looping,
 * bouncing, playing once, holding or scrubbing. Tables pair an input Step with the one expected
 * after advance(), which changes its argument in place and returns whether a loop end was hit.
 * Ranges are half-open, so 999 is the last position of {0, 1000}. A further test covers how the
 * range and the loop range limit each other.
 */
#include "tarnel/media/QNAudioLoopBehaviour.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using Step = qn::AudioLoopBehaviour::Step;
using Range = zk::ValueRange<long long>;

TEST(AudioLoopBehaviour, EndsOfTheLoopByBehaviour)
{
    using Make = std::function<std::unique_ptr<qn::AudioLoopBehaviour>()>;
    const Range r{0, 1000};
    const Make loop = [&] { return std::make_unique<qn::AudioLoopBehaviour>(r); };
    const Make bounce = [&] { return std::make_unique<qn::AudioBounce>(r); };
    const Make once = [&] { return std::make_unique<qn::AudioPlayOnce>(r); };
    const Make hold = [&] { return std::make_unique<qn::AudioPlayOnceHold>(r); };
    const struct
    {
        const char* name;
        Make make;
        // The inputs leave playing and finished at their defaults. On a hit, count is cut to the
        // samples before the end: 20 from 990 gives 1000 - 990 = 10, 20 backwards from 5 gives 5,
        // and from 1200, already past the end, 0 rather than a negative number. Only play once and
        // hold keeps the full 20.
        Step in;
        bool hit;
        Step out;
    } cases[] = {
        {"loop, forward", loop, {20, 990, true}, true, {10, 0, true, true, false}},
        {"bounce, forward", bounce, {20, 990, true}, true, {10, 999, false, true, false}},
        {"play once, forward", once, {20, 990, true}, true, {10, 999, true, false, true}},
        {"play once and hold, forward", hold, {20, 990, true}, true, {20, 999, true, true, true}},
        {"loop, backward", loop, {20, 5, false}, true, {5, 999, false, true, false}},
        {"bounce, backward", bounce, {20, 5, false}, true, {5, 0, true, true, false}},
        {"play once, backward", once, {20, 5, false}, true, {5, 0, false, false, true}},
        {"play once and hold, backward", hold, {20, 5, false}, true, {20, 0, false, true, true}},
        {"loop, forward short of the end", loop, {9, 990, true}, false, {9, 999, true, true, false}},
        {"bounce, backward onto the start", bounce, {5, 5, false}, false, {5, 0, false, true, false}},
        {"play once, forward past the end", once, {20, 1200, true}, true, {0, 999, true, false, true}},
    };
    for (const auto& c : cases)
    {
        auto b = c.make();
        Step s = c.in;
        EXPECT_EQ(b->advance(s), c.hit) << c.name;
        EXPECT_EQ(s.count, c.out.count) << c.name;
        EXPECT_EQ(s.position, c.out.position) << c.name;
        EXPECT_EQ(s.forward, c.out.forward) << c.name;
        EXPECT_EQ(s.playing, c.out.playing) << c.name;
        EXPECT_EQ(s.finished, c.out.finished) << c.name;
        // A clone behaves the same.
        auto copy = b->clone();
        // The clone is taken after b has advanced and is compared with a newly made behaviour, so
        // the earlier step must leave no trace in it.
        Step a = c.in, d = c.in;
        EXPECT_EQ(c.make()->advance(a), copy->advance(d)) << c.name;
        EXPECT_EQ(a.position, d.position) << c.name;
    }
}

TEST(AudioLoopBehaviour, RangesAndConstraints)
{
    qn::AudioLoopBehaviour b({0, 1000});
    b.setLoopRange({-50, 2000});
    EXPECT_EQ(b.getLoopRange().min, 0);
    EXPECT_EQ(b.getLoopRange().max, 1000);
    b.setLoopRange({100, 200});
    b.setRange({150, 151});
    EXPECT_EQ(b.getRange().max, 152) << "the range keeps at least two samples";
    EXPECT_EQ(b.getLoopRange().min, 150);
    EXPECT_EQ(b.getLoopRange().max, 152);

    // The range is widened first because setLoopRange cuts to the current range; in the other
    // order the loop would stay inside {150, 152}.
    b.setRange({0, 1000});
    b.setLoopRange({100, 200});
    const struct
    {
        long long position;
        bool wrap;
        // Wrapping goes by length: in the loop {100, 200}, 250 becomes 150 and -1 becomes 199.
        // Holding stops at the nearest position inside, 199 or 100. The position 100000000000 does
        // not fit in 32 bits, so a narrower type in the calculation would fail here.
        long long loop, range;
    } cases[] = {
        {250, true, 150, 250}, {250, false, 199, 250}, {-1, true, 199, 999}, {-1, false, 100, 0},
        {1000, true, 100, 0},  {1000, false, 199, 999}, {150, true, 150, 150}, {100000000000, true, 100, 0},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(b.constrainToLoop(c.position, c.wrap), c.loop) << c.position << (c.wrap ? " wrapped" : " held");
        EXPECT_EQ(b.constrainToRange(c.position, c.wrap), c.range) << c.position << (c.wrap ? " wrapped" : " held");
    }
}

// Scrubbing repeats the window from the scrub point: forwards the position returns to the point
// once a step reaches the window's length past it, backwards once it reaches that far before it.
TEST(AudioLoopBehaviour, ScrubbingReturnsToTheScrubPoint)
{
    qn::AudioScrubbing s({0, 100000});
    EXPECT_EQ(s.getWindow(), qn::AudioScrubbing::initialWindow);
    s.setWindow(2205);
    s.setScrubPosition(50000);
    EXPECT_EQ(s.getScrubPosition(), 50000);
    EXPECT_EQ(s.getLoopRange().min, 50000);
    EXPECT_EQ(s.getLoopRange().max, 50000 + 4410);

    const struct
    {
        const char* name;
        Step in;
        // The window ends at 50000 + 2205 = 52205: 51692 + 512 = 52204 moves on, while 51693 + 512
        // reaches it and returns. From 52000 only 205 samples are left before it. Backwards the
        // limit is 50000 - 2205 = 47795, which leaves 105 from 47900.
        Step out;
    } cases[] = {
        {"forward inside the window", {512, 50000, true}, {512, 50512, true}},
        {"forward to just short of the window's end", {512, 51692, true}, {512, 52204, true}},
        {"forward reaching the window's end", {512, 51693, true}, {512, 50000, true}},
        {"forward past it", {512, 52000, true}, {205, 50000, true}},
        {"backward inside the window", {512, 50000, false}, {512, 49488, false}},
        {"backward reaching below it", {512, 47900, false}, {105, 50000, false}},
    };
    for (const auto& c : cases)
    {
        Step st = c.in;
        // Unlike a loop end, the return to the scrub point is not reported as a hit.
        EXPECT_FALSE(s.advance(st)) << c.name;
        EXPECT_EQ(st.count, c.out.count) << c.name;
        EXPECT_EQ(st.position, c.out.position) << c.name;
    }

    // The point stays inside the range, short of its end by the scrub range.
    s.setScrubPosition(-5);
    EXPECT_EQ(s.getScrubPosition(), 0);
    s.setScrubPosition(99999);
    EXPECT_EQ(s.getScrubPosition(), 100000 - 4410);
    // A range shorter than the scrub range leaves the point no room, so it falls back to the start
    // and the scrub range is cut to 100.
    qn::AudioScrubbing small({0, 100});
    small.setScrubPosition(50);
    EXPECT_EQ(small.getScrubPosition(), 0);
    EXPECT_EQ(small.getLoopRange().max, 100);

    // The clone does not take over the scrub state: s stands at 95590 by now, yet the copy reports
    // 0 and the initial window.
    auto copy = s.clone();
    auto* scrub = dynamic_cast<qn::AudioScrubbing*>(copy.get());
    ASSERT_NE(scrub, nullptr);
    EXPECT_EQ(scrub->getWindow(), qn::AudioScrubbing::initialWindow);
    EXPECT_EQ(scrub->getScrubPosition(), 0);
}
