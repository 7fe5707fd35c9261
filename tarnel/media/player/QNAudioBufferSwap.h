#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>

namespace qn {

// A lock-free triple buffer of audio buffers: the writer fills its buffer and publishes it, the
// reader takes the newest one. The state word says who owns the middle buffer; whoever turns it
// to 1 or 2 swaps with the middle alone, so the swaps themselves need no atomics. The writer waits
// only while the reader is swapping, the reader never waits.
class AudioBufferSwap
{
public:
    enum State : int
    {
        Idle = 0,
        Reading = 1,
        Writing = 2,
        Fresh = 3,
    };

    // Three cleared buffers of the given size.
    AudioBufferSwap(int numChannels, int numSamples);

    AudioBufferSwap(const AudioBufferSwap&) = delete;
    AudioBufferSwap& operator=(const AudioBufferSwap&) = delete;

    // Writer side only.
    const std::shared_ptr<juce::AudioBuffer<float>>& getWriter() const { return writer; }
    void publish();

    // Reader side only. acquire makes the newest published buffer the reader's; false, and the
    // reader's buffer left as it was, when nothing new came.
    const std::shared_ptr<juce::AudioBuffer<float>>& getReader() const { return reader; }
    bool acquire();

    int getState() const { return state.load(std::memory_order_acquire); }

private:
    std::shared_ptr<juce::AudioBuffer<float>> writer;
    std::shared_ptr<juce::AudioBuffer<float>> reader;
    std::shared_ptr<juce::AudioBuffer<float>> middle;
    std::atomic<int> state{ Idle };
};

} // namespace qn
