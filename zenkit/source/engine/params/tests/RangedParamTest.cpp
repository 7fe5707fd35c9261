/*
 * Checks ranged parameters, which hold a value together with its position on a 0..1 scale. Small
 * test parameters supply the mapping between the two and count hook calls, and a recording
 * listener logs what is announced as a short text trace. Most tests loop over a table: set up a
 * fresh parameter, attach the listener once the setup is done, perform one action, then compare
 * state and trace. The later tests cover the start/stop sub-range, which scales an animation's
 * phase into a position, is written to and read from XML, and is mirrored in the animation
 * target's description.
 */
#include "ParamTestSupport.h"

#include "params/parameters/ZKRangedParam.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using zk::ChangeSource;
using zk::ChangeType;
using zk::ValueChangeInfo;
using zk::ValueRange;
using zktest::RecordingListener;

// Together with the infinities, the inputs that setValueNormalized refuses: it returns false,
// leaves value and position alone and notifies nobody, even for an always-notify change.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
// Gap kept between start and stop when one would pass the other. The expected bounds are compared
// exactly, so this has to be the same offset the parameter uses. Near 0.5 doubles lie closer
// together than this, so 0.5 - width52 is still distinct from 0.5.
constexpr double width52 = 2.220446049250313e-16; // 2^-52

// Four values 0..3 on the normalised scale: 0.3 and 0.4 are both the value 1, so a position can
// move while the value stays. Counts both hooks.
class StepParam : public zk::RangedParam<int>
{
public:
    explicit StepParam(int value = 1, int defaultValue = 0)
        : zk::RangedParam<int>("Step", value, defaultValue, {})
    {
    }
    // Floor gives four equal steps: 0.3 becomes 1.2 and so 1, 0.6 becomes 2.4 and so 2. The min is
    // needed for n = 1.0, which would otherwise yield 4. There is no lower bound, so n must not be
    // negative.
    int denormalized(double n) const override { return std::min(3, static_cast<int>(std::floor(4.0 * n))); }
    // Not the inverse of denormalized for positions: 0.3 maps to value 1, but value 1 maps back to
    // 1/3. The other direction is stable, since 1/3 and 2/3 floor back to 1 and 2. The tests use
    // this difference to tell a kept position from a recomputed one.
    double normalized(int v) const override { return v / 3.0; }
    // Runs when the position moves, even if the value stays the same and even for a silent change.
    void normalizedValueChanged(ValueChangeInfo) override { ++normalizedHooks; }
    // Runs when a setter changes the value itself; a move from 0.3 to 0.4 leaves this count alone.
    // Reading from XML bypasses it.
    void absoluteValueChangedDerived(ValueChangeInfo) override { ++valueHooks; }
    void setWraps(bool wraps) { wrapsAroundRange = wraps; }
    int normalizedHooks = 0;
    int valueHooks = 0;
};

// The value is its own position.
class LinearParam : public zk::RangedParam<double>
{
public:
    explicit LinearParam(ParamBase::PhaseSourceFactory factory = {})
        : zk::RangedParam<double>("Linear", 0.0, 0.0, std::move(factory))
    {
    }
    // With the identity mapping, getValue shows exactly which position reached the mapping after
    // folding, and expected numbers need no conversion.
    double denormalized(double n) const override { return n; }
    double normalized(double v) const override { return v; }
    void setWraps(bool wraps) { wrapsAroundRange = wraps; }
};

// Serves both as a direct helper and, because it takes a bool and returns a shared pointer, as the
// phase source factory handed to LinearParam.
std::shared_ptr<zk::PhaseSource> makeStatic(bool playing)
{
    return std::make_shared<zk::PhaseSourceStatic>(nullptr, 0.0, playing);
}

class TestLink : public zk::PhaseSourceLink
{
public:
    TestLink() : zk::PhaseSourceLink(nullptr, "Owner", 0.0, false) {}
    // Reports its own phase unchanged and returns false, so a test decides the phase through
    // reset. The caller must provide room for at least one phase; the int pointer is ignored.
    bool updateAndApply(const zk::TimeInfo&, double* phases, int*) override
    {
        phases[0] = getPhase();
        return false;
    }
};

TEST(RangedParamTest, FoldsNormalisedInputs)
{
    // With wrapping, whole numbers are the edge case: 1.0 and 2.0 land on 1.0, while 0.0 and -1.0
    // land on 0.0. Other inputs keep their distance above the next lower whole number, so 7.25
    // gives 0.25 and -0.25 gives 0.75. Without wrapping the input is clamped to 0..1.
    const struct
    {
        bool wrap;
        double input;
        double expected;
    } rows[] = {
        { true, 2.0, 1.0 },    { true, 1.7, 0.7 },   { true, 1.0, 1.0 },  { true, -1.0, 0.0 },
        { true, -0.25, 0.75 }, { true, 0.5, 0.5 },   { true, 0.0, 0.0 },  { true, 7.25, 0.25 },
        { false, 1.7, 1.0 },   { false, -0.5, 0.0 }, { false, 0.3, 0.3 }, { false, 1.0, 1.0 },
    };
    for (const auto& r : rows)
    {
        LinearParam param;
        param.setWraps(r.wrap);
        // The result is true for the 0.0 row as well, although a new parameter is already at 0:
        // true means the input was accepted, not that something moved.
        EXPECT_TRUE(param.setValueNormalized(r.input, ValueChangeInfo(0.0)));
        EXPECT_DOUBLE_EQ(param.getValueNormalized(), r.expected) << "wrap " << r.wrap << " input " << r.input;
        EXPECT_DOUBLE_EQ(param.getValue(), r.expected);
    }
    // Huge inputs end too, inside 0..1.
    for (double huge : { 1e300, -1e300, 4503599627370497.5 })
    {
        LinearParam param;
        param.setWraps(true);
        param.setValueNormalized(huge, ValueChangeInfo(0.0));
        EXPECT_GE(param.getValueNormalized(), 0.0) << huge;
        EXPECT_LE(param.getValueNormalized(), 1.0) << huge;
    }
}

// Both setters from a parameter at value 1, position 0.3: result, what listeners hear (source 4),
// the two hooks, and where value and position end.
TEST(RangedParamTest, SetterTable)
{
    using Op = std::function<bool(StepParam&)>;
    // The lambdas capture by value because the returned operation is stored in the table and runs
    // long after this call has ended. Time 5.0 is a marker that the loop below looks for in each
    // recorded call.
    auto normalizedTo = [](double n, ChangeType type, ChangeSource source = ChangeSource::OSC) -> Op {
        return [=](StepParam& p) { return p.setValueNormalized(n, ValueChangeInfo(type, source, 5.0)); };
    };
    auto valueTo = [](int v, ChangeType type, ChangeSource source = ChangeSource::OSC) -> Op {
        return [=](StepParam& p) { return p.setValue(v, ValueChangeInfo(type, source, 5.0)); };
    };
    const ChangeType notify = zk::ChangeType_NotifyOnChange, silent = zk::ChangeType_Silent,
                     always = zk::ChangeType_AlwaysNotify, byDefault = zk::ChangeType_ParamDefault;
    // Rows start at value 1, position 0.3. Moving to 0.4 gives floor(1.6) = 1, so the position
    // hook runs alone and listeners hear a state change. Moving to 0.6 gives floor(2.4) = 2, so
    // both hooks run and listeners hear a value change. An always-notify change is reported as a
    // value change even if nothing moved.
    const struct
    {
        const char* name;
        Op op;
        // The two setters differ here: setValueNormalized returns true for any finite position,
        // moved or not, whereas setValue returns false for an unchanged value unless the change is
        // always-notify or comes from an animation.
        bool result;
        // Log of the listener calls in order: V and the change source for a value change, S with
        // state change and source for a state change, separated by spaces. Empty means that
        // nothing was heard.
        const char* trace;
        int normalizedHooks;
        int valueHooks;
        int value;
        double position;
        // Matters just for rows that pass the ParamDefault type, where the parameter's own default
        // type decides. If that default is ParamDefault too, the change ends up silent.
        ChangeType defaultType = zk::ChangeType_NotifyOnChange;
    } rows[] = {
        { "new position, same value", normalizedTo(0.4, notify), true, "S8/4", 1, 0, 1, 0.4 },
        { "same position", normalizedTo(0.3, notify), true, "", 0, 0, 1, 0.3 },
        { "same position, always", normalizedTo(0.3, always), true, "V4", 0, 0, 1, 0.3 },
        { "new position, same value, always", normalizedTo(0.4, always), true, "V4", 1, 0, 1, 0.4 },
        { "new value", normalizedTo(0.6, notify), true, "V4", 1, 1, 2, 0.6 },
        { "new value, silent", normalizedTo(0.6, silent), true, "", 1, 1, 2, 0.6 },
        { "new position, silent", normalizedTo(0.4, silent), true, "", 1, 0, 1, 0.4 },
        { "default type silent", normalizedTo(0.6, byDefault), true, "", 1, 1, 2, 0.6, silent },
        { "default type always", normalizedTo(0.3, byDefault), true, "V4", 0, 0, 1, 0.3, always },
        { "default type left in place", normalizedTo(0.6, byDefault), true, "", 1, 1, 2, 0.6, byDefault },
        { "clamped", normalizedTo(1.7, notify), true, "V4", 1, 1, 3, 1.0 },
        { "not a number", normalizedTo(nan, always), false, "", 0, 0, 1, 0.3 },
        { "+inf", normalizedTo(inf, always), false, "", 0, 0, 1, 0.3 },
        { "-inf", normalizedTo(-inf, notify), false, "", 0, 0, 1, 0.3 },
        { "same value", valueTo(1, notify), false, "", 0, 0, 1, 0.3 },
        { "same value, silent", valueTo(1, silent), false, "", 0, 0, 1, 0.3 },
        // Re-applied as it is: the position is not recomputed and no hook runs.
        { "same value from an animation", valueTo(1, notify, ChangeSource::Animation), true, "V64", 0, 0, 1, 0.3 },
        { "same value, always", valueTo(1, always), true, "V4", 0, 0, 1, 0.3 },
        { "new value, silent setValue", valueTo(2, silent), true, "", 1, 1, 2, 2.0 / 3.0 },
        { "new value setValue", valueTo(3, notify), true, "V4", 1, 1, 3, 1.0 },
        // A reset is a normalised change to the default's position: a value change, not a reset.
        { "reset", [](StepParam& p) { p.resetToDefault(ValueChangeInfo(ChangeSource::OSC, 5.0)); return true; }, true,
          "V4", 1, 1, 0, 0.0 },
    };
    for (const auto& r : rows)
    {
        StepParam param;
        param.setDefaultChangeType(r.defaultType);
        // Brings the parameter to position 0.3 without changing its value, since 0.3 still maps to
        // 1. This move already runs the position hook, so the counters are cleared afterwards and
        // the listener is attached later still.
        param.setValueNormalized(0.3, ValueChangeInfo(zk::ChangeType_Silent, 0.0));
        param.normalizedHooks = param.valueHooks = 0;
        RecordingListener listener;
        param.addListener(listener, false);
        EXPECT_EQ(r.op(param), r.result) << r.name;
        EXPECT_EQ(listener.trace(), r.trace) << r.name;
        EXPECT_EQ(param.normalizedHooks, r.normalizedHooks) << r.name;
        EXPECT_EQ(param.valueHooks, r.valueHooks) << r.name;
        EXPECT_EQ(param.getValue(), r.value) << r.name;
        EXPECT_DOUBLE_EQ(param.getValueNormalized(), r.position) << r.name;
        // The time given by the caller must reach the listeners unchanged. Rows with an empty
        // trace pass through here without a check.
        for (const auto& heard : listener.calls())
        {
            EXPECT_EQ(heard.info.time, 5.0) << r.name;
        }
    }

    // The constructor does not derive the position; at its default with the default's position a
    // reset tells nobody.
    StepParam fresh(2, 2);
    // Value 2 sits at position 0.0 at this point; the position 2/3 appears once a setter has run
    // the mapping.
    EXPECT_EQ(fresh.getValueNormalized(), 0.0);
    // Going to 0 first is necessary: setting 2 on a parameter that already holds 2 is turned down
    // as unchanged and would leave the position at 0.0. After both calls the position is 2/3, the
    // same one the reset computes from the default.
    fresh.setValue(0, ValueChangeInfo(zk::ChangeType_Silent, 0.0));
    fresh.setValue(2, ValueChangeInfo(zk::ChangeType_Silent, 0.0));
    RecordingListener listener;
    fresh.addListener(listener, false);
    fresh.resetToDefault(ValueChangeInfo(0.0));
    EXPECT_EQ(listener.trace(), "");
}

TEST(RangedParamTest, BoolMapping)
{
    zk::Param<bool> flag("Flag", false);
    // The threshold is inclusive, so 0.5 is already true. The position is kept as given and not
    // snapped to 0 or 1: after 0.75 the value is true and the position is still 0.75.
    const struct
    {
        double position;
        bool value;
    } rows[] = { { 0.5, true }, { 0.49, false }, { 1.0, true }, { 0.0, false }, { 0.75, true } };
    for (const auto& r : rows)
    {
        flag.setValueNormalized(r.position, ValueChangeInfo(0.0));
        EXPECT_EQ(flag.getValue(), r.value) << r.position;
        EXPECT_EQ(flag.getValueNormalized(), r.position);
    }
    // The last row left the flag true at position 0.75. Setting true directly would count as
    // unchanged and keep 0.75, so the detour through false is what makes the position become 1.0.
    flag.setValue(false, ValueChangeInfo(0.0));
    flag.setValue(true, ValueChangeInfo(0.0));
    EXPECT_EQ(flag.getValueNormalized(), 1.0);
    EXPECT_EQ(flag.getParamNodeName(), "RangedParam[bool]");
    // As a ranged parameter it is reachable through the normalised interface.
    zk::RangedParamInterface& normalisedView = flag;
    normalisedView.setValueNormalized(0.2, ValueChangeInfo(0.0));
    EXPECT_FALSE(flag.getValue());
}

TEST(RangedParamTest, NodeNames)
{
    const struct
    {
        // Held as a string of its own, because the parameters in the rows are temporaries that are
        // gone before the loop reads the names.
        std::string node;
        const char* expected;
    } rows[] = {
        { zk::Param<bool>("b", false).getParamNodeName(), "RangedParam[bool]" },
        { StepParam().getParamNodeName(), "RangedParam[int]" },
        { LinearParam().getParamNodeName(), "RangedParam[double]" },
    };
    for (const auto& r : rows)
        EXPECT_EQ(r.node, r.expected);
    // The class value types carry g++'s names for them.
    struct ColourParam : zk::RangedParam<zk::Color>
    {
        ColourParam() : zk::RangedParam<zk::Color>("c", zk::Color()) {}
        zk::Color denormalized(double n) const override { return zk::Color(static_cast<float>(n), 1.0f); }
        double normalized(zk::Color c) const override { return c.r; }
    };
    struct FourCCParam : zk::RangedParam<zk::CodecFourCC>
    {
        FourCCParam() : zk::RangedParam<zk::CodecFourCC>("f", {}, {}, {}) {}
        zk::CodecFourCC denormalized(double) const override { return {}; }
        double normalized(zk::CodecFourCC) const override { return 0.0; }
    };
    EXPECT_EQ(ColourParam().getParamNodeName(), "RangedParam[zk::Color]");
    // The literal is the mangled name used by g++ and other compilers with the same ABI, 11 being
    // the length of CodecFourCC. The next check compares with typeid directly and so holds
    // whatever the compiler calls the type.
    EXPECT_EQ(FourCCParam().getParamNodeName(), "RangedParam[N2zk11CodecFourCCE]");
    EXPECT_EQ(FourCCParam().getParamNodeName(), std::string("RangedParam[") + typeid(zk::CodecFourCC).name() + "]");
}

TEST(RangedParamTest, StartAndStopKeepTheirOrder)
{
    // The bound being set gives way and the other one stays. Setting start to 0.9 with stop at 0.5
    // stores 0.5 - 2^-52 as start, and setting stop to 0.1 with start at 0.3 stores 0.3 + 2^-52 as
    // stop. Thus these two setters keep start strictly below stop.
    const struct
    {
        const char* name;
        ValueRange<double> before;
        bool start; // setStartValueNormalized, else setStopValueNormalized
        double x;
        ValueRange<double> after;
    } rows[] = {
        { "start past stop", { 0.0, 0.5 }, true, 0.9, { 0.5 - width52, 0.5 } },
        { "stop below start", { 0.3, 1.0 }, false, 0.1, { 0.3, 0.3 + width52 } },
        { "start inside", { 0.0, 0.5 }, true, 0.2, { 0.2, 0.5 } },
        { "stop inside", { 0.3, 1.0 }, false, 0.8, { 0.3, 0.8 } },
        // Not clamped to 0..1 here.
        { "start below 0", { 0.0, 1.0 }, true, -0.5, { -0.5, 1.0 } },
        { "stop above 1", { 0.0, 1.0 }, false, 1.5, { 0.0, 1.5 } },
    };
    for (const auto& r : rows)
    {
        LinearParam param;
        param.setStartStopRangeNormalized(r.before, ValueChangeInfo(0.0));
        if (r.start)
            param.setStartValueNormalized(r.x, ValueChangeInfo(0.0));
        else
            param.setStopValueNormalized(r.x, ValueChangeInfo(0.0));
        EXPECT_EQ(param.getStartStopRangeNormalized().min, r.after.min) << r.name;
        EXPECT_EQ(param.getStartStopRangeNormalized().max, r.after.max) << r.name;
        // The animation target's description follows.
        EXPECT_EQ(param.getAnimationTarget().getDescription()->normalizedRange, r.after) << r.name;
    }
}

// A phase source that is running keeps the animated position when the sub-range moves.
TEST(RangedParamTest, SubRangeKeepsTheAnimatedPosition)
{
    enum Kind
    {
        Static,
        Link,
        None
    };
    // The position is min + phase * (max - min) in the old range; the new phase is (position -
    // min) / (max - min) in the new one, clamped to 0..1. From 0.2..0.6 at phase 0.5 the position
    // is 0.4, which is phase 0.5 of 0.0..0.8. For 0.6..1.0 a position of 0.5 gives -0.25, hence 0.
    // A new range without width gives 1.
    const struct
    {
        const char* name;
        Kind kind;
        ValueRange<double> before;
        double phase;
        ValueRange<double> after;
        double phaseAfter;
    } rows[] = {
        { "narrowed around it", Static, { 0, 1 }, 0.5, { 0.25, 0.75 }, 0.5 },
        { "position below the new start", Static, { 0, 1 }, 0.5, { 0.6, 1.0 }, 0.0 },
        { "position above the new stop", Static, { 0, 1 }, 0.9, { 0.0, 0.5 }, 1.0 },
        { "shifted", Static, { 0.2, 0.6 }, 0.5, { 0.0, 0.8 }, 0.5 },
        { "new range of no width", Static, { 0, 1 }, 0.3, { 0.4, 0.4 }, 1.0 },
        { "old range of no width", Static, { 0.5, 0.5 }, 0.1, { 0.0, 1.0 }, 0.5 },
        // A link phase source follows its master: its phase stays.
        { "link", Link, { 0, 1 }, 0.5, { 0.6, 1.0 }, 0.5 },
    };
    for (const auto& r : rows)
    {
        LinearParam param;
        std::shared_ptr<zk::PhaseSource> source;
        if (r.kind == Static)
            source = makeStatic(true);
        else if (r.kind == Link)
            source = std::make_shared<TestLink>();
        // The order of the setup matters. Attaching a static phase source resets the sub-range to
        // 0..1, so the range comes after it, and the phase is set last because a range change may
        // move it.
        param.getAnimator().setPhaseSource(source);
        param.setStartStopRangeNormalized(r.before, ValueChangeInfo(0.0), false);
        source->reset(r.phase);
        RecordingListener listener;
        param.addListener(listener, false);
        param.setStartStopRangeNormalized(r.after, ValueChangeInfo(ChangeSource::GUI, 0.0));
        EXPECT_DOUBLE_EQ(source->getPhase(), r.phaseAfter) << r.name;
        EXPECT_EQ(param.getStartStopRangeNormalized(), r.after) << r.name;
        EXPECT_EQ(listener.stateCalls(zk::StateChange_Ranges), 1) << r.name;
    }

    // Without a phase source the range is simply stored.
    LinearParam plain;
    plain.setStartStopRangeNormalized(ValueRange<double>(0.1, 0.2), ValueChangeInfo(0.0));
    EXPECT_EQ(plain.getStartStopRangeNormalized(), ValueRange<double>(0.1, 0.2));
    EXPECT_FALSE(plain.isAnimated());
}

TEST(RangedParamTest, SubRangeNotifications)
{
    const ChangeType notify = zk::ChangeType_NotifyOnChange, silent = zk::ChangeType_Silent,
                     always = zk::ChangeType_AlwaysNotify, byDefault = zk::ChangeType_ParamDefault;
    const struct
    {
        ChangeType type;
        ChangeType defaultType;
        // The first call changes the range and the second repeats it. A repeat is announced again
        // just for AlwaysNotify passed in the call itself.
        int announcements; // of the same range set twice
    } rows[] = {
        { notify, notify, 1 },
        { always, notify, 2 },
        // A silent change is announced all the same.
        { silent, notify, 1 },
        // The change type is taken as given: a default type of AlwaysNotify forces nothing.
        { byDefault, always, 1 },
    };
    for (const auto& r : rows)
    {
        LinearParam param;
        param.setDefaultChangeType(r.defaultType);
        RecordingListener listener;
        param.addListener(listener, false);
        for (int i = 0; i < 2; ++i)
            param.setStartStopRangeNormalized(ValueRange<double>(0.2, 0.7), ValueChangeInfo(r.type, ChangeSource::MIDI));
        EXPECT_EQ(listener.stateCalls(zk::StateChange_Ranges), r.announcements) << r.type << "/" << r.defaultType;
        // Comparing the first five characters is enough to check state and source, and also fits
        // the AlwaysNotify row, whose trace holds a second entry.
        EXPECT_EQ(listener.trace().substr(0, 5), "S18/8");
        EXPECT_EQ(listener.valueCalls(), 0);
    }

    // The description's signal fires with each announcement.
    LinearParam param;
    int fired = 0;
    // Immediate delivery lets the count be read straight after the setters. The delegate is
    // attached by pointer and its lambda refers to fired, so both must stay alive while the signal
    // can still fire.
    zk::Delegate<> counter([&fired] { ++fired; }, zk::TTM_IMMEDIATE);
    param.getAnimationTarget().descriptionChanged.attachDelegate(&counter);
    param.setStartStopRangeNormalized(ValueRange<double>(0.2, 0.7), ValueChangeInfo(0.0));
    param.setStartStopRangeNormalized(ValueRange<double>(0.2, 0.7), ValueChangeInfo(0.0));
    EXPECT_EQ(fired, 1);
}

TEST(RangedParamTest, PhaseSourceChangesResetTheSubRange)
{
    const struct
    {
        const char* name;
        // A function rather than a ready source, so that each row creates its phase source at the
        // moment it is attached.
        std::function<std::shared_ptr<zk::PhaseSource>()> make;
        bool resets;
    } rows[] = {
        { "static", [] { return makeStatic(false); }, true },
        { "none", [] { return std::shared_ptr<zk::PhaseSource>(); }, true },
        { "link", [] { return std::make_shared<TestLink>(); }, false },
    };
    for (const auto& r : rows)
    {
        LinearParam param;
        // Starting from a link source makes each row a real replacement. The link row swaps in a
        // second link object: the appearance change is still heard, but the range 0.25..0.5
        // survives.
        param.getAnimator().setPhaseSource(std::make_shared<TestLink>());
        param.setStartStopRangeNormalized(ValueRange<double>(0.25, 0.5), ValueChangeInfo(0.0));
        RecordingListener listener;
        param.addListener(listener, false);
        param.getAnimator().setPhaseSource(r.make());
        EXPECT_EQ(param.getStartStopRangeNormalized(),
                  r.resets ? ValueRange<double>(0.0, 1.0) : ValueRange<double>(0.25, 0.5))
            << r.name;
        // After the appearance change, and only when the range really changed.
        EXPECT_EQ(listener.trace().substr(0, 4), "S3/0") << r.name;
        EXPECT_EQ(listener.stateCalls(zk::StateChange_Ranges), r.resets ? 1 : 0) << r.name;
    }
}

std::string writeToText(zk::ParamBase& param, bool force)
{
    zk::XmlDocument document;
    zk::XmlNode* element = param.writeState(document, force);
    // A null element means that nothing needed writing and becomes an empty string. The text is
    // produced while the document is still alive, since the element belongs to it.
    return element ? zk::XmlUtils::nodeToString(element) : std::string();
}

TEST(RangedParamTest, SubRangeInXml)
{
    LinearParam param;
    EXPECT_EQ(writeToText(param, false), ""); // at its default and 0..1: nothing
    // The value stays at its default 0, so the range alone is the reason that an element is now
    // written; the value is written along with it.
    param.setStartStopRangeNormalized(ValueRange<double>(0.25, 0.75), ValueChangeInfo(0.0));
    const std::string written = writeToText(param, false);
    EXPECT_EQ(zktest::elementsByPython(written), "Param name=Linear T=DOUBLE default=0 value=0\n"
                    "ValueRange name=startStopRangeNormalized min=0.25 max=0.75\n")
        << written;

    // Read back into a parameter that had another range; the read is announced after the range.
    LinearParam other;
    other.setStartStopRangeNormalized(ValueRange<double>(0.5, 0.6), ValueChangeInfo(0.0));
    RecordingListener listener;
    other.addListener(listener, false);
    auto document = zk::XmlUtils::loadXmlFromString(written, false);
    other.readState(document->first_node(), false);
    EXPECT_EQ(other.getStartStopRangeNormalized(), ValueRange<double>(0.25, 0.75));
    EXPECT_EQ(listener.trace(), "S18/512 S4/0");
    EXPECT_EQ(other.getAnimationTarget().getDescription()->normalizedRange, ValueRange<double>(0.25, 0.75));

    // Without the child the range stays and is still announced; a bound that does not read
    // keeps its value; a child of another name is not this one.
    const struct
    {
        // The child is found by its name attribute, not by its position: in the last row the
        // unnamed ValueRange is passed over and the second one supplies 0.3..0.4. Each bound is
        // read separately, so min="x" with max="0.9" gives 0.5..0.9.
        const char* xml;
        ValueRange<double> expected;
    } rows[] = {
        { "<Param name=\"Linear\"/>", { 0.5, 0.6 } },
        { "<Param name=\"Linear\"><ValueRange name=\"startStopRangeNormalized\" min=\"0.1\"/></Param>", { 0.1, 0.6 } },
        { "<Param name=\"Linear\"><ValueRange name=\"startStopRangeNormalized\" min=\"x\" max=\"0.9\"/></Param>",
          { 0.5, 0.9 } },
        { "<Param name=\"Linear\"><ValueRange name=\"startStop\" min=\"0.1\" max=\"0.2\"/></Param>", { 0.5, 0.6 } },
        { "<Param name=\"Linear\"><ValueRange min=\"0.1\" max=\"0.2\"/>"
          "<ValueRange name=\"startStopRangeNormalized\" min=\"0.3\" max=\"0.4\"/></Param>",
          { 0.3, 0.4 } },
    };
    for (const auto& r : rows)
    {
        LinearParam reader;
        // A range other than 0..1 is needed as the starting point, otherwise a bound that was kept
        // could not be told from one that was reset to the full range.
        reader.setStartStopRangeNormalized(ValueRange<double>(0.5, 0.6), ValueChangeInfo(0.0));
        RecordingListener heard;
        reader.addListener(heard, false);
        auto doc = zk::XmlUtils::loadXmlFromString(r.xml, false);
        reader.readState(doc->first_node(), false);
        EXPECT_EQ(reader.getStartStopRangeNormalized(), r.expected) << r.xml;
        EXPECT_EQ(heard.stateCalls(zk::StateChange_Ranges), 1) << r.xml;
    }

    // The value alone makes an element; forced, a 0..1 range writes no child.
    LinearParam moved;
    moved.setValue(0.5, ValueChangeInfo(0.0));
    EXPECT_EQ(writeToText(moved, false).find("ValueRange"), std::string::npos);
    // Guards the check before it, which an empty string would also satisfy.
    EXPECT_NE(writeToText(moved, false), "");
}

TEST(RangedParamTest, ReadingDerivesThePosition)
{
    // Starts away from the stored value so that reading is a real change. The position comes from
    // normalized(2) = 2/3, which differs from the 0.0 that would remain if just the value were
    // assigned.
    StepParam param(0, 0);
    auto document = zk::XmlUtils::loadXmlFromString("<Param name=\"Step\" value=\"2\"/>", false);
    RecordingListener listener;
    param.addListener(listener, false);
    param.readState(document->first_node(), false);
    EXPECT_EQ(param.getValue(), 2);
    EXPECT_DOUBLE_EQ(param.getValueNormalized(), 2.0 / 3.0);
    // Read directly: no hooks; the value change is reported after the ranges.
    EXPECT_EQ(param.valueHooks, 0);
    EXPECT_EQ(listener.trace(), "S18/512 V512 S4/0");
}

TEST(RangedParamTest, AnimationTargets)
{
    // The expected position is min + phase * (max - min), so phase 0.5 in 0.2..0.6 gives 0.4. A
    // result outside 0..1 follows the same rule as the setters: 1.2 is clamped to 1.0 or wrapped
    // to 0.2. Wrapping leaves a rounding error, hence the small tolerance in the comparison.
    const struct
    {
        const char* name;
        ValueRange<double> range;
        double phase;
        bool wrap;
        double expected;
    } rows[] = {
        { "within a sub-range", { 0.2, 0.6 }, 0.5, false, 0.4 },
        { "sub-range of no width", { 0.6, 0.6 }, 0.5, false, 0.6 },
        { "past the end, clamped", { 0.0, 1.0 }, 1.2, false, 1.0 },
        { "past the end, wrapped", { 0.0, 1.0 }, 1.2, true, 0.2 },
        { "whole range", { 0.0, 1.0 }, 0.25, false, 0.25 },
    };
    for (const auto& r : rows)
    {
        LinearParam param(makeStatic);
        param.setWraps(r.wrap);
        // The phase source must be in place before the sub-range is set, because a change to a
        // static source resets the range to 0..1.
        param.getAnimator().toDefaultPhaseSource();
        param.setStartStopRangeNormalized(r.range, ValueChangeInfo(0.0), false);
        param.start(0.0, zk::TimeUnit::now(), zk::TimeUnit::empty());
        // Placed after start, so that the row's phase is the one the first update applies. The
        // listener is attached after that and hears just the update.
        param.getAnimator().getPhaseSource()->reset(r.phase);
        RecordingListener listener;
        param.addListener(listener, false);
        EXPECT_TRUE(param.update(zk::TimeInfo(1234.5))) << r.name;
        EXPECT_NEAR(param.getValueNormalized(), r.expected, 1e-12) << r.name;
        // The value change carries the animation as its source and the update's time; then the
        // parameter announces the animation.
        EXPECT_EQ(listener.trace(), "V64 S7/0") << r.name;
        const auto calls = listener.calls();
        // An assertion that ends the test is used here because front() on an empty list is
        // undefined behaviour.
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front().info.time, 1234.5) << r.name;
        // The phase did not move: the next update announces nothing.
        listener.clear();
        EXPECT_FALSE(param.update(zk::TimeInfo(1300.0))) << r.name;
        EXPECT_EQ(listener.trace(), "") << r.name;
    }

    // An empty value list changes nothing and tells nobody.
    LinearParam param;
    param.setValueNormalized(0.3, ValueChangeInfo(0.0));
    RecordingListener listener;
    param.addListener(listener, false);
    const zk::TimeInfo time(10.0);
    param.getAnimationTarget().animate(zk::AnimationContext(time), {});
    EXPECT_EQ(param.getValueNormalized(), 0.3);
    EXPECT_EQ(listener.trace(), "");
    // Further channels are ignored; the parameter's default change type applies.
    param.setDefaultChangeType(zk::ChangeType_Silent);
    // The first channel, 0.8, becomes the position. The silent default type shows that animate
    // leaves the choice of notification to the parameter, unlike setStartStopRangeNormalized,
    // which takes the type as given.
    param.getAnimationTarget().animate(zk::AnimationContext(time), { 0.8, 0.1 });
    EXPECT_EQ(param.getValueNormalized(), 0.8);
    EXPECT_EQ(listener.trace(), "");

    // The target is the chain's own unless the chain already had one.
    EXPECT_EQ(param.getAnimationTarget().getType(), zk::AnimationType::Double);
}

TEST(RangedParamTest, Descriptions)
{
    zk::Param<bool> flag("Flag", true);
    auto description = flag.getAnimationTarget().getDescription();
    ASSERT_TRUE(description->range.has_value());
    // getRange returns null unless the description currently holds the requested type, so the
    // pointer has to be checked before use; a bool parameter describes itself as a grid of two
    // choices.
    ASSERT_NE(description->getRange<zk::ChoiceGrid>(), nullptr);
    EXPECT_EQ(description->getRange<zk::ChoiceGrid>()->numChoices, 2u);
    EXPECT_EQ(description->getRange<zk::LinesOfText>(), nullptr);
    EXPECT_EQ(description->normalizedRange, ValueRange<double>(0.0, 1.0));

    LinearParam linear;
    // The name refers to the missing range, not to the pointer. Parameter and caller share one
    // description object, so it stays the same object across range changes and can be filled in
    // through this pointer.
    auto empty = linear.getAnimationTarget().getDescription();
    EXPECT_FALSE(empty->range.has_value());
    EXPECT_EQ(empty->normalizedRange, ValueRange<double>(0.0, 1.0));
    // Changed in place: a holder keeps seeing the current state.
    linear.setStartStopRangeNormalized(ValueRange<double>(0.1, 0.9), ValueChangeInfo(0.0));
    EXPECT_EQ(empty->normalizedRange, ValueRange<double>(0.1, 0.9));
    EXPECT_EQ(empty.get(), linear.getAnimationTarget().getDescription().get());
    empty->emplaceRange<zk::LinesOfText>(4ul);
    ASSERT_NE(empty->getRange<zk::LinesOfText>(), nullptr);
    EXPECT_EQ(empty->getRange<zk::LinesOfText>()->numLines, 4u);
    // The index is the place of LinesOfText among the alternatives of the range type, so
    // reordering them changes this number.
    EXPECT_EQ(empty->range->index(), 2u);
}

// Named default ranges are stored and read under their registry's lock.
TEST(RangedParamTest, NamedDefaultRanges)
{
    using Ranges = zk::Defaults<ValueRange<double>>;
    EXPECT_FALSE(Ranges::find("ranged-test-never").has_value());
    // The registry is reached through static calls and shared by its users, so entries may outlive
    // this test. Distinctive names keep them from meeting others, and the name expected to be
    // absent must not be set elsewhere.
    Ranges::setValue("ranged-test-bounds", ValueRange<double>(2.0, 8.0));
    const auto found = Ranges::find("ranged-test-bounds");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, ValueRange<double>(2.0, 8.0));
    // Checked at compile time: a change to either trait stops the build instead of failing a test.
    static_assert(!zk::DefaultsHaveListeners<ValueRange<double>>::value);
    static_assert(zk::DefaultsHaveListeners<double>::value);
}

} // namespace
