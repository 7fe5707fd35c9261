#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace qn {

// A JUCE timer that calls the function it owns.
class TimedCallback : public juce::Timer
{
public:
    explicit TimedCallback(std::function<void()> function) : callback(std::move(function)) {}
    ~TimedCallback() override { stopTimer(); }

    void timerCallback() override
    {
        if (callback)
            callback();
    }

private:
    std::function<void()> callback;
};

} // namespace qn
