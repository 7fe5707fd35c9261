#pragma once

#include "animation/modifiers/ZKEasing.h"
#include "core/signals/ZKSignal.h"
#include "params/parameters/ZKParamRange.h"
#include "params/parameters/ZKParameter.h"

#include <atomic>
#include <memory>

namespace zk {

// One point of an envelope: where it sits in phase, the value it reaches there and the easing
// that leads into it from the previous point. The settings are ordinary parameters; the
// neighbours' phases bound this frame's own through the min and max links.
class KeyFrame : public ParamListener
{
public:
    KeyFrame(double phase, double value, AnimationCurve curve);
    ~KeyFrame() override;

    KeyFrame(const KeyFrame&) = delete;
    KeyFrame& operator=(const KeyFrame&) = delete;

    // Empty links reset the bound to 0 (min) or 1 (max).
    void setMinPhase(std::shared_ptr<ParamRange> previousPhase);
    void setMaxPhase(std::shared_ptr<ParamRange> nextPhase);

    void valueChanged(ParamBase& param, ChangeInfo info) override;

    // previousValue + (Destination - previousValue) * easing(t), clamped to 0..1.
    double operator()(double previousValue, double t) const;
    double readWithCurve(double previousValue, double t, AnimationCurve curve) const;
    // The value at phase x coming from (previousPhase, previousValue); a span of zero or less
    // gives the destination.
    double interpolate(double previousPhase, double previousValue, double x) const;

    // Copies the reading thread may take while an editor changes the parameters.
    double getPhase() const { return values.phase.load(std::memory_order_acquire); }
    double getDestination() const { return values.destination.load(std::memory_order_acquire); }
    AnimationCurve getCurve() const { return static_cast<AnimationCurve>(curve->getValue()); }

    Signal<> destroyed{ TTM_IMMEDIATE };
    Signal<> changed{ TTM_IMMEDIATE };

    const std::shared_ptr<ParamRange> phase;
    const std::shared_ptr<ParamRange> destination;
    const std::shared_ptr<Param<int>> curve;

private:
    double ease(double previousValue, double e) const;

    // Told at once, on the changing thread, of every "Phase" and "Destination" change.
    struct ValueCopies : ParamListener
    {
        KeyFrame* owner = nullptr;
        std::atomic<double> phase{ 0.0 };
        std::atomic<double> destination{ 0.0 };
        void update();
        void valueChanged(ParamBase&, ChangeInfo) override { update(); }
        void stateChanged(ParamBase&, ChangeInfo) override { update(); }
    };
    ValueCopies values;

    std::shared_ptr<ParamRange> minPhaseLink;
    std::shared_ptr<ParamRange> maxPhaseLink;
    // Swapped by the asynchronous "Curve" delivery while the animation thread reads it.
    std::atomic<EasingPointer<double>> easingFunction{ LinearInterpolation<double> };
};

} // namespace zk
