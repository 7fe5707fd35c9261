// The colour-slider, cross-fader and composition-master looks under the pointer, moved there by
// XTest: their hover colours.
#include "qn/look/tests/BaseLookKit.h"
#include "qn/look/tests/LookWindowKit.h"

#include "qn/look/QNColourIds.h"
#include "qn/look/QNColours.h"
#include "qn/look/QNSliderLooks.h"
#include "params/parameters/ZKParamColor.h"
#include "qn/widgets/QNParamColorSliderComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

using looktest::snapshot;

// Opaque and different from the red the thumbs get below, so a pixel of this colour can only come
// from the master look's highlight.
const juce::Colour highlight{ 0xff0000c0u };

// How many pixels of the middle row have the colour.
int countInRow(const juce::Image& image, juce::Colour colour)
{
    // The comparison is exact, so a blended edge pixel does not count. For a 20 high slider the
    // row is y = 10.
    int n = 0;
    for (int x = 0; x < image.getWidth(); ++x)
        n += image.getPixelAt(x, image.getHeight() / 2) == colour ? 1 : 0;
    return n;
}

// The looks are fixture members, so they outlast the test body. The sliders, handed to place() as
// unique_ptr, are then used through raw pointers.
class FaderLooksWindowTest : public looktest::LookSheetTest
{
protected:
    FaderLooksWindowTest() : LookSheetTest({ 100, 100, 400, 300 }) {}

    qn::ColorSliderLookAndFeel colourLook;
    qn::CrossFaderSliderLookAndFeel crossFader;
    qn::CompositionMasterSliderLookAndFeel master;
};

TEST_F(FaderLooksWindowTest, HoverColours)
{
    auto colour = std::make_shared<zk::ParamColor>("Colour", zk::Color(0.0f, 0.0f, 1.0f, 1.0f));
    // The level bar's thumb lights up: the two dark palette colours to their light ones, any other
    // to the light control colour; a disabled one stays the control colour.
    const struct
    {
        const char* name;
        juce::Colour thumb;
        bool enabled;
        juce::Colour lit;
    } thumbs[] = {
        { "green", qn::colours::greenDark, true, qn::colours::green },
        { "accent", qn::colours::accentDark, true, qn::colours::accent },
        { "other", juce::Colour(0xffc00000u), true, qn::colours::controlLight },
        { "disabled", qn::colours::greenDark, false, qn::colours::control },
    };
    // Each slider gets a row of its own, 30 apart: the four level bars at 10, 40, 70 and 100, the
    // cross-fader at 130 and the master at 160. Without overlap the pointer is over one slider at
    // a time.
    int y = 10;
    for (const auto& t : thumbs)
    {
        SCOPED_TRACE(t.name);
        auto* s = place(std::make_unique<qn::ParamColorSliderComponent>("c", 0), colourLook, { 10, y, 200, 20 });
        y += 30;
        s->setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
        s->setParam(colour->getChannel(0));
        s->setFillsTrack(true);
        s->setColour(juce::Slider::trackColourId, juce::Colour(0xff00c000u));
        s->setColour(juce::Slider::thumbColourId, t.thumb);
        s->setEnabled(t.enabled);
        // A disabled bar shows the control colour even before the pointer arrives, whatever thumb
        // colour was set, so its idle and hovered expectations are the same.
        const auto idle = t.enabled ? t.thumb : qn::colours::control;
        EXPECT_GE(countInRow(snapshot(*s), idle), 3) << "idle";
        // Stops the test if the pointer did not arrive, since the hovered colours would then mean
        // nothing.
        ASSERT_TRUE(hoverOver(*s));
        const auto hovered = snapshot(*s);
        EXPECT_GE(countInRow(hovered, t.lit), 3) << "hovered";
        // Detaches the slider from the channel while the parameter still exists: colour is local
        // to this test.
        s->setParam(nullptr);
    }

    auto* fader = place(std::make_unique<juce::Slider>(juce::Slider::LinearHorizontal, juce::Slider::NoTextBox),
                        crossFader, { 10, y, 200, 20 });
    y += 30;
    // The value stays at 0, the middle of this range, so the thumb is clear of both ends.
    fader->setRange(-1.0, 1.0);
    fader->setColour(juce::Slider::thumbColourId, juce::Colour(0xffc00000u));
    EXPECT_EQ(countInRow(snapshot(*fader), qn::colours::accent), 0);
    ASSERT_TRUE(hoverOver(*fader));
    // An exact count, so this also fixes the thumb's width in the middle row at 12 pixels.
    EXPECT_EQ(countInRow(snapshot(*fader), qn::colours::accent), 12) << "the hovered thumb";

    auto* tab = place(std::make_unique<juce::Slider>(juce::Slider::LinearHorizontal, juce::Slider::NoTextBox),
                      master, { 10, y, 200, 20 });
    tab->setColour(qn::valueHighlightColourId, highlight);
    tab->setColour(juce::Slider::thumbColourId, juce::Colour(0xffc00000u));
    // A quarter of the way along whatever range the slider has; from 0 to 10 that would be 2.5.
    tab->setValue(tab->getMinimum() + 0.25 * (tab->getMaximum() - tab->getMinimum()));
    EXPECT_EQ(countInRow(snapshot(*tab), highlight), 0);
    ASSERT_TRUE(hoverOver(*tab));
    const auto lit = snapshot(*tab);
    EXPECT_GE(countInRow(lit, highlight), 4) << "the hovered tab";
}

} // namespace
