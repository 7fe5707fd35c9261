#pragma once

#include <cstdint>

namespace zk {

class TimeInfo;

// A scheduling instant: now, a tick-clock timestamp in milliseconds, a beat position, or nothing.
class TimeUnit
{
public:
    enum Type : int32_t
    {
        Immediately = 0,
        Timestamp = 1,
        Position = 2,
        Empty = 3,
    };

    constexpr TimeUnit() = default;
    constexpr TimeUnit(Type t, double v) : type(t), value(v) {}

    static constexpr TimeUnit now() { return TimeUnit(Immediately, 0.0); }
    static constexpr TimeUnit empty() { return TimeUnit(Empty, 0.0); }
    static constexpr TimeUnit withTimestamp(double ms) { return TimeUnit(Timestamp, ms); }
    static constexpr TimeUnit withPosition(double beats) { return TimeUnit(Position, beats); }

    Type getType() const { return type; }
    double getValue() const { return value; }
    void setValue(double v) { value = v; }
    bool isImmediately() const { return type == Immediately; }
    explicit operator double() const { return value; }

    // The instant in tick-clock milliseconds and as a beat position, measured against a snapshot's
    // time, beat position and tempo; now is the snapshot's instant, empty gives 0.
    double asTimestamp(const TimeInfo& info) const;
    double asPosition(const TimeInfo& info) const;

    TimeUnit& operator+=(double v)
    {
        value += v;
        return *this;
    }
    TimeUnit& operator-=(double v)
    {
        value -= v;
        return *this;
    }

private:
    Type type = Immediately;
    double value = 0.0;
};

} // namespace zk
