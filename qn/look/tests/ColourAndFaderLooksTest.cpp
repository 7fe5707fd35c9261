// The colour-slider, cross-fader, composition-master and SMPTE slider looks, drawn into images
// (no display) and probed pixel by pixel.
#include "qn/look/tests/BaseLookKit.h"
#include "qn/look/tests/HeldPhase.h"

#include "animation/modifiers/ZKEnvelope.h"
#include "qn/look/QNColourIds.h"
#include "qn/look/QNColours.h"
#include "qn/look/QNSliderLooks.h"
#include "params/parameters/ZKParamColor.h"
#include "params/parameters/ZKParamRange.h"
#include "qn/widgets/QNParamColorSliderComponent.h"
#include "qn/widgets/QNParamSliderBase.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using looktest::colourDistance;

// Opaque colours that differ strongly from one another, so a single probed pixel tells which part
// was painted there, and exact comparison works without allowing for blending.
const juce::Colour background{ 0xff102030u };
const juce::Colour track{ 0xff00c000u };
const juce::Colour thumb{ 0xffc00000u };

// Calls the look directly instead of painting the slider, so a test picks the area and thumb
// position itself. The image takes the slider's full width, not `width`, so an inset area keeps
// its surroundings in view. The slider needs its size set beforehand. The image starts out clear,
// so an alpha of 0 means nothing was drawn there.
juce::Image drawLinear(juce::LookAndFeel& look, juce::Slider& s, int x, int width, int height, float p)
{
    juce::Image image(juce::Image::ARGB, s.getWidth(), height, true);
    juce::Graphics g(image);
    look.drawLinearSlider(g, x, 0, width, height, p, 0.0f, 0.0f, juce::Slider::LinearHorizontal, s);
    return image;
}

// The colours of the plain fills set while drawing, last one last: pixels over the ramp cannot tell
// an alpha of 0xb3 from 0xb2.
struct FillRecorder : juce::LowLevelGraphicsSoftwareRenderer
{
    using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;
    // Sees each fill before it is blended with what lies below. Gradient and image fills are
    // passed on but not recorded, and forwarding to the base class keeps the drawing itself
    // intact.
    void setFill(const juce::FillType& fill) override
    {
        if (fill.isColour())
            colours.push_back(fill.colour);
        juce::LowLevelGraphicsSoftwareRenderer::setFill(fill);
    }
    std::vector<juce::Colour> colours;
};

// A colour slider of 100 x 20 on one channel of a colour of its own; `prepare` sets the channel
// up before the slider attaches.
struct ColourSlider
{
    // `prepare` runs before setParam, so the slider first meets a channel whose value and
    // animation are already in place. `colour` is declared before `slider`, so it is built first
    // and destroyed last.
    ColourSlider(int channel, zk::Color c, const std::function<void(zk::ParamColorChannel&)>& prepare = {})
        : colour(std::make_shared<zk::ParamColor>("Colour", c)), slider("c", channel)
    {
        if (prepare)
            prepare(*colour->getChannel(channel));
        slider.setParam(colour->getChannel(channel));
        slider.setBounds(0, 0, 100, 20);
        // On a height of 20 this leaves rows 3 to 16 for the track, and the row numbers in the
        // tests below rest on it.
        slider.getProperties().set("vMargin", 3);
        slider.setColour(juce::Slider::trackColourId, track);
        slider.setColour(juce::Slider::thumbColourId, qn::colours::greenDark);
    }
    // Detaches the slider while both it and the colour are still whole, before the members are
    // destroyed.
    ~ColourSlider() { slider.setParam(nullptr); }

    // The ramp as the look lays it: from x -2 to 102.
    juce::Colour rampAt(int column) const
    {
        // Samples at the pixel's centre: column 0 is 2.5 / 104 = 0.024 along the ramp, column 99
        // is 101.5 / 104 = 0.976, so neither end colour is quite reached. The fixed 104 holds only
        // for a slider 100 px wide drawn from x 0.
        return slider.getGradientInfo().getColourAtPosition((double(column) + 0.5 + 2.0) / 104.0);
    }

    std::shared_ptr<zk::ParamColor> colour;
    qn::ParamColorSliderComponent slider;
};

TEST(ColourAndFaderLooksTest, ColourSliderTrackRampAndCheckerboard)
{
    qn::ColorSliderLookAndFeel look;
    const juce::Colour checkerLight{ 0xff383838u };
    const struct
    {
        const char* name;
        // As the case names here and below show, channel 0 is red, 1 green, 3 alpha and 6
        // brightness.
        int channel;
        zk::Color colour;
        bool checkerboard;
    } cases[] = {
        { "red over black", 0, zk::Color(0.0f, 0.0f, 0.0f, 1.0f), false },
        { "brightness of white", 6, zk::Color(1.0f, 1.0f, 1.0f, 1.0f), false },
        { "alpha of red", 3, zk::Color(1.0f, 0.0f, 0.0f, 1.0f), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ColourSlider s(c.channel, c.colour);
        // The thumb outline stands at 95, away from the probed columns.
        const auto image = drawLinear(look, s.slider, 0, 100, 20, 95.0f);
        // Rows 2 and 17 are the margin rows right next to the track, so a track one pixel too tall
        // fails here.
        for (const int row : { 0, 2, 17, 19 })
            EXPECT_EQ(image.getPixelAt(50, row).getAlpha(), 0) << "row " << row << " is in the margin";
        for (const int column : { 0, 30, 50, 80, 99 })
        {
            const juce::Colour ramp = s.rampAt(column);
            // The rows fall in cell rows 0, 2 and 4, all even, so the column alone decides the
            // cell: 30 / 4 = 7 is odd and light, while 0, 50, 80 and 99 give 0, 12, 20 and 24 and
            // are black.
            for (const int row : { 3, 10, 16 })
            {
                // The checkerboard's cells are 4 px: (x 0-3, y 4-7) is its light one.
                const auto under = c.checkerboard ? (((column / 4) + (row / 4)) % 2 == 1 ? checkerLight
                                                                                        : juce::Colours::black)
                                                  : juce::Colours::transparentBlack;
                const auto expected = under.overlaidWith(ramp);
                const auto got = image.getPixelAt(column, row);
                EXPECT_LE(colourDistance(got, expected), 2)
                    << "column " << column << " row " << row << ": " << got.toString() << " for "
                    << expected.toString();
                // One-sided on purpose: the pixel may be more opaque than computed but at most 2
                // units more transparent. Over the checkerboard the expected alpha is full, so a
                // see-through board would fail.
                EXPECT_GE(int(got.getAlpha()), int(expected.getAlpha()) - 2);
            }
        }
        if (c.checkerboard)
        {
            // Column 1, row 5 is in cell (0, 1), a light one; column 5, row 5 is in cell (1, 1), a
            // black one. The alpha ramp has hardly begun there, so the cells must still stand
            // apart.
            EXPECT_GT(colourDistance(image.getPixelAt(1, 5), image.getPixelAt(5, 5)), 40)
                << "no checkerboard at the transparent end";
        }
    }
}

TEST(ColourAndFaderLooksTest, ColourSliderThumbOutlineAndLevelBar)
{
    qn::ColorSliderLookAndFeel look;
    // The outline goes black where the ramp is light at the parameter's value, white where dark.
    const struct
    {
        double brightness;
        float p;
        juce::Colour outline;
    } outlines[] = {
        { 0.9, 90.0f, juce::Colour(0xb3000000u) },
        { 0.1, 10.0f, juce::Colour(0xb3ffffffu) },
    };
    for (const auto& o : outlines)
    {
        SCOPED_TRACE(o.brightness);
        ColourSlider s(6, zk::Color(1.0f, 1.0f, 1.0f, 1.0f));
        // The look judges lightness at the channel's value while the outline is placed by `p`, so
        // each case keeps the two in step: 0.9 with 90, 0.1 with 10.
        s.colour->getChannel(6)->setValueNormalized(o.brightness, zk::ValueChangeInfo());
        const auto image = drawLinear(look, s.slider, 0, 100, 20, o.p);
        // The outline is 6 px wide with one-pixel sides. For p = 90 it spans columns 87 to 92, so
        // its sides are 87 and 92; for p = 10 they are 7 and 12.
        const int left = int(o.p) - 3;
        for (const int column : { left, left + 5 })
            for (const int row : { 4, 10, 15 })
            {
                const auto expected = s.rampAt(column).overlaidWith(o.outline);
                EXPECT_LE(colourDistance(image.getPixelAt(column, row), expected), 2)
                    << "column " << column << " row " << row;
            }
        juce::Image scratch(juce::Image::ARGB, 100, 20, true);
        // Draws the same slider a second time through the recorder, since the image above keeps
        // only the blended result.
        FillRecorder recorder(scratch);
        {
            juce::Graphics g(recorder);
            look.drawLinearSlider(g, 0, 0, 100, 20, o.p, 0.0f, 0.0f, juce::Slider::LinearHorizontal, s.slider);
        }
        ASSERT_FALSE(recorder.colours.empty());
        // The outline is painted over the ramp and so must be the last plain fill. The assertion
        // before it keeps back() from being called on an empty list.
        EXPECT_EQ(recorder.colours.back().getARGB(), o.outline.getARGB());
        // Inside the outline the ramp shows.
        EXPECT_LE(colourDistance(image.getPixelAt(left + 2, 10), s.rampAt(left + 2)), 2);
    }

    // The level bar: the track colour up to a 4 px thumb, no outline.
    const struct
    {
        const char* name;
        bool enabled;
        juce::Colour thumbColour;
    } levels[] = {
        { "idle", true, qn::colours::greenDark },
        { "disabled", false, qn::colours::control },
    };
    for (const auto& l : levels)
    {
        SCOPED_TRACE(l.name);
        ColourSlider s(0, zk::Color(0.0f, 0.0f, 1.0f, 1.0f));
        s.slider.setFillsTrack(true);
        s.slider.setEnabled(l.enabled);
        const auto image = drawLinear(look, s.slider, 0, 100, 20, 50.0f);
        // With p = 50 the thumb takes columns 48 to 51, so 47 is the last column of the level.
        // These fills are opaque and can be compared exactly.
        for (const int column : { 0, 20, 47 })
            EXPECT_EQ(image.getPixelAt(column, 10), track) << column;
        for (const int column : { 48, 51 })
            for (const int row : { 3, 16 })
                EXPECT_EQ(image.getPixelAt(column, row), l.thumbColour) << column << ", " << row;
        EXPECT_EQ(image.getPixelAt(49, 2).getAlpha(), 0) << "the thumb stays inside the margin";
        // An ordinary outline at 50 would have its right side on column 52, so finding the bare
        // ramp there also shows that no outline was drawn.
        for (const int column : { 52, 53, 80 })
            EXPECT_LE(colourDistance(image.getPixelAt(column, 10), s.rampAt(column)), 2) << column;
    }
}

// How much of the column [x, x + 1) a one-pixel vertical line centred on p covers.
float lineCover(int x, float p)
{
    // The overlap of the column with [p - 0.5, p + 0.5), held at 0 where they do not meet. For p =
    // 70.2, column 69 gets 70 - 69.7 = 0.3 and column 70 gets 70.7 - 70 = 0.7; the others get 0.
    return std::clamp(std::min(float(x) + 1.0f, p + 0.5f) - std::max(float(x), p - 0.5f), 0.0f, 1.0f);
}

TEST(ColourAndFaderLooksTest, ColourSliderAnimatedMarkerLine)
{
    qn::ColorSliderLookAndFeel look;
    const juce::Colour dark{ 0xb3000000u }, light{ 0xb3ffffffu };
    // While the channel is animated a line stands at its value across the margin-inset track:
    // without a level bar black or white by how light the ramp is there (its alpha counted), with
    // one in the thumb colour. The thumb stands at the channel's phase, away from the line.
    const struct
    {
        const char* name;
        int channel;
        zk::Color colour;
        // Kept at least 0.55 apart in each case, so that the line at the value and the thumb at
        // the phase do not overlap.
        double value, phase;
        bool fillsTrack, enabled;
        juce::Colour line;
    } cases[] = {
        { "light part of a brightness ramp", 6, zk::Color(1.0f, 1.0f, 1.0f, 1.0f), 0.85, 0.15, false, true, dark },
        { "dark part of a brightness ramp", 6, zk::Color(1.0f, 1.0f, 1.0f, 1.0f), 0.2, 0.85, false, true, light },
        { "bright green", 1, zk::Color(0.0f, 0.0f, 0.0f, 1.0f), 0.9, 0.15, false, true, dark },
        // Red at 0.9 is bright by its largest channel but dark as the eye sees it.
        { "red is seen dark", 0, zk::Color(0.0f, 0.0f, 0.0f, 1.0f), 0.9, 0.15, false, true, light },
        // White at alpha 0.3 over the checkerboard counts as dark.
        { "faint white of an alpha ramp", 3, zk::Color(1.0f, 1.0f, 1.0f, 1.0f), 0.3, 0.85, false, true, light },
        { "solid white of an alpha ramp", 3, zk::Color(1.0f, 1.0f, 1.0f, 1.0f), 0.9, 0.15, false, true, dark },
        { "level bar, line over the ramp", 0, zk::Color(0.0f, 0.0f, 1.0f, 1.0f), 0.7, 0.15, true, true,
          qn::colours::greenDark },
        { "level bar, line over the level", 0, zk::Color(0.0f, 0.0f, 1.0f, 1.0f), 0.3, 0.85, true, true,
          qn::colours::greenDark },
        { "level bar, disabled", 0, zk::Color(0.0f, 0.0f, 1.0f, 1.0f), 0.7, 0.15, true, false, qn::colours::control },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Builds the animated slider and its unanimated twin the same way. Both hold the same
        // phase, which puts their thumbs in the same place and leaves the line as the only
        // difference between the two pictures.
        auto make = [&](bool animated, double value) {
            auto s = std::make_unique<ColourSlider>(c.channel, c.colour, [&](zk::ParamColorChannel& channel) {
                // Without a chain a value set moves the phase along: set the phase after it.
                if (!animated)
                    channel.setValueNormalized(value, zk::ValueChangeInfo());
                channel.getAnimator().setPhaseSource(std::make_shared<looktest::HeldPhase>(c.phase));
                if (animated)
                {
                    // The stage in the chain is what makes the channel count as animated: the twin
                    // has a phase source too, yet must report no animated value. It goes in before
                    // the value is set, so that the set does not move the phase.
                    channel.getAnimator().getAnimationChain().appendStage(std::make_unique<zk::Envelope>());
                    channel.setValueNormalized(value, zk::ValueChangeInfo());
                }
            });
            // These sliders paint themselves, so they need the look installed. `look` is declared
            // outside the loop and therefore outlives them, as JUCE requires.
            s->slider.setLookAndFeel(&look);
            s->slider.setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
            s->slider.setFillsTrack(c.fillsTrack);
            s->slider.setEnabled(c.enabled);
            return s;
        };
        const auto animated = make(true, c.value), still = make(false, c.value);
        ASSERT_TRUE(animated->slider.getAnimatedValue().has_value());
        ASSERT_FALSE(still->slider.getAnimatedValue().has_value());
        // Kept as a fraction, not rounded to a pixel: the line may straddle two columns, and
        // lineCover shares its ink between them.
        const float p = float(animated->slider.getPositionOfValue(c.value));
        ASSERT_GT(std::abs(p - float(animated->slider.getPositionOfValue(c.phase))), 10.0f)
            << "the line should stand clear of the thumb";

        // The animated slider is the still one with the line laid over it, rows 3 to 16 only.
        const auto drawn = looktest::snapshot(animated->slider), under = looktest::snapshot(still->slider);
        int mismatches = 0, strongest = 0;
        juce::String first;
        for (int y = 0; y < drawn.getHeight(); ++y)
            for (int x = 0; x < drawn.getWidth(); ++x)
            {
                const float cover = y >= 3 && y < 17 ? lineCover(x, p) : 0.0f;
                const auto below = under.getPixelAt(x, y);
                const auto expected = cover > 0.0f ? below.overlaidWith(c.line.withMultipliedAlpha(cover)) : below;
                const auto got = drawn.getPixelAt(x, y);
                // Matching the expected pixels is not enough, because a line close to the ramp's
                // own colour would match without being visible. This records the largest change in
                // the columns the line covers at least half.
                if (cover >= 0.5f)
                    strongest = std::max(strongest, looktest::colourDistance(got, below));
                // The colour stored in a fully transparent pixel means nothing, so two clear
                // pixels count as equal whatever their other channels hold.
                const bool bothClear = got.getAlpha() == 0 && expected.getAlpha() == 0;
                if (!bothClear && (looktest::colourDistance(got, expected) > 3 ||
                                   std::abs(int(got.getAlpha()) - int(expected.getAlpha())) > 3))
                {
                    // Only the first mismatch is described and the rest are counted, so a shifted
                    // line gives one short message instead of hundreds.
                    if (mismatches++ == 0)
                        first << x << ", " << y << ": " << got.toString() << " for " << expected.toString();
                }
            }
        EXPECT_EQ(mismatches, 0) << "the line at " << p << "; first at " << first;
        EXPECT_GE(strongest, 40) << "no line shows at " << p;

        // Without animation nothing marks the value: the line's columns are those of a still slider
        // whose value stands elsewhere.
        const auto elsewhere = looktest::snapshot(make(false, c.phase)->slider);
        // Five columns around p take in the line, at most two columns wide, with room to spare.
        // The thumb is over 10 px away and stands at the same phase in both pictures.
        for (int x = int(p) - 2; x <= int(p) + 2; ++x)
            for (const int y : { 3, 10, 16 })
                EXPECT_EQ(under.getPixelAt(x, y), elsewhere.getPixelAt(x, y)) << "a line unanimated at " << x;

        // Pixels over the ramp cannot tell an alpha of 0xb3 from 0xb2: the fill itself can.
        juce::Image scratch(juce::Image::ARGB, 100, 20, true);
        FillRecorder recorder(scratch);
        {
            juce::Graphics g(recorder);
            // The whole slider is painted here, so the line's fill need not be the last one; hence
            // the search through the list below instead of a look at its end.
            animated->slider.paintEntireComponent(g, true);
        }
        EXPECT_NE(std::find(recorder.colours.begin(), recorder.colours.end(), c.line), recorder.colours.end())
            << "no fill in " << c.line.toString();
    }
}

TEST(ColourAndFaderLooksTest, ColourRotaryRadiusAndThickness)
{
    qn::ColorSliderLookAndFeel look;
    // Along the row through the centre, towards 3 o'clock (the pointer stands at the start, lower
    // left): alpha of columns by their distance from the centre.
    const struct
    {
        int size;
        // With size 40 the centre is at 20 and r is 18, so column 37 is the last inked one. The
        // inner edge is at 20 + 12.6 = 32.6, which covers 0.4 of column 32, an alpha of about 102.
        // With size 20 it is at 15.2, covering 0.8 of column 15, about 204.
        int outside, fullOuter, fullInner, hole; // columns; -1 for none
        int partial;                             // the inner edge's column, partly covered
        // The two ranges do not overlap, so they tell the thicknesses apart: 0.7 on the small ring
        // would put its inner edge at 15.6 and give column 15 about 102, below its minimum of 170.
        int partialMin, partialMax;
    } rings[] = {
        // r 18, thickness 0.7: ink from 12.6 to 18 px.
        { 40, 38, 37, 33, 31, 32, 60, 160 },
        // r 8, thickness 0.65: ink from 5.2 to 8 px.
        { 20, 18, 17, 16, 14, 15, 170, 230 },
    };
    for (const auto& r : rings)
    {
        SCOPED_TRACE(r.size);
        ColourSlider s(0, zk::Color(1.0f, 1.0f, 1.0f, 1.0f));
        s.slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
        s.slider.setColour(juce::Slider::thumbColourId, thumb);
        juce::Image image(juce::Image::ARGB, r.size, r.size, true);
        {
            juce::Graphics g(image);
            // Angles run clockwise from 12 o'clock, so 3 o'clock is about 1.57, well inside -2.5
            // to 2.5 and far from the pointer at the start.
            look.drawRotarySlider(g, 0, 0, r.size, r.size, 0.0f, -2.5f, 2.5f, s.slider);
        }
        const int row = r.size / 2;
        EXPECT_EQ(image.getPixelAt(r.outside, row).getAlpha(), 0) << "beyond the radius";
        // The curve leaves a pixel on the centre row a few units short of full.
        EXPECT_GE(image.getPixelAt(r.fullOuter, row).getAlpha(), 240) << "inside the radius";
        EXPECT_EQ(image.getPixelAt(r.fullInner, row).getAlpha(), 255);
        EXPECT_EQ(image.getPixelAt(r.hole, row).getAlpha(), 0) << "the hole";
        const int partial = image.getPixelAt(r.partial, row).getAlpha();
        EXPECT_GE(partial, r.partialMin) << "the inner edge";
        EXPECT_LE(partial, r.partialMax) << "the inner edge";
    }
}

// The highlight blue is expected by none of the fader tests, so a part painted with it by mistake
// fails its comparison. Without a text box the track has the slider's whole width.
void colourFader(juce::Slider& s)
{
    s.setColour(juce::Slider::backgroundColourId, background);
    s.setColour(juce::Slider::trackColourId, track);
    s.setColour(juce::Slider::thumbColourId, thumb);
    s.setColour(qn::valueHighlightColourId, juce::Colour(0xff0000c0u));
    s.setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
}

TEST(ColourAndFaderLooksTest, CrossFaderGrowsFromTheCentre)
{
    qn::CrossFaderSliderLookAndFeel look;
    const struct
    {
        const char* name;
        double value;
        int x, width;
        float p;
        bool enabled;
    } cases[] = {
        { "left of the centre", -0.5, 0, 100, 25.0f, true },
        { "right of the centre", 0.5, 0, 100, 75.0f, true },
        { "on the centre", 0.0, 0, 100, 50.0f, true },
        { "inset area", -0.5, 10, 80, 30.0f, true },
        { "disabled", 0.5, 0, 100, 75.0f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::Slider s;
        colourFader(s);
        // The range has to come first: a new JUCE slider runs from 0 to 10 and would clamp a value
        // of -0.5 to 0.
        s.setRange(-1.0, 1.0);
        s.setValue(c.value, juce::dontSendNotification);
        s.setSize(100, 20);
        s.setEnabled(c.enabled);
        const auto image = drawLinear(look, s, c.x, c.width, 20, c.p);
        // The centre of the area widened by 2 px at each end: -2 + 104 / 2 = 50 for the full
        // width, and 8 + 84 / 2 = 50 for the inset one.
        const float centre = float(c.x - 2) + float(c.width + 4) * 0.5f;
        const float lo = std::min(centre, c.p), hi = std::max(centre, c.p);
        const auto barColour = c.enabled ? track : juce::Colour(0xff2e2e2eu);
        const auto thumbColour = c.enabled ? thumb : qn::colours::control;
        for (int column = 0; column < 100; ++column)
        {
            const auto got = image.getPixelAt(column, 10);
            // The thumb is 12 px wide and covers the bar, so it is tested first. For p = 25 it
            // takes columns 19 to 30.
            if (column >= int(c.p) - 6 && column < int(c.p) + 6)
            {
                EXPECT_EQ(got, thumbColour) << "thumb column " << column;
            }
            else if (float(column) >= lo + 1.0f && float(column) + 1.0f <= hi - 1.0f)
            {
                // Only columns at least 1 px inside both ends of the bar are probed. For p = 25
                // that is 31 to 48 beyond the thumb, and column 49 is left unchecked. On the
                // centre `lo` equals `hi`, so no bar column is expected.
                EXPECT_EQ(got, barColour) << "bar column " << column;
            }
            else if (float(column) + 1.0f <= lo || float(column) >= hi)
            {
                // In the inset case this includes columns 0 to 9 and 90 to 99, outside the area
                // passed in, so the ground must reach across the whole slider.
                EXPECT_EQ(got, background) << "ground column " << column;
            }
        }
    }
}

TEST(ColourAndFaderLooksTest, CrossFaderFollowsItsParameter)
{
    // A parameter slider is drawn at its parameter's value, whatever position JUCE passes.
    qn::CrossFaderSliderLookAndFeel look;
    auto param = std::make_shared<zk::ParamRange>("fade", -0.5, zk::ValueRange<double>(-1.0, 1.0));
    qn::ParamBasicSliderComponent s("fade", false);
    colourFader(s);
    s.setSize(100, 20);
    s.setParam(param);
    // The value -0.5 in -1 to 1 is 0.25 normalised, which lies left of the centre. The size and
    // the parameter must be set before the position is asked for.
    const float p = float(s.getPositionOfValue(s.getNormalizedValue()));
    ASSERT_LT(p, 45.0f) << "the parameter's value should lie left of the centre";
    // 90 is deliberately wrong and on the other side of the centre: a look that used it would put
    // the bar over column 70 and the thumb over column 90, both expected below to be bare ground.
    const auto image = drawLinear(look, s, 0, 100, 20, 90.0f);
    // With the thumb reaching 6 px to each side of p, 3 px to the right is still thumb and 8 px is
    // already bar.
    EXPECT_EQ(image.getPixelAt(int(p) + 3, 10), thumb);
    EXPECT_EQ(image.getPixelAt(int(p) + 8, 10), track) << "the bar runs from the thumb to the centre";
    EXPECT_EQ(image.getPixelAt(70, 10), background);
    EXPECT_EQ(image.getPixelAt(90, 10), background) << "drawn at the position JUCE passed";
    // Detaches the slider while the parameter is still alive.
    s.setParam(nullptr);
}

TEST(ColourAndFaderLooksTest, CompositionMasterTabAndLetter)
{
    qn::CompositionMasterSliderLookAndFeel look;
    // A void label leaves the property unset, which is a different case from setting it to "M";
    // the comparison below shows that both give the same picture.
    auto draw = [&](const juce::var& label, bool enabled) {
        juce::Slider s;
        colourFader(s);
        s.setSize(100, 20);
        s.setEnabled(enabled);
        if (!label.isVoid())
            s.getProperties().set("Label", label);
        return drawLinear(look, s, 0, 100, 20, 50.0f);
    };
    const auto plain = draw(juce::var(), true);
    EXPECT_EQ(plain.getPixelAt(20, 10), track);
    EXPECT_EQ(plain.getPixelAt(80, 10), background);
    EXPECT_EQ(plain.getPixelAt(41, 0), thumb) << "the tab's top is square";
    EXPECT_EQ(plain.getPixelAt(58, 0), thumb);
    EXPECT_NE(plain.getPixelAt(41, 19), thumb) << "the tab's bottom is rounded";
    EXPECT_EQ(plain.getPixelAt(42, 10), thumb);
    EXPECT_EQ(plain.getPixelAt(60, 10), background);
    // Starts from the tab's own colour, so if no brighter pixel turns up it stays red and fails
    // the comparison with white. The tolerance allows for the soft edges of a small letter.
    juce::Colour whitest = thumb;
    for (int y = 5; y < 15; ++y)
        for (int x = 45; x < 55; ++x)
            if (plain.getPixelAt(x, y).getBrightness() > whitest.getBrightness())
                whitest = plain.getPixelAt(x, y);
    EXPECT_LE(colourDistance(whitest, juce::Colours::white), 40) << "no white letter on the tab";

    EXPECT_TRUE(looktest::sameImage(draw("M", true), plain)) << "without a label the letter is M";
    EXPECT_FALSE(looktest::sameImage(draw("A", true), plain)) << "the label's letter is not drawn";

    const auto disabled = draw(juce::var(), false);
    EXPECT_EQ(disabled.getPixelAt(20, 10), juce::Colour(0xff2e2e2eu));
    // Column 42 lies on the tab but left of the letter, so it shows the tab's plain disabled
    // colour.
    EXPECT_EQ(disabled.getPixelAt(42, 10), qn::colours::control);
}

TEST(ColourAndFaderLooksTest, SmpteTextBox)
{
    qn::SMPTESliderLookAndFeel look;
    const struct
    {
        const char* sliderName;
        const char* labelName;
    } cases[] = { { "time", "timeLabel" }, { "", "n" } };
    for (const auto& c : cases)
    {
        juce::Slider s(c.sliderName);
        s.setColour(juce::Slider::textBoxTextColourId, thumb);
        // createSliderTextBox hands over a label that the caller must delete, hence the
        // unique_ptr.
        std::unique_ptr<juce::NumericLabel> label(look.createSliderTextBox(s));
        ASSERT_NE(label, nullptr);
        // The label's name is built from the slider's: "time" becomes "timeLabel".
        EXPECT_EQ(label->getName(), c.labelName);
        EXPECT_FLOAT_EQ(label->getFont().getHeight(), 11.0f);
        EXPECT_EQ(label->getJustificationType(), juce::Justification::centredLeft);
        // The text colour is set on the slider under its own text box id and must arrive under the
        // label's id.
        EXPECT_EQ(label->findColour(juce::Label::textColourId), thumb);
    }
}

} // namespace
