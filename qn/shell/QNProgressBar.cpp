/*
 * Stores the latest progress and lets a one-shot timer do the repaint, so a burst of values costs
 * one drawing; a new text repaints directly.
 */
#include "qn/shell/QNProgressBar.h"

#include "qn/look/QNProgressBarDrawing.h"

#include <cmath>

namespace qn {

ProgressBar::ProgressBar(const std::string& statusText)
    : textColour(*this, juce::Colours::white), textHighlightColour(*this, juce::Colours::black),
      primaryColour(*this, juce::Colour(0xff236372)), primaryHighlightColour(*this, juce::Colour(0xff5ad9ec)),
      thickness(*this, "Thickness", 6), statusFontSize(*this, "Status Font Size", 12.0f),
      statusWidth(*this, "Status Width", 75), drawPercentage(*this, "Draw Percentage", true),
      percentageNumDecimals(*this, "Percentage Num Decimals", 2), text(statusText)
{
}

ProgressBar::~ProgressBar()
{
    // A JUCE timer has to be stopped before the derived part is gone, or its callback could reach
    // a half-destroyed object.
    stopTimer();
}

void ProgressBar::setText(const std::string& newText)
{
    text = newText;
    repaint();
}

void ProgressBar::setProgress(float value)
{
    if (std::isnan(value))
        return;
    progress = value;
    // A running timer is left alone: starting it again would reset its countdown, and values
    // arriving faster than every 3 ms could put off the repaint endlessly.
    if (!isTimerRunning())
        startTimer(3);
}

void ProgressBar::timerCallback()
{
    repaint();
    stopTimer();
}

void ProgressBar::paint(juce::Graphics& g)
{
    const auto area = getBoundsInsideMargins(0, 0, 0, 0);
    ProgressPercentText percent;
    percent.colours = std::make_pair(textColour.getColour(), textHighlightColour.getColour());
    percent.decimals = 2;
    drawProgressBar(g, area, primaryColour.getColour(), primaryHighlightColour.getColour(), {}, 0,
                    statusFontSize.get(12.0f), progress, text, percent);
}

} // namespace qn
