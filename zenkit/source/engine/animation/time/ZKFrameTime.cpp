/*
 * Keeps a timecode as hour, minute, second and frame labels beside a millisecond value, and
 * converts between the two through a frame count. Labels from a caller are carried into range by
 * normalise and then counted; milliseconds are clamped to the limits, turned into a count and
 * split by splitFrames. Stepping moves the labels as a magnitude, away from zero or towards it,
 * and then recomputes the milliseconds. The rate and maxFrames have to match before labels are
 * counted, split or stepped.
 */
#include "animation/time/ZKFrameTime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zk {

namespace {

// Drop-frame counting (29.97 and 59.94): every minute whose number is not a multiple of 10 lacks
// its first labels, 2 at 30 labels a second and 4 at 60.
struct DropFrameLayout
{
    // Each member is built from the ones above it, so their declaration order matters. 30000/1001
    // gives 30, 2, 1798, 17,982 and 107,892; 60000/1001 gives 60, 4, 3596, 35,964 and 215,784.
    explicit DropFrameLayout(FrameRate rate)
        : perSecond(rate.numerator / 1000), dropped(perSecond / 15), perMinute(60 * perSecond - dropped),
          perTenMinutes(10 * 60 * perSecond - 9 * dropped), perHour(6 * perTenMinutes)
    {
    }
    int64_t perSecond; // labels of a second
    int64_t dropped;   // labels missing from second 0 of a dropped minute
    int64_t perMinute; // frames of a dropped minute (a tenth minute has 60 * perSecond)
    int64_t perTenMinutes;
    int64_t perHour;
};

bool isDroppedMinute(int64_t minute)
{
    return minute % 10 != 0;
}

} // namespace

// The fields become 10:00:00.01: ten hours of labels span 1,078,920 frames, while 36,000,000 ms
// hold 1,078,921 whole ones.
const FrameTime fr(36000000.0, FrameRate(30000, 1001));

FrameTime::FrameTime() = default;

FrameTime::FrameTime(int32_t h, int32_t m, int32_t s, int32_t f, FrameRate r, bool neg)
    : hours(h), minutes(m), seconds(s), frames(f), rate(r), maxFrames(getMaxFrames(r)), negative(neg)
{
    if (!rate.hasFrames())
    {
        hours = minutes = seconds = frames = 0;
        return;
    }
    normalise();
    calculateMilliseconds();
}

// The milliseconds keep the input while the fields hold the frame it falls in: at 25/1, 100 ms is
// 2500 thousandths of a frame, so 2 frames, and milliseconds stays 100.
FrameTime::FrameTime(double ms, FrameRate r) : rate(r), maxFrames(getMaxFrames(r)), negative(ms < 0), milliseconds(ms)
{
    if (!rate.hasFrames())
        return;
    const FrameTime low = getMin(rate);
    const FrameTime high = getMax(rate);
    if (ms < low.milliseconds)
    {
        *this = low;
        return;
    }
    if (ms > high.milliseconds)
    {
        *this = high;
        return;
    }
    // Rounded to whole thousandths of a frame, then truncated to frames.
    double count = std::trunc(std::floor(std::fabs(ms * rate.numerator) / rate.denominator + 0.5) * 0.001);
    // A NaN passes both limit checks above, and converting it to an integer would be undefined.
    if (!std::isfinite(count))
        count = 0.0;
    splitFrames(static_cast<int64_t>(count));
}

FrameTime::FrameTime(const FrameTime& o)
    : hours(o.hours), minutes(o.minutes), seconds(o.seconds), frames(o.frames), rate(o.rate), maxFrames(o.maxFrames),
      negative(o.negative), milliseconds(o.milliseconds)
{
    // Moves the copy onto its frame: 100 ms at 25/1 has 2 frames and is copied as 80 ms, whereas
    // assignment keeps 100.
    calculateMilliseconds();
}

FrameTime& FrameTime::operator=(const FrameTime& o)
{
    hours = o.hours;
    minutes = o.minutes;
    seconds = o.seconds;
    frames = o.frames;
    rate = o.rate;
    maxFrames = o.maxFrames;
    milliseconds = o.milliseconds;
    negative = milliseconds < 0;
    return *this;
}

uint32_t FrameTime::getMaxFrames(FrameRate r)
{
    if (r.isDropFrame())
        return static_cast<uint32_t>(DropFrameLayout(r).perSecond - 1);
    if (!r.hasFrames())
        return 0;
    // At most 2^32 - 1 over 1, so the rounded rate fits 32 bits; below half a frame per second a
    // second still has its one label.
    // Labels stay below the int range, so stepping past the highest one cannot overflow.
    const double rounded = std::floor(r.getAsDouble() + 0.5);
    if (rounded < 1.0)
        return 0;
    return static_cast<uint32_t>(std::min(rounded - 1.0, double(INT32_MAX - 1)));
}

FrameTime FrameTime::getMax(FrameRate r)
{
    return FrameTime(99, 59, 59, static_cast<int32_t>(getMaxFrames(r)), r, false);
}

FrameTime FrameTime::getMin(FrameRate r)
{
    return FrameTime(99, 59, 59, static_cast<int32_t>(getMaxFrames(r)), r, true);
}

int64_t FrameTime::getFrameCount() const
{
    const int64_t h = hours, m = minutes, s = seconds, f = frames;
    // Counted by labels, not clock seconds: 24000/1001 has 24 labels a second, so 01:00:00.00 is
    // 86,400 frames, or 3,603,600 ms.
    if (!rate.isDropFrame())
        return (int64_t(maxFrames) + 1) * (h * 3600 + m * 60 + s) + f;

    const DropFrameLayout layout(rate);
    int64_t count = h * layout.perHour + (m / 10) * layout.perTenMinutes;
    // Earlier minutes of this ten-minute block: the first is whole, the others lack the dropped
    // labels.
    const int64_t minuteInBlock = m % 10;
    // Minute 3 at 29.97 adds 3 * 1798 + 2 = 5396, the same as 1800 + 2 * 1798.
    if (minuteInBlock > 0)
        count += minuteInBlock * layout.perMinute + layout.dropped;
    // Earlier seconds of this minute: second 0 of a dropped minute is short.
    if (s > 0)
        count += isDroppedMinute(m) ? layout.perSecond - layout.dropped + (s - 1) * layout.perSecond
                                    : s * layout.perSecond;
    count += f;
    // Labels of a short second start at the dropped number: 00:01:00.02 counts 1800 + 2 - 2 =
    // 1800, one more than 00:00:59.29.
    if (isDroppedMinute(m) && s == 0)
        count -= layout.dropped;
    return count;
}

double FrameTime::calculateMilliseconds()
{
    if (!rate.hasFrames())
        return milliseconds;
    const int64_t count = getFrameCount();
    milliseconds = rate.getFrameMilliseconds() * static_cast<double>(negative ? -count : count);
    return milliseconds;
}

void FrameTime::saturate()
{
    *this = negative ? getMin(rate) : getMax(rate);
}

void FrameTime::normalise()
{
    // The sign is the flag's: fields below 0 count as 0.
    int64_t h = std::max(hours, 0), m = std::max(minutes, 0), s = std::max(seconds, 0), f = std::max(frames, 0);
    const int64_t perSecond = rate.isDropFrame() ? DropFrameLayout(rate).perSecond : int64_t(maxFrames) + 1;
    if (f >= perSecond)
    {
        s += f / perSecond;
        f %= perSecond;
    }
    if (s >= 60)
    {
        m += s / 60;
        s %= 60;
    }
    if (m >= 60)
    {
        h += m / 60;
        m %= 60;
    }
    if (h >= 100)
    {
        // Saturation assigns every field, so the carried values must not be stored after it. The
        // limit it builds has 99 hours and does not reach this branch again.
        saturate();
        return;
    }
    // Tested after the carries, because they decide the minute: 00:00:59.30 at 29.97 carries to
    // 00:01:00.00 and is raised to 00:01:00.02.
    if (rate.isDropFrame() && s == 0 && isDroppedMinute(m))
        f = std::max(f, DropFrameLayout(rate).dropped);
    hours = static_cast<int32_t>(h);
    minutes = static_cast<int32_t>(m);
    seconds = static_cast<int32_t>(s);
    frames = static_cast<int32_t>(f);
}

// Inverse of getFrameCount, for a count without sign. At 29.97, 19,810 leaves 1828 after ten
// minutes and 28 after the whole minute 10, which gives 00:11:01.00.
void FrameTime::splitFrames(int64_t n)
{
    if (rate.isDropFrame())
    {
        const DropFrameLayout layout(rate);
        const int64_t fullMinute = 60 * layout.perSecond;
        int64_t h = n / layout.perHour;
        const int64_t r = n % layout.perHour;
        int64_t m = (r / layout.perTenMinutes) * 10;
        int64_t e = r % layout.perTenMinutes;
        // Past the whole first minute of a block, the other nine are short. At 29.97 at most
        // 16,181 frames remain here, so further is 8 at most and m stays inside the block.
        if (e >= fullMinute)
        {
            e -= fullMinute;
            ++m;
            const int64_t further = e / layout.perMinute;
            m += further;
            e -= further * layout.perMinute;
        }
        const int64_t firstSecond = isDroppedMinute(m) ? layout.perSecond - layout.dropped : layout.perSecond;
        int64_t s, f;
        if (e < firstSecond)
        {
            s = 0;
            f = e + (isDroppedMinute(m) ? layout.dropped : 0);
        }
        else
        {
            s = (e - firstSecond) / layout.perSecond + 1;
            f = (e - firstSecond) % layout.perSecond;
        }
        hours = static_cast<int32_t>(h);
        minutes = static_cast<int32_t>(m);
        seconds = static_cast<int32_t>(s);
        frames = static_cast<int32_t>(f);
        return;
    }
    const int64_t perSecond = int64_t(maxFrames) + 1;
    hours = static_cast<int32_t>(n / (3600 * perSecond));
    minutes = static_cast<int32_t>((n % (3600 * perSecond)) / (60 * perSecond));
    seconds = static_cast<int32_t>((n % (60 * perSecond)) / perSecond);
    frames = static_cast<int32_t>(n % perSecond);
}

void FrameTime::incFrameInternal()
{
    if (int64_t(frames) + 1 <= int64_t(maxFrames))
    {
        ++frames;
        return;
    }
    frames = 0;
    if (++seconds >= 60)
    {
        seconds = 0;
        if (++minutes >= 60)
        {
            minutes = 0;
            if (++hours >= 100)
            {
                saturate();
                return;
            }
        }
    }
    // frames is 0 here, so this sets the first existing label: 00:00:59.29 steps to 00:01:00.02,
    // but 00:09:59.29 to 00:10:00.00.
    if (rate.isDropFrame() && seconds == 0 && isDroppedMinute(minutes))
        frames += static_cast<int32_t>(DropFrameLayout(rate).dropped);
}

void FrameTime::decFrameInternal()
{
    if (hours <= 0 && minutes <= 0 && seconds <= 0 && frames <= 0)
        return;
    // The first existing label of this second: 00:01:00.02 has nothing below it, so the step
    // borrows and lands on 00:00:59.29.
    const int32_t lowest = rate.isDropFrame() && seconds == 0 && isDroppedMinute(minutes)
                               ? static_cast<int32_t>(DropFrameLayout(rate).dropped)
                               : 0;
    if (frames > lowest)
    {
        --frames;
        return;
    }
    frames = static_cast<int32_t>(maxFrames);
    if (--seconds < 0)
    {
        seconds = 59;
        if (--minutes < 0)
        {
            minutes = 59;
            if (--hours < 0)
                hours = 0;
        }
    }
}

FrameTime& FrameTime::operator++()
{
    if (!rate.hasFrames())
        return *this;
    // The fields are a magnitude, so a later time grows them from zero up and shrinks them below
    // zero. The flag is set before the step because saturate and calculateMilliseconds read it.
    if (milliseconds >= 0)
    {
        negative = false;
        incFrameInternal();
    }
    else
        decFrameInternal();
    calculateMilliseconds();
    negative = milliseconds < 0;
    return *this;
}

FrameTime& FrameTime::operator--()
{
    if (!rate.hasFrames())
        return *this;
    if (milliseconds <= 0)
    {
        negative = true;
        incFrameInternal();
    }
    else
        decFrameInternal();
    calculateMilliseconds();
    return *this;
}

bool FrameTime::operator==(const FrameTime& o) const
{
    // Compares labels, not milliseconds: at 25/1, times built from 80 ms and 100 ms both hold
    // frame 2 and are equal.
    return rate == o.rate && negative == o.negative && hours == o.hours && minutes == o.minutes &&
           seconds == o.seconds && frames == o.frames;
}

std::string FrameTime::asString(bool compact) const
{
    const float fps = static_cast<float>(rate.getAsDouble());
    const float highest = std::floor(fps + 0.5f) - 1.0f;
    // No rate gives NaN here; rates below 1.5 frames per second one digit.
    int width = 1;
    // The logarithm of 0 is not finite, so one label a second keeps width 1. A highest label of 29
    // takes 2 digits, 119 takes 3.
    if (highest > 0.0f && std::isfinite(highest))
        width = static_cast<int>(std::floor(std::log10(highest))) + 1;

    // The sign follows the milliseconds, not the fields: -10 ms at 25/1 has no whole frame and
    // prints -00:00:00.00.
    std::string text = milliseconds < 0 ? "-" : "";
    char part[32];
    const bool showHours = !compact || hours != 0;
    // Minutes stay whenever hours show, so a compact 01:00:05.00 keeps its zero minutes.
    const bool showMinutes = showHours || minutes != 0;
    if (showHours)
    {
        std::snprintf(part, sizeof part, "%02d:", hours);
        text += part;
    }
    if (showMinutes)
    {
        std::snprintf(part, sizeof part, "%02d:", minutes);
        text += part;
    }
    std::snprintf(part, sizeof part, "%02d.%0*d", seconds, width, frames);
    text += part;
    return text;
}

} // namespace zk
