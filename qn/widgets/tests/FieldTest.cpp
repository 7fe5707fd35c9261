// The text field's signals from its editor's posted messages, its colours, the timestamp view's
// layout and colours, the trim view, the size editor's entry rule and layout, the arrow buttons'
// drawing and the expressions behind the size editor; no display needed.
#include "qn/widgets/tests/EngineRoot.h"
#include "qn/widgets/tests/FieldRecorder.h"
#include "qn/widgets/tests/JuceLoop.h"

#include "qn/app/QNExpression.h"
#include "qn/widgets/QNArrowButtons.h"
#include "qn/widgets/QNField.h"
#include "qn/widgets/QNSizeEditorView.h"
#include "qn/widgets/QNTimestampView.h"
#include "qn/widgets/QNTrimView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qntest::flushMessages;
using qntest::FieldRecorder;
using qntest::runLoopUntil;

// Gathers what the view's two size signals emit, in the order they come. The callbacks capture
// `this`, so a recorder has to stay where it was built and must not be copied or moved.
struct SizeRecorder
{
    explicit SizeRecorder(qn::SizeEditorView& view)
    {
        observer.when(view.widthChanged).call([this](int v) { widths.push_back(v); });
        observer.when(view.heightChanged).call([this](int v) { heights.push_back(v); });
    }
    std::vector<int> widths, heights;
    // Declared after the vectors, so it is destroyed before them and they outlive the observer
    // whose callbacks fill them.
    zk::Observer<SizeRecorder> observer{ this };
};

// The second argument of setText decides whether the signal follows. When it does, it comes
// through a posted message, so each check for silence has to say whether the loop has run yet.
TEST(FieldTest, SetTextNotifiesOnlyLater)
{
    qn::Field field;
    FieldRecorder record(field);
    field.setText(std::string("quiet"), false);
    // Without this flush the next check would pass even if a message were still waiting.
    ASSERT_TRUE(flushMessages());
    EXPECT_TRUE(record.changed.empty());

    // The two escaped bytes are one accented letter in UTF-8. Getting them back unchanged shows
    // that the text survives the trip through the editor's own string type.
    field.setText(std::string("told \xc3\xa9"), true);
    EXPECT_TRUE(record.changed.empty()) << "not before the loop runs";
    ASSERT_TRUE(flushMessages());
    // Comparing the whole vector also proves that "quiet" did not turn up late.
    EXPECT_EQ(record.changed, std::vector<std::string>{ "told \xc3\xa9" });
    EXPECT_TRUE(record.finished.empty());

    // A focus loss ends the editing: the text, then the end, each read from the editor.
    field.textEditorFocusLost(field.editor);
    // Just the last entry is compared, so the focus loss may or may not repeat the text; the end
    // of editing must come exactly once.
    EXPECT_EQ(record.changed.back(), "told \xc3\xa9");
    EXPECT_EQ(record.finished, std::vector<std::string>{ "told \xc3\xa9" });
}

TEST(FieldTest, ColoursFromProperties)
{
    using E = juce::TextEditor;
    const auto red = qn::toZkColor(juce::Colours::red);
    qn::Field field;
    // The colours written at construction come before the field listens: the editor has none of its
    // own (the look's scheme may well be white too).
    EXPECT_FALSE(field.editor.isColourSpecified(E::textColourId));
    EXPECT_FALSE(field.editor.isColourSpecified(E::outlineColourId));

    // With no colour of its own the editor looks this one up in its look, so the value is kept for
    // comparison instead of being assumed.
    const auto before = field.editor.findColour(E::outlineColourId);
    field.style[style::border_color::id] = 7; // an integer
    // A value that is not a colour is ignored: the lookup gives the same result as before, and no
    // override is stored on the editor.
    EXPECT_EQ(field.editor.findColour(E::outlineColourId), before);
    EXPECT_FALSE(field.editor.isColourSpecified(E::focusedOutlineColourId));

    // The editor colours each property writes. The border sets two of them, so the outline keeps
    // its colour when the editor gains focus.
    const struct
    {
        const char* property;
        std::vector<int> ids;
    } cases[] = {
        { "Border Color", { E::outlineColourId, E::focusedOutlineColourId } },
        { "Text Color", { E::textColourId } },
        { "Background Color", { E::backgroundColourId } },
    };
    for (const auto& c : cases)
    {
        field.style[c.property] = red;
        for (int id : c.ids)
            EXPECT_EQ(field.editor.findColour(id), juce::Colours::red) << c.property << " " << id;
    }
    // Other names change nothing.
    field.style["Primary Color"] = qn::toZkColor(juce::Colours::blue);
    // Still red from the last case of the loop, although another colour property has just been set
    // to blue.
    EXPECT_EQ(field.editor.findColour(E::backgroundColourId), juce::Colours::red);
}

TEST(TimestampViewTest, Layout)
{
    // "-" takes up to 24 from the left, the field gets width - 48 but not less than 0, and "+"
    // starts where "-" ends plus that unclamped strip. At 200 that is 24 + 152 = 176. At 10, "-"
    // shrinks to 10 and the strip is -38, so "+" lands at 10 - 38 = -28.
    const struct
    {
        int width;
        juce::Rectangle<int> minus, field, plus;
    } cases[] = {
        { 200, { 0, 0, 24, 22 }, { 24, 0, 152, 22 }, { 176, 0, 24, 22 } },
        // Narrower than 48: the field's strip is -18, so "+" moves back over "-".
        { 30, { 0, 0, 24, 22 }, { 24, 0, 0, 22 }, { 6, 0, 24, 22 } },
        { 48, { 0, 0, 24, 22 }, { 24, 0, 0, 22 }, { 24, 0, 24, 22 } },
        { 10, { 0, 0, 10, 22 }, { 10, 0, 0, 22 }, { -28, 0, 24, 22 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.width);
        qn::TimestampView view;
        view.setBounds(0, 0, c.width, 22);
        EXPECT_EQ(view.minusButton->getBounds(), c.minus);
        EXPECT_EQ(view.field->getBounds(), c.field);
        EXPECT_EQ(view.plusButton->getBounds(), c.plus);
    }
}

// Colours set on the outer view have to end up on the editor inside its field, two levels down.
TEST(TimestampViewTest, WidgetColoursReachTheEditor)
{
    // Built before the view, and so destroyed after it.
    qntest::EngineRoot engine; // followed properties arrive through its message tasks
    ASSERT_TRUE(engine.isSetUp());
    qn::TimestampView view;
    auto& editor = view.field->editor;
    view.style["Widget Text Color"] = qn::toZkColor(juce::Colours::orange);
    view.style["Widget Border Color"] = qn::toZkColor(juce::Colours::cyan);
    // The followed values arrive on the message loop.
    EXPECT_TRUE(runLoopUntil([&] {
        // Both colours are in one condition because they may arrive in separate messages; waiting
        // for the first alone could leave the loop too early.
        return editor.findColour(juce::TextEditor::textColourId) == juce::Colours::orange
               && editor.findColour(juce::TextEditor::outlineColourId) == juce::Colours::cyan;
    }));
    // Read without another wait: the focused outline is set together with the plain one.
    EXPECT_EQ(editor.findColour(juce::TextEditor::focusedOutlineColourId), juce::Colours::cyan);
}

TEST(TrimViewTest, LayoutAlphaAndALostField)
{
    qn::TrimView trim;
    // Two equal columns with a gap of 30 between them: (230 - 30) / 2 = 100, so the second starts
    // at 130.
    trim.setBounds(0, 0, 230, 82);
    EXPECT_EQ(trim.startItem->getBounds(), juce::Rectangle<int>(0, 0, 100, 58));
    EXPECT_EQ(trim.endItem->getBounds(), juce::Rectangle<int>(130, 0, 100, 58));
    EXPECT_EQ(trim.startItem->text, "Start");
    EXPECT_EQ(trim.endItem->text, "End");
    ASSERT_NE(trim.startStamp.get(), nullptr);
    // The stamp is the item's child, and startStamp is a second handle to the same object. That is
    // why the handle can become null later in this test.
    EXPECT_EQ(trim.startItem->child.get(), trim.startStamp.get());

    // Disabling dims the whole view and reaches down to the text editors. JUCE reports a component
    // as disabled when one of its parents is.
    trim.setEditorsEnabled(false);
    EXPECT_NEAR(trim.getAlpha(), 0.5f, 0.01f); // stored as a byte
    EXPECT_FALSE(trim.startStamp->isEnabled());
    EXPECT_FALSE(trim.endStamp->field->editor.isEnabled());
    trim.setEditorsEnabled(true);
    EXPECT_FLOAT_EQ(trim.getAlpha(), 1.0f);
    EXPECT_TRUE(trim.endStamp->field->editor.isEnabled());

    // The start field goes with its item view; the handle lets go of it.
    trim.removeChildComponent(trim.startItem.get());
    trim.startItem.reset();
    EXPECT_EQ(trim.startStamp.get(), nullptr);
    // With one stamp gone the call must still work, disabling the stamp that is left and dimming
    // the view.
    trim.setEditorsEnabled(false);
    EXPECT_FALSE(trim.endStamp->isEnabled());
    EXPECT_NEAR(trim.getAlpha(), 0.5f, 0.01f); // stored as a byte
    // The layout also has to cope with the missing item. The end column keeps its place as if the
    // other were there: (300 - 30) / 2 = 135, starting at 165.
    trim.setBounds(0, 0, 300, 82);
    EXPECT_EQ(trim.endItem->getBounds(), juce::Rectangle<int>(165, 0, 135, 58));
}

TEST(SizeEditorViewTest, EntryRule)
{
    // An entry is evaluated, rounded to an int and cut to the maximum; one that fails or comes out
    // below 1 gives the fallback. So "5000" becomes 4096, while "0.4" rounds to 0 and becomes
    // 1920. Limits and fallbacks differ between width and height, so mixing the two up would show.
    const struct
    {
        const char* text;
        bool height;
        int expected;
    } cases[] = {
        { "1920/2", false, 960 },  { "abc", false, 1920 }, { "0", false, 1920 },    { "-5", false, 1920 },
        // Too large for an int: not evaluating, so the fallback.
        { "99999999999", false, 1920 }, { "5000", false, 4096 }, { "2.5", false, 2 }, { "0.4", false, 1920 },
        { "1080*2", true, 2160 },  { "xyz", true, 1080 },  { "-99999999999", true, 1080 }, { "9000", true, 3000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        // A new view for each case, so the recorded vectors hold that one entry's signals and
        // nothing carries over.
        qn::SizeEditorView view;
        view.setMaximumSize(4096, 3000);
        view.setFallbackSize(1920, 1080);
        SizeRecorder record(view);
        auto& widths = record.widths;
        auto& heights = record.heights;
        qn::Field& field = *(c.height ? view.heightField : view.widthField);
        // Set without notifying, which leaves the focus loss below as the one event that can
        // trigger the evaluation.
        field.setText(std::string(c.text), false);
        // What the editor's focus loss calls.
        field.textEditorFocusLost(field.editor);
        EXPECT_EQ(c.height ? heights : widths, std::vector<int>{ c.expected });
        // Committing one size must not emit the other.
        EXPECT_TRUE((c.height ? widths : heights).empty());
        // The result is written back over what was typed, so "1920/2" reads "960" afterwards.
        EXPECT_EQ(field.editor.getText(), juce::String(c.expected));
    }
}

TEST(SizeEditorViewTest, FieldsAndColumns)
{
    qn::SizeEditorView view;
    // JUCE visits lower numbers first, so Tab goes from the width to the height.
    EXPECT_EQ(view.widthField->getExplicitFocusOrder(), 1);
    EXPECT_EQ(view.heightField->getExplicitFocusOrder(), 2);
    EXPECT_EQ(view.widthItem->text, "Width");
    EXPECT_EQ(view.heightItem->text, "Height");
    // Unset: the fallback 1 of both sizes.
    view.widthField->setText(std::string("junk"), false);
    view.widthField->textEditorFocusLost(view.widthField->editor);
    EXPECT_EQ(view.widthField->editor.getText(), "1");

    // Columns of 60 with a gap of 30, each cut to what is left. At 120 the second gets 120 - 90 =
    // 30. At 75 just 15 remain for the gap, so the second sits at 75 with no width. At 40 the
    // first is cut as well.
    const struct
    {
        int width;
        juce::Rectangle<int> w, h;
    } cases[] = {
        { 500, { 0, 0, 60, 55 }, { 90, 0, 60, 55 } },
        { 150, { 0, 0, 60, 55 }, { 90, 0, 60, 55 } },
        { 120, { 0, 0, 60, 55 }, { 90, 0, 30, 55 } },
        { 90, { 0, 0, 60, 55 }, { 90, 0, 0, 55 } },
        { 75, { 0, 0, 60, 55 }, { 75, 0, 0, 55 } },
        { 40, { 0, 0, 40, 55 }, { 40, 0, 0, 55 } },
    };
    for (const auto& c : cases)
    {
        view.setBounds(0, 0, c.width, 55);
        EXPECT_EQ(view.widthItem->getBounds(), c.w) << c.width;
        EXPECT_EQ(view.heightItem->getBounds(), c.h) << c.width;
    }
    view.style["Widget Width"] = 100;
    // The last case left the view 40 wide, so this is a real size change and JUCE lays it out
    // again. The second column now starts at 100 + 30 = 130.
    view.setBounds(0, 0, 500, 55);
    EXPECT_EQ(view.heightItem->getBounds(), juce::Rectangle<int>(130, 0, 100, 55));

    view.setWidth(640);
    EXPECT_EQ(view.widthField->editor.getText(), "640");
}

TEST(ArrowButtonsTest, TrianglesAndFills)
{
    qn::ArrowDarkLeftButton left("left");
    qn::ArrowDarkRightButton right;
    EXPECT_EQ(left.getName(), "left");
    EXPECT_EQ(left.getWidth(), 20);
    EXPECT_EQ(right.getHeight(), 20);
    // Wider than tall, so a painter that swapped width and height would put its triangle in the
    // wrong place.
    left.setSize(40, 20);
    right.setSize(40, 20);

    const struct
    {
        const char* name;
        bool over, down;
        juce::Colour fill;
    } states[] = {
        { "at rest", false, false, juce::Colour(0xd7000000) },
        { "under the mouse", true, false, juce::Colour(0xd7ffffff) },
        { "pressed", true, true, juce::Colour(0xff5ad9ec) },
    };
    // Calling paintButton directly lets the test choose the hover and pressed flags without a
    // mouse. An edge at x 26 means the last inked pixel is 25, hence boxes 8 wide and a right tip
    // at pixel 21, not 22. The inside points lie away from the blended edges.
    const struct
    {
        const char* name;
        std::function<void(juce::Graphics&, bool, bool)> paint;
        juce::Rectangle<int> ink;
        juce::Point<int> tip, inside;
    } arrows[] = {
        // Left: x 26 -> 18 -> 26, y 6 -> 10 -> 14; right: x 14 -> 22 -> 14.
        { "left", [&](juce::Graphics& g, bool o, bool d) { left.paintButton(g, o, d); }, { 18, 6, 8, 8 }, { 18, 9 },
          { 24, 10 } },
        { "right", [&](juce::Graphics& g, bool o, bool d) { right.paintButton(g, o, d); }, { 14, 6, 8, 8 }, { 21, 9 },
          { 15, 10 } },
    };
    for (const auto& a : arrows)
        for (const auto& s : states)
        {
            SCOPED_TRACE(testing::Message() << a.name << " " << s.name);
            // Cleared to transparent, so a pixel with some alpha must come from the button.
            juce::Image image(juce::Image::ARGB, 40, 20, true);
            {
                // The inner block ends the Graphics before the pixels are read.
                juce::Graphics g(image);
                a.paint(g, s.over, s.down);
            }
            // The box starts inside out. If nothing is painted it keeps a negative size, which
            // matches neither arrow's ink.
            int x0 = 40, y0 = 20, x1 = -1, y1 = -1;
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 40; ++x)
                    if (image.getPixelAt(x, y).getAlpha() > 0)
                    {
                        x0 = std::min(x0, x);
                        y0 = std::min(y0, y);
                        x1 = std::max(x1, x);
                        y1 = std::max(y1, y);
                    }
            EXPECT_EQ(juce::Rectangle<int>(x0, y0, x1 - x0 + 1, y1 - y0 + 1), a.ink);
            const auto p = image.getPixelAt(a.inside.x, a.inside.y);
            // The image stores colours multiplied by their alpha, so reading a half-transparent
            // one back can be off by a step or two.
            EXPECT_NEAR(p.getAlpha(), s.fill.getAlpha(), 1);
            EXPECT_NEAR(p.getRed(), s.fill.getRed(), 2);
            EXPECT_NEAR(p.getGreen(), s.fill.getGreen(), 2);
            EXPECT_NEAR(p.getBlue(), s.fill.getBlue(), 2);
            // The tip covers just part of its pixel, so its exact alpha is not checked.
            EXPECT_GT(image.getPixelAt(a.tip.x, a.tip.y).getAlpha(), 0) << "the tip";
        }
}

TEST(ExpressionTest, DoubleAndIntForms)
{
    // The int form rounds halves to the even neighbour, 2.5 to 2 and 3.5 to 4, and fails where the
    // result does not fit: INF and 2147483648 are good doubles but not ints. The smallest int is
    // written as a subtraction because its digits alone exceed the int range.
    const struct
    {
        const char* text;
        bool ok;
        double value;
        bool intOk;
        int intValue;
    } cases[] = {
        { "1920/2", true, 960.0, true, 960 },
        { "2.5", true, 2.5, true, 2 },
        { "3.5", true, 3.5, true, 4 },
        { "2*(3+1)", true, 8.0, true, 8 },
        { "INF", true, std::numeric_limits<double>::infinity(), false, 0 },
        { "abc", false, 0.0, false, 0 },
        { "1+", false, 0.0, false, 0 },
        { "2147483647", true, 2147483647.0, true, 2147483647 },
        { "2147483648", true, 2147483648.0, false, 0 },
        { "-2147483648", true, -2147483648.0, true, -2147483647 - 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        // No case evaluates to -7, so finding it afterwards proves that a failed evaluation leaves
        // the output untouched.
        double d = -7.0;
        EXPECT_EQ(qn::evaluateExpression(c.text, d), c.ok);
        EXPECT_EQ(d, c.ok ? c.value : -7.0);
        int i = -7;
        EXPECT_EQ(qn::evaluateExpression(c.text, i), c.intOk);
        EXPECT_EQ(i, c.intOk ? c.intValue : -7);
    }
}

} // namespace
