/*
 * Unpacks a JUCE block into raw channel pointers for the pure virtual process that each sink
 * implements.
 */
#include "tarnel/media/player/QNAudioDestination.h"

namespace qn {

void AudioDestination::process(const juce::AudioSourceChannelInfo& info, const zk::TimeInfo& time)
{
    if (!info.buffer || info.numSamples <= 0 || info.buffer->getNumChannels() < 1)
        return;
    const float* left = info.buffer->getReadPointer(0, info.startSample);
    // With null here, AudioFFT copies the left samples unscaled instead of averaging two channels.
    const float* right = info.buffer->getNumChannels() > 1 ? info.buffer->getReadPointer(1, info.startSample) : nullptr;
    process(left, right, info.numSamples, time);
}

} // namespace qn
