#pragma once

#include "animation/phasesources/ZKPhaseSourceLink.h"
#include "params/parameters/ZKParameter.h"
#include "params/parameters/ZKRangedParamAnimationTarget.h"
#include "params/parameters/ZKValueRange.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <type_traits>

namespace zk {

// 2^-52: how far setStartValueNormalized and setStopValueNormalized keep start below stop, and
// the width that stands in for a sub-range width that is not a number.
inline constexpr double minimumRangeWidth = 2.220446049250313e-16;

// A typed parameter with a mapping between its value and a normalised position in 0..1. Only
// bool has a built-in mapping (true is 1, and 0.5 and above are true); every other kind
// supplies its own.
template <typename T, bool B>
class NormalizableParam : public Parameter<T>
{
public:
    using Parameter<T>::Parameter;

    virtual T denormalized(double normalized) const = 0;
    virtual double normalized(T value) const = 0;
};

template <>
class NormalizableParam<bool, true> : public Parameter<bool>
{
public:
    using Parameter<bool>::Parameter;

    virtual bool denormalized(double normalized) const { return normalized >= 0.5; }
    virtual double normalized(bool value) const { return value ? 1.0 : 0.0; }
};

// What input messages and editors use to move any ranged parameter without knowing its type.
class RangedParamInterface
{
public:
    virtual ~RangedParamInterface() = default;
    virtual bool setValueNormalized(double normalized, ValueChangeInfo info) = 0;
    virtual void setStartValueNormalized(double start, ValueChangeInfo info) = 0;
    virtual void setStopValueNormalized(double stop, ValueChangeInfo info) = 0;
    virtual void setStartStopRangeNormalized(const ValueRange<double>& range, ValueChangeInfo info) = 0;
    // A copy: the range may be set on another thread at the same time.
    virtual ValueRange<double> getStartStopRangeNormalized() const = 0;
    virtual double getValueNormalized() const = 0;
};

// A typed parameter that can also be driven through a normalised position, with a start/stop
// sub-range of the normalised scale within which its animation moves it, and the animation
// target at the end of its animator's chain.
//
// The normalised value is kept beside the value: setValue derives it from the value,
// setValueNormalized derives the value from it (and keeps the position, which may lie between two
// values). Out-of-range positions are clamped, or wrapped when wrapsAroundRange is set;
// non-finite positions are ignored. Like setValue, every operation runs on the thread that calls it
// (the animator's update for animated changes); the value and the position are each stored so
// that any thread may read them.
template <typename T>
class RangedParam : public NormalizableParam<T, std::is_same_v<T, bool>>, public RangedParamInterface
{
    using Base = NormalizableParam<T, std::is_same_v<T, bool>>;

public:
    RangedParam(const std::string& name, const T& initialValue, const T& initialDefault,
                ParamBase::PhaseSourceFactory phaseSourceFactory);
    // The value is also the default; no default phase source.
    RangedParam(const std::string& name, const T& initialValue)
        requires(std::is_same_v<T, bool> || std::is_same_v<T, Color> || std::is_same_v<T, std::string>)
        : RangedParam(name, initialValue, initialValue, {})
    {
    }
    ~RangedParam() override = default;

    // XmlCapable: an optional "ValueRange" child named "startStopRangeNormalized" for a sub-range
    // other than 0..1. Reading announces the sub-range even when it stayed.
    bool needsToWriteStateDerived() override;
    XmlNode* writeStateDerived(XmlPool& pool, bool force) override;
    void readStateDerived(const XmlNode* node) override;

    // ParamBase. A reset goes through the normalised path and reports StateChange_Value.
    void resetToDefault(const ValueChangeInfo& info) override;
    const std::string& getParamNodeName() const override;
    // A static phase source, or none, brings the sub-range back to 0..1.
    void phaseSourceUpdated() override;

    // Parameter: also keeps the normalised value; both hooks run on every real change.
    bool setValue(const T& newValue, ValueChangeInfo info) override;
    using Parameter<T>::getValue;

    // The normalised view. setValueNormalized returns false only for a non-finite position, which
    // changes nothing and tells nobody.
    bool setValueNormalized(double normalized, ValueChangeInfo info) override;
    double getValueNormalized() const override { return valueNormalized; }

    // The sub-range. Start and stop keep at least 2^-52 apart; neither is clamped to 0..1. An
    // unchanged sub-range is ignored unless the change type is ChangeType_AlwaysNotify; a running
    // phase source is moved so that the animated position stays where it is.
    void setStartValueNormalized(double start, ValueChangeInfo info) override;
    void setStopValueNormalized(double stop, ValueChangeInfo info) override;
    void setStartStopRangeNormalized(const ValueRange<double>& range, ValueChangeInfo info) override;
    void setStartStopRangeNormalized(const ValueRange<double>& range, ValueChangeInfo info, bool keepAnimatedPosition);
    ValueRange<double> getStartStopRangeNormalized() const override { return startStopRangeNormalized.load(); }
    virtual ValueRange<double> getDefaultStartStopRangeNormalized() const { return ValueRange<double>(0.0, 1.0); }

    // Publishes a sub-range change: to the phase source, to listeners (StateChange_Ranges,
    // whatever the change type) and to the animation target's description.
    virtual void rangesChanged(ValueChangeInfo info, double rangeWidth, double defaultRangeWidth);
    // Called whenever the normalised value changed.
    virtual void normalizedValueChanged(ValueChangeInfo info) {}

    RangedParamAnimationTarget<T>& getAnimationTarget() { return animationTarget; }
    const RangedParamAnimationTarget<T>& getAnimationTarget() const { return animationTarget; }

    // A position brought into 0..1: clamped, or with wrap moved by whole units (above 1 into
    // (0, 1], below 0 into [0, 1)). Finite inputs only.
    static double foldNormalized(double normalized, bool wrap);

protected:
    // stop - start, or 2^-52 when that is not a number.
    static double widthOf(const ValueRange<double>& range);

    // Set from input threads while editors and the animator read it: a whole range either way.
    ParamValue<ValueRange<double>> startStopRangeNormalized{ ValueRange<double>(0.0, 1.0) };
    ParamValue<double> valueNormalized{ 0.0 };
    bool wrapsAroundRange = false;
    RangedParamAnimationTarget<T> animationTarget;
};

// The parameter's normalised form of a value (given as a copy: the text kind takes it by value).
template <typename T>
double call_normalized(const RangedParam<T>& param, const T& value)
{
    return param.normalized(value);
}

template <typename T>
RangedParam<T>::RangedParam(const std::string& name, const T& initialValue, const T& initialDefault,
                            ParamBase::PhaseSourceFactory phaseSourceFactory)
    : Base(name, initialValue, initialDefault, std::move(phaseSourceFactory)), animationTarget(*this)
{
    Animator& animator = this->getAnimator();
    if (!animator.chainHasTarget())
        animator.getAnimationChain().setTarget(animationTarget);
}

template <typename T>
double RangedParam<T>::foldNormalized(double normalized, bool wrap)
{
    if (wrap)
    {
        if (normalized > 1.0)
            return normalized - std::ceil(normalized - 1.0);
        if (normalized < 0.0)
            return normalized - std::floor(normalized);
        return normalized;
    }
    return normalized < 0.0 ? 0.0 : (normalized > 1.0 ? 1.0 : normalized);
}

template <typename T>
double RangedParam<T>::widthOf(const ValueRange<double>& range)
{
    const double width = range.max - range.min;
    return std::isnan(width) ? minimumRangeWidth : width;
}

template <typename T>
bool RangedParam<T>::setValueNormalized(double normalized, ValueChangeInfo info)
{
    info.replaceDefaultType(this->getDefaultChangeType());
    // Neither the clamp nor the wrap has a meaningful result for these, and kinds index with it.
    if (!std::isfinite(normalized))
        return false;
    const double folded = foldNormalized(normalized, wrapsAroundRange);
    const double oldNormalized = valueNormalized;
    const T oldValue = this->value.load();
    valueNormalized = folded;
    this->value = this->denormalized(folded);
    const bool normalizedChanged = folded != oldNormalized;
    const bool valueChanged = !ParamTraits<T>::equals(this->value.load(), oldValue);
    if (normalizedChanged)
        normalizedValueChanged(info);
    if (valueChanged)
        this->absoluteValueChangedDerived(info);
    const bool always = info.changeType == ChangeType_AlwaysNotify;
    if (always || (info.changeType == ChangeType_NotifyOnChange && (normalizedChanged || valueChanged)))
    {
        ChangeInfo change(info);
        change.stateChange = valueChanged || always ? StateChange_Value : StateChange_NormalizedValue;
        this->stateChanged(change);
    }
    return true;
}

template <typename T>
bool RangedParam<T>::setValue(const T& newValue, ValueChangeInfo info)
{
    info.replaceDefaultType(this->getDefaultChangeType());
    if (!ParamTraits<T>::equals(newValue, this->value.load()))
    {
        this->value = newValue;
        valueNormalized = call_normalized(*this, newValue);
        normalizedValueChanged(info);
        this->absoluteValueChangedDerived(info);
    }
    else
    {
        // An animation re-applies its value even when it stayed.
        if (info.changeType != ChangeType_AlwaysNotify && info.source != ChangeSource::Animation)
            return false;
        this->value = newValue;
    }
    if (info.changeType == ChangeType_NotifyOnChange || info.changeType == ChangeType_AlwaysNotify)
        this->stateChanged(ChangeInfo(info));
    return true;
}

template <typename T>
void RangedParam<T>::resetToDefault(const ValueChangeInfo& info)
{
    setValueNormalized(call_normalized(*this, this->defaultValue), info);
}

template <typename T>
const std::string& RangedParam<T>::getParamNodeName() const
{
    static const std::string param_name = std::string("RangedParam[") + ParamTypeName<T>::text + "]";
    return param_name;
}

template <typename T>
void RangedParam<T>::phaseSourceUpdated()
{
    const Animator& animator = this->getAnimator();
    if (animator.template hasPhaseSource<PhaseSourceStatic>() || !animator.template hasPhaseSource<PhaseSource>())
        setStartStopRangeNormalized(ValueRange<double>(0.0, 1.0), ValueChangeInfo());
}

template <typename T>
void RangedParam<T>::setStartValueNormalized(double start, ValueChangeInfo info)
{
    const double stop = startStopRangeNormalized.load().max;
    setStartStopRangeNormalized(ValueRange<double>(std::min(start, stop - minimumRangeWidth), stop), info);
}

template <typename T>
void RangedParam<T>::setStopValueNormalized(double stop, ValueChangeInfo info)
{
    const double start = startStopRangeNormalized.load().min;
    setStartStopRangeNormalized(ValueRange<double>(start, std::max(stop, start + minimumRangeWidth)), info);
}

template <typename T>
void RangedParam<T>::setStartStopRangeNormalized(const ValueRange<double>& range, ValueChangeInfo info)
{
    setStartStopRangeNormalized(range, info, true);
}

template <typename T>
void RangedParam<T>::setStartStopRangeNormalized(const ValueRange<double>& range, ValueChangeInfo info,
                                                 bool keepAnimatedPosition)
{
    // The change type as given: only an explicit AlwaysNotify forces an unchanged range through.
    const ValueRange<double> old = startStopRangeNormalized.load();
    if (info.changeType != ChangeType_AlwaysNotify && range.min == old.min && range.max == old.max)
        return;
    Animator& animator = this->getAnimator();
    if (animator.template hasPhaseSource<PhaseSourceLink>())
    {
        startStopRangeNormalized = range;
        animator.queueUpdate();
    }
    else if (auto source = animator.getPhaseSource(); source && keepAnimatedPosition)
    {
        const double phase = this->getPhaseSourcePhase();
        const double position = old.min == old.max ? old.max : old.min + phase * (old.max - old.min);
        startStopRangeNormalized = range;
        const double newPhase = range.min == range.max ? 1.0 : (position - range.min) / (range.max - range.min);
        if (!std::isnan(newPhase))
            source->reset(newPhase < 0.0 ? 0.0 : (newPhase > 1.0 ? 1.0 : newPhase));
    }
    else
    {
        startStopRangeNormalized = range;
    }
    rangesChanged(info, widthOf(range), widthOf(getDefaultStartStopRangeNormalized()));
}

template <typename T>
void RangedParam<T>::rangesChanged(ValueChangeInfo info, double rangeWidth, double defaultRangeWidth)
{
    Animator& animator = this->getAnimator();
    if (auto source = animator.getPhaseSource())
    {
        source->rangesChanged(info, rangeWidth, defaultRangeWidth);
        animator.queueUpdate();
    }
    this->stateChanged(ChangeInfo(info).withStateChange(StateChange_Ranges));
    animationTarget.getDescription()->normalizedRange = startStopRangeNormalized.load();
    animationTarget.descriptionChanged();
}

template <typename T>
bool RangedParam<T>::needsToWriteStateDerived()
{
    const ValueRange<double> range = startStopRangeNormalized.load();
    return range.min != 0.0 || range.max != 1.0 || Parameter<T>::needsToWriteStateDerived();
}

template <typename T>
XmlNode* RangedParam<T>::writeStateDerived(XmlPool& pool, bool force)
{
    XmlNode* element = Parameter<T>::writeStateDerived(pool, force);
    const ValueRange<double> range = startStopRangeNormalized.load();
    if (range.min != 0.0 || range.max != 1.0)
        range.appendAndWrite(element, pool, force, "startStopRangeNormalized");
    return element;
}

template <typename T>
void RangedParam<T>::readStateDerived(const XmlNode* node)
{
    Parameter<T>::readStateDerived(node);
    valueNormalized = call_normalized(*this, this->value.load());
    ValueRange<double> range = startStopRangeNormalized.load();
    range.findAndRead(node, "startStopRangeNormalized");
    startStopRangeNormalized = range;
    // Reading does not move a running phase source.
    rangesChanged(ValueChangeInfo(ChangeSource::XmlState, -1.0), widthOf(range),
                  widthOf(getDefaultStartStopRangeNormalized()));
}

template <typename T>
void RangedParamAnimationTargetBase<T>::animate(const AnimationContext& context, const std::vector<double>& values)
{
    if (values.empty())
        return;
    const ValueRange<double> range = param.getStartStopRangeNormalized();
    const double position = range.min == range.max ? range.max : range.min + (range.max - range.min) * values[0];
    param.setValueNormalized(position, ValueChangeInfo(ChangeType_ParamDefault, ChangeSource::Animation,
                                                       context.getTimeInfo().getTime()));
}

// A bool parameter declared by name and value (also the default) or by name, value and default.
template <>
class Param<bool> : public RangedParam<bool>
{
public:
    Param(const std::string& name, bool initialValue) : RangedParam<bool>(name, initialValue, initialValue, {}) {}
    Param(const std::string& name, bool initialValue, bool initialDefault)
        : RangedParam<bool>(name, initialValue, initialDefault, {})
    {
    }
};

// The eleven value types; their code is built once, in the library.
extern template class RangedParam<unsigned long>;
extern template class RangedParam<int>;
extern template class RangedParam<float>;
extern template class RangedParam<double>;
extern template class RangedParam<CodecFourCC>;
extern template class RangedParam<bool>;
extern template class RangedParam<Color>;
extern template class RangedParam<YUVColorSpace>;
extern template class RangedParam<YUVColorRange>;
extern template class RangedParam<unsigned long long>;
extern template class RangedParam<std::string>;

} // namespace zk
