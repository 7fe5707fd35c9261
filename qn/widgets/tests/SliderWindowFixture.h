#pragma once

#include "qn/widgets/tests/WindowKit.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>

namespace qntest {

// What the slider window tests start from: the XTest pointer (the test is skipped without a
// display) parked in the screen's corner, and a test window shown at the given bounds.
template <typename Base>
class SliderWindowFixture : public Base
{
protected:
    explicit SliderWindowFixture(juce::Rectangle<int> bounds) : windowBounds(bounds) {}

    void SetUp() override
    {
        ignoreXErrors();
        input = XTestInput::open();
        if (!input)
            GTEST_SKIP() << XTestInput::error();
        input->moveTo({ 1900, 1070 });
        window = std::make_unique<TestWindow>(windowBounds);
        ASSERT_TRUE(window->shown()) << "the test window never showed";
    }

    juce::Rectangle<int> windowBounds;
    std::unique_ptr<XTestInput> input;
    std::unique_ptr<TestWindow> window;
};

} // namespace qntest
