#pragma once

#include "params/parameters/ZKValueRange.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

namespace qn {

// A window of two-channel audio read ahead from a source, so the audio callback takes its samples
// from memory instead of from the source. A window begins at a start position and fills forward or
// backward; the source position wraps at the loop range, so a window may run past the loop's end
// and go on at its start. The memory is linear (indices 0 to L - 1, filled once per start), not a
// circular queue: a new window is begun by starting again.
//
// Threads: one filler calls fillNextBlock; one other thread (the owner's audio thread) makes every
// other call. startBuffering, stopBuffering and setLoopRange never run at the same time as each
// other, but any of them may overlap a fill: a fill that overlaps one drops its block, so samples
// of an old window never show in a new one. Nothing takes a lock or allocates after construction.
// The source is not owned; the owner keeps it alive and destroys the buffer with no fill running.
class AudioReadAheadBuffer
{
public:
    // Allocates and clears 2 x length samples; reads nothing. The loop range starts as
    // [0, the source's total length).
    AudioReadAheadBuffer(juce::PositionableAudioSource* source, int length);

    AudioReadAheadBuffer(const AudioReadAheadBuffer&) = delete;
    AudioReadAheadBuffer& operator=(const AudioReadAheadBuffer&) = delete;

    // Begins a new window at position, unwrapped: it lies in [min, max] of the loop range, where
    // max stands for min going forward and min for max going backward. Old content stays in
    // memory but no longer counts as filled.
    void startBuffering(long long position, bool forward);
    // Reads at most maxSamples further samples (none for 0 or less), one source request per
    // stretch between loop points. True while the window still has room afterwards; false when
    // it is full, not active, or the loop range is empty (then filling stops).
    bool fillNextBlock(int maxSamples);
    // Stops filling; what is filled stays readable.
    void stopBuffering();
    // Stores the range. True when the change touched the filled part: filling has stopped then
    // and the owner starts again. The stored range as the new one changes nothing.
    bool setLoopRange(const zk::ValueRange<long long>& range);

    // Without filledOnly, whether the position lies in the window; with it, whether its sample is
    // filled (going backward: the sample just before it). Nothing lies in a window over an empty
    // loop range.
    bool isPositionBuffered(long long position, bool filledOnly) const;
    // The memory index the position maps to; may lie outside [0, L). Saturates to the int range,
    // so a far position lies outside rather than aliasing into the window.
    int getBufferOffset(long long position) const;
    // Fills the region of info.buffer with the window's samples from position on, in ascending
    // source order, and silence where the window holds nothing. Output channels beyond the two
    // are cleared.
    void readFromBuffer(const juce::AudioSourceChannelInfo& info, long long position) const;
    // Brings the position into [min, max) of the loop range; unchanged over an empty range.
    long long wrapPosition(long long position) const;

    int getNumFilled() const { return filledOf(state.load(std::memory_order_acquire)); }
    int getLength() const { return length; }
    long long getStartPosition() const { return startPosition.load(std::memory_order_relaxed); }
    bool isForward() const { return forward.load(std::memory_order_relaxed); }
    bool isActive() const { return activeOf(state.load(std::memory_order_acquire)); }
    // The position of the next block's source request (going backward: just after its last
    // sample). Meant for the filler's thread and for tests.
    long long getReadPosition() const;
    zk::ValueRange<long long> getLoopRange() const;

private:
    // numFilled, the active flag and a generation count share one word, so a fill publishes its
    // block with a compare-and-swap that fails once a start, stop or loop change came between.
    // The generation is odd while such a change writes its fields; a fill that reads the fields
    // then cannot publish.
    static constexpr uint64_t filledMask = 0xffffffffu;
    static constexpr uint64_t activeBit = uint64_t(1) << 32;
    static constexpr uint64_t generationStep = uint64_t(1) << 33;

    static int filledOf(uint64_t s) { return int(s & filledMask); }
    static bool activeOf(uint64_t s) { return (s & activeBit) != 0; }
    static bool changing(uint64_t s) { return (s & generationStep) != 0; }

    // The bracket around every change of the window's fields; end stores the new filled count and
    // active flag with the generation made even again.
    uint64_t beginChange();
    void endChange(uint64_t begun, bool active, int filled);

    static long long wrap(long long position, long long min, long long max);
    int offsetIn(long long position, long long start, bool fwd, long long min, long long max) const;
    bool bufferedIn(long long position, bool filledOnly, int filled, long long start, bool fwd,
                    long long min, long long max) const;

    juce::PositionableAudioSource* source;
    juce::AudioBuffer<float> buffer;
    const int length;

    std::atomic<uint64_t> state{0};
    std::atomic<long long> startPosition{-1};
    // Written by the filler alone, after it published a block; it stands for the start position
    // while nothing is filled.
    std::atomic<long long> readPosition{-1};
    std::atomic<long long> loopMin{0};
    std::atomic<long long> loopMax{0};
    std::atomic<bool> forward{true};

    static_assert(std::atomic<uint64_t>::is_always_lock_free);
    static_assert(std::atomic<long long>::is_always_lock_free);
};

} // namespace qn
