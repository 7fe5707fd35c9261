// Shortcut overlays over real parameter buttons in a window on the test display, checked on
// screenshots: their buttons and labels, the overlay colour blended over what was there before,
// the selection's corner brackets and the recolouring when the mode changes.
#include "qn/control/tests/ManagerSupport.h"
#include "qn/control/QNMultipleShortcutComponent.h"
#include "qn/control/QNParamShortcutComponent.h"
#include "params/parameters/ZKParamRange.h"
#include "qn/widgets/QNParamButton.h"
#include "qn/widgets/QNTextButton.h"
#include "qn/widgets/tests/WindowKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using Widget = qn::ParamButton<qn::QNTextButton>;

const juce::Colour backdropColour(0xff303030);

class ShortcutOverlayWindowTest : public qntest::ManagerTest
{
protected:
    void SetUp() override
    {
        qntest::ManagerTest::SetUp();
        // A failed assertion in the base set-up returns from that function only, so this one has
        // to check for it and stop.
        if (HasFatalFailure())
            return;
        qntest::ignoreXErrors();
        input = qntest::XTestInput::open();
        // Without an input connection the test is skipped, not failed. TearDown still runs after a
        // skip, which is why it uses resets that accept empty pointers.
        if (!input)
            GTEST_SKIP() << qntest::XTestInput::error();
        // The pointer away from the window, so no button is drawn hovered.
        input->moveTo({ 1900, 1070 });
        controller = qn::ParamShortcutComponentController::getInstance(&info());
        // Covers x from 100 to 580 and y from 100 to 300, well clear of the pointer's resting
        // place.
        window = std::make_unique<qntest::TestWindow>(juce::Rectangle<int>(100, 100, 480, 200));
        ASSERT_TRUE(window->shown()) << "the test window never showed";
        backdrop.setBounds(window->content().getLocalBounds());
        window->content().addAndMakeVisible(backdrop);
    }
    // The widgets go first, while the window that shows them and the controller they registered
    // with still exist.
    void TearDown() override
    {
        widgets.clear();
        window.reset();
        input.reset();
        controller.reset();
        qn::ParamShortcutComponentController::deleteInstance();
        qntest::ManagerTest::TearDown();
    }

    Widget& widget(const std::string& path, int types, juce::Rectangle<int> bounds)
    {
        // A bool parameter: the button edits it whole.
        auto param = publish(std::make_shared<zk::Param<bool>>("P", false), path);
        widgets.push_back(std::make_unique<Widget>(""));
        auto& w = *widgets.back();
        w.setBounds(bounds);
        w.setShortcutTypes(types);
        // Placed on the backdrop before it gets its parameter, so the widget is already part of
        // the window when an overlay may be made for it.
        backdrop.addAndMakeVisible(w);
        w.setParam(param);
        return w;
    }
    std::shared_ptr<qn::Shortcut> note(qntest::TestManager& m, const std::string& path, int number)
    {
        return m.createAndAddShortcut(qn::Path(path, -1),
                                      qn::RawInputMessage(juce::MidiMessage::noteOn(1, number, (juce::uint8)127)),
                                      zk::Subtarget(), false);
    }
    void mode(int m)
    {
        info().setMappingModeQuietly(m);
        controller->mappingModeChanged(m);
    }
    static juce::Colour at(const juce::Image& shot, const juce::Component& c, int x, int y)
    {
        // Turns a point inside the component into a pixel of the screenshot, which is taken to
        // begin at the screen's origin. With the component's corner at 110, 210 the point 6, 6
        // reads pixel 116, 216.
        const auto o = c.getScreenPosition();
        return shot.getPixelAt(o.x + x, o.y + y);
    }
    // The overlay colour over what the pixel showed before, as the renderer blends it.
    static juce::Colour blended(juce::Colour under, juce::Colour over)
    {
        // Mixes by the alpha of over. With alpha 0xB3, about 0.70, a red value of 56 over one of
        // 48 gives 48 + 8 * 0.70, roughly 54.
        return under.overlaidWith(over);
    }
    // Compares channel by channel and ignores alpha. The default tolerance leaves room for
    // rounding: 52 and 54 count as near, 51 and 54 do not.
    static bool near(juce::Colour a, juce::Colour b, int tolerance = 2)
    {
        return std::abs(int(a.getRed()) - int(b.getRed())) <= tolerance
               && std::abs(int(a.getGreen()) - int(b.getGreen())) <= tolerance
               && std::abs(int(a.getBlue()) - int(b.getBlue())) <= tolerance;
    }

    std::unique_ptr<qntest::XTestInput> input;
    std::unique_ptr<qntest::TestWindow> window;
    qntest::Backdrop backdrop{ backdropColour };
    std::shared_ptr<qn::ParamShortcutComponentController> controller;
    std::vector<std::unique_ptr<Widget>> widgets;
};

TEST_F(ShortcutOverlayWindowTest, MappingShowsButtonsColourAndSelection)
{
    auto& midi = manager(2);
    // Made for the keyboard mode at the end of the test; no shortcut is added to it.
    manager(1);
    note(midi, "/win/three", 60);
    note(midi, "/win/three", 62);
    note(midi, "/win/three", 64);
    auto selected = note(midi, "/win/one", 67);
    auto& three = widget("/win/three", 2, { 10, 10, 300, 24 });
    auto& one = widget("/win/one", 2, { 10, 60, 150, 20 });
    // Types 3 is 1 + 2, so this widget has an overlay in both modes. It has no shortcuts, which
    // leaves its area free of buttons for reading the plain colour.
    auto& bare = widget("/win/bare", 3, { 10, 110, 150, 40 });

    ASSERT_TRUE(qntest::repaintAndWait(backdrop)) << "never painted";
    const auto before = qntest::takeScreenshot("control", "overlays-before");
    ASSERT_TRUE(before.isValid()) << "import gave no screenshot";
    // Away from the overlay's border and from any label.
    const juce::Point<int> probe(6, 6);
    // Read before any overlay exists. Both later comparisons blend over this value, so it must be
    // the widget's own colour.
    const auto under = at(before, bare, probe.x, probe.y);

    // The mode comes first, as it creates the overlays; the selection is then announced to them
    // and arrives with the flush.
    mode(2);
    info().setSelection({ selected }, true);
    ASSERT_TRUE(qntest::flushMessages());
    auto* overlayThree = three.getShortcutComponent();
    auto* overlayOne = one.getShortcutComponent();
    auto* overlayBare = bare.getShortcutComponent();
    ASSERT_NE(overlayThree, nullptr);
    ASSERT_NE(overlayOne, nullptr);
    ASSERT_NE(overlayBare, nullptr);
    const auto& buttons = overlayThree->getMultipleShortcutComponent().getButtons();
    ASSERT_EQ(buttons.size(), 3u);
    std::vector<std::string> labels;
    for (auto* b : buttons)
        labels.push_back(b->getButtonText().toStdString());
    EXPECT_NE(std::find(labels.begin(), labels.end(), "1/C4"), labels.end());

    const juce::Colour midiColour(0xB338887Eu);
    ASSERT_TRUE(qntest::repaintAndWait(backdrop)) << "never painted";
    // The same condition is checked again below on the picture returned, so a picture that does
    // not match fails with both colours printed.
    const auto shot = qntest::takeScreenshotWhen("control", "overlays-midi", [&](const juce::Image& s) {
        return near(at(s, *overlayBare, probe.x, probe.y), blended(under, midiColour));
    });
    ASSERT_TRUE(shot.isValid()) << "import gave no screenshot";
    EXPECT_TRUE(near(at(shot, *overlayBare, probe.x, probe.y), blended(under, midiColour)))
        << at(shot, *overlayBare, probe.x, probe.y).toDisplayString(true) << " for "
        << blended(under, midiColour).toDisplayString(true);
    // Every button shows its label: white text somewhere in its area.
    for (auto* b : buttons)
    {
        SCOPED_TRACE(b->getButtonText());
        // The search ends at the first bright pixel, as the flag stops both loops.
        bool white = false;
        const auto area = b->getBounds();
        for (int y = area.getY(); y < area.getBottom() && !white; ++y)
            for (int x = area.getX(); x < area.getRight() && !white; ++x)
                white = at(shot, *overlayThree, x, y).getBrightness() > 0.9f;
        EXPECT_TRUE(white);
    }
    // Corner brackets of the selection inside the 1-pixel inset: arms of min(w/3, h/3, 12).
    const int arm = std::min({ (overlayOne->getWidth() - 2) / 3, (overlayOne->getHeight() - 2) / 3, 12 });
    // An overlay of 150 by 20, for example, has min(49, 6, 12) = 6. Very short arms would put the
    // points on and off a bracket too close together to tell apart.
    ASSERT_GT(arm, 2);
    // With an arm of 6, the points at 6 lie on a bracket and those at 8 are past its end. In the
    // bottom right corner of an overlay 20 high, y = 18 is on the bracket and y = 11 is beyond it.
    const struct
    {
        int x, y;
        bool white;
    } corners[] = {
        { 1, 1, true },
        { 1, arm, true },
        { arm, 1, true },
        { 1, arm + 2, false },
        { arm + 2, 1, false },
        { overlayOne->getWidth() - 2, overlayOne->getHeight() - 2, true },
        { overlayOne->getWidth() - 2, overlayOne->getHeight() - arm - 3, false },
    };
    for (const auto& c : corners)
    {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        // The wider tolerance of 8 accepts a slightly blended white. It also makes the points
        // beyond an arm stricter, as they must differ from white by more than that.
        EXPECT_EQ(near(at(shot, *overlayOne, c.x, c.y), juce::Colours::white, 8), c.white)
            << at(shot, *overlayOne, c.x, c.y).toDisplayString(true);
    }

    // Keyboard mode recolours the overlays that take it.
    const juce::Colour keyColour(0xB31F71A5u);
    mode(1);
    ASSERT_TRUE(qntest::repaintAndWait(backdrop)) << "never painted";
    const auto keys = qntest::takeScreenshotWhen("control", "overlays-keyboard", [&](const juce::Image& s) {
        // Blended over the pixel from before the mapping, not over the MIDI picture: the new
        // colour has to replace the old one, not lie on top of it.
        return near(at(s, *overlayBare, probe.x, probe.y), blended(under, keyColour));
    });
    ASSERT_TRUE(keys.isValid()) << "import gave no screenshot";
    EXPECT_TRUE(near(at(keys, *overlayBare, probe.x, probe.y), blended(under, keyColour)));
    // Its types are 2 alone, so keyboard mode hides this overlay instead of recolouring it.
    EXPECT_FALSE(overlayThree->isVisible());
    mode(0);
}

} // namespace
