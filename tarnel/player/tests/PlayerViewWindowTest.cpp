// The player's control layer in a window over a grey picture, shown with a video's controls, the
// trim range slider and the volume popup open: the screenshot goes to
// <build>/test-output/browser/player-view.png (ZK_TEST_OUTPUT_DIR) for review, and its pixels
// show the slider's track colour and no frame preview bubble.
#include "qn/widgets/tests/JuceLoop.h"
#include "qn/widgets/tests/WindowKit.h"

#include "params/parameters/ZKParamRange.h"
#include "tarnel/player/TNPlayerView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

using qntest::runLoopUntil;

// The pixel JUCE makes of layers filled one over another.
juce::Colour layered(std::initializer_list<juce::Colour> layers)
{
    juce::Image image(juce::Image::ARGB, 1, 1, true);
    juce::Graphics g(image);
    for (const auto& c : layers)
    {
        g.setColour(c);
        g.fillRect(0, 0, 1, 1);
    }
    return image.getPixelAt(0, 0);
}

bool near(juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs(int(a.getRed()) - int(b.getRed())) <= tolerance &&
           std::abs(int(a.getGreen()) - int(b.getGreen())) <= tolerance &&
           std::abs(int(a.getBlue()) - int(b.getBlue())) <= tolerance;
}

class PlayerViewWindowTest : public ::testing::Test
{
protected:
    static constexpr int width = 640, height = 360;

    void SetUp() override
    {
        input = qntest::XTestInput::open();
        if (!input)
            GTEST_SKIP() << qntest::XTestInput::error();
        // The pointer away from the window: no hover look.
        input->moveTo({ 1900, 1070 });
        window = std::make_unique<qntest::TestWindow>(juce::Rectangle<int>(100, 100, width, height));
        ASSERT_TRUE(window->shown()) << "the test window never showed";
        window->content().addAndMakeVisible(picture);
        picture.setBounds(0, 0, width, height);
        view = std::make_unique<tarnel::PlayerView>();
        picture.addAndMakeVisible(*view);
        view->setBounds(0, 0, width, height);
        ASSERT_TRUE(qntest::flushMessages());
    }

    void TearDown() override
    {
        if (view)
            view->hideVolumeSlider();
        view.reset();
        if (window)
            window->content().removeAllChildren();
        window.reset();
        input.reset();
    }

    std::unique_ptr<qntest::XTestInput> input;
    std::unique_ptr<qntest::TestWindow> window;
    qntest::Backdrop picture{ juce::Colour(0xff808080u) };
    std::unique_ptr<tarnel::PlayerView> view;
};

TEST_F(PlayerViewWindowTest, ShowsTheRangeSliderAndTheVolumePopup)
{
    auto range = std::make_shared<zk::ParamRange>("Position", 50.0, zk::ValueRange<double>(0.0, 100.0));
    view->setTrimControlsEnabled(true);
    view->setMediaMode(0);
    view->setRangeParam(range);
    view->showControls(0);
    view->volumeToggleAction(qn::MouseAction::fromEvent(
        qn::MouseAction::Down,
        juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), { 4.0f, 4.0f },
                         juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                         &view->getVolumeToggle(), &view->getVolumeToggle(), juce::Time::getCurrentTime(), {},
                         juce::Time::getCurrentTime(), 1, false)));
    ASSERT_TRUE(runLoopUntil([&] { return view->getVolumePopup().isShowing(); }));

    auto& slider = view->getRangeSlider();
    ASSERT_TRUE(slider.isShowing());
    ASSERT_GT(slider.getWidth(), 100);
    const juce::Colour grey(0xff808080u);
    const juce::Colour track = layered({ grey, slider.findColour(juce::Slider::backgroundColourId),
                                         juce::Colour(35, 99, 114).withAlpha(0.9f) });
    // A quarter of the way in: inside the filled part up to the position in the middle.
    const juce::Point<int> onTrack =
        slider.getScreenBounds().getPosition() + juce::Point<int>(slider.getWidth() / 4, slider.getHeight() / 2);
    const juce::Rectangle<int> popup = view->getVolumePopup().getScreenBounds();
    const juce::Rectangle<int> bubble = juce::Rectangle<int>(0, height - 104, 132, 84) + view->getScreenBounds().getPosition();

    const juce::Image shot = qntest::takeScreenshotWhen("browser", "player-view", [&](const juce::Image& s) {
        return s.isValid() && near(s.getPixelAt(onTrack.x, onTrack.y), track) &&
               s.getPixelAt(popup.getCentreX(), popup.getY() + 5) != grey;
    });
    ASSERT_TRUE(shot.isValid()) << "no screenshot";
    EXPECT_TRUE(near(shot.getPixelAt(onTrack.x, onTrack.y), track))
        << shot.getPixelAt(onTrack.x, onTrack.y).toDisplayString(true) << " for " << track.toDisplayString(true);
    EXPECT_NE(shot.getPixelAt(popup.getCentreX(), popup.getY() + 5), grey) << "the popup is drawn";

    // The bubble's grey outline appears nowhere in its place: the frame preview stays hidden.
    const juce::Colour outline(tarnel::FramePreviewComponent::colour);
    int outlinePixels = 0;
    for (int y = bubble.getY(); y < bubble.getBottom() - 24; ++y)
        for (int x = bubble.getX(); x < bubble.getRight(); ++x)
            if (near(shot.getPixelAt(x, y), outline, 1))
                ++outlinePixels;
    EXPECT_EQ(outlinePixels, 0);
    // The transport's glyph buttons sit on the picture in the bar.
    EXPECT_TRUE(view->getBackwardsButton().isShowing());
    EXPECT_TRUE(view->getTimeLabel().isShowing());
}

} // namespace
