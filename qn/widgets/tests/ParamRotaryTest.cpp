// The rotary knob's layout and its binding: a range binds the knob and the name label in name
// mode; other parameters leave it unbound. No display needed.
#include "qn/widgets/tests/JuceLoop.h"

#include "params/parameters/ZKParamRange.h"
#include "params/parameters/ZKParamText.h"
#include "qn/widgets/QNParamRotaryComponent.h"

#include <gtest/gtest.h>

namespace {

// Builds rotary knobs and reads their child slider and labels, first for geometry and names, then
// for what a parameter does to them. A parameter goes from the knob's setParam down to the slider
// and the name label, and setParamView takes a style entry down to the slider. Each knob is made
// inside its own test or case, so no state carries over.
TEST(ParamRotaryTest, Layout)
{
    qn::ParamRotaryComponent rotary;
    EXPECT_EQ(rotary.getBounds(), juce::Rectangle<int>(0, 0, 45, 45));
    const auto it = rotary.style.find(style::desired_size::id);
    // Ends the test if the entry is missing, since the next line dereferences the iterator.
    ASSERT_NE(it, rotary.style.end());
    EXPECT_EQ(zk::fromStyleValue<style::ViewSize>(it->second.getValue()), (style::ViewSize{ 45, 45 }));
    EXPECT_EQ(rotary.getSlider().getBounds(), juce::Rectangle<int>(9, 3, 30, 30));
    EXPECT_EQ(rotary.getNameLabel().getBounds(), juce::Rectangle<int>(4, 27, 42, 19));
    EXPECT_EQ(rotary.getLinkCountLabel().getBounds(), juce::Rectangle<int>(0, 2, 11, 9));
    EXPECT_FALSE(rotary.getLinkCountLabel().isVisible());
    EXPECT_EQ(rotary.getLinkCountLabel().getText(), "0");
    EXPECT_EQ(rotary.getSlider().getSliderStyle(), juce::Slider::RotaryVerticalDrag);
    EXPECT_EQ(rotary.getSlider().getName(), "paramSlider");
    EXPECT_EQ(rotary.getNameLabel().getName(), "paramNameLabel");
}

TEST(ParamRotaryTest, OnlyARangeBinds)
{
    const struct
    {
        const char* name;
        std::shared_ptr<zk::ParamBase> param;
        bool binds;
    } cases[] = {
        { "range", std::make_shared<zk::ParamRange>("Opacity", 0.25, zk::ValueRange<double>(0.0, 1.0)), true },
        { "text", std::make_shared<zk::ParamText>("Title", "x"), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        qn::ParamRotaryComponent rotary;
        rotary.setParam(c.param);
        // The knob returns whatever parameter it was given, even the text one; only the children
        // show whether it was bound.
        EXPECT_EQ(rotary.getParam(), c.param);
        EXPECT_EQ(rotary.getSlider().getParam(), c.binds ? c.param : nullptr);
        EXPECT_EQ(rotary.getNameLabel().getParam(), c.binds ? c.param : nullptr);
        EXPECT_EQ(rotary.getNameLabel().getShowsAltName(), c.binds);
        EXPECT_EQ(rotary.getNameLabel().getText(), c.binds ? "Opacity" : "untitled");
        // On a range of 0 to 1 the value 0.25 is also the normalised position, so both scales give
        // the same number; an unbound slider rests at 0.
        EXPECT_DOUBLE_EQ(rotary.getSlider().getValue(), c.binds ? 0.25 : 0.0);

        // Clearing releases the children.
        rotary.setParam(nullptr);
        EXPECT_EQ(rotary.getParam(), nullptr);
        EXPECT_EQ(rotary.getSlider().getParam(), nullptr);
        EXPECT_EQ(rotary.getNameLabel().getParam(), nullptr);
    }

    // The view reaches the knob's slider.
    qn::ParamRotaryComponent rotary;
    zk::ParamView view;
    view[style::value_multiplier::id] = 100.0;
    // No parameter is set on this knob, so the view has to get through without one.
    rotary.setParamView(view);
    const auto& sheet = rotary.getSlider().getStyleSheet();
    const auto it = sheet.find(style::value_multiplier::id);
    ASSERT_NE(it, sheet.end());
    EXPECT_EQ(zk::fromStyleValue<double>(it->second.getValue()), 100.0);
}

} // namespace
