// The base look's sliders, scroll bars and tabs, painted into images with
// createComponentSnapshot (no display) and probed pixel by pixel.
#include "qn/look/tests/BaseLookKit.h"
#include "qn/widgets/tests/JuceLoop.h"

#include "qn/look/QNColourIds.h"
#include "qn/look/QNColours.h"
#include "qn/look/QNKestrovaLookAndFeelInstance.h"
#include "params/parameters/ZKParamRange.h"
#include "qn/widgets/QNParamScrollBarComponent.h"
#include "qn/widgets/QNParamSliderBase.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using looktest::snapshot;

// Four opaque colours that differ strongly, so that an exact pixel compare tells which layer was
// painted there. background and track go onto the slider itself through colourSlider; value and
// highlight sit on the parent Sheet.
const juce::Colour background{ 0xff102030u };
const juce::Colour track{ 0xff00c000u };
const juce::Colour value{ 0xffc00000u };
const juce::Colour highlight{ 0xff0000c0u };

// Colours on a parent, as the application sets them: the look searches parents for its own ids.
struct Sheet : juce::Component
{
    Sheet()
    {
        setColour(qn::valueColourId, value);
        setColour(qn::valueHighlightColourId, highlight);
        setSize(400, 400);
    }
};

void colourSlider(juce::Slider& s)
{
    // JUCE's own ids are set on the slider directly, unlike the look's ids, which Sheet carries.
    s.setColour(juce::Slider::backgroundColourId, background);
    s.setColour(juce::Slider::trackColourId, track);
    // A default juce::Slider has a text box at its left, which would take part of the 200 px width
    // and move the centre away from the place the probes count on.
    s.setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
}

// Which colour a column of the slider's middle row shows.
enum Fill
{
    // The order matters: LinearSliderFills uses these values as indices into its colours array,
    // which lists ground, track and thumb in the same order.
    Ground,
    Track,
    Thumb,
};

struct LinearCase
{
    const char* name;
    // A factory rather than a finished slider, so that the slider is made inside the loop, after
    // its sheet, and is gone before the next case starts.
    std::function<std::unique_ptr<juce::Slider>()> make;
    // Probes relative to the thumb's position: offset from it and what is there.
    std::vector<std::pair<int, Fill>> probes;
    // Rows that leave this out get an enabled slider.
    bool enabled = true;
};

TEST(BaseLookSlidersTest, LinearSliderFills)
{
    auto plain = [](double min, double max, double v) {
        // Captured by value: the inner lambda runs later, from the case loop, when the parameters
        // of this call no longer exist.
        return [=] {
            auto s = std::make_unique<juce::Slider>();
            // The range comes before the value, since setValue limits the value to the current
            // range and -0.25 would be lost on a range starting at 0. The interval of 0.0 means no
            // snapping.
            s->setRange(min, max, 0.0);
            s->setValue(v, juce::dontSendNotification);
            return s;
        };
    };
    // A parameter slider over 0..1 showing -12..12.
    auto bipolarParam = [](double normalised) {
        return [=]() -> std::unique_ptr<juce::Slider> {
            // The parameter holds the normalised position, not the shown number: on -12..12, 0.75
            // stands for -12 + 0.75 * 24 = 6 and 0.25 for -6, so zero lies in the middle of the
            // slider.
            auto param = std::make_shared<zk::ParamRange>("Level", normalised, zk::ValueRange<double>(0.0, 1.0));
            auto s = std::make_unique<qn::ParamBasicSliderComponent>("slider", false);
            s->setParam(param);
            s->setDisplayRange(zk::ValueRange<double>(-12.0, 12.0));
            return s;
        };
    };
    // The width is 200: the centre lies about 100 px in, 0.25 of the range about 50 px from it.
    const LinearCase cases[] = {
        { "-1..1 at 0.25 fills from the centre", plain(-1.0, 1.0, 0.25),
          { { -40, Ground }, { -15, Track }, { 0, Thumb }, { 15, Ground } } },
        { "-1..1 at -0.25 fills to the centre", plain(-1.0, 1.0, -0.25),
          { { -15, Ground }, { 0, Thumb }, { 15, Track }, { 40, Ground } } },
        { "0..1 fills from the left", plain(0.0, 1.0, 0.25), { { -40, Track }, { 0, Thumb }, { 15, Ground } } },
        { "a parameter showing -12..12 fills from the centre", bipolarParam(0.75),
          { { -70, Ground }, { -15, Track }, { 0, Thumb }, { 15, Ground } } },
        { "below its centre it fills to the centre", bipolarParam(0.25),
          { { -15, Ground }, { 0, Thumb }, { 15, Track }, { 70, Ground } } },
        { "disabled", plain(0.0, 1.0, 0.5), { { -40, Track }, { 0, Thumb }, { 40, Ground } }, false },
    };
    // Declared outside the loop so that the look outlives the sliders pointing to it.
    qn::KestrovaLookAndFeelInstance look;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Sheet sheet;
        auto slider = c.make();
        colourSlider(*slider);
        slider->setLookAndFeel(&look);
        slider->setBounds(0, 0, 200, 20);
        slider->setEnabled(c.enabled);
        sheet.addAndMakeVisible(*slider);
        // Null for a plain juce::Slider. A parameter slider's thumb is located by its normalised
        // value, a plain slider's by its value, so the position passed on has to come from the
        // matching getter.
        auto* param = dynamic_cast<qn::ParamSliderBase*>(slider.get());
        const float pos = slider->getPositionOfValue(param ? param->getNormalizedValue() : slider->getValue());
        const auto image = snapshot(*slider);
        // Indexed by Fill. Disabling changes the track and the thumb to greys but leaves the
        // background as it is, so the first entry has no condition.
        const juce::Colour colours[] = { background, c.enabled ? track : juce::Colour(0xff2e2e2eu),
                                         c.enabled ? value : qn::colours::control };
        for (const auto& [offset, fill] : c.probes)
        {
            // For -1..1 at 0.25 the thumb lies about 125 px in, so the offsets -40, -15, 0 and 15
            // read columns near 85, 110, 125 and 140: ground left of the centre, track between
            // centre and thumb, the thumb, ground again.
            const int x = int(pos) + offset;
            EXPECT_EQ(image.getPixelAt(x, 10), colours[fill]) << "at x " << x << " (thumb at " << pos << ")";
        }
        slider->setLookAndFeel(nullptr);
    }
}

TEST(BaseLookSlidersTest, TwoValueMarkersAndRotaryRings)
{
    qn::KestrovaLookAndFeelInstance look;
    // Both passes expect the same four colours: this style draws its markers, span and background
    // alike whether enabled or not.
    for (const bool enabled : { true, false })
    {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        Sheet sheet;
        juce::Slider s(juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox);
        colourSlider(s);
        s.setRange(0.0, 1.0, 0.0);
        s.setMinAndMaxValues(0.25, 0.75, juce::dontSendNotification);
        s.setLookAndFeel(&look);
        s.setBounds(0, 0, 200, 20);
        s.setEnabled(enabled);
        sheet.addAndMakeVisible(s);
        const auto image = snapshot(s);
        // Near columns 50 and 150 of 200, truncated to whole pixels.
        const int minX = int(s.getPositionOfValue(0.25)), maxX = int(s.getPositionOfValue(0.75));
        // The markers lie outside the chosen span and are probed in the lower part of the slider:
        // just left of the minimum and just right of the maximum. The span between them and the
        // ground beyond are read on the middle row.
        EXPECT_EQ(image.getPixelAt(minX - 3, 15), highlight);
        EXPECT_EQ(image.getPixelAt(maxX + 2, 15), highlight);
        EXPECT_EQ(image.getPixelAt((minX + maxX) / 2, 10), qn::colours::panel);
        EXPECT_EQ(image.getPixelAt(minX - 20, 10), background);
        s.setLookAndFeel(nullptr);
    }

    // Rings probed along the row through the centre, left of it, where a slider at 0 shows the
    // ring alone: (column, covered) pairs, the column's pixel spanning one unit of distance.
    const struct
    {
        int size;
        // Partly covered columns are left out of these lists. At 30 px the ring's left part runs
        // from 15 - 13 = 2 to 15 - 9.1 = 5.9, so column 5 is filled to nine tenths and neither
        // expectation would describe it.
        std::vector<std::pair<int, bool>> columns;
    } rotaries[] = {
        // r 13 reaches 13 px from the centre at 15; the inner edge at 0.7 r = 9.1.
        { 30, { { 1, false }, { 2, true }, { 4, true }, { 6, false } } },
        // r 8 from the centre at 10; the inner edge at 0.65 r = 5.2.
        { 20, { { 1, false }, { 2, true }, { 3, true }, { 5, false } } },
    };
    for (const auto& r : rotaries)
    {
        SCOPED_TRACE(std::to_string(r.size) + " px");
        Sheet sheet;
        juce::Slider s(juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
        s.setRange(0.0, 1.0, 0.0);
        s.setValue(0.0, juce::dontSendNotification);
        s.setLookAndFeel(&look);
        s.setBounds(0, 0, r.size, r.size);
        // The ring takes its colour from the sheet's value colour, so the slider must be a child
        // of the sheet before the snapshot.
        sheet.addAndMakeVisible(s);
        const auto image = snapshot(s);
        // Row 14 at 30 px and row 9 at 20 px: the row whose lower edge is the centre line.
        const int row = r.size / 2 - 1;
        for (const auto& [column, covered] : r.columns)
        {
            const auto pixel = image.getPixelAt(column, row);
            if (covered)
            {
                // The row's pixels span half a pixel off the centre line: nearly full.
                EXPECT_GE(pixel.getAlpha(), 0xf0) << "column " << column;
                // A small distance is allowed because an edge pixel that is not fully opaque is
                // stored multiplied by its alpha, and reading its colour back rounds.
                EXPECT_LE(looktest::colourDistance(pixel, value), 2) << "column " << column;
            }
            else
                EXPECT_EQ(pixel.getAlpha(), 0) << "column " << column;
        }
        // The inner edge: 0.65 r covers most of the pixel that 0.7 r would cover less than half.
        if (r.size == 20)
        {
            // With r 8 the inner edge is at 10 - 5.2 = 4.8, covering 0.8 of column 4, an alpha
            // near 204. An edge at 0.7 r would be at 4.4 and give about 102, so 150 separates the
            // two.
            EXPECT_GT(image.getPixelAt(4, row).getAlpha(), 150);
        }
        s.setLookAndFeel(nullptr);
    }
}

TEST(BaseLookSlidersTest, ScrollBarsTabsAndTextBoxes)
{
    qn::KestrovaLookAndFeelInstance look;

    // This is the thumb's size; its start is the fixed 20 in the call. A size of 30 covers rows 20
    // to 50, so row 35 is on the thumb and row 10 before it. A size of 0 draws no thumb, and row
    // 35 shows the ground.
    for (const int thumb : { 0, 30 })
    {
        SCOPED_TRACE("thumb " + std::to_string(thumb));
        juce::ScrollBar bar(true);
        juce::Image image(juce::Image::ARGB, 12, 100, true);
        {
            juce::Graphics g(image);
            look.drawScrollbar(g, bar, 0, 0, 12, 100, true, 20, thumb, false, false);
        }
        EXPECT_EQ(image.getPixelAt(0, 50), juce::Colours::black) << "edge line";
        EXPECT_EQ(image.getPixelAt(6, 10), juce::Colour(0xff1e1e1eu));
        EXPECT_EQ(image.getPixelAt(6, 35), thumb > 0 ? juce::Colour(0xff323232u) : juce::Colour(0xff1e1e1eu));
    }
    EXPECT_EQ(look.getDefaultScrollbarWidth(), 12);

    juce::Viewport viewport;
    viewport.setLookAndFeel(&look);
    // The cast gives null for a plain juce::ScrollBar, so these two checks tell whether the
    // viewport's bars are of the look's own class.
    EXPECT_NE(dynamic_cast<qn::ParamScrollBarComponent*>(&viewport.getVerticalScrollBar()), nullptr);
    EXPECT_NE(dynamic_cast<qn::ParamScrollBarComponent*>(&viewport.getHorizontalScrollBar()), nullptr);
    viewport.setLookAndFeel(nullptr);

    juce::TabbedButtonBar bar(juce::TabbedButtonBar::TabsAtTop);
    bar.setLookAndFeel(&look);
    bar.setColour(qn::frontTabColourId, juce::Colour(0xff404040u));
    bar.addTab("Clips", juce::Colour(0xff202020u), -1);
    bar.addTab("Layers", juce::Colour(0xff202020u), -1);
    bar.setBounds(0, 0, 300, 24);
    // The first tab added becomes the front one, so index 1 is a back tab and shows its own
    // 0xff202020, the colour textPixels counts against.
    auto* tab = bar.getTabButton(1);
    EXPECT_EQ(look.getTabButtonBestWidth(*tab, 20), juce::Font(12.0f).getStringWidth("Layers") + 30);
    // Paints the tab anew on each call, so a property set between two calls shows in the second
    // count.
    auto textPixels = [&] {
        const auto image = snapshot(*tab);
        int count = 0;
        // Inside the face, clear of its rounded corners.
        for (int y = 0; y < image.getHeight() - 9; ++y)
            for (int x = 5; x < image.getWidth() - 7; ++x)
                count += image.getPixelAt(x, y) != juce::Colour(0xff202020u) ? 1 : 0;
        return count;
    };
    EXPECT_GT(textPixels(), 20);
    tab->getProperties().set("ignorebuttontext", true);
    // Exactly zero, which also proves that the scanned area holds nothing but face and text;
    // otherwise the count above could come from something else.
    EXPECT_EQ(textPixels(), 0);
    bar.setLookAndFeel(nullptr);

    // The slider's buttons take its on colour and leave the keyboard focus to it.
    juce::Slider withButtons;
    withButtons.setColour(juce::TextButton::buttonOnColourId, juce::Colour(0xff123456u));
    for (const bool increment : { true, false })
    {
        // The look returns a raw pointer that the caller owns.
        std::unique_ptr<juce::Button> button(look.createSliderButton(withButtons, increment));
        EXPECT_EQ(button->getName(), increment ? "+" : "-");
        // The button has no parent here, so the slider's colour is found only if the look set it
        // on the button itself.
        EXPECT_EQ(button->findColour(juce::TextButton::buttonOnColourId), juce::Colour(0xff123456u));
        EXPECT_FALSE(button->getWantsKeyboardFocus());
    }

    const struct
    {
        // An unnamed slider gives its text box the name "n"; a named one gives its own name with
        // "Label" added.
        const char* sliderName;
        const char* labelName;
        juce::Slider::SliderStyle style;
        // A bar style's text lies over the bar, so its box gets a transparent ground even though
        // the slider sets a box colour.
        juce::Colour ground;
    } boxes[] = {
        { "", "n", juce::Slider::LinearHorizontal, juce::Colour(0xff334455u) },
        { "gain", "gainLabel", juce::Slider::LinearBar, juce::Colours::transparentBlack },
    };
    for (const auto& b : boxes)
    {
        juce::Slider s(b.sliderName);
        s.setSliderStyle(b.style);
        s.setColour(juce::Slider::textBoxBackgroundColourId, juce::Colour(0xff334455u));
        std::unique_ptr<juce::NumericLabel> label(look.createSliderTextBox(s));
        EXPECT_EQ(label->getName(), b.labelName);
        EXPECT_EQ(label->findColour(juce::Label::backgroundColourId), b.ground);
        EXPECT_EQ(label->getFont().getHeight(), 13.0f);
    }
}

} // namespace
