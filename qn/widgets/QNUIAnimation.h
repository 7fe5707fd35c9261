#pragma once

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qn {

// Moves one value linearly towards a target in 25 ms ticks of a JUCE timer and hands every new
// value to the update function. No easing. Message thread only; destroying it stops the timer and
// no update follows.
class UIAnimation : public juce::Timer
{
public:
    static constexpr int tickMs = 25;

    // Does not call the update function.
    UIAnimation(double initialValue, std::function<void(double)> updateFunction);
    ~UIAnimation() override;

    // Covers the distance in durationMs / 25 ticks; a duration of 0 or less (or one that gives no
    // usable step) reaches the target at the first tick. The current value as target changes
    // nothing, so a running fade keeps its target; a target that is not a number is ignored. A
    // running timer keeps its phase.
    void animateTo(double newTarget, double durationMs);
    // Ends at the target at once, with one update.
    void finish();
    // Sets value and target at once, with one update.
    void jumpTo(double newValue);

    void timerCallback() override;

    double getValue() const { return value; }
    double getTarget() const { return target; }
    double getStep() const { return step; }

private:
    double value;
    double target;
    double step = 0.0;
    std::function<void(double)> update;
};

// An animation of the component's alpha, which it sets to alpha at once. The component must
// outlive the animation.
UIAnimation createAlphaFadeAnimation(juce::Component& component, double alpha);

} // namespace qn
