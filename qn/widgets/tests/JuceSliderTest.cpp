// The slider, look and viewport of the patched JUCE copy, without a display.
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace {

// Against the packaged headers this does not compile: there the text box is a plain Label.
[[maybe_unused]] void textBoxIsNumeric(juce::LookAndFeel_V4& lf, juce::Slider& s)
{
    // The function is never called: decltype evaluates nothing, so the check is made wholly at
    // compile time, on the declared return type.
    static_assert(std::is_same_v<decltype(lf.createSliderTextBox(s)), juce::NumericLabel*>);
}

// Looks through the direct children only and gives null if none is a numeric label. The slider
// owns the box and replaces it on a look change, so a pointer from before such a change must be
// fetched again.
juce::NumericLabel* textBoxOf(juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::NumericLabel*>(child))
            return label;
    return nullptr;
}

// Compares the two conversions. Display text rounds to the set decimals, so 0.125 at two gives
// "0.13"; editor text keeps the precision, "0.125". With trailing zeroes off, display shortens
// whole values only (2.0 gives "2", 2.5 stays "2.50"), while the editor text drops any padding
// (2.5 gives "2.5").
TEST(JuceSliderTest, TextsFromValues)
{
    enum Conversion { display, editor };
    const struct
    {
        int decimals; // -1: left at the slider's default
        bool trailingZeroes;
        Conversion conversion;
        double value;
        const char* text;
    } cases[] = {
        { -1, true, display, 0.5, "0.500" },
        { 2, false, display, 2.0, "2" },
        { 2, false, display, -3.0, "-3" },
        { 2, false, display, 2.5, "2.50" },
        { 2, false, display, 0.125, "0.13" },
        { 2, true, display, 2.0, "2.00" },
        { 2, true, editor, 2.5, "2.50" },
        { 2, false, editor, 2.5, "2.5" },
        { 2, true, editor, 2.0, "2.00" },
        { 2, false, editor, 2.0, "2" },
        { 2, true, editor, 2.123456, "2.12346" },
        { 2, false, editor, 2.123456, "2.12346" },
        { 2, true, editor, 0.125, "0.125" },
        { 2, false, editor, 0.125, "0.125" },
        { 0, true, display, 2.6, "3" },
        { 0, true, display, -2.6, "-3" },
        { 0, true, editor, 2.4, "2" },
        { 0, true, display, 1234567.0, "1234567" },
        { 0, true, editor, 1234567.0, "1234567" },
        // Trailing zeroes off prints a whole value with no decimals: an integer, not "1.23457e+06".
        { 3, false, display, 1234567.0, "1234567" },
        { 3, false, editor, 1234567.0, "1234567" },
    };
    for (const auto& c : cases)
    {
        // A new slider for each row, so no setting carries over; -1 leaves the default of three
        // decimals, which is why 0.5 reads "0.500".
        juce::Slider slider;
        if (c.decimals >= 0)
            slider.setNumDecimalPlacesToDisplay(c.decimals);
        slider.setDisplayTrailingZeroes(c.trailingZeroes);
        const auto text = c.conversion == display ? slider.getTextFromValue(c.value)
                                                  : slider.getEditorTextFromValue(c.value);
        EXPECT_EQ(text.toStdString(), c.text)
            << (c.conversion == display ? "display" : "editor") << " text of " << c.value << ", "
            << c.decimals << " decimals, trailing zeroes " << c.trailingZeroes;
    }
}

// The number of decimals must not follow the range's interval: it stays at 3 for steps of 0.01 and
// of 1.0, until the owner sets another.
TEST(JuceSliderTest, DecimalsAreTheOwnersAlone)
{
    juce::Slider slider;
    EXPECT_EQ(slider.getNumDecimalPlacesToDisplay(), 3);
    slider.setRange(0.0, 1.0, 0.01);
    EXPECT_EQ(slider.getNumDecimalPlacesToDisplay(), 3);
    EXPECT_EQ(slider.getTextFromValue(0.5).toStdString(), "0.500");
    slider.setRange(0.0, 1000.0, 1.0);
    EXPECT_EQ(slider.getTextFromValue(0.5).toStdString(), "0.500");
    slider.setTextValueSuffix(" ms");
    // The suffix belongs to both conversions, after the padded number.
    EXPECT_EQ(slider.getTextFromValue(0.5).toStdString(), "0.500 ms");
    EXPECT_EQ(slider.getEditorTextFromValue(0.5).toStdString(), "0.500 ms");
}

// The box shows the slider's text as the numeric label stores it, and edits the editor text.
TEST(JuceSliderTest, TextBoxHoldsBothTexts)
{
    juce::Slider slider(juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft);
    // An interval of 0 means no steps, so 1.125 is stored as given and the difference between the
    // two texts comes from formatting alone.
    slider.setRange(0.0, 10.0, 0.0);
    slider.setNumDecimalPlacesToDisplay(2);
    auto* box = textBoxOf(slider);
    ASSERT_NE(box, nullptr);

    const struct
    {
        double value;
        bool trailingZeroes;
        const char* shown;
        const char* edited;
    } cases[] = {
        { 2.0, true, "2", "2" }, // "2.00" from the slider, normalised by the label
        { 2.5, true, "2.50", "2.50" },
        { 2.5, false, "2.50", "2.5" },
        { 1.125, true, "1.13", "1.125" },
    };
    for (const auto& c : cases)
    {
        // Rows two and three share the value 2.5 and differ only in this switch, so the box has to
        // follow the switch too: its edit text goes from "2.50" to "2.5" while the shown text
        // stays.
        slider.setDisplayTrailingZeroes(c.trailingZeroes);
        slider.setValue(c.value, juce::dontSendNotification);
        EXPECT_EQ(box->getText().toStdString(), c.shown) << c.value;
        EXPECT_EQ(box->getEditText().toStdString(), c.edited) << c.value;
    }

    // A look change makes a new box that keeps both texts.
    juce::LookAndFeel_V4 other;
    slider.setLookAndFeel(&other);
    // The earlier pointer belonged to the replaced box, so the new one is looked up before use.
    box = textBoxOf(slider);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getText().toStdString(), "1.13");
    EXPECT_EQ(box->getEditText().toStdString(), "1.125");
    // `other` is destroyed before the slider, being declared after it, so the slider must let go
    // of it first.
    slider.setLookAndFeel(nullptr);
}

// The least numeric label the slider needs: it tidies numbers and edits from its edit text.
TEST(JuceSliderTest, NumericLabelTidiesNumbers)
{
    // Decimals go only when all of them are zero: "1.000 ms" becomes "1 ms" with its suffix kept,
    // and "12.50" stays. A bare point goes as well, and "-0.00" loses its sign.
    const struct
    {
        const char* given;
        const char* shown;
    } cases[] = {
        { "1.000 ms", "1 ms" }, { "12.50", "12.50" }, { "3.", "3" },   { "-0.00", "0" },
        { "abc", "abc" },       { "x2.5", "x" },      { "-2.000", "-2" }, { "", "" },
        // A time code keeps its digits; tidied as a number it would read "00::".
        { "00:01:23.456", "00:01:23.456" }, { "-00:00:05.000", "-00:00:05.000" },
    };
    for (const auto& c : cases)
    {
        // Both setters must tidy alike, so one expected text serves for the shown and the edit
        // text.
        juce::NumericLabel label("n", "");
        label.setText(c.given, juce::dontSendNotification);
        EXPECT_EQ(label.getText().toStdString(), c.shown) << c.given;
        label.setEditText(c.given);
        EXPECT_EQ(label.getEditText().toStdString(), c.shown) << c.given;
    }
    juce::NumericLabel initial("n", "1.000");
    EXPECT_EQ(initial.getText().toStdString(), "1.000") << "the initial text stays";
    // The same string as the initial text, yet it must not be passed over as unchanged, since only
    // setText tidies it.
    initial.setText("1.000", juce::dontSendNotification);
    EXPECT_EQ(initial.getText().toStdString(), "1") << "the first setText tidies";

    // Typing the shown text over a different edit text is a change.
    juce::NumericLabel label("n", "");
    label.setText("7", juce::dontSendNotification);
    // Sets the two texts apart. Typing "7" then equals the shown text but not the edit text "7.5",
    // and has to count as one change.
    label.setEditText("7.5");
    int changes = 0;
    label.onTextChange = [&] { ++changes; };
    label.setEditable(true);
    label.showEditor();
    ASSERT_NE(label.getCurrentTextEditor(), nullptr);
    EXPECT_EQ(label.getCurrentTextEditor()->getText().toStdString(), "7.5") << "the editor starts from the edit text";
    // Stands in for typing; false keeps the editor from sending a change message of its own.
    label.getCurrentTextEditor()->setText("7", false);
    // False keeps what the editor holds; true would discard it and leave "7.5" as the edit text.
    label.hideEditor(false);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(label.getText().toStdString(), "7");
    EXPECT_EQ(label.getEditText().toStdString(), "7");
}

// With steps of 0.1, snapping takes 0.54 to 0.5 and 0.96 to 1.0. Without it the value is kept as
// set, apart from the clamp to 0 and 1.
TEST(JuceSliderTest, SnappingSwitch)
{
    const struct
    {
        bool snaps;
        double set;
        double expected;
    } cases[] = {
        { true, 0.54, 0.5 },
        { false, 0.54, 0.54 },
        { false, 1.7, 1.0 }, // still clamped to the range
        { false, -0.2, 0.0 },
        { true, 0.96, 1.0 },
    };
    for (const auto& c : cases)
    {
        juce::Slider slider;
        slider.setRange(0.0, 1.0, 0.1);
        slider.setSnapsToInterval(c.snaps);
        slider.setValue(c.set, juce::dontSendNotification);
        EXPECT_DOUBLE_EQ(slider.getValue(), c.expected) << c.set << " with snapping " << c.snaps;
    }

    // Switching snapping on leaves the current value until the next change.
    juce::Slider slider;
    slider.setRange(0.0, 1.0, 0.1);
    slider.setSnapsToInterval(false);
    slider.setValue(0.54, juce::dontSendNotification);
    slider.setSnapsToInterval(true);
    // Snapping at the switch would have given 0.5 here.
    EXPECT_DOUBLE_EQ(slider.getValue(), 0.54);
}

// Checks the track's length and value positions against each other, so no pixel numbers of a
// particular look are written down.
TEST(JuceSliderTest, TrackGeometry)
{
    using S = juce::Slider;
    const S::SliderStyle linear[] = { S::LinearHorizontal, S::LinearVertical, S::LinearBar,
                                      S::LinearBarVertical, S::TwoValueHorizontal, S::ThreeValueVertical };
    for (auto style : linear)
    {
        S slider(style, S::NoTextBox);
        // Without bounds there is no track yet, and the size is 1 rather than 0.
        EXPECT_EQ(slider.getSliderRegionSize(), 1) << "style " << style << " before layout";

        slider.setRange(0.0, 10.0, 0.0);
        slider.setBounds(0, 0, 180, 240);
        const int length = slider.getSliderRegionSize();
        EXPECT_GT(length, 1) << "style " << style;
        for (double v : { 0.0, 2.5, 7.0, 10.0 })
            EXPECT_FLOAT_EQ(slider.getLinearSliderPos(v), slider.getPositionOfValue(v))
                << "style " << style << " value " << v;

        // The track's start is where the minimum sits (the maximum on vertical styles).
        const float start = slider.isVertical() ? slider.getLinearSliderPos(10.0) : slider.getLinearSliderPos(0.0);
        // The absolute value is needed because vertical styles put the maximum at the top, at the
        // smaller coordinate.
        EXPECT_FLOAT_EQ(std::abs(slider.getLinearSliderPos(10.0) - slider.getLinearSliderPos(0.0)), float(length));

        // An empty range gives no proportion to work with, so the position is the middle of the
        // track. `start` had to be taken while the range still had two ends.
        slider.setRange(5.0, 5.0, 0.0);
        EXPECT_FLOAT_EQ(slider.getLinearSliderPos(5.0), start + float(length) / 2.0f) << "style " << style;
    }

    // Other styles use the last linear layout's track, or none.
    S rotary(S::Rotary, S::NoTextBox);
    rotary.setRange(0.0, 1.0, 0.0);
    rotary.setBounds(0, 0, 100, 100);
    // Never laid out as linear, the slider answers as if its track began at 0 with length 1, so
    // 0.25 of the range is position 0.25.
    EXPECT_FLOAT_EQ(rotary.getLinearSliderPos(0.25), 0.25f);
}

// A look whose scroll bars count themselves.
struct CountingScrollBar : juce::ScrollBar
{
    // The parameter hides the member of the same name in this body, but both refer to the same
    // counter. That counter must outlive the bar, whose destructor writes to it.
    explicit CountingScrollBar(bool vertical, int& alive) : juce::ScrollBar(vertical), alive(alive) { ++alive; }
    ~CountingScrollBar() override { --alive; }
    int& alive;
};

// `created` only grows, while `alive` falls as bars are deleted; together they tell new bars from
// surviving ones. The caller owns the bars it is given.
struct CountingLook : juce::LookAndFeel_V4
{
    juce::ScrollBar* createScrollBar(bool vertical) override
    {
        ++created;
        return new CountingScrollBar(vertical, alive);
    }
    int getDefaultScrollbarWidth() override { return width; }
    int created = 0;
    int alive = 0;
    int width = 11;
};

TEST(JuceSliderTest, ViewportTakesScrollBarsFromTheLook)
{
    // Declared outside the block, so both looks and their counters outlive the components and
    // scroll bars that refer to them.
    CountingLook first, second;
    second.width = 17;
    {
        juce::Component parent;
        juce::Viewport viewport, custom;
        // Set before any look change, so that the thickness has two changes to survive.
        custom.setScrollBarThickness(20);
        parent.addAndMakeVisible(viewport);
        parent.addAndMakeVisible(custom);

        parent.setLookAndFeel(&first);
        // Two viewports with two bars each make 4. Equal counts show that no bar was made and
        // thrown away.
        EXPECT_EQ(first.created, 4);
        EXPECT_EQ(first.alive, 4);
        // The cast succeeds only for a bar made by CountingLook, not for a stock one.
        EXPECT_NE(dynamic_cast<CountingScrollBar*>(&viewport.getVerticalScrollBar()), nullptr);
        EXPECT_NE(dynamic_cast<CountingScrollBar*>(&viewport.getHorizontalScrollBar()), nullptr);
        EXPECT_TRUE(viewport.getVerticalScrollBar().isVertical());
        EXPECT_FALSE(viewport.getHorizontalScrollBar().isVertical());
        EXPECT_EQ(viewport.getScrollBarThickness(), 11);

        parent.setLookAndFeel(&second);
        EXPECT_EQ(first.alive, 0) << "the first look's bars are deleted";
        EXPECT_EQ(second.alive, 4);
        EXPECT_EQ(&viewport.getVerticalScrollBar().getLookAndFeel(), &second);
        EXPECT_EQ(viewport.getScrollBarThickness(), 17);
        EXPECT_EQ(custom.getScrollBarThickness(), 20) << "a custom thickness stays";

        // Back to the default look while the viewports still exist, so the second look's bars must
        // be deleted by the change itself, not by the viewports' destructors.
        parent.setLookAndFeel(nullptr);
        EXPECT_EQ(second.alive, 0);
    }
    // Checked again after the components are gone: a count other than 0 would mean a bar left over
    // or counted out twice.
    EXPECT_EQ(first.alive, 0);
    EXPECT_EQ(second.alive, 0);
}

} // namespace
