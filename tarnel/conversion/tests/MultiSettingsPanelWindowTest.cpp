// A panel of two targets with mixed values inside the conversion panel, on the screen under the
// test display, scrolled halfway: the boxes read "Multiple Values", the panel's rounded dark
// background shows between the rows with its corners cut, and only the vertical bar shows. Kept
// as test-output/conversion/multi-settings-panel.png.
#include "tarnel/conversion/TNConversionPanel.h"
#include "tarnel/conversion/tests/MultiTargetSupport.h"

#include "qn/widgets/tests/WindowKit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

using namespace multitest;

const juce::Colour background(static_cast<juce::uint8>(21), static_cast<juce::uint8>(31), static_cast<juce::uint8>(31));

bool near(juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}

class MultiSettingsPanelWindowTest : public MultiTargetTest
{
public:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "no X display (the test script runs one under Xvfb)";
        input = qntest::XTestInput::open();
        if (!input)
            GTEST_SKIP() << qntest::XTestInput::error();
        input->moveTo({ 1400, 880 });
        MultiTargetTest::SetUp();
    }

    void TearDown() override
    {
        if (conversionPanel)
            backdrop.removeChildComponent(conversionPanel.get());
        conversionPanel.reset();
        window.reset();
        input.reset();
        qntest::flushMessages();
        MultiTargetTest::TearDown();
    }

    // Pixels of the panel's background colour in an area of the panel, on the screen.
    int filled(const juce::Image& shot, juce::Rectangle<int> area) const
    {
        const auto origin = conversionPanel->getScreenPosition();
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += near(shot.getPixelAt(origin.x + x, origin.y + y), background, 2) ? 1 : 0;
        return count;
    }

    std::unique_ptr<qntest::XTestInput> input;
    std::unique_ptr<qntest::TestWindow> window;
    qntest::Backdrop backdrop{ juce::Colours::black };
    std::unique_ptr<ConversionPanel> conversionPanel;
};

TEST_F(MultiSettingsPanelWindowTest, MixedValuesScrolledHalfwayInTheConversionPanel)
{
    makeTargets(2);
    at(0).frameRate = zk::FrameRate(25, 1);
    at(1).frameRate = zk::FrameRate(30, 1);
    at(0).sampleRate = 48000.0;
    at(1).sampleRate = 44100.0;
    at(1).outputPath = Settings::PresetSubDirectory{};
    at(1).format = at(1).getCodec()->getFormats().back();
    ASSERT_TRUE(build(true));

    window = std::make_unique<qntest::TestWindow>(juce::Rectangle<int>(100, 60, 350, 500));
    ASSERT_TRUE(window->shown()) << "the test window never showed";
    backdrop.setBounds(window->content().getLocalBounds());
    window->content().addAndMakeVisible(backdrop);
    conversionPanel = std::make_unique<ConversionPanel>(panel);
    const auto desired = conversionPanel->desiredSize.get();
    ASSERT_TRUE(desired);
    conversionPanel->setBounds(0, 0, desired->width, desired->height);
    backdrop.addAndMakeVisible(*conversionPanel);

    juce::Viewport& viewport = conversionPanel->getViewport();
    const int overflow = panel->getHeight() - viewport.getViewHeight();
    ASSERT_GT(overflow, 0) << "the form fits: nothing to scroll";
    viewport.setViewPosition(0, overflow / 2);
    EXPECT_EQ(viewport.getViewPositionY(), overflow / 2);
    EXPECT_EQ(viewport.getViewPositionX(), 0);
    EXPECT_TRUE(viewport.getVerticalScrollBar().isVisible());
    EXPECT_FALSE(viewport.getHorizontalScrollBar().isVisible());
    EXPECT_EQ(panel->getWidth(), 350);

    // What the boxes say; those inside the scrolled view are on the screen.
    int shownMultiple = 0;
    for (const auto& handle : { panel->formatBox, panel->frameRateBox, panel->sampleRateBox, panel->outputFolderBox })
    {
        EXPECT_EQ(shown(handle), "Multiple Values");
        const auto box = handle.lock();
        ASSERT_NE(box, nullptr);
        if (box->isShowing() && viewport.getViewArea().intersects(panel->getLocalArea(box.get(), box->getLocalBounds())))
            ++shownMultiple;
    }
    EXPECT_GT(shownMultiple, 0) << "no box with mixed values in the scrolled view";
    ASSERT_TRUE(qntest::repaintAndWait(backdrop));

    const juce::Rectangle<int> inside(10, 10, 300, 480);
    const auto shows = [&](const juce::Image& shot) {
        return shot.isValid() && filled(shot, inside) > inside.getWidth() * inside.getHeight() / 4;
    };
    const juce::Image shot = qntest::takeScreenshotWhen("conversion", "multi-settings-panel", shows);
    ASSERT_TRUE(shot.isValid()) << "import gave no screenshot";
    EXPECT_GT(filled(shot, inside), inside.getWidth() * inside.getHeight() / 4) << "no (21, 31, 31) background";
    // The corners are rounded: the very corner pixel is not the fill, one a few pixels in is.
    const auto origin = conversionPanel->getScreenPosition();
    EXPECT_FALSE(near(shot.getPixelAt(origin.x, origin.y + 499), background, 2)) << "a square corner";
    EXPECT_TRUE(near(shot.getPixelAt(origin.x + 4, origin.y + 495), background, 2)) << "no fill inside the corner";
}

} // namespace
