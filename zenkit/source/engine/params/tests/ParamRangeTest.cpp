// The range parameter: construction against the named default ranges, re-ranging, held actions,
// default snapping, constraining, its XML, and its link id in the link registry.

#include "ParamTestSupport.h"

#include "core/xml/ZKXmlUtils.h"
#include "params/parameters/ZKLinkableParams.h"
#include "params/parameters/ZKParamCollection.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParamRange.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using zk::ParamRange;
using zk::ValueRange;
using zktest::RecordingListener;

// Registry entries outlive the test: every test that registers one takes a name of its own.
std::string uniqueName(const std::string& stem)
{
    // The counter lives for the whole process and each fetch_add hands out a number once, so two
    // calls with the same stem still get different names, such as "within 0" and later "within 4".
    static std::atomic<int> counter{ 0 };
    return stem + " " + std::to_string(counter.fetch_add(1));
}

// Walks the sibling list one level deep, so grandchildren are not counted. The element is
// dereferenced at once and must not be null.
size_t childCount(const zk::XmlNode* element)
{
    size_t n = 0;
    for (const zk::XmlNode* child = element->first_node(); child; child = child->next_sibling())
        ++n;
    return n;
}

TEST(ParamRangeTest, ConstructionClampsAndFollowsTheNamedDefaultRanges)
{
    // The value 20 lies above the maximum of 10, so construction brings it down to 10, which is
    // position 1.0 of the range.
    ParamRange plain("Level", 20.0, ValueRange<double>(0.0, 10.0));
    EXPECT_EQ(plain.getValue(), 10.0);
    EXPECT_EQ(plain.getValueNormalized(), 1.0);
    EXPECT_EQ(plain.getNodeName(), "ParamRange");
    EXPECT_EQ(plain.getParamNodeName(), "ParamRange");
    EXPECT_TRUE(plain.getAnimator().hasPhaseSource<zk::PhaseSourceStatic>());

    struct Case
    {
        const char* name;
        ValueRange<double> entry;
        ValueRange<double> minMax;
        ValueRange<double> defaultStartStop;
        double value;
    };
    // An entry inside the constructor's 0..10 replaces both ranges. One that sticks out at either
    // end leaves the min/max range at 0..10 but still becomes the default start/stop range,
    // unclipped: -5..8 stays -5..8. In the last case the value 5 lies below the entry 6..8 and is
    // raised to 6.
    const Case cases[] = {
        { "within", { 2.0, 8.0 }, { 2.0, 8.0 }, { 2.0, 8.0 }, 5.0 },
        { "below the range", { -5.0, 8.0 }, { 0.0, 10.0 }, { -5.0, 8.0 }, 5.0 },
        { "above the range", { 2.0, 12.0 }, { 0.0, 10.0 }, { 2.0, 12.0 }, 5.0 },
        { "value clamped into the entry", { 6.0, 8.0 }, { 6.0, 8.0 }, { 6.0, 8.0 }, 6.0 },
    };
    for (const Case& c : cases)
    {
        const std::string name = uniqueName(c.name);
        // The entry has to be in place before a parameter of that name is built, since the ranges
        // are checked straight after construction with no further call.
        zk::Defaults<ValueRange<double>>::setValue(name, c.entry);
        ParamRange param(name, 5.0, ValueRange<double>(0.0, 10.0));
        EXPECT_EQ(param.getMinMaxRange(), c.minMax) << c.name;
        EXPECT_EQ(param.getDefaultStartStopRange(), c.defaultStartStop) << c.name;
        EXPECT_EQ(param.getValue(), c.value) << c.name;
        // A default range that came from the named entry does not count as one set on the
        // parameter itself.
        EXPECT_FALSE(param.isDefaultStartStopRangeSet()) << c.name;
    }
}

TEST(ParamRangeTest, MinMaxChangesKeepTheValueAndTheSubRange)
{
    for (bool resetStartStop : { false, true })
    {
        ParamRange param("Level", 5.0, ValueRange<double>(0.0, 10.0));
        // Set before the listener is added, so that this change is not among the notifications
        // counted below.
        param.setStartStopRange(ValueRange<double>(2.0, 8.0));
        RecordingListener listener;
        param.addListener(listener, false);
        param.setMinMaxRange(ValueRange<double>(0.0, 100.0), resetStartStop);
        EXPECT_EQ(param.getValue(), 5.0);
        // The value is what stays fixed, so its position is worked out anew: 5 was 0.5 of 0..10
        // and is 0.05 of 0..100.
        EXPECT_DOUBLE_EQ(param.getValueNormalized(), 0.05);
        EXPECT_EQ(param.getMinMaxRange(), ValueRange<double>(0.0, 100.0));
        EXPECT_EQ(param.getDefaultStartStopRange(), ValueRange<double>(0.0, 100.0));
        const ValueRange<double> startStop = param.getStartStopRange();
        // Without the reset the sub-range keeps its ends as values, 2..8, although they are now
        // 0.02..0.08 of the range. With it, the sub-range opens to the whole 0..100.
        EXPECT_DOUBLE_EQ(startStop.min, resetStartStop ? 0.0 : 2.0);
        EXPECT_DOUBLE_EQ(startStop.max, resetStartStop ? 100.0 : 8.0);
        // One call to setMinMaxRange gives one range notification, even when the sub-range is
        // reset along with it.
        EXPECT_EQ(listener.stateCalls(zk::StateChange_Ranges), 1);

        // Unchanged, or on the wrong side of the other end: nothing.
        listener.clear();
        param.setMinMaxRange(ValueRange<double>(0.0, 100.0), resetStartStop);
        param.setMinValue(120.0, false);
        param.setMaxValue(-1.0, false);
        // An empty trace rules out value calls as well as state calls, so a refused or unchanged
        // range must stay silent in both ways.
        EXPECT_EQ(listener.trace(), "");
        EXPECT_EQ(param.getMinMaxRange(), ValueRange<double>(0.0, 100.0));
    }

    ParamRange small("Small", 5.0, ValueRange<double>(0.0, 10.0));
    small.setMinValue(12.0, false);
    small.setMaxValue(-1.0, false);
    EXPECT_EQ(small.getMinMaxRange(), ValueRange<double>(0.0, 10.0));
    // Narrowed below the value: the value follows, and so does the default.
    small.setMaxValue(4.0, false);
    EXPECT_EQ(small.getValue(), 4.0);
    EXPECT_EQ(small.getDefaultValue(), 4.0);
    // This sub-range was never narrowed, so it covered the whole range and shrinks with it to
    // 0..4.
    EXPECT_EQ(small.getStartStopRange(), ValueRange<double>(0.0, 4.0));
}

TEST(ParamRangeTest, HeldActionsChangeOncePerPress)
{
    ParamRange param("Level", 5.0, ValueRange<double>(0.0, 10.0));
    RecordingListener listener;
    param.addListener(listener, false);

    // The first press steps the value and returns true. A second press while the action is held
    // returns false and does not step, so the value is 6 and not 7. Releasing follows the same
    // rule: true once, then false.
    EXPECT_TRUE(param.increment(true));
    EXPECT_FALSE(param.increment(true));
    EXPECT_EQ(param.getValue(), 6.0);
    EXPECT_TRUE(param.increment(false));
    EXPECT_FALSE(param.increment(false));

    struct Step
    {
        // A call through a member pointer gets no default arguments, so the loop below has to pass
        // a ValueChangeInfo explicitly.
        bool (ParamRange::*action)(bool, zk::ValueChangeInfo);
        double after;
    };
    // Each step starts from the value the last one left: 6 - 1 = 5, 5 * 2 = 10, 10 * 2 = 20 held
    // at 10, 10 / 2 = 5.
    const Step steps[] = {
        { &ParamRange::decrement, 5.0 },
        { &ParamRange::mult2, 10.0 },
        { &ParamRange::mult2, 10.0 }, // clamped into the range: no change to report
        { &ParamRange::div2, 5.0 },
    };
    for (const Step& s : steps)
    {
        (param.*s.action)(true, zk::ValueChangeInfo());
        EXPECT_EQ(param.getValue(), s.after);
        // The release counts even when the press could not move the value, as in the second
        // doubling. Without it the action would still be held and the next press of it would be
        // ignored.
        EXPECT_TRUE((param.*s.action)(false, zk::ValueChangeInfo()));
    }
    EXPECT_EQ(param.getHeldActions(), 0);

    std::vector<int> states;
    // Keeps the state changes numbered 20 and up, which here are the press and release pairs of
    // the held actions; value calls and lower state numbers are left out.
    for (const zktest::Heard& h : listener.calls())
        if (!h.value && h.info.stateChange >= 20)
            states.push_back(h.info.stateChange);
    // Each action has an even number for its press and the next odd one for its release: increment
    // 20 and 21, decrement 22 and 23, mult2 24 and 25 twice, div2 26 and 27. The repeated press
    // and release of increment add nothing.
    EXPECT_EQ(states, (std::vector<int>{ 20, 21, 22, 23, 24, 25, 24, 25, 26, 27 }));
    // Five presses were accepted but only four moved the value; the doubling that was held at 10
    // reports no value change.
    EXPECT_EQ(listener.valueCalls(), 4);
}

TEST(ParamRangeTest, SnapsToTheDefaultWithinTheNearerHalf)
{
    struct Case
    {
        double position;
        double expected;
    };
    // The snap width is 0.05, so the nearer half reaches 0.025 to each side of the default 0.5.
    // Positions 0.52 and 0.48 are 0.02 away and snap; 0.56 and 0.44 are 0.06 away and stay. A
    // position of 1.5 ends at the top of the range, 1.0.
    const Case cases[] = { { 0.52, 0.5 }, { 0.56, 0.56 }, { 0.48, 0.5 }, { 0.44, 0.44 }, { 0.5, 0.5 }, { 1.5, 1.0 } };
    for (const Case& c : cases)
    {
        ParamRange param("Level", 0.5, ValueRange<double>(0.0, 1.0));
        // Moves the value off its default first, so that a result of 0.5 can only come from the
        // snap and not from a call that did nothing.
        param.setValueNormalized(0.1, zk::ValueChangeInfo());
        param.setValueNormalizedWithDefaultSnap(c.position, ValueRange<double>(0.0, 1.0), 0.05);
        EXPECT_DOUBLE_EQ(param.getValue(), c.expected) << c.position;
    }
    // Within a sub-range the snap width is taken on the position's scale: 0.52 of 0.4..0.6 is
    // 0.504 and snaps; 0.55 is 0.51, beyond the nearer half, and stays.
    for (const Case& c : { Case{ 0.52, 0.5 }, Case{ 0.55, 0.51 } })
    {
        ParamRange param("Level", 0.5, ValueRange<double>(0.0, 1.0));
        param.setValueNormalized(0.1, zk::ValueChangeInfo());
        param.setValueNormalizedWithDefaultSnap(c.position, ValueRange<double>(0.4, 0.6), 0.05);
        EXPECT_DOUBLE_EQ(param.getValue(), c.expected) << c.position;
    }
}

// Very large input is why the ending matters: at 1e300 taking off a width of 6 leaves the double
// unchanged, so a loop that subtracts one width at a time would never finish. Infinities and NaN
// have no remainder, and when wrapping they give the start of the range.
TEST(ParamRangeTest, ConstrainValueWrapsOrClampsAndAlwaysEnds)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        ValueRange<double> startStop;
        bool wrap;
        double in;
        double out;
    };
    // Wrapping moves the input by whole widths: 23 - 2 * 10 = 3, and 9 - 6 = 3 in 2..8. For
    // 6000001, the distance from the start is 5999999, which leaves 5 after whole widths of 6, so
    // the result is 2 + 5 = 7. A range of no width, 5..5, has only one answer, whichever side the
    // input is on.
    const Case cases[] = {
        { { 0.0, 10.0 }, true, 23.0, 3.0 },
        { { 0.0, 10.0 }, true, -4.0, 6.0 },
        { { 0.0, 10.0 }, true, 20.0, 10.0 }, // above: ends in (start, stop]
        { { 0.0, 10.0 }, true, -10.0, 0.0 }, // below: ends in [start, stop)
        { { 0.0, 10.0 }, true, 7.0, 7.0 },
        { { 2.0, 8.0 }, true, 9.0, 3.0 },
        { { 2.0, 8.0 }, true, 6000001.0, 7.0 },
        { { 2.0, 8.0 }, true, -5999999.0, 7.0 },
        { { 2.0, 8.0 }, true, 1e300, 8.0 }, // a whole number of widths at that size
        { { 2.0, 8.0 }, true, -1e300, 2.0 },
        { { 0.0, 10.0 }, false, 23.0, 10.0 },
        { { 0.0, 10.0 }, false, -4.0, 0.0 },
        { { 5.0, 5.0 }, true, 23.0, 5.0 },
        { { 5.0, 5.0 }, true, -4.0, 5.0 },
        { { 0.0, 10.0 }, true, inf, 0.0 },
        { { 0.0, 10.0 }, true, -inf, 0.0 },
        { { 0.0, 10.0 }, true, nan, 0.0 },
        { { 0.0, 10.0 }, false, inf, 10.0 },
        { { 0.0, 10.0 }, false, -inf, 0.0 },
    };
    for (const Case& c : cases)
    {
        // The outer range stays 0..10 and every sub-range in the table fits in it, so the results
        // depend on the sub-range and the wrap flag alone.
        ParamRange param("Level", 0.0, ValueRange<double>(0.0, 10.0));
        param.setStartStopRange(c.startStop);
        param.setWrapsAroundRange(c.wrap);
        const double out = param.constrainValue(c.in);
        EXPECT_DOUBLE_EQ(out, c.out) << c.in << " in " << c.startStop.min << ".." << c.startStop.max
                                     << (c.wrap ? " wrapped" : " clamped");
    }
}

TEST(ParamRangeTest, ResetRestoresValueAndTheWholeSubRange)
{
    ParamRange param("Level", 3.0, ValueRange<double>(0.0, 10.0));
    param.setValue(7.0, zk::ValueChangeInfo());
    param.setStartStopRange(ValueRange<double>(2.0, 8.0));
    // Both changes are undone at once: the value returns to the 3 given at construction, and the
    // sub-range opens from 2..8 to the full range, 0..1 when normalized.
    param.reset(zk::ChangeSource::GUI, false);
    EXPECT_EQ(param.getValue(), 3.0);
    EXPECT_EQ(param.getStartStopRangeNormalized(), ValueRange<double>(0.0, 1.0));

    // The static phase source follows a value set by hand.
    param.setValue(6.0, zk::ValueChangeInfo());
    // The reset has opened the sub-range again, so the phase is simply 6 of 0..10.
    EXPECT_DOUBLE_EQ(param.getPhaseSourcePhase(), 0.6);

    // Re-ranging a live parameter.
    param.set(40.0, ValueRange<double>(0.0, 50.0));
    EXPECT_EQ(param.getMinMaxRange(), ValueRange<double>(0.0, 50.0));
    EXPECT_EQ(param.getValue(), 40.0);
    // set() replaces the default along with the value and the range, so the 3 from construction is
    // gone.
    EXPECT_EQ(param.getDefaultValue(), 40.0);
    EXPECT_DOUBLE_EQ(param.getValueNormalized(), 0.8);
}

TEST(ParamRangeTest, WritesOnlyWhatDiffersAndReadsItBack)
{
    ParamRange param("Level", 5.0, ValueRange<double>(0.0, 10.0));
    // A parameter that still has its default value and ranges writes no element unless forced, and
    // writeParam turns that into an empty string.
    EXPECT_EQ(zktest::writeParam(param, false), "");
    param.setStartStopRange(ValueRange<double>(2.0, 8.0));
    EXPECT_EQ(param.getValue(), 5.0);
    const std::string xml = zktest::writeParam(param, false);
    auto document = zktest::parseXml(xml);
    ASSERT_TRUE(document);
    const zk::XmlNode* element = document->first_node();
    EXPECT_EQ(childCount(element), 1u) << xml;
    // Python's parser reads the text independently of the library's own XML code. The sub-range is
    // written in value units, 2..8 and not 0.2..0.8, and the default and value attributes appear
    // although neither has changed.
    EXPECT_EQ(zktest::elementsByPython(xml), "ParamRange name=Level T=DOUBLE default=5 value=5\n"
                                             "ValueRange name=startStop min=2 max=8\n");

    // The copy starts at 1 with its full sub-range, so the 5 and the 2..8 found after the read
    // must have come from the element.
    ParamRange copy("Level", 1.0, ValueRange<double>(0.0, 10.0));
    copy.readState(element, false);
    EXPECT_DOUBLE_EQ(copy.getStartStopRangeNormalized().min, 0.2);
    EXPECT_DOUBLE_EQ(copy.getStartStopRangeNormalized().max, 0.8);
    EXPECT_EQ(copy.getStartStopRange(), ValueRange<double>(2.0, 8.0));
    EXPECT_EQ(copy.getValue(), 5.0);
    // Equal text also shows that the default was read: the copy was built with 1, yet it writes
    // default=5.
    EXPECT_EQ(zktest::writeParam(copy, false), xml);

    // Forced, all three ranges in their order.
    const std::string forced = zktest::writeParam(param, true);
    EXPECT_EQ(zktest::elementsByPython(forced), "ParamRange name=Level T=DOUBLE default=5 value=5\n"
                                                "ValueRange name=defaultRange min=0 max=10\n"
                                                "ValueRange name=minMax min=0 max=10\n"
                                                "ValueRange name=startStop min=2 max=8\n");
}

TEST(ParamRangeTest, ReadsTheRangeChildrenItFinds)
{
    struct Case
    {
        const char* name;
        ValueRange<double> range;
        // Decides what a lone startStop child does. When true, 20..40 becomes the min/max range
        // although it lies outside 0..10. When false, the child is clamped into the existing
        // range, so -20..4 becomes 0..4.
        bool alwaysStoreMinMax;
        ValueRange<double> startStopBefore;
        const char* xml;
        ValueRange<double> minMax;
        // With no range children the sub-range 2..8 survives in 0..10, but in a parameter whose
        // default range is 0..1 it goes back to the whole 0..1.
        ValueRange<double> startStop;
        // A lone startStop child leaves this range alone. A defaultRange or minMax child replaces
        // it together with the other two: defaultRange 1..9 makes all three 1..9.
        ValueRange<double> defaultStartStop;
        // The value is held by the min/max range and not by the sub-range: 5 stays above a
        // sub-range of 0..4, while 50 is brought down to the new maximum of 20.
        double value;
    };
    // The value starts at 0 and moves into the start/stop sub-range set before the read.
    const Case cases[] = {
        { "startStop only, stored as the range", { 0.0, 10.0 }, true, { 0.0, 10.0 },
          R"(<ParamRange name="L" value="30"><ValueRange name="startStop" min="20" max="40"/></ParamRange>)",
          { 20.0, 40.0 }, { 20.0, 40.0 }, { 0.0, 10.0 }, 30.0 },
        { "startStop only, clamped", { 0.0, 10.0 }, false, { 0.0, 10.0 },
          R"(<ParamRange name="L" value="5"><ValueRange name="startStop" min="-20" max="4"/></ParamRange>)",
          { 0.0, 10.0 }, { 0.0, 4.0 }, { 0.0, 10.0 }, 5.0 },
        { "no children keep the sub-range", { 0.0, 10.0 }, false, { 2.0, 8.0 }, R"(<ParamRange name="L"/>)",
          { 0.0, 10.0 }, { 2.0, 8.0 }, { 0.0, 10.0 }, 2.0 },
        { "no children, default 0..1", { 0.0, 1.0 }, false, { 0.2, 0.8 }, R"(<ParamRange name="L"/>)",
          { 0.0, 1.0 }, { 0.0, 1.0 }, { 0.0, 1.0 }, 0.2 },
        { "a default read", { 0.0, 10.0 }, false, { 2.0, 8.0 },
          R"(<ParamRange name="L"><ValueRange name="defaultRange" min="1" max="9"/></ParamRange>)",
          { 1.0, 9.0 }, { 1.0, 9.0 }, { 1.0, 9.0 }, 2.0 },
        { "minMax only", { 0.0, 10.0 }, false, { 2.0, 8.0 },
          R"(<ParamRange name="L" value="50"><ValueRange name="minMax" min="0" max="20"/></ParamRange>)",
          { 0.0, 20.0 }, { 0.0, 20.0 }, { 0.0, 20.0 }, 20.0 },
    };
    for (const Case& c : cases)
    {
        ParamRange param("L", 0.0, c.range);
        // Both settings must come before readState, because they decide how the element is taken
        // in.
        param.setAlwaysStoreMinMaxRange(c.alwaysStoreMinMax);
        param.setStartStopRange(c.startStopBefore);
        auto document = zktest::parseXml(c.xml);
        ASSERT_TRUE(document);
        param.readState(document->first_node(), false);
        EXPECT_EQ(param.getMinMaxRange(), c.minMax) << c.name;
        const ValueRange<double> startStop = param.getStartStopRange();
        // The ends are compared with a small tolerance to allow for rounding, for example in 0.2
        // and 0.8, which a double cannot hold exactly.
        EXPECT_NEAR(startStop.min, c.startStop.min, 1e-12) << c.name;
        EXPECT_NEAR(startStop.max, c.startStop.max, 1e-12) << c.name;
        EXPECT_EQ(param.getDefaultStartStopRange(), c.defaultStartStop) << c.name;
        EXPECT_EQ(param.getValue(), c.value) << c.name;
        EXPECT_GE(param.getValueNormalized(), 0.0) << c.name;
        EXPECT_LE(param.getValueNormalized(), 1.0) << c.name;
    }
}

TEST(ParamRangeTest, FactoryTakesNameAndDefaultRange)
{
    auto document = zktest::parseXml(R"(<ParamRange name="Speed" value="3"><ValueRange name="defaultRange" min="-4" max="4"/>)"
                          R"(<ValueRange name="startStop" min="-2" max="2"/></ParamRange>)");
    ASSERT_TRUE(document);
    // The factory returns a new object that the caller owns, so it goes straight into a
    // unique_ptr.
    std::unique_ptr<ParamRange> param(ParamRange::createParamFromXmlNode(document->first_node()));
    ASSERT_TRUE(param);
    EXPECT_EQ(param->getName(), "Speed");
    EXPECT_EQ(param->getMinMaxRange(), ValueRange<double>(-4.0, 4.0));
    EXPECT_EQ(param->getStartStopRange(), ValueRange<double>(-2.0, 2.0));
    // The value 3 lies beyond the sub-range's end of 2 but within -4..4, so it is kept.
    EXPECT_EQ(param->getValue(), 3.0);

    auto bare = zktest::parseXml("<ParamRange/>");
    std::unique_ptr<ParamRange> nameless(ParamRange::createParamFromXmlNode(bare->first_node()));
    ASSERT_TRUE(nameless);
    // An element without name or children still yields a parameter, with the range 0..1.
    EXPECT_EQ(nameless->getMinMaxRange(), ValueRange<double>(0.0, 1.0));
}

TEST(ParamRangeTest, LinkRegistryGivesAndClearsTheLinkId)
{
    // Creates the library instance that the next line looks up. Being declared first it is
    // destroyed last, after the parameters and the steps that refer to the registry.
    zktest::RootForTest root;
    zk::LinkableParams& links = zk::Zenkit::getInstanceWithoutCreating()->getParamCollection()->getLinkableParams();
    auto range = std::make_shared<ParamRange>("Level", 0.0, ValueRange<double>(0.0, 1.0));
    // A parameter that is not a range: it can be added to the registry, but getId gives an empty
    // string for it throughout.
    auto plain = std::make_shared<zk::Param<double>>("Plain", 0.0);

    struct Step
    {
        const char* what;
        std::function<void()> act;
        std::string rangeId;
        std::string plainId;
    };
    // The steps share one registry and build on each other, so their order matters. Removing under
    // an id the parameter does not hold returns false and leaves its link as it was.
    const Step steps[] = {
        { "before", [] {}, "", "" },
        { "registered", [&] { links.add(range, "/audio/fft"); links.add(plain, "/plain"); }, "/audio/fft", "" },
        { "removed under another id", [&] { EXPECT_FALSE(links.remove(range, "/other")); }, "/audio/fft", "" },
        { "removed", [&] { EXPECT_TRUE(links.remove(range, "/audio/fft")); }, "", "" },
        { "again, removed by its own id", [&] {
             // Removing without naming an id works once; the second call finds nothing left and
             // returns false.
             links.add(range, "/x");
             EXPECT_TRUE(links.remove(range));
             EXPECT_FALSE(links.remove(range));
         }, "", "" },
    };
    for (const Step& s : steps)
    {
        s.act();
        EXPECT_EQ(links.getId(range), s.rangeId) << s.what;
        // The registry and the parameter both answer for the id, and they must agree after every
        // step, also once it is cleared.
        EXPECT_EQ(range->getLinkId(), s.rangeId) << s.what;
        EXPECT_EQ(links.getId(plain), s.plainId) << s.what;
    }
    EXPECT_EQ(links.getId(nullptr), "");
    EXPECT_EQ(links.get("/x"), nullptr);
}

TEST(ParamRangeTest, ContainerCreators)
{
    zk::ParamContainer container("fx", false);
    auto unit = container.addParamRange("Unit", 0.25, false);
    auto wide = container.addParamRange("Wide", 50.0, ValueRange<double>(-100.0, 100.0), false);
    // The container takes over the raw pointer, and the test uses the returned handle and never
    // deletes the object.
    auto owned = container.addParam(new ParamRange("Owned", 2.0, ValueRange<double>(0.0, 4.0)), false);
    EXPECT_EQ(unit->getMinMaxRange(), ValueRange<double>(0.0, 1.0));
    EXPECT_EQ(unit->getValue(), 0.25);
    EXPECT_EQ(wide->getMinMaxRange(), ValueRange<double>(-100.0, 100.0));
    // The range is 200 wide and 50 lies 150 above its start, so the position is 150 / 200 = 0.75.
    EXPECT_DOUBLE_EQ(wide->getValueNormalized(), 0.75);
    EXPECT_EQ(owned->getValueNormalized(), 0.5);
    ASSERT_EQ(container.getNumParams(), 3u);
    // Parameters are kept in the order they were added, counted from 0, and the lookups by index
    // and by name give back the same object that the creator returned.
    EXPECT_EQ(container.getParam(size_t(2)), owned);
    EXPECT_EQ(container.getParamByName("Wide", false), wide);
}

} // namespace
