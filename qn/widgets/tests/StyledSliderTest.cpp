// The styled slider without a display: hit test, thumb values, type changes and handlers.
#include "qn/widgets/QNSlider.h"
#include "qn/widgets/tests/JuceLoop.h"

#include "params/style/ZKStyleConcepts.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Thumb = qn::QNSlider::Thumb;
using Type = qn::QNSlider::Type;

std::unique_ptr<qn::QNSlider> makeSlider(Type type, int width, int height)
{
    auto slider = std::make_unique<qn::QNSlider>(type, std::make_unique<qn::DummySliderHandler>());
    slider->setBounds(0, 0, width, height);
    return slider;
}

TEST(StyledSliderTest, ThumbUnderPoint)
{
    const struct
    {
        const char* name;
        double min, max;
        float x, y;
        Thumb expected;
    } cases[] = {
        // 20 px high: k = 6, so the value zone ends where 14 > y + 3.
        { "upper zone", 0.2, 0.8, 150.0f, 10.9f, Thumb::Value },
        { "first point below the upper zone", 0.2, 0.8, 150.0f, 11.0f, Thumb::Max },
        { "near the minimum", 0.2, 0.8, 30.0f, 15.0f, Thumb::Min },
        { "near the maximum", 0.2, 0.8, 170.0f, 15.0f, Thumb::Max },
        { "left of the bounds", 0.2, 0.8, -1.0f, 15.0f, Thumb::None },
        { "below the bounds", 0.2, 0.8, 100.0f, 20.0f, Thumb::None },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto slider = makeSlider(Type::ThreeValue, 200, 20);
        slider->setMinAndMaxValues(c.min, c.max, juce::dontSendNotification);
        EXPECT_EQ(slider->getThumbAt({ c.x, c.y }), c.expected);
    }

    // Both thumbs at one spot: on it the maximum, a pixel left of it the minimum.
    auto slider = makeSlider(Type::ThreeValue, 200, 20);
    slider->setMinAndMaxValues(0.5, 0.5, juce::dontSendNotification);
    const float spot = slider->getLinearSliderPos(0.5);
    EXPECT_EQ(slider->getThumbAt({ spot, 15.0f }), Thumb::Max);
    EXPECT_EQ(slider->getThumbAt({ spot - 1.0f, 15.0f }), Thumb::Min);

    // Another type misses everywhere; Type 0 always hits the value.
    slider->style["Type"] = 7LL;
    EXPECT_EQ(slider->getThumbAt({ 100.0f, 10.0f }), Thumb::None);
    slider->style["Type"] = 0LL;
    EXPECT_EQ(slider->getThumbAt({ 100.0f, 15.0f }), Thumb::Value);
}

// Reads the slider's thumbs through its handler.
class ProbeHandler : public qn::SliderHandler
{
public:
    double getValue() override { return 0.3; }
    void valueChanged(Thumb) override {}
    using qn::SliderHandler::getThumbValue;
};

TEST(StyledSliderTest, TypesAndThumbValues)
{
    auto owned = std::make_unique<ProbeHandler>();
    auto* probe = owned.get();
    qn::QNSlider slider(Type::Single, std::move(owned));
    EXPECT_EQ(slider.getSliderStyle(), juce::Slider::LinearHorizontal);
    EXPECT_DOUBLE_EQ(probe->getThumbValue(Thumb::Max), 1.0);
    EXPECT_DOUBLE_EQ(probe->getThumbValue(Thumb::Value), 0.3);
    EXPECT_DOUBLE_EQ(probe->getThumbValue(Thumb::Min), 0.0);

    // Through the style sheet: the listener applies it on the message thread.
    slider.style["Type"] = 1LL;
    ASSERT_TRUE(qntest::runLoopUntil([&] { return slider.getSliderStyle() == juce::Slider::ThreeValueHorizontal; }));
    ASSERT_TRUE(qntest::flushMessages());
    EXPECT_DOUBLE_EQ(slider.getMinValue(), 0.0);
    EXPECT_DOUBLE_EQ(slider.getMaxValue(), 1.0);
    slider.setMinAndMaxValues(0.1, 0.9, juce::dontSendNotification);
    EXPECT_DOUBLE_EQ(probe->getThumbValue(Thumb::Min), 0.1);
    EXPECT_DOUBLE_EQ(probe->getThumbValue(Thumb::Max), 0.9);

    slider.style["Type"] = 0LL;
    ASSERT_TRUE(qntest::runLoopUntil([&] { return slider.getSliderStyle() == juce::Slider::LinearHorizontal; }));
    EXPECT_DOUBLE_EQ(slider.getValue(), 0.3);
    EXPECT_DOUBLE_EQ(slider.getMinValue(), 0.1);
    EXPECT_DOUBLE_EQ(slider.getMaxValue(), 0.9);

    slider.style["Type"] = 3LL;
    ASSERT_TRUE(qntest::flushMessages());
    EXPECT_EQ(slider.getSliderStyle(), juce::Slider::LinearHorizontal);
    EXPECT_DOUBLE_EQ(probe->getThumbValue(Thumb::Value), 0.0);
}

TEST(StyledSliderTest, SimpleHandlerAndView)
{
    qn::QNSlider noGetter(Type::Single, std::make_unique<qn::SimpleSliderHandler>(nullptr, nullptr));
    EXPECT_DOUBLE_EQ(noGetter.getValue(), 0.0);

    // An empty setter: a change during a drag only moves the slider.
    noGetter.startedDragging();
    noGetter.setValue(0.6, juce::sendNotificationSync);
    noGetter.stoppedDragging();
    EXPECT_DOUBLE_EQ(noGetter.getValue(), 0.6);

    double set = -1.0;
    qn::SliderView view("sliderView", Type::Single,
                        std::make_unique<qn::SimpleSliderHandler>([] { return 0.4; }, [&](double v) { set = v; }));
    EXPECT_DOUBLE_EQ(view.getSlider().getValue(), 0.4);
    EXPECT_EQ(view.desiredSize.get(), (style::ViewSize{ 200, 48 }));
    // Taken once: later sizes of the slider stay its own.
    view.getSlider().style[style::desired_size::id] = qn::detail::toStored(style::ViewSize{ 10, 10 });
    EXPECT_EQ(view.desiredSize.get(), (style::ViewSize{ 200, 48 }));
    view.setBounds(0, 0, 300, 30);
    EXPECT_EQ(view.getSlider().getBounds(), juce::Rectangle<int>(0, 0, 300, 30));

    // Outside a drag a change reaches no handler.
    view.setValue(0.7, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ(set, -1.0);
}

} // namespace
