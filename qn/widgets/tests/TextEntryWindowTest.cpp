// The text field, timestamp view, trim view and size editor with real key presses (XTest) in a
// window, pasting through JUCE's clipboard on the display, and their outlines in screenshots.
#include "qn/widgets/tests/EngineRoot.h"
#include "qn/widgets/tests/FieldRecorder.h"
#include "qn/widgets/tests/JuceLoop.h"
#include "qn/widgets/tests/WindowKit.h"

#include "qn/widgets/QNField.h"
#include "qn/widgets/QNSizeEditorView.h"
#include "qn/widgets/QNTimestampView.h"
#include "qn/widgets/QNTrimView.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using qntest::flushMessages;
using qntest::FieldRecorder;
using qntest::runLoopUntil;

// Opaque black, so a pixel that no widget painted reads as black in the screenshots and cannot
// pass for the red or lime outlines tested below.
const juce::Colour backdropColour(0xff000000);

// Subscribes in its constructor, so create it after the view and before the input under test:
// signals sent earlier are not in its counts.
struct StampRecorder
{
    explicit StampRecorder(qn::TimestampView& view)
    {
        observer.when(view.textEntered).call([this](std::string t) { entered.push_back(t); });
        observer.when(view.increment).call([this] { ++increments; });
        observer.when(view.decrement).call([this] { ++decrements; });
    }
    std::vector<std::string> entered;
    int increments = 0, decrements = 0;
    // Declared last and therefore destroyed first, before the vector and the counters that its
    // callbacks write to.
    zk::Observer<StampRecorder> observer{ this };
};

// The base class supplies the window, `backdrop` and `input`. This class adds keyboard focus on
// the backdrop and a recorder for keys that reach it, which together let keysHandled() work.
class TextEntryWindowTest : public qntest::BackdropWindowTest
{
protected:
    TextEntryWindowTest() : BackdropWindowTest({ 100, 100, 600, 400 }, backdropColour) {}

    void SetUp() override
    {
        BackdropWindowTest::SetUp();
        // A skip or fatal failure in the base SetUp() only returns from that function, so it has
        // to be checked here before the backdrop is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // keysHandled() moves the focus to the backdrop. If the backdrop did not want it, JUCE
        // would look for another component to focus, possibly the text field under test.
        backdrop.setWantsKeyboardFocus(true);
        backdrop.addKeyListener(&keys);
    }

    void TearDown() override
    {
        // `keys` belongs to this class and is destroyed before the base class's members, so the
        // backdrop must let go of it here. After a skipped SetUp() it was never added, and JUCE
        // then removes nothing.
        backdrop.removeKeyListener(&keys);
        BackdropWindowTest::TearDown();
    }

    // Focus on the editor, then one key press and release per character.
    ::testing::AssertionResult typeInto(juce::TextEditor& editor, const std::string& text)
    {
        // Empty text is allowed and only moves the focus. Success means that the keys were sent,
        // so callers still wait for their effect before checking it.
        editor.grabKeyboardFocus();
        if (!runLoopUntil([&] { return editor.hasKeyboardFocus(false); }))
            return ::testing::AssertionFailure() << "the editor never had the focus";
        input->typeText(text);
        return ::testing::AssertionSuccess();
    }

    void press(const char* key)
    {
        input->key(key, true);
        input->key(key, false);
    }

    // Sends a key nothing consumes while the window has the focus and waits until the content
    // saw it: every key before it has been handled.
    bool keysHandled()
    {
        // Drops the F9 of an earlier call, which would otherwise end the wait at once.
        keys.keys.clear();
        // This takes the focus from the editor, a side effect the timestamp test relies on to have
        // its text entered.
        backdrop.grabKeyboardFocus();
        press("F9");
        return runLoopUntil([&] {
            for (const auto& k : keys.keys)
                if (k.getKeyCode() == juce::KeyPress::F9Key)
                    return true;
            return false;
        });
    }

    qntest::KeyRecorder keys;
};

TEST_F(TextEntryWindowTest, FieldSignalsFromTyping)
{
    qn::Field field;
    field.setBounds(10, 10, 200, 25);
    backdrop.addAndMakeVisible(field);
    FieldRecorder record(field);
    ASSERT_TRUE(typeInto(field.editor, "5"));
    ASSERT_TRUE(runLoopUntil([&] { return !record.changed.empty(); }));
    // Handles what is still queued, so that a second signal for the same character would show up
    // in the comparison.
    ASSERT_TRUE(flushMessages());
    EXPECT_EQ(record.changed, std::vector<std::string>{ "5" }) << "one character, one change";
    input->typeText("6");
    ASSERT_TRUE(runLoopUntil([&] { return record.changed.size() == 2; }));
    EXPECT_TRUE(record.finished.empty());

    press("Return");
    ASSERT_TRUE(runLoopUntil([&] { return !record.finished.empty(); }));
    // Return repeats the current text as a change, hence the second "56", and also reports it as
    // finished.
    EXPECT_EQ(record.changed, (std::vector<std::string>{ "5", "56", "56" }));
    EXPECT_EQ(record.finished, std::vector<std::string>{ "56" });
    EXPECT_FALSE(field.editor.hasKeyboardFocus(true)) << "return takes the focus away";
}

TEST_F(TextEntryWindowTest, FieldRestrictionRefusesLettersTypedAndPasted)
{
    qn::Field field;
    field.setBounds(10, 10, 200, 25);
    // The 0 sets no length limit: the six characters of "1.23:4" fit further down.
    field.setInputRestrictions(0, ".:0123456789");
    backdrop.addAndMakeVisible(field);
    ASSERT_TRUE(typeInto(field.editor, "1a.2b"));
    ASSERT_TRUE(keysHandled());
    EXPECT_EQ(field.editor.getText(), "1.2");

    juce::SystemClipboard::copyTextToClipboard("3x:4");
    // keysHandled() left the focus on the backdrop, so the editor needs it back before the paste.
    ASSERT_TRUE(typeInto(field.editor, ""));
    // The paste goes in at the caret. With the caret at the end, "1.2" gains "3:4", the pasted
    // text without its x, and becomes "1.23:4".
    field.editor.moveCaretToEnd();
    // Control stays down around the press of v to make the shortcut, and is released afterwards so
    // that it does not modify later keys.
    input->key("Control_L", true);
    press("v");
    input->key("Control_L", false);
    // The text has three characters before the paste, so a greater length means that the paste has
    // arrived.
    EXPECT_TRUE(runLoopUntil([&] { return field.editor.getText().length() > 3; }));
    EXPECT_EQ(field.editor.getText(), "1.23:4");
}

TEST_F(TextEntryWindowTest, FieldOutlineScreenshot)
{
    qntest::EngineRoot engine; // the timestamp's followed colours arrive through its message tasks
    ASSERT_TRUE(engine.isSetUp());
    qn::Field field;
    field.setBounds(10, 10, 200, 25);
    field.style[style::border_color::id] = qn::toZkColor(juce::Colours::red);
    field.style[style::background_color::id] = qn::toZkColor(juce::Colours::black);

    qn::TimestampView stamp;
    stamp.setBounds(10, 60, 200, 22);
    stamp.style["Widget Border Color"] = qn::toZkColor(juce::Colours::lime);
    backdrop.addAndMakeVisible(field);
    backdrop.addAndMakeVisible(stamp);
    ASSERT_TRUE(runLoopUntil([&] {
        return stamp.field->editor.findColour(juce::TextEditor::outlineColourId) == juce::Colours::lime;
    }));
    stamp.field->style[style::background_color::id] = qn::toZkColor(juce::Colours::black);
    ASSERT_TRUE(flushMessages());
    // The screenshot reads the display, so the new colours must have been painted before it is
    // taken.
    ASSERT_TRUE(qntest::repaintAndWait(backdrop)) << "never painted";

    const auto shot = qntest::takeScreenshot("widgets", "field-outline");
    ASSERT_TRUE(shot.isValid()) << "import gave no screenshot";
    const auto o = field.getScreenPosition();
    // The screenshot is indexed in screen coordinates, so each widget-relative point is offset by
    // the widget's screen position.
    const auto at = [&](juce::Point<int> origin, int x, int y) { return shot.getPixelAt(origin.x + x, origin.y + y); };
    // A 1.5-pixel stroke centred at 1.5 covers pixel 1 fully and 0 and 2 partly: from
    // (1.5, 1.5) to (198.5, 23.5).
    for (const auto& p : { juce::Point<int>(1, 12), juce::Point<int>(198, 12), juce::Point<int>(100, 1),
                           juce::Point<int>(100, 23) })
        EXPECT_EQ(at(o, p.x, p.y), juce::Colours::red) << p.toString();
    // The first pixels the stroke does not touch. On the left it spans 0.75 to 2.25, so 3 is
    // clear; on the right 197.75 to 199.25, so 196 is clear; at the bottom 22.75 to 24.25, so 21
    // is clear.
    for (const auto& p : { juce::Point<int>(3, 12), juce::Point<int>(196, 12), juce::Point<int>(100, 3),
                           juce::Point<int>(100, 21) })
        EXPECT_EQ(at(o, p.x, p.y), juce::Colours::black) << p.toString();
    // The stroke covers about a quarter of pixel 0, so its red must lie strictly between none and
    // full.
    EXPECT_LT(at(o, 0, 12).getRed(), 255);
    EXPECT_GT(at(o, 0, 12).getRed(), 0);
    // Corner size 3: the very corner stays clear of the full colour.
    EXPECT_NE(at(o, 1, 1), juce::Colours::red);

    // The timestamp's field: a 2-pixel rectangle over the editor, x 24 to 176.
    const auto s = stamp.field->getScreenPosition();
    // From 24 to 176 the field is 152 pixels wide, so its outline takes columns 0 and 1 and
    // columns 150 and 151. Columns 2 and 149 are the first inside it.
    for (const auto& p : { juce::Point<int>(0, 11), juce::Point<int>(1, 11), juce::Point<int>(150, 11),
                           juce::Point<int>(151, 11), juce::Point<int>(70, 0), juce::Point<int>(70, 21) })
        EXPECT_EQ(at(s, p.x, p.y), juce::Colours::lime) << p.toString();
    for (const auto& p : { juce::Point<int>(2, 11), juce::Point<int>(149, 11), juce::Point<int>(70, 2) })
        EXPECT_EQ(at(s, p.x, p.y), juce::Colours::black) << p.toString();
}

TEST_F(TextEntryWindowTest, TimestampTypingAndButtons)
{
    qn::TimestampView view;
    view.setBounds(10, 10, 200, 22);
    backdrop.addAndMakeVisible(view);
    StampRecorder record(view);
    auto& editor = view.field->editor;
    ASSERT_TRUE(typeInto(editor, "1a2"));
    // Besides waiting for the keys, this moves the focus off the editor, and that is what enters
    // "12".
    ASSERT_TRUE(keysHandled());
    EXPECT_EQ(editor.getText(), "12");
    ASSERT_EQ(record.entered, std::vector<std::string>{ "12" }) << "the focus moved away";

    // "+" clicked with the real pointer: one increment, the text stays.
    const auto plus = view.plusButton->getScreenBounds().getCentre();
    input->moveTo(plus);
    input->button(1, true);
    input->button(1, false);
    ASSERT_TRUE(runLoopUntil([&] { return record.increments > 0; }));
    ASSERT_TRUE(flushMessages());
    EXPECT_EQ(record.increments, 1);
    EXPECT_EQ(record.decrements, 0);
    EXPECT_EQ(editor.getText(), "12");
    // Takes the pointer off the button, to a point outside the test window.
    input->moveTo({ 1400, 880 });

    // A text set without typing is entered at the next focus change.
    view.setText("00:01:02.5");
    // Forgets the "12" entered earlier, so that the wait below can only end on the new text.
    record.entered.clear();
    editor.grabKeyboardFocus();
    ASSERT_TRUE(runLoopUntil([&] { return editor.hasKeyboardFocus(false); }));
    backdrop.grabKeyboardFocus();
    ASSERT_TRUE(runLoopUntil([&] { return !record.entered.empty(); }));
    EXPECT_EQ(record.entered, std::vector<std::string>{ "00:01:02.5" });
}

TEST_F(TextEntryWindowTest, TrimFieldsRefuseTypingWhileDisabled)
{
    qn::TrimView trim;
    trim.setBounds(10, 10, 230, 82);
    backdrop.addAndMakeVisible(trim);
    trim.setEditorsEnabled(false);
    for (auto* stamp : { trim.startStamp.get(), trim.endStamp.get() })
    {
        auto& editor = stamp->field->editor;
        // JUCE gives no keyboard focus to a disabled component, so the 1 typed next must not end
        // up in the editor.
        editor.grabKeyboardFocus();
        EXPECT_FALSE(editor.hasKeyboardFocus(false));
        input->typeText("1");
        ASSERT_TRUE(keysHandled());
        EXPECT_EQ(editor.getText(), "");
    }
    trim.setEditorsEnabled(true);
    auto& editor = trim.endStamp->field->editor;
    ASSERT_TRUE(typeInto(editor, "7"));
    ASSERT_TRUE(keysHandled());
    EXPECT_EQ(editor.getText(), "7");
}

TEST_F(TextEntryWindowTest, SizeEditorTypedAndScreenshot)
{
    qn::SizeEditorView view;
    view.setMaximumSize(4096, 4096);
    view.setFallbackSize(1920, 1080);
    view.style[style::text_color::id] = qn::toZkColor(juce::Colours::red);
    view.setBounds(10, 10, 300, 55);
    backdrop.addAndMakeVisible(view);
    std::vector<int> widths;
    struct Recorder
    {
        std::vector<int>* out;
        zk::Observer<Recorder> observer{ this };
    } recorder{ &widths };
    recorder.observer.when(view.widthChanged).call([&](int v) { widths.push_back(v); });
    ASSERT_TRUE(typeInto(view.widthField->editor, "1920"));
    // The key is named by its keysym, as press() expects, and completes the expression "1920/2".
    press("slash");
    input->typeText("2");
    press("Return");
    ASSERT_TRUE(runLoopUntil([&] { return !widths.empty(); }));
    // A single entry shows that neither the digits nor the slash signalled a width; only Return
    // did, with 1920 / 2 = 960.
    EXPECT_EQ(widths, std::vector<int>{ 960 });
    EXPECT_EQ(view.widthField->editor.getText(), "960");

    ASSERT_TRUE(flushMessages());
    ASSERT_TRUE(qntest::repaintAndWait(backdrop)) << "never painted";
    const auto shot = qntest::takeScreenshot("widgets", "size-editor");
    ASSERT_TRUE(shot.isValid()) << "import gave no screenshot";
    // The "x" in the gap (60 to 90), below the header (20), the spacing (0 here) and 5 more.
    const auto o = view.getScreenPosition();
    // The box starts inside out, so any matching pixel sets all four edges. If none matches, x1
    // stays -1 and the assertion after the loops fails.
    int x0 = 1000, y0 = 1000, x1 = -1, y1 = -1;
    // The columns are limited to the gap, which keeps the red text of the fields out. The rows
    // start at 0, so an x drawn too high would show in y0.
    for (int y = 0; y < 55; ++y)
        for (int x = 60; x < 90; ++x)
        {
            const auto p = shot.getPixelAt(o.x + x, o.y + y);
            // The thresholds also accept the darker red of antialiased edges, not just the pure
            // text colour.
            if (p.getRed() > 128 && p.getGreen() < 100)
            {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
        }
    ASSERT_GE(x1, 0) << "no x drawn";
    // The gap's middle is (60 + 90) / 2 = 75. Vertically the x has 25 to 55 to itself, with its
    // middle at 40. The tolerances allow for the glyph's own shape.
    EXPECT_NEAR((x0 + x1) / 2.0, 75.0, 1.5);
    EXPECT_NEAR((y0 + y1) / 2.0, 40.0, 2.5);
    EXPECT_GE(y0, 25);
}

} // namespace
