// The flat look and the button looks on the screen: their hover rows with the pointer moved there
// by XTest, and contact sheets kept as test-output/look/flat-look.png and button-looks.png, each
// checked against the snapshots for one row.
#include "qn/look/tests/BaseLookKit.h"
#include "qn/look/tests/LookWindowKit.h"

#include "qn/look/QNButtonLooks.h"
#include "qn/look/QNColours.h"
#include "qn/look/QNDrawing.h"
#include "qn/look/QNFlatLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using looktest::snapshot;
using qntest::runLoopUntil;

const juce::Colour down{ 0xff5ad9ecu };
const juce::Colour hover{ 0xff477d89u };

class FlatLookWindowTest : public looktest::LookSheetTest
{
protected:
    FlatLookWindowTest()
        : LookSheetTest({ 100, 100, 400, 200 },
                        { { qn::buttonDownColourId, down }, { qn::buttonHoverColourId, hover } })
    {
    }
};

TEST_F(FlatLookWindowTest, FlatLookUnderThePointer)
{
    qn::FlatLookAndFeel look;
    auto* button = place(std::make_unique<juce::TextButton>("flat"), look, { 10, 10, 80, 24 });
    button->setButtonText("Off");
    button->setToggleState(true, juce::dontSendNotification);
    button->setEnabled(false);
    auto* connected = place(std::make_unique<juce::TextButton>("connected"), look, { 100, 10, 80, 24 });
    connected->setButtonText("On");
    connected->setToggleState(true, juce::dontSendNotification);
    connected->setConnectedEdges(juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    auto* box = place(std::make_unique<juce::ComboBox>("flat box"), look, { 10, 50, 150, 24 });
    box->addItem("Flat", 1);
    auto* slider = place(std::make_unique<juce::Slider>(juce::Slider::LinearHorizontal, juce::Slider::NoTextBox),
                         look, { 10, 90, 150, 20 });
    slider->setRange(-1.0, 1.0);
    slider->setValue(0.5, juce::dontSendNotification);
    slider->setColour(qn::valueColourId, down);
    slider->setEnabled(false);
    auto* bipolar = place(std::make_unique<juce::Slider>(juce::Slider::LinearHorizontal, juce::Slider::NoTextBox),
                          look, { 10, 120, 150, 20 });
    bipolar->setRange(-1.0, 1.0);
    bipolar->setValue(-0.5, juce::dontSendNotification);
    bipolar->setColour(qn::valueColourId, down);

    // A toggled-on disabled button has no fill, also under the pointer: JUCE never puts a disabled
    // button in its hover state, so the look's hover fill (FlatLookTest) does not come up here.
    EXPECT_EQ(snapshot(*button).getPixelAt(4, 3).getAlpha(), 0);
    ASSERT_TRUE(hoverOver(*button));
    EXPECT_EQ(snapshot(*button).getPixelAt(4, 3).getAlpha(), 0);
    // An idle combo box shows no background; under the pointer 0xff2a2a2a.
    EXPECT_EQ(snapshot(*box).getPixelAt(100, 4).getAlpha(), 0);
    ASSERT_TRUE(hoverOver(*box));
    EXPECT_EQ(snapshot(*box).getPixelAt(100, 4).getARGB(), 0xff2a2a2au);
    // A disabled slider keeps its colours under the pointer.
    ASSERT_TRUE(hoverOver(*slider));
    const int p = int(slider->getPositionOfValue(0.5)), centre = int(slider->getPositionOfValue(0.0));
    const juce::Image disabled = snapshot(*slider);
    EXPECT_EQ(disabled.getPixelAt((p + centre) / 2, 10).getARGB(), 0xff2e2e2eu);
    EXPECT_EQ(disabled.getPixelAt(p, 10).getARGB(), 0xff3a3a39u);

    // The sheet, the pointer away; the connected button's separators agree with its snapshot.
    parkPointer();
    ASSERT_TRUE(runLoopUntil([&] { return !box->isMouseOver(true); }));
    for (auto& c : owned)
        c->repaint();
    const juce::Image sheet = snapshot(*connected);
    const juce::Image shot = screenshotWhen("flat-look", [&](const juce::Image& s) {
        return onScreen(s, *box, { 100, 4 }) != juce::Colour(0xff2a2a2au) &&
               onScreen(s, *connected, { 0, 12 }) == sheet.getPixelAt(0, 12);
    });
    ASSERT_TRUE(shot.isValid()) << "import -window root failed";
    for (juce::Point<int> q : { juce::Point<int>(0, 12), { 79, 12 }, { 40, 3 } })
        EXPECT_EQ(onScreen(shot, *connected, q), sheet.getPixelAt(q.x, q.y)) << q.toString();
    EXPECT_EQ(onScreen(shot, *connected, { 0, 12 }), juce::Colours::black);
}

TEST_F(FlatLookWindowTest, ButtonLooksUnderThePointer)
{
    qn::IconTextButtonLookAndFeel icon;
    qn::FlatIconTextButtonLookAndFeel flat;
    qn::ABCButtonLookAndFeel abc(qn::getIconFont());
    auto* iconButton = place(std::make_unique<juce::TextButton>("icon"), icon, { 10, 10, 40, 40 });
    iconButton->setButtonText("V");
    auto* flatButton = place(std::make_unique<juce::TextButton>("flat"), flat, { 60, 10, 40, 40 });
    flatButton->setButtonText("A");
    flatButton->setConnectedEdges(juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    flatButton->setToggleState(true, juce::dontSendNotification);
    auto* abcButton = place(std::make_unique<juce::TextButton>("abc"), abc, { 110, 10, 40, 40 });
    abcButton->setButtonText("A");
    auto* abcOwn = place(std::make_unique<juce::TextButton>("abc own"), abc, { 160, 10, 40, 40 });
    abcOwn->setButtonText("A");
    abcOwn->setColour(qn::buttonHoverColourId, juce::Colour(0xffff00ffu));

    // The ABC look's hover colour, with the pointer on the button: 0xff477d89 unless it sets its own.
    ASSERT_TRUE(hoverOver(*abcButton));
    EXPECT_EQ(looktest::mostOpaquePixel(snapshot(*abcButton)).getARGB(), 0xff477d89u);
    ASSERT_TRUE(hoverOver(*abcOwn));
    EXPECT_EQ(looktest::mostOpaquePixel(snapshot(*abcOwn)).getARGB(), 0xffff00ffu);
    EXPECT_EQ(looktest::mostOpaquePixel(snapshot(*abcButton)).getARGB(), 0xff236372u);

    parkPointer();
    ASSERT_TRUE(runLoopUntil([&] { return !abcOwn->isMouseOver(true); }));
    for (auto& c : owned)
        c->repaint();
    const juce::Image flatSnapshot = snapshot(*flatButton);
    const auto glyphAgrees = [&](const juce::Image& s) {
        for (int y = 0; y < 40; ++y)
            for (int x = 1; x < 39; ++x)
                if (flatSnapshot.getPixelAt(x, y).getAlpha() == 255 &&
                    onScreen(s, *flatButton, { x, y }) != flatSnapshot.getPixelAt(x, y))
                    return false;
        return true;
    };
    // Until the screen shows the repaint: on a busy machine the first shots can hold the frame
    // before it.
    const juce::Image shot = screenshotWhen("button-looks", [&](const juce::Image& s) {
        return onScreen(s, *flatButton, { 0, 20 }) == juce::Colours::black &&
               onScreen(s, *abcOwn, { 20, 14 }) != juce::Colour(0xffff00ffu) && glyphAgrees(s);
    });
    ASSERT_TRUE(shot.isValid()) << "import -window root failed";
    // The flat icon-text row: separators and the on-coloured glyph as in its snapshot.
    for (int y = 0; y < 40; ++y)
    {
        EXPECT_EQ(onScreen(shot, *flatButton, { 0, y }), juce::Colours::black) << y;
        EXPECT_EQ(onScreen(shot, *flatButton, { 39, y }), juce::Colours::black) << y;
    }
    int agreeing = 0, glyph = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 1; x < 39; ++x)
            if (flatSnapshot.getPixelAt(x, y).getAlpha() == 255)
            {
                ++glyph;
                agreeing += onScreen(shot, *flatButton, { x, y }) == flatSnapshot.getPixelAt(x, y) ? 1 : 0;
            }
    EXPECT_GT(glyph, 20);
    EXPECT_EQ(agreeing, glyph);
}

} // namespace
