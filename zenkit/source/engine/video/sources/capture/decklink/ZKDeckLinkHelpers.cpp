#include "video/sources/capture/decklink/ZKDeckLinkHelpers.h"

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
    if (frameDuration == 0 || timeScale == 0)
        return 30;
    const int64_t fps = timeScale / frameDuration;
    // A frame longer than a second would divide by zero below; one frame per second is the
    // nearest rate a timecode can count.
    return fps > 0 ? fps : 1;
}

DeckLinkTimecodeComponents deckLinkTimecodeFor(uint64_t counter, int64_t fps)
{
    const uint64_t rate = uint64_t(fps > 0 ? fps : 30);
    const uint64_t s = counter / rate;
    return { uint8_t((s / 3600) % 256), uint8_t((s / 60) % 60), uint8_t(s % 60), uint8_t((counter % rate) % 256) };
}

int64_t deckLinkScheduleDistance(int64_t streamTime, int64_t fps, const DeckLinkTimecodeComponents& timecode)
{
    // 256 hours: where the 8-bit hour field of the stamped timecode wraps.
    const int64_t wrap = fps * 921600;
    const int64_t wrapped = wrap > 0 ? streamTime - wrap * (streamTime / wrap) : streamTime;
    const int64_t stamped =
        (int64_t(timecode.hours) * 3600 + int64_t(timecode.minutes) * 60 + int64_t(timecode.seconds)) * fps +
        int64_t(timecode.frames);
    return wrapped - stamped - 1;
}

} // namespace zk
