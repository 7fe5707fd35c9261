#pragma once

// Input streams of an AJA card: the connector, reference and ring size as parameters, the
// connector routed to the stream's frame stores when it opens, a worker thread that moves frames
// off the card's AutoCirculate ring straight into the capture frame buffer, and, when drawn, a
// YUV-to-RGB conversion and (for interlaced signals) a deinterlace pass in the render chain.
//
// Threads: open, close and parameter changes run on whichever thread opens the stream or
// changes the parameter. The worker calls only the card, the frame buffer's visit and the
// stream's size, interlace mode and the "Deinterlace" enabled state. updateRenderChain runs on
// the render thread and reads the colour parameters and the interlace mode. The connection list
// has a lock of its own since the device reads it on other streams' threads.

#include "gfx/buffer/ZKCaptureFrameBuffer.h"
#include "gfx/texture/ZKYUVColor.h"
#include "params/parameters/ZKParamBase.h"
#include "params/parameters/ZKParamChoice.h"
#include "video/sources/capture/ZKCaptureDeviceInput.h"
#include "video/sources/capture/aja/ZKCaptureDeviceAJA.h"
#include "core/threads/ZKThread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zk {

// A frame-buffer visitor that hands the buffer to a function.
class CaptureFrameBufferVisitorLambda : public CaptureFrameBufferVisitor
{
public:
    using Function = std::function<void(void* buffer, uint32_t size)>;
    explicit CaptureFrameBufferVisitorLambda(Function function) : function(std::move(function)) {}
    ~CaptureFrameBufferVisitorLambda() override = default;
    void visitFrameBuffer(void* destination, uint32_t size) override
    {
        if (function)
            function(destination, size);
    }

private:
    Function function;
};

class CaptureDeviceAJAInputBase : public CaptureDeviceInput, public ParamListener
{
public:
    class Thread : public zk::Thread
    {
    public:
        explicit Thread(CaptureDeviceAJAInputBase& input);
        ~Thread() override;
        void run() override;

    private:
        CaptureDeviceAJAInputBase& input;
    };

    CaptureDeviceAJAInputBase(CaptureDeviceAJA& device, const std::string& uniqueId, const std::string& displayName,
                              uint32_t streamNumber);
    ~CaptureDeviceAJAInputBase() override;

    bool openStream() override;
    bool closeStream() override;
    bool updateRenderChain(RenderPassChain& chain, Renderer& renderer, const TimeInfo& time, Texture& texture) override;

    void valueChanged(ParamBase& param, ChangeInfo info) override;

    // Enables the "Connection" choice of that connector name: always when keepOwn and this
    // in-use stream is on it, otherwise as available says.
    virtual void updateConnectionAvailability(const std::string& name, bool available, bool keepOwn);
    // The source crosspoints of the current connections, in order.
    virtual std::vector<NTV2OutputCrosspointID> getCrosspoints() const;
    // Intermediate widgets of a four-link route; empty for a single link.
    virtual std::vector<ViaCrosspoint> getCrosspointsVia() const;
    // Rebuilds the connection list from the "Connection" value.
    virtual void updateConnections() = 0;

    uint32_t getStreamNumber() const { return streamNumber; }
    // Frame stores in capture mode with 8-bit YCbCr, following the signal's format when there is one.
    void prepareFramebuffer();
    bool usesFramebufferChannel(NTV2Channel channel) const;
    bool usesFramebufferChannel(const std::vector<NTV2Channel>& channels) const;
    // True when one of the stream's connections has that connection's name.
    bool usesConnection(const CaptureDeviceAJA::InputConnection& connection) const;

    const std::vector<NTV2Channel>& getFramebufferChannels() const { return framebufferChannels; }
    std::vector<CaptureDeviceAJA::InputConnection> getConnections() const;
    CaptureDeviceAJA& getAJADevice() const { return device; }
    bool hasWorker() const { return worker != nullptr; }

    const std::shared_ptr<ParamChoice<int>>& getVideoFormat() const { return videoFormat; }
    const std::shared_ptr<ParamChoice<unsigned long>>& getConnection() const { return connection; }
    const std::shared_ptr<ParamChoice<unsigned long>>& getReference() const { return reference; }
    const std::shared_ptr<ParamChoice<YUVColorSpace>>& getColorSpace() const { return colorSpace; }
    const std::shared_ptr<ParamChoice<YUVColorRange>>& getColorRange() const { return colorRange; }
    const std::shared_ptr<ParamChoice<int>>& getHardwareBuffers() const { return hardwareBuffers; }

protected:
    // One turn of the worker's loop: waits for an interrupt or moves one frame.
    void captureOnce(AUTOCIRCULATE_TRANSFER& transfer, NTV2InputSource source, bool quad);
    // Each concrete destructor stops the worker before its own part goes.
    void stopWorker();
    void setConnections(std::vector<CaptureDeviceAJA::InputConnection> list);
    // The device when it is still there (a stream may outlive it), else null.
    CaptureDeviceAJA* liveDevice() const;

    CaptureDeviceAJA& device;
    const uint32_t streamNumber;
    std::unique_ptr<Thread> worker;
    std::shared_ptr<ParamChoice<int>> videoFormat;
    std::shared_ptr<ParamChoice<unsigned long>> connection;
    std::shared_ptr<ParamChoice<unsigned long>> reference;
    std::shared_ptr<ParamChoice<YUVColorSpace>> colorSpace;
    std::shared_ptr<ParamChoice<YUVColorRange>> colorRange;
    std::shared_ptr<ParamChoice<int>> hardwareBuffers;
    std::vector<NTV2Channel> framebufferChannels;
    // The ring's frame count of the current open, for the worker (the parameter may change under it).
    std::atomic<uint32_t> ringFrames{ 4 };

private:
    mutable std::mutex connectionLock;
    std::vector<CaptureDeviceAJA::InputConnection> connections;
};

class CaptureDeviceAJAInput : public CaptureDeviceAJAInputBase
{
public:
    CaptureDeviceAJAInput(CaptureDeviceAJA& device, const std::string& uniqueId, const std::string& displayName,
                          uint32_t streamNumber);
    ~CaptureDeviceAJAInput() override;
    void updateConnections() override;
};

// A four-link input for 4K signals; the device recognises it but does not make it.
class CaptureDeviceAJAInputQuadStream : public CaptureDeviceAJAInputBase
{
public:
    struct InputConnectionQuad
    {
        std::string name;
        std::vector<const CaptureDeviceAJA::InputConnection*> connections;
        std::vector<NTV2OutputCrosspointID> crosspoints;
        std::vector<ViaCrosspoint> via;
        uint32_t streamNumber;
    };
    static std::vector<InputConnectionQuad> videoInputConnectionQuadTypes;

    CaptureDeviceAJAInputQuadStream(CaptureDeviceAJA& device, const std::string& uniqueId,
                                    const std::string& displayName, uint32_t streamNumber);
    ~CaptureDeviceAJAInputQuadStream() override;

    void updateConnectionAvailability(const std::string& name, bool available, bool keepOwn) override;
    std::vector<NTV2OutputCrosspointID> getCrosspoints() const override;
    std::vector<ViaCrosspoint> getCrosspointsVia() const override;
    void updateConnections() override;

private:
    const InputConnectionQuad* selectedRow() const;
};

} // namespace zk
