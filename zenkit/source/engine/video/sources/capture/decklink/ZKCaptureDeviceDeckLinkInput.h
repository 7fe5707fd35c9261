#pragma once

// The input stream of one DeckLink card: its video modes and input connections as parameters,
// capture started and stopped through the card's IDeckLinkInput, format detection followed
// (a new mode, or a switch between YUV and RGB 4:4:4), frames copied into the capture frame buffer
// on the API's capture thread and, on the render thread, converted to RGBA (and deinterlaced
// when asked) in the input's render chain.
//
// Threads: VideoInputFrameArrived and VideoInputFormatChanged run on the API's capture thread;
// the format change holds the stream's usage lock. updateRenderChain runs on the render thread
// and reads the RGB flag, which the capture thread writes, atomically.

#include "gfx/texture/ZKYUVColor.h"
#include "params/parameters/ZKParamBase.h"
#include "params/parameters/ZKParamChoice.h"
#include "video/sources/capture/ZKCaptureDeviceInput.h"
#include "video/sources/capture/decklink/ZKDeckLinkHelpers.h"

#include <atomic>
#include <memory>

namespace zk {

class CaptureDeviceDeckLink;

class CaptureDeviceDeckLinkInput : public CaptureDeviceInput, public IDeckLinkInputCallback, public ParamListener
{
public:
    // The deleter force-closes the stream and then releases the object, which goes once the API
    // has let go of it too.
    static std::shared_ptr<CaptureDeviceDeckLinkInput> create(CaptureDeviceDeckLink& device, IDeckLinkInput* input);

    bool openStream() override;
    bool closeStream() override;
    void changeVideoMode(IDeckLinkDisplayMode* mode);
    bool updateRenderChain(RenderPassChain& chain, Renderer& renderer, const TimeInfo& time, Texture& texture) override;

    HRESULT VideoInputFormatChanged(uint32_t events, IDeckLinkDisplayMode* mode, uint32_t flags) override;
    HRESULT VideoInputFrameArrived(IDeckLinkVideoInputFrame* frame, IDeckLinkAudioInputPacket* audio) override;
    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;

    void valueChanged(ParamBase& param, ChangeInfo info) override;

    const std::shared_ptr<ParamChoice<int>>& getVideoFormat() const { return videoFormat; }
    const std::shared_ptr<ParamChoice<int>>& getConnection() const { return connection; }
    const std::shared_ptr<ParamChoice<YUVColorSpace>>& getColorSpace() const { return colorSpace; }
    const std::shared_ptr<ParamChoice<YUVColorRange>>& getColorRange() const { return colorRange; }
    bool isRGB() const { return rgb.load(std::memory_order_acquire); }
    bool hasFormatDetection() const { return formatDetection; }

protected:
    CaptureDeviceDeckLinkInput(CaptureDeviceDeckLink& device, IDeckLinkInput* input);
    ~CaptureDeviceDeckLinkInput() override;

private:
    DeckLinkPixelFormat capturePixelFormat() const;
    uint32_t inputFlags() const;

    std::shared_ptr<ParamChoice<int>> videoFormat;
    std::shared_ptr<ParamChoice<int>> connection;
    std::shared_ptr<ParamChoice<YUVColorSpace>> colorSpace;
    std::shared_ptr<ParamChoice<YUVColorRange>> colorRange;
    IDeckLinkInput* input;
    IDeckLinkConfiguration* configuration = nullptr;
    bool formatDetection = false;
    // Written on the capture thread, read on the render thread.
    std::atomic<bool> rgb{ false };
    DeckLinkRefCount refs{};
};

} // namespace zk
