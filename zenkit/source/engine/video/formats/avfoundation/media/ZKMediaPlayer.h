#pragma once

// Playback of an asset's video on a host clock: a player item (the asset's timeline, seeks,
// steps and video outputs), a player (rate, pre-roll, the clock) and item video outputs that hand
// out the pixel buffer shown at an item time.
//
// Threads. Each player runs one worker thread that demuxes, decodes and converts frames ahead of
// the current time and carries out seeks. Seek and pre-roll completion handlers run on that worker
// thread, never on the caller's, and never while a layer lock is held; every handler runs exactly
// once (finished false when a later seek or a cancel supersedes it, or the player goes away).
// All other calls may come from any thread.
//
// Timeline. currentTime = anchor + (clock now - anchor host time) x rate, clamped to the item's
// duration; a seek moves the anchor to its target at once and holds it there until the seek
// lands. While a seek is pending, outputs have no frame to give (the caller keeps its picture).

#include "ZKMediaAsset.h"
#include "ZKMediaClock.h"
#include "ZKMediaError.h"
#include "ZKMediaPixelBuffer.h"
#include "ZKMediaTime.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zk::avl {

class PlaybackEngine;
class PlayerItemVideoOutput;

enum class ItemStatus : int
{
    Unknown = 0,
    ReadyToPlay = 1,
    Failed = 2,
};

using SeekCompletion = std::function<void(bool finished)>;

class PlayerItem
{
public:
    static std::shared_ptr<PlayerItem> create(std::shared_ptr<Asset> asset);
    ~PlayerItem();
    PlayerItem(const PlayerItem&) = delete;
    PlayerItem& operator=(const PlayerItem&) = delete;

    const std::shared_ptr<Asset>& asset() const { return asset_; }
    // Unknown until a player takes the item; then ready or failed (the decoder is opened then).
    ItemStatus status() const;
    Error error() const;
    Time duration() const;
    Time currentTime() const;

    bool canStepForward() const;
    bool canStepBackward() const;
    // Reverse play re-decodes from sync frames, so it is offered for intra-only codecs.
    bool canPlayReverse() const;
    bool canPlayFastForward() const;

    // Pauses the player and moves n frames (at the nominal rate) from the frame shown now; 0 does
    // nothing. The move is an exact seek without a completion handler.
    void stepByCount(int64_t count);
    // Seeks to a time within [time - before, time + after]; zero tolerances are exact. The
    // completion (may be empty) runs on the player's thread.
    void seekToTime(const Time& time, const Time& toleranceBefore, const Time& toleranceAfter,
                    SeekCompletion completion = {});
    void cancelPendingSeeks();

    void addOutput(const std::shared_ptr<PlayerItemVideoOutput>& output);
    void removeOutput(const std::shared_ptr<PlayerItemVideoOutput>& output);
    std::vector<std::shared_ptr<PlayerItemVideoOutput>> outputs() const;

    // Waits until no seek is pending and the frame for the current time is decoded (or the item
    // ended or failed); false on timeout or without a player. For frame-exact processing and
    // tests; playback never needs it.
    bool waitUntilSettled(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    friend class Player;
    friend class PlayerItemVideoOutput;
    explicit PlayerItem(std::shared_ptr<Asset> asset);
    void connectOutputs();

    std::shared_ptr<Asset> asset_;
    std::shared_ptr<PlaybackEngine> engine_;
    mutable std::mutex outputsLock_;
    std::vector<std::weak_ptr<PlayerItemVideoOutput>> outputs_;
};

class Player
{
public:
    enum class ActionAtItemEnd : int
    {
        Advance = 0,
        Pause = 1,
        None = 2,
    };

    // Takes the item (an item plays in one player at a time: a second player fails) and opens its
    // decoder on this thread, so status() is settled when this returns.
    explicit Player(std::shared_ptr<PlayerItem> item, std::shared_ptr<Clock> clock = Clock::monotonic());
    // Stops the worker; pending completions run (finished false) before this returns.
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    ItemStatus status() const;
    Error error() const;
    const std::shared_ptr<PlayerItem>& currentItem() const { return item_; }
    const std::shared_ptr<Clock>& clock() const { return clock_; }

    float rate() const;
    void setRate(float rate);
    void play() { setRate(1.0f); }
    void pause() { setRate(0.0f); }
    Time currentTime() const;

    void seekToTime(const Time& time, const Time& toleranceBefore, const Time& toleranceAfter,
                    SeekCompletion completion = {})
    {
        item_->seekToTime(time, toleranceBefore, toleranceAfter, std::move(completion));
    }

    // Fills the decode window from the current time; the completion runs on the player's thread,
    // finished false when a seek, a cancel or the player's end comes first or the item is not ready.
    void prerollAtRate(float rate, std::function<void(bool finished)> completion);
    void cancelPendingPrerolls();

    // No audio is played; the flag is kept for callers that mute.
    bool isMuted() const { return muted_; }
    void setMuted(bool muted) { muted_ = muted; }

    ActionAtItemEnd actionAtItemEnd() const;
    void setActionAtItemEnd(ActionAtItemEnd action);

private:
    std::shared_ptr<PlayerItem> item_;
    std::shared_ptr<Clock> clock_;
    std::shared_ptr<PlaybackEngine> engine_;
    bool muted_ = false;
};

// Hands out the decoded frame shown at an item time, converted to the output's pixel format.
// Add it to an item; it may be used from any thread.
class PlayerItemVideoOutput
{
public:
    struct Attributes
    {
        PixelFormat pixelFormat = PixelFormat::BGRA32;
        bool openGLCompatible = false; // rows aligned for texture upload (always true here)
    };

    PlayerItemVideoOutput() : PlayerItemVideoOutput(Attributes{}) {}
    explicit PlayerItemVideoOutput(Attributes attributes);
    ~PlayerItemVideoOutput();

    const Attributes& attributes() const { return attributes_; }

    // The item time shown at a host time of the player's clock (invalid when not on an item).
    Time itemTimeForHostTime(const Time& hostTime) const;
    // True when the frame shown at the time is decoded and is another frame (another presentation
    // time) than the last one copied.
    bool hasNewPixelBufferForItemTime(const Time& itemTime);
    // The frame shown at the time, or null when it is not decoded yet (or a seek is pending);
    // displayTime receives the frame's presentation time.
    std::shared_ptr<PixelBuffer> copyPixelBufferForItemTime(const Time& itemTime, Time* displayTime = nullptr);

    void setSuppressesPlayerRendering(bool suppress) { suppresses_ = suppress; }
    bool suppressesPlayerRendering() const { return suppresses_; }

private:
    friend class PlaybackEngine;
    friend class PlayerItem;
    struct State;

    Attributes attributes_;
    bool suppresses_ = false;
    std::shared_ptr<State> state_;
};

} // namespace zk::avl
