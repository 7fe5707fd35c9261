// The player's control layer without a display: which controls each media mode shows, the bar's
// layout at its first size and when narrow, the frame-rate entry and its typing filter, the
// volume glyph and toggle presses, the fades with the cursor, and the double-click.
#include "qn/widgets/tests/JuceLoop.h"

#include "tarnel/player/TNPlayerView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using qntest::runLoopUntil;
using tarnel::PlayerView;

// Builds a press that has not moved: the event position and the press position are both `at`, and
// both times are the same `now`. The target is also the originator, so `at` is in the target's own
// coordinates. A double-click passes clicks = 2.
juce::MouseEvent eventOn(juce::Component& target, juce::Point<float> at, juce::ModifierKeys mods, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                            &target, &target, now, at, now, clicks, false);
}

// Each test gets its own view, so modes, fades and attached delegates don't carry over from one
// test to the next.
class PlayerViewTest : public ::testing::Test
{
protected:
    // A failed ASSERT here keeps the test body from running, so the tests can use view without a
    // null check.
    void SetUp() override
    {
        view = std::make_unique<PlayerView>();
        // The popup's first value (full volume) arrives through the loop.
        ASSERT_TRUE(qntest::flushMessages());
    }

    // The controls that fade together with the bar. The pointers belong to view and must not
    // outlive it. The frame-rate field, the volume popup and the frame preview are not in the
    // list.
    std::vector<juce::Component*> nine()
    {
        return { &view->getRangeSlider(),    &view->getPositionSlider(),   &view->getBackwardsButton(),
                 &view->getForwardButton(),  &view->getVolumeToggle(),     &view->getPlaylistToggle(),
                 &view->getFullscreenToggle(), &view->getTimeLabel(),      &view->getPauseButton() };
    }

    std::unique_ptr<PlayerView> view;
};

TEST_F(PlayerViewTest, MediaModesChooseTheControls)
{
    // One row per mode. Mode 1 differs from 0 and 2 by having no volume toggle, mode 4 trades the
    // volume toggle for the frame-rate field, and mode 3 shows none of these controls.
    const struct
    {
        int mode;
        bool transport, timeLabel, field, volume;
    } modes[] = {
        { 0, true, true, false, true },  { 1, true, true, false, false }, { 2, true, true, false, true },
        { 3, false, false, false, false }, { 4, true, true, true, false },
    };
    // The trim flag is the outer loop, so the second pass starts from mode 4 with trim just
    // switched off. This shows that the result depends on the current mode and flag, not on what
    // was visible before.
    for (const bool trim : { true, false })
        for (const auto& m : modes)
        {
            SCOPED_TRACE(testing::Message() << "mode " << m.mode << (trim ? " with trim" : " without trim"));
            view->setTrimControlsEnabled(trim);
            view->setMediaMode(m.mode);
            EXPECT_EQ(view->getMediaMode(), m.mode);
            EXPECT_EQ(view->getBackwardsButton().isVisible(), m.transport);
            EXPECT_EQ(view->getPauseButton().isVisible(), m.transport);
            EXPECT_EQ(view->getForwardButton().isVisible(), m.transport);
            EXPECT_EQ(view->getTimeLabel().isVisible(), m.timeLabel);
            EXPECT_EQ(view->getFrameRateField().isVisible(), m.field);
            EXPECT_EQ(view->getVolumeToggle().isVisible(), m.volume);
            // Outside mode 3 exactly one of the two sliders shows, picked by the trim flag. In
            // mode 3 neither does.
            const bool slider = m.mode != 3;
            EXPECT_EQ(view->getRangeSlider().isVisible(), slider && trim);
            EXPECT_EQ(view->getPositionSlider().isVisible(), slider && !trim);
        }
    // Back from mode 3, the range slider returns only with the trim controls.
    view->setTrimControlsEnabled(true);
    view->setMediaMode(3);
    view->setMediaMode(1);
    EXPECT_TRUE(view->getRangeSlider().isVisible());
    // A mode from nowhere shows what mode 3 shows.
    view->setMediaMode(17);
    // The unknown number is not kept: after setMediaMode(17) the getter answers 3.
    EXPECT_EQ(view->getMediaMode(), 3);
    EXPECT_FALSE(view->getRangeSlider().isVisible());
}

TEST_F(PlayerViewTest, TheBarAtTheFirstSize)
{
    // No setSize comes before this, so 256 x 220 is the size the view gives itself.
    EXPECT_EQ(view->getWidth(), 256);
    EXPECT_EQ(view->getHeight(), 220);
    EXPECT_EQ(view->getControlBarHeight(), 32);
    view->setMediaMode(0);
    const struct
    {
        // The buttons are 24 wide with gaps of 4, starting at a margin of 5: 5 + 24 + 4 = 33, then
        // 33 + 24 + 4 = 61. Their top is 220 - 24 = 196, so they stand on the view's lower edge.
        const char* name;
        juce::Component* control;
        juce::Rectangle<int> bounds;
    } placed[] = {
        { "backwards", &view->getBackwardsButton(), { 5, 196, 24, 24 } },
        { "pause", &view->getPauseButton(), { 33, 196, 24, 24 } },
        { "forward", &view->getForwardButton(), { 61, 196, 24, 24 } },
    };
    for (const auto& p : placed)
    {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(p.control->getBounds(), p.bounds);
    }
    // 197 + 19 = 216, so the slider ends 4 above the lower edge of the view.
    EXPECT_EQ(view->getRangeSlider().getY(), 197);
    EXPECT_EQ(view->getRangeSlider().getHeight(), 19);
    // The popup shares the toggle's left edge. It ends at 89 + 100 = 189, while the bar starts at
    // 220 - 32 = 188, so the two overlap by one row.
    const juce::Rectangle<int> popup(view->getVolumeToggle().getX(), 89, 24, 100);
    EXPECT_EQ(view->getVolumePopup().getBounds(), popup);
    // From the right: fullscreen, playlist, volume, then the time label, each 4 apart.
    EXPECT_EQ(view->getFullscreenToggle().getRight(), 251);
    EXPECT_EQ(view->getPlaylistToggle().getRight(), view->getFullscreenToggle().getX() - 4);
    EXPECT_EQ(view->getVolumeToggle().getRight(), view->getPlaylistToggle().getX() - 4);
    EXPECT_EQ(view->getTimeLabel().getRight(), view->getVolumeToggle().getX() - 4);
    EXPECT_EQ(view->getTimeLabel().getHeight(), 23);
    // At this width the right side leaves the slider nothing but its inset.
    EXPECT_EQ(view->getRangeSlider().getWidth(), 0);

    // Wider, the slider takes what is left after a gap and its inset of 10.
    view->setSize(400, 220);
    // The left edge is the forward button's right, 61 + 24 = 85, plus the gap of 4 and the inset
    // of 10, which makes 99. The view grew by 144 but the slider by 143, so the width of 0 at the
    // first size is a floor and not an exact fit.
    EXPECT_EQ(view->getRangeSlider().getBounds(), juce::Rectangle<int>(99, 197, 143, 19));
    EXPECT_EQ(view->getRangeSlider().getRight() + 4, view->getTimeLabel().getX());
    EXPECT_EQ(view->getFullscreenToggle().getRight(), 395);
    // Mode 4 puts the frame-rate field between the slider and the time label, so the slider now
    // has to end 4 before the field.
    view->setMediaMode(4);
    EXPECT_EQ(view->getRangeSlider().getRight() + 4, view->getFrameRateField().getX());
    EXPECT_EQ(view->getFrameRateField().getWidth(), 45);
    EXPECT_EQ(view->getFrameRateField().getRight(), view->getTimeLabel().getX() - 4);

    view->setTrimControlsEnabled(false);
    EXPECT_EQ(view->getPositionSlider().getY(), 198);
    // The position slider sits one pixel lower and otherwise has the range slider's exact bounds.
    // The range slider is hidden by now, so its bounds have to stay laid out while it is
    // invisible.
    EXPECT_EQ(view->getPositionSlider().getBounds().withY(197), view->getRangeSlider().getBounds());
}

TEST_F(PlayerViewTest, NarrowViewsNeverGiveANegativeWidth)
{
    // The sizes shrink to nothing, then mode 4 starts again at 300 x 220, so the layout must also
    // recover from an empty view. Width 9 is less than the two side margins of 5 together, so even
    // the margins don't fit.
    for (const int mode : { 0, 4 })
        for (const int width : { 300, 120, 40, 9, 0 })
            for (const int height : { 220, 10, 0 })
            {
                SCOPED_TRACE(testing::Message() << "mode " << mode << ", " << width << " x " << height);
                view->setMediaMode(mode);
                // With the playlist button in, the right side takes more room, which is the harder
                // case for the slider.
                view->setPlaylistButtonVisible(true);
                view->setSize(width, height);
                // Hidden children are checked as well, since they can be shown later with the
                // bounds they have now.
                for (juce::Component* c : view->getChildren())
                {
                    EXPECT_GE(c->getWidth(), 0) << c->getName();
                    EXPECT_GE(c->getHeight(), 0) << c->getName();
                }
                // The controls of the bar stay within the view's width once it has room.
                if (width == 300 && height == 220)
                {
                    for (juce::Component* c : nine())
                    {
                        if (c->isVisible())
                        {
                            // 295 is the width of 300 less the right margin of 5.
                            EXPECT_LE(c->getRight(), 295) << c->getName();
                        }
                    }
                    EXPECT_GT(view->getRangeSlider().getWidth(), 0);
                }
            }
}

TEST_F(PlayerViewTest, FrameRateEntriesAreClampedShownAndEmitted)
{
    std::vector<double> emitted;
    // This delegate is called before editingFinished returns, which the size check straight after
    // that call relies on. The text change below is waited for through the loop instead.
    zk::Delegate<double> onRate([&](double r) { emitted.push_back(r); }, zk::TTM_IMMEDIATE);
    view->frameRateSignal.attachDelegate(&onRate);
    std::vector<std::string> changes;
    zk::Delegate<const std::string&> onText([&](const std::string& t) { changes.push_back(t); }, zk::TTM_IMMEDIATE);
    view->getFrameRateField().textChanged.attachDelegate(&onText);
    const struct
    {
        const char* typed;
        const char* shown;
        // The rate is held between 1 and 120: 0 and -5 rise to 1, 500 drops to 120, and a text
        // without a number ends at 1. Mind the order when adding rows: "abc" straight after "-5"
        // would show "1.00" twice, no change would go out, and the wait below would fail.
        double value;
    } entries[] = {
        // Each shows a text other than the one before, so each reports a change.
        { "0", "1.00", 1.0 },        { "500", "120.00", 120.0 }, { "-5", "1.00", 1.0 },
        { "29.97", "29.97", 29.97 }, { "abc", "1.00", 1.0 },     { "120", "120.00", 120.0 },
    };
    for (const auto& e : entries)
    {
        SCOPED_TRACE(e.typed);
        emitted.clear();
        changes.clear();
        // Called directly, so the entry skips the typing filter. That is how "-5" and "abc" get
        // in, which typing could not produce.
        view->getFrameRateField().editingFinished(e.typed);
        ASSERT_EQ(emitted.size(), 1u);
        EXPECT_DOUBLE_EQ(emitted.front(), e.value);
        EXPECT_EQ(view->getFrameRateField().editor.getText(), juce::String(e.shown));
        // The new text goes out as a change, never as a second commit.
        EXPECT_TRUE(runLoopUntil([&] { return !changes.empty(); }));
        EXPECT_EQ(changes.back(), e.shown);
        EXPECT_EQ(emitted.size(), 1u);
    }
    // A rate set from code gets the same two decimals, and the editor has it without a turn of the
    // loop.
    view->setFrameRateText(25.0);
    EXPECT_EQ(view->getFrameRateField().editor.getText(), "25.00");
}

TEST_F(PlayerViewTest, TypingKeepsDigitsAndDotsUpToSevenCharacters)
{
    const struct
    {
        const char* before;
        // Equal values mean a bare caret. With 3 and 5 in "25.00" the "00" is replaced: " 9 7"
        // loses its spaces, and "25." plus "97" gives "25.97".
        int selectFrom, selectTo; // the selection the typing replaces
        const char* typed;
        // Refused characters use up no room. "29.97" has 5 of 7 characters, so from "-1234" the
        // minus goes first and then "12" still fits. A selection that is replaced frees its room,
        // so "30" can take the place of a full "1234567".
        const char* after;
    } cases[] = {
        { "", 0, 0, "2a5.0x0", "25.00" },
        { "", 0, 0, "123456789", "1234567" },
        { "29.97", 5, 5, "-1234", "29.9712" },
        { "1234567", 7, 7, "8", "1234567" },
        { "1234567", 0, 7, "30", "30" },
        { "25.00", 3, 5, " 9 7", "25.97" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.typed);
        juce::TextEditor editor;
        // The true hands the filter to the editor, which deletes it, so every round needs a new
        // one.
        editor.setInputFilter(new tarnel::SequenceFrameRateInputFilter, true);
        editor.setText(c.before, false);
        // Has to follow setText, which would otherwise replace the text under the selection.
        editor.setHighlightedRegion({ c.selectFrom, c.selectTo });
        // Goes through the input filter as typed text does. setText above does not.
        editor.insertTextAtCaret(c.typed);
        EXPECT_EQ(editor.getText(), juce::String(c.after));
    }
}

TEST_F(PlayerViewTest, TheVolumeGlyphFollowsThePopup)
{
    const struct
    {
        // The steps are at 0.01, 0.33 and 0.66, and a value on a step already takes the higher
        // glyph: 0.329 gives "J", 0.33 gives "K".
        double value;
        const char* glyph;
    } cases[] = { { 0.0, "I" }, { 0.009, "I" }, { 0.01, "J" }, { 0.329, "J" }, { 0.33, "K" },
                  { 0.659, "K" }, { 0.66, "L" }, { 1.0, "L" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        // Emitting the signal is enough to change the button's text, with no turn of the loop. The
        // static volumeGlyph must agree with it.
        view->volumeSignal(c.value);
        EXPECT_EQ(view->getVolumeToggle().getButtonText(), juce::String(c.glyph));
        EXPECT_EQ(PlayerView::volumeGlyph(c.value), juce::String(c.glyph));
    }
}

TEST_F(PlayerViewTest, CtrlOrRightPressOnTheVolumeToggleMutesWithoutOpening)
{
    view->setMediaMode(0);
    std::vector<double> volumes;
    zk::Delegate<double> onVolume([&](double v) { volumes.push_back(v); }, zk::TTM_IMMEDIATE);
    view->volumeSignal.attachDelegate(&onVolume);
    using Keys = juce::ModifierKeys;
    const struct
    {
        const char* name;
        Keys mods;
        // The plain press has to stay last: it leaves the popup open for the closing press after
        // the loop.
        bool opens;
    } presses[] = {
        { "Ctrl", Keys(Keys::ctrlModifier | Keys::leftButtonModifier), false },
        { "right button", Keys(Keys::rightButtonModifier), false },
        { "plain", Keys(Keys::leftButtonModifier), true },
    };
    for (const auto& p : presses)
    {
        SCOPED_TRACE(p.name);
        // Closes what an earlier round may have opened, so that a press here means opening and not
        // closing.
        view->hideVolumeSlider();
        // Starts from a volume that is not 0, so that muting is a real change. It is set silently,
        // so 0.8 never reaches volumes.
        view->getVolumePopup().getSlider().setValue(0.8, juce::dontSendNotification);
        volumes.clear();
        auto& toggle = view->getVolumeToggle();
        view->volumeToggleAction(
            qn::MouseAction::fromEvent(qn::MouseAction::Down, eventOn(toggle, { 4.0f, 4.0f }, p.mods)));
        EXPECT_EQ(view->isVolumeSliderVisible(), p.opens);
        EXPECT_EQ(toggle.getToggleState(), p.opens);
        if (!p.opens)
        {
            // The muted volume arrives through the loop, so wait for it before reading back() or
            // the glyph.
            ASSERT_TRUE(runLoopUntil([&] { return !volumes.empty(); }));
            EXPECT_EQ(volumes.back(), 0.0);
            EXPECT_EQ(toggle.getButtonText(), "I");
        }
    }
    // A press on the open popup's toggle closes it.
    view->volumeToggleAction(qn::MouseAction::fromEvent(
        qn::MouseAction::Down, eventOn(view->getVolumeToggle(), { 4.0f, 4.0f }, Keys(Keys::leftButtonModifier))));
    EXPECT_FALSE(view->isVolumeSliderVisible());
    // Closing must also end the popup's modal state, not just hide it.
    EXPECT_FALSE(view->getVolumePopup().isCurrentlyModal());
}

TEST_F(PlayerViewTest, FadesAndTheCursor)
{
    view->setMediaMode(0);
    // hideControls(0): every bar control at alpha 0 at once.
    view->hideControls(0);
    EXPECT_FALSE(view->areControlsShown());
    for (juce::Component* c : nine())
    {
        EXPECT_EQ(c->getAlpha(), 0.0f) << c->getName();
        // Checked before the fade is dereferenced on the next line and in the loops further down.
        ASSERT_NE(view->getFade(*c), nullptr);
        EXPECT_FALSE(view->getFade(*c)->isTimerRunning()) << c->getName();
    }
    // Hidden already: hideControls(500) starts no fade, but still decides the cursor.
    view->setMouseCursor(juce::MouseCursor::CrosshairCursor);
    view->hideControls(500);
    for (juce::Component* c : nine())
        EXPECT_FALSE(view->getFade(*c)->isTimerRunning()) << c->getName();
    // The crosshair was set as a marker: any other cursor proves that hideControls made its choice
    // although no fade was started.
    EXPECT_NE(view->getMouseCursor(), juce::MouseCursor(juce::MouseCursor::CrosshairCursor));

    // Shown with a fade: the controls head for 1 and get there.
    view->showControls(500);
    EXPECT_TRUE(view->areControlsShown());
    EXPECT_EQ(view->getMouseCursor(), juce::MouseCursor(juce::MouseCursor::NormalCursor));
    for (juce::Component* c : nine())
    {
        // Read before the loop runs again, so the fades have just started: the target is already 1
        // and the timers are on.
        EXPECT_EQ(view->getFade(*c)->getTarget(), 1.0) << c->getName();
        EXPECT_TRUE(view->getFade(*c)->isTimerRunning()) << c->getName();
    }
    ASSERT_TRUE(runLoopUntil([&] { return view->getTimeLabel().getAlpha() == 1.0f; }));
    // Shown already: showControls(500) leaves the fades alone.
    view->showControls(500);
    // A restarted fade would have its timer running right after the call, as the first
    // showControls(500) did.
    for (juce::Component* c : nine())
        EXPECT_FALSE(view->getFade(*c)->isTimerRunning()) << c->getName();
    // Hiding with a fade, then finishing it at once.
    view->hideControls(500);
    // The loop has not run since hideControls, so the label is still visible. finishFades then
    // brings it to 0 without waiting for a timer.
    EXPECT_GT(view->getTimeLabel().getAlpha(), 0.0f);
    view->finishFades();
    EXPECT_EQ(view->getTimeLabel().getAlpha(), 0.0f);
    // The frame preview is not one of the bar's controls and stays hidden.
    EXPECT_FALSE(view->getFramePreview().isVisible());
    EXPECT_EQ(view->getFramePreview().getAlpha(), 0.0f);
}

TEST_F(PlayerViewTest, ADoubleClickTogglesFullscreen)
{
    struct Clicks : juce::Button::Listener
    {
        // The click arrives through the message loop, so the count is waited for and not read
        // straight after the double-click.
        void buttonClicked(juce::Button*) override { ++count; }
        int count = 0;
    } clicks;
    view->getFullscreenToggle().addListener(&clicks);
    // Near the left edge, in the middle and 6 from the right edge of the 256 wide view. At y = 50
    // all three are well above the bar, which starts at 188.
    for (const float x : { 2.0f, 128.0f, 250.0f })
    {
        SCOPED_TRACE(x);
        const int before = clicks.count;
        view->mouseDoubleClick(eventOn(*view, { x, 50.0f }, juce::ModifierKeys(), 2));
        EXPECT_TRUE(runLoopUntil([&] { return clicks.count == before + 1; }));
    }
    // With the side arrows in use, a double-click next to an edge is theirs.
    view->setPrevNextEnabled(true, false);
    const int before = clicks.count;
    view->mouseDoubleClick(eventOn(*view, { 2.0f, 50.0f }, juce::ModifierKeys(), 2));
    // The click from the middle shows that the loop has delivered. The flush after it gives a late
    // click from the edge time to turn up, and the count must still have grown by just one.
    view->mouseDoubleClick(eventOn(*view, { 128.0f, 50.0f }, juce::ModifierKeys(), 2));
    EXPECT_TRUE(runLoopUntil([&] { return clicks.count == before + 1; }));
    EXPECT_TRUE(qntest::flushMessages());
    EXPECT_EQ(clicks.count, before + 1);
    // The listener is a local while the view lives on until the fixture goes, so it has to be
    // taken off here.
    view->getFullscreenToggle().removeListener(&clicks);
}

TEST_F(PlayerViewTest, TheSideZonesEmitTheirSignals)
{
    int previous = 0, next = 0;
    zk::Delegate<> onPrevious([&] { ++previous; }, zk::TTM_IMMEDIATE);
    zk::Delegate<> onNext([&] { ++next; }, zk::TTM_IMMEDIATE);
    view->previousItemSignal.attachDelegate(&onPrevious);
    view->nextItemSignal.attachDelegate(&onNext);
    EXPECT_FALSE(view->isPrevNextEnabled());
    EXPECT_FALSE(view->getPreviousZone().isVisible());
    // The handler is called directly, with the zones disabled and hidden, so it emits whatever
    // their state. One call against two makes swapped signals show up in the counts.
    view->buttonClicked(&view->getPreviousZone());
    view->buttonClicked(&view->getNextZone());
    view->buttonClicked(&view->getNextZone());
    EXPECT_EQ(previous, 1);
    EXPECT_EQ(next, 2);
    EXPECT_EQ(view->getPreviousArrow().getName(), "prevItemButton");
    EXPECT_EQ(view->getNextArrow().getName(), "nextItemButton");
}

TEST(FramePreviewTest, DrawsItsBubbleInGrey)
{
    tarnel::FramePreviewComponent preview;
    EXPECT_EQ(preview.getWidth(), 132);
    EXPECT_EQ(preview.getHeight(), 84);
    // At scale 1 the image's pixels match the component's coordinates. The snapshot starts out
    // transparent, so an alpha of 0 below means that nothing was painted there.
    const juce::Image image = preview.createComponentSnapshot(preview.getLocalBounds(), true, 1.0f);
    const juce::Colour grey(tarnel::FramePreviewComponent::colour);
    EXPECT_EQ(image.getPixelAt(66, 2), grey) << "the outline's top";
    EXPECT_EQ(image.getPixelAt(64, 78), grey) << "the triangle";
    EXPECT_EQ(image.getPixelAt(66, 40).getAlpha(), 0) << "the box is hollow";
    EXPECT_EQ(image.getPixelAt(10, 80).getAlpha(), 0) << "beside the triangle";
}

} // namespace
