/*
 * Carries captured frames to the render side: update notes the time, then affect fetches a frame
 * when one is due, runs it through the input's render chain and adds the result to the caller's
 * group. Whether a frame is due follows from comparing the noted time with that of the last fetch,
 * so update has to come before affect. The frames are shared with closeStream; frameLock guards
 * them, and closeCount tells affect that a close came in while it was rendering.
 */
#include "video/sources/capture/ZKCaptureDeviceInput.h"

#include "affector/ZKAffectable.h"
#include "affector/ZKAffectableGroup.h"
#include "affector/context/ZKAffectorContext.h"
#include "affector/visitors/ZKGetFirstVideoTexture.h"
#include "ZKRenderPassChain.h"
#include "ZKRenderPassChainUtils.h"
#include "effectlibrary/effects/ZKDeinterlace.h"
#include "gfx/renderer/ZKContext.h"
#include "core/ZKLogger.h"
#include "params/parameters/ZKParamContainer.h"
#include "video/sources/capture/ZKCaptureDeviceInputExtension.h"

namespace zk {

CaptureDeviceInput::CaptureDeviceInput(CaptureDevice& device) : CaptureStream(device)
{
    deinterlace = getParams()->addParamBool("Deinterlace", true, false);
    deinterlace->setEnabled(false);
    // No update has fetched yet: the first update may fetch whatever the mode.
    lastFetch.reset();
}

CaptureDeviceInput::~CaptureDeviceInput()
{
    // The extension may outlive the input: it stops listening here. A call of it still running on
    // another thread keeps it alive until that call has ended.
    if (extension)
        getListeners().removeListener(*extension, [keep = extension] {});
}

void CaptureDeviceInput::start(double phase, const TimeUnit& at, const TimeUnit& end)
{
    // The base class goes first so that the run count read below includes this start. Enabling
    // repeats with each further start, while stop disables only once the count is back at 0, so
    // the two calls are not paired.
    CaptureStream::start(phase, at, end);
    if (getRunCount() != 0)
        frameBuffer.enableAsyncUploads();
}

void CaptureDeviceInput::stop(const TimeUnit& at)
{
    CaptureStream::stop(at);
    if (getRunCount() == 0)
        frameBuffer.disableAsyncUploads();
}

TextureRef CaptureDeviceInput::getTexture(Renderer& renderer, const TimeInfo&)
{
    uint32_t width = 0;
    uint32_t height = 0;
    TextureRef texture = frameBuffer.toTexture(renderer, width, height);
    if (!texture)
        return {};
    setSize(width, height);
    frameBuffer.setTaken(true);
    return texture;
}

void CaptureDeviceInput::update(const TimeInfo& time)
{
    currentTime = time;
}

bool CaptureDeviceInput::updateDeinterlacePass(RenderPassChain& chain, const TimeInfo& time)
{
    const InterlaceMode interlace = getInterlaceMode();
    if (getDeinterlaceParam()->getValue() && interlace != Progressive)
    {
        auto deinterlace = RenderPassChainUtils::getRenderPassByNameOrCreate<Deinterlace>(chain);
        if (!deinterlace)
            return false;
        deinterlace->getLowerFieldFirst()->setValue(interlace == LowerFieldFirst ? 1 : 0, ValueChangeInfo());
        deinterlace->setFirstField(renderFirstField(time));
    }
    else if (auto pass = chain.getRenderPassByName(Deinterlace::classType()))
        chain.removeRenderPass(pass);
    return true;
}

bool CaptureDeviceInput::renderFirstField(const TimeInfo& time) const
{
    if (getInterlaceMode() == Progressive)
        return true;
    // A frame fetched at update 10 gives true at 10 and false at 11. This relies on affect storing
    // lastFetch before it updates the chain.
    return time.getUpdateCounter() == lastFetch.getUpdateCounter();
}

TextureRef CaptureDeviceInput::getLastOutput() const
{
    std::lock_guard<std::mutex> lock(frameLock);
    return lastOutput;
}

bool CaptureDeviceInput::affect(AffectorContext& context, AffectableGroup& group)
{
    GetGFXContext gfx(context);
    if (!gfx.hasGFXContext())
    {
        logPrint(ERROR, "Escaped from error in %s(%i): %s.", "affect", 111, "Cannot affect without a GFX context.");
        return false;
    }
    Renderer& renderer = *gfx.getRenderer();

    TextureRef frame;
    TextureRef output;
    uint64_t closes = 0;
    {
        // Copies are taken so that fetching and rendering run without the lock and a close need
        // not wait for them.
        std::lock_guard<std::mutex> lock(frameLock);
        frame = currentFrame;
        output = lastOutput;
        closes = closeCount;
    }
    const auto show = [&group](const TextureRef& texture) {
        if (texture)
            group.addNewAffectable<AffectableVideoTexture>(texture);
        return bool(texture);
    };
    if (currentTime.getTime() == lastFetch.getTime())
        return show(output);

    // Interlaced input shows each frame for two updates, one field each.
    if (getInterlaceMode() == Progressive || lastFetch.getUpdateCounter() + 1 < currentTime.getUpdateCounter())
    {
        // An interlaced frame fetched at update 10 is kept at 11, as 10 + 1 is not below 11, and
        // replaced at 12. If the buffer has nothing new, lastFetch and the old frame stay, so the
        // next update tries again.
        if (TextureRef fetched = getTexture(renderer, currentTime))
        {
            frame = std::move(fetched);
            lastFetch = currentTime;
        }
    }
    // Frame and output are stored and dropped together, so without a frame there is no output
    // either and this returns false.
    if (!frame)
        return show(output);

    if (!chain)
    {
        chain = std::shared_ptr<RenderPassChain>(new RenderPassChain(),
                                                 [](RenderPassChain* c) { GfxObject::deleteUsingManager(c); });
        chain->setAlwaysRendered(true);
        chain->retainOutput(true);
    }
    if (updateRenderChain(*chain, renderer, currentTime, *frame))
    {
        // The chain works on a private group, so the caller's group receives the finished texture
        // and not the raw frame.
        AffectableGroup own;
        own.addNewAffectable<AffectableVideoTexture>(frame);
        const auto [width, height] = getSize();
        chain->setSize(int(width), int(height));
        chain->affect(context, own);
        output = GetFirstVideoTexture(own).getTexture();
    }
    {
        // A close on another thread meanwhile dropped the frames: they stay dropped.
        std::lock_guard<std::mutex> lock(frameLock);
        // With closeCount 3 copied above and one close since, 3 meets 4 and the fields stay empty;
        // this call still shows its own output.
        if (closes == closeCount)
        {
            currentFrame = frame;
            lastOutput = output;
        }
    }
    return show(output);
}

bool CaptureDeviceInput::closeStream()
{
    std::lock_guard<std::mutex> lock(frameLock);
    currentFrame.reset();
    lastOutput.reset();
    ++closeCount;
    return true;
}

} // namespace zk
