#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <memory>

namespace qn {

// A lock-free triple buffer of audio buffers: the writer fills its buffer and publishes it, the
// reader takes the newest one. One atomic word names the middle buffer and whether it is fresh;
// each side trades its own buffer for the middle in one exchange, so neither side ever waits for
// the other, and the writer always has a buffer that the reader cannot be reading.
class AudioBufferSwap
{
public:
    // Three cleared buffers of the given size.
    AudioBufferSwap(int numChannels, int numSamples);

    AudioBufferSwap(const AudioBufferSwap&) = delete;
    AudioBufferSwap& operator=(const AudioBufferSwap&) = delete;

    // Writer side only. publish hands the writer's buffer over; an unread one before it is
    // dropped, the newest wins.
    const std::shared_ptr<juce::AudioBuffer<float>>& getWriter() const { return buffers[size_t(writeIndex)]; }
    void publish();

    // Reader side only. acquire makes the newest published buffer the reader's; false, and the
    // reader's buffer left as it was, when nothing new came.
    const std::shared_ptr<juce::AudioBuffer<float>>& getReader() const { return buffers[size_t(readIndex)]; }
    bool acquire();

    // Whether a published buffer waits for the reader.
    bool hasFresh() const { return (middle.load(std::memory_order_acquire) & freshBit) != 0; }

private:
    static constexpr int freshBit = 4;
    static constexpr int indexMask = 3;

    std::array<std::shared_ptr<juce::AudioBuffer<float>>, 3> buffers;
    int writeIndex = 0;
    int readIndex = 1;
    std::atomic<int> middle{ 2 };
};

} // namespace qn
