// The patched JUCE slider, popup menu and numeric label in windows on the test display, driven by
// XTest; and the numeric label's drawing in exact pixels.
#include "qn/widgets/tests/JuceLoop.h"
#include "qn/widgets/tests/WindowKit.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <typeinfo>
#include <vector>

namespace {

using qntest::runLoopUntil;

// X11 button numbers, as XTest sends them; 2 is the middle button.
constexpr int leftButton = 1;
constexpr int rightButton = 3;

// A slider that counts its drags and can force the thumb its mouse-down drags.
struct RecordingSlider : juce::Slider
{
    using juce::Slider::Slider;

    void startedDragging() override { ++started; }
    void stoppedDragging() override { ++stopped; }
    void valueChanged() override { ++changes; }
    // An empty forcedThumb takes the ordinary path, where the slider picks the thumb itself. -1 is
    // a set value, not an empty one, and goes to the overload as "no thumb".
    void mouseDown(const juce::MouseEvent& e) override
    {
        if (forcedThumb)
            juce::Slider::mouseDown(e, *forcedThumb);
        else
            juce::Slider::mouseDown(e);
    }

    std::optional<int> forcedThumb;
    int started = 0;
    int stopped = 0;
    int changes = 0;
};

// Input takes the long way round: `input` injects it into the display, the display sends it to the
// window, JUCE dispatches it to the slider, and `events`, listening there, counts it. The helpers
// below inject one event and run the loop until its counter rises, which keeps the steps of a test
// in order.
class JuceWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        input = qntest::XTestInput::open();
        // Without a usable display the test is skipped, and window and slider stay null; TearDown
        // copes with that.
        if (!input)
            GTEST_SKIP() << qntest::XTestInput::error();
        window = std::make_unique<qntest::TestWindow>(juce::Rectangle<int>(100, 100, 640, 240));
        ASSERT_TRUE(window->shown()) << "the test window never showed";
    }

    void TearDown() override
    {
        // Closes a menu that a failed test may have left open. Then the order matters: the
        // listener is removed while the slider still exists, and the slider goes before the window
        // that holds it as a child.
        juce::PopupMenu::dismissAllActiveMenus();
        if (slider)
            slider->removeMouseListener(&events);
        slider.reset();
        window.reset();
        input.reset();
    }

    // The fixture owns the slider; the window only shows it. The reference is good until the
    // slider is reset or another is made. The range has no steps, so a drag sets whatever value
    // lies under the pointer, and the listener hears the slider itself but not its children.
    RecordingSlider& makeSlider(juce::Slider::SliderStyle style,
                                juce::Slider::TextEntryBoxPosition box = juce::Slider::NoTextBox)
    {
        slider = std::make_unique<RecordingSlider>(style, box);
        slider->setRange(0.0, 1.0, 0.0);
        slider->setBounds(20, 20, 600, 40);
        window->content().addAndMakeVisible(*slider);
        slider->addMouseListener(&events, false);
        return *slider;
    }

    // The screen point of a value on the slider's track.
    juce::Point<int> at(double value) const
    {
        // The track position is in the slider's own coordinates and follows its current range and
        // layout. XTest needs screen coordinates, hence the conversion.
        const auto x = slider->getLinearSliderPos(value);
        return slider->localPointToGlobal(juce::Point<int>(juce::roundToInt(x), slider->getHeight() / 2));
    }

    // Each event is dispatched before the next one goes out.
    void press(juce::Point<int> p, int button)
    {
        // The pointer has to be over the point before the button goes down; the count is read
        // after the move and before the press, so only this press can raise it.
        moveTo(p);
        const int before = events.downs;
        input->button(button, true);
        ASSERT_TRUE(runLoopUntil([&] { return events.downs > before; })) << "no mouse-down arrived";
    }

    // While a button is held, JUCE reports pointer movement as drags rather than moves, so this
    // waits on another counter than moveTo().
    void dragTo(juce::Point<int> p)
    {
        const int before = events.drags;
        input->moveTo(p);
        ASSERT_TRUE(runLoopUntil([&] { return events.drags > before; })) << "no drag arrived";
    }

    void release(int button)
    {
        const int before = events.ups;
        input->button(button, false);
        ASSERT_TRUE(runLoopUntil([&] { return events.ups > before; })) << "no mouse-up arrived";
    }

    // The first movement onto a component may come as an enter rather than a move, so either will
    // do. If the pointer is already at the point no event comes at all, so the wait is short and
    // running out of time is no failure.
    void moveTo(juce::Point<int> p)
    {
        const int before = events.moves + events.enters;
        input->moveTo(p);
        runLoopUntil([&] { return events.moves + events.enters > before; }, std::chrono::seconds(2));
    }

    std::unique_ptr<qntest::XTestInput> input;
    std::unique_ptr<qntest::TestWindow> window;
    std::unique_ptr<RecordingSlider> slider;
    qntest::MouseEventCounter events;
};

constexpr double pixel = 0.01; // a few pixels of a 600-pixel track over 0 to 1

// A right drag from 0.7 to 0.9 would shift the value if it were taken for a slider drag. The value
// must stay 0.6, and neither drag nor change may be reported.
TEST_F(JuceWindowTest, PopupMenuClickOnSliderStartsNothing)
{
    auto& s = makeSlider(juce::Slider::LinearHorizontal);
    // Moves the change report to the mouse-up, which is where a leftover drag state would show.
    s.setChangeNotificationOnlyOnRelease(true);
    s.setValue(0.3, juce::dontSendNotification);

    // A left click first: its drag state must not carry over to the right click, whose release
    // would then report the value set since as a change of that drag.
    press(at(0.3), leftButton);
    release(leftButton);
    s.setValue(0.6, juce::dontSendNotification);
    // Anything the left click still has in the queue must be delivered before the counters are
    // cleared, or it would be blamed on the right click.
    ASSERT_TRUE(qntest::flushMessages());
    s.started = s.stopped = s.changes = 0;

    press(at(0.7), rightButton);
    dragTo(at(0.8));
    dragTo(at(0.9));
    release(rightButton);
    // Zero counts prove something only once late notifications have had the chance to arrive.
    ASSERT_TRUE(qntest::flushMessages());
    EXPECT_DOUBLE_EQ(s.getValue(), 0.6);
    EXPECT_EQ(s.started, 0);
    EXPECT_EQ(s.stopped, 0);
    EXPECT_EQ(s.changes, 0);
}

// With a forced thumb that the style lacks, or none, the mouse still starts and ends a drag, but
// no value may move.
TEST_F(JuceWindowTest, SliderMouseDownWithThumb)
{
    const struct
    {
        const char* name;
        juce::Slider::SliderStyle style;
        int thumb;
    } cases[] = {
        { "no thumb on a linear slider", juce::Slider::LinearHorizontal, -1 },
        { "no thumb on a three-value slider", juce::Slider::ThreeValueHorizontal, -1 },
        { "the value thumb of a two-value slider", juce::Slider::TwoValueHorizontal, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto& s = makeSlider(c.style);
        // Minimum and maximum exist only for the two- and three-value styles, and a two-value
        // slider has no single value. Setup and `values` both keep to what the style has, as JUCE
        // asserts on the other calls.
        if (c.style != juce::Slider::LinearHorizontal)
            s.setMinAndMaxValues(0.2, 0.6, juce::dontSendNotification);
        if (c.style != juce::Slider::TwoValueHorizontal)
            s.setValue(0.4, juce::dontSendNotification);
        s.forcedThumb = c.thumb;
        auto values = [&] {
            std::vector<double> v;
            if (c.style != juce::Slider::TwoValueHorizontal)
                v.push_back(s.getValue());
            if (c.style != juce::Slider::LinearHorizontal)
            {
                v.push_back(s.getMinValue());
                v.push_back(s.getMaxValue());
            }
            return v;
        };
        const auto before = values();

        press(at(0.5), leftButton);
        // The pointer goes above and then below every value set here (0.2 to 0.6), so a thumb that
        // followed it would end near 0.1.
        dragTo(at(0.9));
        dragTo(at(0.1));
        EXPECT_EQ(s.started, 1);
        release(leftButton);
        EXPECT_EQ(s.stopped, c.thumb == -1 ? 1 : s.started);
        // Compared exactly, without a tolerance: the values must not have been written at all.
        EXPECT_EQ(values(), before);

        // The slider is taken out of the window and loses its listener before it is destroyed, so
        // the next case starts with an empty window.
        window->content().removeChildComponent(slider.get());
        slider->removeMouseListener(&events);
        slider.reset();
    }
}

// Two drags of the minimum thumb from the same start, 0.2 / 0.4 / 0.5: first plain, then with
// shift held.
TEST_F(JuceWindowTest, SliderMinimumPushesTheValueAndShiftMovesTheRange)
{
    auto& s = makeSlider(juce::Slider::ThreeValueHorizontal);
    s.setMinAndMaxValues(0.2, 0.5, juce::dontSendNotification);
    s.setValue(0.4, juce::dontSendNotification);

    // Past the value, the minimum pushes it along.
    press(at(0.2), leftButton);
    // JUCE numbers the thumbs 0 for the value, 1 for the minimum and 2 for the maximum.
    EXPECT_EQ(s.getThumbBeingDragged(), 1);
    dragTo(at(0.45));
    release(leftButton);
    // The minimum goes from 0.2 to 0.45 and passes the value at 0.4, which ends up with it; 0.45
    // is still under the maximum of 0.5. The pointer lands on whole pixels, so the minimum gets
    // the wide tolerance, while the value must match the minimum itself closely.
    EXPECT_NEAR(s.getMinValue(), 0.45, pixel);
    EXPECT_NEAR(s.getValue(), s.getMinValue(), 1e-9);
    EXPECT_NEAR(s.getMaxValue(), 0.5, 1e-9);

    // With shift both ends move by the same amount, past the value, which stays.
    s.setMinAndMaxValues(0.2, 0.5, juce::dontSendNotification);
    s.setValue(0.4, juce::dontSendNotification);
    // Held from before the press until after the release, so the whole drag counts as a shift
    // drag.
    input->key("Shift_L", true);
    press(at(0.2), leftButton);
    dragTo(at(0.3));
    dragTo(at(0.45));
    release(leftButton);
    // The key state belongs to the display, not to this window, so it is let go before anything
    // else runs.
    input->key("Shift_L", false);
    // A shift of 0.25 takes the range from 0.2..0.5 to 0.45..0.75: still 0.3 wide. The value stays
    // at 0.4, now below the minimum.
    EXPECT_NEAR(s.getMinValue(), 0.45, pixel);
    EXPECT_NEAR(s.getMaxValue() - s.getMinValue(), 0.3, pixel);
    EXPECT_DOUBLE_EQ(s.getValue(), 0.4);
}

// Follows a number from the keyboard to the slider: click, editor, focus, typing, Return, value,
// and back to the box as display text.
TEST_F(JuceWindowTest, TypedValueReachesTheSlider)
{
    auto& s = makeSlider(juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft);
    s.setValue(0.5, juce::dontSendNotification);
    juce::NumericLabel* box = nullptr;
    for (auto* child : s.getChildren())
        if (auto* label = dynamic_cast<juce::NumericLabel*>(child))
            box = label;
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getText().toStdString(), "0.500");

    qntest::MouseEventCounter boxEvents;
    box->addMouseListener(&boxEvents, false);
    const auto centre = box->localPointToGlobal(box->getLocalBounds().getCentre());
    input->moveTo(centre);
    input->button(leftButton, true);
    input->button(leftButton, false);
    // The click was sent in one go, so this wait covers the move, the press and the release
    // together.
    ASSERT_TRUE(runLoopUntil([&] { return box->isBeingEdited(); })) << "the text box did not open its editor";
    auto* editor = box->getCurrentTextEditor();
    // Keys go to whatever has the focus, so typing before this point could lose the first
    // characters.
    ASSERT_TRUE(runLoopUntil([&] { return editor->hasKeyboardFocus(true); })) << "the editor has no focus";

    input->typeText("0.25");
    // Waits for the last character before Return goes out. The exact match also shows that typing
    // replaced the old "0.500" instead of adding to it.
    ASSERT_TRUE(runLoopUntil([&] { return editor->getText() == "0.25"; })) << editor->getText();
    input->key("Return", true);
    input->key("Return", false);
    ASSERT_TRUE(runLoopUntil([&] { return !box->isBeingEdited(); }));
    EXPECT_DOUBLE_EQ(s.getValue(), 0.25);
    // The typed "0.25" comes back in the slider's three decimals.
    EXPECT_EQ(box->getText().toStdString(), "0.250");
    box->removeMouseListener(&boxEvents);
}

// A custom callback that counts the times its entry becomes highlighted.
struct HighlightCounter : juce::PopupMenu::CustomCallback
{
    // The counter is held by reference, so it must outlive the menu that keeps this callback.
    explicit HighlightCounter(int& count) : count(count) {}
    // True lets the choice go on as for an ordinary entry.
    bool menuItemTriggered() override { return true; }
    void menuItemHighlighted() override { ++count; }
    int& count;
};

// Moves a real pointer over four entries (one disabled, two with counters, one plain) and checks
// after each arrival which hooks ran.
TEST_F(JuceWindowTest, PopupMenuHighlightHook)
{
    int disabled = 0, first = 0, second = 0;
    // No entry has the id -1 and a dismissed menu gives 0, so leaving -1 means that the menu's
    // callback has run.
    int result = -1;
    juce::PopupMenu menu;
    auto add = [&](int id, const char* text, bool enabled, int* count) {
        juce::PopupMenu::Item item(text);
        item.itemID = id;
        item.isEnabled = enabled;
        // The item holds its callback by a reference-counted pointer, which takes care of deleting
        // it.
        if (count != nullptr)
            item.customCallback = new HighlightCounter(*count);
        menu.addItem(std::move(item));
    };
    add(1, "Disabled", false, &disabled);
    add(2, "First", true, &first);
    add(3, "Second", true, &second);
    add(4, "Plain", true, nullptr);
    // Returns at once; the menu's window comes up only as the loop is run below.
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetScreenArea({ 300, 150, 1, 1 }),
                       [&](int r) { result = r; });

    // The menu's window and its entries, top to bottom.
    juce::Component* menuWindow = nullptr;
    // The menu opens as a desktop component of its own, so it is the showing one that is not the
    // test window's content.
    ASSERT_TRUE(runLoopUntil([&] {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        {
            auto* c = juce::Desktop::getInstance().getComponent(i);
            if (c != &window->content() && c->isShowing())
                menuWindow = c;
        }
        return menuWindow != nullptr;
    })) << "no menu window";
    // The entry class is internal to JUCE and cannot be named in a cast, so entries are known by
    // their run-time type name. The list is cleared on every pass, as the condition may be tried
    // several times.
    std::vector<juce::Component*> entries;
    ASSERT_TRUE(runLoopUntil([&] {
        entries.clear();
        for (auto* child : menuWindow->getChildren())
            if (juce::String(typeid(*child).name()).contains("ItemComponent"))
                entries.push_back(child);
        return entries.size() == 4;
    })) << entries.size() << " entries";
    // Sorted by height on screen, the indices match the order of adding: 0 disabled, 1 first, 2
    // second, 3 plain.
    std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->getScreenY() < b->getScreenY(); });

    qntest::MouseEventCounter menuEvents;
    // True includes nested children, since the pointer events go to the entries and not to the
    // window itself.
    menuWindow->addMouseListener(&menuEvents, true);
    // Moves to the middle of an entry, or dx pixels beside it, and waits for an event; false means
    // that none came in time.
    auto hover = [&](int entry, int dx = 0) {
        const int before = menuEvents.moves + menuEvents.enters;
        input->moveTo(entries[size_t(entry)]->getScreenBounds().getCentre().translated(dx, 0));
        return runLoopUntil([&] { return menuEvents.moves + menuEvents.enters > before; });
    };

    ASSERT_TRUE(hover(0));
    ASSERT_TRUE(hover(1));
    ASSERT_TRUE(runLoopUntil([&] { return first == 1; })) << "the enabled entry's hook did not run";
    // The pointer was on the disabled entry before it reached this one, so a hook there would have
    // had its turn by now.
    EXPECT_EQ(disabled, 0) << "a disabled entry's hook ran";

    // Moves inside the highlighted entry do not highlight it again; each arrival does.
    ASSERT_TRUE(hover(1, 10));
    ASSERT_TRUE(hover(2));
    ASSERT_TRUE(runLoopUntil([&] { return second == 1; }));
    ASSERT_TRUE(hover(1));
    // One arrival earlier plus this return make 2. Had the move inside the entry counted too, the
    // total would have passed 2, which the last checks would show.
    ASSERT_TRUE(runLoopUntil([&] { return first == 2; }));
    EXPECT_EQ(second, 1);

    // The entry without a callback is highlighted and chosen as in stock JUCE (chosen through
    // its accessibility action, the press an item offers).
    ASSERT_TRUE(hover(3));
    auto* plain = entries[3]->getAccessibilityHandler();
    ASSERT_NE(plain, nullptr);
    // Accessibility reports the highlighted entry as selected, which makes the highlight visible
    // without a hook.
    ASSERT_TRUE(runLoopUntil([&] { return plain->getCurrentState().isSelected(); })) << "the plain entry is not highlighted";
    ASSERT_TRUE(plain->getActions().invoke(juce::AccessibilityActionType::press));
    ASSERT_TRUE(runLoopUntil([&] { return result != -1; })) << "the menu gave no result";
    // The id given to the plain entry, so the choice came through the menu's normal result.
    EXPECT_EQ(result, 4);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(disabled, 0);
}

// The numeric label's drawing: exact pixels from a snapshot, and the screenshot a user would see.
struct LabelColours
{
    // Opaque ARGB values picked so that channels tell the parts apart: the outline has red but no
    // green, the text has both, the fill has neither.
    static constexpr juce::uint32 background = 0xff000000;
    static constexpr juce::uint32 text = 0xffffffff;
    static constexpr juce::uint32 outline = 0xffff0000;
};

// Shared by the snapshot and the screenshot test, so both measure the same drawing. The text is
// centred in 120 by 40 pixels, which keeps the digits clear of the outline.
std::unique_ptr<juce::NumericLabel> makeLabel()
{
    auto label = std::make_unique<juce::NumericLabel>("n", "");
    label->setText("888", juce::dontSendNotification);
    label->setFont(juce::Font(24.0f));
    label->setJustificationType(juce::Justification::centred);
    label->setColour(juce::NumericLabel::backgroundColourId, juce::Colour(LabelColours::background));
    label->setColour(juce::NumericLabel::textColourId, juce::Colour(LabelColours::text));
    label->setColour(juce::NumericLabel::outlineColourId, juce::Colour(LabelColours::outline));
    label->setBounds(0, 0, 120, 40);
    return label;
}

// The brightest green in the label's inside: the white text, as the outline and fill have none.
int brightestText(const juce::Image& image, juce::Rectangle<int> area)
{
    // Stays 0 if no text was drawn. The two pixels left out on each side keep the outline out of
    // the search.
    int most = 0;
    for (int y = area.getY() + 2; y < area.getBottom() - 2; ++y)
        for (int x = area.getX() + 2; x < area.getRight() - 2; ++x)
            most = std::max(most, int(image.getPixelAt(x, y).getGreen()));
    return most;
}

TEST(JuceNumericLabelTest, DrawsTextAndOutline)
{
    // The pixels below assume the tree's sans-serif, which JUCE resolves to DejaVu Sans.
    EXPECT_EQ(juce::Font(24.0f).getTypefacePtr()->getName().toStdString(), "DejaVu Sans");

    // Disabled, text and outline are drawn at half strength: 255 over black gives about 128.
    const struct
    {
        const char* name;
        bool enabled;
        bool editing;
        int outlineRed;
        int text; // brightest text, -1: no text drawn
    } cases[] = {
        { "enabled", true, false, 255, 255 },
        { "disabled", false, false, 128, 128 },
        { "editing", true, true, 255, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto label = makeLabel();
        label->setEnabled(c.enabled);
        if (c.editing)
        {
            label->setEditable(true);
            label->showEditor();
            ASSERT_TRUE(label->isBeingEdited());
        }
        // The label alone: the snapshot would hold the editor too.
        if (auto* editor = label->getCurrentTextEditor())
            editor->setVisible(false);
        const auto image = label->createComponentSnapshot(label->getLocalBounds(), false);
        const auto corner = image.getPixelAt(0, 0);
        EXPECT_NEAR(corner.getRed(), c.outlineRed, 2);
        EXPECT_EQ(corner.getGreen(), 0);
        EXPECT_EQ(image.getPixelAt(60, 0).getRed(), corner.getRed()) << "the outline runs along the edge";
        // The brightest pixel is used since the edges of the digits are blended with the fill;
        // only their inner pixels reach full strength.
        const int text = brightestText(image, label->getLocalBounds());
        if (c.text < 0)
        {
            EXPECT_EQ(text, 0) << "text drawn while editing";
        }
        else
        {
            EXPECT_NEAR(text, c.text, 3);
        }
        if (c.editing)
            label->hideEditor(true);
    }
}

// Takes the same two states through a real window, so the values expected from the snapshots must
// also appear on the screen.
TEST_F(JuceWindowTest, NumericLabelScreenshot)
{
    auto enabled = makeLabel();
    auto disabled = makeLabel();
    disabled->setEnabled(false);
    // The first label is 40 pixels high, so starting at 60 leaves a gap of 20 between them.
    disabled->setTopLeftPosition(0, 60);
    window->content().addAndMakeVisible(*enabled);
    window->content().addAndMakeVisible(*disabled);
    window->content().repaint();
    ASSERT_TRUE(qntest::flushMessages());
    // The condition never holds, so the loop simply runs for the 300 milliseconds, giving the
    // painting time to reach the screen. The false result is expected and ignored.
    runLoopUntil([] { return false; }, std::chrono::milliseconds(300));

    const auto shot = qntest::takeScreenshot("widgets", "numeric-label");
    ASSERT_TRUE(shot.isValid()) << "import gave no screenshot";
    // The screenshot is read in screen coordinates, so every position inside the window is moved
    // by the content's origin. The first label sits at the content's corner, which makes the
    // origin itself a pixel of its outline.
    const auto origin = window->content().getScreenPosition();
    EXPECT_NEAR(shot.getPixelAt(origin.x, origin.y).getRed(), 255, 2);
    EXPECT_NEAR(shot.getPixelAt(origin.x, origin.y + 60).getRed(), 128, 2);
    EXPECT_NEAR(brightestText(shot, enabled->getBounds() + origin), 255, 3);
    EXPECT_NEAR(brightestText(shot, disabled->getBounds() + origin), 128, 3);
}

} // namespace
