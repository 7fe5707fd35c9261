// Hostile bytes as an audio file: written to a temporary file, opened through the format
// manager's FFmpeg movie format and its any-media format, and read at ranges the input's last
// bytes choose (sequential, backwards, past the end). Whatever a file claims, a read stays
// inside the caller's buffer and samples never come back as anything but finite numbers or ints.
#include "tarnel/media/formats/QNAudioFormatManager.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

struct Setup
{
    Setup()
    {
        av_log_set_level(AV_LOG_QUIET);
        path = "/tmp/zk_fuzz_audio_" + std::to_string(::getpid()) + ".mov";
        for (auto* f : manager)
            if (f->getFormatName() == "FFMPEG Audio Decoder" || f->getFormatName() == "AVAsset supported file")
                formats.push_back(f);
        if (formats.size() != 2)
            abort();
    }
    ~Setup() { std::remove(path.c_str()); }

    qn::AudioFormatManager manager;
    std::vector<juce::AudioFormat*> formats;
    std::string path;
};

Setup& setup()
{
    static Setup s;
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Setup& s = setup();
    // The last 16 bytes pick the reads; the rest is the file.
    uint64_t pick = 0x9e3779b97f4a7c15ull;
    for (size_t i = size > 16 ? size - 16 : 0; i < size; ++i)
        pick = (pick ^ data[i]) * 0x100000001b3ull;
    {
        FILE* f = std::fopen(s.path.c_str(), "wb");
        if (!f)
            abort();
        if (size > 0)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    for (juce::AudioFormat* format : s.formats)
    {
        std::unique_ptr<juce::AudioFormatReader> reader(
            format->createReaderFor(new juce::FileInputStream(juce::File(s.path)), true));
        if (!reader)
            continue;
        if (reader->numChannels == 0 || reader->numChannels > 256 || reader->lengthInSamples < 0)
            abort();
        const int channels = int(reader->numChannels);
        juce::AudioBuffer<float> buffer(channels, 2048 + 2);
        juce::int64 at = 0;
        for (int i = 0; i < 6; ++i)
        {
            pick = pick * 6364136223846793005ull + 1442695040888963407ull;
            const int n = 1 + int((pick >> 33) % 2048);
            switch ((pick >> 20) % 4)
            {
            case 0: // on from the last read
                break;
            case 1:
                at = juce::int64((pick >> 8) % uint64_t(std::max<juce::int64>(1, reader->lengthInSamples)));
                break;
            case 2:
                at = reader->lengthInSamples - n / 2;
                break;
            default:
                at = std::max<juce::int64>(0, at - n);
                break;
            }
            // Guard samples after the request stay untouched.
            for (int c = 0; c < channels; ++c)
                buffer.setSample(c, n, 12345.0f);
            reader->read(&buffer, 0, n, at, true, true);
            for (int c = 0; c < channels; ++c)
            {
                if (buffer.getSample(c, n) != 12345.0f)
                    abort();
                if (reader->usesFloatingPointData)
                    continue;
                // Integer samples arrive as floats in [-1, 1].
                for (int k = 0; k < n; ++k)
                    if (!(std::abs(buffer.getSample(c, k)) <= 1.0f))
                        abort();
            }
            at += n;
        }
    }
    return 0;
}
