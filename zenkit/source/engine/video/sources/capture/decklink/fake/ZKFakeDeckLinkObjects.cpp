/*
 * Implements the COM-style objects an application sees: devices, their input, output, attribute,
 * status and configuration interfaces, frames, and device discovery. Most calls follow one
 * pattern: open a log entry, let the failure plan inject a result, then act, so an injected
 * failure leaves the card's state untouched. The interface objects hold little themselves and
 * forward to the card's capture and playback parts, which is why separately queried interfaces of
 * one device see the same state. Arrivals and removals take another path: Notifier queues them and
 * delivers them on its own thread. References are counted by hand throughout, and each queued note
 * owns one.
 */
#include "video/sources/capture/decklink/fake/ZKFakeDeckLinkObjects.h"

#include <cstdlib>
#include <cstring>

namespace zk::fake {

std::string hresultText(HRESULT result)
{
    switch (result)
    {
    case S_OK: return "S_OK";
    case S_FALSE: return "S_FALSE";
    case E_NOTIMPL: return "E_NOTIMPL";
    case E_OUTOFMEMORY: return "E_OUTOFMEMORY";
    case E_INVALIDARG: return "E_INVALIDARG";
    case E_NOINTERFACE: return "E_NOINTERFACE";
    case E_POINTER: return "E_POINTER";
    case E_FAIL: return "E_FAIL";
    case E_ACCESSDENIED: return "E_ACCESSDENIED";
    // Codes outside the list are logged as hexadecimal; the cast to 32 bits keeps a negative
    // HRESULT from being widened.
    default: return argText(HexArg{ uint32_t(result) });
    }
}

std::string iidName(REFIID iid)
{
    static const struct
    {
        const DeckLinkIID* iid;
        const char* name;
    } names[] = {
        { &IID_IUnknown, "IUnknown" },
        { &IID_IDeckLink, "IDeckLink" },
        { &IID_IDeckLinkInput, "IDeckLinkInput" },
        { &IID_IDeckLinkOutput, "IDeckLinkOutput" },
        { &IID_IDeckLinkAttributes, "IDeckLinkAttributes" },
        { &IID_IDeckLinkStatus, "IDeckLinkStatus" },
        { &IID_IDeckLinkConfiguration, "IDeckLinkConfiguration" },
        { &IID_IDeckLinkInputCallback, "IDeckLinkInputCallback" },
        { &IID_IDeckLinkVideoOutputCallback, "IDeckLinkVideoOutputCallback" },
        { &IID_IDeckLinkDeviceNotificationCallback, "IDeckLinkDeviceNotificationCallback" },
        { &IID_IDeckLinkDiscovery, "IDeckLinkDiscovery" },
        { &IID_IDeckLinkIterator, "IDeckLinkIterator" },
        { &IID_IDeckLinkAPIInformation, "IDeckLinkAPIInformation" },
        { &IID_IDeckLinkDisplayMode, "IDeckLinkDisplayMode" },
        { &IID_IDeckLinkDisplayModeIterator, "IDeckLinkDisplayModeIterator" },
        { &IID_IDeckLinkVideoFrame, "IDeckLinkVideoFrame" },
        { &IID_IDeckLinkMutableVideoFrame, "IDeckLinkMutableVideoFrame" },
        { &IID_IDeckLinkVideoInputFrame, "IDeckLinkVideoInputFrame" },
        { &IID_IDeckLinkAudioInputPacket, "IDeckLinkAudioInputPacket" },
        { &IID_IDeckLinkTimecode, "IDeckLinkTimecode" },
    };
    // Compares the identifiers by value, not by address, so a caller's own copy of an IID is
    // recognised too.
    for (const auto& n : names)
        if (*n.iid == iid)
            return n.name;
    return "unknown interface";
}

namespace {

// Closes the log entry with the result and passes that result through, so a method can log and
// return in one statement. A return that bypasses it would leave the entry without its outcome.
HRESULT hr(CallRecorder::Pending& call, HRESULT result)
{
    return call.returns(result, hresultText(result));
}

} // namespace

// ----------------------------------------------------------------------------------------------

HRESULT FakeDisplayMode::GetName(DeckLinkString* name)
{
    if (!name)
        return E_POINTER;
    *name = zk::makeDeckLinkString(info.name);
    return S_OK;
}

HRESULT FakeDisplayMode::GetFrameRate(DeckLinkTimeValue* duration, DeckLinkTimeScale* scale)
{
    if (!duration || !scale)
        return E_POINTER;
    *duration = info.duration;
    *scale = info.scale;
    return S_OK;
}

HRESULT FakeDisplayModeIterator::Next(IDeckLinkDisplayMode** mode)
{
    if (!mode)
        return E_POINTER;
    // The position only moves forward, and the lock keeps two threads from receiving the same
    // mode. After the last one, further calls keep answering S_FALSE with a null pointer. Each
    // mode returned is a new object whose reference belongs to the caller.
    std::lock_guard<std::mutex> lock(mutex);
    if (next >= modes.size())
    {
        *mode = nullptr;
        return S_FALSE;
    }
    *mode = new FakeDisplayMode(core, modes[next++]);
    return S_OK;
}

HRESULT FakeTimecode::GetComponents(uint8_t* hours, uint8_t* minutes, uint8_t* seconds, uint8_t* frames)
{
    if (!hours || !minutes || !seconds || !frames)
        return E_POINTER;
    *hours = components[0];
    *minutes = components[1];
    *seconds = components[2];
    *frames = components[3];
    return S_OK;
}

// ----------------------------------------------------------------------------------------------

FrameStorage::~FrameStorage()
{
    std::free(bytes);
}

// Replaces the buffer, so pointers obtained from it earlier become invalid. Old contents are not
// carried over and the new bytes are not initialised. A size of zero just frees the buffer.
void FrameStorage::allocate(size_t size)
{
    std::free(bytes);
    bytes = nullptr;
    length = 0;
    if (size == 0)
        return;
    // 64-byte aligned like a DMA buffer; aligned_alloc wants a multiple of the alignment.
    bytes = static_cast<uint8_t*>(std::aligned_alloc(64, (size + 63) / 64 * 64));
    // length keeps the requested size, not the rounded one: 100 bytes get a block of (100 + 63) /
    // 64 * 64 = 128, but length is 100. If the allocation fails, the storage stays empty with
    // length 0, and getBytes() then reports E_FAIL.
    if (bytes)
        length = size;
}

HRESULT FrameStorage::getBytes(DeckLinkCore& core, void** out)
{
    auto call = core.recorder.begin(logName, "GetBytes");
    if (!out)
        return hr(call, E_POINTER);
    // The out pointer is nulled on an injected failure as well, so a caller that ignores the
    // result does not go on with a stale buffer address.
    if (auto injected = call.injected())
    {
        *out = nullptr;
        return hr(call, HRESULT(*injected));
    }
    *out = bytes;
    return hr(call, bytes ? S_OK : E_FAIL);
}

FakeOutputFrame::FakeOutputFrame(std::shared_ptr<DeckLinkCore> sharedCore, std::shared_ptr<std::atomic<int64_t>> live)
    : ComObject(std::move(sharedCore)), counter(std::move(live))
{
    // The counter is held through a shared_ptr, so a frame that outlives its creator can still
    // count itself out in the destructor. Relaxed order is enough because the number guards no
    // other data.
    counter->fetch_add(1, std::memory_order_relaxed);
}

FakeOutputFrame::~FakeOutputFrame()
{
    counter->fetch_sub(1, std::memory_order_relaxed);
}

std::optional<std::array<uint8_t, 4>> FakeOutputFrame::find(DeckLinkTimecodeFormat format) const
{
    std::lock_guard<std::mutex> lock(mutex);
    // The "any" format is a search, not a stored key: VITC1 is tried first, then VITC2, then LTC.
    // A frame holding both VITC2 and LTC therefore answers with VITC2. Other formats must match
    // exactly.
    if (format == decklink::timecodeRP188Any)
    {
        for (auto f : { decklink::timecodeRP188VITC1, decklink::timecodeRP188VITC2, decklink::timecodeRP188LTC })
            if (auto it = timecodes.find(f); it != timecodes.end())
                return it->second;
        return std::nullopt;
    }
    if (auto it = timecodes.find(format); it != timecodes.end())
        return it->second;
    return std::nullopt;
}

std::optional<std::array<uint8_t, 4>> FakeOutputFrame::rp188() const
{
    return find(decklink::timecodeRP188Any);
}

HRESULT FakeOutputFrame::GetTimecode(DeckLinkTimecodeFormat format, IDeckLinkTimecode** timecode)
{
    auto call = core->recorder.begin(logName, "GetTimecode", argsText(FourCCArg{ format }));
    if (!timecode)
        return hr(call, E_POINTER);
    *timecode = nullptr;
    // The out pointer has already been cleared, so both an injected failure and a missing timecode
    // leave the caller with null.
    if (auto injected = call.injected())
        return hr(call, HRESULT(*injected));
    auto found = find(format);
    if (!found)
        return hr(call, E_FAIL);
    *timecode = new FakeTimecode(core, *found);
    return hr(call, S_OK);
}

// Unlike the timecode calls, this one writes no log entry and cannot be made to fail by the
// failure plan.
HRESULT FakeOutputFrame::SetFlags(uint32_t newFlags)
{
    flags.store(newFlags);
    return S_OK;
}

HRESULT FakeOutputFrame::SetTimecodeFromComponents(DeckLinkTimecodeFormat format, uint8_t hours, uint8_t minutes,
                                                   uint8_t seconds, uint8_t frames, uint32_t timecodeFlags)
{
    auto call = core->recorder.begin(logName, "SetTimecodeFromComponents",
                                     argsText(FourCCArg{ format }, hours, minutes, seconds, frames, timecodeFlags));
    if (auto injected = call.injected())
        return hr(call, HRESULT(*injected));
    // "Any" is valid only for lookups: stored as a key it could never be found, since find()
    // expands it to the three concrete formats.
    if (format == decklink::timecodeRP188Any || format == 0)
        return hr(call, E_INVALIDARG);
    // The lock pairs with the one in find(), which may run on another thread. Setting a format
    // again replaces its earlier value, and the components are stored as given, without range
    // checks.
    std::lock_guard<std::mutex> lock(mutex);
    timecodes[format] = { hours, minutes, seconds, frames };
    return hr(call, S_OK);
}

// Input frames carry no timecode, so a valid call ends in E_FAIL with a null result whatever
// format is asked for.
HRESULT FakeInputFrame::GetTimecode(DeckLinkTimecodeFormat, IDeckLinkTimecode** timecode)
{
    if (!timecode)
        return E_POINTER;
    *timecode = nullptr;
    return E_FAIL;
}

HRESULT FakeInputFrame::GetStreamTime(DeckLinkTimeValue* time, DeckLinkTimeValue* duration, DeckLinkTimeScale scale)
{
    if (!time || !duration)
        return E_POINTER;
    // A zero stream scale would divide by zero below. The product is formed in 128 bits because
    // time multiplied by scale can exceed 64. Results are truncated separately: time 2002 and
    // duration 1001 at scale 30000, asked for in 1000000, give 66733 and 33366, so summing
    // durations drifts from the times; use the time of each frame instead.
    if (scale <= 0 || streamScale <= 0)
        return E_INVALIDARG;
    *time = DeckLinkTimeValue(__int128(streamTime) * scale / streamScale);
    *duration = DeckLinkTimeValue(__int128(streamDuration) * scale / streamScale);
    return S_OK;
}

// ----------------------------------------------------------------------------------------------

FakeDevice::FakeDevice(std::shared_ptr<DeckLinkCore> sharedCore, std::shared_ptr<FakeDeckLinkCard> card)
    : ComObject(std::move(sharedCore)), owner(std::move(card))
{
}

// IUnknown and IDeckLink answer with this same object plus a reference. The other interfaces are
// created anew on each call, so two queries for the input give two pointers that work on one card.
// An interface switched off in the card's configuration is reported as E_NOINTERFACE, with a null
// out pointer.
HRESULT FakeDevice::QueryInterface(REFIID iid, void** out)
{
    auto call = core->recorder.begin(owner->id(), "QueryInterface", iidName(iid));
    if (!out)
        return hr(call, E_POINTER);
    *out = nullptr;
    if (auto injected = call.injected())
        return hr(call, HRESULT(*injected));
    const DeckLinkCardConfig& config = owner->config();
    IUnknown* answer = nullptr;
    if (iid == IID_IUnknown || iid == IID_IDeckLink)
    {
        // The caller releases whatever it receives. The objects created below bring their own
        // reference, but this one already exists and needs one added.
        AddRef();
        answer = this;
    }
    else if (iid == IID_IDeckLinkInput && config.hasInput)
        answer = new FakeInput(*this);
    else if (iid == IID_IDeckLinkOutput && config.hasOutput)
        answer = new FakeOutput(*this);
    else if (iid == IID_IDeckLinkAttributes && config.hasAttributes)
        answer = new FakeAttributes(*this);
    else if (iid == IID_IDeckLinkStatus && config.duplex != 0)
        answer = new FakeStatus(*this);
    else if (iid == IID_IDeckLinkConfiguration && config.hasConfiguration)
        answer = new FakeConfiguration(*this);
    if (!answer)
        return hr(call, E_NOINTERFACE);
    *out = answer;
    return hr(call, S_OK);
}

// Shared body of the two name getters; method is the name under which the call is logged and
// matched.
HRESULT FakeDevice::name(const char* method, const std::string& text, DeckLinkString* out)
{
    auto call = core->recorder.begin(owner->id(), method);
    if (!out)
        return hr(call, E_POINTER);
    *out = nullptr;
    if (auto injected = call.injected())
        return hr(call, HRESULT(*injected));
    *out = zk::makeDeckLinkString(text);
    // The quotes make an empty name visible in the log.
    call.answer("\"" + text + "\"");
    return hr(call, S_OK);
}

HRESULT FakeDevice::GetModelName(DeckLinkString* out)
{
    return name("GetModelName", owner->config().modelName, out);
}

HRESULT FakeDevice::GetDisplayName(DeckLinkString* out)
{
    return name("GetDisplayName", owner->config().displayName, out);
}

// ----------------------------------------------------------------------------------------------

HRESULT doesSupportVideoMode(FakeDeckLinkCard& card, CallRecorder& recorder, const std::string& name, bool input,
                             DeckLinkDisplayMode mode, DeckLinkPixelFormat pixelFormat, uint32_t flags,
                             uint32_t* support, IDeckLinkDisplayMode** modeObject)
{
    // Serves both input and output, told apart by the input flag. The flags argument is logged but
    // has no influence on the answer.
    auto call = recorder.begin(name, "DoesSupportVideoMode",
                               argsText(FourCCArg{ mode }, FourCCArg{ pixelFormat }, flags));
    // Cleared before the check of support, so the optional mode object is null on each path that
    // does not create one.
    if (modeObject)
        *modeObject = nullptr;
    if (!support)
        return hr(call, E_POINTER);
    *support = decklink::modeNotSupported;
    if (auto injected = call.injected())
        return hr(call, HRESULT(*injected));
    // supports() accepts only modes found in the mode table, which is what allows the lookup
    // result below to be dereferenced without a check.
    if (card.supports(input, mode, pixelFormat))
    {
        *support = decklink::modeSupported;
        if (modeObject)
            *modeObject = new FakeDisplayMode(card.coreRef(), *findDeckLinkMode(mode));
    }
    call.answer(*support ? "supported" : "not supported");
    // An unsupported mode is not an error: the call still returns S_OK and the answer is in
    // *support. Callers have to look at both.
    return hr(call, S_OK);
}

// Lists the card's modes without regard to direction or pixel format, so a mode found here can
// still be refused by DoesSupportVideoMode().
HRESULT displayModeIterator(FakeDeckLinkCard& card, CallRecorder& recorder, const std::string& name,
                            IDeckLinkDisplayModeIterator** iterator)
{
    auto call = recorder.begin(name, "GetDisplayModeIterator");
    if (!iterator)
        return hr(call, E_POINTER);
    *iterator = nullptr;
    if (auto injected = call.injected())
        return hr(call, HRESULT(*injected));
    *iterator = new FakeDisplayModeIterator(card.coreRef(), card.modeInfos());
    return hr(call, S_OK);
}

HRESULT FakeInput::DoesSupportVideoMode(DeckLinkDisplayMode mode, DeckLinkPixelFormat pixelFormat, uint32_t flags,
                                        uint32_t* support, IDeckLinkDisplayMode** modeObject)
{
    return doesSupportVideoMode(card(), recorder(), name, true, mode, pixelFormat, flags, support, modeObject);
}

HRESULT FakeInput::GetDisplayModeIterator(IDeckLinkDisplayModeIterator** iterator)
{
    return displayModeIterator(card(), recorder(), name, iterator);
}

HRESULT FakeInput::SetCallback(IDeckLinkInputCallback* callback)
{
    auto call = recorder().begin(name, "SetCallback", callback ? "callback" : "null");
    if (auto injected = call.injected())
        return hr(call, HRESULT(*injected));
    // No check for a removed device here, so an application can clear its callback after the card
    // is unplugged.
    card().input().setCallback(callback);
    return hr(call, S_OK);
}

HRESULT FakeInput::EnableVideoInput(DeckLinkDisplayMode mode, DeckLinkPixelFormat pixelFormat, uint32_t flags)
{
    auto call = recorder().begin(name, "EnableVideoInput", argsText(FourCCArg{ mode }, FourCCArg{ pixelFormat }, flags));
    if (auto injected = call.injected())
        return hr(call, HRESULT(*injected));
    if (!device.present())
        return hr(call, E_FAIL);
    return hr(call, card().input().enable(mode, pixelFormat, flags));
}

// Common bracket for the stream calls without arguments; action is the capture method to run.
// worksWhenGone is true for the calls that wind down, disable and stop, so an application can
// clean up after an unplug, while start, pause and flush then fail with E_FAIL.
HRESULT FakeInput::simple(const char* method, HRESULT (FakeDeckLinkCapture::*action)(), bool worksWhenGone)
{
    auto call = recorder().begin(name, method);
    if (auto injected = call.injected())
        return hr(call, HRESULT(*injected));
    if (!device.present() && !worksWhenGone)
        return hr(call, E_FAIL);
    return hr(call, (card().input().*action)());
}

HRESULT FakeInput::DisableVideoInput()
{
    return simple("DisableVideoInput", &FakeDeckLinkCapture::disable, true);
}

HRESULT FakeInput::StartStreams()
{
    return simple("StartStreams", &FakeDeckLinkCapture::start, false);
}

HRESULT FakeInput::StopStreams()
{
    return simple("StopStreams", &FakeDeckLinkCapture::stop, true);
}

HRESULT FakeInput::PauseStreams()
{
    return simple("PauseStreams", &FakeDeckLinkCapture::pause, false);
}

HRESULT FakeInput::FlushStreams()
{
    return simple("FlushStreams", &FakeDeckLinkCapture::flush, false);
}

// ----------------------------------------------------------------------------------------------

HRESULT FakeOutput::DoesSupportVideoMode(DeckLinkDisplayMode mode, DeckLinkPixelFormat pixelFormat, uint32_t flags,
                                         uint32_t* support, IDeckLinkDisplayMode** modeObject)
{
    return doesSupportVideoMode(card(), recorder(), name, false, mode, pixelFormat, flags, support, modeObject);
}

HRESULT FakeOutput::GetDisplayModeIterator(IDeckLinkDisplayModeIterator** iterator)
{
    return displayModeIterator(card(), recorder(), name, iterator);
}

HRESULT FakeOutput::EnableVideoOutput(DeckLinkDisplayMode mode, uint32_t flags)
{
    auto call = recorder().begin(name, "EnableVideoOutput", argsText(FourCCArg{ mode }, flags));
    if (auto injected = call.injected())
        return hr(call, HRESULT(*injected));
    // The presence check comes after the failure plan, so an injected result wins over the E_FAIL
    // of a removed device.
    if (!device.present())
        return hr(call, E_FAIL);
    return hr(call, card().output().enable(mode, flags));
}

HRESULT FakeOutput::DisableVideoOutput()
{
    auto call = recorder().begin(name, "DisableVideoOutput");
    if (auto injected = call.injected())
        return hr(call, HRESULT(*injected));
    // Goes through even when the device is gone, matching DisableVideoInput(), so that teardown
    // after an unplug still reaches the playback part.
    return hr(call, card().output().disable());
}

HRESULT FakeOutput::CreateVideoFrame(int32_t width, int32_t height, int32_t rowBytes, DeckLinkPixelFormat pixelFormat,
                                     uint32_t flags, IDeckLinkMutableVideoFrame** frame)
{
    auto call = recorder().begin(name, "CreateVideoFrame",
                                 argsText(width, height, rowBytes, FourCCArg{ pixelFormat }, flags));
    if (!frame)
        return hr(call, E_POINTER);
    *frame = nullptr;
    if (auto injected = call.injected())
        return hr(call, HRESULT(*injected));
    const HRESULT result = card().output().createFrame(width, height, rowBytes, pixelFormat, flags, frame);
    // Logs the frame's name without the card id and the one separator after it: with the id
    // "card0" the first 6 characters are dropped. This relies on createFrame() producing only
    // frames that derive from FrameStorage; a new frame class without it would make the cast yield
    // null here.
    if (*frame)
        call.answer(dynamic_cast<FrameStorage*>(*frame)->logName.substr(card().id().size() + 1));
    return hr(call, result);
}

HRESULT FakeOutput::ScheduleVideoFrame(IDeckLinkVideoFrame* frame, DeckLinkTimeValue displayTime,
                                       DeckLinkTimeValue duration, DeckLinkTimeScale scale)
{
    // The frame is named before the log entry opens because the name is one of its arguments. A
    // dynamic_cast of null gives null, so a null frame keeps the text "null", and a frame
    // implemented by the application is logged as foreign.
    std::string frameName = "null";
    if (auto* storage = dynamic_cast<FrameStorage*>(frame))
        frameName = "frame#" + std::to_string(storage->id);
    else if (frame)
        frameName = "foreign frame";
    auto call = recorder().begin(name, "ScheduleVideoFrame", argsText(frameName, displayTime, duration, scale));
    if (auto injected = call.injected())
        return hr(call, HRESULT(*injected));
    if (!device.present())
        return hr(call, E_FAIL);
    return hr(call, card().output().schedule(frame, displayTime, duration, scale));
}

HRESULT FakeOutput::SetScheduledFrameCompletionCallback(IDeckLinkVideoOutputCallback* callback)
{
    auto call = recorder().begin(name, "SetScheduledFrameCompletionCallback", callback ? "callback" : "null");
    if (auto injected = call.injected())
        return hr(call, HRESULT(*injected));
    card().output().setCallback(callback);
    return hr(call, S_OK);
}

HRESULT FakeOutput::GetBufferedVideoFrameCount(uint32_t* count)
{
    auto call = recorder().begin(name, "GetBufferedVideoFrameCount");
    if (auto injected = call.injected())
        return hr(call, HRESULT(*injected));
    return hr(call, card().output().bufferedCount(count));
}

HRESULT FakeOutput::StartScheduledPlayback(DeckLinkTimeValue startTime, DeckLinkTimeScale scale, double speed)
{
    auto call = recorder().begin(name, "StartScheduledPlayback", argsText(startTime, scale, speed));
    if (auto injected = call.injected())
        return hr(call, HRESULT(*injected));
    if (!device.present())
        return hr(call, E_FAIL);
    return hr(call, card().output().startPlayback(startTime, scale, speed));
}

HRESULT FakeOutput::StopScheduledPlayback(DeckLinkTimeValue stopTime, DeckLinkTimeValue* actualStopTime,
                                          DeckLinkTimeScale scale)
{
    auto call = recorder().begin(name, "StopScheduledPlayback",
                                 argsText(stopTime, std::string(actualStopTime ? "out" : "null"), scale));
    if (auto injected = call.injected())
        return hr(call, HRESULT(*injected));
    // stopTime is only logged; the playback part receives the out pointer and the scale. There is
    // no presence check, so playback can be stopped after an unplug.
    return hr(call, card().output().stopPlayback(actualStopTime, scale));
}

HRESULT FakeOutput::IsScheduledPlaybackRunning(bool* running)
{
    auto call = recorder().begin(name, "IsScheduledPlaybackRunning");
    if (auto injected = call.injected())
        return hr(call, HRESULT(*injected));
    return hr(call, card().output().isRunning(running));
}

HRESULT FakeOutput::GetScheduledStreamTime(DeckLinkTimeScale scale, DeckLinkTimeValue* streamTime,
                                           double* playbackSpeed)
{
    auto call = recorder().begin(name, "GetScheduledStreamTime", argsText(scale));
    if (auto injected = call.injected())
        return hr(call, HRESULT(*injected));
    const HRESULT result = card().output().streamTime(scale, streamTime, playbackSpeed);
    // The time is read only after S_OK, since on failure the pointer may be null or its target not
    // written.
    if (result == S_OK)
        call.answer(std::to_string(*streamTime));
    return hr(call, result);
}

// ----------------------------------------------------------------------------------------------

namespace {

// The bracket of every item query: logged with its item, the failure plan, a null out pointer,
// and items the object does not know (E_INVALIDARG).
template <typename T, typename Lookup>
HRESULT answerItem(CallRecorder& recorder, const std::string& object, const char* method, DeckLinkItem item,
                   T* value, Lookup lookup)
{
    auto call = recorder.begin(object, method, argsText(FourCCArg{ item }));
    if (!value)
        return hr(call, E_POINTER);
    *value = T{};
    if (auto injected = call.injected())
        return hr(call, HRESULT(*injected));
    // The optional keeps "unknown item" apart from a legitimate zero or false: an empty optional
    // becomes E_INVALIDARG, while a found 0 is returned with S_OK.
    const std::optional<T> found = lookup(item);
    if (!found)
        return hr(call, E_INVALIDARG);
    *value = *found;
    call.answer(argText(*found));
    return hr(call, S_OK);
}

// Lookup for value types in which an object knows no items. The query is still logged and can
// still be made to fail, and otherwise ends in E_INVALIDARG.
template <typename T>
std::optional<T> none(DeckLinkItem)
{
    return std::nullopt;
}

} // namespace

HRESULT FakeAttributes::GetFlag(DeckLinkItem item, bool* value)
{
    return answerItem(recorder(), name, "GetFlag", item, value, [&](DeckLinkItem i) -> std::optional<bool> {
        if (i == decklink::attributeFormatDetection)
            return card().config().formatDetection;
        return std::nullopt;
    });
}

HRESULT FakeAttributes::GetInt(DeckLinkItem item, int64_t* value)
{
    return answerItem(recorder(), name, "GetInt", item, value, [&](DeckLinkItem i) -> std::optional<int64_t> {
        const DeckLinkCardConfig& config = card().config();
        switch (i)
        {
        case decklink::attributeSubDeviceIndex: return config.subDeviceIndex;
        case decklink::attributeSubDeviceCount: return config.subDeviceCount;
        // A card without the direction reports 0 connections with S_OK, even if the configuration
        // lists some, so the attribute agrees with QueryInterface() refusing that interface.
        case decklink::attributeInputConnections: return config.hasInput ? config.inputConnections : 0;
        case decklink::attributeOutputConnections: return config.hasOutput ? config.outputConnections : 0;
        case decklink::attributeInterface: return config.bus;
        default: return std::nullopt;
        }
    });
}

HRESULT FakeAttributes::GetFloat(DeckLinkItem item, double* value)
{
    return answerItem(recorder(), name, "GetFloat", item, value, none<double>);
}

HRESULT FakeAttributes::GetString(DeckLinkItem item, DeckLinkString* value)
{
    return answerItem(recorder(), name, "GetString", item, value, none<DeckLinkString>);
}

HRESULT FakeStatus::GetFlag(DeckLinkItem item, bool* value)
{
    return answerItem(recorder(), name, "GetFlag", item, value, none<bool>);
}

HRESULT FakeStatus::GetInt(DeckLinkItem item, int64_t* value)
{
    return answerItem(recorder(), name, "GetInt", item, value, [&](DeckLinkItem i) -> std::optional<int64_t> {
        if (i == decklink::statusDuplex)
            return card().config().duplex;
        return std::nullopt;
    });
}

HRESULT FakeConfiguration::GetFlag(DeckLinkItem item, bool* value)
{
    return answerItem(recorder(), name, "GetFlag", item, value, none<bool>);
}

HRESULT FakeConfiguration::SetFlag(DeckLinkItem item, bool value)
{
    auto call = recorder().begin(name, "SetFlag", argsText(FourCCArg{ item }, value));
    if (auto injected = call.injected())
        return hr(call, HRESULT(*injected));
    // No flag can be set, so without an injected result each item is refused.
    return hr(call, E_INVALIDARG);
}

HRESULT FakeConfiguration::GetInt(DeckLinkItem item, int64_t* value)
{
    // Reports the connection selected now, which SetInt() can change; the attributes report the
    // full set on offer.
    return answerItem(recorder(), name, "GetInt", item, value, [&](DeckLinkItem i) -> std::optional<int64_t> {
        if (i == decklink::configInputConnection)
            return card().inputConnection();
        if (i == decklink::configOutputConnection)
            return card().outputConnection();
        return std::nullopt;
    });
}

HRESULT FakeConfiguration::SetInt(DeckLinkItem item, int64_t value)
{
    auto call = recorder().begin(name, "SetInt", argsText(FourCCArg{ item }, value));
    if (auto injected = call.injected())
        return hr(call, HRESULT(*injected));
    if (item != decklink::configInputConnection && item != decklink::configOutputConnection)
        return hr(call, E_INVALIDARG);
    const bool input = item == decklink::configInputConnection;
    // setConnection() refuses a value that is not exactly one of the offered connections, and the
    // previous selection then stays in force.
    return hr(call, card().setConnection(input, value) ? S_OK : E_INVALIDARG);
}

// ----------------------------------------------------------------------------------------------

Notifier::Notifier(std::shared_ptr<DeckLinkCore> sharedCore) : core(std::move(sharedCore))
{
    // Started in the constructor body, when the members are already built, because run() uses the
    // mutex and the queue at once.
    thread = std::thread([this] { run(); });
}

Notifier::~Notifier()
{
    shutdown();
}

HRESULT Notifier::install(uint64_t discovery, IDeckLinkDeviceNotificationCallback* callback)
{
    std::lock_guard<std::mutex> lock(mutex);
    // One callback per discovery: a second install is refused until the first is uninstalled. The
    // callback must not be null, which FakeDiscovery checks beforehand.
    for (const auto& r : registrations)
        if (r.discovery == discovery)
            return E_ACCESSDENIED;
    callback->AddRef();
    registrations.push_back({ discovery, callback });
    // Devices already present are queued as arrivals for the new discovery alone. With two cards
    // plugged, installing a callback produces two arrival notes, delivered later on the
    // notification thread.
    for (FakeDevice* d : devices)
    {
        d->AddRef();
        notes.push_back({ discovery, d, true });
    }
    wake.notify_all();
    return S_OK;
}

HRESULT Notifier::uninstall(uint64_t discovery)
{
    IDeckLinkDeviceNotificationCallback* callback = nullptr;
    std::vector<FakeDevice*> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto it = registrations.begin(); it != registrations.end(); ++it)
            if (it->discovery == discovery)
            {
                callback = it->callback;
                registrations.erase(it);
                break;
            }
        // Queued notes of this discovery are discarded with the registration, so they are not
        // delivered after it. A callback already running is not waited for; run() keeps it alive
        // with a reference of its own.
        for (auto it = notes.begin(); it != notes.end();)
        {
            if (it->discovery == discovery)
            {
                dropped.push_back(it->device);
                it = notes.erase(it);
            }
            else
                ++it;
        }
    }
    // Released without the mutex, because a last Release() runs a destructor, and code reached
    // from there may need the notifier again.
    for (FakeDevice* d : dropped)
        d->Release();
    // Dropping notes can make idle() true without a delivery, so waiters have to be told to look
    // again.
    core->changes.bump();
    // Without a registration the answer is E_FAIL. The destructor of FakeDiscovery gets it
    // whenever no callback is installed, and ignores it.
    if (!callback)
        return E_FAIL;
    callback->Release();
    return S_OK;
}

void Notifier::arrived(FakeDevice* device)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // One reference for the device list and one for each note: with two registrations, three
        // are added in total.
        device->AddRef();
        devices.push_back(device);
        for (const auto& r : registrations)
        {
            device->AddRef();
            notes.push_back({ r.discovery, device, true });
        }
    }
    wake.notify_all();
}

void Notifier::removed(FakeDevice* device)
{
    bool wasPresent = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto it = devices.begin(); it != devices.end(); ++it)
            if (*it == device)
            {
                devices.erase(it);
                wasPresent = true;
                break;
            }
        // A device that is not in the list produces no removal notes, so a repeated call has no
        // effect.
        if (wasPresent)
            for (const auto& r : registrations)
            {
                device->AddRef();
                notes.push_back({ r.discovery, device, false });
            }
    }
    wake.notify_all();
    // Gives back the list's reference taken in arrived(). The notes hold their own, so the device
    // outlives the delivery of its removal.
    if (wasPresent)
        device->Release();
}

std::vector<IDeckLink*> Notifier::present()
{
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<IDeckLink*> out;
    for (FakeDevice* d : devices)
    {
        // The caller receives a reference to each device and must release it.
        d->AddRef();
        out.push_back(d);
    }
    return out;
}

bool Notifier::idle() const
{
    std::lock_guard<std::mutex> lock(mutex);
    // A note leaves the queue before its callback runs, so an empty queue alone does not mean that
    // delivery has finished; busy covers that gap.
    return notes.empty() && !busy;
}

void Notifier::run()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;)
    {
        wake.wait(lock, [&] { return stopping || !notes.empty(); });
        // Stopping takes priority over waiting notes: they are not delivered, and shutdown()
        // releases their references after the join.
        if (stopping)
            return;
        // Notes leave in the order they were queued, so a device's arrival is delivered before its
        // removal.
        Note note = notes.front();
        notes.pop_front();
        IDeckLinkDeviceNotificationCallback* callback = nullptr;
        // The callback is looked up at delivery time. Its extra reference keeps it alive once the
        // mutex is released, even if it is uninstalled meanwhile. install() allows one
        // registration per discovery, so the loop finds at most one match and adds at most one
        // reference.
        for (const auto& r : registrations)
            if (r.discovery == note.discovery)
            {
                callback = r.callback;
                callback->AddRef();
            }
        busy = true;
        // The callback runs with the mutex free, so it may itself install or uninstall
        // notifications.
        lock.unlock();
        if (callback)
        {
            if (note.arrival)
                callback->DeckLinkDeviceArrived(note.device);
            else
                callback->DeckLinkDeviceRemoved(note.device);
            callback->Release();
        }
        // Released before busy is cleared, so once idle() reports true this note no longer holds
        // the device.
        note.device->Release();
        lock.lock();
        busy = false;
        lock.unlock();
        // Signalled with the mutex free, because a woken waiter may call idle(), which takes it.
        core->changes.bump();
        lock.lock();
    }
}

void Notifier::shutdown()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    // Must not run on the notification thread, which cannot join itself. After the first call the
    // thread is no longer joinable and the lists are empty, so the call from the destructor does
    // no harm.
    if (thread.joinable())
        thread.join();
    // Notes, registrations and the device list each own references. They are collected under the
    // lock and released after it, for the same reason as in uninstall().
    std::vector<IUnknown*> toRelease;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& n : notes)
            toRelease.push_back(n.device);
        notes.clear();
        for (auto& r : registrations)
            toRelease.push_back(r.callback);
        registrations.clear();
        for (FakeDevice* d : devices)
            toRelease.push_back(d);
        devices.clear();
    }
    for (IUnknown* o : toRelease)
        o->Release();
}

// number identifies this discovery's registration in the notifier. The initialisers read the base
// class member core because sharedCore has been moved from by then, and number must be declared
// before name, which is built from it.
FakeDiscovery::FakeDiscovery(std::shared_ptr<DeckLinkCore> sharedCore, std::shared_ptr<Notifier> sharedNotifier)
    : ComObject(std::move(sharedCore)), notifier(std::move(sharedNotifier)),
      number(core->nextObjectId.fetch_add(1)), name("discovery#" + std::to_string(number))
{
}

FakeDiscovery::~FakeDiscovery()
{
    // A discovery released with its callback still installed takes the callback with it.
    notifier->uninstall(number);
}

HRESULT FakeDiscovery::InstallDeviceNotifications(IDeckLinkDeviceNotificationCallback* callback)
{
    auto call = core->recorder.begin(name, "InstallDeviceNotifications", callback ? "callback" : "null");
    if (auto injected = call.injected())
        return hr(call, HRESULT(*injected));
    // install() adds a reference to the callback at once, so null has to be stopped here.
    if (!callback)
        return hr(call, E_INVALIDARG);
    return hr(call, notifier->install(number, callback));
}

HRESULT FakeDiscovery::UninstallDeviceNotifications()
{
    auto call = core->recorder.begin(name, "UninstallDeviceNotifications");
    if (auto injected = call.injected())
        return hr(call, HRESULT(*injected));
    return hr(call, notifier->uninstall(number));
}

FakeIterator::~FakeIterator()
{
    // Only the devices not yet handed out are released: with three cards and two calls of Next(),
    // just the one at index 2. The others belong to whoever received them.
    for (size_t i = next; i < cards.size(); ++i)
        cards[i]->Release();
}

HRESULT FakeIterator::Next(IDeckLink** card)
{
    auto call = core->recorder.begin("iterator", "Next");
    if (!card)
        return hr(call, E_POINTER);
    *card = nullptr;
    if (auto injected = call.injected())
        return hr(call, HRESULT(*injected));
    std::lock_guard<std::mutex> lock(mutex);
    // At the end the answer is S_FALSE, which is a success code: SUCCEEDED() holds for it, so a
    // loop must compare with S_OK or test the pointer.
    if (next >= cards.size())
        return hr(call, S_FALSE);
    *card = cards[next++]; // the iterator's reference passes to the caller
    return hr(call, S_OK);
}

HRESULT FakeAPIInformation::GetFlag(DeckLinkItem item, bool* value)
{
    return answerItem(core->recorder, "information", "GetFlag", item, value, none<bool>);
}

HRESULT FakeAPIInformation::GetInt(DeckLinkItem item, int64_t* value)
{
    return answerItem(core->recorder, "information", "GetInt", item, value, [&](DeckLinkItem i) -> std::optional<int64_t> {
        if (i == decklink::apiVersion)
            return version;
        return std::nullopt;
    });
}

HRESULT FakeAPIInformation::GetString(DeckLinkItem item, DeckLinkString* value)
{
    return answerItem(core->recorder, "information", "GetString", item, value,
                      [&](DeckLinkItem i) -> std::optional<DeckLinkString> {
                          if (i != decklink::apiVersion)
                              return std::nullopt;
                          // Formats the top three bytes of a 32-bit version: 0x01020304 becomes
                          // "1.2.3" and the lowest byte is left out. The first part is not masked,
                          // so a value above 32 bits would show up there.
                          const auto v = uint64_t(version);
                          return zk::makeDeckLinkString(std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 0xFF) +
                                                        "." + std::to_string((v >> 8) & 0xFF));
                      });
}

} // namespace zk::fake
