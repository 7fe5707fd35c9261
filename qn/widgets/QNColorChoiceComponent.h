#pragma once

#include "params/parameters/ZKParamBase.h"
#include "params/parameters/ZKParamChoice.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace qn {

// A row of colour swatches inside a popup menu entry: the user picks one colour, which goes to a
// callback or, as its index, to a choice parameter. A click picks a colour without choosing the
// entry, then ends the menu. Message thread only; the parameter is held weakly and locked at
// each use, and its changes travel as input messages.
class ColorChoiceComponent : public juce::PopupMenu::CustomComponent, public zk::ParamListener
{
public:
    // Swatches start 20 pixels in and 3 down, in cells 25 pixels wide.
    static constexpr int areaLeft = 20;
    static constexpr int areaTop = 3;
    static constexpr int cellWidth = 25;

    // Bound to a parameter whose value is the selected colour's index; disabled while the
    // parameter is gone or disabled.
    ColorChoiceComponent(std::vector<juce::Colour> colours, std::weak_ptr<zk::ParamChoice<int>> param);
    // Picked colours go to the callback; nothing is selected at first, and without a callback the
    // row is disabled.
    ColorChoiceComponent(std::vector<juce::Colour> colours, std::function<void(juce::Colour)> onPick);
    ~ColorChoiceComponent() override;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void getIdealSize(int& idealWidth, int& idealHeight) override;
    void valueChanged(zk::ParamBase& param, zk::ChangeInfo info) override;

    int64_t getSelectedIndex() const { return selectedIndex; }
    int64_t getHoveredIndex() const { return hoveredIndex; }
    const std::vector<juce::Rectangle<int>>& getSwatchRects() const { return swatchRects; }
    const std::vector<juce::Rectangle<int>>& getFrameRects() const { return frameRects; }

    // The frames' colour: the look's accent.
    static const juce::Colour frameColour;

private:
    juce::Rectangle<int> swatchArea() const;
    // The colour under a position, -1 outside the swatches.
    int64_t indexAt(juce::Point<int> position) const;

    float frameThickness = 1.0f;
    float cellInset = 4.0f;
    float swatchInset = 4.0f;
    std::vector<juce::Colour> colours;
    std::weak_ptr<zk::ParamChoice<int>> param;
    std::function<void(juce::Colour)> onPick;
    std::vector<juce::Rectangle<int>> swatchRects;
    std::vector<juce::Rectangle<int>> frameRects;
    int64_t selectedIndex = -1;
    int64_t hoveredIndex = -1;
};

} // namespace qn
