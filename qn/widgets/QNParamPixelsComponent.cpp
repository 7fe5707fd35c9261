/*
 * Converts the bound parameter's pixels to an image on a worker and paints the result on the
 * message thread. Attaching and value changes start a conversion; the worker stores its picture
 * under the lock and triggers an asynchronous update, which repaints.
 */
#include "qn/widgets/QNParamPixelsComponent.h"

#include "qn/media/QNPixelsUtils.h"
#include "params/parameters/ZKParamPixels.h"
#include "video/formats/pixels/ZKPixels.h"

namespace qn {

ParamPixelsComponent::ParamPixelsComponent()
{
    setWantsKeyboardFocus(false);
    setComponent(this);
}

ParamPixelsComponent::~ParamPixelsComponent()
{
    // The order matters: detaching ends the notifications that start conversions, stopping the
    // task ends its update triggers, and only then can the last pending update be cancelled. The
    // silent detach skips paramDetached, so the task is stopped explicitly.
    releaseParam(false);
    stopConversion();
    cancelPendingUpdate();
}

void ParamPixelsComponent::setPlacement(int flags)
{
    if (flags == placement)
        return;
    placement = flags;
    repaint();
}

void ParamPixelsComponent::paint(juce::Graphics& g)
{
    const auto bound = getParam();
    if (!bound)
        return;
    std::lock_guard<std::mutex> hold(imageLock);
    if (image.isValid())
        g.drawImageWithin(image, 0, 0, getWidth(), getHeight(), juce::RectanglePlacement(placement));
    if (!bound->isEnabled())
        g.fillAll(juce::Colour(0x55212121));
}

void ParamPixelsComponent::paramAttached()
{
    updateImage();
}

void ParamPixelsComponent::paramDetached()
{
    stopConversion();
}

void ParamPixelsComponent::updateImage()
{
    const auto bound = getParam();
    // A parameter of another kind starts no conversion and leaves the current picture in place.
    if (auto pixelsParam = std::dynamic_pointer_cast<zk::ParamPixels>(bound))
    {
        // One conversion at a time: a late one would replace the newer picture.
        stopConversion();
        {
            std::lock_guard<std::mutex> hold(imageLock);
            image = juce::Image();
        }
        const bool swap = convertFlag;
        // The task holds its own reference to the parameter and a copy of the flag, so it reads
        // neither from the component.
        convertTask.start(zk::TTM_THREADED, zk::TaskPriority(0), [this, pixelsParam, swap] {
            if (const auto pixels = pixelsParam->getValue())
            {
                // Converting into a local image keeps the lock short, so painting does not wait
                // for the conversion. If it fails, the picture stays empty.
                juce::Image converted;
                if (convertPixels(*pixels, converted, swap))
                {
                    std::lock_guard<std::mutex> hold(imageLock);
                    image = converted;
                }
            }
            triggerAsyncUpdate();
        }, true);
    }
    if (bound)
        setEnabled(bound->isEnabled());
}

void ParamPixelsComponent::valueChanged(zk::ParamBase&, zk::ChangeInfo)
{
    updateImage();
}

void ParamPixelsComponent::stateChanged(zk::ParamBase& changed, zk::ChangeInfo info)
{
    if (info.stateChange == zk::StateChange_Appearance && &changed == getParam().get())
        repaint();
}

void ParamPixelsComponent::handleAsyncUpdate()
{
    repaint();
}

bool ParamPixelsComponent::convertPixels(const zk::Pixels& pixels, juce::Image& into, bool swapRedAndBlue)
{
    return PixelsUtils::pixelsToImage(pixels, into, swapRedAndBlue);
}

void ParamPixelsComponent::stopConversion()
{
    convertTask.stop(false);
}

} // namespace qn
