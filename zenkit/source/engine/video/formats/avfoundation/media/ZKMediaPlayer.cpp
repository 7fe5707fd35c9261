/*
 * Plays an asset's video against a clock. A worker thread decodes a short window of frames, while
 * the current time is computed on demand from an anchor, the clock and the rate. A player starts
 * an engine, gives it to its item and connects the item's outputs, which then pull frames by time
 * and convert those that have no picture in their format yet. One mutex guards the engine's shared
 * state and is released while decoding and while completion handlers run. Seeks carry a generation
 * number, so a result overtaken by a newer request does not move the timeline.
 */
#include "ZKMediaPlayer.h"

#include "ZKMediaFFmpeg.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <thread>

namespace zk::avl {

namespace {
// Decoded frames kept around the current time.
constexpr size_t kWindow = 4;
// A target this close ahead of the decoder is reached by decoding on instead of seeking.
constexpr int kDecodeOnFrames = 8;
// Half a second, the reach of decoding on when the rate is unknown.
const Time kDecodeOnReach = Time::make(1, 2);
} // namespace

// Methods ending in Locked expect m_ to be held by the caller. Worker-only members are used
// without it, and once the thread runs no other thread may touch them.
class PlaybackEngine
{
public:
    PlaybackEngine(std::shared_ptr<Asset> asset, std::shared_ptr<Clock> clock) : asset_(std::move(asset)), clock_(std::move(clock)) {}
    ~PlaybackEngine() { shutdown(); }

    // Opens the decoder on the calling thread and starts the worker.
    void start();
    void shutdown();

    ItemStatus status() const
    {
        std::lock_guard<std::mutex> g(m_);
        return status_;
    }
    Error error() const
    {
        std::lock_guard<std::mutex> g(m_);
        return error_;
    }
    // Needs no lock: start() writes the duration before it launches the worker and before the
    // player hands the engine to the item.
    Time duration() const { return duration_; }
    const std::shared_ptr<Clock>& clock() const { return clock_; }

    Time currentTime() const
    {
        std::lock_guard<std::mutex> g(m_);
        return timeAtLocked(clock_->nanoseconds());
    }
    // The host time must be on the same nanosecond scale as clock_, because it is compared with
    // anchorHost_.
    Time timeAtHost(int64_t ns) const
    {
        std::lock_guard<std::mutex> g(m_);
        return timeAtLocked(ns);
    }
    float rate() const;
    void setRate(float rate);
    Player::ActionAtItemEnd action() const
    {
        std::lock_guard<std::mutex> g(m_);
        return action_;
    }
    void setAction(Player::ActionAtItemEnd a)
    {
        std::lock_guard<std::mutex> g(m_);
        action_ = a;
    }

    void seek(const Time& target, const Time& before, const Time& after, SeekCompletion done);
    void cancelSeeks();
    void step(int64_t count);
    void preroll(std::function<void(bool)> done);
    void cancelPrerolls();
    void addFormat(PixelFormat format);
    bool waitSettled(std::chrono::milliseconds timeout) const;

    bool hasVideo() const { return hasVideo_; }
    bool intraOnly() const { return intraOnly_; }

    // What a caller takes away from the window. A null buffer means the frame has no picture in
    // the wanted format yet, and id lets the caller hand one back through cache().
    struct Found
    {
        ff::SharedFrame frame;
        std::shared_ptr<PixelBuffer> buffer;
        Time pts;
        uint64_t id = 0;
    };
    // The frame shown at t (recording t as the time wanted); false when it is not decoded yet.
    bool find(const Time& t, PixelFormat format, Found& out);
    void cache(uint64_t id, PixelFormat format, const std::shared_ptr<PixelBuffer>& buffer);

private:
    // A frame is shown from start up to, but not including, end. Start can lie before pts when a
    // seek lands ahead of the first frame, and end moves when the following frame arrives. There
    // is at most one converted picture per format.
    struct Entry
    {
        Time start, pts, end;
        ff::SharedFrame frame;
        bool key = false;
        uint64_t id = 0;
        std::vector<std::pair<PixelFormat, std::shared_ptr<PixelBuffer>>> converted;
    };
    struct SeekRequest
    {
        Time target, before, after;
        SeekCompletion done;
        // The value of generation_ when the request was made. A difference later means the seek
        // was overtaken or cancelled.
        uint64_t generation = 0;
    };

    Time timeAtLocked(int64_t ns) const;
    Time clampLocked(const Time& t) const;
    const Entry* coverLocked(const Time& t) const;
    void pruneLocked(const Time& t);
    // Covers queued and running seeks alike, so that frames from the old position are not handed
    // out in between.
    bool seekBusyLocked() const { return pendingSeek_.has_value() || seekRunning_; }
    // What the worker should do next, decided under the lock.
    enum class Work
    {
        None,
        Seek,
        Reposition,
        Decode,
        PrerollDone,
    };
    Work nextWorkLocked(Time& target) const;
    Time wantedLocked() const;
    bool windowFullLocked() const;

    void run();
    Entry makeEntry(ff::DecodedFrame&& f, const std::vector<PixelFormat>& formats);
    void appendLocked(Entry&& e);
    // Carries out a seek on the worker; the lock is released while decoding.
    bool performSeek(std::unique_lock<std::mutex>& lk, const Time& target, const Time& before, const Time& after,
                     uint64_t generation, Time& resolved);
    void flushCallbacks(std::unique_lock<std::mutex>& lk);

    using Handlers = std::vector<std::function<void()>>;
    // Runs body under the lock with the list its handlers go to: the worker's, or, when no worker
    // will run them, one that this thread runs after the lock is released.
    template <typename Body>
    void changeState(Body&& body)
    {
        // Handlers may call back into the engine, and m_ is not recursive, so calling them under
        // the lock would deadlock.
        Handlers now;
        {
            std::lock_guard<std::mutex> g(m_);
            body(stop_ || !hasWorker_ ? now : callbacks_);
        }
        cv_.notify_all();
        for (auto& c : now)
            c();
    }
    // A pending request that will not run: its handler is told so.
    void dropSeekLocked(Handlers& sink)
    {
        // The handler is moved into the list, so it cannot be called a second time when the
        // request is cleared below.
        if (pendingSeek_ && pendingSeek_->done)
            sink.push_back([d = std::move(pendingSeek_->done)] { d(false); });
        pendingSeek_.reset();
    }
    void dropPrerollLocked(Handlers& sink)
    {
        if (pendingPreroll_ && *pendingPreroll_)
            sink.push_back([d = std::move(*pendingPreroll_)] { d(false); });
        pendingPreroll_.reset();
    }

    const std::shared_ptr<Asset> asset_;
    const std::shared_ptr<Clock> clock_;
    // Zero stands for an unknown length and leaves the timeline without an upper end.
    Time duration_ = Time::zero();
    Time frameDuration_ = Time::zero();
    bool hasVideo_ = false;
    bool intraOnly_ = false;

    mutable std::mutex m_;
    mutable std::condition_variable cv_;
    ItemStatus status_ = ItemStatus::Unknown;
    Error error_;
    Player::ActionAtItemEnd action_ = Player::ActionAtItemEnd::Pause;
    double rate_ = 0;
    // The item time at host time anchorHost_. The two change together, otherwise the computed time
    // would jump.
    Time anchor_ = Time::zero();
    int64_t anchorHost_ = 0;
    bool seeking_ = false; // the timeline holds at the anchor until the seek lands
    std::optional<SeekRequest> pendingSeek_;
    bool seekRunning_ = false;
    // Raised by every accepted seek and by a cancel that finds one to stop.
    uint64_t generation_ = 0;
    // An engaged optional holding an empty function is a preroll that nobody waits for, which
    // differs from having no preroll at all.
    std::optional<std::function<void(bool)>> pendingPreroll_;
    std::vector<std::function<void()>> callbacks_; // to run on the worker, outside the lock
    std::deque<Entry> window_;
    bool ended_ = false; // the decoder reached the end after window_.back()
    // The last time asked for. While valid it steers the worker in place of the clock. It is
    // mutable because waitSettled() is const and sets it too.
    mutable Time want_ = Time::invalid();
    // Each decoded frame is converted to these ahead of time, except frames a seek merely passes
    // over.
    std::vector<PixelFormat> formats_;
    bool stop_ = false;
    bool started_ = false;
    bool hasWorker_ = false; // set before the engine is shared, never changed
    std::thread worker_;

    // Worker-only.
    std::unique_ptr<ff::VideoDecoder> decoder_;
    ff::FrameConverter converter_;
    uint64_t nextId_ = 1;
    Time decoderAt_ = Time::invalid(); // pts of the decoder's last frame
};

// ---- engine: set-up ----

void PlaybackEngine::start()
{
    Error err;
    if (!asset_->isReadable())
        err = asset_->loadError() ? asset_->loadError() : Error::make(Error::CannotOpen, "media", "asset not readable");
    auto video = asset_->tracksWithMediaType(MediaType::Video);
    std::unique_ptr<ff::VideoDecoder> decoder;
    // A readable asset without a video track can still become ready if it is playable. It then has
    // a timeline but no worker.
    if (!err && !video.empty())
    {
        ff::Source src{ asset_->path(), asset_->memory() };
        decoder = ff::VideoDecoder::open(src, 0, &err);
        if (decoder)
        {
            duration_ = video.front().duration();
            frameDuration_ = decoder->nominalFrameDuration();
            intraOnly_ = decoder->intraOnly();
            hasVideo_ = true;
        }
    }
    else if (!err && !asset_->isPlayable())
    {
        err = Error::make(Error::UnsupportedCodec, "media", "no playable track");
    }
    if (!hasVideo_ && !err)
        duration_ = asset_->duration();
    std::lock_guard<std::mutex> g(m_);
    started_ = true;
    if (err)
    {
        status_ = ItemStatus::Failed;
        error_ = err;
        return;
    }
    status_ = ItemStatus::ReadyToPlay;
    // The timeline counts from this moment, with the rate still at zero.
    anchorHost_ = clock_->nanoseconds();
    if (hasVideo_)
    {
        decoder_ = std::move(decoder);
        // Set under the lock before the thread exists. The new thread waits for m_ and so sees the
        // finished set-up.
        hasWorker_ = true;
        worker_ = std::thread([this] { run(); });
    }
}

void PlaybackEngine::shutdown()
{
    {
        std::lock_guard<std::mutex> g(m_);
        // The player calls this and the destructor calls it again, so a second call must do
        // nothing.
        if (stop_)
            return;
        stop_ = true;
    }
    cv_.notify_all();
    // Joined without m_, which the worker needs in order to finish. The call has to come from
    // another thread, as a thread cannot join itself.
    if (worker_.joinable())
        worker_.join();
    // Without a worker (no video, failed, or never started), handlers still run exactly once.
    std::vector<std::function<void()>> rest;
    {
        std::lock_guard<std::mutex> g(m_);
        rest.swap(callbacks_);
        // A request still pending here is told false. Handlers already queued keep the result they
        // were given.
        dropSeekLocked(rest);
        dropPrerollLocked(rest);
        window_.clear();
    }
    for (auto& c : rest)
        c();
}

// ---- engine: timeline ----

Time PlaybackEngine::clampLocked(const Time& t) const
{
    if (t < Time::zero())
        return Time::zero();
    if (duration_ > Time::zero() && t > duration_)
        return duration_;
    return t;
}

Time PlaybackEngine::timeAtLocked(int64_t ns) const
{
    // During a seek the anchor already is the target, so the reported time stays there however
    // long decoding takes.
    if (seeking_ || rate_ == 0)
        return anchor_;
    // With the anchor at 2 s, rate 2 and half a second of host time gone, elapsed is 1e9 ns and
    // the result is 3 s. Past either end the clamp holds it.
    const double elapsed = double(ns - anchorHost_) * rate_;
    return clampLocked(anchor_ + Time::make(std::llround(elapsed), 1000000000));
}

float PlaybackEngine::rate() const
{
    // At the end with the Pause action the reported rate is 0, but rate_ itself is kept. A seek
    // back from the end therefore carries on at the same rate.
    std::lock_guard<std::mutex> g(m_);
    if (action_ == Player::ActionAtItemEnd::Pause && rate_ > 0 && duration_ > Time::zero() &&
        timeAtLocked(clock_->nanoseconds()) >= duration_)
        return 0.0f;
    return float(rate_);
}

void PlaybackEngine::setRate(float rate)
{
    {
        std::lock_guard<std::mutex> g(m_);
        const int64_t now = clock_->nanoseconds();
        // The position is fixed at the old rate before the new one applies. Otherwise 4 s played
        // at rate 1 would turn into 2 s on a change to 0.5. During a seek the anchor is the target
        // and stays.
        if (!seeking_)
            anchor_ = timeAtLocked(now);
        anchorHost_ = now;
        // NaN and infinity would spoil every later time computation, so they pause instead.
        rate_ = std::isfinite(rate) ? rate : 0.0;
    }
    cv_.notify_all();
}

// ---- engine: requests ----

void PlaybackEngine::seek(const Time& target, const Time& before, const Time& after, SeekCompletion done)
{
    changeState([&](Handlers& sink) {
        dropSeekLocked(sink);
        if (status_ != ItemStatus::ReadyToPlay || stop_ || !target.isNumeric())
        {
            if (done)
                sink.push_back([d = std::move(done)] { d(false); });
            return;
        }
        // A seek already running on the worker now holds an older number. It will not move the
        // timeline, and its handler gets false.
        ++generation_;
        dropPrerollLocked(sink);
        const Time t = clampLocked(target);
        if (hasVideo_)
        {
            // Only one request waits at a time, the newest, so a burst of seeks does not decode
            // every target.
            pendingSeek_ = SeekRequest{ t, before, after, std::move(done), generation_ };
            seeking_ = true;
        }
        else if (done)
        {
            // Without video there is nothing to decode, so the move below completes the seek.
            sink.push_back([d = std::move(done)] { d(true); });
        }
        // The target becomes the current time at once, before any frame of it is decoded.
        anchor_ = t;
        anchorHost_ = clock_->nanoseconds();
    });
}

void PlaybackEngine::cancelSeeks()
{
    changeState([&](Handlers& sink) {
        if (!pendingSeek_ && !seekRunning_)
            return;
        dropSeekLocked(sink);
        // A seek under way finishes unlanded; the timeline goes on from the target.
        ++generation_;
        // The anchor was set to the target when the seek was made, so playback resumes from there
        // and not from the old position.
        seeking_ = false;
        anchorHost_ = clock_->nanoseconds();
    });
}

void PlaybackEngine::step(int64_t count)
{
    if (count == 0)
        return;
    Time target;
    {
        std::lock_guard<std::mutex> g(m_);
        if (status_ != ItemStatus::ReadyToPlay || !hasVideo_)
            return;
        const int64_t now = clock_->nanoseconds();
        const Time current = timeAtLocked(now);
        // Stepping pauses playback at the present position before the target is worked out.
        anchor_ = current;
        anchorHost_ = now;
        rate_ = 0;
        Time shown = current;
        // During a seek the window can still hold frames of the old position, so it is not
        // consulted. Otherwise the step counts from the start of the frame on screen, not from a
        // time somewhere inside it.
        if (const Entry* e = seeking_ ? nullptr : coverLocked(current))
            shown = e->pts;
        if (frameDuration_ <= Time::zero())
            return;
        if (shown == current)
        {
            // Not decoded: the frame on the nominal grid.
            const __int128 n = __int128(current.value()) * frameDuration_.timescale();
            const __int128 d = __int128(current.timescale()) * frameDuration_.value();
            shown = frameDuration_ * int64_t(n / d);
        }
        target = shown + frameDuration_ * count;
        if (target < Time::zero())
            target = Time::zero();
        // The last target is one frame before the end: 9.96 s for a 10 s track at 25 frames a
        // second.
        if (duration_ > frameDuration_ && target > duration_ - frameDuration_)
            target = duration_ - frameDuration_;
    }
    // Made after the block above because seek() takes m_ itself. Zero tolerances ask for the exact
    // frame.
    seek(target, Time::zero(), Time::zero(), {});
}

void PlaybackEngine::preroll(std::function<void(bool)> done)
{
    changeState([&](Handlers& sink) {
        dropPrerollLocked(sink);
        // Read under the lock and captured by value, since the handler runs later, when the status
        // may have changed.
        const bool ready = status_ == ItemStatus::ReadyToPlay && !stop_;
        if (ready && hasVideo_)
            pendingPreroll_ = std::move(done);
        else if (done)
            sink.push_back([d = std::move(done), ready] { d(ready); });
    });
}

void PlaybackEngine::cancelPrerolls()
{
    changeState([&](Handlers& sink) { dropPrerollLocked(sink); });
}

void PlaybackEngine::addFormat(PixelFormat format)
{
    std::lock_guard<std::mutex> g(m_);
    // Frames already in the window are not converted here. An output converts those itself when it
    // first asks for one.
    if (std::find(formats_.begin(), formats_.end(), format) == formats_.end())
        formats_.push_back(format);
}

// ---- engine: the window ----

const PlaybackEngine::Entry* PlaybackEngine::coverLocked(const Time& t) const
{
    // Searched from the newest frame back, so the first one starting at or before t decides. With
    // frames at [0, 40) and [40, 80) ms, 50 finds the second, while 90 finds nothing unless the
    // stream has ended, in which case the last frame stays up.
    for (size_t i = window_.size(); i-- > 0;)
    {
        const Entry& e = window_[i];
        if (e.start <= t)
            return t < e.end || (i + 1 == window_.size() && ended_) ? &e : nullptr;
    }
    return nullptr;
}

void PlaybackEngine::pruneLocked(const Time& t)
{
    // The front goes only when its successor also starts by t, so the frame shown at t survives
    // and the window never becomes empty here.
    while (window_.size() > 1 && window_[1].start <= t)
        window_.pop_front();
}

Time PlaybackEngine::wantedLocked() const
{
    // Until an output or a waiter names a time, the clock decides.
    return want_.isValid() ? want_ : timeAtLocked(clock_->nanoseconds());
}

bool PlaybackEngine::windowFullLocked() const
{
    return window_.size() >= kWindow;
}

bool PlaybackEngine::find(const Time& t, PixelFormat format, Found& out)
{
    std::lock_guard<std::mutex> g(m_);
    if (status_ != ItemStatus::ReadyToPlay || !hasVideo_ || !t.isNumeric())
        return false;
    // Recorded even when the search fails, as this is how the worker learns where to decode next.
    want_ = clampLocked(t);
    bool found = false;
    if (!seekBusyLocked())
    {
        // Frames before the wanted time are given up. Asking for an earlier time afterwards sends
        // the worker back to decode them again.
        pruneLocked(want_);
        if (const Entry* e = coverLocked(want_))
        {
            out.frame = e->frame;
            out.pts = e->pts;
            out.id = e->id;
            out.buffer = nullptr;
            for (const auto& c : e->converted)
                if (c.first == format)
                    out.buffer = c.second;
            found = true;
        }
    }
    // Needed after a hit as well, because pruning may have made room for another frame.
    cv_.notify_all();
    return found;
}

void PlaybackEngine::cache(uint64_t id, PixelFormat format, const std::shared_ptr<PixelBuffer>& buffer)
{
    std::lock_guard<std::mutex> g(m_);
    // The frame may have left the window while the caller was converting it, and then nothing is
    // stored. If two callers convert the same frame, the first picture is kept.
    for (auto& e : window_)
        if (e.id == id)
        {
            for (const auto& c : e.converted)
                if (c.first == format)
                    return;
            e.converted.emplace_back(format, buffer);
            return;
        }
}

bool PlaybackEngine::waitSettled(std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lk(m_);
    if (!started_)
        return false;
    // A fixed deadline, so wake-ups for other reasons do not extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        // Nothing further will be decoded in these states. A failed item and a ready one without
        // video count as settled, a stopped one does not.
        if (stop_ || status_ != ItemStatus::ReadyToPlay || !hasVideo_)
            return status_ != ItemStatus::Unknown && !stop_;
        if (!seekBusyLocked())
        {
            // Taken anew on every round, since the time moves on while playing.
            const Time t = timeAtLocked(clock_->nanoseconds());
            if (coverLocked(t))
                return true;
            // Ask the worker for this time.
            want_ = t;
            cv_.notify_all();
        }
        if (cv_.wait_until(lk, deadline) == std::cv_status::timeout)
            return false;
    }
}

// ---- engine: the worker ----

PlaybackEngine::Entry PlaybackEngine::makeEntry(ff::DecodedFrame&& f, const std::vector<PixelFormat>& formats)
{
    Entry e;
    e.pts = f.pts;
    e.start = f.pts;
    // The frame's own length comes first, then the nominal one, then 1 ms, so that end always lies
    // after start.
    Time dur = f.duration > Time::zero() ? f.duration : frameDuration_;
    if (dur <= Time::zero())
        dur = Time::make(1, 1000);
    e.end = f.pts + dur;
    e.key = f.key;
    e.id = nextId_++;
    // Conversion has to come before the frame is moved away below. A format that fails is left
    // out, and the output tries it again on request.
    for (PixelFormat fmt : formats)
        if (auto b = converter_.convert(*f.frame, fmt))
            e.converted.emplace_back(fmt, std::move(b));
    e.frame = std::move(f.frame);
    return e;
}

void PlaybackEngine::appendLocked(Entry&& e)
{
    if (!window_.empty())
    {
        Entry& back = window_.back();
        if (e.pts <= back.pts)
            return; // out of order: keep the window monotonic
        // The next frame's time replaces the estimated length. A frame at 0 estimated at 40 ms
        // lasts until 100 ms if its successor starts there, so no gap opens between them.
        back.end = e.pts;
    }
    window_.push_back(std::move(e));
}

PlaybackEngine::Work PlaybackEngine::nextWorkLocked(Time& target) const
{
    // Comes before the status check, so a seek queued when decoding failed is still taken up and
    // its handler answered.
    if (pendingSeek_)
        return Work::Seek;
    if (status_ != ItemStatus::ReadyToPlay)
        return Work::None;
    const Time t = wantedLocked();
    target = t;
    if (!window_.empty())
    {
        if (t < window_.front().start)
            return Work::Reposition;
        // At 25 frames a second the reach is 8 x 40 ms = 0.32 s past the window's end. Nearer
        // times are reached by plain decoding, farther ones by a jump.
        const Time reach = frameDuration_ > Time::zero() ? frameDuration_ * kDecodeOnFrames : kDecodeOnReach;
        if (!ended_ && t >= window_.back().end + reach)
            return Work::Reposition;
    }
    else if (decoderAt_.isValid() && (t < decoderAt_ || (!ended_ && t >= decoderAt_ + kDecodeOnReach)))
    {
        // With an empty window the decoder's own position is the measure: a time behind it, or
        // half a second or more ahead of it, calls for a jump.
        return Work::Reposition;
    }
    else if (!decoderAt_.isValid() && t > kDecodeOnReach)
    {
        // A decoder that has given no frame yet is read from where it stands when the wanted time
        // is within the first half second.
        return Work::Reposition;
    }
    // Frames wholly before the wanted time do not count towards the window.
    size_t ahead = 0;
    // With four frames held and the first already over at t, only three count, so one more is
    // decoded.
    for (const auto& e : window_)
        if (e.end > t)
            ++ahead;
    if (!ended_ && ahead < kWindow)
        return Work::Decode;
    // Reached only when enough frames lie ahead or the stream has ended, which is what a preroll
    // waits for.
    if (pendingPreroll_)
        return Work::PrerollDone;
    return Work::None;
}

bool PlaybackEngine::performSeek(std::unique_lock<std::mutex>& lk, const Time& target, const Time& before,
                                 const Time& after, uint64_t generation, Time& resolved)
{
    const bool exact = before == Time::zero() && after == Time::zero();
    // Already decoded: an exact target inside the window needs no decoding.
    if (exact)
        if (const Entry* e = coverLocked(target))
        {
            // Removing from the front of a deque leaves references to the other elements valid, so
            // e can be compared throughout. The decoder does not move on this path, and the frames
            // after e still lead up to its position.
            while (&window_.front() != e)
                window_.pop_front();
            window_.front().start = minTime(window_.front().start, target);
            resolved = target;
            return true;
        }
    // Close ahead of the decoder: decode on.
    const bool decodeOn = exact && !ended_ && decoderAt_.isValid() && target > decoderAt_ &&
                          target < decoderAt_ + (frameDuration_ > Time::zero() ? frameDuration_ * kDecodeOnFrames : kDecodeOnReach);
    // Copied while the lock is held, as addFormat() may change the list during decoding.
    std::vector<PixelFormat> formats = formats_;
    // From here to the relock only local values and worker-only members may be used.
    lk.unlock();
    std::vector<Entry> entries;
    bool ended = false, ok = false;
    if (decodeOn)
    {
        // Frames passed over are not converted; only the one shown at the target and the next.
        std::vector<ff::DecodedFrame> frames;
        ff::DecodedFrame f;
        for (;;)
        {
            const auto r = decoder_->next(f);
            // The end of the stream and a failure both stop the reading, but only the end counts
            // as success.
            if (r != ff::VideoDecoder::Result::Frame)
            {
                ended = true;
                ok = r == ff::VideoDecoder::Result::End;
                break;
            }
            decoderAt_ = f.pts;
            // One frame past the target is read on purpose: its arrival proves that the frame
            // before it is the one shown, and gives that frame its end.
            const bool past = f.pts > target;
            frames.push_back(std::move(f));
            if (past)
            {
                ok = true;
                break;
            }
        }
        // With six frames read, keep is 4 and only frames 4 and 5 are converted.
        const size_t keep = frames.size() >= 2 ? frames.size() - 2 : 0;
        for (size_t i = 0; i < frames.size(); ++i)
            entries.push_back(makeEntry(std::move(frames[i]), i >= keep ? formats : std::vector<PixelFormat>{}));
        resolved = target;
    }
    else
    {
        ff::SeekResult r = ff::decodeAt(*decoder_, target, before, after);
        ok = r.ok;
        ended = r.ended;
        resolved = r.resolved;
        for (auto& f : r.frames)
        {
            decoderAt_ = f.pts;
            entries.push_back(makeEntry(std::move(f), formats));
        }
        // If the first frame starts after the resolved time, it is stretched back to it. Otherwise
        // the seek would land on a time that no frame covers.
        if (!entries.empty())
            entries.front().start = minTime(entries.front().pts, resolved);
    }
    lk.lock();
    // The decoder has moved: the window follows it even when a newer seek makes this one moot.
    if (!decodeOn)
        window_.clear();
    // After decoding on, the new frames continue the window already held. After a jump they start
    // a fresh one.
    for (auto& e : entries)
        appendLocked(std::move(e));
    ended_ = ended;
    // The last frame stays on screen for any later time.
    if (ended && !window_.empty())
        window_.back().end = Time::positiveInfinity();
    pruneLocked(resolved);
    if (!ok && decoder_->error())
    {
        status_ = ItemStatus::Failed;
        error_ = decoder_->error();
        return false;
    }
    // Being overtaken counts as not landed, even when the frames were decoded. A decode that did
    // not succeed but left frames in the window still lands.
    return generation == generation_ && (ok || !window_.empty());
}

void PlaybackEngine::flushCallbacks(std::unique_lock<std::mutex>& lk)
{
    // Swapping the list out lets handlers queue further ones while they run, and the loop repeats
    // until none are left.
    while (!callbacks_.empty())
    {
        std::vector<std::function<void()>> run;
        run.swap(callbacks_);
        lk.unlock();
        for (auto& c : run)
            c();
        lk.lock();
    }
}

void PlaybackEngine::run()
{
    pthread_setname_np(pthread_self(), "media player");
    std::unique_lock<std::mutex> lk(m_);
    for (;;)
    {
        // Handlers go first in every round, so none is left waiting when the thread stops or
        // sleeps below.
        flushCallbacks(lk);
        if (stop_)
            break;
        Time target;
        const Work work = nextWorkLocked(target);
        switch (work)
        {
        case Work::Seek:
        {
            // Taken out of the slot so that a newer seek can be queued while this one decodes.
            // seekRunning_ keeps the engine marked busy meanwhile.
            SeekRequest s = std::move(*pendingSeek_);
            pendingSeek_.reset();
            seekRunning_ = true;
            Time resolved = s.target;
            const bool landed = performSeek(lk, s.target, s.before, s.after, s.generation, resolved);
            seekRunning_ = false;
            const bool current = s.generation == generation_;
            if (current)
            {
                seeking_ = false;
                // A current seek that failed still leaves the timeline at the requested time. A
                // seek with tolerance lands on the time the decoder settled on.
                anchor_ = landed ? clampLocked(resolved) : s.target;
                anchorHost_ = clock_->nanoseconds();
                // A time asked for before the seek would otherwise pull the worker straight back:
                // after a request at 10 s and a seek to 2 s, it would jump to 10 s again.
                want_ = Time::invalid();
            }
            // Queued after the timeline is updated, so the handler already sees the new position.
            if (s.done)
                callbacks_.push_back([d = std::move(s.done), ok = current && landed] { d(ok); });
            cv_.notify_all();
            break;
        }
        case Work::Reposition:
        {
            Time resolved;
            // Moves the decoder and window to the wanted time without touching the timeline or the
            // busy flags. The result is not needed, since the next round judges the state afresh.
            performSeek(lk, target, Time::zero(), Time::zero(), generation_, resolved);
            cv_.notify_all();
            break;
        }
        case Work::Decode:
        {
            std::vector<PixelFormat> formats = formats_;
            lk.unlock();
            ff::DecodedFrame f;
            const auto r = decoder_->next(f);
            std::optional<Entry> e;
            if (r == ff::VideoDecoder::Result::Frame)
            {
                decoderAt_ = f.pts;
                e = makeEntry(std::move(f), formats);
            }
            lk.lock();
            if (e)
            {
                appendLocked(std::move(*e));
                // The wanted time may have moved on while the lock was released, so it is read
                // again here.
                pruneLocked(wantedLocked());
            }
            else if (r == ff::VideoDecoder::Result::End)
            {
                ended_ = true;
                if (!window_.empty())
                    window_.back().end = Time::positiveInfinity();
            }
            else
            {
                // The failed status makes nextWorkLocked() give no more decoding work.
                status_ = ItemStatus::Failed;
                error_ = decoder_->error();
            }
            cv_.notify_all();
            break;
        }
        case Work::PrerollDone:
        {
            auto done = std::move(*pendingPreroll_);
            pendingPreroll_.reset();
            if (done)
                callbacks_.push_back([d = std::move(done)] { d(true); });
            break;
        }
        case Work::None:
            // The passing of time does not wake the thread. It sleeps until a request, a rate
            // change or a frame lookup notifies it, and a spurious wake only repeats the decision.
            cv_.wait(lk);
            break;
        }
    }
    // Pending handlers run (unfinished) before the thread ends.
    dropSeekLocked(callbacks_);
    dropPrerollLocked(callbacks_);
    flushCallbacks(lk);
    window_.clear();
    // The decoder is released by the thread that used it, without holding up callers that want the
    // lock.
    lk.unlock();
    decoder_.reset();
}

// ---- item ----

PlayerItem::PlayerItem(std::shared_ptr<Asset> asset) : asset_(std::move(asset)) {}

std::shared_ptr<PlayerItem> PlayerItem::create(std::shared_ptr<Asset> asset)
{
    if (!asset)
        return nullptr;
    return std::shared_ptr<PlayerItem>(new PlayerItem(std::move(asset)));
}

PlayerItem::~PlayerItem() = default;

ItemStatus PlayerItem::status() const
{
    // The engine exists only while a player has the item, so before and after that the status is
    // unknown.
    return engine_ ? engine_->status() : ItemStatus::Unknown;
}

Error PlayerItem::error() const
{
    return engine_ ? engine_->error() : Error();
}

Time PlayerItem::duration() const
{
    // Without a player the asset's own duration is given. With one it is the video track's, or the
    // asset's if there is no video.
    return engine_ ? engine_->duration() : asset_->duration();
}

Time PlayerItem::currentTime() const
{
    return engine_ ? engine_->currentTime() : Time::zero();
}

bool PlayerItem::canStepForward() const
{
    return engine_ && engine_->hasVideo();
}

bool PlayerItem::canStepBackward() const
{
    return engine_ && engine_->hasVideo();
}

bool PlayerItem::canPlayReverse() const
{
    // Only when every frame decodes by itself can playback run backwards without decoding up to
    // each frame from an earlier one.
    return engine_ && engine_->hasVideo() && engine_->intraOnly();
}

bool PlayerItem::canPlayFastForward() const
{
    return engine_ && engine_->hasVideo();
}

void PlayerItem::stepByCount(int64_t count)
{
    if (engine_)
        engine_->step(count);
}

void PlayerItem::seekToTime(const Time& time, const Time& before, const Time& after, SeekCompletion completion)
{
    // Without an engine the completion is called with false on the calling thread, before this
    // returns.
    if (engine_)
        engine_->seek(time, before, after, std::move(completion));
    else if (completion)
        completion(false);
}

void PlayerItem::cancelPendingSeeks()
{
    if (engine_)
        engine_->cancelSeeks();
}

bool PlayerItem::waitUntilSettled(std::chrono::milliseconds timeout) const
{
    return engine_ && engine_->waitSettled(timeout);
}

// ---- output ----

struct PlayerItemVideoOutput::State
{
    std::mutex lock; // the item and the last frame handed out
    // Weak, so an output that outlives the player does not keep its engine running.
    std::weak_ptr<PlaybackEngine> engine;
    // Compared with an item's address but never dereferenced, so it may outlast the item.
    const PlayerItem* item = nullptr;
    Time lastShown = Time::invalid(); // presentation time of the last frame handed out
    // Separate from lock, so a slow conversion does not block callers that only need the engine or
    // the last shown time.
    std::mutex convertLock;
    ff::FrameConverter converter;
};

PlayerItemVideoOutput::PlayerItemVideoOutput(Attributes attributes)
    : attributes_(attributes), state_(std::make_shared<State>())
{
    // A format with no counterpart in FFmpeg could not be converted to, so BGRA32 takes its place.
    if (ff::toAVPixelFormat(attributes_.pixelFormat) == AV_PIX_FMT_NONE)
        attributes_.pixelFormat = PixelFormat::BGRA32;
}

PlayerItemVideoOutput::~PlayerItemVideoOutput() = default;

void PlayerItem::addOutput(const std::shared_ptr<PlayerItemVideoOutput>& output)
{
    if (!output)
        return;
    {
        std::lock_guard<std::mutex> g(outputsLock_);
        // Clears out dead outputs and this one too, so adding an output twice keeps a single
        // entry.
        outputs_.erase(std::remove_if(outputs_.begin(), outputs_.end(),
                                      [&](const auto& w) { return w.expired() || w.lock() == output; }),
                       outputs_.end());
        outputs_.push_back(output);
    }
    // The list's lock is already released here, so the two locks are never held together.
    std::lock_guard<std::mutex> g(output->state_->lock);
    output->state_->item = this;
    output->state_->engine = engine_;
    // Makes the first frame from this item count as new, even if its time equals the last one
    // shown.
    output->state_->lastShown = Time::invalid();
    if (engine_)
        engine_->addFormat(output->attributes().pixelFormat);
}

void PlayerItem::removeOutput(const std::shared_ptr<PlayerItemVideoOutput>& output)
{
    if (!output)
        return;
    {
        std::lock_guard<std::mutex> g(outputsLock_);
        outputs_.erase(std::remove_if(outputs_.begin(), outputs_.end(),
                                      [&](const auto& w) { return w.expired() || w.lock() == output; }),
                       outputs_.end());
    }
    std::lock_guard<std::mutex> g(output->state_->lock);
    // The output may have been added to another item since, and that connection must stay.
    if (output->state_->item == this)
    {
        output->state_->item = nullptr;
        output->state_->engine.reset();
    }
}

std::vector<std::shared_ptr<PlayerItemVideoOutput>> PlayerItem::outputs() const
{
    std::vector<std::shared_ptr<PlayerItemVideoOutput>> out;
    std::lock_guard<std::mutex> g(outputsLock_);
    for (const auto& w : outputs_)
        if (auto o = w.lock())
            out.push_back(std::move(o));
    return out;
}

// Outputs added before the item joined a player reach its engine now.
void PlayerItem::connectOutputs()
{
    // outputs() returns a copy holding strong references, so the list is not locked while each
    // output is updated.
    for (const auto& output : outputs())
    {
        std::lock_guard<std::mutex> g(output->state_->lock);
        // An output added to another item later belongs to that one, although it is still listed
        // here.
        if (output->state_->item != this)
            continue;
        output->state_->engine = engine_;
        if (engine_)
            engine_->addFormat(output->attributes().pixelFormat);
    }
}

Time PlayerItemVideoOutput::itemTimeForHostTime(const Time& hostTime) const
{
    std::shared_ptr<PlaybackEngine> e;
    {
        std::lock_guard<std::mutex> g(state_->lock);
        // The strong reference keeps the engine alive for the call below, which is made without
        // the output's lock.
        e = state_->engine.lock();
    }
    if (!e || !hostTime.isNumeric())
        return Time::invalid();
    return e->timeAtHost(hostTime.convertScale(1000000000).value());
}

bool PlayerItemVideoOutput::hasNewPixelBufferForItemTime(const Time& itemTime)
{
    std::shared_ptr<PlaybackEngine> e;
    Time last;
    {
        std::lock_guard<std::mutex> g(state_->lock);
        e = state_->engine.lock();
        last = state_->lastShown;
    }
    PlaybackEngine::Found found;
    // Does not mark the frame as shown, so the answer stays true until the frame is copied. The
    // lookup does tell the worker which time is wanted.
    return e && e->find(itemTime, attributes_.pixelFormat, found) && found.pts != last;
}

std::shared_ptr<PixelBuffer> PlayerItemVideoOutput::copyPixelBufferForItemTime(const Time& itemTime, Time* displayTime)
{
    std::shared_ptr<PlaybackEngine> e;
    {
        std::lock_guard<std::mutex> g(state_->lock);
        e = state_->engine.lock();
    }
    PlaybackEngine::Found found;
    if (!e || !e->find(itemTime, attributes_.pixelFormat, found))
        return nullptr;
    // This is the picture stored in the window, not a private copy, so other callers asking for
    // the same frame may hold the same buffer.
    std::shared_ptr<PixelBuffer> buffer = found.buffer;
    if (!buffer)
    {
        {
            std::lock_guard<std::mutex> g(state_->convertLock);
            buffer = state_->converter.convert(*found.frame, attributes_.pixelFormat);
        }
        if (!buffer)
            return nullptr;
        // Stored so that the next request for this frame and format skips the conversion.
        e->cache(found.id, attributes_.pixelFormat, buffer);
    }
    {
        std::lock_guard<std::mutex> g(state_->lock);
        state_->lastShown = found.pts;
    }
    if (displayTime)
        *displayTime = found.pts;
    return buffer;
}

// ---- player ----

Player::Player(std::shared_ptr<PlayerItem> item, std::shared_ptr<Clock> clock)
    : item_(std::move(item)), clock_(clock ? std::move(clock) : Clock::monotonic())
{
    // Without an item there is no engine, and status() reports failure.
    if (!item_)
        return;
    if (item_->engine_)
    {
        // Already in another player: this one stays failed and leaves the item alone.
        engine_ = std::make_shared<PlaybackEngine>(item_->asset(), clock_);
        return;
    }
    engine_ = std::make_shared<PlaybackEngine>(item_->asset(), clock_);
    // Start comes before the engine is shared, because its duration and video flags are read
    // without a lock afterwards.
    engine_->start();
    item_->engine_ = engine_;
    // Follows the assignment above, as it passes the item's engine on to the outputs.
    item_->connectOutputs();
}

Player::~Player()
{
    // Stopped explicitly, since an output in the middle of a call may still hold the engine.
    // Handlers that are left have run when this returns.
    if (engine_)
        engine_->shutdown();
    // Only the item's own player detaches it. The item can then be given to a new player.
    if (item_ && item_->engine_ == engine_)
        item_->engine_.reset();
}

ItemStatus Player::status() const
{
    // An item taken by another player has a different engine, which shows up here as a failure of
    // this one.
    if (!engine_ || !item_ || item_->engine_ != engine_)
        return ItemStatus::Failed;
    return engine_->status();
}

Error Player::error() const
{
    if (!engine_ || !item_)
        return Error::make(Error::InvalidArgument, "media", "no item");
    if (item_->engine_ != engine_)
        return Error::make(Error::InvalidArgument, "media", "the item plays in another player");
    return engine_->error();
}

float Player::rate() const
{
    return engine_ ? engine_->rate() : 0.0f;
}

void Player::setRate(float rate)
{
    if (engine_)
        engine_->setRate(rate);
}

Time Player::currentTime() const
{
    return engine_ ? engine_->currentTime() : Time::zero();
}

void Player::prerollAtRate(float, std::function<void(bool)> completion)
{
    // The rate is not used. A player that does not own the item's engine has no worker to fill a
    // window, so it answers false at once.
    if (engine_ && item_ && item_->engine_ == engine_)
        engine_->preroll(std::move(completion));
    else if (completion)
        completion(false);
}

void Player::cancelPendingPrerolls()
{
    if (engine_)
        engine_->cancelPrerolls();
}

Player::ActionAtItemEnd Player::actionAtItemEnd() const
{
    return engine_ ? engine_->action() : ActionAtItemEnd::Pause;
}

void Player::setActionAtItemEnd(ActionAtItemEnd action)
{
    if (engine_)
        engine_->setAction(action);
}

} // namespace zk::avl
