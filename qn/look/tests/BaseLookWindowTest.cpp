// The base look on the screen: a contact sheet of its components under the test display's pointer
// (XTest), kept as test-output/look/base-look.png, and the alert windows it creates.
#include "qn/look/tests/BaseLookKit.h"
#include "qn/look/tests/LookWindowKit.h"
#include "qn/look/tests/WindowState.h"

#include "qn/app/QNNativeWindow.h"
#include "qn/look/QNColours.h"
#include "qn/look/QNKestrovaLookAndFeelInstance.h"
#include "qn/widgets/QNTextButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using looktest::snapshot;
using qntest::runLoopUntil;

const juce::Colour down{ 0xff5ad9ecu };
const juce::Colour hover{ 0xff477d89u };
const juce::Colour tick{ 0xff00c000u };

// A text button that counts its paints.
struct CountedButton : qn::QNTextButton
{
    using qn::QNTextButton::QNTextButton;
    void paintButton(juce::Graphics& g, bool over, bool isDown) override
    {
        ++paints;
        qn::QNTextButton::paintButton(g, over, isDown);
    }
    std::atomic<int> paints{ 0 };
};

// A combo box that counts its paints, and repaints when the pointer comes and goes: JUCE's does not
// by itself, and the pointer enters through its text label, which passes the events on to it.
struct CountedComboBox : juce::ComboBox
{
    using juce::ComboBox::ComboBox;
    void mouseEnter(const juce::MouseEvent& e) override
    {
        juce::ComboBox::mouseEnter(e);
        repaint();
    }
    void mouseExit(const juce::MouseEvent& e) override
    {
        juce::ComboBox::mouseExit(e);
        repaint();
    }
    void paint(juce::Graphics& g) override
    {
        ++paints;
        if (isMouseOver(true))
            ++hoveredPaints;
        juce::ComboBox::paint(g);
    }
    std::atomic<int> paints{ 0 };
    std::atomic<int> hoveredPaints{ 0 };
};

class BaseLookWindowTest : public looktest::LookWindowTest
{
protected:
    void TearDown() override
    {
        qn::KestrovaLookAndFeelInstance::setAlertRandom(nullptr);
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        input.reset();
    }

    qn::KestrovaLookAndFeelInstance look;
};

TEST_F(BaseLookWindowTest, ContactSheet)
{
    qntest::TestWindow window({ 100, 100, 720, 260 });
    ASSERT_TRUE(window.shown()) << "the test window never showed";
    juce::Component& sheet = window.content();
    sheet.setLookAndFeel(&look);
    sheet.setColour(qn::buttonDownColourId, down);
    sheet.setColour(qn::buttonHoverColourId, hover);
    sheet.setColour(qn::tickColourId, tick);

    std::vector<std::unique_ptr<juce::Component>> owned;
    const auto place = [&](auto component, juce::Rectangle<int> bounds) {
        auto* raw = component.get();
        sheet.addAndMakeVisible(*raw);
        raw->setBounds(bounds);
        owned.push_back(std::move(component));
        return raw;
    };

    // Row 1: text buttons.
    place(std::make_unique<juce::TextButton>("plain"), { 10, 10, 80, 24 })->setButtonText("Plain");
    auto* square = place(std::make_unique<juce::TextButton>("square"), { 100, 10, 80, 24 });
    square->setButtonText("Square");
    square->getProperties().set("Rounded", false);
    auto* connected = place(std::make_unique<juce::TextButton>("connected"), { 190, 10, 80, 24 });
    connected->setButtonText("Left");
    connected->setConnectedEdges(juce::Button::ConnectedOnLeft);
    auto* toggled = place(std::make_unique<juce::TextButton>("toggled"), { 280, 10, 80, 24 });
    toggled->setButtonText("On");
    toggled->setToggleState(true, juce::dontSendNotification);
    place(std::make_unique<juce::TextButton>("cueSetButton"), { 370, 10, 80, 24 })->setButtonText("Cue");
    auto* counted = place(std::make_unique<CountedButton>("styled"), { 460, 10, 80, 24 });
    counted->setButtonText("Styled");

    // Row 2: tick boxes and labels.
    auto* ticked = place(std::make_unique<juce::ToggleButton>("Ticked"), { 10, 50, 110, 20 });
    ticked->setToggleState(true, juce::dontSendNotification);
    place(std::make_unique<juce::ToggleButton>("Unticked"), { 130, 50, 110, 20 });
    auto* disabled = place(std::make_unique<juce::ToggleButton>("Disabled"), { 250, 50, 110, 20 });
    disabled->setToggleState(true, juce::dontSendNotification);
    disabled->setEnabled(false);
    place(std::make_unique<juce::Label>("small", "Volume"), { 370, 50, 80, 20 })->getProperties().set("small", true);
    place(std::make_unique<juce::Label>("plain label", "Volume"), { 460, 50, 80, 20 });

    // Row 3: combo boxes, one filled in the accent colour.
    auto* accentBox = place(std::make_unique<CountedComboBox>("accent"), { 10, 90, 150, 24 });
    accentBox->setColour(juce::ComboBox::buttonColourId, qn::colours::accent);
    accentBox->setColour(qn::buttonHoverColourId, hover);
    accentBox->addItem("Accent", 1);
    accentBox->setSelectedId(1);
    auto* otherBox = place(std::make_unique<juce::ComboBox>("other"), { 180, 90, 150, 24 });
    otherBox->setColour(qn::buttonHoverColourId, hover);
    otherBox->addItem("Control", 1);
    otherBox->setSelectedId(1);

    // Row 4: progress bars.
    double progress[] = { -0.5, 0.5, 2.0 };
    for (int i = 0; i < 3; ++i)
    {
        auto* bar = place(std::make_unique<juce::ProgressBar>(progress[i]), { 10 + 160 * i, 130, 150, 16 });
        bar->setTextToDisplay("");
    }

    ASSERT_TRUE(runLoopUntil([&] { return counted->paints > 0; })) << "the sheet was never painted";

    // A style change repaints the text button.
    counted->listen("Font Size");
    counted->paints = 0;
    counted->style["Font Size"] = zk::StyleValue(std::in_place_type<long long>, 12LL);
    EXPECT_TRUE(runLoopUntil([&] { return counted->paints > 0; }));

    // Under the pointer, the accent fill turns into the hover colour; any other fill stays.
    ASSERT_TRUE(hoverOver(*accentBox));
    EXPECT_EQ(snapshot(*accentBox).getPixelAt(100, 12).getARGB(), hover.getARGB());
    ASSERT_TRUE(hoverOver(*otherBox));
    EXPECT_EQ(snapshot(*otherBox).getPixelAt(100, 12).getARGB(), qn::colours::control.getARGB());
    EXPECT_EQ(snapshot(*accentBox).getPixelAt(100, 12).getARGB(), qn::colours::accent.getARGB());
    // Leave the accent box hovered, and on the screen so, for the screenshot.
    accentBox->hoveredPaints = 0;
    ASSERT_TRUE(hoverOver(*accentBox));
    ASSERT_TRUE(runLoopUntil([&] { return accentBox->hoveredPaints > 0; })) << accentBox->paints;

    const juce::Image shot = screenshotWhen("base-look", [&](const juce::Image& s) {
        return onScreen(s, *accentBox, { 100, 12 }) == hover;
    });
    ASSERT_TRUE(shot.isValid()) << "import -window root failed";
    // The screen agrees with the snapshots: the toggled face, the ticked box's fill, the hovered box.
    const auto onScreenArgb = [&](juce::Component& c, juce::Point<int> p) { return onScreen(shot, c, p).getARGB(); };
    EXPECT_EQ(onScreenArgb(*toggled, { 40, 3 }), snapshot(*toggled).getPixelAt(40, 3).getARGB());
    EXPECT_EQ(onScreenArgb(*toggled, { 40, 3 }), down.getARGB());
    EXPECT_EQ(onScreenArgb(*ticked, { 10, 10 }), tick.getARGB());
    EXPECT_EQ(onScreenArgb(*disabled, { 10, 10 }), 0xffd3d3d3u);
    EXPECT_EQ(onScreenArgb(*accentBox, { 100, 12 }), hover.getARGB());

    for (auto& c : owned)
        sheet.removeChildComponent(c.get());
    sheet.setLookAndFeel(nullptr);
}

// The buttons of an alert: result, return and escape keys, letter keys.
struct AlertButton
{
    const char* name;
    int result;
    std::vector<juce::KeyPress> keys;
    std::vector<juce::KeyPress> notKeys;
};

std::vector<juce::TextButton*> buttonsOf(juce::AlertWindow& alert)
{
    std::vector<juce::TextButton*> found;
    for (auto* child : alert.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*>(child))
            found.push_back(b);
    return found;
}

TEST_F(BaseLookWindowTest, AlertWindowsButtonsAndLevel)
{
    using juce::KeyPress;
    const KeyPress ret(KeyPress::returnKey), esc(KeyPress::escapeKey);
    const struct
    {
        const char* name;
        int count;
        juce::String b1, b2, b3;
        std::vector<AlertButton> expected;
    } cases[] = {
        { "one", 1, "OK", "", "", { { "OK", 0, { ret, esc }, {} } } },
        { "two", 2, "Save", "Discard", "",
          { { "Save", 1, { ret, KeyPress('s') }, { esc } }, { "Discard", 0, { esc, KeyPress('d') }, { ret } } } },
        { "two, same letter", 2, "Keep", "Kill", "",
          { { "Keep", 1, { ret, KeyPress('k') }, {} }, { "Kill", 0, { esc }, { KeyPress('k') } } } },
        { "three", 3, "Yes", "No", "Cancel",
          { { "Yes", 1, { KeyPress('y') }, { ret, esc } },
            { "No", 2, { KeyPress('n') }, { esc } },
            { "Cancel", 0, { esc }, { KeyPress('c') } } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<juce::AlertWindow> alert(look.createAlertWindow(
            "Title", "Message", c.b1, c.b2, c.b3, juce::MessageBoxIconType::NoIcon, c.count, nullptr));
        ASSERT_NE(alert, nullptr);
        ASSERT_NE(alert->getPeer(), nullptr);
        const auto buttons = buttonsOf(*alert);
        ASSERT_EQ(buttons.size(), c.expected.size());
        for (const auto& e : c.expected)
        {
            SCOPED_TRACE(e.name);
            const auto it = std::find_if(buttons.begin(), buttons.end(),
                                         [&](juce::TextButton* b) { return b->getButtonText() == e.name; });
            ASSERT_NE(it, buttons.end());
            EXPECT_EQ((*it)->getCommandID(), e.result);
            for (const auto& k : e.keys)
                EXPECT_TRUE((*it)->isRegisteredForShortcut(k)) << k.getTextDescription();
            for (const auto& k : e.notKeys)
                EXPECT_FALSE((*it)->isRegisteredForShortcut(k)) << k.getTextDescription();
        }
        // Raised: the level service had the alert's own window, kind 2 and offset 1 (level 1001),
        // and the window carries the above state for the window manager.
        const qn::WindowLevelCall call = qn::getLastWindowLevelCall();
        EXPECT_EQ(call.view, alert->getPeer()->getNativeHandle());
        EXPECT_EQ(call.type, 2);
        EXPECT_EQ(call.offset, 1);
        EXPECT_EQ(call.level, 1001);
        EXPECT_TRUE(looktest::hasAboveState(alert->getPeer()->getNativeHandle()));
    }
}

TEST_F(BaseLookWindowTest, AlertBackgroundKeepsItsPartPerWindow)
{
    // As in the application, the alerts draw with the default look.
    juce::LookAndFeel::setDefaultLookAndFeel(&look);
    juce::Random seeded(1234);
    qn::KestrovaLookAndFeelInstance::setAlertRandom(&seeded);
    const auto open = [&] {
        std::unique_ptr<juce::AlertWindow> alert(look.createAlertWindow(
            "Title", "A message long enough to give the box some width", "OK", "", "",
            juce::MessageBoxIconType::NoIcon, 1, nullptr));
        alert->setVisible(true);
        alert->toFront(false);
        return alert;
    };
    // The box's background away from its text and button: a band along the top.
    const auto background = [](const juce::Image& shot, juce::Rectangle<int> screen) {
        return shot.getClippedImage(screen.withHeight(8).reduced(4, 0)).createCopy();
    };
    const auto screenshot = [&](juce::AlertWindow& alert, const char* name) {
        alert.repaint();
        runLoopUntil([] { return false; }, std::chrono::milliseconds(300));
        return background(qntest::takeScreenshot("look", name), alert.getScreenBounds());
    };

    auto first = open();
    ASSERT_TRUE(runLoopUntil([&] { return first->isShowing(); }));
    const juce::Image firstShot = screenshot(*first, "alert-first");
    ASSERT_TRUE(firstShot.isValid());
    const juce::Image firstAgain = screenshot(*first, "alert-first-again");
    EXPECT_TRUE(looktest::sameImage(firstShot, firstAgain)) << "repainting moved the picture";
    // The tint shows: the swirls are bluish over the panel grey.
    const juce::Colour sample = firstShot.getPixelAt(firstShot.getWidth() / 2, 4);
    EXPECT_GE(sample.getBlue(), sample.getRed());
    first.reset();

    auto second = open();
    ASSERT_TRUE(runLoopUntil([&] { return second->isShowing(); }));
    const juce::Image secondShot = screenshot(*second, "alert-second");
    ASSERT_TRUE(secondShot.isValid());
    ASSERT_EQ(secondShot.getBounds(), firstShot.getBounds());
    EXPECT_FALSE(looktest::sameImage(firstShot, secondShot)) << "a new window kept the old offset";
    second.reset();

    // The offsets come from the generator handed in: the same seed shows the first part again.
    juce::Random reseeded(1234);
    qn::KestrovaLookAndFeelInstance::setAlertRandom(&reseeded);
    auto third = open();
    ASSERT_TRUE(runLoopUntil([&] { return third->isShowing(); }));
    EXPECT_TRUE(looktest::sameImage(firstShot, screenshot(*third, "alert-third")));
}

} // namespace
