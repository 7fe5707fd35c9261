#pragma once

// Typed time text to milliseconds and back, relative to a frame rate: the milliseconds rate 0/1
// reads and writes a decimal fraction of a second, the invalid rate 0/0 formats a plain number,
// any other rate a frame number after the seconds. No state; any thread that may use
// juce::String.
#include "animation/time/ZKFrameRate.h"
#include "animation/time/ZKFrameTime.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace qn {

template <typename T>
struct TimeTextResult
{
    TimeTextResult() : valid(false), value() {}
    TimeTextResult(bool isValid, juce::String normalised) : valid(isValid), text(std::move(normalised)), value() {}
    TimeTextResult(juce::String normalised, T v) : valid(true), text(std::move(normalised)), value(v) {}

    bool valid;
    juce::String text;
    T value;
};

// (false, -1) for text that is no time. Fields of more than 9 digits are rejected.
std::pair<bool, double> parseTimeText(const zk::FrameRate& rate, const juce::String& text);
juce::String formatTimeText(const zk::FrameRate& rate, bool compact, double milliseconds);

zk::FrameRate getDefaultTimeFrameRate();
zk::FrameRate getInvalidFrameRate();
void noOperation();
std::vector<int> findCharPositions(const juce::String& text, const juce::String& characters);
// 1 for 0.
unsigned countDecimalDigits(unsigned x);

// The normalisers give the cleaned-up text with the value; invalid only for characters outside
// " 0123456789:;.,-". Groups read saturate at 9 digits.
TimeTextResult<double> normaliseDropFrameTimeText(const juce::String& text);
TimeTextResult<double> normaliseTimeText(const juce::String& text, bool fractionIsDecimal, double unitsPerSecond,
                                         double scale);
TimeTextResult<double> normaliseTimeTextFractional(const juce::String& text, bool fractionIsDecimal,
                                                   double unitsPerSecond, double scale);
TimeTextResult<double> normaliseTimeTextForRate(const juce::String& text, const zk::FrameRate& rate);
TimeTextResult<double> normaliseMillisecondsText(const juce::String& text);
std::pair<bool, double> parseTimeTextByRate(const zk::FrameRate& rate, const juce::String& text);
TimeTextResult<zk::FrameTime> normaliseFrameTimeText(const juce::String& text, const zk::FrameRate& rate);

extern template struct TimeTextResult<double>;
extern template struct TimeTextResult<zk::FrameTime>;
extern template struct TimeTextResult<int64_t>;

} // namespace qn
