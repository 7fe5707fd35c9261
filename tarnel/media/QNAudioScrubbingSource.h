#pragma once

#include "tarnel/media/QNAudioBufferingSource.h"
#include "tarnel/media/QNAudioLoopBehaviour.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace qn {

// The top of a file source's chain: keeps the play position and direction, starts and stops,
// and scrubs (repeats a short window at the scrub point). Below it a buffering source reads the
// input ahead: the whole input when it is shorter than two streaming blocks, else streamed.
// Position changes, start, stop, scrubbing changes and rendering are serialised by one lock, held
// for a whole block, so a change from another thread takes effect between blocks. Positions are
// 64-bit throughout.
class AudioScrubbingSource : public juce::PositionableAudioSource
{
public:
    static constexpr int streamingBlock = 262144;

    // tasks: the manager whose workers fill a streaming source (the process's when null).
    explicit AudioScrubbingSource(std::shared_ptr<juce::PositionableAudioSource> input,
                                  zk::TaskManager* tasks = nullptr);

    // The scrub window becomes 50 ms at the rate.
    void prepareToPlay(int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override;
    void setNextReadPosition(juce::int64 newPosition) override;
    // The scrub point while scrubbing, else the play position.
    juce::int64 getNextReadPosition() const override;
    juce::int64 getTotalLength() const override;
    bool isLooping() const override { return true; }

    void start();
    void stop();
    // 0 backward, 1 hold, 2 forward.
    void setDirection(int mode);
    void setScrubbing(bool shouldScrub);
    void setPositionAndResetCounter(long long newPosition);

    const std::shared_ptr<juce::PositionableAudioSource>& getInputSource() const;
    const std::shared_ptr<AudioBufferingSourceBase>& getBufferedSource() const { return buffered; }
    long long getRenderedSamples() const { return rendered; }
    bool isPlaying() const { return playing; }
    bool isScrubbing() const { return scrubbing; }

private:
    AudioScrubbing behaviour;
    std::shared_ptr<AudioBufferingSourceBase> buffered;
    bool playing = false;
    bool forward = true;
    bool hold = false;
    long long position = 0;
    juce::CriticalSection lock;
    bool scrubbing = false;
    long long rendered = 0;
};

} // namespace qn
