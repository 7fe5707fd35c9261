#pragma once

// The audio player's side for the tests: a registry, the creation map and the format manager,
// set as the current audio context for the life of the scope.

#include "video/tests/MediaTestSupport.h"

#include "tarnel/media/QNAudioUtils.h"
#include "tarnel/media/ZKAudioObjectInitializer.h"
#include "tarnel/media/formats/QNAudioFormatManager.h"

namespace mediatest {

// A file the ffmpeg program writes from the arguments into the scratch folder, once per process;
// empty when it failed.
inline std::string generated(const std::string& name, const std::string& args)
{
    const std::string path = scratch().file(name);
    if (std::filesystem::exists(path))
        return path;
    return ffmpegWrites(path, words(args)) ? path : std::string();
}

// A float WAV whose samples read back exactly, so positions can be told from the output: sample k
// is (k + 1) / 65536 on channel 0 and its negation on channel 1, 48000 of them at 48000 Hz.
constexpr long long rampLength = 48000;
inline float rampValue(long long k, int channel)
{
    const float v = float(k + 1) / 65536.0f;
    return channel == 0 ? v : -v;
}
inline std::string rampFile()
{
    return generated("ramp.wav", "-f lavfi -i aevalsrc=(n+1)/65536|-(n+1)/65536:s=48000:d=1 -c:a pcm_f32le");
}

struct TestAudioContext : qn::AudioContext
{
    TestAudioContext() { qn::fillAudioSourceCreationMap(map); }
    zk::AudioObjectInitializer& getAudioObjectInitializer() override { return registry; }
    qn::AudioSourceCreationMap* getAudioSourceCreationMap() override { return &map; }
    qn::AudioFormatManager* getAudioFormatManager() override { return &formats; }

    zk::AudioObjectInitializer registry;
    qn::AudioSourceCreationMap map;
    qn::AudioFormatManager formats;
};

} // namespace mediatest
