#pragma once

// The playout streams of an AJA card. The render side hands each packed 8-bit 4:2:2 picture to
// processFrameData, which keeps exactly one pending frame in a page-aligned buffer; the
// "AJA Playback thread" moves that frame into the card's AutoCirculate playout ring whenever two
// or more ring slots are free, pauses playout when the ring runs dry and resumes it once the ring
// is full to one free slot.
//
// Threads: processFrameData runs on the render thread, the worker on its own thread,
// prepareFramebuffer on the thread that opens the stream or sets "Video Format". All three take
// the output buffer lock around the buffer and the pending flag; the worker holds it across the
// transfer so the buffer is never replaced or rewritten mid-transfer. Only the worker makes the
// ring's status, pause, resume and wait calls.

#include "core/memory/ZKAlignedMemory.h"
#include "core/threads/ZKCriticalSection.h"
#include "core/threads/ZKThread.h"
#include "params/parameters/ZKParamBase.h"
#include "params/parameters/ZKParamChoice.h"
#include "video/sources/capture/ZKCaptureDeviceOutput.h"
#include "video/sources/capture/aja/ZKCaptureDeviceAJA.h"
#include "video/sources/capture/aja/ntv2/ZKNTV2.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zk {

class CaptureDeviceAJAOutputBase : public CaptureDeviceOutput, public ParamListener
{
public:
    // The worker that feeds the playout ring while the stream is open.
    class Thread : public zk::Thread
    {
    public:
        explicit Thread(CaptureDeviceAJAOutputBase& output);
        // Stops the loop before the members it uses go.
        ~Thread() override;
        void run() override;

        // Fixed at open: the channel that drives the ring and the quad layout.
        NTV2Channel channel = NTV2_CHANNEL1;
        bool quad = false;
        bool quadSquares = false; // 4K squares rather than two-sample interleave

    private:
        CaptureDeviceAJAOutputBase& output;
    };

    CaptureDeviceAJAOutputBase(CaptureDeviceAJA& device, const std::string& uniqueId, const std::string& displayName,
                               uint32_t streamNumber);
    ~CaptureDeviceAJAOutputBase() override;

    // Keeps the bytes as the pending frame when they are one picture of the current format
    // (height x (width / 2) x 4), otherwise makes the pending frame black; false (nothing kept)
    // while there is no frame buffer yet.
    bool processFrameData(const void* bytes, size_t length) override;

    void valueChanged(ParamBase& param, ChangeInfo info) override;
    virtual void updateConnections() = 0;
    // The device's verdict on one connector; an in-use stream keeps its own connector when
    // keepOwn is set.
    virtual void updateConnectionAvailability(const std::string& connectorName, bool available, bool keepOwn);
    virtual std::vector<NTV2InputCrosspointID> getCrosspoints() const;
    virtual std::vector<ViaCrosspoint> getCrosspointsVia() const;
    virtual std::vector<NTV2Channel> getFramebuffers() const;

    uint32_t getStreamNumber() const { return streamNumber; }
    // Under the output buffer lock: enables the frame stores in display mode with the selected
    // format and replaces the frame buffer with a black one of that format.
    void prepareFramebuffer();
    bool usesFramebufferChannel(NTV2Channel channel) const;
    bool usesFramebufferChannel(const std::vector<NTV2Channel>& channels) const;
    // Outputs never exclude each other by connector.
    bool usesConnection(const CaptureDeviceAJA::OutputConnection& connection) const;
    std::vector<CaptureDeviceAJA::OutputConnection> getConnections() const;

    const std::shared_ptr<ParamChoice<int>>& getVideoFormat() const { return videoFormat; }
    const std::shared_ptr<ParamChoice<unsigned long>>& getConnection() const { return connection; }
    const std::shared_ptr<ParamChoice<unsigned long>>& getReference() const { return reference; }
    const std::shared_ptr<ParamChoice<int>>& getHardwareBuffers() const { return hardwareBuffers; }

    // For tests and the bench: whether a frame waits for the card, and the buffer's size.
    bool isFramePending() const;
    uint32_t getFrameBufferSize() const;

protected:
    bool openStream() override;
    bool closeStream() override;

    // The frame-buffer channels; the first drives AutoCirculate.
    void setFramebufferChannels(std::vector<NTV2Channel> channels);
    void setConnections(std::vector<CaptureDeviceAJA::OutputConnection> connections);

    CaptureDeviceAJA& device;

private:
    friend class Thread;
    void runWorker(Thread& thread);
    // The device, or null once it has gone (a stream may outlive it).
    CaptureDeviceAJA* liveDevice(const ChangeInfo& info) const;

    const uint32_t streamNumber;
    std::unique_ptr<Thread> worker;
    mutable CriticalSection outputBufferLock{ false, "CaptureDeviceAJAOutputBase.outputBufferLock" };
    std::unique_ptr<AlignedMemory> frameBuffer;
    bool framePending = false;

protected:
    std::shared_ptr<ParamChoice<int>> videoFormat;
    std::shared_ptr<ParamChoice<unsigned long>> connection;
    std::shared_ptr<ParamChoice<unsigned long>> reference;
    std::shared_ptr<ParamChoice<int>> hardwareBuffers;

private:
    // Read by the device and the worker while a parameter change may rebuild them.
    mutable std::mutex listLock;
    std::vector<NTV2Channel> framebufferChannels;
    std::vector<CaptureDeviceAJA::OutputConnection> connections;
};

// One frame store playing out of one connector.
class CaptureDeviceAJAOutput : public CaptureDeviceAJAOutputBase
{
public:
    CaptureDeviceAJAOutput(CaptureDeviceAJA& device, const std::string& uniqueId, const std::string& displayName,
                           uint32_t streamNumber);
    ~CaptureDeviceAJAOutput() override;

    void updateConnections() override;
};

// Four frame stores playing one 4K picture out of a group of connectors.
class CaptureDeviceAJAOutputQuadStream : public CaptureDeviceAJAOutputBase
{
public:
    struct OutputConnectionQuad
    {
        std::string name;
        std::vector<const CaptureDeviceAJA::OutputConnection*> connections;
        std::vector<NTV2InputCrosspointID> sinkCrosspoints;
        std::vector<ViaCrosspoint> via;
        uint32_t streamNumber = 0; // offered only to this stream
    };

    CaptureDeviceAJAOutputQuadStream(CaptureDeviceAJA& device, const std::string& uniqueId,
                                     const std::string& displayName, uint32_t streamNumber);
    ~CaptureDeviceAJAOutputQuadStream() override;

    void updateConnections() override;
    // The device does not enable quad choices one by one.
    void updateConnectionAvailability(const std::string& connectorName, bool available, bool keepOwn) override;
    std::vector<NTV2InputCrosspointID> getCrosspoints() const override;
    std::vector<ViaCrosspoint> getCrosspointsVia() const override;
    std::vector<NTV2Channel> getFramebuffers() const override;

    // Built by the first quad output constructed; a copy.
    static std::vector<OutputConnectionQuad> getOutputConnectionQuadTypes();

private:
    // The quad row selected in "Connection", or null.
    const OutputConnectionQuad* selectedRow() const;
};

} // namespace zk
