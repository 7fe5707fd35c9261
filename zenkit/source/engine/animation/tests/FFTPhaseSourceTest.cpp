#include "animation/phasesources/ZKAudioUtils.h"
#include "animation/phasesources/ZKPhaseSourceFFT.h"
#include "params/parameters/ZKLinkableParams.h"
#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKParamCollection.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParamRange.h"
#include "params/parameters/ZKParamVector.h"
#include "params/tests/ParamTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using zk::PhaseSourceFFT;
using Spectrum = zk::ParamVector<float>;

// An FFT source, started, linked to a spectrum registered under the id.
struct Fixture
{
    explicit Fixture(const std::string& id = "/audioengine/externalfft")
    {
        root.root->getParamCollection()->getLinkableParams().add(spectrum, id);
        EXPECT_TRUE(fft.link(id, true));
    }

    zk::ParamRange& range(const char* name)
    {
        return dynamic_cast<zk::ParamRange&>(*fft.getParams().getParamByName(name, false));
    }
    void set(const char* name, double value) { range(name).setValue(value, zk::ValueChangeInfo()); }
    void setBehaviour(int behaviour)
    {
        dynamic_cast<zk::ParamChoice<int>&>(*fft.getParams().getParamByName("ValueBehaviour", false))
            .setValue(behaviour, zk::ValueChangeInfo());
    }
    void setBand(double start, double stop)
    {
        range("FrequencyRange").setStartStopRange(zk::ValueRange<double>(start, stop));
    }
    std::vector<float> falling() const { return fft.getFallingDataParam()->getValuesCopy(); }
    double level() const { return fft.getAmplitudeParam()->getValueNormalized(); }

    // One update at the time, with the delta and value count given; the phases it wrote.
    std::vector<double> update(double time, double delta, int count = 1)
    {
        zk::TimeInfo info;
        info.time = time;
        info.deltaTime = delta;
        info.valueCount = count;
        std::vector<double> phases(static_cast<size_t>(count), -1.0);
        std::vector<int> flags(static_cast<size_t>(count), 0);
        fft.updateAndApply(info, phases.data(), flags.data());
        return phases;
    }

    zktest::RootForTest root;
    std::shared_ptr<Spectrum> spectrum = std::make_shared<Spectrum>("FFT");
    PhaseSourceFFT fft{ nullptr, 0.0, true };
};

TEST(FFTPhaseSourceTest, GainScalesAndClipsTheSpectrum)
{
    const struct
    {
        double gainDb;
        std::vector<float> expected;
    } rows[] = {
        { 0.0, { 0.0f, 0.25f, 0.5f, 0.8f } },
        { 6.0, { 0.0f, 0.4988f, 0.9976f, 1.0f } },
        { -6.0, { 0.0f, 0.1253f, 0.2506f, 0.4009f } },
        { 48.0, { 0.0f, 1.0f, 1.0f, 1.0f } },
        { -48.0, { 0.0f, 0.001f, 0.002f, 0.0032f } },
    };
    for (const auto& row : rows)
    {
        Fixture f;
        f.set("Gain", row.gainDb);
        f.fft.setNewValues({ 0.0f, 0.25f, 0.5f, 0.8f }, 0.0);
        const std::vector<float> held = f.falling();
        ASSERT_EQ(held.size(), row.expected.size());
        for (size_t i = 0; i < held.size(); ++i)
            EXPECT_NEAR(held[i], row.expected[i], 1e-4) << row.gainDb << " dB, value " << i;
    }
}

// A held peak falls by dt / "Fallback" until a higher value lifts it again.
TEST(FFTPhaseSourceTest, HeldPeaksFallBackOverTheFallbackTime)
{
    const struct
    {
        double fallbackMs;
        double dtMs;
        float newValue;
        float expected;
    } rows[] = {
        { 1000.0, 500.0, 0.0f, 0.5f }, { 1000.0, 250.0, 0.0f, 0.75f }, { 2000.0, 500.0, 0.0f, 0.75f },
        { 1000.0, 1500.0, 0.0f, 0.0f }, { 1000.0, 500.0, 0.6f, 0.6f }, { 100.0, 50.0, 0.2f, 0.5f },
    };
    for (const auto& row : rows)
    {
        Fixture f;
        f.set("Fallback", row.fallbackMs);
        f.fft.setNewValues({ 1.0f }, 0.0);
        f.fft.setNewValues({ row.newValue }, row.dtMs);
        EXPECT_NEAR(f.falling().at(0), row.expected, 1e-6) << row.fallbackMs << " ms after " << row.dtMs;
    }
}

// The band level is the mean of the held spectrum over the band, each value weighted by how much
// of its span the band covers: a flat spectrum reads its value for any band, a ramp reads the
// mean of the ramp over the band.
TEST(FFTPhaseSourceTest, BandLevelIsTheWeightedMeanOverTheBand)
{
    const std::vector<float> ramp = { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f };
    const struct
    {
        double start, stop;
        std::vector<float> spectrum;
        double expected;
    } rows[] = {
        { 0.0, 1.0, { 0.6f, 0.6f, 0.6f, 0.6f, 0.6f }, 0.6 },
        { 0.3, 0.7, { 0.6f, 0.6f, 0.6f, 0.6f, 0.6f }, 0.6 },
        { 0.26, 0.74, { 0.6f, 0.6f, 0.6f, 0.6f, 0.6f }, 0.6 },
        { 0.0, 1.0, ramp, 0.375 },                  // spans [0,4): values 0..3
        { 0.25, 0.75, ramp, 0.375 },                // spans 1 and 2
        { 0.3, 0.7, ramp, (0.8 * 0.25 + 0.8 * 0.5) / 1.6 },
        { 0.5, 0.5, ramp, 0.5 },                    // no width: the value where it lies
        { 1.0, 1.0, ramp, 1.0 },
        { 0.0, 1.0, { 0.7f }, 0.7 },                // one value
        { 0.0, 1.0, {}, 0.0 },                      // empty
    };
    for (const auto& row : rows)
    {
        Fixture f;
        f.setBand(row.start, row.stop);
        f.fft.setNewValues(row.spectrum, 0.0);
        EXPECT_NEAR(f.level(), row.expected, 1e-6) << row.start << ".." << row.stop << " of " << row.spectrum.size();
    }

    // Near a whole band end the level moves little (no jump from a changed weighting).
    Fixture f;
    f.setBand(0.25, 0.75);
    f.fft.setNewValues({ 0.6f, 0.6f, 0.6f, 0.6f, 0.6f }, 0.0);
    const double whole = f.level();
    f.setBand(0.2501, 0.75);
    f.fft.setNewValues({ 0.6f, 0.6f, 0.6f, 0.6f, 0.6f }, 0.0);
    EXPECT_NEAR(f.level(), whole, 1e-6);
}

// ">" jumps up to the level and falls; "<" jumps down to 1 - level and rises; "+" and "-" turn
// the phase a part e of the way to phase ± level per value, wrapping into [0, 1).
TEST(FFTPhaseSourceTest, BehavioursDriveThePhase)
{
    const struct
    {
        int behaviour;
        double startPhase;
        float level;
        double delta; // with "Fallback" 1000 ms
        int count;
        std::vector<double> expected;
    } rows[] = {
        { PhaseSourceFFT::Above, 0.2, 0.8f, 16.0, 1, { 0.8 - 0.016 } },
        { PhaseSourceFFT::Above, 0.9, 0.8f, 16.0, 1, { 0.9 - 0.016 } },
        { PhaseSourceFFT::Above, 0.005, 0.0f, 16.0, 1, { 0.0 } },
        { PhaseSourceFFT::Below, 0.9, 0.3f, 100.0, 2, { 0.75, 0.8 } },
        { PhaseSourceFFT::Below, 0.999, 0.0f, 100.0, 1, { 1.0 } },
        { PhaseSourceFFT::Forwards, 0.3, 0.5f, 200.0, 2, { 0.35, 0.395 } },
        { PhaseSourceFFT::Forwards, 0.9, 0.5f, 1000.0, 1, { 0.4 } },
        { PhaseSourceFFT::Backwards, 0.3, 0.5f, 200.0, 2, { 0.25, 0.205 } },
        { PhaseSourceFFT::Backwards, 0.1, 0.5f, 1000.0, 1, { 0.6 } },
    };
    for (const auto& row : rows)
    {
        Fixture f;
        f.setBehaviour(row.behaviour);
        f.fft.reset(row.startPhase);
        f.spectrum->setValues({ row.level, row.level });
        const std::vector<double> phases = f.update(1000.0, row.delta, row.count);
        ASSERT_EQ(phases.size(), row.expected.size());
        for (size_t i = 0; i < phases.size(); ++i)
            EXPECT_NEAR(phases[i], row.expected[i], 1e-6) << "behaviour " << row.behaviour << " value " << i;
        EXPECT_NEAR(f.fft.getPhase(), row.expected.back(), 1e-6);
        EXPECT_NEAR(f.level(), row.level, 1e-6);
    }

    // A huge delta (the first forced update carries the tick count) still ends inside [0, 1).
    Fixture f;
    f.setBehaviour(PhaseSourceFFT::Forwards);
    f.spectrum->setValues({ 0.5f, 0.5f });
    const double phase = f.update(1.0e12, 1.0e12).at(0);
    EXPECT_TRUE(phase >= 0.0 && phase < 1.0) << phase;
}

// Nothing is written without a spectrum or while stopped; a stop drops the held values and the
// level, and the fall restarts from the next update.
TEST(FFTPhaseSourceTest, UpdatesNeedASpectrumAndRestartAfterAStop)
{
    PhaseSourceFFT unlinked(nullptr, 0.3, true);
    zk::TimeInfo info;
    double phase = -1.0;
    int flags = 0;
    unlinked.updateAndApply(info, &phase, &flags);
    EXPECT_EQ(phase, -1.0);

    Fixture f;
    f.spectrum->setValues({ 1.0f, 1.0f });
    f.update(1000.0, 16.0);
    f.spectrum->setValues({ 0.0f, 0.0f });
    f.update(1250.0, 250.0);
    EXPECT_NEAR(f.falling().at(0), 0.75, 1e-6);

    f.fft.stop();
    EXPECT_EQ(f.falling(), (std::vector<float>{ 0.0f, 0.0f }));
    EXPECT_EQ(f.level(), 0.0);
    f.spectrum->setValues({ 0.5f, 0.5f });
    f.update(90000.0, 88750.0);
    EXPECT_NEAR(f.falling().at(0), 0.5, 1e-6);
    f.spectrum->setValues({ 0.0f, 0.0f });
    f.update(90100.0, 100.0);
    EXPECT_NEAR(f.falling().at(0), 0.4, 1e-6);

    // Stopped and not forced: the phases stay untouched.
    f.fft.setForceUpdate(false);
    EXPECT_EQ(f.update(91000.0, 1000.0).at(0), -1.0);
}

TEST(FFTPhaseSourceTest, LinkTypesFollowTheSpectrumsPath)
{
    const struct
    {
        const char* path;
        int type;
    } rows[] = {
        { "/layers/3/audio/fft", 5 },        { "/audioengine/externalfft", 6 },
        { "/audioengine/compositionfft", 7 }, { "/layers/3/video/fft", 1 },
        { "/audioengine/externalfft/x", 1 },  { "/audio/fft", 1 },
    };
    for (const auto& row : rows)
    {
        Fixture f(row.path);
        f.spectrum->setPath(row.path, false);
        EXPECT_EQ(f.fft.getLinkType(), row.type) << row.path;
        // The FFT never renames what it follows.
        EXPECT_FALSE(f.fft.shouldChangeNameOfLinkMaster());
    }
    Fixture f;
    f.fft.unlink(true);
    EXPECT_EQ(f.fft.getLinkType(), 1);
    EXPECT_EQ(f.fft.getLinkedFFTParam(), nullptr);

    // A parameter that is not a float vector links but gives no spectrum.
    auto range = std::make_shared<zk::ParamRange>("R", 0.0, zk::ValueRange<double>(0.0, 1.0));
    f.root.root->getParamCollection()->getLinkableParams().add(range, "/r");
    PhaseSourceFFT fft(nullptr, 0.0, true);
    EXPECT_FALSE(fft.link("/r", true));
    EXPECT_EQ(fft.getLinkedFFTParam(), nullptr);
}

// The spectrum's producer replaces it on its own thread while the animation updates.
TEST(FFTPhaseSourceTest, AProducerRacesTheUpdate)
{
    Fixture f;
    std::atomic<bool> done{ false };
    std::thread producer([&] {
        std::vector<float> values(512);
        for (int round = 0; !done.load(); ++round)
        {
            values.resize(round % 2 ? 512 : 256);
            for (size_t i = 0; i < values.size(); ++i)
                values[i] = static_cast<float>((i + round) % 17) / 16.0f;
            f.spectrum->setValues(values);
        }
    });
    for (int i = 0; i < 2000; ++i)
    {
        const double phase = f.update(16.0 * i, 16.0).at(0);
        ASSERT_TRUE(phase >= 0.0 && phase <= 1.0) << phase;
        ASSERT_LE(f.level(), 1.0);
    }
    done = true;
    producer.join();
}

TEST(AudioUtilsTest, ClipAndNormalize)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> clipped = { -2.0f, 0.5f, 3.0f, nan, inf, -inf };
    zk::AudioUtils::clip(clipped.data(), clipped.size(), 0.0f, 1.0f);
    EXPECT_EQ(clipped, (std::vector<float>{ 0.0f, 0.5f, 1.0f, 0.0f, 1.0f, 0.0f }));

    const struct
    {
        std::vector<float> in, out;
    } rows[] = {
        { { 1.0f, -4.0f, 2.0f }, { 0.25f, -1.0f, 0.5f } },
        { { 0.0f, 0.0f }, { 0.0f, 0.0f } },
        { { 0.5f }, { 1.0f } },
        { {}, {} },
    };
    for (const auto& row : rows)
    {
        std::vector<float> values = row.in;
        zk::AudioUtils::normalize(values.data(), values.size());
        EXPECT_EQ(values, row.out);
    }
}

} // namespace
