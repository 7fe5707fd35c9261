// The base look's sliders, scroll bar and tabs on one contact sheet under the test display: the
// hover rows with the pointer moved there by XTest, and the sheet kept as
// test-output/widgets/base-look-sliders.png, its bipolar fills checked against the snapshots.
#include "qn/look/tests/BaseLookKit.h"
#include "qn/look/tests/LookWindowKit.h"

#include "qn/look/QNColourIds.h"
#include "qn/look/QNColours.h"
#include "qn/look/QNKestrovaLookAndFeelInstance.h"
#include "params/parameters/ZKParamRange.h"
#include "qn/widgets/QNParamScrollBarComponent.h"
#include "qn/widgets/QNParamSliderBase.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using looktest::snapshot;
using qntest::runLoopUntil;

const juce::Colour value{ 0xffc00000u };
const juce::Colour highlight{ 0xff0000c0u };

// Fixture that ties the look to the sheet: its place helper passes the look along with the
// component, so the test body states just the component and its bounds.
class BaseLookSlidersWindowTest : public looktest::LookSheetTest
{
protected:
    BaseLookSlidersWindowTest()
        : LookSheetTest({ 100, 100, 480, 300 },
                        { { qn::valueColourId, value }, { qn::valueHighlightColourId, highlight } })
    {
    }

    // Takes over the component and returns a plain pointer for further set-up; the base keeps the
    // object. The qualified call inside is needed because this template hides the base's function
    // of the same name.
    template <typename C>
    C* place(std::unique_ptr<C> component, juce::Rectangle<int> bounds)
    {
        return LookSheetTest::place(std::move(component), look, bounds);
    }

    // Rows are 30 px apart and 20 px high, so row 2 lies at y 70. The parameter slider at y 100
    // fills the place of row 3 and the range slider at y 190 that of row 6.
    juce::Slider* linear(double min, double max, double v, int row)
    {
        auto* s = place(std::make_unique<juce::Slider>(juce::Slider::LinearHorizontal, juce::Slider::NoTextBox),
                        { 10, 10 + row * 30, 200, 20 });
        s->setRange(min, max, 0.0);
        s->setValue(v, juce::dontSendNotification);
        s->setColour(juce::Slider::backgroundColourId, juce::Colour(0xff102030u));
        s->setColour(juce::Slider::trackColourId, juce::Colour(0xff00c000u));
        return s;
    }

    qn::KestrovaLookAndFeelInstance look;
};

TEST_F(BaseLookSlidersWindowTest, ContactSheet)
{
    // The third slider, 0..1, fills from the left, not from the centre; it is in the list to have
    // its screen pixels compared in the same way.
    std::vector<juce::Slider*> bipolar{ linear(-1.0, 1.0, 0.25, 0), linear(-1.0, 1.0, -0.25, 1),
                                        linear(0.0, 1.0, 0.25, 2) };
    auto param = std::make_shared<zk::ParamRange>("Level", 0.75, zk::ValueRange<double>(0.0, 1.0));
    auto* paramSlider = place(std::make_unique<qn::ParamBasicSliderComponent>("slider", false), { 10, 100, 200, 20 });
    paramSlider->setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
    paramSlider->setColour(juce::Slider::backgroundColourId, juce::Colour(0xff102030u));
    paramSlider->setColour(juce::Slider::trackColourId, juce::Colour(0xff00c000u));
    paramSlider->setParam(param);
    paramSlider->setDisplayRange(zk::ValueRange<double>(-12.0, 12.0));
    bipolar.push_back(paramSlider);
    auto* disabled = linear(0.0, 1.0, 0.5, 4);
    disabled->setEnabled(false);
    auto* hovered = linear(0.0, 1.0, 0.5, 5);
    auto* range = place(std::make_unique<juce::Slider>(juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox),
                        { 10, 190, 200, 20 });
    range->setRange(0.0, 1.0, 0.0);
    range->setMinAndMaxValues(0.25, 0.75, juce::dontSendNotification);
    // Disabled, yet the hover check below still expects the highlight colour on its marker.
    range->setEnabled(false);
    auto* knob = place(std::make_unique<juce::Slider>(juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox),
                       { 240, 10, 30, 30 });
    knob->setRange(0.0, 1.0, 0.0);
    knob->setValue(0.4, juce::dontSendNotification);
    auto* small = place(std::make_unique<juce::Slider>(juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox),
                        { 280, 15, 20, 20 });
    small->setRange(0.0, 1.0, 0.0);
    small->setValue(0.6, juce::dontSendNotification);
    auto* bar = place(std::make_unique<qn::ParamScrollBarComponent>(true), { 320, 10, 12, 200 });
    bar->setRangeLimits(0.0, 100.0);
    // The second argument is a size, not an end: the thumb covers 20 to 50 of 100.
    bar->setCurrentRange(20.0, 30.0);
    auto* tabs = place(std::make_unique<juce::TabbedButtonBar>(juce::TabbedButtonBar::TabsAtTop), { 240, 230, 220, 24 });
    tabs->setColour(qn::frontTabColourId, juce::Colour(0xff404040u));
    tabs->addTab("Clips", juce::Colour(0xff202020u), -1);
    tabs->addTab("Layers", juce::Colour(0xff202020u), -1);

    // A disabled slider keeps its colours under the pointer; an enabled one lights its thumb.
    const int p = int(disabled->getPositionOfValue(0.5));
    ASSERT_TRUE(hoverOver(*disabled));
    const auto disabledShot = snapshot(*disabled);
    EXPECT_EQ(disabledShot.getPixelAt(p, 10).getARGB(), 0xff3a3a39u);
    EXPECT_EQ(disabledShot.getPixelAt(p - 30, 10).getARGB(), 0xff2e2e2eu);
    // The column p was taken from the disabled slider but fits this one too, as both have the same
    // range, value and width.
    ASSERT_TRUE(hoverOver(*hovered));
    EXPECT_EQ(snapshot(*hovered).getPixelAt(p, 10), highlight);
    // Checked again with the pointer on the other slider: lighting one thumb must not change its
    // disabled neighbour.
    EXPECT_EQ(snapshot(*disabled).getPixelAt(p, 10).getARGB(), 0xff3a3a39u);
    ASSERT_TRUE(hoverOver(*range));
    EXPECT_EQ(snapshot(*range).getPixelAt(int(range->getPositionOfValue(0.25)) - 3, 15), highlight);

    // The sheet with the pointer away: the bipolar fills on the screen are the snapshots'.
    parkPointer();
    // The pointer's move reaches JUCE through the message loop. Going on before it has arrived
    // would leave the thumb lit in the picture.
    ASSERT_TRUE(runLoopUntil([&] { return !hovered->isMouseOver(true); }));
    for (auto& c : owned)
        c->repaint();
    std::vector<juce::Image> sheets;
    for (auto* s : bipolar)
        sheets.push_back(snapshot(*s));
    // Columns 95 and 105 lie on either side of the centre, where a bipolar fill begins: at 0.25
    // the track is at 105 and ground at 95, at -0.25 the other way round.
    const std::vector<int> columns{ 30, 70, 95, 105, 130, 170 };
    // True once the screen shows the snapshots' pixels and the hovered slider's thumb has lost its
    // highlight.
    auto agrees = [&](const juce::Image& shot) {
        for (size_t i = 0; i < bipolar.size(); ++i)
            for (const int x : columns)
                if (onScreen(shot, *bipolar[i], { x, 10 }) != sheets[i].getPixelAt(x, 10))
                    return false;
        return onScreen(shot, *hovered, { p, 10 }) != highlight;
    };
    juce::Image shot;
    // Repaints reach the screen some time after the request, so the screenshot is retaken until it
    // agrees. An invalid shot ends the wait at once. The result is not used: the checks below run
    // on the last shot and name the slider and column that differ.
    runLoopUntil(
        [&] {
            shot = qntest::takeScreenshot("widgets", "base-look-sliders");
            return !shot.isValid() || agrees(shot);
        },
        std::chrono::seconds(20));
    ASSERT_TRUE(shot.isValid()) << "import -window root failed";
    for (size_t i = 0; i < bipolar.size(); ++i)
        for (const int x : columns)
            EXPECT_EQ(onScreen(shot, *bipolar[i], { x, 10 }), sheets[i].getPixelAt(x, 10))
                << "slider " << i << " column " << x;
}

} // namespace
