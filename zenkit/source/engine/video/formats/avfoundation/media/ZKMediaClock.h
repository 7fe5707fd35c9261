#pragma once

// The host clock of the media layer: players advance their timeline on it and item video outputs
// map its readings to item times, so one injected clock moves both. Readings are monotonic
// nanoseconds; a ManualClock lets tests set drift to the nanosecond.

#include "ZKMediaTime.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace zk::avl {

class Clock
{
public:
    virtual ~Clock() = default;
    virtual int64_t nanoseconds() const = 0;

    double seconds() const { return double(nanoseconds()) / 1e9; }
    double milliseconds() const { return double(nanoseconds()) / 1e6; }
    Time hostTime() const { return Time::make(nanoseconds(), 1000000000); }

    // The steady clock of the machine, shared.
    static std::shared_ptr<Clock> monotonic();
};

// A clock that moves only when told to; safe to read and set from any thread.
class ManualClock : public Clock
{
public:
    explicit ManualClock(int64_t startNanoseconds = 0) : now_(startNanoseconds) {}
    int64_t nanoseconds() const override { return now_.load(std::memory_order_acquire); }
    void set(int64_t nanoseconds) { now_.store(nanoseconds, std::memory_order_release); }
    void advance(int64_t nanoseconds) { now_.fetch_add(nanoseconds, std::memory_order_acq_rel); }
    void advanceMilliseconds(int64_t ms) { advance(ms * 1000000); }

private:
    std::atomic<int64_t> now_;
};

} // namespace zk::avl
