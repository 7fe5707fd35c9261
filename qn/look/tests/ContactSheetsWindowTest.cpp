// Contact sheets of the colour and fader slider looks, the tab look and the progress bars, each
// kept as test-output/look/<sheet>.png: hover rows with the pointer moved there by XTest, and one
// row of each sheet checked against its component's snapshot on the screenshot.
#include "qn/look/tests/BaseLookKit.h"
#include "qn/look/tests/HeldPhase.h"
#include "qn/look/tests/LookWindowKit.h"

#include "animation/modifiers/ZKEnvelope.h"
#include "qn/look/QNColourIds.h"
#include "qn/look/QNColours.h"
#include "qn/look/QNProgressBarDrawing.h"
#include "qn/look/QNSliderLooks.h"
#include "qn/look/QNSmallLooks.h"
#include "params/parameters/ZKParamColor.h"
#include "qn/widgets/QNParamColorSliderComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using looktest::colourDistance;
using looktest::snapshot;

const juce::Colour ground{ 0xff182028u };
const juce::Colour track{ 0xff00c000u };
const juce::Colour thumb{ 0xffc00000u };
const juce::Colour highlight{ 0xff0000c0u };

// Pixels of a region within the distance of the colour.
int countNear(const juce::Image& image, juce::Rectangle<int> region, juce::Colour colour, int distance)
{
    int n = 0;
    for (int y = region.getY(); y < region.getBottom(); ++y)
        for (int x = region.getX(); x < region.getRight(); ++x)
            n += colourDistance(image.getPixelAt(x, y), colour) <= distance ? 1 : 0;
    return n;
}

// The columns in which two images of one size differ.
std::vector<int> differingColumns(const juce::Image& a, const juce::Image& b)
{
    std::vector<int> columns;
    for (int x = 0; x < a.getWidth(); ++x)
        for (int y = 0; y < a.getHeight(); ++y)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
            {
                columns.push_back(x);
                break;
            }
    return columns;
}

class ContactSheetsWindowTest : public looktest::LookSheetTest
{
protected:
    ContactSheetsWindowTest() : LookSheetTest({ 100, 100, 640, 320 }) {}

    void SetUp() override
    {
        LookSheetTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        place(std::make_unique<qntest::Backdrop>(ground), backdropLook, window->content().getLocalBounds());
    }

    // With the pointer parked and every component repainted, the sheet is kept under its name
    // once the screen shows the component's snapshot at the probes; they must all agree.
    void keepSheet(const char* name, juce::Component& row, const std::vector<juce::Point<int>>& probes)
    {
        parkPointer();
        ASSERT_TRUE(qntest::runLoopUntil([&] { return !row.isMouseOver(true); }));
        for (auto& c : owned)
            c->repaint();
        const auto image = snapshot(row);
        for (const auto& q : probes)
            ASSERT_EQ(image.getPixelAt(q.x, q.y).getAlpha(), 255) << "probe " << q.toString() << " is not opaque";
        const auto shot = screenshotWhen(name, [&](const juce::Image& s) {
            for (const auto& q : probes)
                if (onScreen(s, row, q) != image.getPixelAt(q.x, q.y))
                    return false;
            return true;
        });
        ASSERT_TRUE(shot.isValid()) << "import -window root failed";
        for (const auto& q : probes)
            EXPECT_EQ(onScreen(shot, row, q), image.getPixelAt(q.x, q.y)) << name << " at " << q.toString();
        sheet = shot;
    }

    qn::ParamColorSliderComponent* colourSlider(const std::shared_ptr<zk::ParamColor>& colour, int channel,
                                                juce::Rectangle<int> bounds)
    {
        auto* s = place(std::make_unique<qn::ParamColorSliderComponent>("c", channel), colourLook, bounds);
        s->setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
        s->getProperties().set("vMargin", 3);
        s->setParam(colour->getChannel(channel));
        s->setColour(juce::Slider::trackColourId, track);
        return s;
    }

    juce::Slider* plainSlider(juce::LookAndFeel& look, juce::Rectangle<int> bounds)
    {
        auto* s = place(std::make_unique<juce::Slider>(juce::Slider::LinearHorizontal, juce::Slider::NoTextBox), look,
                        bounds);
        s->setColour(juce::Slider::backgroundColourId, juce::Colour(0xff102030u));
        s->setColour(juce::Slider::trackColourId, track);
        s->setColour(juce::Slider::thumbColourId, thumb);
        s->setColour(qn::valueHighlightColourId, highlight);
        return s;
    }

    qn::KestrovaLookAndFeelInstance backdropLook;
    qn::ColorSliderLookAndFeel colourLook;
    qn::CrossFaderSliderLookAndFeel crossFader;
    qn::CompositionMasterSliderLookAndFeel master;
    qn::SMPTESliderLookAndFeel smpte;
    qn::TabbedPropertyPanelComponentLookAndFeel tabLook;
    qn::ClipProgressBarLookAndFeel clipLook;
    std::vector<std::shared_ptr<zk::ParamColor>> colours;
    juce::Image sheet;
};

TEST_F(ContactSheetsWindowTest, ColourAndFaderSliderLooks)
{
    auto white = std::make_shared<zk::ParamColor>("White", zk::Color(1.0f, 1.0f, 1.0f, 1.0f));
    auto blue = std::make_shared<zk::ParamColor>("Blue", zk::Color(0.0f, 0.0f, 1.0f, 1.0f));
    colours = { white, blue };
    // The blue's red channel is animated: its thumb stands at the phase 0.2, its line at 0.7.
    auto red = blue->getChannel(0);
    red->getAnimator().setPhaseSource(std::make_shared<looktest::HeldPhase>(0.2));
    red->getAnimator().getAnimationChain().appendStage(std::make_unique<zk::Envelope>());
    red->setValueNormalized(0.7, zk::ValueChangeInfo());

    colourSlider(white, 3, { 10, 10, 200, 20 });
    colourSlider(white, 6, { 10, 40, 200, 20 });
    auto& level = *colourSlider(blue, 0, { 10, 70, 200, 20 });
    level.setFillsTrack(true);
    level.setColour(juce::Slider::thumbColourId, qn::colours::greenDark);
    auto& rotary = *colourSlider(white, 4, { 230, 10, 40, 40 });
    rotary.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    rotary.setColour(juce::Slider::thumbColourId, thumb);

    auto& fader = *plainSlider(crossFader, { 10, 100, 200, 20 });
    fader.setRange(-1.0, 1.0);
    fader.setValue(-0.5, juce::dontSendNotification);
    auto& tab = *plainSlider(master, { 10, 130, 200, 20 });
    tab.setRange(0.0, 1.0);
    tab.setValue(0.5, juce::dontSendNotification);
    tab.getProperties().set("Label", "A");
    auto& time = *place(std::make_unique<juce::Slider>("time"), smpte, { 10, 160, 200, 20 });
    time.setSliderStyle(juce::Slider::LinearBar);
    time.setTextBoxStyle(juce::Slider::TextBoxLeft, false, 80, 20);
    time.setValue(3.0, juce::dontSendNotification);
    const juce::NumericLabel* timeLabel = nullptr;
    for (auto* child : time.getChildren())
        if (auto* label = dynamic_cast<juce::NumericLabel*>(child))
            timeLabel = label;
    ASSERT_NE(timeLabel, nullptr) << "the SMPTE slider has no text box";
    EXPECT_EQ(timeLabel->getName(), "timeLabel");
    EXPECT_FLOAT_EQ(timeLabel->getFont().getHeight(), 11.0f);

    // Under the pointer the level bar's thumb lights; the animated line stays in the thumb colour.
    const int thumbAt = int(level.getPositionOfValue(0.2));
    const float line = float(level.getPositionOfValue(0.7));
    ASSERT_GT(line - float(thumbAt), 20.0f);
    const auto idle = snapshot(level);
    EXPECT_EQ(countNear(idle, { 0, 10, 200, 1 }, qn::colours::green, 0), 0);
    ASSERT_TRUE(hoverOver(level));
    const auto lit = snapshot(level);
    EXPECT_EQ(countNear(lit, { thumbAt - 2, 3, 4, 14 }, qn::colours::green, 0), 4 * 14) << "the lit thumb";
    for (const int x : differingColumns(idle, lit))
        EXPECT_TRUE(x >= thumbAt - 2 && x < thumbAt + 2) << "hovering changed column " << x << "; the line is at "
                                                        << line;

    // The cross-fader's thumb turns the accent colour; the bar runs from it to the centre.
    const int faderAt = int(fader.getPositionOfValue(-0.5));
    EXPECT_EQ(countNear(snapshot(fader), { 0, 10, 200, 1 }, qn::colours::accent, 0), 0);
    ASSERT_TRUE(hoverOver(fader));
    const auto faded = snapshot(fader);
    EXPECT_EQ(countNear(faded, { 0, 10, 200, 1 }, qn::colours::accent, 0), 12) << "the hovered thumb";
    EXPECT_EQ(faded.getPixelAt(faderAt - 6, 10), qn::colours::accent);
    EXPECT_EQ(faded.getPixelAt((faderAt + 100) / 2, 10), track) << "the bar between thumb and centre";
    EXPECT_NE(faded.getPixelAt(150, 10), track);

    // The composition master's tab turns the highlight colour and its letter black.
    const int tabAt = int(tab.getPositionOfValue(0.5));
    const juce::Rectangle<int> letter(tabAt - 5, 5, 10, 10);
    const auto tabIdle = snapshot(tab);
    EXPECT_GT(countNear(tabIdle, letter, juce::Colours::white, 60), 0) << "a white letter";
    EXPECT_EQ(countNear(tabIdle, { 0, 10, 200, 1 }, highlight, 0), 0);
    ASSERT_TRUE(hoverOver(tab));
    const auto tabLit = snapshot(tab);
    EXPECT_GE(countNear(tabLit, { tabAt - 9, 1, 18, 2 }, highlight, 0), 30) << "the hovered tab";
    EXPECT_GT(countNear(tabLit, letter, juce::Colours::black, 60), 0) << "a black letter";
    EXPECT_EQ(countNear(tabLit, letter, juce::Colours::white, 60), 0);

    // The level bar's row on the screen: track, thumb, line and ramp.
    keepSheet("slider-looks-2", level,
              { { 20, 10 }, { thumbAt - 1, 4 }, { thumbAt, 15 }, { int(line), 10 }, { 150, 10 }, { 180, 16 } });
}

// A bar of tabs on the tab look; the second has its fill forced, the front one is the first.
struct Tabs
{
    juce::TabbedButtonBar* bar;
    juce::TabBarButton& tab(int i) { return *bar->getTabButton(i); }
};

TEST_F(ContactSheetsWindowTest, TabLook)
{
    const juce::Colour front{ 0xff5a7090u }, idle{ 0xff303030u }, forced{ 0xff806020u };
    auto* bar = place(std::make_unique<juce::TabbedButtonBar>(juce::TabbedButtonBar::TabsAtTop), tabLook,
                      { 10, 10, 301, 24 });
    bar->setColour(qn::frontTabColourId, front);
    for (const char* name : { "Front", "Plain", "Forced" })
        bar->addTab(name, idle, -1);
    bar->setCurrentTabIndex(0, false);
    bar->getTabButton(2)->getProperties().set("bgColour", forced.toString());
    // A second, deeper bar: one tab at the full width without its text, and a disabled one.
    auto* deep = place(std::make_unique<juce::TabbedButtonBar>(juce::TabbedButtonBar::TabsAtTop), tabLook,
                       { 10, 50, 301, 40 });
    deep->setColour(qn::frontTabColourId, front);
    deep->addTab("Shape only", idle, -1);
    deep->addTab("Disabled", idle, -1);
    deep->setCurrentTabIndex(0, false);
    deep->getTabButton(0)->getProperties().set("ignorebuttontext", true);
    deep->getTabButton(1)->setEnabled(false);

    // A corner of each tab, clear of its text, idle and hovered.
    const struct
    {
        const char* name;
        int index;
        juce::Colour idle, hovered;
    } rows[] = {
        { "front", 0, front, front },
        { "plain", 1, idle, front.darker(0.6f) },
        { "forced", 2, forced, forced },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.name);
        auto& t = *bar->getTabButton(r.index);
        EXPECT_EQ(snapshot(t).getPixelAt(4, 18), r.idle);
        ASSERT_TRUE(hoverOver(t));
        ASSERT_TRUE(qntest::runLoopUntil([&] { return t.isOver(); }));
        EXPECT_EQ(snapshot(t).getPixelAt(4, 18), r.hovered);
    }
    // The shape-only tab carries no text: its snapshot is its fill alone below the rounded top,
    // short of the gap column.
    const auto shape = snapshot(*deep->getTabButton(0));
    const juce::Rectangle<int> body(0, 3, shape.getWidth() - 1, shape.getHeight() - 4);
    EXPECT_EQ(countNear(shape, body, front, 0), body.getWidth() * body.getHeight());

    // Tabs 99, 99 and 101 wide on the screen, the gaps showing the ground.
    keepSheet("tab-look", *bar, { { 4, 18 }, { 98, 18 }, { 104, 18 }, { 197, 18 }, { 203, 18 }, { 299, 18 } });
    if (!sheet.isValid())
        return;
    for (const int gap : { 99, 199 })
        EXPECT_EQ(onScreen(sheet, *bar, { gap, 18 }), ground) << "gap at " << gap;
}

// Rows of progress bars on an opaque ground, drawn by the progress bar routine.
struct ProgressRows : juce::Component
{
    static constexpr float progresses[] = { 0.0f, 0.425f, 0.5f, 1.0f, 2.0f };
    static constexpr int rowHeight = 30;

    void paint(juce::Graphics& g) override
    {
        g.fillAll(ground);
        qn::ProgressPercentText text;
        text.colours = std::make_pair(textOne, textTwo);
        int y = 5;
        for (const float p : progresses)
        {
            qn::drawProgressBar(g, { 10, y, 400, 20 }, empty, fill, {}, 80, 12.0f, p, "Label", text);
            y += rowHeight;
        }
        // A bar 6 high in an area 20 high.
        qn::drawProgressBar(g, { 10, y, 400, 20 }, empty, fill, 6.0f, 80, 12.0f, 0.3f, "Thin", {});
    }

    static inline const juce::Colour empty{ 0xff404040u };
    static inline const juce::Colour fill{ 0xff2060a0u };
    static inline const juce::Colour textOne{ 0xffff0000u };
    static inline const juce::Colour textTwo{ 0xff00ff00u };
};

TEST_F(ContactSheetsWindowTest, ProgressBars)
{
    auto* rows = place(std::make_unique<ProgressRows>(), backdropLook, { 10, 10, 420, 190 });
    const auto image = snapshot(*rows);
    // Bars from x 10 to 330 (320 wide), the label to 410.
    const int barY[] = { 5, 35, 65, 95, 125 };
    const int fillEnd[] = { 10, 146, 170, 330, 330 };
    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE(ProgressRows::progresses[i]);
        for (int x = 13; x < 327; x += 9)
            EXPECT_EQ(image.getPixelAt(x, barY[i] + 1), x < fillEnd[i] ? ProgressRows::fill : ProgressRows::empty)
                << x;
        EXPECT_EQ(countNear(image, { 10, barY[i], fillEnd[i] - 10, 20 }, ProgressRows::textOne, 40), 0);
        EXPECT_EQ(countNear(image, { fillEnd[i], barY[i], 330 - fillEnd[i], 20 }, ProgressRows::textTwo, 40), 0);
    }
    // Half way the text changes colour at the fill's edge; the clamped bar's label is the full one's.
    EXPECT_GT(countNear(image, { 10, 65, 160, 20 }, ProgressRows::textTwo, 40), 10);
    EXPECT_GT(countNear(image, { 170, 65, 160, 20 }, ProgressRows::textOne, 40), 10);
    for (int y = 0; y < 20; ++y)
        for (int x = 330; x < 420; ++x)
            ASSERT_EQ(image.getPixelAt(x, 125 + y), image.getPixelAt(x, 95 + y)) << x << ", " << y;
    // The thin bar keeps to y 7 to 13 of its area.
    EXPECT_EQ(image.getPixelAt(100, 155 + 6), ground);
    EXPECT_EQ(image.getPixelAt(100, 155 + 7), ProgressRows::fill);
    EXPECT_EQ(image.getPixelAt(100, 155 + 12), ProgressRows::fill);
    EXPECT_EQ(image.getPixelAt(100, 155 + 13), ground);

    // A clip progress bar fills to its position and nothing else, under the pointer or not.
    auto* clip = plainSlider(clipLook, { 10, 210, 200, 12 });
    clip->setRange(0.0, 1.0);
    clip->setValue(0.4, juce::dontSendNotification);
    const auto clipIdle = snapshot(*clip);
    const int clipAt = int(clip->getPositionOfValue(0.4));
    EXPECT_EQ(clipIdle.getPixelAt(clipAt - 1, 6), thumb);
    EXPECT_EQ(clipIdle.getPixelAt(clipAt + 1, 6).getAlpha(), 0);
    ASSERT_TRUE(hoverOver(*clip));
    EXPECT_TRUE(looktest::sameImage(snapshot(*clip), clipIdle)) << "the clip progress bar lit under the pointer";

    // The half-way row on the screen: fill, empty part, both text colours and the label.
    std::vector<juce::Point<int>> probes{ { 13, 66 }, { 168, 84 }, { 172, 66 }, { 320, 84 } };
    for (int y = 65; y < 85; ++y)
        for (int x = 10; x < 410; ++x)
        {
            const auto c = image.getPixelAt(x, y);
            const bool text = c == ProgressRows::textOne || c == ProgressRows::textTwo;
            const bool label = x >= 330 && c == ProgressRows::fill;
            if ((text || label) && probes.size() < 10)
                probes.push_back({ x, y });
        }
    keepSheet("progress-bars", *rows, probes);
}

} // namespace
