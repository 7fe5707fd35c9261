#pragma once

#include "core/signals/ZKBroadcaster.h"
#include "core/threads/ZKCriticalSection.h"
#include "core/devices/ZKDeviceChange.h"
#include "video/sources/ZKSourceFactory.h"
#include "video/sources/capture/ZKCaptureDeviceEnumerator.h"
#include "video/sources/capture/ZKCaptureStream.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zk {

class CaptureDevice;
class CaptureDeviceInput;
class CaptureDeviceOutput;
class DeviceChangeDetector;

// The library's one registry of capture hardware. It owns the device enumerators and their
// devices, lists every device's streams as flat input and output lists, scans again when the
// device-change detector or an enumerator reports hot-plug, and announces a changed set of
// streams as device-change events of category 1 on its own broadcaster (which the root adds to
// the detector). As a source factory it turns an input's unique id or a saved "CaptureSource"
// element into a capture-device video source.
//
// Threads: hot-plug and stream changes arrive on whatever thread reports them; the device lock
// "CaptureDeviceManager::DeviceInfo" (recursive) guards the enumerators, devices and lists and is
// held across an enumerator's updateDeviceList, so the enumerator may call back on that thread.
// Stream pointers handed out are weak: lock them before use, a device may go at any time.
class CaptureDeviceManager : public SourceFactory,
                             public DeviceChangeListener,
                             public CaptureDeviceEnumeratorListener,
                             public CaptureStreamListener
{
public:
    using StreamBroadcaster = Broadcaster<CaptureStreamListener, 64, 64>;

    // Registers with the detector, creates the platform's enumerators and scans once.
    explicit CaptureDeviceManager(DeviceChangeDetector& detector);
    ~CaptureDeviceManager() override;

    CaptureDeviceManager(const CaptureDeviceManager&) = delete;
    CaptureDeviceManager& operator=(const CaptureDeviceManager&) = delete;

    size_t getNumInputDevices() const;
    size_t getNumOutputDevices() const;
    // Empty when the index is not below the count.
    std::weak_ptr<CaptureDeviceInput> getDeviceInput(size_t index) const;
    std::weak_ptr<CaptureDeviceOutput> getDeviceOutput(size_t index) const;
    // The first live stream in list order with exactly this unique id; empty when none.
    std::weak_ptr<CaptureDeviceInput> getDeviceInput(const std::string& uniqueId) const;
    std::weak_ptr<CaptureDeviceOutput> getDeviceOutput(const std::string& uniqueId) const;

    // Rebuilds the stream lists from every enumerator; true when an enumerator reported a
    // change. False at once after release.
    bool refreshDevices();
    void stopEnumeratingDevices();
    // From here on inert: no enumerators, devices or streams, and refreshes do nothing.
    void release();
    void clearDevices();

    // One more enumerator after the platform's own (the test device kind comes in this way):
    // listened to, listed last, and scanned at once without an announcement, as at construction.
    // Nothing after release.
    void addEnumerator(std::shared_ptr<CaptureDeviceEnumerator> enumerator);

    // Category-1 announcements; the root adds it to the detector as one more detector, without
    // ownership (the manager owns it).
    DeviceChangeBroadcaster& getDeviceChangeBroadcaster() { return deviceChanges; }
    // Every change of every listed stream.
    StreamBroadcaster& getStreamBroadcaster() { return streamChanges; }

    // SourceFactory. The sources are new and owned by the caller.
    VideoSource* createSource(const std::string& uniqueId) override;
    VideoSource* createSourceFromXML(const XmlNode* node) override;
    VideoSource* createSource(std::weak_ptr<XmlState> preset) override;
    XmlNode* saveSourceToXML(XmlPool& pool, XmlCapable* capable) override;

    // DeviceChangeListener: USB, PCI and category-5 changes make a scan.
    void DeviceGotConnected(DeviceCategory category) override;
    void DeviceGotDisconnected(DeviceCategory category) override;
    using DeviceChangeListener::DeviceGotConnected;
    using DeviceChangeListener::DeviceGotDisconnected;

    // CaptureDeviceEnumeratorListener: scan, and announce when something changed.
    void onCaptureDeviceAdded() override;
    void onCaptureDeviceRemoved() override;

    // CaptureStreamListener: relayed on the stream broadcaster.
    void onCaptureStreamChanged(CaptureStream& stream) override;

private:
    static bool isHotplugCategory(DeviceCategory category);
    void addEnumeratorLocked(std::shared_ptr<CaptureDeviceEnumerator> enumerator);
    void unsubscribeStreamsLocked();

    DeviceChangeBroadcaster deviceChanges;
    StreamBroadcaster streamChanges;
    std::atomic<bool> released{ false };
    DeviceChangeDetector& detector;

    struct DeviceInfo
    {
        mutable CriticalSection lock{ false, "CaptureDeviceManager::DeviceInfo" };
        std::vector<std::shared_ptr<CaptureDeviceEnumerator>> enumerators;
        std::map<std::string, std::vector<std::shared_ptr<CaptureDevice>>> devices;
        std::vector<std::weak_ptr<CaptureDeviceInput>> inputs;
        std::vector<std::weak_ptr<CaptureDeviceOutput>> outputs;
    };
    DeviceInfo info;
};

} // namespace zk
