/*
 * Simulates a card's scheduled video output: frames wait in a list sorted by display time, and a
 * worker thread advances the stream one sync at a time. Each sync retires the frame on screen,
 * picks the newest frame that is due and drops older ones. Retired, dropped and flushed frames
 * move to a pending queue, from which the same worker calls the application with the mutex
 * unlocked. API calls and test controls change state under the mutex and then wake the worker. A
 * frame's reference, taken when it is scheduled, travels with it through these stages until its
 * completion has been delivered.
 */
#include "video/sources/capture/decklink/fake/ZKFakeDeckLinkObjects.h"
#include "video/sources/capture/fake/ZKFakeVideoPattern.h"

#include <algorithm>
#include <cstring>

namespace zk::fake {

namespace {

// value * to / from, rounded towards minus infinity, without overflowing on the way.
int64_t rescale(int64_t value, int64_t to, int64_t from)
{
    // The product of two 64-bit values needs up to 127 bits. Callers make sure that from is not 0
    // and that the result fits 64 bits again.
    const __int128 product = __int128(value) * to;
    __int128 q = product / from;
    // Integer division cuts towards zero, so an inexact negative result is moved down by one: -1 *
    // 1 / 2 gives 0 and becomes -1. Times before zero then round the same way as times after it.
    if ((product % from != 0) && ((product < 0) != (from < 0)))
        --q;
    return int64_t(q);
}

std::chrono::nanoseconds period(const FakeDeckLinkPlayback::State& s)
{
    return framePeriod(s.modeDuration, s.modeScale);
}

} // namespace

FakeDeckLinkPlayback::FakeDeckLinkPlayback(FakeDeckLinkCard& owner)
    : card(owner), frameCount(std::make_shared<std::atomic<int64_t>>(0))
{
    // Started in the body, when all members have been initialised, because run() uses them at
    // once.
    thread = std::thread([this] { run(); });
}

FakeDeckLinkPlayback::~FakeDeckLinkPlayback()
{
    shutdown();
}

void FakeDeckLinkPlayback::shutdown()
{
    // From here on the worker has ended, so nothing more is delivered: what is still queued is
    // released without a completion call.
    if (!stopWorker(mutex, wake, thread, shutDown, stopping))
        return;
    std::vector<IUnknown*> toRelease;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Moves the frame on screen and the scheduled ones into pending, so that one loop finds
        // every frame reference still held.
        stopLocked();
        for (auto& p : pending)
            toRelease.push_back(p.frame);
        pending.clear();
        stoppedPending = 0;
        if (callback)
            toRelease.push_back(callback);
        callback = nullptr;
        current = State{};
    }
    // Done without the lock, since the last Release of a callback may run application code that
    // calls back into this object.
    for (IUnknown* o : toRelease)
        o->Release();
}

// --- tests

void FakeDeckLinkPlayback::setClock(Clock newClock)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        clock = newClock;
        // Restarts the timing from now. A switch to real time would otherwise find an old nextTick
        // in the past and fire a run of syncs.
        nextTick = std::chrono::steady_clock::now() + period(current);
    }
    wake.notify_all();
}

bool FakeDeckLinkPlayback::advance(unsigned count, std::chrono::milliseconds limit)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!current.playing)
            return false;
        // Added to syncs still waiting, not set, so that the one owed by startPlayback() is not
        // lost.
        pendingTicks += count;
    }
    wake.notify_all();
    return waitIdle(limit);
}

bool FakeDeckLinkPlayback::waitIdle(std::chrono::milliseconds limit)
{
    // Idle means no requested syncs, no undelivered completion or stop notice, and no callback in
    // progress. Frames may still be scheduled or on screen. While completions are held back, a
    // non-empty queue keeps this waiting until the limit. After shutdown it returns true at once.
    return card.core().changes.waitUntil(
        [&] {
            std::lock_guard<std::mutex> lock(mutex);
            return shutDown || (pendingTicks == 0 && pending.empty() && stoppedPending == 0 && !busy);
        },
        limit);
}

void FakeDeckLinkPlayback::setRecordContent(bool on)
{
    std::lock_guard<std::mutex> lock(mutex);
    recordContent = on;
}

void FakeDeckLinkPlayback::holdCompletions(bool on)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        completionsHeld = on;
    }
    // The worker may be asleep with completions queued, and needs the wake to deliver them once
    // the hold is lifted.
    wake.notify_all();
}

FakeDeckLinkPlayback::State FakeDeckLinkPlayback::state() const
{
    std::lock_guard<std::mutex> lock(mutex);
    State s = current;
    // This and hasCallback are worked out for the copy; current itself does not keep them up to
    // date.
    s.scheduled = scheduled.size();
    s.hasCallback = callback != nullptr;
    return s;
}

std::vector<FakeDeckLinkPlayback::Shown> FakeDeckLinkPlayback::shown() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return shownFrames;
}

std::vector<FakeDeckLinkPlayback::Completion> FakeDeckLinkPlayback::completions() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return completed;
}

std::vector<uint8_t> FakeDeckLinkPlayback::lastShownBytes() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return lastBytes;
}

uint64_t FakeDeckLinkPlayback::underruns() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return underrunCount;
}

uint64_t FakeDeckLinkPlayback::mismatchedFramesScheduled() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return mismatched;
}

int64_t FakeDeckLinkPlayback::liveFrames() const
{
    // No lock is needed: the counter is atomic and shared with the frames, which may be released
    // on any thread.
    return frameCount->load();
}

int FakeDeckLinkPlayback::playbackStoppedCount() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return stoppedCount;
}

// --- the API

HRESULT FakeDeckLinkPlayback::enable(DeckLinkDisplayMode mode, uint32_t flags)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (current.enabled)
        return E_ACCESSDENIED;
    // Only a mode found in the table gets enabled. schedule() and recordShown() rely on this when
    // they look up current.mode and use the result without a null check.
    const DeckLinkModeInfo* info = findDeckLinkMode(mode);
    if (!info || !card.supportsAny(false, mode))
        return E_INVALIDARG;
    current.enabled = true;
    current.mode = mode;
    current.flags = flags;
    current.modeScale = info->scale;
    current.modeDuration = info->duration;
    current.streamTime = 0;
    return S_OK;
}

HRESULT FakeDeckLinkPlayback::disable()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Scheduled frames are not discarded here but queued as flushed; the worker reports and
        // releases them after this call has returned.
        stopLocked();
        current.enabled = false;
    }
    wake.notify_all();
    card.core().changes.bump();
    return S_OK;
}

HRESULT FakeDeckLinkPlayback::createFrame(int32_t width, int32_t height, int32_t rowBytes,
                                          DeckLinkPixelFormat pixelFormat, uint32_t flags,
                                          IDeckLinkMutableVideoFrame** out)
{
    if (pixelFormat != decklink::pixelFormat2vuy && pixelFormat != decklink::pixelFormatBGRA)
        return E_INVALIDARG;
    // Two bytes per pixel for 2vuy and four for BGRA: a width of 1920 needs rows of at least 3840
    // or 7680 bytes. Longer rows are accepted as padding. The 64-bit arithmetic keeps large sizes
    // from overflowing before they are compared with the 256 MiB limit.
    const int64_t minimumRow = int64_t(width) * (pixelFormat == decklink::pixelFormat2vuy ? 2 : 4);
    const int64_t size = int64_t(rowBytes) * height;
    if (width <= 0 || height <= 0 || rowBytes < minimumRow || size > (int64_t(256) << 20))
        return E_INVALIDARG;
    auto* frame = new FakeOutputFrame(card.coreRef(), frameCount);
    frame->allocate(size_t(size));
    if (!frame->bytes)
    {
        // Drops the sole reference, which deletes the frame.
        frame->Release();
        return E_OUTOFMEMORY;
    }
    // The bytes start at zero, so a frame the application has not filled has the same checksum on
    // every run.
    std::memset(frame->bytes, 0, frame->length);
    frame->id = card.core().nextFrameId.fetch_add(1);
    frame->logName = card.id() + ".frame#" + std::to_string(frame->id);
    frame->width = width;
    frame->height = height;
    frame->rowBytes = rowBytes;
    frame->pixelFormat = pixelFormat;
    frame->flags.store(flags);
    *out = frame;
    return S_OK;
}

HRESULT FakeDeckLinkPlayback::schedule(IDeckLinkVideoFrame* frame, DeckLinkTimeValue displayTime,
                                       DeckLinkTimeValue duration, DeckLinkTimeScale scale)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!current.enabled)
            return E_ACCESSDENIED;
        if (!frame || scale <= 0 || duration < 0)
            return E_INVALIDARG;
        // Frames in the pending queue are not checked: the worker removes a frame from the
        // timeline before it reports it, so the application may schedule it again from inside its
        // completion callback.
        const bool again = std::any_of(scheduled.begin(), scheduled.end(), [&](const Entry& e) { return e.frame == frame; });
        if (again || (onScreen && onScreen->frame == frame))
            return E_INVALIDARG; // a frame is on the timeline once at most
        const DeckLinkModeInfo* info = findDeckLinkMode(current.mode);
        // Counted but still accepted, so a test learns of the wrong size through
        // mismatchedFramesScheduled().
        if (frame->GetWidth() != info->width || frame->GetHeight() != info->height)
            ++mismatched;
        Entry entry;
        entry.frame = frame;
        // Times are kept in the mode's units so that tick() can compare them directly: 40 at scale
        // 1000 becomes 1000 in a mode of scale 25000.
        entry.displayTime = rescale(displayTime, current.modeScale, scale);
        entry.duration = rescale(duration, current.modeScale, scale);
        if (auto* storage = dynamic_cast<FrameStorage*>(frame))
            entry.id = storage->id;
        // Held until the worker has reported the frame's completion, or until shutdown() releases
        // it.
        frame->AddRef();
        // Keeps the list sorted, as tick() needs for its binary search. A frame with an equal
        // display time goes after those already there, so the one scheduled last is the one shown.
        auto at = std::upper_bound(scheduled.begin(), scheduled.end(), entry.displayTime,
                                   [](DeckLinkTimeValue t, const Entry& e) { return t < e.displayTime; });
        scheduled.insert(at, entry);
    }
    wake.notify_all();
    return S_OK;
}

void FakeDeckLinkPlayback::setCallback(IDeckLinkVideoOutputCallback* newCallback)
{
    replaceCallback(mutex, callback, newCallback, shutDown);
    card.core().changes.bump();
}

HRESULT FakeDeckLinkPlayback::bufferedCount(uint32_t* count)
{
    if (!count)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(mutex);
    *count = uint32_t(scheduled.size());
    return S_OK;
}

HRESULT FakeDeckLinkPlayback::startPlayback(DeckLinkTimeValue start, DeckLinkTimeScale scale, double speed)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!current.enabled || current.playing)
            return E_ACCESSDENIED;
        // Written as a negation so that NaN is refused too. A positive speed is not used further:
        // playback runs at normal speed, and streamTime() reports 1.0.
        if (scale <= 0 || !(speed > 0))
            return E_INVALIDARG;
        startTime = rescale(start, current.modeScale, scale);
        current.playing = true;
        current.streamTime = startTime;
        // Zero makes the first tick() use startTime as it is instead of adding a frame duration to
        // it.
        vsyncs = 0;
        pendingTicks = 1; // the first sync shows the frame due at the start time
        nextTick = std::chrono::steady_clock::now() + period(current);
    }
    wake.notify_all();
    return S_OK;
}

HRESULT FakeDeckLinkPlayback::stopPlayback(DeckLinkTimeValue* actualStopTime, DeckLinkTimeScale scale)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Read before stopLocked() clears the playing flag, on which the answer depends. It is the
        // time of the latest sync in the caller's scale, or 0 when nothing was playing.
        if (actualStopTime)
            *actualStopTime = (current.playing && scale > 0) ? rescale(current.streamTime, scale, current.modeScale) : 0;
        stopLocked();
    }
    wake.notify_all();
    card.core().changes.bump();
    return S_OK;
}

HRESULT FakeDeckLinkPlayback::isRunning(bool* running)
{
    if (!running)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(mutex);
    *running = current.playing;
    return S_OK;
}

HRESULT FakeDeckLinkPlayback::streamTime(DeckLinkTimeScale scale, DeckLinkTimeValue* time, double* speed)
{
    if (!time)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(mutex);
    if (!current.playing)
        return E_ACCESSDENIED;
    if (scale <= 0)
        return E_INVALIDARG;
    *time = rescale(current.streamTime, scale, current.modeScale);
    if (speed)
        *speed = 1.0;
    return S_OK;
}

void FakeDeckLinkPlayback::unplugged()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopLocked();
        current.enabled = false;
    }
    wake.notify_all();
}

// --- the playback thread

void FakeDeckLinkPlayback::stopLocked()
{
    // The caller holds the mutex and wakes the worker afterwards. References move along with the
    // frames, so none is taken or released here.
    const bool wasPlaying = current.playing;
    current.playing = false;
    pendingTicks = 0;
    // Goes first and keeps the result it earned when shown; the frames behind it were not shown
    // and are reported as flushed, in display order.
    if (onScreen)
    {
        pending.push_back({ onScreen->frame, onScreen->id, onScreenResult });
        onScreen.reset();
    }
    for (const Entry& e : scheduled)
        pending.push_back({ e.frame, e.id, decklink::frameFlushed });
    scheduled.clear();
    // A second stop, or a disable after a stop, finds playing already false and so adds no further
    // stop notice.
    if (wasPlaying)
        ++stoppedPending;
}

bool FakeDeckLinkPlayback::tickDue(std::chrono::steady_clock::time_point now)
{
    // Syncs asked for by advance() or startPlayback() come first under any clock. A true result
    // uses up the sync, so the caller must follow it with one tick().
    if (pendingTicks > 0)
    {
        --pendingTicks;
        return true;
    }
    if (clock == Clock::realTime && now >= nextTick)
    {
        // Adding a period to the planned time, not to now, keeps small delays from piling up. With
        // 40 ms frames, a delay of 3 s is still 2.96 s behind after this step, so the schedule
        // restarts from now.
        nextTick += period(current);
        if (now - nextTick > std::chrono::seconds(1))
            nextTick = now; // held up: no burst of syncs to catch up
        return true;
    }
    // Syncs follow each other without waiting while frames are scheduled. The last frame then
    // stays on screen, its completion unreported, until another frame is scheduled or playback
    // stops.
    return clock == Clock::fullSpeed && !scheduled.empty();
}

void FakeDeckLinkPlayback::recordShown(const Entry& entry, uint32_t result)
{
    Shown s{};
    // tick() has already counted this sync, so the first one is recorded as number 0.
    s.vsync = vsyncs - 1;
    s.streamTime = current.streamTime;
    s.frameId = entry.id;
    s.displayTime = entry.displayTime;
    s.result = result;
    const DeckLinkModeInfo* info = findDeckLinkMode(current.mode);
    s.sizeMatchesMode = entry.frame->GetWidth() == info->width && entry.frame->GetHeight() == info->height;
    // The timecode is recorded only if the output was enabled with the RP188 flag, even when the
    // frame carries one.
    if (current.flags & decklink::outputRP188)
        if (auto* frame = dynamic_cast<FakeOutputFrame*>(entry.frame))
            if (auto tc = frame->rp188())
            {
                s.hasTimecode = true;
                s.hours = (*tc)[0];
                s.minutes = (*tc)[1];
                s.seconds = (*tc)[2];
                s.frames = (*tc)[3];
            }
    if (recordContent)
        if (auto* storage = dynamic_cast<FrameStorage*>(entry.frame); storage && storage->bytes)
        {
            // Taken at the moment of showing, because the application may overwrite the frame once
            // its completion has been reported.
            s.checksum = checksum(storage->bytes, storage->length);
            lastBytes.assign(storage->bytes, storage->bytes + storage->length);
        }
    shownFrames.push_back(s);
}

void FakeDeckLinkPlayback::tick()
{
    // With a start of 0 and a frame duration of 1000, the syncs fall at 0, 1000, 2000 and so on.
    const DeckLinkTimeValue t = vsyncs == 0 ? startTime : current.streamTime + current.modeDuration;
    current.streamTime = t;
    ++vsyncs;
    if (onScreen)
    {
        // A frame is reported when the next sync takes it off the screen, not when it appears.
        // This happens even if no new frame is due, in which case the sync counts as an underrun.
        pending.push_back({ onScreen->frame, onScreen->id, onScreenResult });
        onScreen.reset();
    }
    // Finds the first frame that is still in the future; everything before it is due, and the last
    // of those is shown. At time 2000, with frames for 0, 1000 and 2000 waiting, the first two are
    // dropped and the third is shown.
    auto due = std::upper_bound(scheduled.begin(), scheduled.end(), t,
                                [](DeckLinkTimeValue v, const Entry& e) { return v < e.displayTime; });
    if (due == scheduled.begin())
    {
        ++underrunCount;
        return;
    }
    const auto show = due - 1;
    for (auto it = scheduled.begin(); it != show; ++it)
        pending.push_back({ it->frame, it->id, decklink::frameDropped });
    // A copy, since the erase below destroys the list's own entry.
    const Entry entry = *show;
    // A frame is on time while its interval reaches past this sync: display time 0 and duration
    // 1000 is completed at 0 but late at 1000. A duration of 0 counts as 1, so such a frame is on
    // time at exactly its display time.
    const uint32_t result = entry.displayTime + std::max<DeckLinkTimeValue>(entry.duration, 1) > t
                                ? decklink::frameCompleted
                                : decklink::frameDisplayedLate;
    recordShown(entry, result);
    onScreen = entry;
    onScreenResult = result;
    scheduled.erase(scheduled.begin(), due);
}

void FakeDeckLinkPlayback::run()
{
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping)
    {
        // Deliveries come before new syncs, so callbacks follow the order of events. While they
        // are held, this branch is skipped and playback goes on, letting the queue grow.
        if ((!pending.empty() || stoppedPending > 0) && !completionsHeld)
        {
            // A stop notice waits until the queue is empty, so the application hears about its
            // frames before it hears that playback has stopped.
            const bool completion = !pending.empty();
            Pending p{};
            if (completion)
            {
                p = pending.front();
                pending.pop_front();
            }
            else
                --stoppedPending;
            IDeckLinkVideoOutputCallback* target = callback;
            // Keeps the callback alive through the unlocked call, during which setCallback() may
            // replace it and release the slot's reference.
            if (target)
                target->AddRef();
            // The item has left the queue but is not finished. The flag stops waitIdle() from
            // reporting idle before the callback has returned.
            busy = true;
            // The callback may schedule the next frame or stop playback, and both take this mutex.
            lock.unlock();
            if (target)
            {
                if (completion)
                    target->ScheduledFrameCompleted(p.frame, p.result);
                else
                    target->ScheduledPlaybackHasStopped();
                target->Release();
            }
            // Ends the reference taken in schedule(). It comes after the callback, which still
            // receives the frame pointer.
            if (completion)
                p.frame->Release();
            lock.lock();
            busy = false;
            // Recorded after the call, so a completion that a test can see has already been
            // handled by the application. The last value tells whether a callback was installed.
            if (completion)
                completed.push_back({ p.id, p.result, target != nullptr });
            else
                ++stoppedCount;
            lock.unlock();
            card.core().changes.bump();
            lock.lock();
            continue;
        }
        if (current.playing && tickDue(std::chrono::steady_clock::now()))
        {
            tick();
            // A sync that queued completions is announced when they are delivered; one that queued
            // none has to be announced here, or advance() would not notice its end.
            if (pending.empty())
            {
                lock.unlock();
                card.core().changes.bump();
                lock.lock();
            }
            continue;
        }
        // The mutex stays locked from the checks above until the wait begins, so a change made
        // under it cannot be missed. The loop checks everything again after each wake, so a
        // spurious one does no harm.
        if (current.playing && clock == Clock::realTime)
            wake.wait_until(lock, nextTick);
        else
            wake.wait(lock);
    }
}

} // namespace zk::fake
