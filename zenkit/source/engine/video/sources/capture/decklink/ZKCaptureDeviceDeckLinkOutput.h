#pragma once

// The output stream of one DeckLink card: each packed 8-bit YUV picture the render side hands
// over is copied into one of the card's video frames, stamped with an RP188 timecode from the
// frame counter and scheduled on the card's timeline. A few frames circulate between the output
// and the card; completions return them and, when frames were late or dropped, move the schedule
// to the card's clock.
//
// Threads: processFrameData runs on the render thread, ScheduledFrameCompleted on the API's
// playback thread, changeVideoMode on whichever thread sets "Video Format"; all of them take the
// output lock, which guards the free frames, the frame counter and the hold-off.

#include "core/threads/ZKCriticalSection.h"
#include "params/parameters/ZKParamBase.h"
#include "params/parameters/ZKParamChoice.h"
#include "video/sources/capture/ZKCaptureDeviceOutput.h"
#include "video/sources/capture/decklink/ZKDeckLinkHelpers.h"

#include <deque>
#include <memory>
#include <vector>

namespace zk {

class CaptureDeviceDeckLink;

class CaptureDeviceDeckLinkOutput : public CaptureDeviceOutput, public ParamListener, public IDeckLinkVideoOutputCallback
{
public:
    // Frames scheduled before playback starts, and so the number that circulates.
    static constexpr int prerollFrames = 5;
    // Completions to let pass after a schedule correction before the next one.
    static constexpr uint32_t resyncHoldOff = 5;

    // The deleter force-closes the stream and then releases the object, which goes once the API
    // has let go of it too.
    static std::shared_ptr<CaptureDeviceDeckLinkOutput> create(CaptureDeviceDeckLink& device, IDeckLinkOutput* output);

    bool openStream() override;
    bool closeStream() override;
    bool processFrameData(const void* bytes, size_t length) override;
    void configureVideoMode(IDeckLinkDisplayMode* mode);
    void changeVideoMode(IDeckLinkDisplayMode* mode);

    void valueChanged(ParamBase& param, ChangeInfo info) override;

    HRESULT ScheduledFrameCompleted(IDeckLinkVideoFrame* frame, uint32_t result) override;
    HRESULT ScheduledPlaybackHasStopped() override;
    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;

    const std::shared_ptr<ParamChoice<int>>& getVideoFormat() const { return videoFormat; }
    const std::shared_ptr<ParamChoice<int>>& getConnection() const { return connection; }
    uint32_t getResyncHoldOff() const;
    size_t getNumFreeFrames() const;

protected:
    CaptureDeviceDeckLinkOutput(CaptureDeviceDeckLink& device, IDeckLinkOutput* output);
    ~CaptureDeviceDeckLinkOutput() override;

private:
    // Under the output lock, with the frame counter at 0: schedules black frames and starts
    // playback at the first of them; the start's result.
    HRESULT preroll();
    void releaseFreeFrames();
    // Under the output lock, before a preroll: forgets the frames of the playback that ended;
    // those still on the card complete later and are dropped then.
    void startNewPlayback();
    // A black frame of the current mode, or null.
    IDeckLinkMutableVideoFrame* createBlackFrame();
    // How the current mode's timecodes count.
    DeckLinkTimecodeClock timecodeClock() const;

    std::shared_ptr<ParamChoice<int>> videoFormat;
    std::shared_ptr<ParamChoice<int>> connection;
    std::deque<IDeckLinkMutableVideoFrame*> freeFrames; // one reference held per entry
    std::vector<IDeckLinkVideoFrame*> onCard;            // scheduled in this playback, no reference held
    CaptureDeviceDeckLink& device;
    IDeckLinkOutput* output;
    IDeckLinkConfiguration* configuration = nullptr;
    DeckLinkRefCount refs{};
    uint32_t holdOff = 0;
    mutable CriticalSection lock{ false, "CaptureDeviceDeckLinkOutput.lock" };
};

} // namespace zk
