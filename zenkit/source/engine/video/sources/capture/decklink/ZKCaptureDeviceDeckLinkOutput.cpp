/*
 * Keeps a fixed set of video frames moving between a DeckLink card and the render side. openStream
 * enables the output and schedules black frames, whose completions fill the free list;
 * processFrameData takes a frame from that list, fills it and schedules it again. A frame is
 * either in freeFrames, which owns a reference, or listed in onCard, which owns none because the
 * card keeps the frame alive. The frame counter ties it together: it gives the schedule time and
 * the timecode of the next picture, and ScheduledFrameCompleted shifts it when the card has run
 * ahead. Changing the mode while the stream is open drops both lists and starts again from counter
 * 0.
 */
#include "video/sources/capture/decklink/ZKCaptureDeviceDeckLinkOutput.h"

#include "core/ZKLogger.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParamView.h"
#include "video/sources/capture/decklink/ZKCaptureDeviceDeckLink.h"

#include <algorithm>
#include <cstring>

namespace zk {

namespace {

// The control type of a combo box.
constexpr uint32_t kComboBox = 2;

// The bytes of one packed 4:2:2 picture of a frame's size: two pixels in four bytes.
uint64_t pictureBytes(IDeckLinkVideoFrame* frame)
{
    const int32_t width = frame->GetWidth();
    const int32_t height = frame->GetHeight();
    // Checked before the casts below, where a negative size would turn into a huge unsigned one.
    if (width <= 0 || height <= 0)
        return 0;
    // Widened to 64 bits before multiplying, so a large frame cannot overflow. 1920x1080 gives
    // 1080 * 960 * 4 = 4147200 bytes.
    return uint64_t(height) * uint64_t(width / 2) * 4;
}

} // namespace

// The constructor and destructor are protected, so make_shared and the default deleter cannot be
// used here. The deleter closes before it releases because the object must still be whole while
// the stream shuts down; Release then deletes it only if no other reference is left.
std::shared_ptr<CaptureDeviceDeckLinkOutput> CaptureDeviceDeckLinkOutput::create(CaptureDeviceDeckLink& device,
                                                                                 IDeckLinkOutput* output)
{
    return std::shared_ptr<CaptureDeviceDeckLinkOutput>(new CaptureDeviceDeckLinkOutput(device, output),
                                                        [](CaptureDeviceDeckLinkOutput* stream) {
                                                            stream->close(true);
                                                            stream->Release();
                                                        });
}

// Takes its own reference on the card's output, lists the modes and connections the card reports
// as choices, and starts listening to both parameters only at the end.
CaptureDeviceDeckLinkOutput::CaptureDeviceDeckLinkOutput(CaptureDeviceDeckLink& owner, IDeckLinkOutput* deckLinkOutput)
    : CaptureDeviceOutput(owner), videoFormat(std::make_shared<ParamChoice<int>>("Video Format", 0, 0)),
      connection(std::make_shared<ParamChoice<int>>("Connection", 0, 0)), device(owner), output(deckLinkOutput)
{
    output->AddRef();
    setUniqueId(owner.getBrand() + "_" + owner.getUniqueId());
    setDisplayName(CaptureDeviceDeckLink::streamDisplayName(owner));

    bool first = true;
    // The choice value is the row in DisplayModes, not the mode itself, so openStream and
    // valueChanged can index the table with it. The first supported row becomes the initial value
    // and sets the initial size.
    for (size_t row = 0; row < CaptureDeviceDeckLink::DisplayModes.size(); ++row)
    {
        const auto& [name, mode] = CaptureDeviceDeckLink::DisplayModes[row];
        uint32_t support = decklink::modeNotSupported;
        if (output->DoesSupportVideoMode(mode, decklink::pixelFormat2vuy, decklink::outputRP188, &support, nullptr) !=
                S_OK ||
            support == decklink::modeNotSupported)
            continue;
        videoFormat->addChoice(name, int(row));
        if (!first)
            continue;
        first = false;
        if (auto cardMode = findDeckLinkDisplayMode(output, mode))
            setSize(uint32_t(std::max(0, cardMode->GetWidth())), uint32_t(std::max(0, cardMode->GetHeight())));
        videoFormat->setValue(int(row), ValueChangeInfo());
    }
    getParams()->addParam(videoFormat, false);
    getParams()->setViewForParam(videoFormat, ParamView(style::ControlType(kComboBox)), false);

    auto attributes = queryDeckLink<IDeckLinkAttributes>(owner.getDeckLink(), IID_IDeckLinkAttributes);
    auto config = queryDeckLink<IDeckLinkConfiguration>(owner.getDeckLink(), IID_IDeckLinkConfiguration);
    // Both interfaces are needed to offer connections. Without them configuration stays null, no
    // connection is listed, and valueChanged skips the write to the card.
    if (attributes && config)
    {
        // The raw pointer now owns this reference; the destructor gives it back.
        configuration = config.release();
        if (auto status = queryDeckLink<IDeckLinkStatus>(owner.getDeckLink(), IID_IDeckLinkStatus))
        {
            // The defaults matter when a query fails: a count of -1 is below 2, so the SDI number
            // is 0 and the name gets no suffix. With a count of 4, index 1 gives SDI 4 in full
            // duplex and SDI 3 in half duplex.
            int64_t index = -1, count = -1, duplex = 0;
            attributes->GetInt(decklink::attributeSubDeviceIndex, &index);
            attributes->GetInt(decklink::attributeSubDeviceCount, &count);
            status->GetInt(decklink::statusDuplex, &duplex);
            if (const int sdi = deckLinkOutputSDINumber(duplex, index, count))
                setDisplayName(getDisplayName() + " - SDI " + std::to_string(sdi));
            if (duplex == decklink::duplexInactive)
                block(CaptureStream::Inactive, "Device is inactive");
        }

        int64_t current = 0, available = 0;
        configuration->GetInt(decklink::configOutputConnection, &current);
        // The available connections come as a bit mask, tested below against each row's bit.
        attributes->GetInt(decklink::attributeOutputConnections, &available);
        for (size_t row = 0; row < CaptureDeviceDeckLink::VideoConnectionTypes.size(); ++row)
        {
            const auto& [name, bit] = CaptureDeviceDeckLink::VideoConnectionTypes[row];
            if (!(available & bit))
                continue;
            connection->addChoice(name, int(row));
            if (bit == current)
                connection->setValue(int(row), ValueChangeInfo());
        }
        if (connection->getNumChoices() >= 1)
            connection->setValue(connection->getChoices().front().value, ValueChangeInfo());
        // With a single connection there is nothing to choose, so the parameter holds its value
        // but is not added to the stream's parameters.
        if (connection->getNumChoices() >= 2)
        {
            getParams()->addParam(connection, false);
            getParams()->setViewForParam(connection, ParamView(style::ControlType(kComboBox)), false);
        }
    }

    // Never more on the card than the preroll made: no allocation while playing.
    onCard.reserve(prerollFrames);
    // Registered last, so the values set above do not come back through valueChanged and start a
    // mode change on a half-built object.
    videoFormat->addListener(*this, false);
    connection->addListener(*this, false);
}

CaptureDeviceDeckLinkOutput::~CaptureDeviceDeckLinkOutput()
{
    // The parameters are shared and may outlive this object, so they must not keep a listener that
    // is gone.
    videoFormat->removeListener(*this);
    connection->removeListener(*this);
    // Completions that came in after the close put their frames back here.
    {
        ScopedLock guard(lock);
        releaseFreeFrames();
    }
    if (configuration)
        configuration->Release();
    // Matches the AddRef in the constructor. It comes after the free frames are released, so the
    // output is still held while they go.
    output->Release();
}

// Copies size, frame timing and field order from the mode into the stream, without touching the
// card. It must run before a preroll, because the black frames take their size and their schedule
// times from these values. A null mode changes nothing.
void CaptureDeviceDeckLinkOutput::configureVideoMode(IDeckLinkDisplayMode* mode)
{
    if (!mode)
        return;
    setSize(uint32_t(std::max(0, mode->GetWidth())), uint32_t(std::max(0, mode->GetHeight())));
    DeckLinkTimeValue duration = 0;
    DeckLinkTimeScale scale = 0;
    // Kept as a pair of integers, so that a rate such as 30000/1001 gives exact schedule times. If
    // the query fails, the previous timing stays.
    if (mode->GetFrameRate(&duration, &scale) == S_OK)
        setTiming(duration, scale);
    // An unknown dominance counts as progressive; a value not listed here leaves the previous
    // setting.
    switch (mode->GetFieldDominance())
    {
    case decklink::fieldUnknown:
    case decklink::fieldProgressive:
    case decklink::fieldProgressiveSegmented:
        setInterlaceMode(Progressive);
        break;
    case decklink::fieldLowerFirst:
        setInterlaceMode(LowerFieldFirst);
        break;
    case decklink::fieldUpperFirst:
        setInterlaceMode(UpperFieldFirst);
        break;
    default:
        break;
    }
}

// The caller receives one reference and must release it or pass it on.
IDeckLinkMutableVideoFrame* CaptureDeviceDeckLinkOutput::createBlackFrame()
{
    const int32_t width = int32_t(getWidth());
    const int32_t height = int32_t(getHeight());
    IDeckLinkMutableVideoFrame* frame = nullptr;
    // The row length is two bytes a pixel, 3840 for a width of 1920, which agrees with what
    // pictureBytes expects.
    if (output->CreateVideoFrame(width, height, width * 2, decklink::pixelFormat2vuy, decklink::frameFlagDefault,
                                 &frame) != S_OK ||
        !frame)
        return nullptr;
    void* bytes = nullptr;
    if (frame->GetBytes(&bytes) == S_OK && bytes)
        fillYUVblack(bytes, uint32_t(width) * uint32_t(height));
    return frame;
}

// Fills the first slots of the timeline so the card has something to play before the first picture
// arrives. With a duration of 1001 and the counter at 0, the five frames are scheduled at 0, 1001,
// 2002, 3003 and 4004, playback starts at 0, and the first real picture gets slot 5 at 5005.
HRESULT CaptureDeviceDeckLinkOutput::preroll()
{
    const DeckLinkTimeValue duration = getFrameDuration();
    const DeckLinkTimeScale scale = getTimeScale();
    for (int i = 0; i < prerollFrames; ++i)
    {
        IDeckLinkMutableVideoFrame* frame = createBlackFrame();
        if (!frame)
            continue;
        const auto counter = DeckLinkTimeValue(getFrameCounter());
        if (output->ScheduleVideoFrame(frame, counter * duration, duration, scale) != S_OK)
            logPrint(ERROR, "Failed to ScheduleVideoFrame");
        else
            onCard.push_back(frame);
        // The card holds the frame until its completion.
        frame->Release();
        setFrameCounter(getFrameCounter() + 1);
    }
    const auto start = DeckLinkTimeValue(getFrameCounter()) - prerollFrames;
    return output->StartScheduledPlayback(start * duration, scale, 1.0);
}

// Drops the one reference each entry owns. Callers hold the output lock.
void CaptureDeviceDeckLinkOutput::releaseFreeFrames()
{
    for (IDeckLinkMutableVideoFrame* frame : freeFrames)
        frame->Release();
    freeFrames.clear();
}

void CaptureDeviceDeckLinkOutput::startNewPlayback()
{
    // Free frames have the size of the mode they were made for, so they cannot be carried into a
    // new playback.
    releaseFreeFrames();
    // No Release here, since these entries own no reference. A late completion no longer finds its
    // frame in the list and is ignored.
    onCard.clear();
    holdOff = 0;
    setFrameCounter(0);
}

// Opens the base stream first, then enables the output, registers the callback and prerolls. Each
// failure undoes the steps already taken and returns false.
bool CaptureDeviceDeckLinkOutput::openStream()
{
    if (!CaptureDeviceOutput::openStream())
        return false;

    // The value is a row of DisplayModes and is checked before it is used as an index.
    const int row = videoFormat->getValue();
    if (row < 0 || size_t(row) >= CaptureDeviceDeckLink::DisplayModes.size())
    {
        logPrint(ERROR, "Failed to enable video output on DeckLink (%s)", getDisplayName().c_str());
        CaptureDeviceOutput::closeStream();
        return false;
    }
    const DeckLinkDisplayMode mode = CaptureDeviceDeckLink::DisplayModes[size_t(row)].second;

    uint32_t support = decklink::modeNotSupported;
    DeckLinkRef<IDeckLinkDisplayMode> modeObject;
    if (output->DoesSupportVideoMode(mode, decklink::pixelFormat2vuy, decklink::outputRP188, &support,
                                     modeObject.put()) == S_OK &&
        support == decklink::modeSupported && modeObject)
        configureVideoMode(modeObject.get());

    // Every failure below gives back the render state the base made: a closed stream has none.
    if (output->EnableVideoOutput(mode, decklink::outputRP188) != S_OK)
    {
        logPrint(ERROR, "Failed to enable video output on DeckLink (%s)", getDisplayName().c_str());
        CaptureDeviceOutput::closeStream();
        return false;
    }
    // Registered before the preroll, because the completions of the black frames are what fill the
    // free list.
    if (output->SetScheduledFrameCompletionCallback(this) != S_OK)
    {
        logPrint(ERROR, "Failed to enable scheduled frame");
        output->DisableVideoOutput();
        CaptureDeviceOutput::closeStream();
        return false;
    }

    {
        // Held through the whole preroll: a completion on the playback thread has to wait until
        // onCard and the counter are set up.
        ScopedLock guard(lock);
        startNewPlayback();
        if (preroll() != S_OK)
        {
            // A stream that cannot play is not open: the framework then gives the device back.
            logPrint(ERROR, "Failed to start scheduled playback on DeckLink (%s)", getDisplayName().c_str());
            output->SetScheduledFrameCompletionCallback(nullptr);
            output->DisableVideoOutput();
            releaseFreeFrames();
            onCard.clear();
            CaptureDeviceOutput::closeStream();
            return false;
        }
    }

    logPrint(INFO, "DeckLinkOutput stream opened for '%s (%s)'", getDisplayName().c_str(), getUniqueId().c_str());
    return true;
}

// A failed step is logged and the teardown goes on, so the result is always true.
bool CaptureDeviceDeckLinkOutput::closeStream()
{
    // Called without the output lock, which completions on the playback thread need in order to
    // finish.
    if (output->StopScheduledPlayback(0, nullptr, 0) != S_OK)
        logPrint(ERROR, "Failed to stop scheduled playback");
    if (output->SetScheduledFrameCompletionCallback(nullptr) != S_OK)
        logPrint(ERROR, "Failed to remove frame completion callback");
    {
        // The callback has been unregistered by now; a completion that still comes in afterwards
        // finds onCard empty and returns early.
        ScopedLock guard(lock);
        releaseFreeFrames();
        onCard.clear();
    }
    if (output->DisableVideoOutput() != S_OK)
        logPrint(ERROR, "Failed to disable video output");
    CaptureDeviceOutput::closeStream();
    logPrint(INFO, "DeckLinkOutput stream close for '%s (%s)'", getDisplayName().c_str(), getUniqueId().c_str());
    return true;
}

void CaptureDeviceDeckLinkOutput::changeVideoMode(IDeckLinkDisplayMode* mode)
{
    if (!mode)
        return;
    // On a closed stream this is all that happens apart from notifying the listeners.
    configureVideoMode(mode);
    if (getStreamOpenCount() > 0)
    {
        if (output->StopScheduledPlayback(0, nullptr, 0) != S_OK)
            logPrint(ERROR, "Failed to stop DeckLink (%s) playout when changing modes!", getDisplayName().c_str());
        logPrint(INFO, "Changed video mode : (%dx%d) - %d", int(mode->GetWidth()), int(mode->GetHeight()),
                 int(mode->GetDisplayMode()));
        const int row = CaptureDeviceDeckLink::findDisplayModeRow(mode->GetDisplayMode());
        if (row >= 0)
        {
            logPrint(INFO, "Found video mode: %s", CaptureDeviceDeckLink::DisplayModes[size_t(row)].first.c_str());
            // Already the value when the change came from the parameter: no second round.
            videoFormat->setValue(row, ValueChangeInfo());
        }
        // The mode is passed in when the output is enabled, so switching means disabling it and
        // enabling it again, with playback already stopped.
        if (output->DisableVideoOutput() != S_OK)
            logPrint(ERROR, "Failed to disable video output");
        if (output->EnableVideoOutput(mode->GetDisplayMode(), decklink::outputRP188) != S_OK)
            logPrint(ERROR, "Failed to enable DeckLink (%s) in new video mode!", getDisplayName().c_str());
        ScopedLock guard(lock);
        startNewPlayback();
        preroll();
    }
    notifyListeners();
}

void CaptureDeviceDeckLinkOutput::valueChanged(ParamBase& param, ChangeInfo)
{
    // A new connection is written straight to the card's configuration; a new format goes through
    // changeVideoMode, which restarts an open stream.
    if (&param == connection.get())
    {
        const int row = connection->getValue();
        if (row >= 0 && size_t(row) < CaptureDeviceDeckLink::VideoConnectionTypes.size() && configuration)
            configuration->SetInt(decklink::configOutputConnection,
                                  CaptureDeviceDeckLink::VideoConnectionTypes[size_t(row)].second);
    }
    else if (&param == videoFormat.get())
    {
        const int row = videoFormat->getValue();
        if (row < 0 || size_t(row) >= CaptureDeviceDeckLink::DisplayModes.size())
            return;
        // If the card does not offer the mode, the lookup yields null and the current mode stays.
        if (auto mode = findDeckLinkDisplayMode(output, CaptureDeviceDeckLink::DisplayModes[size_t(row)].second))
            changeVideoMode(mode.get());
    }
}

// Worked out anew on each call, so it follows a mode change with no cached copy to keep in step. A
// duration of 1001 at scale 30000 counts 30 labels a second.
DeckLinkTimecodeClock CaptureDeviceDeckLinkOutput::timecodeClock() const
{
    return deckLinkTimecodeClock(getFrameDuration(), getTimeScale());
}

// Returns true only when the picture was scheduled. Right after a preroll the free list is empty,
// so pictures are refused until the first frame completes. On every failure the frame goes back to
// the free list with its reference, so none is lost from circulation.
bool CaptureDeviceDeckLinkOutput::processFrameData(const void* bytes, size_t length)
{
    ScopedLock guard(lock);
    if (freeFrames.empty())
        return false;
    IDeckLinkMutableVideoFrame* frame = freeFrames.front();
    freeFrames.pop_front();

    void* destination = nullptr;
    if (frame->GetBytes(&destination) != S_OK || !destination)
    {
        // Put at the back, so that the next call tries another frame first.
        freeFrames.push_back(frame);
        return false;
    }
    // A picture of another size would leave the frame's old content on air: not scheduled.
    if (!bytes || uint64_t(length) != pictureBytes(frame))
    {
        freeFrames.push_front(frame);
        return false;
    }
    std::memcpy(destination, bytes, length);

    // The same counter value gives both the timecode and the schedule time. That lets
    // ScheduledFrameCompleted read a frame's slot back from its timecode.
    const uint64_t counter = getFrameCounter();
    const DeckLinkTimecodeClock clock = timecodeClock();
    const DeckLinkTimecodeComponents timecode = deckLinkTimecodeFor(counter, clock);
    frame->SetTimecodeFromComponents(decklink::timecodeRP188VITC1, timecode.hours, timecode.minutes, timecode.seconds,
                                     timecode.frames, clock.dropFrame ? decklink::timecodeIsDropFrame : 0);

    const DeckLinkTimeValue duration = getFrameDuration();
    if (output->ScheduleVideoFrame(frame, DeckLinkTimeValue(counter) * duration, duration, getTimeScale()) != S_OK)
    {
        freeFrames.push_back(frame);
        return false;
    }
    // The card holds its own reference until the completion hands the frame back.
    onCard.push_back(frame);
    // Gives up the reference that came from the free list; from here the card keeps the frame
    // alive.
    frame->Release();
    // Advanced only after a successful schedule, so a refused picture leaves no gap and the next
    // one takes the same slot.
    setFrameCounter(counter + 1);
    return true;
}

// Returns a finished frame to the free list and, if it was not completed normally, compares its
// slot with the card's clock and shifts the frame counter.
HRESULT CaptureDeviceDeckLinkOutput::ScheduledFrameCompleted(IDeckLinkVideoFrame* frame, uint32_t result)
{
    ScopedLock guard(lock);
    if (!frame)
        return S_OK;
    // A frame of a playback that has since been stopped (a mode change, a close) says nothing
    // about this playback's clock, and the new preroll has already made this playback's frames:
    // the card's reference was the last one.
    const auto scheduled = std::find(onCard.begin(), onCard.end(), frame);
    if (scheduled == onCard.end())
        return S_OK;
    onCard.erase(scheduled);

    if (result != decklink::frameCompleted)
    {
        DeckLinkRef<IDeckLinkTimecode> timecode;
        const bool hasTimecode = frame->GetTimecode(decklink::timecodeRP188Any, timecode.put()) == S_OK && timecode;
        // The clock in the mode's own units: a rounded rate would drift from it by the minute.
        const DeckLinkTimecodeClock clock = timecodeClock();
        DeckLinkTimeValue streamTime = 0;
        double speed = 0;
        // Without both the card's time and the frame's timecode there is no distance to measure,
        // and the schedule is left alone.
        if (output->GetScheduledStreamTime(clock.timeScale, &streamTime, &speed) == S_OK && hasTimecode)
        {
            DeckLinkTimecodeComponents stamped{};
            timecode->GetComponents(&stamped.hours, &stamped.minutes, &stamped.seconds, &stamped.frames);
            timecode.reset();
            if (holdOff == 0)
            {
                // The distance is the card's current frame, less the stamped frame, less one. If
                // the card is at frame 10 and the frame was stamped 7, it is 2, and a counter of
                // 12 becomes 14. A frame stamped 9 gives 0 and no change.
                const int64_t distance = deckLinkScheduleDistance(streamTime, clock, stamped);
                if (distance != 0)
                {
                    // Added as a signed number, because the distance can be negative. Only
                    // pictures still to come move; those already scheduled keep their times.
                    setFrameCounter(uint64_t(int64_t(getFrameCounter()) + distance));
                    holdOff = resyncHoldOff;
                }
            }
        }
    }
    // Frames scheduled before a correction still complete with their old stamps and would cause
    // the same shift again. The correcting completion itself counts, so it leaves 4; the next four
    // completions cannot correct and the fifth can.
    if (holdOff != 0)
        --holdOff;

    void* mutableFrame = nullptr;
    // A successful query adds a reference, and that is the one the free list entry owns.
    if (frame->QueryInterface(IID_IDeckLinkMutableVideoFrame, &mutableFrame) == S_OK && mutableFrame)
        freeFrames.push_back(static_cast<IDeckLinkMutableVideoFrame*>(mutableFrame));
    return S_OK;
}

// closeStream and changeVideoMode carry on right after their own stop call, so nothing waits for
// this notice.
HRESULT CaptureDeviceDeckLinkOutput::ScheduledPlaybackHasStopped()
{
    return S_OK;
}

// Answers for IUnknown and the output callback only. The cast matters: the class has several
// bases, and the helper hands out the pointer exactly as given.
HRESULT CaptureDeviceDeckLinkOutput::QueryInterface(REFIID iid, void** out)
{
    return answerDeckLinkQuery(iid, out, IID_IDeckLinkVideoOutputCallback,
                               static_cast<IDeckLinkVideoOutputCallback*>(this));
}

ULONG CaptureDeviceDeckLinkOutput::AddRef()
{
    return refs.add();
}

ULONG CaptureDeviceDeckLinkOutput::Release()
{
    // Kept in a local, because refs is gone once the object deletes itself.
    const ULONG left = refs.remove();
    if (left == 0)
        delete this;
    return left;
}

uint32_t CaptureDeviceDeckLinkOutput::getResyncHoldOff() const
{
    // The playback thread changes the value under this lock; the result may be out of date as soon
    // as it is returned.
    ScopedLock guard(lock);
    return holdOff;
}

size_t CaptureDeviceDeckLinkOutput::getNumFreeFrames() const
{
    ScopedLock guard(lock);
    return freeFrames.size();
}

} // namespace zk
