#include "widgets/QNUIAnimation.h"

#include <cmath>
#include <limits>
#include <utility>

namespace qn {

UIAnimation::UIAnimation(double initialValue, std::function<void(double)> updateFunction)
    : value(initialValue), target(initialValue), update(std::move(updateFunction))
{
}

UIAnimation::~UIAnimation()
{
    stopTimer();
}

void UIAnimation::animateTo(double newTarget, double durationMs)
{
    if (newTarget == value)
        return;
    // A duration of 0 or less would give a step pointing away from the target (negative
    // durations) or a division by zero: take an infinite step towards the target instead, which
    // the first tick clamps.
    if (durationMs > 0.0)
        step = (newTarget - value) / (durationMs / tickMs);
    else
        step = std::copysign(std::numeric_limits<double>::infinity(), newTarget - value);
    target = newTarget;
    if (!isTimerRunning())
        startTimer(tickMs);
}

void UIAnimation::finish()
{
    value = target;
    if (update)
        update(target);
    stopTimer();
    step = 0.0;
}

void UIAnimation::jumpTo(double newValue)
{
    value = target = newValue;
    if (update)
        update(newValue);
    stopTimer();
    step = 0.0;
}

void UIAnimation::timerCallback()
{
    value += step;
    if ((step > 0.0 && value > target) || (step < 0.0 && value < target))
    {
        value = target;
        stopTimer();
        step = 0.0;
        if (update)
            update(target);
        return;
    }
    if (update)
        update(value);
}

UIAnimation createAlphaFadeAnimation(juce::Component& component, double alpha)
{
    component.setAlpha(static_cast<float>(alpha));
    return UIAnimation(alpha, [&component](double v) { component.setAlpha(static_cast<float>(v)); });
}

} // namespace qn
