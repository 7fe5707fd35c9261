/*
 * Turns rendered pictures into packed YUV bytes for a capture output, using a render state that
 * exists only while the stream is open. openStream makes that state empty, begin sizes its targets
 * and pushes one, and end converts and delivers. A toggle kept between pictures picks the target:
 * in interlaced modes the first picture is only stored, and the second starts the merge. The usage
 * lock spans begin to end, so a successful begin must be followed by end on the same thread.
 */
#include "video/sources/capture/ZKCaptureDeviceOutput.h"

#include "effectlibrary/effects/ZKInterlace.h"
#include "gfx/ZKGfxObject.h"
#include "gfx/ZKOpenGL.h"
#include "gfx/ZKRenderTargetDeleter.h"
#include "gfx/buffer/ZKPixelReadback.h"
#include "gfx/effectlibrary/ZKFormatConversion.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/rendertarget/ZKRenderTarget.h"
#include "gfx/texture/ZKTexture.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParamView.h"

#include <cstring>

namespace zk {

// The GPU side of an open output: where pictures are drawn, merged and packed, and the read-back.
class CaptureDeviceOutput::Pimpl : public GfxObject
{
public:
    // Brings the targets and the read-back to this size and mode.
    void validate(TextureManager& textures, uint16_t width, uint16_t height, bool interlaced)
    {
        // Progressive pictures use the first target alone, so the toggle goes back in case an
        // interlaced pair was left half done.
        if (!interlaced)
            fieldToggle = true;
        ensure(frame, textures, width, height);
        if (interlaced)
        {
            ensure(secondField, textures, width, height);
            ensure(merge, textures, width, height);
        }
        else
        {
            secondField.reset();
            merge.reset();
        }
        // One RGBA texel of the packed target carries two pixels: 1920x1080 becomes 960x1080
        // texels of 4 bytes, 4,147,200 bytes in all. An odd width is rounded down.
        const uint16_t half = uint16_t(width / 2);
        ensure(yuv, textures, half, height);
        if (!readback || readback->getWidth() != half || readback->getHeight() != height)
        {
            // The smart pointer gives up ownership here and the manager does the deleting. On the
            // first call the pointer handed over is null.
            GfxObject::deleteUsingManager(readback.release());
            readback = PixelReadback::Create(half, height, GL_RGBA, GL_UNSIGNED_BYTE, false);
        }
    }

    void release() override
    {
        frame.reset();
        secondField.reset();
        merge.reset();
        yuv.reset();
        // The arrow call releases the read-back's own resources; the reset then deletes the
        // object, so the destructor later finds only a null pointer.
        if (readback)
            readback->release();
        readback.reset();
        toYUV->release();
        interlace->release();
        GfxObject::release();
    }

    ~Pimpl() override { GfxObject::deleteUsingManager(readback.release()); }

    bool fieldToggle = true;
    RenderTargetPtr frame;
    RenderTargetPtr secondField;
    RenderTargetPtr merge;
    RenderTargetPtr yuv;
    ManagedGfxObject<RGBtoYUV> toYUV;
    ManagedGfxObject<Interlace> interlace;
    std::unique_ptr<PixelReadback> readback;

private:
    static void ensure(RenderTargetPtr& target, TextureManager& textures, uint16_t width, uint16_t height)
    {
        // A valid target of the right size is kept, which lets begin call validate for every
        // picture without making new textures.
        if (target && target->isValid() && target->getWidth() == width && target->getHeight() == height)
            return;
        target.reset(new RenderTarget());
        // A zero side or a failed creation leaves the pointer null, and begin and end test for
        // that.
        if (width == 0 || height == 0 || !target->create2D(textures, width, height, Texture::RGBA8))
            target.reset();
    }
};

// Runs whenever renderState or retired is reset, so the GPU state is deleted through the manager
// and not by a plain delete.
void CaptureDeviceOutput::PimplDeleter::operator()(Pimpl* pimpl) const
{
    GfxObject::deleteUsingManager(pimpl);
}

CaptureDeviceOutput::CaptureDeviceOutput(CaptureDevice& device)
    : CaptureStream(device), colorRange(YUVUtils::createColorRangeChoice()),
      colorSpace(YUVUtils::createColorSpaceChoice())
{
    getParams()->addParam(colorRange, false);
    getParams()->addParam(colorSpace, false);
    getParams()->setViewForParam(colorRange, ParamView(static_cast<style::ControlType>(2)), false);
    getParams()->setViewForParam(colorSpace, ParamView(static_cast<style::ControlType>(2)), false);
}

CaptureDeviceOutput::~CaptureDeviceOutput() = default;

bool CaptureDeviceOutput::openStream()
{
    ScopedLock lock(getUsageLock());
    // No targets are made yet: the first begin does that, where a renderer is at hand. A new state
    // starts with the toggle true, at the first picture of a pair.
    renderState.reset(new Pimpl());
    return true;
}

bool CaptureDeviceOutput::closeStream()
{
    ScopedLock lock(getUsageLock());
    // Another thread waits at the lock until end, so this is true only for a close from the
    // drawing thread. Deleting the state now would destroy a target that is still pushed.
    if (drawing)
        retired = std::move(renderState);
    renderState.reset();
    return true;
}

bool CaptureDeviceOutput::begin(Renderer& renderer, const TimeInfo&)
{
    // Entered by hand because the lock must outlive this function; each failing path below has to
    // exit it itself.
    getUsageLock().enter();
    if (!renderState)
    {
        getUsageLock().exit();
        return false;
    }
    const auto [width, height] = getSize();
    renderState->validate(renderer.getTextureManager(), uint16_t(width), uint16_t(height),
                          getInterlaceMode() != Progressive);
    // The toggle is true for the first picture of a pair and for progressive ones, false for the
    // second picture.
    RenderTargetPtr& target = renderState->fieldToggle ? renderState->frame : renderState->secondField;
    if (!target || !renderer.pushRenderTarget(*target))
    {
        getUsageLock().exit();
        return false;
    }
    // The usage lock stays held until end.
    drawing = true;
    return true;
}

bool CaptureDeviceOutput::end(Renderer& renderer)
{
    // Leaves the lock that begin kept.
    struct Leave
    {
        CriticalSection& lock;
        ~Leave() { lock.exit(); }
    } leave{ getUsageLock() };
    drawing = false;
    // The pop comes before the parked state is dropped, since the pushed target belongs to that
    // state.
    renderer.popRenderTarget();
    if (!renderState)
    {
        // Closed while the picture was drawn: nothing goes out.
        retired.reset();
        return true;
    }
    Pimpl& state = *renderState;
    const InterlaceMode mode = getInterlaceMode();
    // First picture of a pair: nothing is sent, and the next begin draws into the second target.
    // Two pictures thus give one delivered frame.
    if (mode != Progressive && state.fieldToggle)
    {
        state.fieldToggle = false;
        return true;
    }
    const auto [width, height] = getSize();
    TextureRef picture;
    if (mode == Progressive || !state.secondField || !state.merge)
        picture = state.frame->getTextureRef(0);
    else
    {
        TextureRef first = state.frame->getTextureRef(0);
        TextureRef second = state.secondField->getTextureRef(0);
        Interlace& interlace = *state.interlace;
        // The field order decides the slots: with LowerFieldFirst the first picture goes to input
        // 1 and the second to input 0, otherwise the other way round.
        interlace.setInput(mode == LowerFieldFirst ? 1 : 0, first);
        interlace.setInput(mode == LowerFieldFirst ? 0 : 1, second);
        interlace.setSize(int(width), int(height));
        interlace.setOutputToCurrentBuffer(true);
        if (renderer.pushRenderTarget(*state.merge))
        {
            interlace.render(renderer);
            renderer.popRenderTarget();
        }
        // The inputs are cleared so that the effect does not go on referring to targets that a
        // later validate may replace.
        interlace.setInput(0, {});
        interlace.setInput(1, {});
        picture = state.merge->getTextureRef(0);
    }

    if (state.yuv && state.readback && renderer.pushRenderTarget(*state.yuv))
    {
        RGBtoYUV& toYUV = *state.toYUV;
        // Defaults come first, as they would overwrite the values set below. The two choices are
        // read for every frame sent, so a change takes effect with the next one.
        toYUV.toDefaults();
        toYUV.colorRange = colorRange->getValue();
        toYUV.colorSpace = colorSpace->getValue();
        toYUV.yuvMode = 2;
        toYUV.setSize(int(width / 2), int(height));
        toYUV.setInput(0, picture);
        toYUV.setOutputToCurrentBuffer(true);
        toYUV.render(renderer);
        toYUV.setInput(0, {});
        // The read must start while the packed target is still pushed. When no bytes can be had,
        // the frame is dropped and end still returns true.
        state.readback->startPixelRead();
        if (const void* bytes = state.readback->beginPixelProcessing())
        {
            processFrameData(bytes, size_t(height) * (width / 2) * 4);
            state.readback->endPixelProcessing();
        }
        renderer.popRenderTarget();
    }
    state.fieldToggle = true;
    return true;
}

void CaptureDeviceOutput::fillYUVblack(void* bytes, unsigned pixels)
{
    if (!bytes || pixels == 0)
        return;
    auto* out = static_cast<uint8_t*>(bytes);
    // Two bytes are written per pixel: a count of 2 gives 7F 10 7F 10. The buffer must hold twice
    // the count.
    for (unsigned i = 0; i < pixels; ++i)
    {
        out[2 * size_t(i)] = 0x7F;
        out[2 * size_t(i) + 1] = 0x10;
    }
}

} // namespace zk
