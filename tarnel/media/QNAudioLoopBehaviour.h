#pragma once

#include "params/parameters/ZKValueRange.h"

#include <cstdint>
#include <memory>

namespace qn {

// Decides what happens to a play position at the ends of a loop range: a plain loop wraps to the
// other end, the others bounce, stop or hold there, and scrubbing repeats a short window at its
// scrub point. Plain values without locking; each belongs to one source. Ranges are half-open.
class AudioLoopBehaviour
{
public:
    // One advance request; the behaviour may shorten the count.
    struct Step
    {
        long long count = 0;
        long long position = 0;
        bool forward = true;
        bool playing = true;
        bool finished = false;
    };

    explicit AudioLoopBehaviour(const zk::ValueRange<long long>& range);
    virtual ~AudioLoopBehaviour() = default;

    // Raises the end to at least start + 2 and clamps the loop bounds into the new range.
    virtual void setRange(const zk::ValueRange<long long>& range);
    // Each bound clamped into the whole range.
    virtual void setLoopRange(const zk::ValueRange<long long>& range);
    // Moves the step's position by its count; true when it hit a loop end, where the count is cut
    // to the samples up to that end.
    virtual bool advance(Step& step);
    virtual std::unique_ptr<AudioLoopBehaviour> clone() const;

    // With wrap, brought into [start, end) by whole lengths; without, held at the nearer end
    // (end - 1 or start).
    long long constrainToLoop(long long position, bool wrap) const;
    long long constrainToRange(long long position, bool wrap) const;

    const zk::ValueRange<long long>& getRange() const { return range; }
    const zk::ValueRange<long long>& getLoopRange() const { return loopRange; }

protected:
    // The plain loop's rule, which every end behaviour starts from.
    bool wrapAtLoopEnd(Step& step) const;

    zk::ValueRange<long long> range;
    zk::ValueRange<long long> loopRange;
};

// At an end, turns round there.
class AudioBounce : public AudioLoopBehaviour
{
public:
    using AudioLoopBehaviour::AudioLoopBehaviour;
    bool advance(Step& step) override;
    std::unique_ptr<AudioLoopBehaviour> clone() const override;
};

// At an end, stays there and stops playing.
class AudioPlayOnce : public AudioLoopBehaviour
{
public:
    using AudioLoopBehaviour::AudioLoopBehaviour;
    bool advance(Step& step) override;
    std::unique_ptr<AudioLoopBehaviour> clone() const override;
};

// At an end, stays there and keeps playing the full count, so the end sample holds.
class AudioPlayOnceHold : public AudioLoopBehaviour
{
public:
    using AudioLoopBehaviour::AudioLoopBehaviour;
    bool advance(Step& step) override;
    std::unique_ptr<AudioLoopBehaviour> clone() const override;
};

// Repeats the window of samples beyond (forward) or before (backward) the scrub point; never
// reports an end.
class AudioScrubbing : public AudioLoopBehaviour
{
public:
    static constexpr int initialWindow = 1024;
    // The loop range that a scrub position gives is at most this long.
    static constexpr long long maxScrubRange = 4410;

    explicit AudioScrubbing(const zk::ValueRange<long long>& range);

    void setRange(const zk::ValueRange<long long>& range) override;
    void setLoopRange(const zk::ValueRange<long long>& range) override;
    bool advance(Step& step) override;
    // The same ranges, with the initial window and scrub point.
    std::unique_ptr<AudioLoopBehaviour> clone() const override;

    // The scrub point: the range start below it, else at most the range end less the scrub
    // range; the loop range becomes the scrub range from there.
    void setScrubPosition(long long position);
    long long getScrubPosition() const { return scrubPoint; }
    void setWindow(int samples) { window = samples; }
    int getWindow() const { return window; }

private:
    void clampScrubPoint();

    int window = initialWindow;
    long long scrubPoint;
};

} // namespace qn
