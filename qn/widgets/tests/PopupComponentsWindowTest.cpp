// The colour row and the clickable wrapper in a window on the test display: real clicks through
// XTest, a real input controller, and the screen as a user sees it.
#include "qn/widgets/tests/InputRecorder.h"
#include "qn/widgets/tests/JuceLoop.h"
#include "qn/widgets/tests/WindowKit.h"

#include "params/parameters/ZKParamContainer.h"
#include "qn/widgets/QNClickableItemWrapper.h"
#include "qn/widgets/QNColorChoiceComponent.h"
#include "qn/widgets/QNView.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using qntest::InputRecorder;
using qntest::runLoopUntil;
using Kinds = std::vector<std::string>;

constexpr juce::uint32 backdropColour = 0xff202020;

// Stands in for the popup menu around the row: painted in one colour, and modal while a menu
// would be open.
struct Backdrop : juce::Component
{
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(backdropColour)); }
};

std::vector<juce::Colour> fiveColours()
{
    // The five differ from one another and from the backdrop by far more than the tolerance of
    // near, so one matching pixel identifies its swatch.
    return { juce::Colour(0xffd03030), juce::Colour(0xff30d030), juce::Colour(0xff3030d0), juce::Colour(0xffd0d030),
             juce::Colour(0xffd030d0) };
}

// Compares channel by channel and leaves alpha out. The channels are widened to int before the
// subtraction, so a negative difference doesn't wrap.
bool near(juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance
           && std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}

// The colour as hex digits without alpha, for failure messages.
std::string name(juce::Colour c)
{
    return c.toDisplayString(false).toStdString();
}

class PopupComponentsWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        input = qntest::XTestInput::open();
        // Skipping here leaves window and row null, and TearDown still runs, which is why it tests
        // row before using it.
        if (!input)
            GTEST_SKIP() << qntest::XTestInput::error();
        // Parks the pointer far from the window, which spans 100 to 500 by 100 to 300, so that
        // nothing is hovered when a test begins.
        input->moveTo({ 1900, 1070 });
        ASSERT_TRUE(recorder.isReady()) << "no root with an input controller";
        window = std::make_unique<qntest::TestWindow>(juce::Rectangle<int>(100, 100, 400, 200));
        ASSERT_TRUE(window->shown()) << "the test window never showed";
        backdrop.setBounds(0, 0, 400, 200);
        window->content().addAndMakeVisible(backdrop);
        container = std::make_unique<zk::ParamContainer>("Layer", false);
        // The labels run from 1 to 5 but the value is an index from 0 to 4: the third swatch sends
        // 2.
        colour = container->addParamChoice("Colour", 0, { "1", "2", "3", "4", "5" }, false);
    }

    // The row goes first, without its listener, while the window still stands. A test that stopped
    // at a failed ASSERT may have left the backdrop modal, so that state is ended before the
    // window closes.
    void TearDown() override
    {
        if (row)
            row->removeMouseListener(&events);
        row.reset();
        if (backdrop.isCurrentlyModal(false))
            backdrop.exitModalState(0);
        window.reset();
        input.reset();
    }

    // The fixture takes ownership and gives the row its ideal size, so no cell is cut short. The
    // returned reference is good until TearDown or the next call. The listener is for the row
    // alone, not for children of it.
    qn::ColorChoiceComponent& place(std::unique_ptr<qn::ColorChoiceComponent> made)
    {
        row = std::move(made);
        int w = 0, h = 0;
        row->getIdealSize(w, h);
        row->setBounds(10, 10, w, h);
        backdrop.addAndMakeVisible(*row);
        row->addMouseListener(&events, false);
        EXPECT_TRUE(qntest::flushMessages());
        return *row;
    }

    // A press and release at a point of the row; true once the row had its mouse-down.
    bool clickAt(juce::Point<int> local)
    {
        // Counted from the current totals, so earlier clicks don't satisfy the wait. The release
        // must have arrived too, so that whatever the row does on either half of the click has
        // been set off before the caller looks.
        const int before = events.downs;
        input->moveTo(row->localPointToGlobal(local));
        input->button(1, true);
        input->button(1, false);
        return runLoopUntil([&] { return events.downs > before && events.ups > before; });
    }

    // The index isn't checked; it must be below the number of swatches. The rectangle is read at
    // the time of the click and so follows the current layout.
    bool clickSwatch(size_t index) { return clickAt(row->getSwatchRects()[index].getCentre()); }

    // The screen once it shows what the window drew at a point of the row (or of another
    // component).
    juce::Image screenshot(const std::string& file, const juce::Component& at, juce::Point<int> local, juce::Colour drawn)
    {
        backdrop.repaint();
        EXPECT_TRUE(qntest::flushMessages());
        const auto p = at.localPointToGlobal(local);
        // Only this one pixel is waited for, so callers choose a point whose colour shows that the
        // drawing they want to check has reached the screen.
        return qntest::takeScreenshotWhen("widgets", file,
                                          [&](const juce::Image& shot) { return near(shot.getPixelAt(p.x, p.y), drawn); });
    }

    juce::Colour screenPixel(const juce::Image& shot, juce::Point<int> local) const
    {
        // The picture is indexed by screen position, so points of the row are first turned into
        // global ones.
        const auto p = row->localPointToGlobal(local);
        return shot.getPixelAt(p.x, p.y);
    }

    InputRecorder recorder;
    std::unique_ptr<qntest::XTestInput> input;
    std::unique_ptr<qntest::TestWindow> window;
    Backdrop backdrop;
    std::unique_ptr<zk::ParamContainer> container;
    std::shared_ptr<zk::ParamChoice<int>> colour;
    std::unique_ptr<qn::ColorChoiceComponent> row;
    qntest::MouseEventCounter events;
};

TEST_F(PopupComponentsWindowTest, BoundPaletteSendsOnePickAndEndsTheMenu)
{
    auto& r = place(std::make_unique<qn::ColorChoiceComponent>(fiveColours(), colour));
    ASSERT_TRUE(r.isEnabled());
    EXPECT_EQ(r.getSelectedIndex(), 0);
    // The recorder asks the probe around each input, which gives the before and after values
    // checked below. The lambda holds a plain pointer; the fixture's colour keeps the parameter
    // alive, and the probe is taken off again at the end of the test.
    recorder.setProbe([p = colour.get()] { return std::to_string(p->getValue()); });

    // The row is a child of the modal backdrop, so its clicks still get through, just as inside an
    // open menu.
    backdrop.enterModalState(false);
    ASSERT_TRUE(clickSwatch(2));
    const auto heard = recorder.drain();
    // Fatal on purpose: the lines below index into heard. The single choice sits between begin and
    // end, so the pick goes out as one complete gesture.
    ASSERT_EQ(InputRecorder::kinds(heard), (Kinds { "begin", "choice 2", "end" }));
    for (const auto& h : heard)
        EXPECT_EQ(int(h.source), 22) << h.what;
    EXPECT_EQ(heard[1].before, "0");
    // The parameter already has the new value once the choice was sent; before it, it was still 0.
    EXPECT_EQ(heard[1].after, "2");
    EXPECT_EQ(r.getSelectedIndex(), 2);
    EXPECT_FALSE(backdrop.isCurrentlyModal(false)) << "the pick left the menu open";

    // The selected colour again: nothing sent, the menu stays.
    backdrop.enterModalState(false);
    // Index 2 is selected by now. The click itself is known to have arrived, so the empty record
    // means the row chose to send nothing.
    ASSERT_TRUE(clickSwatch(2));
    EXPECT_TRUE(recorder.drain().empty());
    EXPECT_TRUE(backdrop.isCurrentlyModal(false));

    // Right of the last swatch, inside the row: no colour.
    ASSERT_TRUE(clickAt({ r.getFrameRects().back().getRight() + 6, r.getHeight() / 2 }));
    EXPECT_TRUE(recorder.drain().empty());
    EXPECT_EQ(r.getSelectedIndex(), 2);
    // Neither of the last two clicks ended the modal state, so it is ended by hand to set up the
    // next step.
    backdrop.exitModalState(0);

    // With nothing modal (the row outside a menu, or the menu gone) a pick still goes out.
    ASSERT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
    ASSERT_TRUE(clickSwatch(4));
    EXPECT_EQ(InputRecorder::kinds(recorder.drain()), (Kinds { "begin", "choice 4", "end" }));

    const auto shot = screenshot("colour-row-bound", r, r.getSwatchRects()[4].getCentre(), fiveColours()[4]);
    ASSERT_TRUE(shot.isValid()) << "import gave no screenshot";
    const auto& frames = r.getFrameRects();
    // The corner of the frame, well away from the swatch, shows whether a frame was drawn around
    // the selected colour.
    EXPECT_TRUE(near(screenPixel(shot, frames[4].getTopLeft()), qn::ColorChoiceComponent::frameColour))
        << name(screenPixel(shot, frames[4].getTopLeft()));
    EXPECT_TRUE(near(screenPixel(shot, r.getSwatchRects()[4].getCentre()), fiveColours()[4]));
    recorder.setProbe({});
}

TEST_F(PopupComponentsWindowTest, DisabledPaletteIsGreyedWithoutFramesAndIgnoresTheMouse)
{
    // One entry is selected on purpose: the loop below then shows that even the selected swatch,
    // number 1, has no frame while the row is disabled.
    colour->setValue(1, {});
    colour->setEnabled(false);
    auto& r = place(std::make_unique<qn::ColorChoiceComponent>(fiveColours(), colour));
    EXPECT_FALSE(r.isEnabled());

    // The listener still hears the press and release on the disabled row, so the silence of the
    // recorder means the row ignored a click that did arrive.
    ASSERT_TRUE(clickSwatch(3));
    EXPECT_TRUE(recorder.drain().empty());

    // Half grey at three quarters opacity over each swatch: a channel of 208 becomes about 208 / 4
    // + 128 * 3 / 4 = 148, and one of 48 about 108.
    const auto grey = juce::Colour::greyLevel(0.5f).withAlpha(0.75f);
    const auto shot = screenshot("colour-row-disabled", r, r.getSwatchRects()[0].getCentre(), fiveColours()[0].overlaidWith(grey));
    ASSERT_TRUE(shot.isValid()) << "import gave no screenshot";
    for (size_t i = 0; i < 5; ++i)
    {
        SCOPED_TRACE(i);
        const auto swatch = screenPixel(shot, r.getSwatchRects()[i].getCentre());
        EXPECT_TRUE(near(swatch, fiveColours()[i].overlaidWith(grey))) << name(swatch);
        // With no frame painted, the backdrop shows through at the frame's corner.
        const auto frame = screenPixel(shot, r.getFrameRects()[i].getTopLeft());
        EXPECT_TRUE(near(frame, juce::Colour(backdropColour))) << "a frame drawn: " << name(frame);
    }
}

TEST_F(PopupComponentsWindowTest, CallbackPaletteShowsNoFrameUntilAPick)
{
    std::vector<juce::Colour> picked;
    auto& r = place(std::make_unique<qn::ColorChoiceComponent>(fiveColours(), [&](juce::Colour c) { picked.push_back(c); }));
    // Without a parameter there is no current choice, so nothing is selected until the first pick.
    EXPECT_EQ(r.getSelectedIndex(), -1);
    // Counts frame-coloured pixels over the whole image, so a frame around any swatch would show
    // up, not just one around the first.
    const auto accentPixels = [&](const juce::Image& image) {
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                n += near(image.getPixelAt(x, y), qn::ColorChoiceComponent::frameColour) ? 1 : 0;
        return n;
    };
    EXPECT_EQ(accentPixels(r.createComponentSnapshot(r.getLocalBounds())), 0);

    ASSERT_TRUE(clickSwatch(1));
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0], fiveColours()[1]);
    EXPECT_TRUE(recorder.drain().empty()) << "the callback form sends no input";
    EXPECT_EQ(r.getSelectedIndex(), 1);

    const auto shot = screenshot("colour-row-callback", r, r.getSwatchRects()[1].getCentre(), fiveColours()[1]);
    ASSERT_TRUE(shot.isValid()) << "import gave no screenshot";
    EXPECT_TRUE(near(screenPixel(shot, r.getFrameRects()[1].getTopLeft()), qn::ColorChoiceComponent::frameColour));
    // Only the picked swatch has a frame; at the first one the backdrop is still visible.
    EXPECT_TRUE(near(screenPixel(shot, r.getFrameRects()[0].getTopLeft()), juce::Colour(backdropColour)));
}

// A view in one colour, to tell it from the caption.
struct SolidView : qn::View
{
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xff0000c0)); }
};

TEST_F(PopupComponentsWindowTest, WrapperCaptionAboveItsView)
{
    std::vector<std::unique_ptr<qn::ClickableItemWrapper>> wrappers;
    for (const char* caption : { "", "Caption text" })
    {
        wrappers.push_back(std::make_unique<qn::ClickableItemWrapper>(caption, std::make_unique<SolidView>()));
        // The size is read after the push, so the first wrapper sits at y 10 and the second at 70;
        // being 50 high, they don't overlap.
        wrappers.back()->setBounds(10, 10 + 60 * int(wrappers.size() - 1), 200, 50);
        backdrop.addAndMakeVisible(*wrappers.back());
    }
    const juce::Colour blue(0xff0000c0);
    // Row 35 is below the 20 rows of the caption, so the blue waited for comes from the second
    // wrapper's view.
    const auto shot = screenshot("wrapper-caption", *wrappers[1], { 100, 35 }, blue);
    ASSERT_TRUE(shot.isValid()) << "import gave no screenshot";
    const auto text = juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::PopupMenu::textColourId);
    // Looks at the top 20 rows over the full width of 200. The wide tolerance of 40 lets softened
    // edges of the lettering count as text.
    const auto bandPixels = [&](const qn::ClickableItemWrapper& w, juce::Colour wanted) {
        int n = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 200; ++x)
            {
                const auto p = w.localPointToGlobal(juce::Point<int>(x, y));
                n += near(shot.getPixelAt(p.x, p.y), wanted, 40) ? 1 : 0;
            }
        return n;
    };
    // All 4000 pixels are the view's, as no band is set aside for an empty caption.
    EXPECT_EQ(bandPixels(*wrappers[0], blue), 200 * 20) << "without a caption the view fills the wrapper";
    EXPECT_EQ(bandPixels(*wrappers[1], blue), 0) << "the view reaches into the caption band";
    EXPECT_GT(bandPixels(*wrappers[1], text), 10) << "no caption text in the band";
    const auto below = wrappers[1]->localPointToGlobal(juce::Point<int>(100, 35));
    EXPECT_TRUE(near(shot.getPixelAt(below.x, below.y), blue));

    // The wrapper's mouse states reach the view's sheet: over the caption band 1, pressed 0.
    auto& view = wrappers[1]->getView();
    // -1 stands for no entry in the sheet and -2 for an entry that isn't a whole number, so a
    // failure message tells the two apart from a real state.
    const auto mouseState = [&]() -> long long {
        const auto it = view.style.find(style::mouse_state::id);
        return it == view.style.end() ? -1 : zk::fromStyleValue<long long>(it->second.getValue()).value_or(-2);
    };
    // Row 10 is in the band and outside the view, which begins at row 20, so the view can learn of
    // the hover only through the wrapper.
    input->moveTo(wrappers[1]->localPointToGlobal(juce::Point<int>(100, 10)));
    EXPECT_TRUE(runLoopUntil([&] { return mouseState() == 1; })) << mouseState();
    input->button(1, true);
    EXPECT_TRUE(runLoopUntil([&] { return mouseState() == 0; })) << mouseState();
    // The pointer hasn't moved, so letting go returns to the hover state, and no button stays
    // pressed on the display for the next test.
    input->button(1, false);
    EXPECT_TRUE(runLoopUntil([&] { return mouseState() == 1; })) << mouseState();
}

} // namespace
