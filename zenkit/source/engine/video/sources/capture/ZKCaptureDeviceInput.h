#pragma once

#include "affector/ZKAffector.h"
#include "animation/time/ZKTimeInfo.h"
#include "gfx/buffer/ZKCaptureFrameBuffer.h"
#include "gfx/texture/ZKTexture.h"
#include "params/parameters/ZKParameter.h"
#include "video/sources/capture/ZKCaptureStream.h"

#include <memory>
#include <mutex>

namespace zk {

class CaptureDeviceInputExtension;
class Renderer;
class RenderPassChain;
class SourceInfo;

// An input connector: a driver thread puts frames into the capture frame buffer; the render
// thread takes the newest one once per update, runs it through the input's own render chain
// (which the device class sets up in updateRenderChain: format conversion, deinterlacing) and
// leaves the result in the affectable group. Interlaced input takes a new frame at most every
// second update; the update between shows the other field of the same frame.
//
// Threads: update, getTexture and affect run on the render thread; the frame buffer is filled on
// the device's thread (under the usage lock); closeStream may run on any thread.
class CaptureDeviceInput : public CaptureStream, public Affector
{
public:
    explicit CaptureDeviceInput(CaptureDevice& device);
    ~CaptureDeviceInput() override;

    // The run count: while any consumer runs, frames are uploaded asynchronously.
    void start(double phase, const TimeUnit& at, const TimeUnit& end) override;
    void stop(const TimeUnit& at) override;

    // Asks the device for a mode of that size and rate; nothing here.
    virtual void matchSize(int width, int height, double fps) {}
    bool canMatchSize() const { return canMatch; }

    // "CaptureDeviceInput", the display name, "Capture Device Description", the unique id and
    // "Capture Devices".
    SourceInfo getSourceInfo() const;
    // The source extension that offers this input, made on first use.
    std::shared_ptr<CaptureDeviceInputExtension> getExtension();

    // A texture of the newest frame not taken yet (its size becomes the stream's); empty when
    // there is none.
    TextureRef getTexture(Renderer& renderer, const TimeInfo& time);
    void update(const TimeInfo& time);
    // Adds the newest output (fetching and rendering a new frame when one is due) to the group;
    // true when there is something to show.
    bool affect(AffectorContext& context, AffectableGroup& group) override;
    // True for progressive input; for interlaced input, whether this update fetched the frame
    // (so the first field is the one to show).
    bool renderFirstField(const TimeInfo& time) const;

    CaptureFrameBuffer& getFrameBuffer() { return frameBuffer; }
    const std::shared_ptr<Param<bool>>& getDeinterlaceParam() const { return deinterlace; }
    // Empty until the first frame needed it.
    std::shared_ptr<RenderPassChain> getRenderChain() const { return chain; }
    TextureRef getLastOutput() const;

protected:
    // The device class brings the chain up to date for this frame; false keeps the previous
    // output on show.
    virtual bool updateRenderChain(RenderPassChain& chain, Renderer& renderer, const TimeInfo& time,
                                   Texture& frame) = 0;
    // Puts a deinterlace pass for the stream's field order into the chain while "Deinterlace" is on
    // and the signal is interlaced, and takes it out otherwise; false when the pass cannot be made.
    bool updateDeinterlacePass(RenderPassChain& chain, const TimeInfo& time);
    bool openStream() override { return true; }
    // Drops the current frame and the last output.
    bool closeStream() override;

    void setCanMatchSize(bool can) { canMatch = can; }

private:
    std::shared_ptr<RenderPassChain> chain;
    std::shared_ptr<Param<bool>> deinterlace;
    CaptureFrameBuffer frameBuffer;
    bool canMatch = false;
    // Render thread only.
    TimeInfo lastFetch;
    TimeInfo currentTime;
    // The frames, also dropped by closeStream on another thread.
    mutable std::mutex frameLock;
    TextureRef currentFrame;
    TextureRef lastOutput;
    uint64_t closeCount = 0;
    std::shared_ptr<CaptureDeviceInputExtension> extension;
};

} // namespace zk
