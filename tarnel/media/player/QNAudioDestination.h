#pragma once

#include "animation/time/ZKTimeInfo.h"
#include "tarnel/media/ZKAudioObject.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace qn {

// A sink of the audio player: it is handed every mixed stereo block on the audio device thread.
class AudioDestination : public zk::AudioObject
{
public:
    AudioDestination() = default;
    ~AudioDestination() override = default;

    void prepareToPlay(int32_t, double) override {}
    void releaseResources() override {}

    virtual void hook() {}
    // Either channel may be null; a sink given one channel takes it as it is.
    virtual void process(const float* left, const float* right, int numSamples, const zk::TimeInfo& info) = 0;
    virtual void setInputGain(bool asDecibels, double value) { juce::ignoreUnused(asDecibels, value); }

    // Channels 0 and 1 of the buffer (1 only when it has two) from the start sample on.
    void process(const juce::AudioSourceChannelInfo& info, const zk::TimeInfo& time);

    void setEnabled(bool shouldBeEnabled) { enabled.store(shouldBeEnabled, std::memory_order_release); }
    bool isEnabled() const { return enabled.load(std::memory_order_acquire); }

    juce::String name;

protected:
    std::atomic<bool> enabled{ true };
};

} // namespace qn
