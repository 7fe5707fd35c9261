#include "tarnel/media/tests/AllocationCounter.h"
#include "tarnel/media/tests/AudioContextTestSupport.h"
#include "tarnel/media/tests/FakeAudioDevice.h"

#include "core/ZKZenkit.h"
#include "core/tasks/ZKDeferredDeletion.h"
#include "tarnel/media/QNAudioBufferingSource.h"
#include "tarnel/media/QNAudioFileSource.h"
#include "tarnel/media/QNAudioScrubbingSource.h"
#include "tarnel/media/ZKTransport.h"
#include "tarnel/media/player/QNAudioFFT.h"
#include "tarnel/media/player/QNAudioPlayer.h"
#include "params/parameters/ZKParamCollection.h"
#include "tarnel/media/ZKParamRangeAudio.h"
#include "params/parameters/ZKParamVector.h"
#include "params/tests/ParamTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <thread>

namespace {

using mediatest::FakeAudioDevice;
using Outputs = std::vector<std::vector<float>>;

constexpr uint32_t audioConsumer = 1;
constexpr int blockSize = 512;
constexpr double sampleRate = 44100.0;
constexpr int rampSamples = 176;
constexpr int fadeSamples = 334;

// A source of known samples: a constant, or (with step) a count that goes on across blocks.
class KnownSource : public qn::AudioSource
{
public:
    explicit KnownSource(float level, float countStep = 0.0f) : value(level), step(countStep) {}

    zk::Extension* getExtension() override { return nullptr; }
    void prepareToPlay(int32_t, double) override { ++prepared; }
    void releaseResources() override { ++released; }
    void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override
    {
        for (int i = 0; i < info.numSamples; ++i)
        {
            const float v = step != 0.0f ? float(next++) * step : value;
            for (int c = 0; c < info.buffer->getNumChannels(); ++c)
                info.buffer->setSample(c, info.startSample + i, v);
        }
    }

    const float value;
    const float step;
    int64_t next = 0;
    std::atomic<int> prepared{ 0 };
    std::atomic<int> released{ 0 };
};

std::shared_ptr<zk::Transport> makeTransport(double durationMs)
{
    std::shared_ptr<zk::Transport> transport(new zk::Transport("PhaseSourceTimeline", durationMs),
                                             zk::deleteAudioObject);
    transport->setMasterConsumer(int32_t(audioConsumer));
    qn::registerAudioObject(transport.get());
    return transport;
}

std::string toneFile()
{
    return mediatest::generated("player-tone.wav", "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=20 "
                                                   "-ac 2 -c:a pcm_s16le");
}

std::shared_ptr<qn::AudioSource> fileSource(const std::string& path)
{
    static qn::AudioFormatManager formats;
    juce::AudioFormatReader* reader = formats.createReaderFor(juce::File(path));
    if (!reader)
        return nullptr;
    return std::shared_ptr<qn::AudioSource>(new qn::AudioFileSource(reader, juce::File(path), true),
                                            zk::deleteAudioObject);
}

class CapturingLogger : public juce::Logger
{
public:
    void logMessage(const juce::String& message) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.add(message);
    }
    juce::StringArray getLines()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }

private:
    std::mutex mutex;
    juce::StringArray lines;
};

class MediaAudioPlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zk::AudioObjectManager::deleteInstance();
        root.emplace();
        juce::Logger::setCurrentLogger(&logger);
        player = std::make_unique<qn::AudioPlayer>(audioConsumer);
    }
    void TearDown() override
    {
        player.reset();
        juce::Logger::setCurrentLogger(nullptr);
        zk::AudioObjectManager::deleteInstance();
        root.reset();
    }

    // Opens on the fake device type; the device it started.
    FakeAudioDevice* openOnFake()
    {
        player->getDeviceManager().addAudioDeviceType(std::make_unique<mediatest::FakeAudioDeviceType>());
        player->open(blockSize, sampleRate);
        return dynamic_cast<FakeAudioDevice*>(player->getDeviceManager().getCurrentAudioDevice());
    }

    // The outputs of count blocks, one after the other.
    Outputs play(FakeAudioDevice& device, int count, int length = 0)
    {
        Outputs all(2);
        const bool ran = device.run(count, length, [&](int, const Outputs& outputs) {
            for (int c = 0; c < 2; ++c)
                all[size_t(c)].insert(all[size_t(c)].end(), outputs[size_t(c)].begin(), outputs[size_t(c)].end());
        });
        EXPECT_TRUE(ran) << "the device did not run its blocks";
        return all;
    }

    std::optional<zktest::RootForTest> root;
    CapturingLogger logger;
    std::unique_ptr<qn::AudioPlayer> player;
};

float fadeAt(int i)
{
    float f = 0.0f;
    for (int k = 0; k < i && f < 1.0f; ++k)
        f = std::min(f + 0.003f, 1.0f);
    return f;
}

TEST_F(MediaAudioPlayerTest, OpensTheFakeDeviceAndLogsItsLines)
{
    FakeAudioDevice* device = openOnFake();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->getCurrentBufferSizeSamples(), blockSize);
    EXPECT_EQ(device->getCurrentSampleRate(), sampleRate);
    EXPECT_EQ(player->getDeviceSettings(), std::make_pair(blockSize, sampleRate));
    const auto lines = logger.getLines();
    EXPECT_TRUE(lines.contains("Settings up FFT params.")) << lines.joinIntoString("\n");
    EXPECT_TRUE(lines.contains("Openining Fake Output with buffersize 512 @ " + juce::String(sampleRate) + "Hz"))
        << lines.joinIntoString("\n");

    // The spectrum is public while the player lives.
    auto* collection = zk::Zenkit::getInstance()->getParamCollection();
    auto found = std::dynamic_pointer_cast<zk::ParamVector<float>>(collection->findParamWithPath("/audioplayer/fft"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->getValuesCopy().size(), 64u);
    found.reset();
    player.reset();
    EXPECT_FALSE(collection->findParamWithPath("/audioplayer/fft"));
}

TEST_F(MediaAudioPlayerTest, VolumesGiveGains)
{
    const std::pair<double, double> cases[] = { { 0.005, 0.0 }, { 1.0, 1.0 }, { 0.5, 0.3333 }, { 0.0, 0.0 } };
    for (const auto& [volume, gain] : cases)
    {
        player->setVolume(volume);
        EXPECT_NEAR(player->getTargetGain(), gain, 5e-4) << volume;
    }
}

TEST_F(MediaAudioPlayerTest, VolumeRampsOverFourMilliseconds)
{
    FakeAudioDevice* device = openOnFake();
    ASSERT_NE(device, nullptr);
    auto source = std::make_shared<KnownSource>(1.0f);
    player->setVolume(0.0);
    player->setSource(source, nullptr);
    // The source fades in and the gain ramps down; two blocks later both are done.
    play(*device, 3);
    const Outputs quiet = play(*device, 1);
    for (float v : quiet[0])
        ASSERT_EQ(v, 0.0f);
    player->setVolume(1.0);
    const Outputs out = play(*device, 1);
    for (int i = 0; i < blockSize; ++i)
    {
        const float expected = i < rampSamples ? float(i + 1) / rampSamples : 1.0f;
        ASSERT_NEAR(out[0][size_t(i)], expected, 1e-5f) << i;
        ASSERT_NEAR(out[1][size_t(i)], expected, 1e-5f) << i;
    }
    // Down to a gain between 0 and 1: the ramp, then blocks at that gain to the sample on both
    // channels.
    player->setVolume(0.5);
    const float target = float(player->getTargetGain());
    const Outputs down = play(*device, 1);
    for (int i = 0; i < blockSize; ++i)
    {
        const float expected = i < rampSamples ? 1.0f + (target - 1.0f) * float(i + 1) / rampSamples : target;
        ASSERT_NEAR(down[0][size_t(i)], expected, 1e-5f) << i;
        ASSERT_NEAR(down[1][size_t(i)], expected, 1e-5f) << i;
    }
    const Outputs steady = play(*device, 2);
    for (size_t i = 0; i < steady[0].size(); ++i)
    {
        ASSERT_EQ(steady[0][i], target) << i;
        ASSERT_EQ(steady[1][i], target) << i;
    }
}

// The device never gets a sample that is not a number or infinite: those come out as silence,
// at full gain and while the gain ramps, and finite samples pass unchanged.
TEST_F(MediaAudioPlayerTest, NonFiniteSamplesReachTheDeviceAsSilence)
{
    const struct
    {
        const char* name;
        float level;
        float expected;
    } cases[] = {
        { "NaN", std::numeric_limits<float>::quiet_NaN(), 0.0f },
        { "+infinity", std::numeric_limits<float>::infinity(), 0.0f },
        { "-infinity", -std::numeric_limits<float>::infinity(), 0.0f },
        { "finite", 0.25f, 0.25f },
    };
    FakeAudioDevice* device = openOnFake();
    ASSERT_NE(device, nullptr);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        player->setVolume(1.0);
        player->setSource(std::make_shared<KnownSource>(c.level), nullptr);
        // Through the cross-fade from the source before.
        for (const Outputs& out : { play(*device, 4), play(*device, 1) })
            for (size_t ch = 0; ch < 2; ++ch)
                for (size_t i = 0; i < out[ch].size(); ++i)
                    ASSERT_TRUE(std::isfinite(out[ch][i])) << "channel " << ch << " sample " << i;
        const Outputs settled = play(*device, 1);
        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < settled[ch].size(); ++i)
                ASSERT_EQ(settled[ch][i], c.expected) << "channel " << ch << " sample " << i;
        // And while the gain ramps down.
        player->setVolume(0.5);
        const Outputs ramp = play(*device, 1);
        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < ramp[ch].size(); ++i)
                ASSERT_TRUE(std::isfinite(ramp[ch][i]) && (c.expected != 0.0f || ramp[ch][i] == 0.0f))
                    << "channel " << ch << " sample " << i;
    }
}

TEST_F(MediaAudioPlayerTest, SourceChangesCrossFade)
{
    FakeAudioDevice* device = openOnFake();
    ASSERT_NE(device, nullptr);
    auto first = std::make_shared<KnownSource>(1.0f);
    auto firstTransport = makeTransport(10000.0);
    player->setSource(first, firstTransport);
    EXPECT_GE(first->prepared.load(), 1) << "setSource prepares the source with the device values";

    // The first source fades in from silence.
    const Outputs in = play(*device, 1);
    for (int i = 0; i < blockSize; ++i)
        ASSERT_NEAR(in[0][size_t(i)], fadeAt(i), 1e-4f) << i;
    play(*device, 2);
    EXPECT_EQ(firstTransport->getMasterState(), 2) << "the player is the running master";

    struct Case
    {
        const char* name;
        bool clear;
    };
    for (const Case& c : { Case{ "a new source", false }, Case{ "a clear", true } })
    {
        SCOPED_TRACE(c.name);
        auto next = std::make_shared<KnownSource>(0.25f);
        auto nextTransport = makeTransport(10000.0);
        const int releasedBefore = first->released.load();
        if (c.clear)
        {
            // The second source of the first round plays now; it is the one cleared.
            player->clearSource();
        }
        else
            player->setSource(next, nextTransport);
        const float from = c.clear ? 0.25f : 1.0f;
        const float to = c.clear ? 0.0f : 0.25f;
        const Outputs out = play(*device, 1);
        for (int i = 0; i < blockSize; ++i)
        {
            const float f = fadeAt(i);
            ASSERT_NEAR(out[0][size_t(i)], f * to + (1.0f - f) * from, 1e-4f) << i;
        }
        // 334 samples long: the last one still holds some of the old source.
        EXPECT_NE(out[0][size_t(fadeSamples - 1)], to);
        EXPECT_NEAR(out[0][size_t(fadeSamples)], to, 1e-6f);
        // The next block finishes the switch: the old consumer stops and its source is released.
        const Outputs after = play(*device, 1);
        for (float v : after[0])
            ASSERT_NEAR(v, to, 1e-6f);
        if (!c.clear)
        {
            EXPECT_EQ(firstTransport->getMasterState(), 3);
            EXPECT_EQ(first->released.load(), releasedBefore + 1);
            first = next;
            firstTransport = nextTransport;
        }
        else
        {
            EXPECT_EQ(firstTransport->getMasterState(), 3);
            EXPECT_EQ(first->released.load(), releasedBefore + 1);
        }
    }
    player->collectRetired();
}

TEST_F(MediaAudioPlayerTest, MutingSilencesAndHoldsTheTransport)
{
    FakeAudioDevice* device = openOnFake();
    ASSERT_NE(device, nullptr);
    auto source = std::make_shared<KnownSource>(0.5f);
    auto transport = makeTransport(20000.0);
    player->setSource(source, transport);
    play(*device, 4);
    const auto position = [&] { return transport->getPositionParam()->getValue(); };
    const double playing = position();
    const Outputs loud = play(*device, 2);
    EXPECT_GT(juce::FloatVectorOperations::findMaximum(loud[0].data(), int(loud[0].size())), 0.1f);
    EXPECT_GT(position(), playing);

    player->setMuted(true);
    play(*device, 1);
    const double mutedAt = position();
    const Outputs silent = play(*device, 10);
    for (const auto& channel : silent)
        for (float v : channel)
            ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(position(), mutedAt) << "with audio as master the transport stands while muted";

    player->setMuted(false);
    play(*device, 2);
    EXPECT_GT(position(), mutedAt);
}

// Offline the device outruns the tick count: a clock on it re-synchronises backwards whenever it
// is 1.5 blocks ahead, every third block, and such a block holds the transport and sounds nothing.
// A device that tells its blocks' host time clocks them by it, one block apart.
TEST_F(MediaAudioPlayerTest, BlocksClockedByTheDevicesHostTimeAllAdvanceAndSound)
{
    const std::string tone = toneFile();
    ASSERT_FALSE(tone.empty());
    // The workers fill the file source's read-ahead.
    zk::TaskManager::Instance(4);
    FakeAudioDevice* device = openOnFake();
    ASSERT_NE(device, nullptr);
    device->setOwnClock(true);
    auto source = fileSource(tone);
    ASSERT_TRUE(source);
    auto transport = makeTransport(source->getDuration());
    player->setSource(source, transport);
    // The hand-over and the fade-in.
    play(*device, 8);
    // Offline the device outruns the workers, and samples not read ahead when due play as
    // silence: the measured blocks wait until the read-ahead's first block, which holds them
    // all, is filled.
    auto* file = dynamic_cast<qn::AudioFileSource*>(source.get());
    ASSERT_NE(file, nullptr);
    auto* streaming = dynamic_cast<qn::AudioBufferingSource*>(file->getScrubber().getBufferedSource().get());
    ASSERT_NE(streaming, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (streaming->isFilling() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_FALSE(streaming->isFilling()) << "the read-ahead's first block was never filled";
    const auto position = [&] { return transport->getPositionParam()->getValue(); };
    const double blockMs = blockSize / sampleRate * 1000.0;
    int silent = 0, held = 0;
    for (int b = 0; b < 90; ++b)
    {
        const double before = position();
        const Outputs out = play(*device, 1);
        const float peak = juce::FloatVectorOperations::findMaximum(out[0].data(), int(out[0].size()));
        silent += peak < 0.01f;
        held += std::abs(position() - before - blockMs) > 0.01;
    }
    EXPECT_EQ(silent, 0) << "blocks of silence";
    EXPECT_EQ(held, 0) << "blocks that did not advance the transport by one block";
}

TEST_F(MediaAudioPlayerTest, DeviceBlocksOfOtherLengthsThanPrepared)
{
    FakeAudioDevice* device = openOnFake();
    ASSERT_NE(device, nullptr);
    for (int length : { 256, 1024, 700, 1 })
    {
        SCOPED_TRACE(length);
        auto counting = std::make_shared<KnownSource>(0.0f, 1.0f / 65536.0f);
        player->setSource(counting, nullptr);
        // Past the cross-fade, the output is the count itself, on in one run across pieces.
        play(*device, 2, blockSize);
        const int64_t first = counting->next;
        const Outputs out = play(*device, 3, length);
        ASSERT_EQ(out[0].size(), size_t(3 * length));
        for (size_t i = 0; i < out[0].size(); ++i)
        {
            ASSERT_EQ(out[0][i], float(first + int64_t(i)) / 65536.0f) << i;
            ASSERT_EQ(out[1][i], out[0][i]) << i;
        }
    }
}

TEST_F(MediaAudioPlayerTest, TheCallbackAllocatesNothingOnceASourceIsHandedOver)
{
    const std::string tone = toneFile();
    ASSERT_FALSE(tone.empty());
    FakeAudioDevice* device = openOnFake();
    ASSERT_NE(device, nullptr);
    // A file source first, then a count, which the analyser sees as more than silence.
    auto warm = fileSource(tone);
    auto first = fileSource(tone);
    ASSERT_TRUE(warm && first);
    auto second = std::make_shared<KnownSource>(0.0f, 1.0f / 65536.0f);
    auto warmTransport = makeTransport(warm->getDuration());
    auto firstTransport = makeTransport(first->getDuration());
    auto secondTransport = makeTransport(20000.0);
    // What a device thread does once, before any of this: JUCE's device manager sizes its scratch
    // buffer in its first callback, and the thread's first thread-local objects with destructors
    // have the C library note them.
    player->setSource(warm, warmTransport);
    ASSERT_TRUE(device->run(20));
    // A 48 kHz file on the 44.1 kHz device: the first block after the hand-over is the one where
    // the file's resampler would find its buffer too short.
    player->setSource(first, firstTransport);
    device->allocations = 0;
    ASSERT_TRUE(device->run(1, 0, {}, true));
    EXPECT_EQ(device->allocations, 0u) << "in the first block after the hand-over";
    // The hand-over's cross-fade, a second source, a volume change, mute and a clear.
    ASSERT_TRUE(device->run(40, 0, {}, true));
    player->setSource(second, secondTransport);
    player->setVolume(0.5);
    ASSERT_TRUE(device->run(40, 0, {}, true));
    player->setMuted(true);
    ASSERT_TRUE(device->run(5, 0, {}, true));
    player->setMuted(false);
    player->clearSource();
    ASSERT_TRUE(device->run(5, 0, {}, true));
    EXPECT_EQ(device->allocations, 0u);
    // The analyser has run all along, its transform beside the device thread: the spectrum of the
    // last windows may come after the blocks, so the test thread takes it itself.
    std::thread::id deviceThread;
    ASSERT_TRUE(device->run(1, 0, [&](int, const Outputs&) { deviceThread = std::this_thread::get_id(); }));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    float loudest = 0.0f;
    while (loudest <= 0.0f && std::chrono::steady_clock::now() < deadline)
    {
        player->getSpectrumParam()->update(zk::TimeInfo());
        const auto bands = player->getSpectrumParam()->getValuesCopy();
        loudest = *std::max_element(bands.begin(), bands.end());
        std::this_thread::yield();
    }
    EXPECT_GT(loudest, 0.0f);
    EXPECT_NE(player->getAnalyser()->getLastTransformThread(), std::thread::id());
    EXPECT_NE(player->getAnalyser()->getLastTransformThread(), deviceThread);
}

TEST_F(MediaAudioPlayerTest, SourcesChangeFromAnotherThreadWhileTheDevicePlays)
{
    FakeAudioDevice* device = openOnFake();
    ASSERT_NE(device, nullptr);
    std::atomic<bool> stop{ false };
    std::thread changer([&] {
        for (int round = 0; !stop.load(); ++round)
        {
            if (round % 3 == 2)
                player->clearSource();
            else
                player->setSource(std::make_shared<KnownSource>(0.5f), makeTransport(1000.0));
            player->setVolume((round % 10) / 10.0);
            player->setMuted(round % 7 == 0);
            std::this_thread::yield();
        }
    });
    for (int run = 0; run < 50; ++run)
        ASSERT_TRUE(device->run(20));
    stop.store(true);
    changer.join();
    player->clearSource();
    player->setMuted(false);
    player->setVolume(1.0);
    // Once the clear's fade is over the output is silent.
    play(*device, 3);
    const Outputs out = play(*device, 1);
    for (float v : out[0])
        ASSERT_EQ(v, 0.0f);
}

TEST_F(MediaAudioPlayerTest, WithoutADeviceThePlayerStaysSilentAndAlive)
{
    if (std::filesystem::exists("/dev/snd"))
        GTEST_SKIP() << "this machine has a sound card: the player would open it";
    player->open(blockSize, sampleRate);
    EXPECT_EQ(player->getDeviceManager().getCurrentAudioDevice(), nullptr);
    auto source = std::make_shared<KnownSource>(1.0f);
    player->setSource(source, makeTransport(1000.0));
    player->clearSource();
    player->setSource(source, nullptr);
    player->collectRetired();
    EXPECT_EQ(source->prepared.load(), 0) << "no device values to prepare with";
}

} // namespace
