// The labeled and range slider looks, painted into images (no display) and probed pixel by
// pixel.
#include "qn/look/tests/BaseLookKit.h"
#include "qn/look/tests/HeldPhase.h"
#include "qn/widgets/tests/JuceLoop.h"

#include "animation/phasesources/ZKPhaseSourceTimeline.h"
#include "animation/time/ZKDuration.h"
#include "animation/time/ZKDurationSource.h"
#include "qn/look/QNColourIds.h"
#include "qn/look/QNColours.h"
#include "animation/modifiers/ZKEnvelope.h"
#include "qn/look/QNFlatLookAndFeel.h"
#include "qn/look/QNSliderLooks.h"
#include "params/parameters/ZKParamRange.h"
#include "qn/widgets/QNParamRangeSliderComponent.h"
#include "qn/widgets/QNParamSliderBase.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using looktest::HeldPhase;
using looktest::snapshot;

// The four colours are opaque and far apart, so a fully covered pixel can be compared exactly.
// Value half over track gives 0xff606000, 96 from either in red and green, which the tolerant
// comparisons further down count on.
const juce::Colour background{ 0xff102030u };
const juce::Colour track{ 0xff00c000u };
const juce::Colour value{ 0xffc00000u };
const juce::Colour highlight{ 0xff0000c0u };

// Sets the colours on the slider itself, where findColour() looks before it asks a look and feel.
// The text box is turned off so that it takes no room from the track.
void colourSlider(juce::Slider& s)
{
    s.setColour(juce::Slider::backgroundColourId, background);
    s.setColour(juce::Slider::trackColourId, track);
    s.setColour(qn::valueColourId, value);
    s.setColour(qn::valueHighlightColourId, highlight);
    s.setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
}

// The slider drawn by the range look at the positions given, into an image of its size.
juce::Image drawRange(qn::RangeSliderLookAndFeel& look, juce::Slider& s, int width, int height, float p, float pMin,
                      float pMax, juce::Slider::SliderStyle style)
{
    // The image starts out transparent, so a pixel with alpha 0 is one the look never painted.
    juce::Image image(juce::Image::ARGB, width, height, true);
    juce::Graphics g(image);
    // Calls the look's routine directly, without the slider's own layout. The positions can
    // therefore be any numbers and need not agree with the slider's range or value.
    look.drawLinearSlider(g, 0, 0, width, height, p, pMin, pMax, style, s);
    return image;
}

TEST(SliderLooksTest, RangeBandAndNarrowSliders)
{
    qn::RangeSliderLookAndFeel look;
    juce::Slider plain;
    colourSlider(plain);
    const struct
    {
        const char* name;
        int height;
        juce::Slider::SliderStyle style;
        // Row numbers are whole pixels and a band's end is exclusive: from 8 to 16 it fills rows 8
        // to 15 and leaves row 16 clear.
        std::vector<int> band, clear; // rows of the band's middle column
        int faint;                    // a partly covered row, -1 for none
    } bands[] = {
        { "20 px: 8 to 16", 20, juce::Slider::ThreeValueHorizontal, { 8, 12, 15 }, { 7, 16 }, -1 },
        { "21 px: 11.9 to 17", 21, juce::Slider::ThreeValueHorizontal, { 12, 16 }, { 17 }, 11 },
        { "two-value: the inner height", 20, juce::Slider::TwoValueHorizontal, { 0, 8, 15 }, { 16 }, -1 },
    };
    for (const auto& b : bands)
    {
        SCOPED_TRACE(b.name);
        // The value marker stands at 150, away from the probed column 100.
        const auto image = drawRange(look, plain, 200, b.height, 150.0f, 40.0f, 160.0f, b.style);
        for (const int row : b.band)
            EXPECT_EQ(image.getPixelAt(100, row), track) << "row " << row;
        for (const int row : b.clear)
            EXPECT_EQ(image.getPixelAt(100, row).getAlpha(), 0) << "row " << row;
        if (b.faint >= 0)
        {
            // A band starting at 11.9 covers a tenth of row 11, an alpha of about 25 out of 255.
            // The two bounds accept that but reject an untouched row and a band snapped to whole
            // pixels.
            EXPECT_GT(image.getPixelAt(100, b.faint).getAlpha(), 0);
            EXPECT_LT(image.getPixelAt(100, b.faint).getAlpha(), 60);
        }
    }

    // A plain slider: band, handles and the three-value marker in the value colour.
    plain.getProperties().set("drawBeats", true);
    // The band runs from 40 to 160 and the handles stand just outside it, hence the probes at 37
    // and 162. The marker is probed in row 1, above the three-value band, which starts at row 8.
    const auto image = drawRange(look, plain, 200, 20, 100.0f, 40.0f, 160.0f, juce::Slider::ThreeValueHorizontal);
    EXPECT_EQ(image.getPixelAt(100, 1), value) << "value marker";
    EXPECT_EQ(image.getPixelAt(37, 14), value) << "start handle";
    EXPECT_EQ(image.getPixelAt(162, 14), value) << "end handle";
    // Although drawBeats is set, a plain juce::Slider has no parameter to take beats or an
    // animated value from, so the band between the handles must be unbroken. The marker at 100
    // does not reach down to row 14.
    for (int x = 41; x < 159; ++x)
        ASSERT_EQ(image.getPixelAt(x, 14), track) << "no beat or animated line at " << x;
    // The same position 100 is passed in, but the two-value style ignores it. Row 1 shows the
    // track here because this style's band fills the whole inner height.
    const auto twoValue = drawRange(look, plain, 200, 20, 100.0f, 40.0f, 160.0f, juce::Slider::TwoValueHorizontal);
    EXPECT_EQ(twoValue.getPixelAt(100, 1), track) << "no value marker on a two-value slider";

    // Narrower than 5 px: an inner width of 1 still shows the background.
    const auto narrow = drawRange(look, plain, 3, 20, -20.0f, -20.0f, -20.0f, juce::Slider::TwoValueHorizontal);
    // With all positions at -20 the band and handles fall left of the image, leaving only the
    // background to be seen.
    EXPECT_EQ(narrow.getPixelAt(2, 5), background);
}

TEST(SliderLooksTest, RangeBeatsAndAnimatedLine)
{
    qn::RangeSliderLookAndFeel look;
    const struct
    {
        const char* name;
        zk::Duration duration;
        float span;
        // Offsets are rounded down to whole columns. 3.2 beats are divided as 4, giving 100 / 4 =
        // 25 px between lines; 8 beats over 10 px are halved to 4, giving 2.5 px and so 0, 2, 5
        // and 7. No line is expected at the end of the span.
        std::vector<int> lines; // columns from pMin
    } cases[] = {
        { "3.2 beats over 100 px", zk::Duration::fromBeats(3.2), 100.0f, { 0, 25, 50, 75 } },
        { "8 beats over 10 px halve to 4", zk::Duration::fromBeats(8.0), 10.0f, { 0, 2, 5, 7 } },
        { "1 beat over 1 px", zk::Duration::fromBeats(1.0), 1.0f, {} },
        // A duration in seconds counts 0 beats.
        { "seconds", zk::Duration::fromSeconds(3.0), 100.0f, {} },
        { "an empty span", zk::Duration::fromBeats(4.0), 0.0f, {} },
        { "a reversed span", zk::Duration::fromBeats(4.0), -10.0f, {} },
    };
    constexpr float pMin = 40.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto param = std::make_shared<zk::ParamRange>("Level", 0.5, zk::ValueRange<double>(0.0, 1.0));
        // The beat count comes from the duration behind the animator's phase source, so each case
        // only has to swap the duration.
        param->getAnimator().setPhaseSource(std::make_shared<zk::PhaseSourceTimeline>(
            std::make_shared<zk::DurationSource>(c.duration), 0.0, false));
        qn::ParamRangeSliderComponent slider("paramSliderRange");
        colourSlider(slider);
        slider.setSliderStyle(juce::Slider::TwoValueHorizontal);
        slider.setParam(param);
        slider.getProperties().set("drawBeats", true);
        const auto image = drawRange(look, slider, 200, 20, 0.0f, pMin, pMin + c.span, juce::Slider::TwoValueHorizontal);
        std::vector<int> lines;
        // The scan stops short of the span's end because the end handle beyond it has the value
        // colour too and would be counted as a line. Row 10 lies inside the band.
        for (int x = int(pMin); x < int(pMin + std::max(c.span, 0.0f)); ++x)
            if (image.getPixelAt(x, 10) == value)
                lines.push_back(x - int(pMin));
        EXPECT_EQ(lines, c.lines);
        slider.setParam(nullptr);
    }
}

// Columns of a row that a look drew in a colour near the given one: a one-pixel line on a whole
// coordinate covers two columns by half, 96 from its colour over the track's.
std::vector<int> columnsNear(const juce::Image& image, int row, juce::Colour colour, int distance)
{
    // Pixels the look left transparent are skipped, so only drawn ones are compared by colour.
    std::vector<int> columns;
    for (int x = 0; x < image.getWidth(); ++x)
        if (image.getPixelAt(x, row).getAlpha() > 0 && looktest::colourDistance(image.getPixelAt(x, row), colour) <= distance)
            columns.push_back(x);
    return columns;
}

// Checks two looks with the value at 0.3 and the phase at 0.7, once with an animation chain and
// once without. The run without one shows that the line comes from the animated value and not from
// the thumb or the track.
TEST(SliderLooksTest, AnimatedParameterLines)
{
    // The parameter's value is at 0.3 while its phase stands at 0.7; an animation chain makes
    // the value the animated one.
    auto animatedParam = [](bool chained) {
        auto param = std::make_shared<zk::ParamRange>("Level", 0.3, zk::ValueRange<double>(0.0, 1.0));
        // The held source keeps the phase at 0.7, so the thumb and the line stand 0.4 of the
        // travel apart and cannot be taken for each other.
        param->getAnimator().setPhaseSource(std::make_shared<HeldPhase>(0.7));
        if (chained)
            param->getAnimator().getAnimationChain().appendStage(std::make_unique<zk::Envelope>());
        // The chain's output, away from the phase.
        param->setValue(0.3, zk::ValueChangeInfo());
        return param;
    };
    qn::FlatLookAndFeel flat;
    qn::RangeSliderLookAndFeel rangeLook;
    for (const bool chained : { true, false })
    {
        SCOPED_TRACE(chained ? "animated" : "not animated");
        auto param = animatedParam(chained);
        juce::Component parent;
        parent.setSize(300, 100);
        qn::ParamBasicSliderComponent s("slider", false);
        colourSlider(s);
        s.setLookAndFeel(&flat);
        s.setBounds(0, 0, 200, 20);
        s.setParam(param);
        parent.addAndMakeVisible(s);
        // Everything below depends on this: the slider reports an animated value only when the
        // parameter has a chain.
        ASSERT_EQ(s.getAnimatedValue().has_value(), chained);
        const auto image = snapshot(s);
        const int thumb = int(s.getPositionOfValue(0.7));
        // Kept as a float, since a line on a whole coordinate is spread over the columns on both
        // sides of it; the check below accepts columns less than 1.5 away.
        const float line = s.getPositionOfValue(0.3);
        EXPECT_EQ(image.getPixelAt(thumb, 10), value) << "the thumb at the phase";
        // A half-covered line pixel is 96 from the value colour and passes the limit of 120, while
        // bare track is 192 away and does not. The thumb's columns are found as well, but lie too
        // far from the line to count.
        const auto near = columnsNear(image, 10, value, 120);
        const bool lineShows = std::any_of(near.begin(), near.end(), [&](int x) { return std::abs(x - line) < 1.5; });
        EXPECT_EQ(lineShows, chained) << "a line at the animated value, at " << line;
        s.setLookAndFeel(nullptr);

        // The range look's line runs across the inner width.
        qn::ParamRangeSliderComponent range("paramSliderRange");
        colourSlider(range);
        range.setSliderStyle(juce::Slider::TwoValueHorizontal);
        range.setParam(param);
        // The image is 204 px wide for an inner width of 200, with 2 px on each side. The line
        // belongs at 2 + 0.3 * 200 = 62, while the handles, in the same colour, stand at the two
        // ends.
        const auto drawn = drawRange(rangeLook, range, 204, 20, 0.0f, 2.0f, 202.0f, juce::Slider::TwoValueHorizontal);
        const auto marks = columnsNear(drawn, 10, value, 120);
        // iw 200 from left 2: the line at 62.
        const bool rangeLine = std::any_of(marks.begin(), marks.end(), [](int x) { return std::abs(x - 62.0) < 1.5; });
        EXPECT_EQ(rangeLine, chained);
        range.setParam(nullptr);
    }
}

// Paints each case through the slider's own layout and look, then probes the track on both sides
// of the thumb and the thumb itself. Disabled sliders are expected in fixed greys in place of the
// colours set on them.
TEST(SliderLooksTest, LabeledSlider)
{
    qn::LabeledSliderLookAndFeel look;
    const struct
    {
        const char* name;
        juce::Slider::SliderStyle style;
        bool enabled;
        const char* label;
    } cases[] = {
        { "no label", juce::Slider::LinearHorizontal, true, "" },
        { "labelled", juce::Slider::LinearHorizontal, true, "A" },
        { "disabled", juce::Slider::LinearHorizontal, false, "A" },
        { "vertical", juce::Slider::LinearVertical, true, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::Component parent;
        parent.setSize(300, 300);
        juce::Slider s(c.style, juce::Slider::NoTextBox);
        colourSlider(s);
        // An interval of 0 makes the range continuous, so 0.5 is not snapped and the thumb stands
        // in the middle, with room for the probes 30 px to either side.
        s.setRange(0.0, 1.0, 0.0);
        s.setValue(0.5, juce::dontSendNotification);
        s.setLookAndFeel(&look);
        s.setEnabled(c.enabled);
        const bool vertical = c.style == juce::Slider::LinearVertical;
        s.setBounds(0, 0, vertical ? 24 : 200, vertical ? 200 : 24);
        // Without a label the property is not set at all, rather than set to an empty string.
        if (*c.label != 0)
            s.getProperties().set("Label", c.label);
        parent.addAndMakeVisible(s);
        const auto image = snapshot(s);
        const int p = int(s.getPositionOfValue(0.5));
        const auto thumb = c.enabled ? value : qn::colours::control;
        const auto fill = c.enabled ? track : juce::Colour(0xff2e2e2eu);
        if (vertical)
        {
            // A vertical slider's values grow upwards while y grows downwards, so the filled part
            // lies at the larger y, below the thumb.
            EXPECT_EQ(image.getPixelAt(12, p + 30), fill) << "below the thumb";
            EXPECT_EQ(image.getPixelAt(12, p - 30), background) << "above the thumb";
            EXPECT_EQ(image.getPixelAt(12, 196), fill) << "down to the bottom edge";
            EXPECT_EQ(image.getPixelAt(12, p), thumb);
        }
        else
        {
            EXPECT_EQ(image.getPixelAt(p - 30, 12), fill);
            EXPECT_EQ(image.getPixelAt(p + 30, 12), background);
        }
        // The thumb is the thumb colour alone, or carries the label's.
        std::vector<juce::Colour> others;
        // Searches 16 px along the slider and 20 of the 24 px across it, an area that has to lie
        // wholly inside the thumb: without a label, one pixel of another colour fails the case. In
        // both directions x runs along the slider and y across it, so the coordinates are swapped
        // for the vertical one.
        for (int y = 2; y < 22; ++y)
            for (int x = p - 8; x < p + 8; ++x)
            {
                const auto px = vertical ? image.getPixelAt(y, x) : image.getPixelAt(x, y);
                if (px != thumb)
                    others.push_back(px);
            }
        if (*c.label == 0)
            EXPECT_TRUE(others.empty()) << others.size() << " pixels not the thumb's";
        else
        {
            ASSERT_FALSE(others.empty());
            const auto text = c.enabled ? juce::Colours::white : juce::Colour(0xff161514u);
            int nearest = 255;
            // The edges of anti-aliased letters blend into the thumb, so the pixel closest to the
            // text colour decides, with 40 allowed for thin strokes that never reach it fully.
            for (const auto& o : others)
                nearest = std::min(nearest, looktest::colourDistance(o, text));
            EXPECT_LE(nearest, 40) << "the label's colour";
        }
        s.setLookAndFeel(nullptr);
    }
}

} // namespace
