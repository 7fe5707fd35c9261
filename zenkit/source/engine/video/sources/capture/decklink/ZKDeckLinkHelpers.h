#pragma once

// Small pieces shared by the DeckLink device, enumerator, input and output: an owning pointer to
// an API object, interface queries, strings the API hands out, the COM reference counting of our
// own callback objects, the sub-device numbering of SDI connectors and the RP188 timecode maths of
// the output.

#include "animation/time/ZKFrameRate.h"
#include "video/sources/capture/decklink/api/ZKDeckLinkAPI.h"
#include "video/sources/capture/decklink/api/ZKDeckLinkAPILoader.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

namespace zk {

// Holds one reference on an API object and releases it at the end.
template <typename T>
class DeckLinkRef
{
public:
    DeckLinkRef() = default;
    // Adopts a reference the caller already holds.
    explicit DeckLinkRef(T* object) : ptr(object) {}
    DeckLinkRef(const DeckLinkRef&) = delete;
    DeckLinkRef& operator=(const DeckLinkRef&) = delete;
    DeckLinkRef(DeckLinkRef&& other) noexcept : ptr(std::exchange(other.ptr, nullptr)) {}
    DeckLinkRef& operator=(DeckLinkRef&& other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.ptr, nullptr));
        return *this;
    }
    ~DeckLinkRef() { reset(); }

    void reset(T* object = nullptr)
    {
        T* old = std::exchange(ptr, object);
        if (old)
            old->Release();
    }
    // Drops what is held and hands out the slot for an API call that fills it.
    T** put()
    {
        reset();
        return &ptr;
    }
    T* release() { return std::exchange(ptr, nullptr); }
    T* get() const { return ptr; }
    T* operator->() const { return ptr; }
    explicit operator bool() const { return ptr != nullptr; }

private:
    T* ptr = nullptr;
};

// The object's interface of the given identifier, or an empty reference.
template <typename T>
DeckLinkRef<T> queryDeckLink(IUnknown* object, REFIID iid)
{
    DeckLinkRef<T> result;
    if (object)
    {
        void* out = nullptr;
        if (object->QueryInterface(iid, &out) == S_OK && out)
            result.reset(static_cast<T*>(out));
    }
    return result;
}

// Takes over a string the API handed out; empty for null.
std::string takeDeckLinkString(DeckLinkString text);

// QueryInterface, AddRef and Release of our own callback objects: the count starts at one (the
// creator's) and the object deletes itself when it reaches zero.
class DeckLinkRefCount
{
public:
    ULONG add() { return count.fetch_add(1, std::memory_order_relaxed) + 1; }
    // The count after the release; the caller deletes the object when it is 0.
    ULONG remove() { return count.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    ULONG current() const { return count.load(std::memory_order_relaxed); }

private:
    std::atomic<ULONG> count{ 1 };
};

// Answers IUnknown and the callback's own identifier with the given pointer (one reference added).
HRESULT answerDeckLinkQuery(REFIID iid, void** out, REFIID own, IUnknown* self);

// The number in " - SDI n" of a sub-device of a multi-connector card, or 0 when the name stays as
// it is (a single sub-device, or a duplex status other than full or half).
int deckLinkInputSDINumber(int64_t duplex, int64_t subDeviceIndex, int64_t subDeviceCount);
int deckLinkOutputSDINumber(int64_t duplex, int64_t subDeviceIndex, int64_t subDeviceCount);

// Labels a second of a frame duration and time scale: the rounded rate (24, 30 and 60 for the
// 1001 rates), at least 1; 30 when either is 0.
int64_t deckLinkTimecodeRate(int64_t frameDuration, int64_t timeScale);

// How an output's timecodes count: the mode's exact rate (duration 1 over scale 30 when the mode
// gives none), and the timecode class's counting at that rate, drop-frame at 30000/1001 (and
// wherever the class counts so).
struct DeckLinkTimecodeClock
{
    int64_t frameDuration = 1;
    int64_t timeScale = 30;
    FrameRate rate{ 30, 1 };
    int64_t framesPerSecond = 30; // labels a second
    int64_t framesPerHour = 108000;
    bool dropFrame = false;
};
DeckLinkTimecodeClock deckLinkTimecodeClock(int64_t frameDuration, int64_t timeScale);

struct DeckLinkTimecodeComponents
{
    uint8_t hours, minutes, seconds, frames;
};

// The timecode of a frame counter (hours wrap at 256).
DeckLinkTimecodeComponents deckLinkTimecodeFor(uint64_t counter, const DeckLinkTimecodeClock& clock);
// The frame counter a timecode stands for, within the 256 hours the hour field holds.
int64_t deckLinkTimecodeFrames(const DeckLinkTimecodeComponents& timecode, const DeckLinkTimecodeClock& clock);

// How many frames the card's clock (streamTime, in the mode's time scale) is ahead of the frame
// that carried the timecode, less the one frame a completion trails by.
int64_t deckLinkScheduleDistance(int64_t streamTime, const DeckLinkTimecodeClock& clock,
                                 const DeckLinkTimecodeComponents& timecode);

} // namespace zk
