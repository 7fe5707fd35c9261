#pragma once

#include "core/threads/ZKCriticalSection.h"
#include "core/devices/ZKDeviceChange.h"
#include "video/sources/ZKAutonomousVideoSource.h"
#include "video/sources/capture/ZKCaptureStream.h"

#include <memory>
#include <mutex>
#include <string>

namespace zk {

class CaptureDeviceInput;
class Pixels;

// One capture input shown as a video source. The input is held weakly (the capture-device
// manager owns it and drops it when the hardware goes); the source keeps the input's unique id
// and its last known "CaptureStream" state as text, so that it keeps its settings while the
// device is away, looks for it again on every update and binds to it, restored, once it is back.
// A bound source holds one open of the input, closed when the source goes.
//
// Threads: update, affect, start, stop and the XML calls on the render or message thread; device
// and stream events on whichever thread raised them, where they only tell the source's listeners
// (binding happens in update). Every use locks the weak input first, so an input dropped
// meanwhile is simply not live.
class CaptureDeviceVideoSource : public AutonomousVideoSource, public DeviceChangeListener, public CaptureStreamListener
{
public:
    // Shown when the host sets them; empty otherwise.
    static std::shared_ptr<Pixels> thumbnail;
    static std::shared_ptr<Pixels> thumbnailOffline;

    CaptureDeviceVideoSource();
    // Binds to the input, which the caller has opened for this source.
    explicit CaptureDeviceVideoSource(std::weak_ptr<CaptureDeviceInput> input);
    ~CaptureDeviceVideoSource() override;

    void setDevice(std::weak_ptr<CaptureDeviceInput> input);
    std::string getDeviceId() const;
    // Finds the input by the device id, restores its state (from the node's "CaptureStream"
    // child, or the stored text) and binds to it, opening it unless it is bound already. False
    // when the input is absent or will not open.
    bool updateDevice(const XmlNode* node);
    bool affectNoDevice(AffectorContext& context, AffectableGroup& group) { return false; }

    bool affect(AffectorContext& context, AffectableGroup& group) override;
    void release() override;
    void start(double phase, const TimeUnit& at, const TimeUnit& end) override;
    bool update(const TimeInfo& info, const Positions& positions) override;
    void stop(const TimeUnit& at) override;
    void matchSize(int width, int height, double frameRate) override;
    bool canMatchSize() const override;
    std::shared_ptr<ParamContainer> getSettings() override;
    std::string getDescription() override;
    bool hasCustomThumbnail() override { return true; }
    bool hasLiveThumbnail() override { return true; }
    std::shared_ptr<Pixels> getCustomThumbnail() override;
    XmlNode* writeStateDerived(XmlPool& pool, bool force) override;
    void readStateDerived(const XmlNode* node) override;

    void DeviceGotConnected(DeviceCategory category) override;
    void DeviceGotDisconnected(DeviceCategory category) override;
    void DeviceChanged(DeviceCategory category) override;
    using DeviceChangeListener::DeviceGotConnected;
    using DeviceChangeListener::DeviceGotDisconnected;

    void onCaptureStreamChanged(CaptureStream& stream) override;

private:
    std::shared_ptr<CaptureDeviceInput> liveInput() const;
    void listen();
    void contentChanged();

    void unbind();

    // The device id, the stream state text and the input. Hot-plug events bind on their own
    // thread while the render thread updates: updateLock (recursive) serialises binding and
    // guards the two texts, inputLock only the pointer, so that stream events raised under a
    // stream's own lock never wait for a binding in progress.
    struct Binding
    {
        mutable CriticalSection updateLock{ false, "CaptureDeviceVideoSource::binding" };
        std::string deviceId;
        std::string streamState;
        mutable std::mutex inputLock;
        std::weak_ptr<CaptureDeviceInput> input;
    };
    Binding binding;
};

} // namespace zk
