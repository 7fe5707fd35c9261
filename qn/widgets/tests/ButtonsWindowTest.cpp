// The fold and font buttons checked by pixels in one screenshot, the fold button's keys through
// XTest, and the combo box's pressed state from clicks entering through the window's peer.
#include "qn/widgets/tests/JuceLoop.h"
#include "qn/widgets/tests/WindowKit.h"

#include "qn/look/QNColourIds.h"
#include "qn/widgets/QNComboBox.h"
#include "qn/widgets/QNFoldButton.h"
#include "qn/widgets/QNFontButton.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using qntest::runLoopUntil;
using Source = juce::MouseInputSource::InputSourceType;

// Both colours are opaque, so a screenshot pixel can be compared with them directly.
const juce::Colour backdropColour(0xff204060);
const juce::Colour face(0xffffffff);

// Places components on the backdrop and feeds mouse events straight into the window's peer,
// without moving the real pointer. The fixture owns the components, so references returned by add
// stay valid until TearDown.
class ButtonsWindowTest : public qntest::BackdropWindowTest
{
protected:
    ButtonsWindowTest() : BackdropWindowTest({ 100, 100, 600, 400 }, backdropColour) {}

    void SetUp() override
    {
        BackdropWindowTest::SetUp();
        // A skip or fatal failure in the base returns just from the base's SetUp, so it has to be
        // tested here before the window is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        peer = window->content().getPeer();
        ASSERT_NE(peer, nullptr);
        time = juce::Time::currentTimeMillis();
        send(outside, {}); // JUCE drops a new source's first event
    }

    void TearDown() override
    {
        // peer is still null when SetUp stopped early. Otherwise the pointer leaves the components
        // before they are destroyed.
        if (peer != nullptr)
            send(outside, {});
        juce::PopupMenu::dismissAllActiveMenus();
        qntest::flushMessages();
        // The components go while the backdrop's window is still up, before the base takes it
        // down.
        owned.clear();
        BackdropWindowTest::TearDown();
    }

    // A press is an event whose mods hold a button, and a release is one without. Events carry a
    // clock of their own that advances 300 ms per call, however fast the test runs.
    void send(juce::Point<float> position, juce::ModifierKeys mods)
    {
        time += 300;
        peer->handleMouseEvent(Source::mouse, position, mods, juce::MouseInputSource::defaultPressure,
                               juce::MouseInputSource::defaultOrientation, time);
    }

    template <typename T>
    T& add(std::unique_ptr<T> c, juce::Rectangle<int> bounds)
    {
        c->setBounds(bounds);
        backdrop.addAndMakeVisible(*c);
        auto& ref = *c;
        // Growing the vector moves the unique_ptrs, not the components, so the reference taken
        // before the move stays good.
        owned.push_back(std::move(c));
        return ref;
    }

    // Face, hover, down and outline get different colours, so a sampled pixel tells which one was
    // painted. The text is empty to keep glyphs off the sampled points.
    qn::FontButton& addFontButton(int style, juce::Rectangle<int> bounds, int connected = 0)
    {
        auto& b = add(std::make_unique<qn::FontButton>("font"), bounds);
        b.setButtonText({});
        b.setBackgroundStyle(style);
        b.setConnectedEdges(connected);
        b.setColour(juce::TextButton::buttonColourId, face);
        b.setColour(juce::TextButton::textColourOffId, juce::Colours::black);
        b.setColour(juce::TextButton::textColourOnId, juce::Colours::black);
        b.setColour(qn::buttonHoverColourId, juce::Colours::yellow);
        b.setColour(qn::buttonDownColourId, juce::Colours::orange);
        b.setColour(qn::buttonTextHoverColourId, juce::Colours::black);
        b.setColour(qn::buttonOutlineColourId, juce::Colours::red);
        b.setColour(qn::buttonOutlineHoverColourId, juce::Colours::lime);
        return b;
    }

    const juce::Point<float> outside{ 590.0f, 390.0f };
    std::vector<std::unique_ptr<juce::Component>> owned;
    juce::ComponentPeer* peer = nullptr;
    juce::int64 time = 0;
};

TEST_F(ButtonsWindowTest, ButtonsScreenshot)
{
    struct Fold
    {
        juce::Rectangle<int> bounds;
        bool toggled;
    };
    // Both toggle states appear at 100 and at 30 pixels, to show that the triangle does not grow
    // with the button.
    const std::vector<Fold> folds = { { { 10, 10, 100, 100 }, false }, { { 120, 10, 30, 30 }, false },
                                      { { 160, 10, 100, 100 }, true }, { { 270, 10, 30, 30 }, true } };
    std::vector<qn::FoldButton*> foldButtons;
    for (const auto& f : folds)
    {
        auto& b = add(std::make_unique<qn::FoldButton>(), f.bounds);
        b.setToggleState(f.toggled, juce::dontSendNotification);
        foldButtons.push_back(&b);
    }
    auto& connectedRight = addFontButton(0, { 10, 150, 60, 30 }, juce::Button::ConnectedOnRight);
    auto& linesOnly = addFontButton(2, { 80, 150, 60, 30 }, juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnBottom);
    auto& disabled = addFontButton(0, { 150, 150, 60, 40 });
    // Inside a solid glyph the pixels have the exact label colour, while thin strokes would be
    // mostly blended edges.
    disabled.setButtonText(juce::String::fromUTF8("\xe2\x96\x88")); // a full block: a solid glyph
    disabled.setFont(juce::Font(30.0f));
    disabled.setEnabled(false);
    auto& outlineAtRest = addFontButton(4, { 220, 150, 60, 30 });
    auto& outlineHovered = addFontButton(4, { 290, 150, 60, 30 });
    // The mouse over the second outline button, through the peer.
    send(outlineHovered.getBounds().getCentre().toFloat(), {});
    // Checked before the screenshot, so a mouse event that missed its button is not mistaken for a
    // painting error.
    ASSERT_TRUE(outlineHovered.isOver());
    ASSERT_FALSE(outlineAtRest.isOver());
    ASSERT_TRUE(qntest::flushMessages());
    ASSERT_TRUE(qntest::repaintAndWait(backdrop)) << "never painted";

    const auto shot = qntest::takeScreenshot("widgets", "buttons");
    ASSERT_TRUE(shot.isValid()) << "import gave no screenshot";
    // Component coordinates are turned into screen coordinates and used as image indices, which
    // needs a screenshot that starts at the screen's origin with one image pixel per screen pixel.
    const auto at = [&](const juce::Component& c, int x, int y) {
        const auto o = c.getScreenPosition();
        return shot.getPixelAt(o.x + x, o.y + y);
    };
    // Edge pixels of filled paths come out a step or two below full coverage.
    const auto near = [](juce::Colour a, juce::Colour b) {
        // Each channel may differ by up to 3: 252 passes for 255, 251 does not. Alpha is not
        // compared.
        return std::abs(int(a.getRed()) - int(b.getRed())) <= 3 && std::abs(int(a.getGreen()) - int(b.getGreen())) <= 3
               && std::abs(int(a.getBlue()) - int(b.getBlue())) <= 3;
    };

    // Fold buttons: the same triangle in the top-left 12 pixels at any size; (8, 4) lies only in
    // the down-pointing one, (3, 8) only in the right-pointing one.
    for (size_t i = 0; i < folds.size(); ++i)
    {
        SCOPED_TRACE(testing::Message() << "fold button " << i);
        const auto& b = *foldButtons[i];
        // Toggling swaps which of the two points is grey, so a triangle pointing the wrong way
        // fails both checks.
        EXPECT_EQ(at(b, 8, 4), folds[i].toggled ? backdropColour : juce::Colours::grey);
        EXPECT_EQ(at(b, 3, 8), folds[i].toggled ? juce::Colours::grey : backdropColour);
        for (int y = 0; y < b.getHeight(); ++y)
            for (int x = 0; x < b.getWidth(); ++x)
            {
                // Everything outside the 12 by 12 corner must be backdrop, which is 10000 - 144 =
                // 9856 pixels for the large button. ASSERT stops at the first wrong one instead of
                // reporting thousands.
                if (x >= 12 || y >= 12)
                {
                    ASSERT_EQ(at(b, x, y), backdropColour) << x << ", " << y;
                }
            }
    }

    // Style 0 connected on the right: square right corners, rounded left ones.
    EXPECT_TRUE(near(at(connectedRight, 59, 0), face));
    // The button is 60 by 30, so its last column is 59 and its last row 29. The centre is sampled
    // as well, to show that the face is there at all.
    EXPECT_TRUE(near(at(connectedRight, 59, 29), face));
    EXPECT_FALSE(near(at(connectedRight, 0, 0), face));
    EXPECT_FALSE(near(at(connectedRight, 0, 29), face));
    EXPECT_TRUE(near(at(connectedRight, 30, 15), face));

    // Style 2: the lines of its connected edges, nothing else.
    EXPECT_EQ(at(linesOnly, 0, 10), juce::Colours::black);
    // Connected on the left and at the bottom, it has lines at x = 0 and y = 29; the right and top
    // edges and the centre must show the backdrop.
    EXPECT_EQ(at(linesOnly, 30, 29), juce::Colours::black);
    EXPECT_EQ(at(linesOnly, 59, 10), backdropColour);
    EXPECT_EQ(at(linesOnly, 30, 0), backdropColour);
    EXPECT_EQ(at(linesOnly, 30, 15), backdropColour);

    // Disabled style 0: the label in 0xFF161514.
    int labelPixels = 0;
    // Blended edge pixels do not match and are not counted. More than 20 exact matches among 2400
    // pixels is enough, as the glyph's size depends on the font.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            labelPixels += at(disabled, x, y) == juce::Colour(0xff161514) ? 1 : 0;
    EXPECT_GT(labelPixels, 20);

    // Style 4: a 2-pixel outline at (1, 1) in 0x1000BA68 at rest, 0x1000BA69 under the mouse.
    EXPECT_EQ(at(outlineAtRest, 1, 15), juce::Colours::red);
    // The two buttons differ in nothing but position and pointer, so the changed outline comes
    // from hovering.
    EXPECT_EQ(at(outlineHovered, 1, 15), juce::Colours::lime);
    EXPECT_EQ(at(outlineAtRest, 30, 15), backdropColour) << "no face in style 4";
}

// JUCE offers a key that the focused component does not use to its parents. The recorder on the
// backdrop therefore shows which keys the button let through.
TEST_F(ButtonsWindowTest, FoldButtonKeys)
{
    qntest::KeyRecorder recorder;
    backdrop.addKeyListener(&recorder);
    const struct
    {
        const char* key;
        bool ignoreKeys;
        bool toggles;
    } cases[] = {
        { "Return", false, true },
        { "Return", true, false },
        { "space", true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.key << (c.ignoreKeys ? " ignored" : ""));
        auto button = std::make_unique<qn::FoldButton>();
        button->setClickingTogglesState(true);
        button->setIgnoreKeys(c.ignoreKeys);
        auto& b = add(std::move(button), { 10, 10, 100, 100 });
        b.grabKeyboardFocus();
        // Keys go to the focused component, and focus may arrive through the message loop, so it
        // is awaited before any key is sent.
        ASSERT_TRUE(runLoopUntil([&] { return b.hasKeyboardFocus(false); })) << "no keyboard focus";
        // Keys from an earlier case would satisfy the wait below at once.
        recorder.keys.clear();
        input->key(c.key, true);
        input->key(c.key, false);
        if (c.toggles)
            EXPECT_TRUE(runLoopUntil([&] { return b.getToggleState(); }));
        else
        {
            // The key passed the button by and reached its parent.
            EXPECT_TRUE(runLoopUntil([&] { return recorder.keys.size() > 0; }));
            // Lets a late toggle arrive before its absence is checked.
            ASSERT_TRUE(qntest::flushMessages());
            EXPECT_FALSE(b.getToggleState());
        }
        // The next case puts its button in the same place. This one leaves the backdrop but stays
        // in owned until TearDown.
        backdrop.removeChildComponent(&b);
    }
    backdrop.removeKeyListener(&recorder);
}

TEST_F(ButtonsWindowTest, ComboBoxPressedOnlyByAPlainLeftClick)
{
    // Stores the pressed flag that the combo box hands to its look, which makes the state readable
    // without comparing pixels.
    struct PressLook : juce::LookAndFeel_V4
    {
        void drawComboBox(juce::Graphics&, int, int, bool isButtonDown, int, int, int, int, juce::ComboBox&) override
        {
            pressed = isButtonDown;
        }
        bool pressed = false;
    } look;
    auto& box = add(std::make_unique<qn::QNComboBox>("box"), { 10, 10, 200, 24 });
    box.setLookAndFeel(&look);
    box.addItem("First", 1);
    // Painting into an off-screen image calls drawComboBox at once, so the answer does not wait
    // for the window's next repaint.
    const auto pressedNow = [&] {
        juce::Image image(juce::Image::ARGB, 200, 24, true);
        juce::Graphics g(image);
        box.paintEntireComponent(g, true);
        return look.pressed;
    };
    const juce::ModifierKeys left(juce::ModifierKeys::leftButtonModifier);
    const struct
    {
        const char* name;
        juce::ModifierKeys mods;
        bool pressed;
    } cases[] = {
        { "left", left, true },
        { "right", juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier), false },
        { "ctrl and left", left.withFlags(juce::ModifierKeys::ctrlModifier), false },
    };
    const auto inside = box.getBounds().getCentre().toFloat();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Brings the pointer over the box with no button down, so that the next event with a
        // button counts as a press.
        send(inside, {});
        // JUCE takes the keys of a mouse event from the keyboard state, not from the event.
        const auto keys = juce::ModifierKeys::currentModifiers;
        // For Ctrl and left this leaves just Ctrl in the global state, and the event adds the
        // button. The saved keys are put back after the release, so the next case starts from the
        // same state.
        juce::ModifierKeys::currentModifiers = c.mods.withoutMouseButtons();
        send(inside, c.mods);
        EXPECT_EQ(pressedNow(), c.pressed);
        send(inside, {});
        juce::ModifierKeys::currentModifiers = keys;
        EXPECT_FALSE(pressedNow()) << "released";
        // A press may have opened the box's menu, which must not take the next case's events.
        juce::PopupMenu::dismissAllActiveMenus();
        ASSERT_TRUE(qntest::flushMessages());
    }
    // look is a local and ends with the test, while the box lives until TearDown and must not keep
    // pointing to it.
    box.setLookAndFeel(nullptr);
}

} // namespace
