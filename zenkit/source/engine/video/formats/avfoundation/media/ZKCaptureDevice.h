#pragma once

// Capture devices: what a camera says about itself (unique id, maker, name, media types, input
// sources, formats with frame-rate ranges), its active source and format behind a configuration
// lock, and the process-wide list of connected devices. Devices here are fakes (FakeCamera) that
// tests plug in and unplug; the list announces each change to its connection observers, which is
// where hot-plug notices are raised.
//
// All calls are safe from any thread. Connection observers run on the thread that plugs or
// unplugs, with no layer lock held.

#include "ZKMediaAsset.h"
#include "ZKMediaError.h"
#include "ZKMediaPixelBuffer.h"
#include "ZKMediaTime.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zk::avl {

class CaptureSession;

struct FrameRateRange
{
    double minFrameRate = 0;
    double maxFrameRate = 0;
};

struct CaptureFormat
{
    int32_t width = 0;
    int32_t height = 0;
    uint32_t mediaSubType = fourCC("420v");
    std::vector<FrameRateRange> videoSupportedFrameRateRanges;
};

struct InputSource
{
    std::string inputSourceID;
    std::string localizedName;
};

// A delivered frame: its image and when it was captured (on the device's clock).
class SampleBuffer
{
public:
    SampleBuffer() = default;
    SampleBuffer(std::shared_ptr<PixelBuffer> image, const Time& presentationTime)
        : image_(std::move(image)), time_(presentationTime)
    {
    }
    const std::shared_ptr<PixelBuffer>& imageBuffer() const { return image_; }
    Time presentationTimeStamp() const { return time_; }
    bool isValid() const { return image_ != nullptr; }

private:
    std::shared_ptr<PixelBuffer> image_;
    Time time_;
};

// What a device is; fixed when it is made.
struct CaptureDeviceDescription
{
    std::string uniqueID;
    std::string manufacturer;
    std::string localizedName;
    std::vector<MediaType> mediaTypes{ MediaType::Video };
    std::vector<InputSource> inputSources;
    int activeInputSource = -1; // index into inputSources, -1 for none
    std::vector<CaptureFormat> formats;
    int activeFormat = 0; // index into formats
};

class CaptureDevice : public std::enable_shared_from_this<CaptureDevice>
{
public:
    virtual ~CaptureDevice();
    CaptureDevice(const CaptureDevice&) = delete;
    CaptureDevice& operator=(const CaptureDevice&) = delete;

    // Connected devices in the order they were plugged in.
    static std::vector<std::shared_ptr<CaptureDevice>> devices();
    static std::shared_ptr<CaptureDevice> deviceWithUniqueID(const std::string& uniqueID);

    using ConnectionObserver = std::function<void(const std::shared_ptr<CaptureDevice>& device, bool connected)>;
    // Returns a token for removeConnectionObserver. Observers are called after the list changed.
    static uint64_t addConnectionObserver(ConnectionObserver observer);
    static void removeConnectionObserver(uint64_t token);

    const std::string& uniqueID() const { return description_.uniqueID; }
    const std::string& manufacturer() const { return description_.manufacturer; }
    const std::string& localizedName() const { return description_.localizedName; }
    const std::vector<MediaType>& mediaTypes() const { return description_.mediaTypes; }
    bool hasMediaType(MediaType type) const;
    bool isConnected() const;

    const std::vector<InputSource>& inputSources() const { return description_.inputSources; }
    std::optional<InputSource> activeInputSource() const;
    const std::vector<CaptureFormat>& formats() const { return description_.formats; }
    std::optional<CaptureFormat> activeFormat() const;
    int activeFormatIndex() const;

    // The configuration lock nests; false (and the error) when the device refuses it.
    bool lockForConfiguration(Error* error = nullptr);
    void unlockForConfiguration();
    bool isLockedForConfiguration() const;
    // Need the configuration lock; false without it or for a source or index not in the lists.
    bool setActiveInputSource(const InputSource& source);
    bool setActiveFormat(size_t formatIndex);

    // Why a device input cannot be made now (empty when it can).
    virtual std::optional<Error> inputCreationError() const;

protected:
    explicit CaptureDevice(CaptureDeviceDescription description);

    // For devices that come and go.
    void connect();
    void disconnect();
    // Hands a frame to every running session that uses this device; the number of sessions.
    size_t deliver(const SampleBuffer& sample);
    // Why the configuration lock is refused now (empty when it is granted).
    virtual std::optional<Error> configurationLockRefusal() const { return std::nullopt; }

private:
    friend class CaptureSession;
    void attach(const std::shared_ptr<CaptureSession>& session);
    void detach(const CaptureSession* session);

    const CaptureDeviceDescription description_;
    mutable std::mutex m_;
    bool connected_ = false;
    int activeSource_ = -1;
    int activeFormat_ = 0;
    int lockDepth_ = 0;
    std::vector<std::weak_ptr<CaptureSession>> sessions_;
};

} // namespace zk::avl
