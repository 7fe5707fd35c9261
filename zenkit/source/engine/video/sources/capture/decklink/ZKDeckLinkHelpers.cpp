#include "video/sources/capture/decklink/ZKDeckLinkHelpers.h"

#include "animation/time/ZKFrameTime.h"

#include <algorithm>
#include <climits>
#include <numeric>

namespace zk {

std::string takeDeckLinkString(DeckLinkString text)
{
    std::string result = text ? text : "";
    DeckLinkReleaseString(text);
    return result;
}

HRESULT answerDeckLinkQuery(REFIID iid, void** out, REFIID own, IUnknown* self)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == own)
    {
        self->AddRef();
        *out = self;
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

namespace {

bool splitsIntoSDI(int64_t duplex, int64_t count)
{
    return (duplex == decklink::duplexFull || duplex == decklink::duplexHalf) && count >= 2;
}

} // namespace

int deckLinkInputSDINumber(int64_t duplex, int64_t index, int64_t count)
{
    if (!splitsIntoSDI(duplex, count))
        return 0;
    const int64_t half = count / 2;
    return int(index < half ? 2 * index + 1 : 2 * (index - half) + 2);
}

int deckLinkOutputSDINumber(int64_t duplex, int64_t index, int64_t count)
{
    if (!splitsIntoSDI(duplex, count))
        return 0;
    const int64_t half = count / 2;
    if (index >= half)
        return int(2 * (index - half) + 2);
    return int(duplex == decklink::duplexFull ? 2 * index + 2 : 2 * index + 1);
}

int64_t deckLinkTimecodeRate(int64_t frameDuration, int64_t timeScale)
{
    if (frameDuration <= 0 || timeScale <= 0)
        return 30;
    // Rounded, so that 30000/1001 labels 30 frames a second and not 29.
    return std::max<int64_t>(1, (timeScale + frameDuration / 2) / frameDuration);
}

DeckLinkTimecodeClock deckLinkTimecodeClock(int64_t frameDuration, int64_t timeScale)
{
    DeckLinkTimecodeClock clock;
    if (frameDuration > 0 && timeScale > 0)
    {
        clock.frameDuration = frameDuration;
        clock.timeScale = timeScale;
    }
    clock.framesPerSecond = deckLinkTimecodeRate(clock.frameDuration, clock.timeScale);
    const int64_t common = std::gcd(clock.frameDuration, clock.timeScale);
    const int64_t num = clock.timeScale / common;
    const int64_t den = clock.frameDuration / common;
    // A rate the timecode class cannot hold counts at its labels a second.
    clock.rate = num <= INT32_MAX && den <= INT32_MAX ? FrameRate(uint32_t(num), uint32_t(den))
                                                      : FrameRate(uint32_t(std::min<int64_t>(clock.framesPerSecond, INT32_MAX)), 1);
    clock.framesPerHour = std::max<int64_t>(1, FrameTime(1, 0, 0, 0, clock.rate).getFrameCount());
    // Drop-frame is whatever the timecode class drops: an hour short of its labels.
    clock.dropFrame = clock.framesPerHour < int64_t(FrameTime::getMaxFrames(clock.rate) + 1) * 3600;
    return clock;
}

namespace {

// 256 hours: where the 8-bit hour field wraps.
int64_t framesPerWrap(const DeckLinkTimecodeClock& clock)
{
    return clock.framesPerHour * 256;
}

} // namespace

DeckLinkTimecodeComponents deckLinkTimecodeFor(uint64_t counter, const DeckLinkTimecodeClock& clock)
{
    const uint64_t wrapped = counter % uint64_t(framesPerWrap(clock));
    const uint64_t hours = wrapped / uint64_t(clock.framesPerHour);
    const uint64_t rest = wrapped % uint64_t(clock.framesPerHour);
    // The middle of the frame: the class's millisecond rounding cannot tip it into a neighbour.
    const FrameTime within((double(rest) + 0.5) * clock.rate.getFrameMilliseconds(), clock.rate);
    return { uint8_t(hours), uint8_t(within.getMinutes()), uint8_t(within.getSeconds()), uint8_t(within.getFrames()) };
}

int64_t deckLinkTimecodeFrames(const DeckLinkTimecodeComponents& timecode, const DeckLinkTimecodeClock& clock)
{
    const FrameTime within(0, timecode.minutes, timecode.seconds, timecode.frames, clock.rate);
    return int64_t(timecode.hours) * clock.framesPerHour + within.getFrameCount();
}

int64_t deckLinkScheduleDistance(int64_t streamTime, const DeckLinkTimecodeClock& clock,
                                 const DeckLinkTimecodeComponents& timecode)
{
    // Whole frames of the exact duration, not seconds times a rounded rate: at 29.97 the two part
    // by a frame every 33 seconds.
    const int64_t frames = streamTime / clock.frameDuration;
    const int64_t wrap = framesPerWrap(clock);
    const int64_t wrapped = frames - wrap * (frames / wrap);
    return wrapped - deckLinkTimecodeFrames(timecode, clock) - 1;
}

} // namespace zk
