#pragma once

#include "animation/time/ZKFrameRate.h"

#include <cstdint>
#include <string>

namespace zk {

// SMPTE-style timecode: hours, minutes, seconds and a frame label at a frame rate, with a sign and
// the value in milliseconds. 30000/1001 and 60000/1001 count drop-frame: labels 0 and 1 (at
// 59.94, 0 to 3) do not exist in second 0 of a minute that is not a multiple of 10, so an hour
// has 107,892 (215,784) frames. Times saturate at 99:59:59 and the last label, of their own sign.
//
// A rate without frames (the millisecond clock 0/1, no rate 0/0) has zero frames: the fields stay
// zero, stepping does nothing and the milliseconds are carried as they are.
class FrameTime
{
public:
    // 00:00:00:00 at 25/1.
    FrameTime();
    // Carries fields that are out of range into the next larger one; fields below 0 count as 0
    // (the sign is the flag).
    FrameTime(int32_t hours, int32_t minutes, int32_t seconds, int32_t frames, FrameRate rate, bool negative = false);
    // Splits the value into fields; the milliseconds stay as given unless they lie beyond the
    // limits, which they then become.
    FrameTime(double milliseconds, FrameRate rate);
    // Copies fields, rate and sign and recomputes the milliseconds.
    FrameTime(const FrameTime& other);
    // Copies fields, rate and milliseconds; the sign follows the milliseconds.
    FrameTime& operator=(const FrameTime& other);

    // The highest frame label of a second: 29 at 29.97 and 59 at 59.94 drop-frame, else the
    // rounded rate - 1 (0 at a rate without frames).
    static uint32_t getMaxFrames(FrameRate rate);
    static FrameTime getMax(FrameRate rate);
    static FrameTime getMin(FrameRate rate);

    // Recounts the frames from the fields and stores their milliseconds.
    double calculateMilliseconds();
    double asMilliseconds() const { return milliseconds; }
    double getFrameDuration() const { return rate.getFrameMilliseconds(); }
    // Frames from zero as the fields count them (drop-frame labels skipped), without the sign.
    int64_t getFrameCount() const;

    int32_t getHours() const { return hours; }
    int32_t getMinutes() const { return minutes; }
    int32_t getSeconds() const { return seconds; }
    int32_t getFrames() const { return frames; }
    FrameRate getRate() const { return rate; }
    uint32_t getMaxFrames() const { return maxFrames; }
    bool isNegative() const { return negative; }

    bool operator==(const FrameTime& o) const;
    bool operator!=(const FrameTime& o) const { return !(*this == o); }
    bool operator<(const FrameTime& o) const { return milliseconds < o.milliseconds; }
    bool operator>(const FrameTime& o) const { return milliseconds > o.milliseconds; }
    bool operator<=(const FrameTime& o) const { return *this < o || *this == o; }
    bool operator>=(const FrameTime& o) const { return *this > o || *this == o; }

    // Sums and differences of the milliseconds, at this time's rate.
    FrameTime operator+(const FrameTime& o) const { return FrameTime(milliseconds + o.milliseconds, rate); }
    FrameTime operator-(const FrameTime& o) const { return FrameTime(milliseconds - o.milliseconds, rate); }
    FrameTime operator+(double ms) const { return FrameTime(milliseconds + ms, rate); }
    FrameTime operator-(double ms) const { return FrameTime(milliseconds - ms, rate); }
    FrameTime& operator+=(const FrameTime& o) { return *this = *this + o; }
    FrameTime& operator-=(const FrameTime& o) { return *this = *this - o; }
    FrameTime& operator+=(double ms) { return *this = *this + ms; }
    FrameTime& operator-=(double ms) { return *this = *this - ms; }

    // One frame later and one frame earlier; 0 steps back to minus one frame.
    FrameTime& operator++();
    FrameTime& operator--();

    // "hh:mm:ss.ff", "-" first when negative; the frames take as many digits as the highest label.
    // Compact leaves out zero hours, then zero minutes after them.
    std::string asString(bool compact = false) const;

private:
    void normalise();
    void splitFrames(int64_t frameCount);
    // One frame away from zero, one frame towards it.
    void incFrameInternal();
    void decFrameInternal();
    void saturate();

    int32_t hours = 0;
    int32_t minutes = 0;
    int32_t seconds = 0;
    int32_t frames = 0;
    FrameRate rate{ 25, 1 };
    // 32 bits: rates above 256 frames per second keep their labels.
    uint32_t maxFrames = 24;
    bool negative = false;
    double milliseconds = 0.0;
};

// Ten hours at 29.97 drop-frame.
extern const FrameTime fr;

} // namespace zk
