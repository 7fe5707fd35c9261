/*
 * Runs a capture thread that turns frame requests, pushed frames, raised format events and signal
 * changes into calls on the installed input callback. Tests and API objects only change state
 * under the mutex and wake the thread. The thread picks one job at a time under the lock, delivers
 * it with the lock released, then bumps the core's change notifier so that waitIdle looks again.
 * Work counts as live only while the input is enabled, running and has a callback; otherwise the
 * thread discards what is queued. Generated frames come from a small pool and are reused once
 * nobody else holds them.
 */
#include "video/sources/capture/decklink/fake/ZKFakeDeckLinkObjects.h"
#include "video/sources/capture/fake/ZKFakeVideoPattern.h"

#include <algorithm>
#include <cstring>

namespace zk::fake {

namespace {

// start() and currentSignal() both derive the colour flags here, so a signal that follows the
// enabled mode equals the reported one and raises no format change.
uint32_t colourOf(DeckLinkPixelFormat pixelFormat)
{
    return pixelFormat == decklink::pixelFormatBGRA ? decklink::detectedRGB444 : decklink::detectedYCbCr422;
}

// Every format but 2vuy counts as four bytes: a row of 1920 pixels takes 3840 bytes in 2vuy and
// 7680 otherwise.
int32_t bytesPerPixel(DeckLinkPixelFormat pixelFormat)
{
    return pixelFormat == decklink::pixelFormat2vuy ? 2 : 4;
}

// Bounds what the card retains, not what it can deliver: when clients hold all eight, makeFrame
// creates extra frames that are not pooled.
constexpr size_t poolSize = 8;

} // namespace

// A snapshot of what one delivery needs, filled under the mutex so that deliver can work without
// it.
struct FakeDeckLinkCapture::Job
{
    enum Kind
    {
        none,
        frame,
        pushedFrame,
        formatChange,
    } kind = none;
    FrameShape pushed;
    uint32_t events = 0;
    DeckLinkDisplayMode mode = 0;
    uint32_t flags = 0;
    DeckLinkPixelFormat pixelFormat = 0;
    uint64_t index = 0;
    bool noSignal = false;
    // A copy, so setGenerator can replace the generator while this job is being delivered.
    Generator generator;
};

FakeDeckLinkCapture::FakeDeckLinkCapture(FakeDeckLinkCard& owner) : card(owner)
{
    // Started in the body, after every member has its initial value, because run() reads them at
    // once.
    thread = std::thread([this] { run(); });
}

FakeDeckLinkCapture::~FakeDeckLinkCapture()
{
    shutdown();
}

void FakeDeckLinkCapture::shutdown()
{
    // The cleanup below touches the pool without the mutex, which relies on the capture thread
    // having ended.
    if (!stopWorker(mutex, wake, thread, shutDown, stopping))
        return;
    IDeckLinkInputCallback* old = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Taken out under the lock but released after it: the last Release may run client code
        // that calls back into this object.
        std::swap(old, callback);
        current = State{};
    }
    if (old)
        old->Release();
    for (FakeInputFrame* f : pool)
        f->Release();
    pool.clear();
    poolCount.store(0);
}

// --- tests

void FakeDeckLinkCapture::setPacing(Pacing newPacing)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        pacing = newPacing;
        // Restarts the schedule, so a switch to modeRate neither waits for nor catches up on an
        // old due time.
        nextDue = std::chrono::steady_clock::now();
    }
    wake.notify_all();
}

void FakeDeckLinkCapture::setSignal(DeckLinkDisplayMode mode, uint32_t detectedFlags)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Only the latest signal is kept: two calls before the thread looks again lead to at most
        // one format change.
        signal = Signal{ mode, detectedFlags };
    }
    wake.notify_all();
}

void FakeDeckLinkCapture::followEnabledMode()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // If the signal set before had been reported, going back to the enabled mode is itself
        // reported as a change.
        signal.reset();
    }
    wake.notify_all();
}

void FakeDeckLinkCapture::setSignalPresent(bool present)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Needs no wake-up, since it creates no work; the value is read when the next generated frame
    // is taken.
    signalPresent = present;
}

void FakeDeckLinkCapture::setGenerator(Generator newGenerator)
{
    std::lock_guard<std::mutex> lock(mutex);
    generator = std::move(newGenerator);
    ++generatorVersion;
}

void FakeDeckLinkCapture::requestFrames(unsigned count)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        requests += count;
    }
    wake.notify_all();
}

void FakeDeckLinkCapture::pushFrame(FrameShape frame)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        pushed.push_back(std::move(frame));
    }
    wake.notify_all();
}

void FakeDeckLinkCapture::raiseFormatChanged(uint32_t eventBits, DeckLinkDisplayMode mode, uint32_t flags)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The two queues are filled, popped and cleared together, so their front elements always
        // belong to the same event.
        raisedSignals.push_back(Signal{ mode, flags });
        raisedEvents.push_back(eventBits);
    }
    wake.notify_all();
}

bool FakeDeckLinkCapture::waitIdle(std::chrono::milliseconds limit)
{
    return card.core().changes.waitUntil(
        [&] {
            std::lock_guard<std::mutex> lock(mutex);
            const bool live = current.running && callback && current.enabled;
            // A signal change has no queue entry, so it is worked out with the same test takeJob
            // uses. Without it, waitIdle could return between setSignal and the callback.
            const bool detectionPending = live && (current.flags & decklink::inputEnableFormatDetection) &&
                                          card.config().formatDetection && currentSignal() != reported;
            return shutDown || (requests == 0 && pushed.empty() && raisedEvents.empty() && !busy && !detectionPending);
        },
        limit);
}

FakeDeckLinkCapture::State FakeDeckLinkCapture::state() const
{
    std::lock_guard<std::mutex> lock(mutex);
    State s = current;
    s.hasCallback = callback != nullptr;
    return s;
}

uint64_t FakeDeckLinkCapture::framesDelivered() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return delivered;
}

uint64_t FakeDeckLinkCapture::framesDropped() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return dropped;
}

std::vector<HRESULT> FakeDeckLinkCapture::frameResults() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return results;
}

std::vector<FakeDeckLinkCapture::FormatEvent> FakeDeckLinkCapture::formatEvents() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return events;
}

// --- the API

HRESULT FakeDeckLinkCapture::enable(DeckLinkDisplayMode mode, DeckLinkPixelFormat pixelFormat, uint32_t flags)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Only running streams refuse. A paused or already enabled input can be enabled again in
    // another mode.
    if (current.running)
        return E_ACCESSDENIED;
    if (!card.supports(true, mode, pixelFormat))
        return E_INVALIDARG;
    current.enabled = true;
    current.mode = mode;
    current.pixelFormat = pixelFormat;
    current.flags = flags;
    // Stop and start do not reset the index, so stream times continue across them; only enabling
    // begins again at 0.
    frameIndex = 0;
    return S_OK;
}

HRESULT FakeDeckLinkCapture::disable()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        current.enabled = false;
        current.running = false;
        current.paused = false;
    }
    card.core().changes.bump();
    return S_OK;
}

HRESULT FakeDeckLinkCapture::start()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!current.enabled)
            return E_FAIL;
        if (current.running)
            return E_ACCESSDENIED;
        current.running = true;
        current.paused = false;
        // Takes the enabled mode as already known to the client. A different signal set before the
        // start is therefore reported before the first frame, and again after each restart that
        // keeps the old mode.
        reported = Signal{ current.mode, colourOf(current.pixelFormat) };
        nextDue = std::chrono::steady_clock::now();
    }
    wake.notify_all();
    return S_OK;
}

// Does not wait for a delivery in progress, so a callback already under way may finish after this
// returns.
HRESULT FakeDeckLinkCapture::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        current.running = false;
        current.paused = false;
    }
    wake.notify_all();
    card.core().changes.bump();
    return S_OK;
}

HRESULT FakeDeckLinkCapture::pause()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Pausing clears running, so frames requested meanwhile are dropped, and start() is what
        // resumes.
        if (current.running)
        {
            current.running = false;
            current.paused = true;
        }
    }
    wake.notify_all();
    card.core().changes.bump();
    return S_OK;
}

HRESULT FakeDeckLinkCapture::flush()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Counts both kinds of waiting frames as dropped; raised format events stay queued.
        dropped += requests + pushed.size();
        requests = 0;
        pushed.clear();
    }
    card.core().changes.bump();
    return S_OK;
}

void FakeDeckLinkCapture::setCallback(IDeckLinkInputCallback* newCallback)
{
    // With a null callback the streams are no longer live even if running, and the woken thread
    // drops queued work.
    replaceCallback(mutex, callback, newCallback, shutDown);
    wake.notify_all();
    card.core().changes.bump();
}

// Leaves the callback installed but clears the enabled state, so the input must be enabled and
// started again before frames flow.
void FakeDeckLinkCapture::unplugged()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        current.enabled = false;
        current.running = false;
        current.paused = false;
    }
    wake.notify_all();
}

// --- the capture thread

FakeDeckLinkCapture::Signal FakeDeckLinkCapture::currentSignal() const
{
    // Call with the mutex held.
    if (signal)
        return *signal;
    return Signal{ current.mode, colourOf(current.pixelFormat) };
}

// Call with the mutex held. Takes at most one job, in a fixed order: raised events, a detected
// signal change, pushed frames, then requested or paced frames. Format changes thus precede the
// frames waiting behind them. False means there is nothing to deliver; a changed discards count
// tells run() that queued work was thrown away.
bool FakeDeckLinkCapture::takeJob(Job& job)
{
    const bool live = current.running && current.enabled && callback != nullptr;
    if (!raisedEvents.empty())
    {
        if (live)
        {
            job.kind = Job::formatChange;
            job.events = raisedEvents.front();
            job.mode = raisedSignals.front().mode;
            job.flags = raisedSignals.front().flags;
            raisedEvents.pop_front();
            raisedSignals.pop_front();
            return true;
        }
        // Discarded events do not add to dropped, which counts frames only.
        raisedEvents.clear();
        raisedSignals.clear();
        ++discards;
    }
    if (live && (current.flags & decklink::inputEnableFormatDetection) && card.config().formatDetection)
    {
        const Signal now = currentSignal();
        if (now != reported)
        {
            uint32_t bits = 0;
            if (now.mode != reported.mode)
                bits |= decklink::formatChangedDisplayMode;
            if (now.flags != reported.flags)
                bits |= decklink::formatChangedColorspace;
            const DeckLinkModeInfo* a = findDeckLinkMode(now.mode);
            const DeckLinkModeInfo* b = findDeckLinkMode(reported.mode);
            // A mode missing from the table leaves this bit clear. Going from an interlaced to a
            // progressive mode with equal colour flags sets the display mode and field dominance
            // bits, but not the colourspace bit.
            if (a && b && a->fieldDominance != b->fieldDominance)
                bits |= decklink::formatChangedFieldDominance;
            // Updated before the callback runs, so a change is reported once whatever the client
            // returns or does about it.
            reported = now;
            job.kind = Job::formatChange;
            job.events = bits;
            job.mode = now.mode;
            job.flags = now.flags;
            return true;
        }
    }
    if (!pushed.empty())
    {
        if (live)
        {
            job.kind = Job::pushedFrame;
            job.pushed = std::move(pushed.front());
            pushed.pop_front();
            return true;
        }
        dropped += pushed.size();
        pushed.clear();
        ++discards;
    }
    bool frameDue = false;
    if (requests > 0)
    {
        if (live)
        {
            // One request per call; run() comes straight back for the rest without sleeping.
            --requests;
            frameDue = true;
        }
        else
        {
            dropped += requests;
            requests = 0;
            ++discards;
        }
    }
    const DeckLinkModeInfo* info = findDeckLinkMode(current.mode);
    if (!frameDue && live && pacing == Pacing::fullSpeed)
        frameDue = true;
    if (!frameDue && live && pacing == Pacing::modeRate && info)
    {
        const auto now = std::chrono::steady_clock::now();
        if (now >= nextDue)
        {
            frameDue = true;
            // Advances from the due time, not from now, so small delays do not add up: with 40 ms
            // frames, one due at 0 and taken at 3 ms is followed by one due at 40 ms, not 43 ms.
            nextDue += framePeriod(info->duration, info->scale);
            if (now - nextDue > std::chrono::seconds(1))
                nextDue = now; // the thread was held up: no burst to catch up
        }
    }
    if (!frameDue || !info)
        return false;
    job.kind = Job::frame;
    job.mode = current.mode;
    job.pixelFormat = current.pixelFormat;
    job.index = frameIndex++;
    const Signal s = currentSignal();
    // A signal in another mode cannot fill the enabled raster, so the frame is marked as without
    // input. A difference in colour flags alone does not mark it.
    job.noSignal = !signalPresent || s.mode != current.mode;
    job.generator = generator;
    return true;
}

// Runs on the capture thread without the mutex, which is why only that thread may use the pool
// while it runs. The job's mode must be in the mode table; takeJob ensures it. The caller gets one
// reference.
IDeckLinkVideoInputFrame* FakeDeckLinkCapture::makeFrame(const Job& job)
{
    const DeckLinkModeInfo& info = *findDeckLinkMode(job.mode);
    FakeInputFrame* frame = nullptr;
    // A frame is free once the pool's reference is the only one left, so a picture a client still
    // holds is not overwritten.
    for (FakeInputFrame* f : pool)
        if (f->soleOwner())
        {
            frame = f;
            break;
        }
    bool pooled = frame != nullptr;
    if (!frame)
    {
        frame = new FakeInputFrame(card.coreRef());
        // With room in the pool, the new frame's first reference becomes the pool's and the caller
        // gets another below. With a full pool it goes to the caller, and the frame dies with its
        // last release.
        if (pool.size() < poolSize)
        {
            pool.push_back(frame);
            poolCount.store(pool.size());
            pooled = true;
        }
    }
    const int32_t rowBytes = info.width * bytesPerPixel(job.pixelFormat);
    const size_t length = size_t(rowBytes) * size_t(info.height);
    if (frame->length != length)
    {
        frame->allocate(length);
        // Zero marks unknown contents, so the bars are drawn again after a change of size.
        frame->contentKey = 0;
    }
    // Reused memory gets a new number too, so each delivery is distinct in the log.
    frame->id = card.core().nextFrameId.fetch_add(1);
    frame->logName = card.id() + ".frame#" + std::to_string(frame->id);
    frame->width = info.width;
    frame->height = info.height;
    frame->rowBytes = rowBytes;
    frame->pixelFormat = job.pixelFormat;
    frame->flags.store(job.noSignal ? decklink::frameHasNoInputSource : decklink::frameFlagDefault);
    // In units of the mode's scale: frame 3 with duration 1001 and scale 30000 starts at 3003,
    // about 0.1 s.
    frame->streamTime = DeckLinkTimeValue(job.index) * info.duration;
    frame->streamDuration = info.duration;
    frame->streamScale = info.scale;
    if (frame->bytes)
    {
        if (job.generator)
        {
            job.generator(frame->bytes, info.width, info.height, rowBytes, job.pixelFormat, job.index);
            // Generated pictures may differ with each index; clearing the key also forces a redraw
            // when the bars come back.
            frame->contentKey = 0;
        }
        else
        {
            // Bars depend only on the raster and the pixel format: an unchanged frame is not redrawn.
            const uint64_t key = (uint64_t(job.mode) << 32) ^ job.pixelFormat ^ 1;
            if (frame->contentKey != key)
            {
                if (job.pixelFormat == decklink::pixelFormat2vuy)
                    fillBarsUYVY(frame->bytes, info.width, info.height, size_t(rowBytes));
                else if (job.pixelFormat == decklink::pixelFormatBGRA)
                    fillBarsBGRA(frame->bytes, info.width, info.height, size_t(rowBytes));
                else
                    std::memset(frame->bytes, 0, frame->length);
                frame->contentKey = key;
            }
        }
    }
    if (pooled)
        frame->AddRef(); // the pool keeps its own
    return frame;
}

// Call without the mutex, so the callback may call stop, enable and the like on this input without
// a deadlock. The lock is taken only to record the result.
void FakeDeckLinkCapture::deliver(Job& job, IDeckLinkInputCallback* target)
{
    if (job.kind == Job::formatChange)
    {
        IDeckLinkDisplayMode* mode = nullptr;
        // A raised event may name a mode the table lacks; the callback then receives a null mode.
        if (const DeckLinkModeInfo* info = findDeckLinkMode(job.mode))
            mode = new FakeDisplayMode(card.coreRef(), *info);
        const HRESULT result = target->VideoInputFormatChanged(job.events, mode, job.flags);
        if (mode)
            mode->Release();
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back({ job.events, job.mode, job.flags, result });
        return;
    }
    IDeckLinkVideoInputFrame* frame = nullptr;
    if (job.kind == Job::pushedFrame)
    {
        const FrameShape& info = job.pushed;
        // Pushed frames bypass the pool, as they may have any size, and take no frame index.
        FakeInputFrame* made = makeInputFrame(card.coreRef(), card.id() + ".", info.width, info.height, info.rowBytes,
                                              info.pixelFormat, info.bytes.data(), info.bytes.size());
        made->flags.store(info.flags);
        frame = made;
    }
    else
        frame = makeFrame(job);
    // The second argument is the audio packet; this input delivers video only.
    const HRESULT result = target->VideoInputFrameArrived(frame, nullptr);
    // Released before the delivery is counted, so a pooled frame the client did not keep is free
    // again by then.
    frame->Release();
    std::lock_guard<std::mutex> lock(mutex);
    ++delivered;
    results.push_back(result);
}

void FakeDeckLinkCapture::run()
{
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping)
    {
        Job job;
        const uint64_t discardsBefore = discards;
        if (!takeJob(job))
        {
            if (discards != discardsBefore)
            {
                // Requests dropped while the streams were not running: let waiters see it.
                lock.unlock();
                card.core().changes.bump();
                lock.lock();
                // State may have changed while the lock was open, so look again before sleeping; a
                // wake-up sent meanwhile would otherwise be missed.
                continue;
            }
            // Only modeRate has work that comes due by itself; otherwise a notification is needed.
            // A spurious wake-up just leads to another look.
            const bool timed = pacing == Pacing::modeRate && current.running && current.enabled && callback;
            if (timed)
                wake.wait_until(lock, nextDue);
            else
                wake.wait(lock);
            continue;
        }
        IDeckLinkInputCallback* target = callback;
        // Holds its own reference, since setCallback may replace and release the callback during
        // the delivery.
        target->AddRef();
        // Keeps waitIdle waiting while the queues are already empty but the callback still runs.
        busy = true;
        lock.unlock();
        deliver(job, target);
        // Released before busy is cleared, so after waitIdle this delivery no longer keeps the
        // callback alive.
        target->Release();
        lock.lock();
        busy = false;
        // The bump comes after unlocking because waitIdle's condition takes this mutex itself.
        lock.unlock();
        card.core().changes.bump();
        lock.lock();
    }
}

// ----------------------------------------------------------------------------------------------

FakeInputFrame* makeInputFrame(std::shared_ptr<DeckLinkCore> core, const std::string& prefix, int32_t width,
                               int32_t height, int32_t rowBytes, DeckLinkPixelFormat pixelFormat, const uint8_t* bytes,
                               size_t length)
{
    auto* frame = new FakeInputFrame(core);
    frame->id = core->nextFrameId.fetch_add(1);
    frame->logName = prefix + "frame#" + std::to_string(frame->id);
    frame->width = width;
    frame->height = height;
    frame->rowBytes = rowBytes;
    frame->pixelFormat = pixelFormat;
    constexpr int64_t limit = int64_t(256) << 20;
    // Negative sizes are clamped before multiplying, and 64 bits keep the product exact: 65536 by
    // 65536 gives 4294967296, which exceeds the limit and leaves the frame without bytes but with
    // its stated dimensions.
    const int64_t size = int64_t(std::max(rowBytes, 0)) * int64_t(std::max(height, 0));
    if (size > 0 && size <= limit)
    {
        frame->allocate(size_t(size));
        if (frame->bytes)
        {
            // Surplus input is ignored and a null pointer counts as empty. A 16-byte frame given
            // 10 bytes copies 10 and zeroes the last 6.
            const size_t copied = std::min(frame->length, bytes ? length : 0);
            if (copied)
                std::memcpy(frame->bytes, bytes, copied);
            std::memset(frame->bytes + copied, 0, frame->length - copied);
        }
    }
    return frame;
}

IDeckLinkVideoInputFrame* createFakeInputFrame(int32_t width, int32_t height, int32_t rowBytes,
                                               DeckLinkPixelFormat pixelFormat, const uint8_t* bytes, size_t length)
{
    // Frames made here are not logged: fuzzers make millions of them.
    static const std::shared_ptr<DeckLinkCore> standalone = [] {
        // Built once, on the first call, and shared by all frames made here, so their numbers keep
        // counting across calls.
        auto core = std::make_shared<DeckLinkCore>();
        core->recorder.log().setRecording(false);
        return core;
    }();
    return makeInputFrame(standalone, "", width, height, rowBytes, pixelFormat, bytes, length);
}

} // namespace zk::fake
