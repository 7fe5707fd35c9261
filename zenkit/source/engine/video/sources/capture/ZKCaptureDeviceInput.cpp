#include "video/sources/capture/ZKCaptureDeviceInput.h"

#include "affector/ZKAffectable.h"
#include "affector/ZKAffectableGroup.h"
#include "affector/context/ZKAffectorContext.h"
#include "core/ZKLogger.h"
#include "params/parameters/ZKParamContainer.h"

namespace zk {

CaptureDeviceInput::CaptureDeviceInput(CaptureDevice& device) : CaptureStream(device)
{
    deinterlace = getParams()->addParamBool("Deinterlace", true, false);
    deinterlace->setEnabled(false);
}

CaptureDeviceInput::~CaptureDeviceInput() = default;

void CaptureDeviceInput::start(double phase, const TimeUnit& at, const TimeUnit& end)
{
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

bool CaptureDeviceInput::renderFirstField(const TimeInfo& time) const
{
    if (getInterlaceMode() == Progressive)
        return true;
    return time.getUpdateCounter() == lastFetch.getUpdateCounter();
}

TextureRef CaptureDeviceInput::getLastOutput() const
{
    std::lock_guard<std::mutex> lock(frameLock);
    return lastOutput;
}

bool CaptureDeviceInput::affect(AffectorContext&, AffectableGroup&)
{
    // The chain and the source description come with their hand-offs.
    return false;
}

bool CaptureDeviceInput::closeStream()
{
    std::lock_guard<std::mutex> lock(frameLock);
    currentFrame.reset();
    lastOutput.reset();
    return true;
}

} // namespace zk
