/*
 * Moves a play position through a half-open loop range and decides what happens at its ends. A
 * caller passes a Step to advance, which rewrites its position, count and flags in place. The
 * plain loop, bounce and both play-once rules begin with wrapAtLoopEnd and then adjust its result,
 * while scrubbing does its own window arithmetic. The range setters keep the loop bounds inside
 * the whole range.
 */
#include "tarnel/media/QNAudioLoopBehaviour.h"

#include "tarnel/media/QNAudioPositions.h"

#include <algorithm>

namespace qn {

namespace {

// For [10, 20), position 25 becomes 15 with wrap and 19 without. An empty range leaves a wrapped
// position unchanged.
long long constrain(long long position, const zk::ValueRange<long long>& r, bool wrap)
{
    if (wrap)
        return wrapIntoRange(position, r.min, r.max);
    if (position >= r.max)
        return r.max - 1;
    return position < r.min ? r.min : position;
}

} // namespace

AudioLoopBehaviour::AudioLoopBehaviour(const zk::ValueRange<long long>& r) : range(r), loopRange(r) {}

void AudioLoopBehaviour::setRange(const zk::ValueRange<long long>& r)
{
    range = {r.min, std::max(r.max, r.min + 2)};
    loopRange.min = std::clamp(loopRange.min, range.min, range.max);
    loopRange.max = std::clamp(loopRange.max, range.min, range.max);
}

void AudioLoopBehaviour::setLoopRange(const zk::ValueRange<long long>& r)
{
    loopRange = {std::clamp(r.min, range.min, range.max), std::clamp(r.max, range.min, range.max)};
}

long long AudioLoopBehaviour::constrainToLoop(long long position, bool wrap) const
{
    return constrain(position, loopRange, wrap);
}

long long AudioLoopBehaviour::constrainToRange(long long position, bool wrap) const
{
    return constrain(position, range, wrap);
}

// The ends are not symmetric, because max lies outside the loop and min inside. In [0, 100), going
// forward from 90 by 10 reports the end with position 0, while going backward from 10 by 10 just
// lands on 0; the next backward step reports the end with count 0 and position 99.
bool AudioLoopBehaviour::wrapAtLoopEnd(Step& step) const
{
    if (step.forward)
    {
        if (step.position + step.count < loopRange.max)
        {
            step.position += step.count;
            return false;
        }
        // A position already past the end gives count 0, not a negative one.
        step.count = std::max(0LL, loopRange.max - step.position);
        step.position = loopRange.min;
        return true;
    }
    if (step.position - step.count >= loopRange.min)
    {
        step.position -= step.count;
        return false;
    }
    step.count = std::max(0LL, step.position - loopRange.min);
    step.position = loopRange.max - 1;
    return true;
}

bool AudioLoopBehaviour::advance(Step& step)
{
    return wrapAtLoopEnd(step);
}

std::unique_ptr<AudioLoopBehaviour> AudioLoopBehaviour::clone() const
{
    return std::make_unique<AudioLoopBehaviour>(*this);
}

bool AudioBounce::advance(Step& step)
{
    if (!wrapAtLoopEnd(step))
        return false;
    // Replaces the wrapped position with the end just reached, so it must read the direction
    // before the flip below. In [0, 100), 90 forward by 20 gives count 10, position 99, now
    // backward.
    step.position = step.forward ? loopRange.max - 1 : loopRange.min;
    step.forward = !step.forward;
    return true;
}

std::unique_ptr<AudioLoopBehaviour> AudioBounce::clone() const
{
    return std::make_unique<AudioBounce>(*this);
}

bool AudioPlayOnce::advance(Step& step)
{
    if (!wrapAtLoopEnd(step))
        return false;
    step.position = step.forward ? loopRange.max - 1 : loopRange.min;
    step.playing = false;
    step.finished = true;
    return true;
}

std::unique_ptr<AudioLoopBehaviour> AudioPlayOnce::clone() const
{
    return std::make_unique<AudioPlayOnce>(*this);
}

bool AudioPlayOnceHold::advance(Step& step)
{
    // Saved first because wrapAtLoopEnd cuts the count.
    const long long requested = step.count;
    if (!wrapAtLoopEnd(step))
        return false;
    step.position = step.forward ? loopRange.max - 1 : loopRange.min;
    step.finished = true;
    step.count = requested;
    return true;
}

std::unique_ptr<AudioLoopBehaviour> AudioPlayOnceHold::clone() const
{
    return std::make_unique<AudioPlayOnceHold>(*this);
}

AudioScrubbing::AudioScrubbing(const zk::ValueRange<long long>& r)
    : AudioLoopBehaviour(r), scrubPoint(r.min > 0 ? r.min : 0)
{
}

void AudioScrubbing::clampScrubPoint()
{
    // The inner max keeps the upper bound from falling below the lower one when the loop is empty,
    // which std::clamp requires.
    scrubPoint = std::clamp(scrubPoint, loopRange.min, std::max(loopRange.min, loopRange.max - 1));
}

void AudioScrubbing::setRange(const zk::ValueRange<long long>& r)
{
    AudioLoopBehaviour::setRange(r);
    clampScrubPoint();
}

void AudioScrubbing::setLoopRange(const zk::ValueRange<long long>& r)
{
    AudioLoopBehaviour::setLoopRange(r);
    clampScrubPoint();
}

bool AudioScrubbing::advance(Step& step)
{
    if (step.forward)
    {
        const long long end = scrubPoint + window;
        if (step.position + step.count >= end)
        {
            // With scrub point 1000 and window 1024, 600 samples from 1500 are cut to 524 and the
            // position returns to 1000.
            step.count = std::max(0LL, end - step.position);
            step.position = scrubPoint;
        }
        else
        {
            step.position += step.count;
        }
        return false;
    }
    const long long begin = scrubPoint - window;
    if (step.position - step.count < begin)
    {
        step.count = std::max(0LL, step.position - begin);
        step.position = scrubPoint;
    }
    else
    {
        step.position -= step.count;
    }
    return false;
}

std::unique_ptr<AudioLoopBehaviour> AudioScrubbing::clone() const
{
    auto copy = std::make_unique<AudioScrubbing>(range);
    copy->loopRange = loopRange;
    return copy;
}

void AudioScrubbing::setScrubPosition(long long position)
{
    // For range [0, 10000), e is 4410, so a request for 9000 gives scrub point 5590 and loop
    // [5590, 10000).
    const long long e = std::min(range.max - range.min, maxScrubRange);
    scrubPoint = position < range.min ? range.min : std::min(position, range.max - e);
    loopRange = {scrubPoint, scrubPoint + e};
}

} // namespace qn
