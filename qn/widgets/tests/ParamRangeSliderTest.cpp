// The range slider without a display: beat counts of its parameter's timeline and the value
// editor's offsets per part.
#include "animation/phasesources/ZKPhaseSourceTimeline.h"
#include "animation/time/ZKDuration.h"
#include "animation/time/ZKDurationSource.h"
#include "params/parameters/ZKParamRange.h"
#include "qn/widgets/QNParamRangeSliderComponent.h"
#include "qn/widgets/QNParamSliderBase.h"
#include "qn/widgets/tests/WidgetFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace {

// Binds range sliders to parameters with timelines of different durations and compares the beat
// counts, then reads back the value editor's vertical offset per part. The fixture adds nothing to
// its base. Each duration gets a new parameter and slider, while the range slider's offsets are
// set on one that never gets a parameter.
class ParamRangeSliderTest : public qntest::WidgetFixture
{
};

TEST_F(ParamRangeSliderTest, BeatCountAndEditorOffsets)
{
    const struct
    {
        const char* name;
        zk::Duration duration; // of a timeline; none when its value is negative
        double beats;
    } cases[] = {
        { "seconds", zk::Duration::fromSeconds(2.0), 0.0 },
        { "milliseconds", zk::Duration::fromMilliseconds(500.0), 0.0 },
        { "beats", zk::Duration::fromBeats(3.2), 3.2 },
        { "no timeline", zk::Duration::fromSeconds(-1.0), 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto param = std::make_shared<zk::ParamRange>("Level", 0.5, zk::ValueRange<double>(0.0, 1.0));
        // A negative value only marks the case without a timeline: -1 s skips this call, so the
        // parameter keeps the phase source it was created with.
        if (c.duration.value >= 0.0)
            param->getAnimator().setPhaseSource(std::make_shared<zk::PhaseSourceTimeline>(
                std::make_shared<zk::DurationSource>(c.duration), 0.0, false));
        qn::ParamRangeSliderComponent slider("paramSliderRange");
        slider.setSliderStyle(juce::Slider::ThreeValueHorizontal);
        slider.setParam(param);
        // Only a duration given in beats counts: 3.2 beats give 3.2, while 2 s and 500 ms give 0.
        EXPECT_NEAR(slider.getBeatCount(), c.beats, 1e-12);
    }

    qn::ParamRangeSliderComponent slider("paramSliderRange");
    EXPECT_EQ(slider.getBeatCount(), 0.0);
    EXPECT_EQ(slider.getActivePart(), 2) << "without a parameter";
    slider.setEditorOffset(5, -9);
    slider.setEditorOffset(2, -30);
    // Parts 1, 4 and 5 share one offset, so setting 5 to -9 shows on all three. Part 2 has its
    // own, and part 0 stays at 0.
    const int offsets[][2] = { { 1, -9 }, { 4, -9 }, { 5, -9 }, { 2, -30 }, { 0, 0 } };
    for (const auto& [part, offset] : offsets)
        EXPECT_EQ(slider.getValueEditorOffsetY(part), offset) << "part " << part;

    // The basic slider's editor stands 20 px above it, 15 for the one named "mhSlider".
    for (const auto& [name, offset] : { std::pair<const char*, int>{ "slider", -20 }, { "mhSlider", -15 } })
        EXPECT_EQ(qn::ParamBasicSliderComponent(name, true).getValueEditorOffsetY(2), offset) << name;
}

} // namespace
