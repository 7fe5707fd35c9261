#include "animation/modifiers/ZKEasing.h"
#include "animation/modifiers/ZKEnvelope.h"
#include "animation/modifiers/ZKKeyFrame.h"
#include "core/xml/ZKXmlUtils.h"
#include "core/tests/AsyncPump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using zk::AnimationCurve;
using zk::Envelope;
using zk::KeyFrame;

AnimationCurve curveOf(int n)
{
    return static_cast<AnimationCurve>(n);
}

double ease(int n, double t)
{
    return zk::getEasingFunction<double>(curveOf(n))(t);
}

TEST(EasingTest, NamedValues)
{
    const double k = 26.703536987304688;
    struct Row
    {
        int curve;
        double t;
        double expected;
    };
    const Row rows[] = {
        { 0, 0.3, 0.3 },  { 1, 0.3, 0.3 },  { 32, 0.3, 0.3 },   { 99, 0.3, 0.3 }, { -4, 0.7, 0.7 },
        { 33, 0.0, 0.0 }, { 33, 0.999, 0.0 }, { 33, 1.0, 0.0 },  // Hold
        { 2, 0.5, 0.25 }, { 5, 0.5, 0.125 }, { 4, 0.75, 0.875 }, { 7, 0.75, 0.9375 },
        { 14, 0.0, 0.0 }, { 15, 1.0, 1.0 },  { 16, 0.0, 0.0 },   { 16, 1.0, 1.0 },
        { 18, 0.0, std::sin(-k) + 1.0 }, { 24, 1.0, 1.0 }, { 23, 0.0, 0.0 }, { 26, 0.5, 0.0625 },
        { 29, 0.5, 0.03125 }, { 31, 0.25, 0.015625 }, { 28, 0.25, 0.03125 },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "curve " << row.curve << " t " << row.t);
        EXPECT_NEAR(ease(row.curve, row.t), row.expected, 1e-12);
    }
    // Exactly zero, not a tiny power of two.
    EXPECT_EQ(ease(14, 0.0), 0.0);
}

// Every curve but Hold runs from 0 to 1 and has no jump where its pieces meet (the circular
// curve is steep at its join, hence the loose bound).
TEST(EasingTest, EndsAndJoins)
{
    const double joins[] = { 0.5, 4.0 / 11.0, 8.0 / 11.0, 0.9 };
    for (int n = 2; n <= 31; ++n)
    {
        SCOPED_TRACE(n);
        EXPECT_NEAR(ease(n, 0.0), 0.0, 1e-3);
        EXPECT_NEAR(ease(n, 1.0), 1.0, 1e-3);
        for (double j : joins)
            EXPECT_NEAR(ease(n, j - 1e-9), ease(n, j), 1e-4) << "at " << j;
    }
}

TEST(KeyFrameTest, ValuesAreEasedAndClamped)
{
    KeyFrame frame(0.5, 1.0, AnimationCurve::Linear);
    EXPECT_DOUBLE_EQ(frame(0.0, 0.5), 0.5);
    EXPECT_EQ(frame(0.5, 2.0), 1.0);                              // 1.5 clamped
    EXPECT_EQ(frame.readWithCurve(0.0, 0.3, AnimationCurve::BackEaseIn), 0.0); // below zero
    frame.destination->setValue(0.8, zk::ValueChangeInfo());
    EXPECT_EQ(frame.readWithCurve(0.2, 0.999, AnimationCurve::Hold), 0.2);
    // Between two frames; a span of zero gives the destination.
    EXPECT_DOUBLE_EQ(frame.interpolate(0.25, 0.0, 0.375), 0.4);
    EXPECT_EQ(frame.interpolate(0.5, 0.0, 0.5), 0.8);
}

// Parameter listeners that are asynchronous wait for the pump.
class PumpedTest : public ::testing::Test
{
protected:
    void SetUp() override { zktest::installPump(); }
    void TearDown() override { zktest::removePump(); }
};

TEST_F(PumpedTest, CurveChangeReachesTheEasingAfterDelivery)
{
    KeyFrame frame(1.0, 1.0, AnimationCurve::QuadraticEaseIn);
    int changes = 0;
    zk::Delegate<> counter([&] { ++changes; }, zk::TTM_IMMEDIATE);
    frame.changed.attachDelegate(&counter);
    EXPECT_DOUBLE_EQ(frame(0.0, 0.5), 0.25);
    frame.curve->setValue(5, zk::ValueChangeInfo());
    EXPECT_DOUBLE_EQ(frame(0.0, 0.5), 0.25);
    zktest::drainPump();
    EXPECT_DOUBLE_EQ(frame(0.0, 0.5), 0.125);
    frame.destination->setValue(0.5, zk::ValueChangeInfo());
    zktest::drainPump();
    EXPECT_EQ(changes, 2);
}

TEST(KeyFrameTest, NeighboursBoundThePhase)
{
    auto before = std::make_shared<zk::ParamRange>("Phase", 0.3, zk::ValueRange<double>(0.0, 1.0));
    auto after = std::make_shared<zk::ParamRange>("Phase", 0.6, zk::ValueRange<double>(0.0, 1.0));
    KeyFrame frame(0.5, 1.0, AnimationCurve::Linear);
    frame.setMinPhase(before);
    frame.setMaxPhase(after);
    EXPECT_EQ(frame.phase->getStartStopRange(), zk::ValueRange<double>(0.3, 0.6));
    // A neighbour moving drags the bound along.
    after->setValue(0.7, zk::ValueChangeInfo());
    EXPECT_EQ(frame.phase->getStartStopRange(), zk::ValueRange<double>(0.3, 0.7));
    frame.setMinPhase(nullptr);
    frame.setMaxPhase(nullptr);
    EXPECT_EQ(frame.phase->getStartStopRange(), zk::ValueRange<double>(0.0, 1.0));
    // Unlinked: the old neighbour no longer reaches the frame.
    after->setValue(0.4, zk::ValueChangeInfo());
    EXPECT_EQ(frame.phase->getStartStopRange(), zk::ValueRange<double>(0.0, 1.0));
}

// Frames at 0, 0.3, 0.6 and 1: the 0.6 frame is moved by value and by normalised value. It stays
// between its neighbours, which keep their phases while their bounds follow it.
TEST(KeyFrameTest, AFrameMovesOnlyBetweenItsNeighbours)
{
    const struct
    {
        double target;
        double expected;
    } cases[] = {
        { 2.0, 1.0 }, { 1.5, 1.0 }, { 0.1, 0.3 }, { -1.0, 0.3 }, { 0.45, 0.45 }, { 1.0, 1.0 }, { 0.3, 0.3 },
    };
    const struct
    {
        const char* name;
        bool normalized;
    } paths[] = { { "setValue", false }, { "setValueNormalized", true } };
    for (const auto& path : paths)
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << path.name << " " << c.target);
            Envelope envelope;
            envelope.newFrame(0.3, 0.5);
            const uint64_t moved = envelope.newFrame(0.6, 0.5);
            auto data = envelope.getData();
            ASSERT_EQ(data->size(), 4u);
            KeyFrame& frame = *envelope.get(moved);
            ASSERT_EQ(&(*data)[2], &frame);
            if (path.normalized)
                frame.phase->setValueNormalized(c.target, zk::ValueChangeInfo());
            else
                frame.phase->setValue(c.target, zk::ValueChangeInfo());
            EXPECT_EQ(frame.phase->getValue(), c.expected);
            EXPECT_EQ(frame.getPhase(), c.expected);
            EXPECT_EQ((*data)[0].phase->getValue(), 0.0);
            EXPECT_EQ((*data)[1].phase->getValue(), 0.3);
            EXPECT_EQ((*data)[3].phase->getValue(), 1.0);
            // The neighbours' bounds follow the frame (a bound meeting the other end keeps 2^-52
            // from it); their own bounds stay.
            EXPECT_DOUBLE_EQ((*data)[1].phase->getStartStopRange().max, c.expected);
            EXPECT_DOUBLE_EQ((*data)[3].phase->getStartStopRange().min, c.expected);
            EXPECT_EQ((*data)[1].phase->getStartStopRange().min, 0.0);
            // A second move from there obeys the same bounds.
            frame.phase->setValue(0.0, zk::ValueChangeInfo());
            EXPECT_EQ(frame.phase->getValue(), 0.3);
            EXPECT_EQ((*data)[1].phase->getValue(), 0.3);
        }
}

// A neighbour's move changes a frame's bound, never its value, even when the bound passes the
// value's old place within the sub-range; a NaN phase is refused.
TEST(KeyFrameTest, ABoundMovingLeavesTheValue)
{
    auto before = std::make_shared<zk::ParamRange>("Phase", 0.3, zk::ValueRange<double>(0.0, 1.0));
    auto after = std::make_shared<zk::ParamRange>("Phase", 0.6, zk::ValueRange<double>(0.0, 1.0));
    KeyFrame frame(0.45, 1.0, AnimationCurve::Linear);
    frame.setMinPhase(before);
    frame.setMaxPhase(after);
    const double moves[][2] = { { 0.1, 0.6 }, { 0.1, 0.9 }, { 0.44, 0.9 }, { 0.44, 0.46 }, { 0.0, 1.0 } };
    for (const auto& m : moves)
    {
        before->setValue(m[0], zk::ValueChangeInfo());
        after->setValue(m[1], zk::ValueChangeInfo());
        EXPECT_EQ(frame.phase->getStartStopRange(), zk::ValueRange<double>(m[0], m[1]));
        EXPECT_EQ(frame.phase->getValue(), 0.45) << m[0] << ".." << m[1];
        EXPECT_EQ(frame.getPhase(), 0.45);
    }
    EXPECT_FALSE(frame.phase->setValue(NAN, zk::ValueChangeInfo()));
    EXPECT_EQ(frame.phase->getValue(), 0.45);
}

struct Read
{
    double x;
    double expected;
};

void expectReads(const Envelope& envelope, const std::vector<Read>& reads)
{
    auto reader = envelope.createReader();
    for (const Read& r : reads)
        EXPECT_DOUBLE_EQ(reader->read(r.x), r.expected) << "at " << r.x;
}

TEST(EnvelopeTest, IdentityThenAMiddleFrame)
{
    Envelope envelope;
    expectReads(envelope, { { 0.25, 0.25 }, { -1.0, 0.0 }, { 2.0, 1.0 }, { NAN, 0.0 }, { 1.0, 1.0 } });
    std::vector<unsigned long> added;
    zk::Delegate<unsigned long> onAdd([&](unsigned long id) { added.push_back(id); }, zk::TTM_IMMEDIATE);
    envelope.frameAdded.attachDelegate(&onAdd);
    EXPECT_EQ(envelope.newFrame(0.5, 1.0), 2u);
    EXPECT_EQ(added, std::vector<unsigned long>{ 2 });
    expectReads(envelope, { { 0.25, 0.5 }, { 0.75, 1.0 }, { 0.5, 1.0 }, { 0.0, 0.0 } });
    // The end frames are locked in place, the middle one is not.
    auto data = envelope.getData();
    ASSERT_EQ(data->size(), 3u);
    EXPECT_FALSE((*data)[0].phase->isEnabled());
    EXPECT_FALSE((*data)[0].curve->isEnabled());
    EXPECT_FALSE((*data)[2].phase->isEnabled());
    EXPECT_TRUE((*data)[1].phase->isEnabled());
    EXPECT_TRUE((*data)[2].curve->isEnabled());
}

TEST(EnvelopeTest, RemovingKeepsTheEndsAndReusesIds)
{
    Envelope envelope;
    std::vector<unsigned long> removed;
    zk::Delegate<unsigned long> onRemove([&](unsigned long id) { removed.push_back(id); }, zk::TTM_IMMEDIATE);
    envelope.frameRemoved.attachDelegate(&onRemove);
    const uint64_t a = envelope.newFrame(0.25, 0.5);
    const uint64_t b = envelope.newFrame(0.75, 0.5);
    EXPECT_EQ(a, 2u);
    EXPECT_EQ(b, 3u);
    envelope.remove(std::vector<uint64_t>{ 0, 1 });
    EXPECT_EQ(removed, (std::vector<unsigned long>{ 0, 1 }));
    EXPECT_EQ(envelope.getData()->size(), 4u);
    envelope.remove(a);
    EXPECT_EQ(envelope.getData()->size(), 3u);
    EXPECT_EQ(envelope.get(a), nullptr);
    // The neighbours now bound each other directly.
    KeyFrame* last = envelope.get(1);
    KeyFrame* middle = envelope.get(b);
    ASSERT_TRUE(last && middle);
    EXPECT_EQ(middle->phase->getStartStopRange(), zk::ValueRange<double>(0.0, 1.0));
    EXPECT_EQ(envelope.newFrame(0.5, 0.2), a);
    EXPECT_EQ(envelope.newFrame(0.6, 0.2), 4u);
    envelope.remove(99); // unknown: nothing changes, the signal still fires
    EXPECT_EQ(envelope.getData()->size(), 5u);
    EXPECT_EQ(removed.back(), 99u);
}

TEST(EnvelopeTest, EqualPhaseGoesBefore)
{
    Envelope envelope;
    const uint64_t first = envelope.newFrame(0.5, 0.2);
    const uint64_t second = envelope.newFrame(0.5, 0.8);
    auto data = envelope.getData();
    ASSERT_EQ(data->size(), 4u);
    EXPECT_EQ(&(*data)[1], envelope.get(second));
    EXPECT_EQ(&(*data)[2], envelope.get(first));
}

// The cursor must give what a fresh search gives, whatever order the phases come in: smooth runs
// forwards and backwards, jumps, repeats and the ends.
TEST(EnvelopeTest, CursorMatchesAFreshSearch)
{
    Envelope envelope;
    const double phases[] = { 0.1, 0.2, 0.35, 0.5, 0.55, 0.8, 0.95 };
    int curve = 2;
    for (double p : phases)
    {
        auto frame = Envelope::makeFrame(p, std::fmod(p * 7.0, 1.0), curveOf(curve));
        curve += 3;
        envelope.insert(frame);
    }
    std::vector<double> xs;
    for (double x = 0.0; x <= 1.0; x += 0.01)
        xs.push_back(x);
    for (double x = 1.0; x >= 0.0; x -= 0.013)
        xs.push_back(x);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> any(-0.2, 1.2);
    for (int i = 0; i < 500; ++i)
        xs.push_back(any(random));
    xs.insert(xs.end(), { 0.0, 0.0, 1.0, 1.0, 0.5, 0.5, 0.1, 0.95 });

    auto walking = envelope.createReader();
    for (double x : xs)
    {
        auto fresh = envelope.createReader();
        ASSERT_DOUBLE_EQ(walking->read(x), fresh->read(x)) << "at " << x;
    }
    std::vector<double> values = xs;
    walking->apply(values);
    for (size_t i = 0; i < xs.size(); ++i)
        ASSERT_DOUBLE_EQ(values[i], envelope.createReader()->read(xs[i]));
}

TEST(EnvelopeTest, AnimateMapsEveryChannel)
{
    Envelope envelope;
    envelope.newFrame(0.5, 1.0);
    zk::TimeInfo info;
    const zk::AnimationContext context(info);
    std::vector<double> out;
    envelope.animate(context, { 0.25, 0.75, 0.0 }, out);
    EXPECT_EQ(out, (std::vector<double>{ 0.5, 1.0, 0.0 }));
    EXPECT_EQ(envelope.getLastInputPhases(), (std::vector<double>{ 0.25, 0.75, 0.0 }));
}

TEST_F(PumpedTest, EnvelopeHearsFrameEditsOnce)
{
    Envelope envelope;
    int changes = 0;
    zk::Delegate<> counter([&] { ++changes; }, zk::TTM_IMMEDIATE);
    envelope.changed.attachDelegate(&counter);
    const uint64_t id = envelope.newFrame(0.5, 0.5);
    EXPECT_EQ(changes, 1);
    envelope.get(id)->destination->setValue(0.7, zk::ValueChangeInfo());
    zktest::drainPump();
    EXPECT_EQ(changes, 2); // once, though the frame is in two snapshots' history
    expectReads(envelope, { { 0.5, 0.7 } });
}

TEST(EnvelopeTest, XmlRoundTripSkipsBrokenPoints)
{
    Envelope envelope;
    envelope.insert(Envelope::makeFrame(0.5, 0.25, AnimationCurve::BounceEaseOut));
    zk::XmlDocument document;
    const std::string xml = zk::XmlUtils::nodeToString(envelope.writeStateDerived(document, false));
    EXPECT_NE(xml.find("<point x=\"0.5\" y=\"0.25\" curve=\"24\""), std::string::npos) << xml;

    Envelope copy;
    auto parsed = zk::XmlUtils::loadXmlFromString(xml, false);
    copy.readStateDerived(parsed->first_node());
    auto data = copy.getData();
    ASSERT_EQ(data->size(), 3u);
    EXPECT_EQ((*data)[1].getCurve(), AnimationCurve::BounceEaseOut);
    expectReads(copy, { { 0.3, envelope.createReader()->read(0.3) }, { 0.8, envelope.createReader()->read(0.8) } });

    struct Case
    {
        const char* name;
        const char* xml;
        std::vector<double> phases;
    };
    const Case cases[] = {
        { "a point without curve is skipped",
          "<ModifierEnvelope><points><point x='0' y='0' curve='33'/><point x='0.4' y='1'/>"
          "<point x='0.6' y='0.5' curve='1'/><point x='1' y='1' curve='1'/></points></ModifierEnvelope>",
          { 0.0, 0.6, 1.0 } },
        { "no readable point keeps the frames",
          "<ModifierEnvelope><points><point x='a' y='0' curve='1'/></points></ModifierEnvelope>", { 0.0, 1.0 } },
        { "no points element keeps the frames", "<ModifierEnvelope/>", { 0.0, 1.0 } },
        { "values outside the range are clamped, unreadable ones skipped",
          "<ModifierEnvelope><points><point x='-5' y='9' curve='1'/><point x='inf' y='0' curve='7'/>"
          "<point x='2' y='0.5' curve='7'/></points></ModifierEnvelope>",
          { 0.0, 1.0 } },
        { "a point before its predecessor joins it",
          "<ModifierEnvelope><points><point x='0' y='0' curve='33'/><point x='0.6' y='1' curve='1'/>"
          "<point x='0.4' y='0.5' curve='1'/><point x='1' y='1' curve='1'/></points></ModifierEnvelope>",
          { 0.0, 0.6, 0.6, 1.0 } },
        { "points that are not numbers are skipped",
          "<ModifierEnvelope><points><point x='0' y='0' curve='33'/><point x='nan' y='1' curve='1'/>"
          "<point x='0.5' y='-inf' curve='1'/><point x='1' y='1' curve='1'/></points></ModifierEnvelope>",
          { 0.0, 1.0 } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Envelope target;
        auto doc = zk::XmlUtils::loadXmlFromString(c.xml, false);
        ASSERT_TRUE(doc);
        target.readStateDerived(doc->first_node());
        std::vector<double> phases;
        for (const auto& frame : target.getData()->getFrames())
            phases.push_back(frame->getPhase());
        EXPECT_EQ(phases, c.phases);
        // Every frame lies within its bounds, which are its neighbours' phases.
        const auto& frames = target.getData()->getFrames();
        for (size_t i = 0; i < frames.size(); ++i)
        {
            const zk::ValueRange<double> bounds = frames[i]->phase->getStartStopRange();
            EXPECT_GE(frames[i]->getPhase(), bounds.min) << i;
            EXPECT_LE(frames[i]->getPhase(), bounds.max) << i;
            if (i > 0)
            {
                EXPECT_EQ(bounds.min, frames[i - 1]->getPhase()) << i;
            }
        }
        auto reader = target.createReader();
        for (double x = 0.0; x <= 1.0; x += 0.05)
        {
            const double v = reader->read(x);
            EXPECT_TRUE(v >= 0.0 && v <= 1.0) << v;
        }
    }
}

// Freed ids come back smallest first, whatever order they were freed in; past the gaps the ids
// go on from the highest one in use.
TEST(EnvelopeTest, FreedIdsComeBackSmallestFirst)
{
    const struct
    {
        const char* name;
        int added; // middle frames, ids 2 .. added + 1
        std::vector<uint64_t> removed;
        std::vector<uint64_t> expected; // the ids of the next frames made
    } cases[] = {
        { "no gap", 3, {}, { 5, 6 } },
        { "gaps freed out of order", 8, { 7, 3, 5 }, { 3, 5, 7, 10, 11 } },
        { "the highest freed", 4, { 5 }, { 5, 6 } },
        { "the highest two freed, then a lower one", 5, { 6, 5, 2 }, { 2, 5, 6, 7 } },
        { "an end frame asked for keeps its id", 2, { 0, 3 }, { 3, 4 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Envelope envelope;
        for (int i = 0; i < c.added; ++i)
            ASSERT_EQ(envelope.newFrame(0.1 + 0.8 * i / c.added, 0.5), static_cast<uint64_t>(i + 2));
        for (uint64_t id : c.removed)
            envelope.remove(id);
        std::vector<uint64_t> got;
        for (size_t i = 0; i < c.expected.size(); ++i)
            got.push_back(envelope.newFrame(0.05, 0.5));
        EXPECT_EQ(got, c.expected);
        for (uint64_t id : got)
            EXPECT_NE(envelope.get(id), nullptr) << id;
    }
}

// A "points" element of n frames, in order.
std::string pointsXml(int n)
{
    std::string xml = "<ModifierEnvelope><points>";
    for (int i = 0; i < n; ++i)
    {
        const double x = static_cast<double>(i) / (n - 1);
        xml += "<point x='" + std::to_string(x) + "' y='" + std::to_string(std::fmod(x * 13.0, 1.0)) +
               "' curve='" + std::to_string(1 + i % 31) + "'/>";
    }
    return xml + "</points></ModifierEnvelope>";
}

// Seconds to read a document into a fresh envelope; the best of a few runs, so that a busy machine
// only makes the figure worse, never the ratio between two sizes.
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double bestLoadSeconds(int n)
{
    const std::string xml = pointsXml(n);
    double best = 1e300;
    for (int run = 0; run < 3; ++run)
    {
        auto document = zk::XmlUtils::loadXmlFromString(xml, false);
        if (!document)
            return -1.0;
        Envelope envelope;
        // The thread's own CPU time: on a busy machine wall time counts the other programs too,
        // and a quadratic load (16x) must stand apart from a linear one (4x) whatever runs beside.
        const double start = threadCpuSeconds();
        envelope.readStateDerived(document->first_node());
        const double end = threadCpuSeconds();
        if (envelope.getData()->size() != static_cast<size_t>(n))
            return -1.0;
        best = std::min(best, end - start);
    }
    return best;
}

// Four times the points cost about four times as much: at most 8x leaves room for noise and the
// log factor of the id map, while a step that walks all frames per point costs 16x.
TEST(EnvelopeTest, LoadingScalesLinearlyWithThePoints)
{
#if defined(__SANITIZE_THREAD__)
    // One thread only: nothing for ThreadSanitizer to see, and under it the points take minutes
    // and gigabytes beside the other tests. The AddressSanitizer run checks the ratio.
    GTEST_SKIP() << "single-threaded scaling test, too heavy under ThreadSanitizer";
#endif
    // Under AddressSanitizer a frame with its three parameters takes about 70 KB: 40,000 points
    // held 3.3 GB, which two test runs side by side could not spare. A quarter of a second of
    // loading still sets a linear step (4x) far apart from a quadratic one (16x).
    const double small = bestLoadSeconds(2500);
    const double large = bestLoadSeconds(10000);
    ASSERT_GT(small, 0.0);
    ASSERT_GT(large, 0.0);
    EXPECT_LE(large / small, 8.0) << "2,500 points " << small << " s, 10,000 points " << large << " s";
    RecordProperty("loadRatio", testing::PrintToString(large / small));
    std::printf("loading 2,500 points %.3f s, 10,000 points %.3f s, ratio %.2f\n", small, large, large / small);
}

// A reader on another thread sees whole snapshots while frames are added and removed.
TEST(EnvelopeTest, EditsRacingAReader)
{
    Envelope envelope;
    std::atomic<bool> stop{ false };
    std::atomic<long> reads{ 0 };
    std::atomic<bool> outOfRange{ false };
    std::thread readerThread([&] {
        auto reader = envelope.createReader();
        double x = 0.0;
        while (!stop.load())
        {
            const double v = reader->read(x);
            if (!(v >= 0.0 && v <= 1.0))
                outOfRange = true;
            x = std::fmod(x + 0.037, 1.0);
            ++reads;
        }
    });
    for (int round = 0; round < 300; ++round)
    {
        const uint64_t a = envelope.newFrame(0.3, 0.9);
        const uint64_t b = envelope.newFrame(0.6, 0.1);
        envelope.remove(std::vector<uint64_t>{ a, b });
    }
    while (reads.load() < 100)
        std::this_thread::yield();
    stop = true;
    readerThread.join();
    EXPECT_FALSE(outOfRange.load());
    EXPECT_EQ(envelope.getData()->size(), 2u);
}

} // namespace
