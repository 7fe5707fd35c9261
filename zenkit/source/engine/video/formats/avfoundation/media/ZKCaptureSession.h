#pragma once

// A capture session joins device inputs to video-data outputs: while it runs, every frame a
// device delivers goes to each output, which hands it to its sample-buffer delegate on the
// output's serial queue.
//
// Threads. Sessions, inputs and outputs may be used from any thread. Delegate calls run on the
// output's queue; once setSampleBufferDelegate returns, the old delegate is not called again
// (a call already running on the calling thread itself excepted). Once stopRunning returns, no
// new frame is queued for the session's outputs (frames already queued still reach the delegate
// that is set when they run). Unplugging a running session's device stops the session and calls
// its runtime-error handler on the unplugging thread.

#include "ZKCaptureDevice.h"
#include "ZKMediaError.h"
#include "ZKMediaPixelBuffer.h"
#include "ZKSerialQueue.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace zk::avl {

class CaptureDeviceInput
{
public:
    // Null, with the error, when the device is missing, unplugged or refuses.
    static std::shared_ptr<CaptureDeviceInput> create(std::shared_ptr<CaptureDevice> device, Error* error = nullptr);
    const std::shared_ptr<CaptureDevice>& device() const { return device_; }

private:
    explicit CaptureDeviceInput(std::shared_ptr<CaptureDevice> device) : device_(std::move(device)) {}
    std::shared_ptr<CaptureDevice> device_;
};

class VideoDataOutput;

class SampleBufferDelegate
{
public:
    virtual ~SampleBufferDelegate() = default;
    virtual void captureOutputDidOutputSampleBuffer(VideoDataOutput& output, const SampleBuffer& sample) = 0;
};

// What an output asks for; zero or Unknown leave the device's own. The fake devices deliver
// in their own size and pixel format: the settings are kept and reported, not applied.
struct VideoSettings
{
    int width = 0;
    int height = 0;
    PixelFormat pixelFormat = PixelFormat::Unknown;
};

class VideoDataOutput : public std::enable_shared_from_this<VideoDataOutput>
{
public:
    static std::shared_ptr<VideoDataOutput> create();

    // With discarding on (the default), a frame that arrives while the previous one still waits
    // on the queue is dropped; with it off, up to kMaxBacklog frames wait.
    void setAlwaysDiscardsLateVideoFrames(bool discard);
    bool alwaysDiscardsLateVideoFrames() const;
    static constexpr int kMaxBacklog = 8;

    // A null delegate or queue stops delivery. The output keeps the queue alive; the delegate
    // must outlive its registration.
    void setSampleBufferDelegate(SampleBufferDelegate* delegate, std::shared_ptr<SerialQueue> queue);
    SampleBufferDelegate* sampleBufferDelegate() const;
    std::shared_ptr<SerialQueue> sampleBufferCallbackQueue() const;

    void setVideoSettings(const VideoSettings& settings);
    VideoSettings videoSettings() const;

    uint64_t deliveredFrameCount() const { return delivered_.load(); }
    uint64_t droppedFrameCount() const { return dropped_.load(); }

private:
    friend class CaptureSession;
    VideoDataOutput() = default;
    void enqueue(const SampleBuffer& sample);
    void dispatch(const SampleBuffer& sample);

    mutable std::mutex m_;
    bool discardLate_ = true;
    std::shared_ptr<SerialQueue> queue_;
    VideoSettings settings_;
    int inFlight_ = 0;
    // Held around each delegate call and while the delegate changes.
    mutable std::recursive_mutex delegateLock_;
    SampleBufferDelegate* delegate_ = nullptr;
    std::atomic<uint64_t> delivered_{ 0 };
    std::atomic<uint64_t> dropped_{ 0 };
};

class CaptureSession : public std::enable_shared_from_this<CaptureSession>
{
public:
    static std::shared_ptr<CaptureSession> create();
    ~CaptureSession();
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    // One input per device; not null; not already in the session.
    bool canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const;
    bool addInput(const std::shared_ptr<CaptureDeviceInput>& input);
    void removeInput(const std::shared_ptr<CaptureDeviceInput>& input);
    std::vector<std::shared_ptr<CaptureDeviceInput>> inputs() const;

    bool canAddOutput(const std::shared_ptr<VideoDataOutput>& output) const;
    bool addOutput(const std::shared_ptr<VideoDataOutput>& output);
    void removeOutput(const std::shared_ptr<VideoDataOutput>& output);
    std::vector<std::shared_ptr<VideoDataOutput>> outputs() const;

    // Starts taking frames from the inputs' devices. When a device is unplugged the session
    // does not run and the runtime-error handler is called.
    void startRunning();
    void stopRunning();
    bool isRunning() const;

    void setRuntimeErrorHandler(std::function<void(const Error&)> handler);

private:
    friend class CaptureDevice;
    CaptureSession() = default;
    void deliver(const SampleBuffer& sample, const CaptureDevice& from);
    void deviceDisconnected(const CaptureDevice& device);
    void reportError(const Error& error);
    void stopLocked();

    mutable std::shared_mutex m_; // shared while delivering, exclusive to change
    bool running_ = false;
    std::vector<std::shared_ptr<CaptureDeviceInput>> inputs_;
    std::vector<std::shared_ptr<VideoDataOutput>> outputs_;
    std::mutex handlerLock_;
    std::function<void(const Error&)> onError_;
};

} // namespace zk::avl
