// The styled slider in a window: real pointer events through XTest, the pointer warped onto the
// thumb read back from the X server, and a screenshot of the dragged slider.
#include "qn/widgets/tests/JuceLoop.h"
#include "qn/widgets/tests/SliderWindowFixture.h"
#include "qn/widgets/tests/WindowKit.h"

#include "qn/widgets/QNSlider.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using qntest::pointerOnServer;
using qntest::runLoopUntil;
using Thumb = qn::QNSlider::Thumb;

// X11 button numbers, as XTest expects them; 2 would be the middle button.
constexpr int leftButton = 1;
constexpr int rightButton = 3;

// The slider takes ownership of its handler, so the calls are logged into a vector the fixture
// owns and the test can read. The constant 0.3 is the value a new slider starts from.
class RecordingHandler : public qn::SliderHandler
{
public:
    explicit RecordingHandler(std::vector<std::string>& log) : heard(log) {}
    double getValue() override { return 0.3; }
    void dragStarted(Thumb t) override { note("started", t); }
    void valueChanged(Thumb t) override { note("changed", t); }
    void dragEnded(Thumb t) override { note("ended", t); }
    // Both overloads are recorded under different texts, "popup" and "popup 2", so a test can tell
    // which one was called.
    void popupMenuRequested() override { heard.push_back("popup"); }
    void popupMenuRequested(Thumb t) override { note("popup", t); }

private:
    // Only neighbouring repeats are folded: changed, changed, ended becomes changed, ended, while
    // a change after another entry is logged again. The number is the Thumb's enum value.
    void note(const char* what, Thumb t)
    {
        const auto entry = std::string(what) + " " + std::to_string(static_cast<int>(t));
        // Drags repeat their change; one entry per run is enough.
        if (heard.empty() || heard.back() != entry)
            heard.push_back(entry);
    }
    std::vector<std::string>& heard;
};

class StyledSliderWindowTest : public qntest::SliderWindowFixture<::testing::Test>
{
protected:
    StyledSliderWindowTest() : SliderWindowFixture({ 100, 100, 640, 120 }) {}

    // Runs also after a skipped SetUp, when all three pointers may be null. The explicit order
    // matters: heard and events are declared after the slider, so by default they would be
    // destroyed first, while the handler still refers to the one and the slider to the other.
    void TearDown() override
    {
        if (slider != nullptr)
            slider->removeMouseListener(&events);
        slider.reset();
        window.reset();
        input.reset();
    }

    // Pure red, blue and green keep the parts apart in a screenshot, where thumbColumn looks for
    // red alone. The 600 pixel width is what the test's value tolerance is based on.
    qn::QNSlider& makeSlider(qn::QNSlider::Type type, int height)
    {
        slider = std::make_unique<qn::QNSlider>(type, std::make_unique<RecordingHandler>(heard));
        slider->setBounds(20, 20, 600, height);
        slider->setColour(juce::Slider::thumbColourId, juce::Colour(0xffff0000));
        slider->setColour(juce::Slider::trackColourId, juce::Colour(0xff0000ff));
        slider->setColour(juce::Slider::backgroundColourId, juce::Colour(0xff00ff00));
        window->content().addAndMakeVisible(*slider);
        slider->addMouseListener(&events, false);
        return *slider;
    }

    // The pointer moves in whole pixels, so a fractional thumb position is rounded before it is
    // converted.
    juce::Point<int> onScreen(float x, int y) const
    {
        return slider->localPointToGlobal(juce::Point<int>(juce::roundToInt(x), y));
    }

    // Waits for the move to arrive before pressing. That wait may time out without failing, since
    // a pointer already at p causes no event. The failed assertion leaves only this helper, not
    // the calling test.
    void press(juce::Point<int> p, int button)
    {
        const int before = events.moves + events.enters;
        input->moveTo(p);
        runLoopUntil([&] { return events.moves + events.enters > before; }, std::chrono::seconds(2));
        // Counted before the button goes down, so an event that arrives quickly is still seen as
        // new.
        const int downs = events.downs;
        input->button(button, true);
        ASSERT_TRUE(runLoopUntil([&] { return events.downs > downs; })) << "no mouse-down arrived";
    }

    void release(int button)
    {
        const int before = events.ups;
        input->button(button, false);
        ASSERT_TRUE(runLoopUntil([&] { return events.ups > before; })) << "no mouse-up arrived";
    }

    std::unique_ptr<qn::QNSlider> slider;
    std::vector<std::string> heard;
    qntest::MouseEventCounter events;
};

// The centre column of the thumb's red on the slider's middle row of a screenshot; -1 without.
int thumbColumn(const juce::Image& shot, juce::Rectangle<int> sliderOnScreen)
{
    if (!shot.isValid())
        return -1;
    // Takes the middle of the red run on one row: red from 180 to 195 gives 375 / 2 = 187. The
    // thresholds leave out the blue track and the green background. The -1 is far from any column
    // on the slider, so a missing thumb also fails the distance checks.
    const int y = sliderOnScreen.getCentreY();
    int first = -1, last = -1;
    for (int x = sliderOnScreen.getX(); x < sliderOnScreen.getRight() && x < shot.getWidth(); ++x)
    {
        const auto c = shot.getPixelAt(x, y);
        if (c.getRed() > 200 && c.getGreen() < 60 && c.getBlue() < 60)
        {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    return first < 0 ? -1 : (first + last) / 2;
}

TEST_F(StyledSliderWindowTest, ClickGrabsTheThumbWithoutAJump)
{
    auto& s = makeSlider(qn::QNSlider::Type::Single, 40);
    ASSERT_DOUBLE_EQ(s.getValue(), 0.3);
    const float thumbX = s.getLinearSliderPos(0.3);
    const int y = s.getHeight() / 2;

    // The press lands on the thumb's pixel position, in single precision.
    constexpr double keeps = 1e-6;
    press(onScreen(thumbX + 50.0f, y), leftButton);
    EXPECT_NEAR(s.getValue(), 0.3, keeps);
    EXPECT_TRUE(runLoopUntil([&] { return std::abs(pointerOnServer().x - onScreen(thumbX, y).x) <= 1; }))
        << "the pointer is at " << pointerOnServer().x << ", the thumb at " << onScreen(thumbX, y).x;
    // The warp comes back as the first drag, which moves nothing.
    ASSERT_TRUE(runLoopUntil([&] { return events.drags >= 1; })) << "the warp never came back as a drag";
    EXPECT_NEAR(s.getValue(), 0.3, keeps);

    // Read after the warp's own drag has arrived, so the wait below is ended by a later drag and
    // not by that one.
    const int drags = events.drags;
    input->moveTo(onScreen(thumbX + 40.0f, y));
    ASSERT_TRUE(runLoopUntil([&] { return events.drags > drags; })) << "no drag arrived";
    release(leftButton);

    // Turns the pointer's pixel back into a value: its distance from the position of 0 over the
    // distance between the positions of 0 and 1. The tolerance of 1.5 / 600 = 0.0025 is about a
    // pixel and a half.
    const double expected = s.proportionOfLengthToValue(
        (juce::roundToInt(thumbX + 40.0f) - s.getLinearSliderPos(0.0)) /
        (s.getLinearSliderPos(1.0) - s.getLinearSliderPos(0.0)));
    EXPECT_NEAR(s.getValue(), expected, 1.5 / 600.0);
    EXPECT_EQ(heard, (std::vector<std::string>{ "started 2", "changed 2", "ended 2" }));

    // A value set by the program reaches no handler.
    heard.clear();
    s.setValue(0.9, juce::sendNotificationSync);
    EXPECT_TRUE(heard.empty());
    // Undoes the 0.9, so the screenshot shows the slider where the drag left it.
    s.setValue(expected, juce::sendNotificationSync);

    const auto bounds = s.getScreenBounds();
    const int wanted = bounds.getX() + juce::roundToInt(s.getLinearSliderPos(s.getValue()));
    const auto shot = qntest::takeScreenshotWhen("widgets", "styled-slider", [&](const juce::Image& image) {
        return std::abs(thumbColumn(image, bounds) - wanted) <= 2;
    });
    EXPECT_LE(std::abs(thumbColumn(shot, bounds) - wanted), 2)
        << "thumb column " << thumbColumn(shot, bounds) << ", expected " << wanted;
}

TEST_F(StyledSliderWindowTest, RightClickOnTheValueAsksForTheMenu)
{
    auto& s = makeSlider(qn::QNSlider::Type::ThreeValue, 30);
    s.setMinAndMaxValues(0.1, 0.9, juce::dontSendNotification);
    s.setValue(0.5, juce::dontSendNotification);
    const float valueX = s.getLinearSliderPos(0.5);

    // The upper zone of a 30 px slider: y + 3 < 20.
    press(onScreen(valueX - 60.0f, 5), rightButton);
    // The whole log is compared, so the right click must start no drag, change no value and not
    // call the overload without a thumb.
    EXPECT_EQ(heard, (std::vector<std::string>{ "popup 2" }));
    // The press was 60 pixels left of the value thumb; the pointer is expected to be moved onto
    // it, while the value itself stays at 0.5.
    EXPECT_TRUE(runLoopUntil([&] { return std::abs(pointerOnServer().x - onScreen(valueX, 5).x) <= 1; }))
        << "the pointer is at " << pointerOnServer().x << ", the value thumb at " << onScreen(valueX, 5).x;
    release(rightButton);
    EXPECT_DOUBLE_EQ(s.getValue(), 0.5);
}

} // namespace
