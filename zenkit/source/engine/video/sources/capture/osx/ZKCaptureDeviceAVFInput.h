#pragma once

// The input stream of one camera: a capture session with the camera's device input and a
// video-data output, its "Connection" (the camera's input sources) and "Format" (one choice per
// size, at the best rate the size offers) as parameters, and every delivered frame copied into
// the capture frame buffer; on the render thread the chain converts BGRA and RGBA frames and
// makes them opaque.
//
// Threads: the host thread constructs, opens, closes and changes parameters. Everything that
// touches the session runs as blocks on the input's serial queue, in the order queued, and so
// does the frame callback. openStream and the destructor wait for work still queued. The frame
// callback never takes the stream's usage lock: openStream waits for the queue while holding it.

#include "params/parameters/ZKParamBase.h"
#include "params/parameters/ZKParamChoice.h"
#include "video/formats/avfoundation/media/ZKCaptureSession.h"
#include "video/formats/avfoundation/media/ZKSerialQueue.h"
#include "video/sources/capture/ZKCaptureDeviceInput.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace zk {

class CaptureDeviceAVF;
class CaptureDeviceAVFInput;

// Hands the output's frames to the input: the output's sample-buffer delegate.
class CaptureDeviceAVFDelegateBridge
{
public:
    explicit CaptureDeviceAVFDelegateBridge(CaptureDeviceAVFInput& input);
    ~CaptureDeviceAVFDelegateBridge();
    CaptureDeviceAVFDelegateBridge(const CaptureDeviceAVFDelegateBridge&) = delete;
    CaptureDeviceAVFDelegateBridge& operator=(const CaptureDeviceAVFDelegateBridge&) = delete;

    avl::SampleBufferDelegate* getDelegate() const;

private:
    class Delegate;
    CaptureDeviceAVFInput& input;
    std::unique_ptr<Delegate> delegate;
};

class CaptureDeviceAVFInput : public CaptureDeviceInput, public ParamListener
{
public:
    CaptureDeviceAVFInput(CaptureDeviceAVF& device, const std::string& name);
    ~CaptureDeviceAVFInput() override;

    // Builds and starts the session; false (logged) when the camera gives no device input.
    bool openStream() override;
    // Queues the session's stop and teardown.
    bool closeStream() override;
    // Selects the first format nearest in width plus height; the rate plays no part.
    void matchSize(int width, int height, double rate) override;
    bool updateRenderChain(RenderPassChain& chain, Renderer& renderer, const TimeInfo& time, Texture& texture) override;
    void valueChanged(ParamBase& param, ChangeInfo info) override;

    // On the queue: one frame into the capture frame buffer.
    void captureOutputDidOutputSampleBufferFromConnection(avl::VideoDataOutput& output, const avl::SampleBuffer& sample);

    // Queues a stop of the session.
    void stopSession();
    // Starts the session at once when there is one and it is not running.
    void startSession();

    const std::shared_ptr<ParamChoice<unsigned long>>& getConnection() const { return connection; }
    const std::shared_ptr<ParamChoice<unsigned long>>& getFormat() const { return format; }
    // Null while closed.
    std::shared_ptr<avl::CaptureSession> getSession() const;
    std::shared_ptr<avl::VideoDataOutput> getOutput() const;
    avl::SerialQueue& getQueue() { return *queue; }
    // Blocks queued and not finished yet.
    int32_t getPendingWork() const { return pending.load(); }
    // Frames refused because their size does not fit the frame buffer's fields.
    uint64_t getDroppedFrames() const { return dropped.load(); }
    // Waits until every block queued before the call has run.
    void waitForQueue() { queue->drain(); }

private:
    // Counts the block in the pending work while it waits and runs.
    void enqueue(std::function<void()> block);
    void updateConnection();
    void updateFormat();
    void stopBlock();

    // Held by the input itself: queued blocks may run after the device has gone.
    const std::shared_ptr<avl::CaptureDevice> camera;
    std::shared_ptr<ParamChoice<unsigned long>> connection;
    std::shared_ptr<ParamChoice<unsigned long>> format;
    // Set and reset on the host thread in openStream and on the queue; read by tests anywhere.
    mutable std::mutex sessionLock;
    std::shared_ptr<avl::CaptureSession> session;
    std::shared_ptr<avl::CaptureDeviceInput> deviceInput;
    std::shared_ptr<avl::VideoDataOutput> output;
    std::shared_ptr<avl::SerialQueue> queue;
    std::atomic<int32_t> pending{ 0 };
    std::atomic<uint64_t> dropped{ 0 };
    std::unique_ptr<CaptureDeviceAVFDelegateBridge> bridge;
};

} // namespace zk
