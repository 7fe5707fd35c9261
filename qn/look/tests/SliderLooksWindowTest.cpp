// The labeled and range slider looks on the screen: their hover rows with the pointer moved
// there by XTest, and a contact sheet kept as test-output/look/slider-looks.png, checked against
// the snapshots for one row.
#include "qn/look/tests/BaseLookKit.h"
#include "qn/look/tests/LookWindowKit.h"

#include "qn/look/QNColourIds.h"
#include "qn/look/QNColours.h"
#include "qn/look/QNSliderLooks.h"
#include "params/parameters/ZKParamRange.h"
#include "qn/widgets/QNParamRangeSliderComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using looktest::snapshot;
using qntest::runLoopUntil;

// Saturated green, red and blue lie far apart, so one pixel tells which colour id the look used.
const juce::Colour track{ 0xff00c000u };
const juce::Colour value{ 0xffc00000u };
const juce::Colour highlight{ 0xff0000c0u };

// The colour among the thumb's pixels nearest the one asked for, as a distance.
int nearestIn(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    // Starts at the largest difference a channel can have. An area without pixels returns 255, so
    // a near check fails on it while a far check passes.
    int nearest = 255;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            nearest = std::min(nearest, looktest::colourDistance(image.getPixelAt(x, y), colour));
    return nearest;
}

class SliderLooksWindowTest : public looktest::LookSheetTest
{
protected:
    SliderLooksWindowTest()
        : LookSheetTest({ 100, 100, 400, 200 },
                        { { qn::valueColourId, value }, { qn::valueHighlightColourId, highlight } })
    {
    }

    void TearDown() override
    {
        // A failed ASSERT between press and release leaves the test with button 1 still held on
        // the X server, where later tests would meet it. The input can be null here, hence the
        // check.
        if (input)
            input->button(1, false);
        LookSheetTest::TearDown();
    }

    // Hands the slider over to the fixture and returns a plain pointer to work on. Background and
    // track colours are set per slider; the value and highlight colours come from the fixture's
    // constructor.
    template <typename S>
    S* placeSlider(std::unique_ptr<S> made, juce::LookAndFeel& look, juce::Rectangle<int> bounds)
    {
        auto* s = place(std::move(made), look, bounds);
        s->setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
        s->setColour(juce::Slider::backgroundColourId, juce::Colour(0xff102030u));
        s->setColour(juce::Slider::trackColourId, track);
        return s;
    }

    qn::LabeledSliderLookAndFeel labeled;
    qn::RangeSliderLookAndFeel rangeLook;
};

TEST_F(SliderLooksWindowTest, HoverAndDrag)
{
    // The rows differ only in y: 10, 44 and 78 at a height of 24 leave 10 pixels between them.
    // Equal width, range and value put the three thumbs at the same local x.
    auto labelled = [&](int y) {
        auto* s = placeSlider(std::make_unique<juce::Slider>(juce::Slider::LinearHorizontal, juce::Slider::NoTextBox),
                              labeled, { 10, y, 200, 24 });
        s->setRange(0.0, 1.0, 0.0);
        s->setValue(0.5, juce::dontSendNotification);
        s->getProperties().set("Label", "A");
        return s;
    };
    auto& plain = *labelled(10);
    auto& ignoring = *labelled(44);
    auto& disabled = *labelled(78);
    ignoring.getProperties().set("IgnoreSliderStateForTextColor", true);
    disabled.setEnabled(false);
    auto param = std::make_shared<zk::ParamRange>("Level", 0.5, zk::ValueRange<double>(0.0, 1.0));
    // On a range of 0 to 1 the normalized 0.2 is also the real value, so getPositionOfValue(0.2)
    // finds the start handle below.
    param->setStartStopRangeNormalized(zk::ValueRange<double>(0.2, 0.8), zk::ValueChangeInfo());
    auto& range = *placeSlider(std::make_unique<qn::ParamRangeSliderComponent>("paramSliderRange"), rangeLook,
                               { 10, 120, 200, 24 });
    range.setSliderStyle(juce::Slider::ThreeValueHorizontal);
    range.setParam(param);

    // Measured on the first row and used for all three. The box reaches 8 pixels to each side and
    // covers y 4 to 19, the middle of the 24 rows.
    const int p = int(plain.getPositionOfValue(0.5));
    const juce::Rectangle<int> thumb(p - 8, 4, 16, 16);
    // Under the pointer the label turns black, unless the slider ignores its state.
    ASSERT_TRUE(hoverOver(plain));
    EXPECT_LE(nearestIn(snapshot(plain), thumb, juce::Colours::black), 40);
    EXPECT_EQ(snapshot(plain).getPixelAt(p - 8, 12), highlight);
    ASSERT_TRUE(hoverOver(ignoring));
    input->button(1, true);
    // The press arrives through the X server, so the loop must run until JUCE has seen it; an
    // earlier snapshot could still show the hovered state.
    ASSERT_TRUE(runLoopUntil([&] { return ignoring.isMouseButtonDown(); }));
    const auto dragged = snapshot(ignoring);
    EXPECT_LE(nearestIn(dragged, thumb, juce::Colours::white), 40) << "the label stays white while dragged";
    EXPECT_GT(nearestIn(dragged, thumb, juce::Colours::black), 100);
    input->button(1, false);
    ASSERT_TRUE(runLoopUntil([&] { return !ignoring.isMouseButtonDown(); }));
    // A disabled slider keeps its colours under the pointer.
    ASSERT_TRUE(hoverOver(disabled));
    const auto off = snapshot(disabled);
    EXPECT_EQ(off.getPixelAt(p - 8, 12).getARGB(), 0xff3a3a39u);
    EXPECT_EQ(off.getPixelAt(p - 40, 12).getARGB(), 0xff2e2e2eu);
    EXPECT_LE(nearestIn(off, thumb, juce::Colour(0xff161514u)), 20);
    // The range look lights the part under the pointer: the start handle, low beside it.
    const float pMin = range.getPositionOfValue(0.2);
    // XTest moves the pointer in screen coordinates, so the local point is converted first.
    input->moveTo(range.localPointToGlobal(juce::Point<int>(int(pMin) - 1, 20)));
    ASSERT_TRUE(runLoopUntil([&] { return range.getActivePart() == 1; })) << "part " << range.getActivePart();
    range.repaint();
    EXPECT_EQ(snapshot(range).getPixelAt(int(pMin) - 3, 18), highlight);

    // The sheet with the pointer away: the range slider's band and handles are its snapshot's.
    parkPointer();
    // The start handle stays lit until the slider has seen the pointer leave, and the reference
    // snapshot below must not catch that.
    ASSERT_TRUE(runLoopUntil([&] { return range.getActivePart() == 0; }));
    for (auto& c : owned)
        c->repaint();
    const auto sheet = snapshot(range);
    const std::vector<juce::Point<int>> probes{ { int(pMin) - 3, 18 }, { 100, 18 }, { 100, 3 }, { int(pMin) + 5, 18 } };
    // A screenshot is accepted only once all four probes match the snapshot, since the repaints
    // reach the screen some time later.
    const auto shot = screenshotWhen("slider-looks", [&](const juce::Image& s) {
        for (const auto& q : probes)
            if (onScreen(s, range, q) != sheet.getPixelAt(q.x, q.y))
                return false;
        return true;
    });
    ASSERT_TRUE(shot.isValid()) << "import -window root failed";
    // Compared again point by point, so that a failure names the probe and both colours.
    for (const auto& q : probes)
        EXPECT_EQ(onScreen(shot, range, q), sheet.getPixelAt(q.x, q.y)) << q.toString();
    // The pixel that was highlighted under the pointer is back to the value colour; comparing
    // screen and snapshot alone would miss a highlight stuck in both.
    EXPECT_EQ(sheet.getPixelAt(int(pMin) - 3, 18), value);
}

} // namespace
