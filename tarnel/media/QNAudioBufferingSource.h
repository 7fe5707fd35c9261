#pragma once

#include "tarnel/media/QNAudioReadAheadBuffer.h"

#include "core/tasks/ZKTask.h"
#include "core/threads/ZKCriticalSection.h"
#include "core/threads/ZKSpinLock.h"
#include "params/parameters/ZKValueRange.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>

namespace qn {

// A positionable source that reads another one ahead into read-ahead buffers, so that the audio
// thread never touches the input. Position, direction, looping and loop range reach it from any
// thread as pending values, applied at the start of the next audio block. Backward playback
// reads the stretch that ends at the play position and reverses it in place. Positions of a
// backward play lie in (loop start, loop end]: the sample just before one is the next to play.
class AudioBufferingSourceBase : public juce::PositionableAudioSource
{
public:
    // loopEnd -1: the input's length.
    AudioBufferingSourceBase(std::shared_ptr<juce::PositionableAudioSource> input, int bufferSize, long long loopStart,
                             long long loopEnd, bool doubleBuffered);
    ~AudioBufferingSourceBase() override;

    void prepareToPlay(int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void setNextReadPosition(juce::int64 newPosition) override;
    juce::int64 getNextReadPosition() const override { return readPosition.load(std::memory_order_relaxed); }
    juce::int64 getTotalLength() const override;
    bool isLooping() const override;

    // Starts the first fill; nothing here.
    virtual void prime() {}
    // One fill step; true while more is to be read.
    virtual bool fillBuffers() { return false; }

    void setDirection(bool forward);
    // Nothing sets it in the application and it moves no position.
    void setLoopingPending(bool looping);
    void setLoopPoints(const zk::ValueRange<long long>& range);

    const std::shared_ptr<juce::PositionableAudioSource>& getInput() const { return input; }
    int getBufferSize() const { return bufferSize; }
    bool isForward() const { return forward; }
    zk::ValueRange<long long> getLoopRange() const { return loopRange; }

protected:
    // Each takes its pending value; true when it changed something.
    virtual bool applyPendingLoopRange() = 0;
    virtual bool applyPendingPosition();
    virtual bool applyPendingDirection();
    void applyPendingLooping();
    // Takes the pending loop range under the loop-points lock; false when there is none.
    bool takePendingLoopRange(zk::ValueRange<long long>& range);

    long long wrapIntoLoop(long long position) const;
    bool loopIsEmpty() const { return loopRange.min >= loopRange.max; }
    void swapBuffers();
    AudioReadAheadBuffer& front() { return *blocks[frontIndex.load(std::memory_order_relaxed) ? 1 : 0]; }
    AudioReadAheadBuffer& back() { return *blocks[(frontIndex.load(std::memory_order_relaxed) ? 0 : 1) % numBlocks]; }

    std::shared_ptr<juce::PositionableAudioSource> input;
    std::unique_ptr<AudioReadAheadBuffer> blocks[2];
    int numBlocks;
    // Which block is the front; read by the fill task, written by the audio thread.
    std::atomic<bool> frontIndex{false};
    zk::CriticalSection bufferLock{false, "AudioBufferingSourceBase::bufferLock"};
    const int bufferSize;

    std::atomic<long long> pendingPosition{-1};
    std::atomic<long long> readPosition;
    std::atomic<int> pendingDirection{-1};
    bool forward = true;
    std::atomic<int> pendingLooping{-1};
    bool looping = false;
    zk::SpinLock loopPointsLock{false, "AudioBufferingSourceBase::loopPointsLock"};
    zk::ValueRange<long long> pendingLoopRange{-1, -1};
    // Set with the pending range, so a block without one skips the lock.
    std::atomic<bool> loopRangePending{false};
    zk::ValueRange<long long> loopRange;
};

// The whole input in one block, read completely on the constructing thread; the audio thread
// then only copies. No lock anywhere.
class AudioBufferedSource : public AudioBufferingSourceBase
{
public:
    AudioBufferedSource(std::shared_ptr<juce::PositionableAudioSource> input, long long loopStart = 0,
                        long long loopEnd = -1);

    void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override;

protected:
    bool applyPendingLoopRange() override;
};

// Streams the input through two blocks of bufferSize samples that a recurring task of the worker
// pool fills, 22050 samples a block per run. The audio side reads the front block and, past its
// middle, starts the back one half a block on; at the front's end the two swap. It never waits:
// the buffer lock is only tried there, and what a failed try left undone is tried again on the
// next piece (a waiting swap reads the back block meanwhile); the fill task is handed on through an atomic phase, made ahead on the control side
// or by the run before. Samples not buffered when due play as silence.
class AudioBufferingSource : public AudioBufferingSourceBase
{
public:
    static constexpr int fillBlock = 22050;
    static constexpr int8_t fillPriority = 120;

    // tasks: the manager whose worker pool fills (the process's when null).
    AudioBufferingSource(std::shared_ptr<juce::PositionableAudioSource> input, int bufferSize, long long loopStart = 0,
                         long long loopEnd = -1, zk::TaskManager* tasks = nullptr);
    // Waits for a fill run under way to end.
    ~AudioBufferingSource() override;

    void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override;
    // Starts the front block at the read position in the current direction and queues the fill.
    void prime() override;
    bool fillBuffers() override;

    // Whether the position's sample is in a filled part of the front block (the sample just
    // before it while playing backward).
    bool isPositionBuffered(long long position) const;
    // Whether a block still waits for samples.
    bool isFilling() const { return blocks[0]->isActive() || blocks[1]->isActive(); }

protected:
    bool applyPendingLoopRange() override;
    bool applyPendingPosition() override;
    bool applyPendingDirection() override;
    // The fill run's lock: the audio side never takes it.
    zk::CriticalSection& getTaskLock();

private:
    struct FillControl;
    static void runFill(const std::shared_ptr<FillControl>& control);
    static zk::Task* makeFillTask(const std::shared_ptr<FillControl>& control);

    // Whether a block's window holds the next sample to play from the position.
    bool covers(const AudioReadAheadBuffer& block, long long position) const;
    long long windowFirst(const AudioReadAheadBuffer& block) const;
    long long backStartFor(const AudioReadAheadBuffer& frontBlock) const;
    // The block that holds the read position: the front, after a swap or a new start when needed;
    // the back while a swap waits for the buffer lock.
    AudioReadAheadBuffer& ensureFront();
    void checkBack();
    void restartFront();
    void requestFill();

    std::shared_ptr<FillControl> control;
    bool restartNeeded = false;
    bool prefetchStarted = false;
};

} // namespace qn
