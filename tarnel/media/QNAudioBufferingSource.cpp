#include "tarnel/media/QNAudioBufferingSource.h"

#include "tarnel/media/QNAudioPositions.h"

#include "core/threads/ZKWaitableEvent.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace qn {

namespace {

int lengthOf(const std::shared_ptr<juce::PositionableAudioSource>& input)
{
    const long long n = input ? (long long)input->getTotalLength() : 0;
    return int(std::clamp<long long>(n, 0, std::numeric_limits<int>::max()));
}

void reverseRegion(const juce::AudioSourceChannelInfo& info)
{
    for (int ch = 0; ch < info.buffer->getNumChannels(); ++ch)
        info.buffer->reverse(ch, info.startSample, info.numSamples);
}

} // namespace

AudioBufferingSourceBase::AudioBufferingSourceBase(std::shared_ptr<juce::PositionableAudioSource> in, int size,
                                                   long long loopStart, long long loopEnd, bool doubleBuffered)
    : input(std::move(in)), numBlocks(doubleBuffered ? 2 : 1), bufferSize(std::max(size, 0)),
      readPosition(loopStart)
{
    for (int i = 0; i < numBlocks; ++i)
        blocks[i] = std::make_unique<AudioReadAheadBuffer>(input.get(), bufferSize);
    loopRange = {loopStart, loopEnd < 0 ? (input ? (long long)input->getTotalLength() : 0) : loopEnd};
}

AudioBufferingSourceBase::~AudioBufferingSourceBase() = default;

void AudioBufferingSourceBase::prepareToPlay(int samplesPerBlockExpected, double sampleRate)
{
    if (input)
        input->prepareToPlay(samplesPerBlockExpected, sampleRate);
}

void AudioBufferingSourceBase::releaseResources()
{
    if (input)
        input->releaseResources();
}

void AudioBufferingSourceBase::setNextReadPosition(juce::int64 newPosition)
{
    pendingPosition.store(std::max<juce::int64>(newPosition, 0), std::memory_order_release);
}

juce::int64 AudioBufferingSourceBase::getTotalLength() const
{
    return input ? input->getTotalLength() : 0;
}

bool AudioBufferingSourceBase::isLooping() const
{
    return input && input->isLooping();
}

void AudioBufferingSourceBase::setDirection(bool fwd)
{
    pendingDirection.store(fwd ? 1 : 0, std::memory_order_release);
}

void AudioBufferingSourceBase::setLoopingPending(bool shouldLoop)
{
    pendingLooping.store(shouldLoop ? 1 : 0, std::memory_order_release);
}

void AudioBufferingSourceBase::setLoopPoints(const zk::ValueRange<long long>& range)
{
    zk::ScopedLockT<zk::SpinLock> lock(loopPointsLock);
    pendingLoopRange = range;
    loopRangePending.store(true, std::memory_order_release);
}

bool AudioBufferingSourceBase::takePendingLoopRange(zk::ValueRange<long long>& range)
{
    // The pending values are looked at before they are taken: most blocks find none, and a load
    // costs them no read-modify-write.
    if (!loopRangePending.load(std::memory_order_acquire) || !loopRangePending.exchange(false, std::memory_order_acq_rel))
        return false;
    zk::ScopedLockT<zk::SpinLock> lock(loopPointsLock);
    if (pendingLoopRange.min == -1 && pendingLoopRange.max == -1)
        return false;
    range = pendingLoopRange;
    pendingLoopRange = {-1, -1};
    return true;
}

bool AudioBufferingSourceBase::applyPendingPosition()
{
    if (pendingPosition.load(std::memory_order_acquire) == -1)
        return false;
    const long long p = pendingPosition.exchange(-1, std::memory_order_acq_rel);
    if (p == -1 || p == readPosition.load(std::memory_order_relaxed))
        return false;
    readPosition.store(wrapIntoLoop(p), std::memory_order_relaxed);
    return true;
}

bool AudioBufferingSourceBase::applyPendingDirection()
{
    if (pendingDirection.load(std::memory_order_acquire) == -1)
        return false;
    const int d = pendingDirection.exchange(-1, std::memory_order_acq_rel);
    if (d == -1 || (d == 1) == forward)
        return false;
    forward = d == 1;
    const long long p = readPosition.load(std::memory_order_relaxed);
    if (forward && p == loopRange.max)
        readPosition.store(loopRange.min, std::memory_order_relaxed);
    else if (!forward && p == loopRange.min)
        readPosition.store(loopRange.max, std::memory_order_relaxed);
    return true;
}

void AudioBufferingSourceBase::applyPendingLooping()
{
    if (pendingLooping.load(std::memory_order_acquire) == -1)
        return;
    const int l = pendingLooping.exchange(-1, std::memory_order_acq_rel);
    if (l != -1)
        looping = l == 1;
}

long long AudioBufferingSourceBase::wrapIntoLoop(long long position) const
{
    return wrapIntoRange(position, loopRange.min, loopRange.max);
}

void AudioBufferingSourceBase::swapBuffers()
{
    frontIndex.store(!frontIndex.load(std::memory_order_relaxed), std::memory_order_release);
}

// ---------------------------------------------------------------------------------------------

AudioBufferedSource::AudioBufferedSource(std::shared_ptr<juce::PositionableAudioSource> in, long long loopStart,
                                         long long loopEnd)
    : AudioBufferingSourceBase(in, lengthOf(in), loopStart, loopEnd, false)
{
    pendingLoopRange = loopRange;
    loopRangePending.store(true);
    front().startBuffering(0, true);
    while (front().fillNextBlock(22050))
    {
    }
}

bool AudioBufferedSource::applyPendingLoopRange()
{
    zk::ValueRange<long long> range;
    if (!takePendingLoopRange(range) || range == front().getLoopRange())
        return false;
    loopRange = range;
    readPosition.store(wrapIntoLoop(readPosition.load(std::memory_order_relaxed)), std::memory_order_relaxed);
    front().setLoopRange(range);
    return true;
}

void AudioBufferedSource::getNextAudioBlock(const juce::AudioSourceChannelInfo& info)
{
    applyPendingLooping();
    applyPendingLoopRange();
    applyPendingPosition();
    applyPendingDirection();
    if (info.buffer == nullptr || info.numSamples <= 0)
        return;
    if (loopIsEmpty())
    {
        info.clearActiveBufferRegion();
        return;
    }

    long long p = readPosition.load(std::memory_order_relaxed);
    int left = info.numSamples;
    if (forward)
    {
        int s = info.startSample;
        while (left > 0)
        {
            if (p >= loopRange.max || p < loopRange.min)
                p = wrapIntoLoop(p);
            const int take = int(std::min<long long>(left, loopRange.max - p));
            front().readFromBuffer(juce::AudioSourceChannelInfo(info.buffer, s, take), p);
            s += take;
            left -= take;
            p += take;
            if (p >= loopRange.max)
                p = loopRange.min;
        }
    }
    else
    {
        while (left > 0)
        {
            if (p <= loopRange.min || p > loopRange.max)
                p = loopRange.max;
            const int take = int(std::min<long long>(left, p - loopRange.min));
            front().readFromBuffer(juce::AudioSourceChannelInfo(info.buffer, info.startSample + left - take, take),
                                   p - take);
            left -= take;
            p -= take;
            if (p <= loopRange.min)
                p = loopRange.max;
        }
        reverseRegion(info);
    }
    readPosition.store(p, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------------

// What the fill task and the source share; the task holds it too, so that a run which ends
// while the source is being destroyed touches nothing of the source after its last signal.
//
// The hand-off is one atomic phase, so the audio side neither locks nor allocates: idle (the
// spare task waits, made ahead), queued (a task is queued or running), wanted (queued, and a
// block was started since) and waiting (the task stays queued behind its guard, asked every
// couple of milliseconds, for a while after its last work). A run that finds nothing to fill
// waits while the source was busy lately, and stops only by moving queued to idle; when a start
// made it wanted first, the run goes on. A request in the waiting phase is one atomic store: the
// audio side wakes no worker, a system call that cost the calls a jump lands in more than the
// copying of a whole block.
struct AudioBufferingSource::FillControl
{
    enum Phase
    {
        idle,
        queued,
        wanted,
        waiting,
    };
    // How long a source with nothing to fill keeps its task queued, and how often the guard is
    // asked meanwhile: longer than the half block between two prefetches of a playing source.
    static constexpr auto warmFor = std::chrono::seconds(10);
    static constexpr uint32_t pollMs = 2;

    // Holds the task back while it waits; lives in the task, which the control outlives.
    struct Guard : zk::TaskGuard
    {
        explicit Guard(const FillControl& c) : control(c) { retryTimeout = pollMs; }
        bool canExecute() override
        {
            return control.phase.load(std::memory_order_acquire) != waiting ||
                   control.stopping.load(std::memory_order_acquire);
        }
        const FillControl& control;
    };

    zk::CriticalSection lock{false, "AudioBufferingSource.taskLock"}; // the run's end against the destructor
    zk::WaitableEvent finished;
    zk::TaskManager* tasks = nullptr;
    AudioBufferingSource* source = nullptr;
    std::atomic<int> phase{idle};
    std::atomic<zk::Task*> current{nullptr};
    std::atomic<zk::Task*> spare{nullptr};
    std::atomic<bool> stopping{false};
    // The fill side's own: when a run last had work.
    std::chrono::steady_clock::time_point lastBusy{};

    void queueSpare()
    {
        zk::Task* t = spare.exchange(nullptr, std::memory_order_acq_rel);
        current.store(t, std::memory_order_release);
        tasks->queueTask(t);
    }
};

zk::Task* AudioBufferingSource::makeFillTask(const std::shared_ptr<FillControl>& control)
{
    zk::Task* task = control->tasks->constructTask(zk::TTM_THREADED, fillPriority, [control] { runFill(control); }, true);
    task->installExecutionGuard(new FillControl::Guard(*control));
    return task;
}

void AudioBufferingSource::runFill(const std::shared_ptr<FillControl>& control)
{
    using Phase = FillControl::Phase;
    if (!control->stopping.load(std::memory_order_acquire))
    {
        AudioBufferingSource& s = *control->source;
        // Not through the vtable: the source's destructor may have begun, and waits for this run.
        const bool more = s.AudioBufferingSource::fillBuffers();
        int expected = Phase::wanted;
        // A start came in: the next run looks at it.
        const bool asked = control->phase.compare_exchange_strong(expected, Phase::queued);
        const auto now = std::chrono::steady_clock::now();
        if (asked || more || s.isFilling())
        {
            control->lastBusy = now;
            return;
        }
        if (now - control->lastBusy < FillControl::warmFor)
        {
            expected = Phase::queued;
            // Queued still behind the guard; a start that came in meanwhile runs it again at once.
            if (!control->phase.compare_exchange_strong(expected, Phase::waiting))
                control->phase.store(Phase::queued, std::memory_order_release);
            return;
        }
    }
    zk::ScopedLock lock(control->lock);
    zk::Task* self = control->current.load(std::memory_order_acquire);
    // The manager frees a task that stops recurring: its successor is made here, on the worker,
    // never on the audio thread.
    if (!control->stopping.load(std::memory_order_acquire) && control->spare.load(std::memory_order_acquire) == nullptr)
        control->spare.store(makeFillTask(control), std::memory_order_release);
    self->stopRecurring();
    // Cleared first: once idle, the audio side may queue the spare as the current task.
    control->current.store(nullptr, std::memory_order_release);
    int expected = Phase::queued;
    if (!control->phase.compare_exchange_strong(expected, Phase::idle) && !control->stopping.load())
    {
        // Wanted after all: the spare takes over.
        control->phase.store(Phase::queued);
        control->queueSpare();
        return;
    }
    control->phase.store(Phase::idle);
    lock.exit();
    control->finished.triggerAll();
}

AudioBufferingSource::AudioBufferingSource(std::shared_ptr<juce::PositionableAudioSource> in, int size,
                                           long long loopStart, long long loopEnd, zk::TaskManager* tasks)
    : AudioBufferingSourceBase(std::move(in), size, loopStart, loopEnd, true), control(std::make_shared<FillControl>())
{
    pendingLoopRange = loopRange;
    loopRangePending.store(true);
    for (auto& b : blocks)
        b->setLoopRange(loopRange);
    control->tasks = tasks != nullptr ? tasks : zk::TaskManager::InstanceNoCreate();
    control->source = this;
    if (control->tasks != nullptr)
        control->spare.store(makeFillTask(control));
}

AudioBufferingSource::~AudioBufferingSource()
{
    using Phase = FillControl::Phase;
    {
        zk::ScopedLock lock(control->lock);
        control->stopping.store(true, std::memory_order_release);
        zk::Task* t = control->current.load(std::memory_order_acquire);
        if (t != nullptr && control->tasks->unqueueTask(zk::TTM_THREADED, t, nullptr, false))
        {
            control->current.store(nullptr);
            control->phase.store(Phase::idle);
        }
    }
    // A run under way, or one the manager queues again, sees the stop and ends.
    while (control->phase.load(std::memory_order_acquire) != Phase::idle)
        control->finished.waitForTrigger();
    if (zk::Task* t = control->spare.exchange(nullptr))
        control->tasks->destructTask(t);
}

zk::CriticalSection& AudioBufferingSource::getTaskLock()
{
    return control->lock;
}

void AudioBufferingSource::prime()
{
    restartFront();
}

void AudioBufferingSource::requestFill()
{
    using Phase = FillControl::Phase;
    if (control->tasks == nullptr)
        return;
    int p = control->phase.load(std::memory_order_acquire);
    while (true)
    {
        if (p == Phase::wanted)
            return;
        // From waiting, the guard lets the queued task run at its next look.
        const int next = p == Phase::idle ? Phase::queued : Phase::wanted;
        if (control->phase.compare_exchange_weak(p, next, std::memory_order_acq_rel))
            break;
    }
    // From idle: the spare is there, made ahead; queueing it allocates nothing.
    if (p == Phase::idle)
        control->queueSpare();
}

bool AudioBufferingSource::fillBuffers()
{
    AudioReadAheadBuffer& f = front();
    bool more = f.isActive() && f.fillNextBlock(fillBlock);
    zk::ScopedLock lock(bufferLock);
    AudioReadAheadBuffer& b = back();
    if (b.isActive())
        more = b.fillNextBlock(fillBlock) || more;
    return more || f.isActive() || b.isActive();
}

long long AudioBufferingSource::windowFirst(const AudioReadAheadBuffer& block) const
{
    const long long start = block.getStartPosition();
    return block.isForward() ? wrapIntoLoop(start) : wrapIntoLoop(start - block.getLength());
}

bool AudioBufferingSource::covers(const AudioReadAheadBuffer& block, long long position) const
{
    if (block.getStartPosition() < 0)
        return false; // never started
    const long long next = forward ? position : position - 1;
    return block.isPositionBuffered(wrapIntoLoop(next), false);
}

long long AudioBufferingSource::backStartFor(const AudioReadAheadBuffer& frontBlock) const
{
    // Forward the back block begins half a block into the front one; backward it ends there.
    // The two overlap by half a block either way.
    const long long p = wrapIntoLoop(windowFirst(frontBlock) + bufferSize / 2);
    return (!forward && p == loopRange.min) ? loopRange.max : p;
}

void AudioBufferingSource::restartFront()
{
    front().startBuffering(readPosition.load(std::memory_order_relaxed), forward);
    restartNeeded = false;
    prefetchStarted = false;
    // The back block belonged to the old window; a failed try leaves it to the next prefetch.
    if (back().isActive() && &back() != &front())
    {
        zk::ScopedTryLock lock(bufferLock);
        if (lock.isLocked())
            back().stopBuffering();
    }
    requestFill();
}

AudioReadAheadBuffer& AudioBufferingSource::ensureFront()
{
    const long long p = readPosition.load(std::memory_order_relaxed);
    if (!restartNeeded && covers(front(), p))
        return front();
    AudioReadAheadBuffer& b = back();
    if (!restartNeeded && prefetchStarted && b.isForward() == forward && covers(b, p))
    {
        // While the fill task holds the lock the swap waits, and the piece reads the back block
        // as it is: reading needs no lock.
        zk::ScopedTryLock lock(bufferLock);
        if (!lock.isLocked())
            return b;
        swapBuffers();
        prefetchStarted = false;
        // The old front becomes the back; it starts again at the next prefetch.
        back().stopBuffering();
        requestFill();
        return front();
    }
    restartFront();
    return front();
}

// Starts the back block once the play position passes the front one's middle, and stops a back
// block that no longer fits the position or direction. Both wait for the next piece when the fill
// task holds the buffer lock.
void AudioBufferingSource::checkBack()
{
    AudioReadAheadBuffer& f = front();
    AudioReadAheadBuffer& b = back();
    const long long p = readPosition.load(std::memory_order_relaxed);
    const int offset = f.getBufferOffset(wrapIntoLoop(forward ? p : p - 1));
    const int half = bufferSize / 2;
    const bool pastMiddle = forward ? offset >= half : offset < half;
    if (prefetchStarted)
    {
        if (b.getStartPosition() == backStartFor(f) && b.isForward() == forward && pastMiddle)
            return;
        zk::ScopedTryLock lock(bufferLock);
        if (lock.isLocked())
        {
            b.stopBuffering();
            prefetchStarted = false;
        }
        return;
    }
    if (!pastMiddle || bufferSize < 2)
        return;
    zk::ScopedTryLock lock(bufferLock);
    if (!lock.isLocked())
        return;
    b.startBuffering(backStartFor(f), forward);
    prefetchStarted = true;
    requestFill();
}

bool AudioBufferingSource::applyPendingLoopRange()
{
    zk::ValueRange<long long> range;
    if (!takePendingLoopRange(range) || range == loopRange)
        return false;
    loopRange = range;
    if (front().setLoopRange(range))
        restartNeeded = true;
    // The back block's range is set whatever the lock: a change that touched it stops its fill,
    // and it starts again at the next prefetch.
    if (back().setLoopRange(range) || restartNeeded)
    {
        back().stopBuffering();
        prefetchStarted = false;
    }
    return true;
}

bool AudioBufferingSource::applyPendingPosition()
{
    if (!AudioBufferingSourceBase::applyPendingPosition())
        return false;
    if (!isPositionBuffered(readPosition.load(std::memory_order_relaxed)))
        restartNeeded = true;
    return true;
}

bool AudioBufferingSource::applyPendingDirection()
{
    return AudioBufferingSourceBase::applyPendingDirection();
}

bool AudioBufferingSource::isPositionBuffered(long long position) const
{
    const AudioReadAheadBuffer& f = *blocks[frontIndex.load(std::memory_order_relaxed) ? 1 : 0];
    if (!covers(f, position))
        return false;
    const long long next = wrapIntoLoop(forward ? position : position - 1);
    // The filled test of the block looks at the sample before a position going backward.
    return f.isForward() ? f.isPositionBuffered(next, true) : f.isPositionBuffered(next + 1, true);
}

void AudioBufferingSource::getNextAudioBlock(const juce::AudioSourceChannelInfo& info)
{
    applyPendingDirection();
    applyPendingLoopRange();
    applyPendingPosition();
    applyPendingLooping();
    if (info.buffer == nullptr || info.numSamples <= 0)
        return;
    if (loopIsEmpty() || bufferSize == 0)
    {
        info.clearActiveBufferRegion();
        return;
    }

    int left = info.numSamples;
    while (left > 0)
    {
        long long p = readPosition.load(std::memory_order_relaxed);
        // Forward positions lie in [min, max), backward ones in (min, max].
        if (forward ? (p < loopRange.min || p >= loopRange.max) : (p <= loopRange.min || p > loopRange.max))
        {
            p = wrapIntoLoop(p);
            if (!forward && p == loopRange.min)
                p = loopRange.max;
            readPosition.store(p, std::memory_order_relaxed);
        }
        AudioReadAheadBuffer& f = ensureFront();
        if (&f == &front())
            checkBack();
        const long long toLoopEnd = forward ? loopRange.max - p : p - loopRange.min;
        // Up to the window's end in the playing direction, where the next piece swaps.
        const int offset = f.getBufferOffset(wrapIntoLoop(forward ? p : p - 1));
        // A window that cannot hold the position (a loop shorter than a block) plays silence.
        const bool inside = offset >= 0 && offset < bufferSize;
        const long long toWindowEnd = !inside ? left : forward ? bufferSize - offset : offset + 1;
        const int take = int(std::min<long long>({(long long)left, toLoopEnd, toWindowEnd}));
        const int at = forward ? info.startSample + info.numSamples - left : info.startSample + left - take;
        const juce::AudioSourceChannelInfo piece(info.buffer, at, take);
        if (inside)
            f.readFromBuffer(piece, forward ? p : p - take);
        else
            piece.clearActiveBufferRegion();
        left -= take;
        p = forward ? p + take : p - take;
        if (forward && p >= loopRange.max)
            p = loopRange.min;
        else if (!forward && p <= loopRange.min)
            p = loopRange.max;
        readPosition.store(p, std::memory_order_relaxed);
    }
    if (!forward)
        reverseRegion(info);
}

} // namespace qn
