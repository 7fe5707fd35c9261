#include "tarnel/media/player/QNAudioBufferSwap.h"
#include "tarnel/media/player/QNAudioFFT.h"
#include "testing/ZKTestProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t fftSize = 2048;
constexpr int bands = 64;

std::vector<float> sine(double frequency, double rate, int count, int from = 0)
{
    std::vector<float> out(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        out[size_t(i)] = float(std::sin(2.0 * juce::MathConstants<double>::pi * frequency * (from + i) / rate));
    return out;
}

// A ramp that no window of the analyser can mistake for silence.
std::vector<float> noise(int count, uint32_t seed)
{
    std::vector<float> out(static_cast<size_t>(count));
    for (float& v : out)
    {
        seed = seed * 1664525u + 1013904223u;
        v = float(seed >> 8) / float(1 << 24) - 0.5f;
    }
    return out;
}

// The 64 means of 16 bins each, summed in order as the analyser sums them.
std::vector<float> bandMeans(const std::vector<float>& bins)
{
    std::vector<float> means(bands, 0.0f);
    for (int band = 0; band < bands; ++band)
    {
        float sum = 0.0f;
        for (int b = 0; b < 16; ++b)
            sum += bins[size_t(band * 16 + b)];
        means[size_t(band)] = sum / 16.0f;
    }
    return means;
}

int peakBand(const std::vector<float>& values)
{
    return int(std::max_element(values.begin(), values.end()) - values.begin());
}

TEST(MediaAudioFFTTest, BinsBandsAndTheHannWindow)
{
    qn::AudioFFT fft(fftSize, true);
    EXPECT_EQ(fft.getNumBins(), 1024u);
    for (uint32_t i : { 0u, 1u, 511u, 1023u, 1024u, 2047u })
        EXPECT_NEAR(fft.getWindow()[i], (1.0 - std::cos(i * 6.283185 / 2047.0)) * 0.5, 1e-6) << i;
    EXPECT_NEAR(fft.getWindow()[0], 0.0f, 1e-7f);
    EXPECT_NEAR(fft.getWindow()[2047], 0.0f, 1e-6f);

    // A loud constant puts its energy into bin 0, which is dropped, and a little into bin 1.
    std::vector<float> dc(fftSize, 0.75f);
    fft.process(dc.data(), dc.data(), int(dc.size()), zk::TimeInfo());
    std::vector<float> values(bands, -1.0f);
    ASSERT_TRUE(fft.getValues(values));
    // One value a bin gives the bins themselves; 64 values are means of 16 of them.
    std::vector<float> bins(1024, -1.0f);
    ASSERT_TRUE(fft.getValuesFromLastSpectrum(bins));
    EXPECT_EQ(bins[0], 0.0f);
    EXPECT_GT(bins[1], 0.1f);
    std::vector<float> linear(bands, -1.0f);
    ASSERT_TRUE(fft.getValuesFromLastSpectrum(linear));
    const auto means = bandMeans(bins);
    for (int band = 0; band < bands; ++band)
        ASSERT_FLOAT_EQ(linear[size_t(band)], means[size_t(band)]) << band;
}

TEST(MediaAudioFFTTest, CollectingWindows)
{
    // How blocks are cut before and around the first full window decides when a spectrum comes.
    struct Case
    {
        const char* name;
        std::vector<int> blocks;
        bool disableAfterFirst;
        bool expectChange;
    };
    const Case cases[] = {
        { "2047 samples are not yet a window", { 1024, 1023 }, false, false },
        { "2048 samples in small blocks are", { 512, 512, 512, 512 }, false, true },
        { "disabling drops the partial window", { 1500, 1000 }, true, false },
        { "a long block publishes and goes on", { 5000 }, false, true },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        qn::AudioFFT fft(fftSize, true);
        std::vector<float> values(bands, 0.0f);
        int from = 0;
        for (size_t b = 0; b < c.blocks.size(); ++b)
        {
            const auto block = sine(1000.0, 44100.0, c.blocks[b], from);
            from += c.blocks[b];
            fft.process(block.data(), block.data(), c.blocks[b], zk::TimeInfo());
            if (c.disableAfterFirst && b == 0)
            {
                fft.setEnabled(false);
                fft.process(block.data(), block.data(), c.blocks[b], zk::TimeInfo());
                fft.setEnabled(true);
            }
        }
        EXPECT_EQ(fft.getValues(values), c.expectChange);
        if (!c.expectChange)
        {
            for (float v : values)
                ASSERT_EQ(v, 0.0f);
        }
        // Nothing new is no change.
        EXPECT_FALSE(fft.getValues(values));
    }

    // The long block: the 5000 - 4096 samples after two windows are collected into the next one,
    // which 1144 more complete.
    qn::AudioFFT fft(fftSize, true);
    std::vector<float> values(bands, 0.0f);
    const auto first = noise(5000, 1);
    fft.process(first.data(), nullptr, 5000, zk::TimeInfo());
    ASSERT_TRUE(fft.getValues(values));
    const auto almost = noise(1143, 2);
    fft.process(almost.data(), nullptr, 1143, zk::TimeInfo());
    EXPECT_FALSE(fft.getValues(values));
    fft.process(almost.data(), nullptr, 1, zk::TimeInfo());
    EXPECT_TRUE(fft.getValues(values));
}

TEST(MediaAudioFFTTest, OneChannelIsTakenWithoutHalving)
{
    // The same signal as a left-only block and as a stereo pair of it must give the same bands;
    // halving the single channel would leave them at half.
    const auto block = noise(int(fftSize), 7);
    qn::AudioFFT stereo(fftSize, true);
    qn::AudioFFT left(fftSize, true);
    qn::AudioFFT right(fftSize, true);
    stereo.process(block.data(), block.data(), int(fftSize), zk::TimeInfo());
    left.process(block.data(), nullptr, int(fftSize), zk::TimeInfo());
    right.process(nullptr, block.data(), int(fftSize), zk::TimeInfo());
    std::vector<float> a(bands, 0.0f), b(bands, 0.0f), c(bands, 0.0f);
    ASSERT_TRUE(stereo.getValues(a));
    ASSERT_TRUE(left.getValues(b));
    ASSERT_TRUE(right.getValues(c));
    for (int i = 0; i < bands; ++i)
    {
        ASSERT_FLOAT_EQ(a[size_t(i)], b[size_t(i)]) << i;
        ASSERT_FLOAT_EQ(a[size_t(i)], c[size_t(i)]) << i;
    }
}

// Predicts the band in which a sine peaks from the analyser's formulas alone, with a plain DFT.
// Arguments: frequency in Hz, sample rate, FFT size, band count; prints the band's index.
constexpr const char* bandPrediction = R"PY(
import cmath
import math
import sys


def main():
    freq, rate, size, bands = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    window = [(1.0 - math.cos(i * 6.283185 / (size - 1))) * 0.5 for i in range(size)]
    x = [math.sin(2.0 * math.pi * freq * n / rate) * 2.0 * window[n] for n in range(size)]
    twiddle = [cmath.exp(-2j * math.pi * k / size) for k in range(size)]
    m = size // 2
    r = []
    for k in range(m):
        value = sum(x[n] * twiddle[(k * n) % size] for n in range(size)) / m
        r.append(2.0 * abs(value))
    r[0] = 0.0
    s = []
    for i in range(m):
        c = m ** (i / (m - 1)) - 1.0
        k = min(int(c), m - 1)
        nxt = min(k + 1, m - 1)
        s.append(r[k] + (r[nxt] - r[k]) * (c - k))
    per_band = m // bands
    means = [sum(s[b * per_band:(b + 1) * per_band]) / per_band for b in range(bands)]
    print(max(range(bands), key=lambda b: means[b]))


if __name__ == "__main__":
    main()
)PY";

TEST(MediaAudioFFTTest, SinePeaksInThePredictedBand)
{
    if (!zk::testing::succeeds({ "python3", "--version" }))
        GTEST_SKIP() << "python3 is not installed: the band prediction cannot run";
    for (double frequency : { 1000.0, 250.0, 8000.0 })
    {
        SCOPED_TRACE(frequency);
        const auto predicted = zk::testing::run({ "python3", "-c", bandPrediction, std::to_string(frequency), "44100",
                                                  std::to_string(fftSize), std::to_string(bands) });
        ASSERT_TRUE(predicted.ok()) << predicted.output;
        const int expected = std::stoi(predicted.output);
        qn::AudioFFT fft(fftSize, true);
        const auto block = sine(frequency, 44100.0, int(fftSize));
        fft.process(block.data(), block.data(), int(fftSize), zk::TimeInfo());
        std::vector<float> values(bands, 0.0f);
        ASSERT_TRUE(fft.getValues(values));
        EXPECT_EQ(peakBand(values), expected);
        if (frequency == 1000.0)
        {
            EXPECT_EQ(expected, 35);
        }
    }
}

TEST(MediaAudioFFTTest, LogBandsFollowTheFormulaOnEveryBin)
{
    // The log axis, evaluated here per spectrum from the Part's formula over the bins the analyser
    // itself found, must give the analyser's bands to the bit: a table of it that is off by a bin
    // anywhere (the top bin's neighbour above all) shows in some band of one of these signals.
    struct Case
    {
        const char* name;
        std::vector<float> left;
    };
    const Case cases[] = {
        { "noise", noise(int(fftSize), 11) },
        { "1 kHz", sine(1000.0, 44100.0, int(fftSize)) },
        { "near Nyquist", sine(21900.0, 44100.0, int(fftSize)) },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        qn::AudioFFT fft(fftSize, true);
        fft.process(c.left.data(), nullptr, int(fftSize), zk::TimeInfo());
        std::vector<float> values(bands, 0.0f);
        ASSERT_TRUE(fft.getValues(values));
        std::vector<float> r(fftSize / 2, -1.0f);
        ASSERT_TRUE(fft.getValuesFromLastSpectrum(r));
        const uint32_t m = fftSize / 2;
        std::vector<float> s(m);
        for (uint32_t i = 0; i < m; ++i)
        {
            const float at = std::pow(float(m), float(i) / float(m - 1)) - 1.0f;
            const uint32_t k = std::min(uint32_t(at), m - 1);
            const uint32_t next = std::min(k + 1, m - 1);
            s[i] = r[k] + (r[next] - r[k]) * (at - float(k));
        }
        const auto means = bandMeans(s);
        for (int band = 0; band < bands; ++band)
            ASSERT_EQ(values[size_t(band)], means[size_t(band)]) << band;
    }
}

TEST(MediaAudioFFTThreadTest, TheTransformThreadGivesTheSameSpectra)
{
    // With a transform thread, process only windows the samples: the spectrum is made on that
    // thread, and every one equals, to the bit, the one the caller's thread makes itself.
    struct Case
    {
        const char* name;
        std::vector<int> blocks;
        double inputGainDb;
    };
    const Case cases[] = {
        { "blocks of 512", { 512, 512, 512, 512 }, 0.0 },
        { "one long block, two windows and a rest", { 5000 }, 0.0 },
        { "odd blocks and a quieter input", { 700, 700, 700, 700, 700, 700 }, -12.0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        qn::AudioFFT here(fftSize, true);
        qn::AudioFFT beside(fftSize, true);
        beside.startTransformThread();
        ASSERT_TRUE(beside.hasTransformThread());
        here.setInputGain(true, c.inputGainDb);
        beside.setInputGain(true, c.inputGainDb);
        uint32_t seed = 3;
        for (int length : c.blocks)
        {
            const auto left = noise(length, seed++);
            const auto right = noise(length, seed++);
            here.process(left.data(), right.data(), length, zk::TimeInfo());
            beside.process(left.data(), right.data(), length, zk::TimeInfo());
            std::vector<float> expected(bands, 0.0f);
            if (!here.getValues(expected))
                continue;
            // The window just completed is the newest: its spectrum comes, however late.
            std::vector<float> got(bands, 0.0f);
            std::vector<float> bins(fftSize / 2, 0.0f), expectedBins(fftSize / 2, 0.0f);
            ASSERT_TRUE(here.getValuesFromLastSpectrum(expectedBins));
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            bool came = false;
            while (!came && std::chrono::steady_clock::now() < deadline)
            {
                if (beside.getValues(got))
                {
                    beside.getValuesFromLastSpectrum(bins);
                    came = bins == expectedBins;
                }
                else
                    std::this_thread::yield();
            }
            ASSERT_TRUE(came) << "the transform thread gave no spectrum of the newest window";
            for (int band = 0; band < bands; ++band)
                ASSERT_EQ(got[size_t(band)], expected[size_t(band)]) << band;
            EXPECT_NE(beside.getLastTransformThread(), std::this_thread::get_id());
            EXPECT_EQ(here.getLastTransformThread(), std::this_thread::get_id());
        }
    }
}

TEST(MediaAudioFFTThreadTest, BandsMadeBesideEqualTheReadersOwn)
{
    // The transform thread makes a spectrum's bands for the count and settings the reader had
    // last; the reader takes them only while its count and settings are still these, and sums
    // the spectrum itself otherwise. Either way it gets, to the bit, what the caller's thread
    // gives: a change of count or settings, before the window or after its spectrum was made,
    // must never hand over bands made for others.
    struct Step
    {
        size_t bands;
        bool linear;
        bool averaging;
        // The settings change once the spectrum is made, before the reader takes it.
        bool late;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        { "log bands averaged", { { 64, false, true, false }, { 64, false, true, false }, { 64, false, true, false } } },
        { "linear bands", { { 64, true, true, false }, { 64, true, true, false }, { 64, true, true, false } } },
        { "levels", { { 64, false, false, false }, { 64, false, false, false }, { 64, true, false, false } } },
        { "the count changes",
          { { 64, false, true, false },
            { 16, false, true, false },
            { 16, false, true, false },
            { 1024, false, true, false },
            { 2048, false, true, false },
            { 64, false, true, false },
            { 64, false, true, false } } },
        { "the settings change after the spectrum",
          { { 64, false, true, false },
            { 64, true, true, true },
            { 64, true, false, true },
            { 64, false, false, true },
            { 64, false, false, false } } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        qn::AudioFFT here(fftSize, true);
        qn::AudioFFT beside(fftSize, true);
        beside.startTransformThread();
        uint32_t seed = 21;
        int index = 0;
        for (const Step& step : c.steps)
        {
            SCOPED_TRACE("step " + std::to_string(index++));
            const auto apply = [&step](qn::AudioFFT& fft) {
                fft.setLinear(step.linear);
                fft.setBandAveraging(step.averaging);
            };
            if (!step.late)
            {
                apply(here);
                apply(beside);
            }
            const auto left = noise(int(fftSize), seed++);
            const auto right = noise(int(fftSize), seed++);
            here.process(left.data(), right.data(), int(fftSize), zk::TimeInfo());
            beside.process(left.data(), right.data(), int(fftSize), zk::TimeInfo());
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!beside.hasFreshSpectrum() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            ASSERT_TRUE(beside.hasFreshSpectrum()) << "the transform thread gave no spectrum";
            if (step.late)
            {
                apply(here);
                apply(beside);
            }
            std::vector<float> expected(step.bands, -1.0f), got(step.bands, -1.0f);
            const bool expectedChanged = here.getValues(expected);
            EXPECT_EQ(beside.getValues(got), expectedChanged);
            for (size_t band = 0; band < step.bands; ++band)
                ASSERT_EQ(got[band], expected[band]) << band;
        }
    }
}

TEST(MediaAudioFFTThreadTest, AWindowWakesTheSleepingTransformThread)
{
    // While windows come the transform thread looks for them itself; after a while without any
    // it sleeps, and the next window must wake it, each time.
    qn::AudioFFT here(fftSize, true);
    qn::AudioFFT beside(fftSize, true);
    beside.startTransformThread();
    uint32_t seed = 11;
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(beside.waitUntilTransformThreadAsleep(std::chrono::seconds(30)))
            << "the idle transform thread never slept";
        const auto left = noise(int(fftSize), seed++);
        const auto right = noise(int(fftSize), seed++);
        here.process(left.data(), right.data(), int(fftSize), zk::TimeInfo());
        beside.process(left.data(), right.data(), int(fftSize), zk::TimeInfo());
        std::vector<float> expected(bands, 0.0f), got(bands, 0.0f);
        ASSERT_TRUE(here.getValues(expected));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool came = false;
        while (!came && std::chrono::steady_clock::now() < deadline)
            if (beside.getValues(got))
                came = true;
            else
                std::this_thread::yield();
        ASSERT_TRUE(came) << "the window did not wake the transform thread";
        for (int band = 0; band < bands; ++band)
            ASSERT_EQ(got[size_t(band)], expected[size_t(band)]) << band;
    }
}

// Publishes (P) and acquires (A) in turn on one thread: an acquire gets the newest publish or,
// with none since the last, keeps what the reader has; the writer's buffer is never the reader's
// nor the one waiting for it, so writing never touches what the reader holds or will get.
TEST(MediaAudioBufferSwapTest, TheReaderGetsTheNewestPublishAndTheWriterOwnsItsBuffer)
{
    for (const std::string ops : { "PA", "A", "PPA", "PAA", "PAPAPA", "PPPAPPAAPA", "APPPPPPA", "PAPPAPPPAAA" })
    {
        SCOPED_TRACE(ops);
        qn::AudioBufferSwap swap(1, 4);
        float stamp = 0.0f;
        float published = 0.0f;
        float held = 0.0f;
        for (const char op : ops)
        {
            if (op == 'P')
            {
                swap.getWriter()->getWritePointer(0)[0] = ++stamp;
                swap.publish();
                published = stamp;
                ASSERT_TRUE(swap.hasFresh());
            }
            else
            {
                const bool fresh = published > held;
                ASSERT_EQ(swap.acquire(), fresh);
                if (fresh)
                    held = published;
                ASSERT_FALSE(swap.hasFresh());
            }
            ASSERT_EQ(swap.getReader()->getSample(0, 0), held);
            // Writing now must leave both the reader's buffer and a waiting publish as they are.
            ASSERT_NE(swap.getWriter(), swap.getReader());
            swap.getWriter()->getWritePointer(0)[0] = -1.0f;
            ASSERT_EQ(swap.getReader()->getSample(0, 0), held);
        }
        if (published > held)
        {
            ASSERT_TRUE(swap.acquire());
            EXPECT_EQ(swap.getReader()->getSample(0, 0), published) << "the last publish is never lost";
        }
    }
}

// Writer and reader on two threads: each spectrum the reader gets is one whole publish (every
// value of it the same stamp) and stamps only grow.
TEST(MediaAudioBufferSwapThreadTest, AcquiredBuffersAreWhole)
{
    constexpr int length = 1024;
    constexpr int publishes = 20000;
    qn::AudioBufferSwap swap(1, length);
    std::atomic<bool> writerDone{ false };
    std::thread writer([&] {
        for (int stamp = 1; stamp <= publishes; ++stamp)
        {
            float* out = swap.getWriter()->getWritePointer(0);
            for (int i = 0; i < length; ++i)
                out[i] = float(stamp);
            swap.publish();
        }
        writerDone.store(true);
    });
    int acquired = 0;
    float lastStamp = 0.0f;
    bool torn = false;
    while (!writerDone.load() || swap.hasFresh())
    {
        if (!swap.acquire())
            continue;
        ++acquired;
        const float* in = swap.getReader()->getReadPointer(0);
        for (int i = 0; i < length; ++i)
            torn = torn || in[i] != in[0];
        EXPECT_GT(in[0], lastStamp);
        lastStamp = in[0];
    }
    writer.join();
    EXPECT_FALSE(torn);
    EXPECT_GT(acquired, 0);
    EXPECT_EQ(lastStamp, float(publishes)) << "the last publish is never lost";
    // Nothing new: the reader is told at once and keeps its buffer.
    const auto kept = swap.getReader();
    EXPECT_FALSE(swap.acquire());
    EXPECT_EQ(swap.getReader(), kept);
}

} // namespace
