#include "qn/widgets/QNUIAnimation.h"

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
    // A target that is not a number would never be passed, so the timer would never stop.
    if (newTarget == value || std::isnan(newTarget))
        return;
    // A duration that is not above zero, not a number or so long that the step vanishes gives a
    // step the ticks cannot finish with: take an infinite step towards the target instead, which
    // the first tick clamps.
    step = (newTarget - value) / (durationMs / tickMs);
    if (!(durationMs > 0.0) || !std::isfinite(step) || value + step == value)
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
