#include "tarnel/media/player/QNAudioBufferSwap.h"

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
    : buffers{ clearedBuffer(numChannels, numSamples), clearedBuffer(numChannels, numSamples),
               clearedBuffer(numChannels, numSamples) }
{
}

void AudioBufferSwap::publish()
{
    // Release hands the filled buffer over; acquire takes back the buffer the reader left, whose
    // last reads come before its exchange.
    writeIndex = middle.exchange(writeIndex | freshBit, std::memory_order_acq_rel) & indexMask;
}

bool AudioBufferSwap::acquire()
{
    if ((middle.load(std::memory_order_relaxed) & freshBit) == 0)
        return false;
    readIndex = middle.exchange(readIndex, std::memory_order_acq_rel) & indexMask;
    return true;
}

} // namespace qn
