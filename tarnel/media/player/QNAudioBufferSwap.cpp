#include "media/player/QNAudioBufferSwap.h"

#include <thread>

namespace qn {

namespace {

std::shared_ptr<juce::AudioBuffer<float>> clearedBuffer(int numChannels, int numSamples)
{
    auto buffer = std::make_shared<juce::AudioBuffer<float>>(juce::jmax(1, numChannels), juce::jmax(1, numSamples));
    buffer->clear();
    return buffer;
}

} // namespace

AudioBufferSwap::AudioBufferSwap(int numChannels, int numSamples)
    : writer(clearedBuffer(numChannels, numSamples)),
      reader(clearedBuffer(numChannels, numSamples)),
      middle(clearedBuffer(numChannels, numSamples))
{
}

void AudioBufferSwap::publish()
{
    // An unread middle is overwritten; an idle one is taken; a reader mid-swap is waited for,
    // which lasts two pointer swaps.
    for (int spins = 0;; ++spins)
    {
        int expected = Fresh;
        if (state.compare_exchange_weak(expected, Writing, std::memory_order_acquire))
            break;
        expected = Idle;
        if (state.compare_exchange_weak(expected, Writing, std::memory_order_acquire))
            break;
        if (spins > 64)
            std::this_thread::yield();
    }
    writer.swap(middle);
    state.store(Fresh, std::memory_order_release);
}

bool AudioBufferSwap::acquire()
{
    int expected = Fresh;
    if (!state.compare_exchange_strong(expected, Reading, std::memory_order_acquire))
        return false;
    reader.swap(middle);
    state.store(Idle, std::memory_order_release);
    return true;
}

} // namespace qn
