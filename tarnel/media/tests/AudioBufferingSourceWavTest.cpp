#include "tarnel/media/QNAudioBufferingSource.h"

#include "tarnel/media/tests/ReadAheadTestSupport.h"

#include "core/tasks/ZKTask.h"
#include "testing/ZKTestProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int rate = 48000;
constexpr int seconds = 600;
constexpr int block = 512;

// The file's samples as ffmpeg decodes them, interleaved stereo floats; empty on failure.
std::vector<float> ffmpegSamples(const std::filesystem::path& file, std::string& failure)
{
    std::vector<float> samples(size_t(rate) * seconds * 2);
    char* bytes = reinterpret_cast<char*>(samples.data());
    const size_t want = samples.size() * sizeof(float);
    size_t got = 0;
    const int status = zk::testing::stream(
        { "ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-f", "f32le", "-c:a", "pcm_f32le", "-" },
        [&](const char* data, size_t size) {
            const size_t take = std::min(size, want - got);
            std::memcpy(bytes + got, data, take);
            got += take;
        });
    if (status != 0)
    {
        failure = "ffmpeg ended with " + std::to_string(status);
        return {};
    }
    if (got != want)
    {
        failure = "ffmpeg gave " + std::to_string(got) + " of " + std::to_string(want) + " bytes";
        return {};
    }
    return samples;
}

} // namespace

// Ten minutes of 48 kHz stereo read through JUCE's reader source behind the streaming source,
// jumping about: wherever the source reports a block buffered, it plays the file's samples.
TEST(AudioBufferingSourceWav, StreamingWithJumpsPlaysTheFile)
{
    readaheadtest::TempDir dir;
    const auto wav = dir.path / "ten-minutes.wav";
    const std::string made = readaheadtest::makeSineWav(wav, seconds, rate);
    ASSERT_TRUE(made.empty()) << made;
    std::string failure;
    const std::vector<float> file = ffmpegSamples(wav, failure);
    ASSERT_FALSE(file.empty()) << failure;

    auto reader = readaheadtest::openWav(wav);
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(reader->lengthInSamples, (juce::int64)rate * seconds);
    auto input = std::make_shared<juce::AudioFormatReaderSource>(reader.release(), true);
    qn::AudioBufferingSource source(input, 262144, 0, -1, &zk::TaskManager::Instance(4));
    source.prime();

    juce::AudioBuffer<float> out(2, block);
    std::uint64_t seed = 600;
    long long checked = 0;
    for (int b = 0; b < 3000 && !HasFailure(); ++b)
    {
        if (b % 300 == 0)
        {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            source.setNextReadPosition((long long)((seed >> 24) % (rate * seconds - 400000)));
            source.getNextAudioBlock(juce::AudioSourceChannelInfo(&out, 0, block));
            // The fill gets time to catch up after the jump, as playing in real time gives it.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!source.isPositionBuffered(source.getNextReadPosition()) && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            continue;
        }
        const long long p = source.getNextReadPosition();
        // Played faster than real time, the blocks would outrun the fill: each waits for its
        // first sample, as a device's clock would let it.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!source.isPositionBuffered(p) && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        const bool buffered = source.isPositionBuffered(p) && source.isPositionBuffered(p + block - 1);
        source.getNextAudioBlock(juce::AudioSourceChannelInfo(&out, 0, block));
        if (!buffered)
            continue;
        ++checked;
        for (int i = 0; i < block; ++i)
            for (int ch = 0; ch < 2; ++ch)
            {
                const float want = file[size_t(p + i) * 2 + size_t(ch)];
                if (out.getSample(ch, i) != want)
                {
                    ADD_FAILURE() << "position " << p + i << " channel " << ch << " plays " << out.getSample(ch, i)
                                  << ", the file holds " << want;
                    break;
                }
            }
    }
    // All but the blocks across a swap of the two blocks, whose end lies in the back block.
    EXPECT_GT(checked, 2900) << "blocks reported buffered";
}
