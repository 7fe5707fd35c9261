#pragma once

// A capture device that tests plug in, unplug and drive: it delivers frames in BGRA, RGBA or
// planar 4:2:0 to the running sessions that use it, one at a time on demand or at a steady rate
// from a thread of its own, or stops delivering (a lost signal). It can refuse its configuration
// lock or the making of a device input.
//
// Pattern frames: pixel (x, y) of frame n is R = x, G = y, B = n, A = 255 (each modulo 256) at
// the active format's size, laid out in the delivery format (planar frames carry the pattern's
// BT.601 video-range luma and chroma).

#include "ZKCaptureDevice.h"
#include "ZKMediaClock.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace zk::avl {

// An explicit frame. bytesPerRow 0 means tightly packed; empty bytes mean the pattern. Planar
// bytes are the Y rows then the interleaved CbCr rows, each plane at its own bytesPerRow.
struct FakeFrame
{
    int width = 0;
    int height = 0;
    PixelFormat format = PixelFormat::BGRA32;
    size_t bytesPerRow = 0;
    std::vector<uint8_t> bytes;
};

class FakeCamera : public CaptureDevice
{
public:
    static std::shared_ptr<FakeCamera> create(CaptureDeviceDescription description,
                                              std::shared_ptr<Clock> clock = Clock::monotonic());
    // Stops delivering and unplugs.
    ~FakeCamera() override;

    void plug() { connect(); }
    // Stops delivering, stops the running sessions that use the camera, then tells observers.
    void unplug();

    void setRefusesConfigurationLock(bool refuse) { refuseLock_ = refuse; }
    void setInputCreationError(std::optional<Error> error);
    std::optional<Error> inputCreationError() const override;

    // BGRA32 (default), RGBA32 or YUV420BiPlanar.
    void setDeliveryFormat(PixelFormat format);
    PixelFormat deliveryFormat() const;

    // One pattern frame now, on the calling thread; true when a running session took it.
    bool deliverFrame();
    // An explicit frame; false (nothing delivered) when its size, row length and bytes do not
    // make a whole picture or no running session took it.
    bool deliverFrame(const FakeFrame& frame);

    // Pattern frames at a steady rate from the camera's own thread until stopDelivering or
    // unplug. Rates outside 0.1..1000 are refused.
    bool startDelivering(double framesPerSecond);
    void stopDelivering();
    bool isDelivering() const;

    uint64_t framesDelivered() const { return delivered_.load(); }

    // The pattern colour (R, G, B, A) of pixel (x, y) in frame n.
    static void patternPixel(int x, int y, uint64_t frameIndex, uint8_t rgba[4]);

protected:
    std::optional<Error> configurationLockRefusal() const override;

private:
    FakeCamera(CaptureDeviceDescription description, std::shared_ptr<Clock> clock);
    std::shared_ptr<PixelBuffer> makePattern(int width, int height, PixelFormat format, uint64_t index) const;
    bool send(std::shared_ptr<PixelBuffer> image);

    const std::shared_ptr<Clock> clock_;
    std::atomic<bool> refuseLock_{ false };
    mutable std::mutex m_;
    std::optional<Error> inputError_;
    PixelFormat deliveryFormat_ = PixelFormat::BGRA32;
    std::atomic<uint64_t> frameIndex_{ 0 };
    std::atomic<uint64_t> delivered_{ 0 };

    mutable std::mutex deliveryLock_;
    std::condition_variable deliveryCv_;
    bool stopDelivery_ = false;
    std::thread deliveryThread_;
};

} // namespace zk::avl
