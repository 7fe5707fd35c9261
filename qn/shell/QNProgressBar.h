#pragma once

#include "qn/widgets/QNView.h"

#include <juce_events/juce_events.h>

#include <string>

namespace qn {

// A small progress bar with a status text and the percentage, styled through the view's sheet
// ("Thickness", "Status Font Size", "Status Width", "Draw Percentage", "Percentage Num
// Decimals"). Values may come very often: the bar repaints at most once per 3 ms tick, showing
// the last one. Message thread only.
class ProgressBar : public View, private juce::Timer
{
public:
    explicit ProgressBar(const std::string& statusText);
    ~ProgressBar() override;

    void setText(const std::string& newText);
    const std::string& getText() const { return text; }
    // 0 to 1; a NaN is ignored.
    void setProgress(float value);
    float getProgress() const { return progress; }

    void paint(juce::Graphics& g) override;

    CommonStyle<style::text_color> textColour;
    CommonStyle<style::text_highlight_color> textHighlightColour;
    CommonStyle<style::primary_color> primaryColour;
    CommonStyle<style::primary_highlight_color> primaryHighlightColour;
    StyleTarget::Style<int> thickness;
    StyleTarget::Style<float> statusFontSize;
    StyleTarget::Style<int> statusWidth;
    StyleTarget::Style<bool> drawPercentage;
    StyleTarget::Style<int> percentageNumDecimals;

protected:
    // Repaints once and stops until the next value.
    void timerCallback() override;
    bool isRepaintPending() const { return isTimerRunning(); }

private:
    std::string text;
    float progress = 0.0f;
};

} // namespace qn
