// The volume popup: its first value, its look's pixels (createComponentSnapshot, no display), and
// on the test display the wheel from anywhere, the outside click and the label under the pointer.
#include "qn/widgets/tests/JuceLoop.h"
#include "qn/widgets/tests/WindowKit.h"

#include "tarnel/player/TNVolumeSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace {

using qntest::runLoopUntil;

// The image is taken at scale 1 over the local bounds, so pixel coordinates in it equal the
// component's own coordinates. The tests rely on this when they probe fixed points and label
// areas.
juce::Image snapshot(juce::Component& c)
{
    return c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f);
}

// The pixel JUCE makes of layers filled one over another on a transparent ground.
juce::Colour layered(std::initializer_list<juce::Colour> layers)
{
    // The image starts cleared, so the first layer keeps its own alpha. Expected colours thus go
    // through JUCE's blending and rounding, which lets the tests compare them for exact equality.
    juce::Image image(juce::Image::ARGB, 1, 1, true);
    juce::Graphics g(image);
    for (const auto& c : layers)
    {
        g.setColour(c);
        g.fillRect(0, 0, 1, 1);
    }
    return image.getPixelAt(0, 0);
}

// A match must be exact, so a blended edge pixel does not count. The right and bottom edges are
// exclusive, and an empty area gives false.
bool contains(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt(x, y) == colour)
                return true;
    return false;
}

// A full block: its glyph covers whole pixels, which then hold the text colour exactly.
const juce::String blocks = juce::String::fromUTF8("\xe2\x96\x88\xe2\x96\x88");

TEST(VolumeSliderTest, StartsAtFullVolume)
{
    tarnel::VolumeSlider volume;
    std::vector<double> values;
    // The delegate captures values by reference, so values is declared first and outlives it.
    zk::Delegate<double> onValue([&](double v) { values.push_back(v); }, zk::TTM_IMMEDIATE);
    volume.valueSignal.attachDelegate(&onValue);
    // Nothing in the test sets the slider, so the value has to come from the popup itself. The
    // assertion also keeps front() from reading an empty vector when the wait runs out.
    ASSERT_TRUE(runLoopUntil([&] { return !values.empty(); }));
    EXPECT_EQ(values.front(), 1.0);
    EXPECT_EQ(volume.getSlider().getValue(), 1.0);
    EXPECT_EQ(volume.getSlider().getMinimum(), 0.0);
    EXPECT_EQ(volume.getSlider().getMaximum(), 1.0);
    EXPECT_TRUE(volume.getSlider().isVertical());
    EXPECT_EQ(volume.getSlider().getLookAndFeel().getSliderThumbRadius(volume.getSlider()), 5);
    // This fails only when the popup is both visible and modal; either state alone passes.
    EXPECT_FALSE(volume.isVisible() && volume.isCurrentlyModal());
}

TEST(VolumeSliderTest, DisabledColours)
{
    const juce::Colour background(0xff080808u), track(0xff2a2a2au);
    // Each value colour is two layers at 0.8 alpha, the background and then the part's own colour,
    // so the result has an alpha of about 0.8 + 0.2 * 0.8 = 0.96.
    const struct
    {
        const char* name;
        bool enabled;
        juce::Colour value; // the value part below the thumb
        juce::Colour text;
    } cases[] = {
        { "enabled", true, layered({ background.withAlpha(0.8f), track.withAlpha(0.8f) }), juce::Colours::white },
        { "disabled", false, layered({ background.withAlpha(0.8f), juce::Colour(0xff2e2e2eu).withAlpha(0.8f) }),
          juce::Colour(0xff161514u) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        tarnel::VolumeSlider volume;
        // At this height a value of 0.5 puts the thumb near the middle, leaving y = 10 clearly
        // above it and y = 90 clearly below. x = 12 is the centre column.
        volume.setSize(24, 100);
        volume.getSlider().setValue(0.5, juce::dontSendNotification);
        volume.getSlider().getProperties().set("Label", blocks);
        // Only the parent is disabled: a JUCE component counts as disabled when its parent is, so
        // the slider inside follows.
        volume.setEnabled(c.enabled);
        const juce::Image image = snapshot(volume);
        // Above the thumb: the background alone; below: the value part.
        EXPECT_EQ(image.getPixelAt(12, 10), layered({ background.withAlpha(0.8f) }));
        EXPECT_EQ(image.getPixelAt(12, 90), c.value);
        // The index picks the opposite row (enabled, row 0, looks at row 1), so the test fails if
        // both states are painted alike.
        EXPECT_NE(image.getPixelAt(12, 90), cases[c.enabled ? 1 : 0].value);
        // The label sits on the thumb, around the slider position.
        const int p = int(volume.getSlider().getPositionOfValue(0.5));
        // The area begins one thumb radius, 5 pixels, above the slider position and is 12 rows
        // high: with p = 50 it covers rows 45 to 56. The position is used as a y in the popup's
        // image, so the slider has to start at the popup's top edge.
        EXPECT_TRUE(contains(image, { 0, p - 5, 24, 12 }, c.text)) << p;
        EXPECT_FALSE(contains(image, { 0, p - 5, 24, 12 }, cases[c.enabled ? 1 : 0].text));
    }
    // Without "Label" no text is drawn.
    tarnel::VolumeSlider plain;
    // The whole popup is searched, so this also requires that no other part is painted pure white.
    plain.setSize(24, 100);
    EXPECT_FALSE(contains(snapshot(plain), plain.getLocalBounds(), juce::Colours::white));
}

// Runs the popup in a real window with pointer events sent through the X display. The popup starts
// as a hidden child beside a button whose click count shows which clicks got past it.
class VolumeSliderWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        input = qntest::XTestInput::open();
        // Skipping leaves SetUp here, but TearDown still runs, with no window made.
        if (!input)
            GTEST_SKIP() << qntest::XTestInput::error();
        // The pointer is parked well away from the window, which covers 100 to 400 across, so no
        // test begins with something hovered.
        input->moveTo({ 1900, 1070 });
        window = std::make_unique<qntest::TestWindow>(juce::Rectangle<int>(100, 100, 300, 200));
        ASSERT_TRUE(window->shown()) << "the test window never showed";
        window->content().addAndMakeVisible(other);
        other.setBounds(150, 20, 100, 40);
        other.onClick = [this] { ++clicks; };
        window->content().addChildComponent(volume);
        // The popup spans x 20 to 44 and the button 150 to 250, so a click on the button's centre
        // is outside the popup.
        volume.setBounds(20, 20, 24, 150);
        volume.valueSignal.attachDelegate(&onValue);
        volume.outsideClickSignal.attachDelegate(&onOutside);
        ASSERT_TRUE(qntest::flushMessages());
    }

    void TearDown() override
    {
        if (window)
        {
            // Hiding comes first so that a test that stopped early does not leave the popup modal.
            // The children are members of the fixture, so they are detached before the window
            // goes.
            volume.hide();
            window->content().removeAllChildren();
        }
        window.reset();
        input.reset();
    }

    // Takes screen coordinates and only sends the events. Callers must run the message loop before
    // they look for an effect.
    void click(juce::Point<int> screen)
    {
        input->moveTo(screen);
        input->button(1, true);
        input->button(1, false);
    }

    std::unique_ptr<qntest::XTestInput> input;
    std::unique_ptr<qntest::TestWindow> window;
    juce::TextButton other{ "other" };
    tarnel::VolumeSlider volume;
    std::vector<double> values;
    std::atomic<int> clicks{ 0 };
    std::atomic<int> outside{ 0 };
    zk::Delegate<double> onValue{ [this](double v) { values.push_back(v); }, zk::TTM_IMMEDIATE };
    zk::Delegate<> onOutside{ [this] { ++outside; }, zk::TTM_IMMEDIATE };
};

TEST_F(VolumeSliderWindowTest, WheelAnywhereAndOutsideClick)
{
    // Closed: a click reaches the button.
    click(other.getScreenBounds().getCentre());
    ASSERT_TRUE(runLoopUntil([&] { return clicks.load() == 1; }));

    // The synchronous notification is finished before the count is taken below, so it cannot be
    // mistaken for the wheel's value.
    volume.getSlider().setValue(0.5, juce::sendNotificationSync);
    volume.show();
    ASSERT_TRUE(runLoopUntil([&] { return volume.isShowing() && volume.isCurrentlyModal(); }));

    // The wheel over the other component moves the volume.
    input->moveTo(other.getScreenBounds().getCentre());
    const size_t before = values.size();
    // X reports a wheel step as a press and release of a button, here number 5.
    input->button(5, true); // wheel down
    input->button(5, false);
    ASSERT_TRUE(runLoopUntil([&] { return values.size() > before; })) << "the wheel never reached the slider";
    EXPECT_NE(volume.getSlider().getValue(), 0.5);

    // A click outside is reported and consumed.
    click(other.getScreenBounds().getCentre());
    ASSERT_TRUE(runLoopUntil([&] { return outside.load() > 0; }));
    // Remaining messages are run before the count is read, so a click passed on late to the button
    // would still show. The expected 1 is the click made while the popup was closed.
    EXPECT_TRUE(qntest::flushMessages());
    EXPECT_EQ(clicks.load(), 1);

    volume.hide();
    EXPECT_FALSE(volume.isVisible());
    EXPECT_FALSE(volume.isCurrentlyModal());
}

TEST_F(VolumeSliderWindowTest, LabelColourUnderThePointer)
{
    // Made visible without show(), since this test needs only hovering and not the modal state.
    volume.setVisible(true);
    volume.getSlider().setValue(0.5, juce::dontSendNotification);
    volume.getSlider().getProperties().set("Label", blocks);
    const int p = int(volume.getSlider().getPositionOfValue(0.5));
    input->moveTo(volume.getScreenBounds().getTopLeft() + juce::Point<int>(12, p));
    // The label colour depends on the hover state at painting time, so the snapshots wait until
    // JUCE has seen the pointer arrive.
    ASSERT_TRUE(runLoopUntil([&] { return volume.getSlider().isMouseOverOrDragging(); }));
    const juce::Rectangle<int> labelArea(0, p - 5, 24, 12);
    // Under the pointer the label turns black, unless told to keep its colour.
    EXPECT_TRUE(contains(snapshot(volume), labelArea, juce::Colours::black));
    EXPECT_FALSE(contains(snapshot(volume), labelArea, juce::Colours::white));
    // The pointer stays where it is: the next snapshot paints afresh and picks up the property, so
    // only the property can account for the change from black to white.
    volume.getSlider().getProperties().set("IgnoreSliderStateForTextColor", true);
    EXPECT_TRUE(contains(snapshot(volume), labelArea, juce::Colours::white));
    EXPECT_FALSE(contains(snapshot(volume), labelArea, juce::Colours::black));
}

} // namespace
