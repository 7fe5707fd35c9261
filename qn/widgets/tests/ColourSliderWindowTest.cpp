// The colour-channel slider: the gradient of its track from the colour it belongs to, followed
// through the colour's asynchronous listeners; its track fill; and the alpha channel drawn over a
// tiled image in a screenshot.
#include "qn/widgets/tests/EngineRoot.h"
#include "qn/widgets/tests/JuceLoop.h"
#include "qn/widgets/tests/WindowKit.h"

#include "params/parameters/ZKParamColor.h"
#include "params/parameters/ZKParamRange.h"
#include "qn/widgets/QNColourUtils.h"
#include "qn/widgets/QNParamColorSliderComponent.h"
#include "qn/widgets/QNParamValueEditorComponent.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using qntest::runLoopUntil;

// Keeps just the colours, so two gradients compare equal even when their stop positions or end
// points differ.
std::vector<juce::Colour> stopsOf(const juce::ColourGradient& g)
{
    std::vector<juce::Colour> out;
    for (int i = 0; i < g.getNumColours(); ++i)
        out.push_back(g.getColour(i));
    return out;
}

class ColourSliderWindowTest : public ::testing::Test
{
protected:
    // The engine comes before the colour because a parameter made before the root keeps the
    // default delivery, and its changes would then not arrive through the JUCE loop that the tests
    // run.
    void SetUp() override
    {
        engine = std::make_unique<qntest::EngineRoot>(0x04, true);
        ASSERT_TRUE(engine->isSetUp());
        colour = std::make_shared<zk::ParamColor>("Colour", zk::Color(1.0f, 0.0f, 0.0f, 1.0f));
    }
    // The sliders are locals of the test bodies and are gone by now. The shared editor and the
    // fixture's colour go next, while the engine root still exists, and the root goes last.
    void TearDown() override
    {
        qn::ParamValueEditorComponent::deleteInstance();
        colour.reset();
        engine.reset();
    }

    std::unique_ptr<qntest::EngineRoot> engine;
    std::shared_ptr<zk::ParamColor> colour;
};

TEST_F(ColourSliderWindowTest, HueChangesTheOtherGradients)
{
    qn::ParamColorSliderComponent saturation("saturation", 5), brightness("brightness", 6);
    saturation.setParam(colour->getChannel(5));
    brightness.setParam(colour->getChannel(6));
    ASSERT_EQ(saturation.getColorParam(), colour.get());
    // Works out the expected stops from the colour's state at each call, so the same check serves
    // before and after the hue moves.
    const auto expect = [&] {
        EXPECT_EQ(stopsOf(saturation.getGradientInfo()),
                  stopsOf(qn::createChannelGradient(5, colour->getColorWithFullSaturation())));
        EXPECT_EQ(stopsOf(brightness.getGradientInfo()),
                  stopsOf(qn::createChannelGradient(6, colour->getColorWithFullBrightness())));
    };
    expect();
    // Snapshots to wait against: the fixture's red starts at hue 0, so both gradients must differ
    // from these once the new hue has arrived.
    const auto before = stopsOf(saturation.getGradientInfo());
    const auto brightBefore = stopsOf(brightness.getGradientInfo());

    colour->getChannel(4)->setValueNormalized(0.5, zk::ValueChangeInfo());
    // Delivery is asynchronous, so nothing has changed when the setter returns. Waiting for both
    // sliders matters, as one may hear before the other and expect() checks the two together.
    ASSERT_TRUE(runLoopUntil([&] {
        return stopsOf(saturation.getGradientInfo()) != before && stopsOf(brightness.getGradientInfo()) != brightBefore;
    })) << "the hue never reached the other channels' sliders";
    expect();

    // Released, the colour's changes no longer reach it.
    saturation.setParam(nullptr);
    EXPECT_EQ(saturation.getColorParam(), nullptr);
    // Taken after the release, so the baseline is whatever gradient the slider shows without a
    // parameter, not the one it had while attached.
    const auto released = stopsOf(saturation.getGradientInfo());
    colour->getChannel(4)->setValueNormalized(0.1, zk::ValueChangeInfo());
    // The brightness slider, on the same listener list, hears of it: the released one would have too.
    const auto expected = stopsOf(qn::createChannelGradient(6, colour->getColorWithFullBrightness()));
    // Waiting for this slider gives proof that the change was delivered. Without it, an unchanged
    // gradient on the released slider could just mean that the check ran too early.
    ASSERT_TRUE(runLoopUntil([&] { return stopsOf(brightness.getGradientInfo()) == expected; }));
    EXPECT_EQ(stopsOf(saturation.getGradientInfo()), released);
}

TEST_F(ColourSliderWindowTest, OtherParametersAndTrackFill)
{
    auto range = std::make_shared<zk::ParamRange>("Range", 0.5, zk::ValueRange<double>(0.0, 1.0));
    // The two flags vary independently: type 14 fills the track for a colour channel and for a
    // plain range alike, while a colour channel with type 6 does not fill it.
    const struct
    {
        const char* name;
        std::shared_ptr<zk::ParamBase> param;
        zk::StyleValue controlType;
        bool colourParam, fills;
    } cases[] = {
        { "not a colour channel", range, zk::StyleValue(), false, false },
        { "control type 14", colour->getChannel(2), zk::StyleValue(14LL), true, true },
        { "control type 6", colour->getChannel(2), zk::StyleValue(6LL), true, false },
        { "control type 14 on a range", range, zk::StyleValue(14LL), false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        qn::ParamColorSliderComponent slider("blue", 2);
        // Set before the parameter is attached, so the slider has its control type in place when
        // setParam runs.
        slider.style[style::control_type::id] = c.controlType;
        slider.setParam(c.param);
        EXPECT_EQ(slider.getColorParam() != nullptr, c.colourParam);
        EXPECT_EQ(slider.getFillsTrack(), c.fills);
        EXPECT_FALSE(slider.isAlphaChannel());
        // Without a colour parameter the slider falls back to a default-constructed colour, but
        // the channel still comes from the constructor's 2, so a gradient is expected in every
        // case.
        const auto base = c.colourParam ? colour->color() : zk::Color();
        EXPECT_EQ(stopsOf(slider.getGradientInfo()), stopsOf(qn::createChannelGradient(2, base)));
    }
}

TEST_F(ColourSliderWindowTest, AlphaOverTiles)
{
    auto input = qntest::XTestInput::open();
    if (!input)
        GTEST_SKIP() << qntest::XTestInput::error();
    // Parks the pointer well outside the window, which spans 100 to 500 across and 100 to 200
    // down, so no hover effect or cursor gets into the screenshot.
    input->moveTo({ 1400, 880 });
    qntest::TestWindow window({ 100, 100, 400, 100 });
    ASSERT_TRUE(window.shown()) << "the test window never showed";
    qn::ParamColorSliderComponent alpha("alpha", 3), red("red", 0);
    // Checked before setParam: the constructor's channel index 3 is enough to make it the alpha
    // slider.
    ASSERT_TRUE(alpha.isAlphaChannel());
    alpha.setParam(colour->getChannel(3));
    red.setParam(colour->getChannel(0));
    for (auto* s : { &alpha, &red })
        s->setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    alpha.setBounds(10, 10, 300, 24);
    red.setBounds(10, 50, 300, 24);
    window.content().addAndMakeVisible(alpha);
    window.content().addAndMakeVisible(red);
    // Handles the pending messages, then waits for a paint, as a screenshot taken sooner could
    // catch an empty window.
    ASSERT_TRUE(qntest::flushMessages());
    ASSERT_TRUE(qntest::repaintAndWait(window.content())) << "never painted";

    const auto shot = qntest::takeScreenshot("widgets", "colour-slider-alpha");
    ASSERT_TRUE(shot.isValid()) << "import gave no screenshot";
    // Find the track's left edge along the middle row: at the transparent end of the alpha
    // gradient the tiles show, light and dark squares 4 pixels apart; the red slider has none.
    const auto a = alpha.getScreenPosition();
    const auto r = red.getScreenPosition();
    int alphaSwings = 0, redSwings = 0;
    for (int x = 0; x < 40; ++x)
    {
        // Compares two pixels of one column, 4 rows apart, so over the tiles one falls on a light
        // square and the other on a dark one. Brightness 1.0 against 0.8 gives 255 - 204 = 51,
        // which counts as a swing.
        const auto d = [&](juce::Point<int> o) {
            return std::abs(int(shot.getPixelAt(o.x + x, o.y + 8).getBrightness() * 255)
                            - int(shot.getPixelAt(o.x + x, o.y + 12).getBrightness() * 255));
        };
        alphaSwings += d(a) > 40 ? 1 : 0;
        redSwings += d(r) > 40 ? 1 : 0;
    }
    // Ten of the 40 columns is a loose bound that leaves room for a margin before the track. The
    // red slider is the control: its gradient runs sideways, so the two rows must match in every
    // column.
    EXPECT_GT(alphaSwings, 10);
    EXPECT_EQ(redSwings, 0);
}

} // namespace
