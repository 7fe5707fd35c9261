#pragma once

#include "qn/widgets/tests/JuceLoop.h"
#include "qn/widgets/tests/WindowKit.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace looktest {

// The looks' window tests: the XTest pointer (skipped without a display), parked away from the
// windows until a test moves it onto a component.
class LookWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        input = qntest::XTestInput::open();
        if (!input)
            GTEST_SKIP() << qntest::XTestInput::error();
        parkPointer();
    }

    void parkPointer() { input->moveTo({ 1900, 1070 }); }

    // Moves the pointer onto the component and waits until JUCE has it there.
    bool hoverOver(juce::Component& c)
    {
        input->moveTo(c.getScreenBounds().getCentre());
        return qntest::runLoopUntil([&] { return c.isMouseOver(true); });
    }

    // Screenshots until `shows` holds for one, with a deadline: a window's pixels reach the
    // server after its paint. An invalid image when import failed.
    static juce::Image screenshotWhen(const char* name, const std::function<bool(const juce::Image&)>& shows)
    {
        juce::Image shot;
        qntest::runLoopUntil([&] {
            shot = qntest::takeScreenshot("look", name);
            return !shot.isValid() || shows(shot);
        });
        return shot;
    }

    static juce::Colour onScreen(const juce::Image& shot, juce::Component& c, juce::Point<int> p)
    {
        const auto s = c.localPointToGlobal(p);
        return shot.getPixelAt(s.x, s.y);
    }

    std::unique_ptr<qntest::XTestInput> input;
};

// A look's contact sheet: a window at a fixed place, carrying the colours given (for looks that
// read them from a parent), on which the test places components with a look; at tear-down they
// leave the window and their looks.
class LookSheetTest : public LookWindowTest
{
protected:
    explicit LookSheetTest(juce::Rectangle<int> bounds, std::vector<std::pair<int, juce::Colour>> colours = {})
        : sheetBounds(bounds), windowColours(std::move(colours))
    {
    }

    void SetUp() override
    {
        LookWindowTest::SetUp();
        if (IsSkipped())
            return;
        window = std::make_unique<qntest::TestWindow>(sheetBounds);
        ASSERT_TRUE(window->shown()) << "the test window never showed";
        for (const auto& [id, colour] : windowColours)
            window->content().setColour(id, colour);
    }

    void TearDown() override
    {
        if (window)
            for (auto& c : owned)
                window->content().removeChildComponent(c.get());
        for (auto& c : owned)
            c->setLookAndFeel(nullptr);
        owned.clear();
        window.reset();
        input.reset();
    }

    template <typename C>
    C* place(std::unique_ptr<C> component, juce::LookAndFeel& look, juce::Rectangle<int> bounds)
    {
        C* raw = component.get();
        raw->setLookAndFeel(&look);
        window->content().addAndMakeVisible(*raw);
        raw->setBounds(bounds);
        owned.push_back(std::move(component));
        return raw;
    }

    juce::Rectangle<int> sheetBounds;
    std::vector<std::pair<int, juce::Colour>> windowColours;
    std::unique_ptr<qntest::TestWindow> window;
    std::vector<std::unique_ptr<juce::Component>> owned;
};

} // namespace looktest
