#pragma once

// Sources for the read-ahead tests: a ramp whose every sample names its position, and WAV files
// made by the ffmpeg program.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include "testing/ZKTestProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace readaheadtest {

// Channel 0 holds p at position p, channel 1 holds -p, further channels stay untouched. Every
// request (position, start index, size) is recorded while recording is on. Positions are not
// bounded by the length: the ramp goes on, so a request anywhere shows where it went.
class RampSource : public juce::PositionableAudioSource
{
public:
    struct Request
    {
        long long position;
        int startSample;
        int numSamples;
        bool operator==(const Request&) const = default;
    };

    explicit RampSource(long long totalLength, bool record = true) : total(totalLength), recording(record) {}

    static float value(long long position, int channel) { return channel == 0 ? float(position) : -float(position); }

    void prepareToPlay(int, double) override {}
    void releaseResources() override {}
    void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override
    {
        if (recording)
            requests.push_back({next, info.startSample, info.numSamples});
        for (int ch = 0; ch < std::min(2, info.buffer->getNumChannels()); ++ch)
        {
            float* out = info.buffer->getWritePointer(ch, info.startSample);
            for (int i = 0; i < info.numSamples; ++i)
                out[i] = value(next + i, ch);
        }
        next += info.numSamples;
    }
    void setNextReadPosition(juce::int64 position) override { next = position; }
    juce::int64 getNextReadPosition() const override { return next; }
    juce::int64 getTotalLength() const override { return total; }
    bool isLooping() const override { return false; }

    std::vector<Request> requests;

private:
    long long total;
    long long next = 0;
    bool recording;
};

// A folder of its own under the system's temporary folder, removed with the object.
class TempDir
{
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zk-readahead-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr)
            path = pattern;
    }
    ~TempDir()
    {
        if (!path.empty())
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
    std::filesystem::path path;
};

// Runs ffmpeg with the arguments (no shell between); empty on success, else ffmpeg's complaint.
inline std::string runFfmpeg(const std::vector<std::string>& arguments)
{
    zk::testing::Argv command{ "ffmpeg", "-nostdin", "-v", "error", "-y" };
    command.insert(command.end(), arguments.begin(), arguments.end());
    const zk::testing::ProcessResult result = zk::testing::run(command, zk::testing::Output::CaptureWithErrors);
    if (result.status < 0)
        return "ffmpeg did not start";
    if (!result.ok())
        return "ffmpeg failed: " + result.output;
    return {};
}

// A stereo sine WAV: 440 Hz on the left, 660 Hz on the right, 16-bit.
inline std::string makeSineWav(const std::filesystem::path& file, int seconds, int rate)
{
    const std::string dur = std::to_string(seconds);
    const std::string sr = std::to_string(rate);
    return runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=" + sr + ":duration=" + dur, "-f", "lavfi",
                      "-i", "sine=frequency=660:sample_rate=" + sr + ":duration=" + dur, "-filter_complex",
                      "[0:a][1:a]amerge=inputs=2[a]", "-map", "[a]", "-c:a", "pcm_s16le", file.string()});
}

inline std::unique_ptr<juce::AudioFormatReader> openWav(const std::filesystem::path& file)
{
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileInputStream>(juce::File(file.string()));
    if (!stream->openedOk())
        return nullptr;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(stream.release(), true));
    return reader;
}

} // namespace readaheadtest
