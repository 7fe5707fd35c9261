#pragma once

#include "params/parameters/ZKRangedParam.h"
#include "params/style/ZKStyleSheet.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>

namespace qn {

// What the floating value editor asks of the widget it edits; parameter sliders implement it.
// Thumb codes: 1 a range's start (or minimum), 2 the value, 4 a range's stop (or maximum).
// This is the interface alone; the sliders that implement it come with the parameter sliders.
class DingetjeHandler
{
public:
    virtual ~DingetjeHandler() = default;

    // Empty when the parameter is not ranged.
    virtual std::shared_ptr<zk::RangedParamInterface> getRangedParam() const = 0;
    virtual const zk::StyleSheet& getStyleSheet() const = 0;
    virtual juce::Colour getColour() const = 0;
    // The screen point the editor is centred on for a thumb.
    virtual juce::Point<int> getValueEditorPosition(int thumb) const = 0;
    virtual int proportionToPixels(double proportion) const = 0;
    // One arrow step in display units (the value multiplier applied).
    virtual double getIncrement(bool increase, bool large) const = 0;
    virtual double toDisplayValue(double value) const = 0;
    // The text for a normalised position.
    virtual juce::String getValueText(double normalised) const = 0;
    virtual std::string getDisplaySuffix() const = 0;
};

} // namespace qn
