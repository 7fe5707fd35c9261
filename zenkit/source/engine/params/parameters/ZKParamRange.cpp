/*
 * Keeps a double within a minimum and maximum and offers a narrower start/stop sub-range inside
 * them. The value is held twice, in real units and as a 0..1 position worked out by
 * valueConverter; the sub-range is held as positions, so a change of the converter's range means
 * working them out again. A value set from outside is mirrored into the static phase source, and
 * the animator maps a phase back into setValueNormalized, which ignores the echo of such a mirror.
 * setMinMaxRange and readStateDerived both settle the converter first, then the positions, and
 * publish the ranges afterwards.
 */
#include "params/parameters/ZKParamRange.h"

#include "animation/phasesources/ZKPhaseSource.h"
#include "core/xml/ZKXmlUtils.h"
#include "params/parameters/ZKDefaults.h"

#include <algorithm>
#include <cmath>

namespace zk {

namespace {

// NaN counts as 0: every position this class hands out lies in 0..1.
double clamp01(double n)
{
    // The comparison is negated so that NaN, which fails every ordering test, ends up here too.
    if (!(n > 0.0))
        return 0.0;
    return n > 1.0 ? 1.0 : n;
}

double clampInto(double v, const ValueRange<double>& range)
{
    // NaN passes through unchanged, so callers that must refuse it test first. If min lies above
    // max, the result is max.
    return std::min(std::max(v, range.min), range.max);
}

// A sub-range end mapped through the sub-range: its stop when the two ends are equal.
double throughSubRange(const ValueRange<double>& subRange, double position)
{
    // The position is not clamped here: 0.2..0.6 maps 0.5 to 0.4 and 1.5 to 0.8, so the snap test
    // can look past an end and clamp afterwards.
    return subRange.min == subRange.max ? subRange.max : subRange.min + (subRange.max - subRange.min) * position;
}

} // namespace

ParamRange::ParamRange(const std::string& name, double value, const ValueRange<double>& range)
    : ParamRange(name, value, std::make_unique<RangeConverter>(range))
{
}

// The converter must not be null. Members are initialised in the order of their declaration, so
// defaultStartStopRange has to be declared before valueConverter, whose move empties the argument.
ParamRange::ParamRange(const std::string& name, double value, std::unique_ptr<ValueConverter> converter)
    : RangedParam<double>(name, value, value, [this](bool playing) { return makeStaticPhaseSource(playing); }),
      defaultStartStopRange(converter->getMinMaxRange()),
      valueConverter(std::move(converter))
{
    construct();
}

ParamRange::~ParamRange() = default;

std::shared_ptr<PhaseSource> ParamRange::makeStaticPhaseSource(bool playing)
{
    // Takes valueNormalized as it is at the call, which is why construct() computes it before
    // asking the animator for its default phase source.
    return std::make_shared<PhaseSourceStatic>(nullptr, valueNormalized, playing);
}

void ParamRange::construct()
{
    nodeName = "ParamRange";
    valueConverter->setMinMaxRange(defaultStartStopRange);
    {
        // The lock is held for the whole block because entry is read through the pointer that find
        // returned.
        ScopedLockT<CriticalSection> hold(Defaults<ValueRange<double>>::lock());
        if (auto entry = Defaults<ValueRange<double>>::find(getName()))
        {
            defaultStartStopRange = *entry;
            const ValueRange<double> minMax = valueConverter->getMinMaxRange();
            // A registered default narrows the converter only if it fits inside. With 0..100, an
            // entry of 10..50 becomes the new minimum and maximum, while -10..50 changes just the
            // default sub-range.
            if (entry->min >= minMax.min && entry->max <= minMax.max)
                valueConverter->setMinMaxRange(*entry);
        }
    }
    // Both clamps are needed, as the default may reach beyond the converter's range: with -10..50
    // and 0..100, a value of -5 passes the first and becomes 0 in the second, and 80 becomes 50 in
    // the first.
    value = clampInto(clampInto(value, defaultStartStopRange), valueConverter->getMinMaxRange());
    valueNormalized = normalizeValue(value);
    getAnimator().toDefaultPhaseSource();
}

void ParamRange::set(double newValue, const ValueRange<double>& range)
{
    // The range goes in before the value, so that newValue is normalised and limited by the new
    // range and not the old one.
    defaultStartStopRange = range;
    construct();
    setDefaultValue(newValue);
    setValue(newValue, ValueChangeInfo());
}

double ParamRange::normalizeValue(double v) const
{
    // The clamp pins values beyond the converter's range to the nearest end position and turns a
    // NaN result into 0.
    return clamp01(valueConverter->normalize(v));
}

double ParamRange::denormalizeValue(double n) const
{
    return valueConverter->denormalize(clamp01(n));
}

double ParamRange::denormalizeValueWithoutQuantisation(double n) const
{
    return valueConverter->denormalizeWithoutQuantisation(clamp01(n));
}

ValueRange<double> ParamRange::normalizeRange(const ValueRange<double>& range) const
{
    return ValueRange<double>(normalizeValue(range.min), normalizeValue(range.max));
}

ValueRange<double> ParamRange::denormalizeRange(const ValueRange<double>& range) const
{
    return clampIntoMinMax(ValueRange<double>(denormalizeValue(range.min), denormalizeValue(range.max)));
}

ValueRange<double> ParamRange::clampIntoMinMax(const ValueRange<double>& range) const
{
    const ValueRange<double> minMax = valueConverter->getMinMaxRange();
    return ValueRange<double>(clampInto(range.min, minMax), clampInto(range.max, minMax));
}

double ParamRange::denormalizePhase(double phase) const
{
    return denormalizeValue(throughSubRange(startStopRangeNormalized.load(), phase));
}

double ParamRange::constrainValue(double v) const
{
    const ValueRange<double> range = getStartStopRange();
    const double start = range.min;
    const double stop = range.max;
    // Without wrapping this is a clamp, except that NaN fails both comparisons and comes out as
    // stop.
    if (!wrapsAroundRange)
        return start > v ? start : std::min(stop, v);
    // Stepping by whole widths never ends for these; the steps are taken at once with fmod, so
    // a value far outside costs no more than one near it.
    const double width = stop - start;
    if (!std::isfinite(v) || !(width > 0.0))
        return start;
    // Two huge finite ends can have a difference that overflows to infinity; fmod has no use for
    // such a width, so the value is clamped.
    if (!std::isfinite(width))
        return std::min(std::max(v, start), stop);
    if (v > stop)
    {
        // Ends in (start, stop], as subtracting width by width would.
        const double r = std::fmod(v - start, width);
        // For 0..10, 25 leaves 5 and becomes 5, while 20 leaves 0 and becomes stop, 10, not start.
        v = r == 0.0 ? stop : start + r;
    }
    if (v < start)
    {
        // Ends in [start, stop).
        const double r = std::fmod(start - v, width);
        // For 0..10, -3 leaves 3 and becomes 7, while -10 leaves 0 and becomes 0.
        v = r == 0.0 ? start : start + (width - r);
    }
    return v;
}

void ParamRange::publishRanges(ValueChangeInfo info)
{
    rangesChanged(info, widthOf(startStopRangeNormalized.load()), widthOf(getDefaultStartStopRangeNormalized()));
}

void ParamRange::setMinMaxRange(const ValueRange<double>& range, bool resetStartStop, ValueChangeInfo info)
{
    info.replaceDefaultType(getDefaultChangeType());
    if (range == valueConverter->getMinMaxRange() && info.changeType != ChangeType_AlwaysNotify)
        return;
    // With modifiers in the chain the current value may be an animated one, so the phase source's
    // own phase stands for the position.
    const double position = getAnimator().isAnimationChainEmpty() ? getValueNormalized() : getPhaseSourcePhase();
    // The real value and the old sub-range are taken while the converter still has its old range.
    // With a linear converter, 5 in 0..10 keeps its value in 0..20 and its position moves from 0.5
    // to 0.25.
    const double v = denormalizeValue(position);
    const ValueRange<double> oldStartStop = getStartStopRange();
    const ValueRange<double> result = valueConverter->setMinMaxRange(range);
    defaultStartStopRange = result;
    defaultValue = clampInto(defaultValue, range);
    // Without a reset the old ends are kept as far as they fit: 2..8 becomes 2..5 when the range
    // shrinks to 0..5.
    const ValueRange<double> startStop =
        resetStartStop ? range
                       : ValueRange<double>(clampInto(oldStartStop.min, result), clampInto(oldStartStop.max, result));
    // Stored before the value is set, because setValueNormalized may clamp the value into this
    // sub-range.
    startStopRangeNormalized = normalizeRange(startStop);
    setValueNormalized(normalizeValue(clampInto(v, range)), info);
    publishRanges(info);
}

void ParamRange::setMinValue(double min, bool resetStartStop, ValueChangeInfo info)
{
    const ValueRange<double> current = getMinMaxRange();
    // A minimum that is not below the current maximum, NaN included, is ignored without notice;
    // setMaxValue does the same from its side.
    if (min < current.max)
        setMinMaxRange(ValueRange<double>(min, current.max), resetStartStop, info);
}

void ParamRange::setMaxValue(double max, bool resetStartStop, ValueChangeInfo info)
{
    const ValueRange<double> current = getMinMaxRange();
    if (max > current.min)
        setMinMaxRange(ValueRange<double>(current.min, max), resetStartStop, info);
}

void ParamRange::setStartValue(double v, ValueChangeInfo info)
{
    setStartValueNormalized(normalizeValue(v), info);
}

void ParamRange::setStopValue(double v, ValueChangeInfo info)
{
    setStopValueNormalized(normalizeValue(v), info);
}

void ParamRange::setStartStopRange(const ValueRange<double>& range, ValueChangeInfo info)
{
    setStartStopRangeNormalized(normalizeRange(range), info);
}

ValueRange<double> ParamRange::getDefaultStartStopRangeNormalized() const
{
    return normalizeRange(defaultStartStopRange);
}

ValueRange<double> ParamRange::getStartStopRangeNormalizedAsDefault() const
{
    const double a = normalizeValue(defaultStartStopRange.min);
    const double b = normalizeValue(defaultStartStopRange.max);
    // Equal ends would make the division below one by zero.
    if (a == b)
        return ValueRange<double>(1.0, 1.0);
    const ValueRange<double> s = startStopRangeNormalized.load();
    // The sub-range is expressed relative to the default one: with a default of 0.2..0.6, a
    // sub-range of 0.3..0.5 gives 0.25..0.75. The result may lie outside 0..1 if the sub-range is
    // wider than the default.
    return ValueRange<double>((s.min - a) / (b - a), (s.max - a) / (b - a));
}

void ParamRange::setDefaultStartStopRange(const ValueRange<double>& range, bool apply, ValueChangeInfo info)
{
    const ValueRange<double> clamped = clampIntoMinMax(range);
    if (clamped == defaultStartStopRange)
        return;
    defaultStartStopRange = clamped;
    if (apply)
        setStartStopRangeNormalized(normalizeRange(clamped), info);
    // Tells readStateDerived to clamp this range into a "minMax" that comes without a
    // "defaultRange", where it would otherwise be replaced.
    defaultStartStopRangeSet = true;
}

void ParamRange::setDefaultStartStopRangeNormalized(const ValueRange<double>& range, bool apply, ValueChangeInfo info)
{
    setDefaultStartStopRange(denormalizeRange(range), apply, info);
}

// Shared by the four held buttons; bit marks one of them as down in heldActions. The value moves
// once per press: a repeated press is refused until the release, and the release clears the bit
// and announces it but leaves the value alone. newValue is worked out by the caller on release too
// and then ignored.
bool ParamRange::heldAction(bool pressed, int32_t bit, StateChange set, StateChange cleared, double newValue,
                            ValueChangeInfo info)
{
    if (pressed)
    {
        if (heldActions & bit)
            return false;
        heldActions |= bit;
        stateChanged(ChangeInfo(info).withStateChange(set));
        // Listeners hear of the press before the value changes. A step past the end stops there:
        // incrementing 9.5 with a maximum of 10 gives 10.
        return setValue(clampInto(newValue, getMinMaxRange()), info);
    }
    if (!(heldActions & bit))
        return false;
    heldActions &= ~bit;
    stateChanged(ChangeInfo(info).withStateChange(cleared));
    return true;
}

bool ParamRange::increment(bool pressed, ValueChangeInfo info)
{
    // The four actions use the separate bits 1, 2, 4 and 8, so several can be held at once without
    // blocking each other.
    return heldAction(pressed, 1, StateChange_IncrementSet, StateChange_IncrementCleared, value + 1.0, info);
}

bool ParamRange::decrement(bool pressed, ValueChangeInfo info)
{
    return heldAction(pressed, 2, StateChange_DecrementSet, StateChange_DecrementCleared, value - 1.0, info);
}

bool ParamRange::mult2(bool pressed, ValueChangeInfo info)
{
    return heldAction(pressed, 4, StateChange_Mult2Set, StateChange_Mult2Cleared, value * 2.0, info);
}

bool ParamRange::div2(bool pressed, ValueChangeInfo info)
{
    return heldAction(pressed, 8, StateChange_Div2Set, StateChange_Div2Cleared, value * 0.5, info);
}

void ParamRange::setValueNormalizedWithDefaultSnap(double position, const ValueRange<double>& subRange,
                                                   double snapWidth, ValueChangeInfo info)
{
    position = clamp01(position);
    info.replaceDefaultType(getDefaultChangeType());
    double n = throughSubRange(subRange, position);
    // Compared before snapping, so asking again for the position already held does no further
    // work.
    if (info.changeType != ChangeType_AlwaysNotify && n == valueNormalized)
        return;
    const double v = denormalizeValue(clamp01(throughSubRange(subRange, position)));
    const double hi = denormalizeValue(clamp01(throughSubRange(subRange, position + snapWidth)));
    const double lo = denormalizeValue(clamp01(throughSubRange(subRange, position - snapWidth)));
    const double d = defaultValue;
    // Snaps when the default lies in the step above or below v and in its nearer half. With a
    // linear 0..100, a full sub-range, a snap width of 0.1 and a default of 50, position 0.46
    // spans 46..56 and snaps, as 6 >= 4; position 0.44 spans 44..54 and stays at 44, as 4 < 6.
    if ((v <= d && d < hi && hi - d >= d - v) || (lo < d && d <= v && d - lo >= v - d))
        n = normalizeValue(d);
    setValueNormalized(n, info);
}

void ParamRange::normalizedValueChanged(ValueChangeInfo info)
{
    // An animated value came from the phase source; writing it back would feed the source its own
    // output.
    if (info.source == ChangeSource::Animation)
        return;
    Animator& animator = getAnimator();
    if (!animator.hasPhaseSource<PhaseSourceStatic>() && info.source == static_cast<ChangeSource>(21))
        return;
    // Modifiers change the phase on its way to the value, so the value's position would be the
    // wrong phase to store.
    if (!animator.isAnimationChainEmpty())
        return;
    mirrorIntoPhaseSource(phaseOfValue());
}

double ParamRange::phaseOfValue() const
{
    const ValueRange<double> range = startStopRangeNormalized.load();
    // The inverse of throughSubRange: 0.4 within 0.2..0.6 gives 0.5. A value outside the sub-range
    // gives 0 or 1, and equal ends give 1 in place of a division by zero.
    return range.min == range.max ? 1.0 : clamp01((valueNormalized - range.min) / (range.max - range.min));
}

namespace {

// The ranges whose value the calling thread is mirroring into their phase source.
std::vector<const ParamRange*>& mirroringOnThisThread()
{
    // A list and not a single mark, so that mirroring one range may lead to mirroring another on
    // the same thread; marks are removed in reverse order.
    static thread_local std::vector<const ParamRange*> marks;
    return marks;
}

bool isMirroringOnThisThread(const ParamRange* range)
{
    const auto& marks = mirroringOnThisThread();
    return std::find(marks.begin(), marks.end(), range) != marks.end();
}

} // namespace

void ParamRange::mirrorIntoPhaseSource(double phase)
{
    const auto source = getAnimator().getPhaseSource();
    if (!source)
        return;
    // The animator answers a reset by applying the phase through the chain to this parameter;
    // mapped back, the value could move by a rounding step and be announced a second time.
    // The answer comes on this thread, inside the reset: the mark is the thread's own, so a
    // writer on another thread is not taken for it.
    auto& marks = mirroringOnThisThread();
    marks.push_back(this);
    source->reset(phase);
    marks.pop_back();
}

bool ParamRange::setValue(const double& newValue, ValueChangeInfo info)
{
    if (!keepsWithinStartStop)
        return RangedParam<double>::setValue(newValue, info);
    // Tested here because clampInto would let NaN through.
    if (std::isnan(newValue))
        return false;
    return RangedParam<double>::setValue(clampInto(newValue, getStartStopRange()), info);
}

bool ParamRange::setValueNormalized(double normalized, ValueChangeInfo info)
{
    // Reports success without touching the value, since the position that was mirrored came from
    // this very value.
    if (info.source == ChangeSource::Animation && isMirroringOnThisThread(this))
        return true;
    if (keepsWithinStartStop && std::isfinite(normalized))
    {
        const ValueRange<double> range = startStopRangeNormalized.load();
        // std::clamp is undefined when its upper bound is below its lower one, so the upper bound
        // is raised to at least range.min; an inverted sub-range then gives range.min. Non-finite
        // input skips this and goes to the base class as it is.
        normalized = std::clamp(foldNormalized(normalized, wrapsAroundRange), range.min, std::max(range.min, range.max));
    }
    return RangedParam<double>::setValueNormalized(normalized, info);
}

void ParamRange::setStartStopRangeNormalized(const ValueRange<double>& range, ValueChangeInfo info)
{
    if (!keepsWithinStartStop)
    {
        RangedParam<double>::setStartStopRangeNormalized(range, info, true);
        return;
    }
    // A bound moved: the value stays, and a static phase source takes the value's place within
    // the new sub-range so that nothing maps it back somewhere else.
    RangedParam<double>::setStartStopRangeNormalized(range, info, false);
    const Animator& animator = getAnimator();
    // A value at 0.5 whose sub-range shrinks from 0..1 to 0.4..0.8 gets phase 0.25, which maps
    // back to 0.5. Other phase sources keep their own phase.
    if (animator.hasPhaseSource<PhaseSourceStatic>() && animator.isAnimationChainEmpty())
        mirrorIntoPhaseSource(phaseOfValue());
}

void ParamRange::resetPost(const ValueChangeInfo& info)
{
    // Opens the sub-range to the converter's full range, which may be wider than
    // defaultStartStopRange.
    setStartStopRangeNormalized(ValueRange<double>(0.0, 1.0), info);
}

void ParamRange::resetToDefaultPhaseSource()
{
    Animator& animator = getAnimator();
    // The new source inherits the playing state, so a reset neither starts nor stops the
    // animation.
    animator.setPhaseSource(makeStaticPhaseSource(animator.isPlaying()));
}

const std::string& ParamRange::getParamNodeName() const
{
    static const std::string param_name = "ParamRange";
    return param_name;
}

bool ParamRange::needsToWriteStateDerived()
{
    const Animator& animator = getAnimator();
    const ValueRange<double> minMax = valueConverter->getMinMaxRange();
    // A static phase source does not count, as it only follows the value, which is tested by
    // itself; another kind of source or a modifier in the chain does.
    return value != defaultValue ||
           (animator.hasPhaseSource<PhaseSource>() && !animator.hasPhaseSource<PhaseSourceStatic>()) ||
           !animator.isAnimationChainEmpty() || defaultStartStopRange != minMax ||
           defaultStartStopRange != getStartStopRange();
}

XmlNode* ParamRange::writeStateDerived(XmlPool& pool, bool force)
{
    XmlNode* element = Parameter<double>::writeStateDerived(pool, force);
    // A static phase source with an empty chain only mirrors the value, and reading puts both back
    // from the value: the animator's part is not saved, so an element holds only what differs.
    const Animator& animator = getAnimator();
    // Done before the ranges are appended, so that they are not removed along with the animator's
    // nodes.
    if (animator.hasPhaseSource<PhaseSourceStatic>() && animator.isAnimationChainEmpty())
        element->remove_all_nodes();
    const ValueRange<double> minMax = valueConverter->getMinMaxRange();
    if (force || defaultStartStopRange != minMax)
        defaultStartStopRange.appendAndWrite(element, pool, force, "defaultRange");
    if (force || alwaysStoreMinMaxRange || defaultStartStopRange != minMax)
        minMax.appendAndWrite(element, pool, force, "minMax");
    const ValueRange<double> startStop = getStartStopRange();
    // Also written when it equals the default but not the full range, because an element with
    // "minMax" and no "startStop" is read back with the sub-range fully open.
    if (force || startStop != defaultStartStopRange || startStop != minMax)
        startStop.appendAndWrite(element, pool, force, "startStop");
    return element;
}

void ParamRange::readStateDerived(const XmlNode* node)
{
    // Taken first: the animator's read puts a new static phase source in place, which brings the
    // sub-range back to 0..1, and an element without "startStop" keeps the sub-range it finds.
    const ValueRange<double> startStopBefore = getStartStopRange();
    Parameter<double>::readStateDerived(node);
    const bool defaultFound = defaultStartStopRange.findAndRead(node, "defaultRange");
    // A default of 0..1 counts as read even if the element has none, so it is not replaced by
    // "minMax" further down.
    const bool defaultRead = defaultFound || defaultStartStopRange == ValueRange<double>(0.0, 1.0);
    ValueRange<double> minMax = valueConverter->getMinMaxRange();
    const bool minMaxRead = minMax.findAndRead(node, "minMax");
    if (minMaxRead && minMax != valueConverter->getMinMaxRange())
        valueConverter->setMinMaxRange(minMax);
    ValueRange<double> startStop = startStopBefore;
    const bool startStopRead = startStop.findAndRead(node, "startStop");
    if (startStopRead && alwaysStoreMinMaxRange && !minMaxRead)
    {
        // Stored with its range only as "startStop".
        valueConverter->setMinMaxRange(startStop);
    }
    else
    {
        startStop = clampIntoMinMax(startStop);
        if (minMaxRead && !startStopRead)
        {
            // A range stored without a sub-range means that the sub-range covers all of it.
            startStop = valueConverter->getMinMaxRange();
        }
        else if (!minMaxRead && !startStopRead && defaultRead)
        {
            // With neither range stored, the default supplies both the converter's range and the
            // sub-range.
            startStop = defaultStartStopRange;
            valueConverter->setMinMaxRange(defaultStartStopRange);
        }
        // With "minMax" 0..5 and no stored default, an explicitly set default of 2..8 becomes
        // 2..5, and one that was never set becomes 0..5.
        if (!defaultRead && minMaxRead)
            defaultStartStopRange =
                defaultStartStopRangeSet ? ValueRange<double>(clampInto(defaultStartStopRange.min, minMax),
                                                              clampInto(defaultStartStopRange.max, minMax))
                                         : minMax;
    }
    // The value was read before the ranges were known, so it is limited and its position worked
    // out only now that the converter is final; the sub-range positions wait for the same reason.
    value = clampInto(value, valueConverter->getMinMaxRange());
    valueNormalized = normalizeValue(value);
    startStopRangeNormalized = normalizeRange(startStop);

    // The phase of a static phase source is the value's position within the sub-range (as
    // normalizedValueChanged keeps it), so that the animator mapping it back leaves the value.
    Animator& animator = getAnimator();
    const XmlNode* phaseElement = XmlUtils::findChildNodeStartingWith(node, "PhaseSource");
    // A stored phase is left alone here, since it may belong to a source that does not follow the
    // value.
    if (!phaseElement || !phaseElement->first_attribute("phase"))
        mirrorIntoPhaseSource(phaseOfValue());
    publishRanges(ValueChangeInfo(ChangeSource::XmlState, -1.0));
    if (animator.hasPhaseSource<PhaseSourceStatic>() && animator.isAnimationChainEmpty())
    {
        const double p = phaseOfValue();
        // For a static source with an empty chain the value wins over a phase that disagrees with
        // it, whether stored or moved while the ranges were published.
        if (p != getPhaseSourcePhase())
            mirrorIntoPhaseSource(p);
    }
}

ParamRange* ParamRange::createParamFromXmlNode(const XmlNode* node)
{
    const std::string name = node ? readAttribute(node->first_attribute("name"), std::string()) : std::string();
    ValueRange<double> range(0.0, 1.0);
    if (node)
        range.findAndRead(node, "defaultRange");
    // The starting 0 is clamped into the range, so 5..10 begins at 5 until readState brings the
    // stored value. The caller owns the result.
    auto* param = new ParamRange(name, 0.0, range);
    param->readState(node, false);
    return param;
}

} // namespace zk
