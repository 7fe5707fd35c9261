#include "tarnel/media/QNAudioReadAheadBuffer.h"

#include "tarnel/media/QNAudioPositions.h"

#include <algorithm>
#include <limits>

namespace qn {

namespace {

// Offsets and distances are worked out in 128 bits, so no pair of 64-bit positions overflows, and
// then saturated to what the caller holds.
using Wide = __int128;

int saturateToInt(Wide v)
{
    return int(std::clamp<Wide>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

long long saturateToLong(Wide v)
{
    return (long long)std::clamp<Wide>(v, std::numeric_limits<long long>::min(), std::numeric_limits<long long>::max());
}

} // namespace

AudioReadAheadBuffer::AudioReadAheadBuffer(juce::PositionableAudioSource* src, int len)
    : source(src), length(std::max(len, 0))
{
    buffer.setSize(2, length, false, true, false);
    loopMin.store(0, std::memory_order_relaxed);
    loopMax.store(source != nullptr ? (long long)source->getTotalLength() : 0, std::memory_order_relaxed);
}

long long AudioReadAheadBuffer::wrap(long long position, long long min, long long max)
{
    return wrapIntoRange(position, min, max);
}

long long AudioReadAheadBuffer::wrapPosition(long long position) const
{
    return wrap(position, loopMin.load(std::memory_order_relaxed), loopMax.load(std::memory_order_relaxed));
}

uint64_t AudioReadAheadBuffer::beginChange()
{
    // The fields are then stored with release and the fill loads them with acquire: a fill that
    // sees any of them also sees the odd generation, and its publish fails.
    return state.fetch_add(generationStep, std::memory_order_acq_rel);
}

void AudioReadAheadBuffer::endChange(uint64_t begun, bool active, int filled)
{
    const uint64_t generation = (begun & ~(filledMask | activeBit)) + 2 * generationStep;
    state.store(generation | (active ? activeBit : 0) | uint64_t(uint32_t(filled)), std::memory_order_release);
}

void AudioReadAheadBuffer::startBuffering(long long position, bool fwd)
{
    const uint64_t begun = beginChange();
    startPosition.store(position, std::memory_order_release);
    forward.store(fwd, std::memory_order_release);
    endChange(begun, true, 0);
}

void AudioReadAheadBuffer::stopBuffering()
{
    const uint64_t begun = beginChange();
    endChange(begun, false, filledOf(begun));
}

bool AudioReadAheadBuffer::setLoopRange(const zk::ValueRange<long long>& range)
{
    const long long oldMin = loopMin.load(std::memory_order_relaxed);
    const long long oldMax = loopMax.load(std::memory_order_relaxed);
    if (range.min == oldMin && range.max == oldMax)
        return false;

    // No fill publishes once the change has begun, so the filled count is the one tested.
    const uint64_t begun = beginChange();
    const int filled = filledOf(begun);
    const long long start = startPosition.load(std::memory_order_relaxed);
    const bool fwd = forward.load(std::memory_order_relaxed);
    bool touched = false;
    for (long long p : {range.min, range.max, oldMin, oldMax})
    {
        if (bufferedIn(p, true, filled, start, fwd, oldMin, oldMax))
        {
            touched = true;
            break;
        }
    }
    loopMin.store(range.min, std::memory_order_release);
    loopMax.store(range.max, std::memory_order_release);
    endChange(begun, activeOf(begun) && !touched, filled);
    return touched;
}

bool AudioReadAheadBuffer::fillNextBlock(int maxSamples)
{
    const uint64_t begun = state.load(std::memory_order_acquire);
    // A change is writing the window: its end makes the next call fill the new one.
    if (changing(begun))
        return true;
    if (!activeOf(begun))
        return false;

    const int filled = filledOf(begun);
    const long long min = loopMin.load(std::memory_order_acquire);
    const long long max = loopMax.load(std::memory_order_acquire);
    const bool fwd = forward.load(std::memory_order_acquire);
    long long position = filled == 0 ? startPosition.load(std::memory_order_acquire)
                                     : readPosition.load(std::memory_order_relaxed);

    // Full, or a loop that holds nothing (the wrap rule would never end): filling stops.
    if (filled == length || min >= max)
    {
        uint64_t expected = begun;
        state.compare_exchange_strong(expected, begun & ~activeBit, std::memory_order_acq_rel);
        return false;
    }

    int numFilled = filled;
    int remaining = std::min(length - numFilled, std::max(maxSamples, 0));
    juce::AudioSourceChannelInfo info(&buffer, 0, 0);
    while (remaining != 0)
    {
        const int room = std::min(length - numFilled, remaining);
        // The distance to the loop point ahead; a block never crosses it.
        const Wide toLoopPoint = fwd ? Wide(max) - position : Wide(position) - min;
        const int n = int(std::clamp<Wide>(toLoopPoint, 0, room));
        info.startSample = fwd ? numFilled : length - numFilled - n;
        info.numSamples = n;
        // Also for a zero-sized block at a loop point: the source sees every stretch the fill
        // moves over.
        source->setNextReadPosition(fwd ? position : position - n);
        source->getNextAudioBlock(info);
        numFilled += n;
        if (fwd)
        {
            position = wrap(position + n, min, max);
        }
        else
        {
            const long long p = wrap(position - n, min, max);
            position = p == min ? max : p;
        }
        remaining -= n;
    }

    // Publishes the block only when no start, stop or loop change came in between; otherwise the
    // block belongs to a window that is gone and the next call fills the current one.
    const bool full = numFilled == length;
    uint64_t expected = begun;
    const uint64_t published = (begun & ~(filledMask | activeBit)) | (full ? 0 : activeBit) | uint64_t(uint32_t(numFilled));
    if (!state.compare_exchange_strong(expected, published, std::memory_order_acq_rel))
        return true;
    readPosition.store(position, std::memory_order_relaxed);
    return !full;
}

long long AudioReadAheadBuffer::getReadPosition() const
{
    return getNumFilled() == 0 ? startPosition.load(std::memory_order_relaxed)
                               : readPosition.load(std::memory_order_relaxed);
}

zk::ValueRange<long long> AudioReadAheadBuffer::getLoopRange() const
{
    return {loopMin.load(std::memory_order_relaxed), loopMax.load(std::memory_order_relaxed)};
}

int AudioReadAheadBuffer::offsetIn(long long position, long long start, bool fwd, long long min, long long max) const
{
    if (min >= max)
        return std::numeric_limits<int>::min();
    if (fwd)
    {
        const long long end = wrap(saturateToLong(Wide(start) + length), min, max);
        if (start > end && position < start && position < end)
            return saturateToInt(Wide(position) - end + length);
        return saturateToInt(Wide(position) - start);
    }
    const long long begin = wrap(saturateToLong(Wide(start) - length), min, max);
    if (begin > start && position >= start && position >= begin)
        return saturateToInt(Wide(position) - begin);
    return saturateToInt(Wide(position) - start + length);
}

bool AudioReadAheadBuffer::bufferedIn(long long position, bool filledOnly, int filled, long long start, bool fwd,
                                      long long min, long long max) const
{
    if (min >= max)
        return false;
    const int offset = offsetIn(position, start, fwd, min, max);
    if (!filledOnly)
        return offset >= 0 && offset < length;
    // No lower bound forward and no upper one backward, as the owners expect: only the side
    // the fill moves towards counts.
    return fwd ? offset < filled : Wide(length) - offset < filled;
}

int AudioReadAheadBuffer::getBufferOffset(long long position) const
{
    return offsetIn(position, startPosition.load(std::memory_order_relaxed), forward.load(std::memory_order_relaxed),
                    loopMin.load(std::memory_order_relaxed), loopMax.load(std::memory_order_relaxed));
}

bool AudioReadAheadBuffer::isPositionBuffered(long long position, bool filledOnly) const
{
    return bufferedIn(position, filledOnly, getNumFilled(), startPosition.load(std::memory_order_relaxed),
                      forward.load(std::memory_order_relaxed), loopMin.load(std::memory_order_relaxed),
                      loopMax.load(std::memory_order_relaxed));
}

void AudioReadAheadBuffer::readFromBuffer(const juce::AudioSourceChannelInfo& info, long long position) const
{
    juce::AudioBuffer<float>* out = info.buffer;
    if (out == nullptr || info.numSamples <= 0)
        return;
    int s = info.startSample;
    int n = info.numSamples;

    // Read once: samples below it are written and published, those above may be in the making.
    const int filled = getNumFilled();
    int offset = getBufferOffset(position);
    if (offset < 0 || offset >= length)
    {
        info.clearActiveBufferRegion();
        return;
    }

    // Copies take the memory through its read pointers: the buffer's clear flag belongs to the
    // filler's thread.
    const int channels = std::min(out->getNumChannels(), buffer.getNumChannels());
    auto copy = [&](int from, int to, int count) {
        for (int k = 0; k < channels; ++k)
            out->copyFrom(k, to, buffer.getReadPointer(k, from), count);
    };
    auto clear = [&](int from, int count) {
        for (int k = 0; k < channels; ++k)
            out->clear(k, from, count);
    };

    if (forward.load(std::memory_order_relaxed))
    {
        const int a = std::clamp(filled - offset, 0, n);
        if (a > 0)
            copy(offset, s, a);
        if (n - a > 0)
            clear(s + a, n - a);
    }
    else
    {
        const int gap = length - filled - offset;
        if (gap > 0)
        {
            const int z = std::min(gap, n);
            clear(s, z);
            s += z;
            n -= z;
            offset += z;
        }
        const int m = std::clamp(length - offset, 0, n);
        if (m > 0)
            copy(offset, s, m);
        if (n - m > 0)
            clear(s + m, n - m);
    }
    for (int k = channels; k < out->getNumChannels(); ++k)
        out->clear(k, info.startSample, info.numSamples);
}

} // namespace qn
