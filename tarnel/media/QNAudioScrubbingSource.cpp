/*
 * Renders audio blocks from a buffered input and keeps the play position itself. The constructor
 * picks the kind of buffering by input length, and every later position or direction change is
 * passed down to that buffered source. Each block goes through getNextAudioBlock, which takes
 * samples from the buffered source and then moves the position, by plain counting in normal play
 * or through the scrub behaviour while scrubbing. The same lock covers start, stop,
 * setNextReadPosition and the rendering of a whole block.
 */
#include "tarnel/media/QNAudioScrubbingSource.h"

namespace qn {

AudioScrubbingSource::AudioScrubbingSource(std::shared_ptr<juce::PositionableAudioSource> input,
                                           zk::TaskManager* tasks)
    : behaviour({0, input ? (long long)input->getTotalLength() : 0})
{
    behaviour.setRange({0, input ? (long long)input->getTotalLength() : 0});
    const long long length = input ? (long long)input->getTotalLength() : 0;
    // The length was read above because the input is moved into the buffered source here. The
    // limit is 2 x 262144 = 524288 samples: an input of 524287 takes the first branch, one of
    // 524288 is streamed.
    if (length < 2LL * streamingBlock)
        buffered = std::make_shared<AudioBufferedSource>(std::move(input), 0, -1);
    else
        buffered = std::make_shared<AudioBufferingSource>(std::move(input), streamingBlock, 0, -1, tasks);
    buffered->prime();
}

void AudioScrubbingSource::prepareToPlay(int samplesPerBlockExpected, double sampleRate)
{
    // At 48000 Hz the window is 2400 samples.
    behaviour.setWindow(int(sampleRate * 0.05));
    buffered->prepareToPlay(samplesPerBlockExpected, sampleRate);
}

void AudioScrubbingSource::releaseResources()
{
    buffered->releaseResources();
}

void AudioScrubbingSource::setNextReadPosition(juce::int64 newPosition)
{
    const juce::ScopedLock sl(lock);
    position = newPosition;
    buffered->setNextReadPosition(newPosition);
    // The scrub point follows even outside scrubbing, so both positions agree after a jump.
    behaviour.setScrubPosition(newPosition);
}

juce::int64 AudioScrubbingSource::getNextReadPosition() const
{
    return scrubbing ? behaviour.getScrubPosition() : position;
}

juce::int64 AudioScrubbingSource::getTotalLength() const
{
    return buffered->getTotalLength();
}

void AudioScrubbingSource::start()
{
    const juce::ScopedLock sl(lock);
    // Starting counts rendered samples afresh but keeps the position, so play resumes where it
    // stood.
    rendered = 0;
    playing = true;
}

void AudioScrubbingSource::stop()
{
    const juce::ScopedLock sl(lock);
    playing = false;
}

void AudioScrubbingSource::setDirection(int mode)
{
    if (mode == 0)
    {
        forward = false;
        hold = false;
    }
    else if (mode == 1)
    {
        // Hold leaves the direction as it was.
        hold = true;
    }
    else if (mode == 2)
    {
        forward = true;
        hold = false;
    }
    buffered->setDirection(forward);
}

void AudioScrubbingSource::setScrubbing(bool shouldScrub)
{
    // Without a real change nothing may be copied below, since copying would overwrite one
    // position with the other.
    if (shouldScrub == scrubbing)
        return;
    const juce::ScopedLock sl(lock);
    scrubbing = shouldScrub;
    if (scrubbing)
    {
        behaviour.setScrubPosition(position);
    }
    else
    {
        // Play goes on from where scrubbing ended, so the buffered source has to be moved there
        // too.
        position = behaviour.getScrubPosition();
        buffered->setNextReadPosition(position);
    }
}

// Unlike setNextReadPosition, this leaves the scrub point as it is.
void AudioScrubbingSource::setPositionAndResetCounter(long long newPosition)
{
    position = newPosition;
    buffered->setNextReadPosition(newPosition);
    rendered = 0;
}

const std::shared_ptr<juce::PositionableAudioSource>& AudioScrubbingSource::getInputSource() const
{
    return buffered->getInput();
}

void AudioScrubbingSource::getNextAudioBlock(const juce::AudioSourceChannelInfo& info)
{
    const juce::ScopedLock sl(lock);
    // Hold silences normal play only; scrubbing still sounds. A block silenced here moves no
    // position and isn't counted as rendered.
    if (!playing || (hold && !scrubbing))
    {
        info.clearActiveBufferRegion();
        return;
    }
    rendered += info.numSamples;
    int done = 0;
    while (done < info.numSamples)
    {
        AudioLoopBehaviour::Step step;
        step.count = info.numSamples - done;
        step.position = position;
        step.forward = forward;
        step.playing = playing;
        const int n = int(step.count);
        buffered->getNextAudioBlock(juce::AudioSourceChannelInfo(info.buffer, info.startSample + done, n));
        done += n;
        // The buffered source has the direction already: setDirection hands it every change, and
        // nothing above turns it. Handing it down again every block cost its next block an exchange.
        forward = step.forward;
        if (scrubbing)
        {
            behaviour.advance(step);
            position = step.position;
            buffered->setNextReadPosition(position);
        }
        else
        {
            // Going backward from 1000, a block of 512 samples leaves the position at 488.
            position += forward ? n : -n;
        }
        playing = step.playing;
        if (step.finished)
        {
            juce::AudioSourceChannelInfo(info.buffer, info.startSample + done, info.numSamples - done)
                .clearActiveBufferRegion();
            break;
        }
    }
}

} // namespace qn
