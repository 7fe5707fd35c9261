#pragma once

// A browser fixture's column shown in a window that is a drag-and-drop container (what rows and
// items dragged out of the trees need), with the pointer kept off the rows.

#include "qn/widgets/tests/WindowKit.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <memory>

namespace browsertest {

struct DragHolder : juce::Component, juce::DragAndDropContainer
{
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xff202020)); }
};

// Fixture: a browser test fixture with `browser`, `ownView`, `view()` and `standaloneBrowserView`.
template <class Fixture>
class InWindow : public Fixture
{
protected:
    InWindow() { this->standaloneBrowserView = true; }

    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "no X display";
        input = qntest::XTestInput::open();
        if (!input)
            GTEST_SKIP() << qntest::XTestInput::error();
        // The pointer away from the rows: a hovered row draws otherwise.
        input->moveTo({ 1400, 880 });
        Fixture::SetUp();
        if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure())
            return;
        window = std::make_unique<qntest::TestWindow>(juce::Rectangle<int>(100, 100, 320, 600));
        ASSERT_TRUE(window->shown()) << "the test window never showed";
        holder.setBounds(window->content().getLocalBounds());
        window->content().addAndMakeVisible(holder);
        holder.addAndMakeVisible(this->view());
        this->view().setBounds(holder.getLocalBounds());
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        this->browser.reset();
        if (this->ownView)
            holder.removeChildComponent(this->ownView.get());
        window.reset();
        Fixture::TearDown();
        input.reset();
    }

    std::unique_ptr<qntest::XTestInput> input;
    std::unique_ptr<qntest::TestWindow> window;
    DragHolder holder;
};

} // namespace browsertest
